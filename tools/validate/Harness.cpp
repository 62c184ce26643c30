/*
 * Shared machinery for checks that drive the plug-in through JUCE. Host creates an instance from a
 * Target, gathers its parameters in parameterTable order, sets the output layout and prepares it,
 * then runs blocks from its own buffer and MIDI list. The free functions supply what checks feed
 * in and test for: seeds mixed per check name, random parameter values and MIDI, the first faulty
 * sample of a buffer, silence, and parameter settings that let notes close. randomiseParameters
 * indexes parameterTable by the position in Host::parameters, so both must share one order.
 */
#include "Harness.h"

namespace validate
{
    // -1 means no step in progress; checkEditor stores its cycle number here while it runs.
    std::atomic<juce::int64> currentStep { -1 };

    // The same seed and name always give the same result, so each named check gets its own
    // repeatable stream; each character is folded in by xor and multiply, and the last xor-shift
    // mixes high bits into low ones.
    juce::int64 mixSeed (juce::int64 seed, const juce::String& name)
    {
        auto h = (juce::uint64) seed ^ 0x9e3779b97f4a7c15ull;

        for (auto c : name)
            h = (h ^ (juce::uint64) c) * 0x100000001b3ull;

        return (juce::int64) (h ^ (h >> 29));
    }

    //==============================================================================
    Host::Host (const Target& t, double sampleRate, int blockSize, int channels, juce::String& error)
        : target (t)
    {
        plugin = target.create (sampleRate, blockSize, error);

        // create fills error on failure and plugin stays null, which callers test.
        if (plugin == nullptr)
            return;

        // In table order, whatever order the format lists them in.
        for (const auto& parameterRow : parameterTable)
            for (auto* parameter : plugin->getParameters())
                if (parameter->getName (1024) == parameterRow.id)
                    parameters.add (parameter);

        // Parameters were matched by name to table ids, so a row the plug-in lacks is skipped and
        // later rows shift down; a refused layout discards the instance, leaving plugin null as a
        // failed create does.
        if (! setChannels (channels))
        {
            error = juce::String (channels) + " output channel(s) refused";
            plugin.reset();
            return;
        }

        // Runs after the layout is settled, so the buffer gets the final channel count.
        prepare (sampleRate, blockSize);
    }

    bool Host::setChannels (int channels)
    {
        auto layout = plugin->getBusesLayout();

        // A plug-in with no output bus refuses any channel count.
        if (layout.outputBuses.isEmpty())
            return false;

        // Only the first output bus changes: 1 asks for mono and any other count for stereo.
        layout.outputBuses.getReference (0) = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        return plugin->setBusesLayout (layout);
    }

    void Host::prepare (double sampleRate, int blockSize)
    {
        // Released first so prepare can also re-prepare a running plug-in at new settings.
        plugin->releaseResources();
        plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
        maxBlockSize = blockSize;
        rate = sampleRate;
        // The larger of input and output counts, so processBlock can work in place on one buffer.
        buffer.setSize (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
        // Event storage reserved up front so adding MIDI during a run need not allocate at first.
        midi.ensureSize (64 * 1024);
    }

    const juce::AudioBuffer<float>& Host::process (int numSamples)
    {
        // avoidReallocating keeps the prepared storage for any count up to maxBlockSize.
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
        // Cleared so the plug-in starts from silence and only its own output is returned.
        buffer.clear();
        plugin->processBlock (buffer, midi);
        // The queued MIDI is used for this block only.
        midi.clear();
        return buffer;
    }

    std::vector<float> Host::parameterValues() const
    {
        std::vector<float> values;

        for (auto* p : parameters)
            values.push_back (p->getValue());

        return values;
    }

    juce::MemoryBlock Host::getState() const
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    int indexOf (const juce::String& id)
    {
        for (int i = 0; i < numParameters; ++i)
            if (id == parameterTable[(size_t) i].id)
                return i;

        // -1 when no table row has that id.
        return -1;
    }

    juce::File userLibraryRoot()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Audio/Presets/Halvenor/Murmex2");
    }

    void randomiseParameters (Host& host, juce::Random& random, bool onGrid)
    {
        for (int i = 0; i < host.parameters.size(); ++i)
        {
            const auto& parameterRow = parameterTable[(size_t) i];
            // A normalised value from 0 to 1; row i of the table describes parameter i.
            auto value = random.nextFloat();

            if (onGrid)
            {
                // Example: range 0 to 10 in steps of 0.5 gives 20 steps, so 0.337 becomes round
                // (6.74) / 20 = 0.35.
                const auto steps = std::round ((parameterRow.maximum - parameterRow.minimum) / parameterRow.step);
                value = (float) (std::round (value * steps) / steps);
            }

            host.setParameter (i, value);
        }
    }

    void addRandomMidi (juce::MidiBuffer& midi, juce::Random& random, int numSamples, int maxEvents)
    {
        // From none up to maxEvents events inclusive.
        const int numEvents = random.nextInt (maxEvents + 1);

        for (int e = 0; e < numEvents; ++e)
        {
            const int channel = 1 + random.nextInt (16);
            // Channel 1 to 16, position 0 to numSamples - 1; MidiBuffer keeps events ordered by
            // position whatever the order added.
            const int position = random.nextInt (numSamples);
            const int note = random.nextInt (128);

            // Out of ten draws: four note-ons, three note-offs, one pitch wheel, one channel
            // pressure, one controller.
            switch (random.nextInt (10))
            {
                case 0: case 1: case 2: case 3:
                    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) random.nextInt (128)), position); break;
                case 4: case 5: case 6:
                    midi.addEvent (juce::MidiMessage::noteOff (channel, note), position); break;
                case 7:
                    midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position); break;
                case 8:
                    midi.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), position); break;
                default:
                {
                    // Any controller but the pedals, which would hold the closing note.
                    static constexpr std::array<int, 6> controllers { 1, 7, 10, 74, 120, 123 };
                    midi.addEvent (juce::MidiMessage::controllerEvent (channel, controllers[(size_t) random.nextInt ((int) controllers.size())],
                                                                        random.nextInt (128)), position);
                    break;
                }
            }
        }
    }

    // Channels in order, samples in order; the first fault wins, tested as NaN, infinity,
    // subnormal, then magnitude above 1, so exactly ±1 passes and an empty string means none
    // failed.
    juce::String findBadSample (const juce::AudioBuffer<float>& buffer, int numChannels)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = samples[i];
                const auto where = " at sample " + juce::String (i) + " of channel " + juce::String (ch);

                if (std::isnan (x))
                    return "NaN" + where;
                if (std::isinf (x))
                    return "infinity" + where;
                if (std::fpclassify (x) == FP_SUBNORMAL)
                    return "subnormal " + juce::String (x) + where;
                if (std::abs (x) > 1.0f)
                    return "magnitude " + juce::String (x) + where;
            }
        }

        return {};
    }

    bool isSilent (const juce::AudioBuffer<float>& buffer, int numChannels)
    {
        // Only exact zeros count; any residue counts as sound.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (ch, i) != 0.0f)
                    return false;

        return true;
    }

    double setClosingParameters (Host& host, juce::Random& random)
    {
        // release is in the parameter's plain units, converted below through normalised; sustain
        // is set directly as a normalised 0.25 to 1.
        const auto release = random.nextFloat() * 0.05f;
        const auto sustain = 0.25f + 0.75f * random.nextFloat();

        host.setParameter (indexOf (ParamIDs::aButton), 1.0f);
        host.setParameter (indexOf (ParamIDs::bButton), 0.0f);
        host.setParameter (indexOf (ParamIDs::power), 1.0f);
        host.setParameter (indexOf (ParamIDs::release), normalised (parameterTable[(size_t) indexOf (ParamIDs::release)], release));
        host.setParameter (indexOf (ParamIDs::sustain), sustain);
        // Example: release 0.04 with sustain 0.5 returns 0.08.
        return (double) release / (double) sustain;
    }

    void pumpMessagesUntil (const std::atomic<bool>& done)
    {
        // Pumps in 1 ms slices, so a flag set on another thread ends the wait within about a
        // millisecond.
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    bool canOpenEditor (const Target& target)
    {
        // VST3 always qualifies; other formats only when DISPLAY is set and non-empty.
        return target.isVst3() || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }
}
