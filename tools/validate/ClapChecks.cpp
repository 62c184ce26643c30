// The CLAP checks: what the plug-in says it is, its parameters and their
// texts, notes and parameter changes at their sample positions, playing at
// every rate and block size, state in pieces, hostile state, real-time safety,
// and the VST3's state and sound.

#include "ClapHost.h"
#include "Realtime.h"
#include "StateCodec.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>

#include <thread>

namespace validate
{
    namespace
    {
        // The rate and block size used by the checks that do not vary them.
        constexpr double checkRate = 48000.0;
        constexpr uint32_t checkBlock = 256;

        // A parameter's CLAP id is its index in parameterTable. checkClapParameters expects the
        // same mapping from get_info.
        clap_id idOf (const char* id) { return (clap_id) indexOf (id); }

        // Maps a normalised value from 0 to 1 linearly onto the row's range: 0.5 in a range of 20
        // to 20000 gives 10010.
        double realValue (const ParamSpec& row, float normalisedValue)
        {
            return row.minimum + (double) normalisedValue * (row.maximum - row.minimum);
        }

        // A value the parameter can hold: anywhere in range, or on its grid.
        double randomValue (const ParamSpec& row, juce::Random& random, bool onGrid)
        {
            auto value = random.nextFloat();

            // Non-continuous parameters are always snapped to their grid, continuous ones only
            // when onGrid is set. steps is the number of grid intervals. A range of 0 to 4 with
            // step 1 has 4 intervals, so a draw of 0.62 becomes round (2.48) / 4 = 0.5, which is
            // the real value 2.
            if (onGrid || row.kind != ParamKind::continuous)
            {
                const auto steps = std::round ((row.maximum - row.minimum) / row.step);
                value = (float) (std::round (value * steps) / steps);
            }

            return realValue (row, value);
        }

        // Adds one event per parameter at a random frame below `frames`. They are added in
        // parameter order, not time order, so callers sort the list before it is processed.
        void randomiseAll (ClapEvents& events, juce::Random& random, bool onGrid, uint32_t frames)
        {
            for (clap_id id = 0; id < (clap_id) numParameters; ++id)
                events.param (id, randomValue (parameterTable[id], random, onGrid), (uint32_t) random.nextInt ((int) frames));
        }

        // Within a float's rounding of the normalised value, as hosts hold them.
        bool sameValues (const std::vector<double>& a, const std::vector<double>& b, juce::String& difference)
        {
            for (size_t i = 0; i < a.size(); ++i)
            {
                // The allowed difference is a millionth of the parameter's range; for a range of 0
                // to 10 that is 1e-5. The first parameter outside it is named with both of its
                // values, and the comparison stops there.
                if (std::abs (a[i] - b[i]) > 1.0e-6 * (parameterTable[i].maximum - parameterTable[i].minimum))
                {
                    difference = juce::String (parameterTable[i].id) + " is " + juce::String (b[i], 7) + ", expected " + juce::String (a[i], 7);
                    return false;
                }
            }

            return true;
        }

        // Parameters that end every note, as the other formats' processing check sets them.
        double closeNotes (ClapEvents& events, juce::Random& random)
        {
            // release is drawn below 0.05 and sustain between 0.25 and 1. Together with the A
            // button and power on and the B button off, they are set at frame 0, ahead of the
            // closing note.
            const auto release = random.nextFloat() * 0.05f;
            const auto sustain = 0.25f + 0.75f * random.nextFloat();

            events.param (idOf (ParamIDs::aButton), 1.0, 0);
            events.param (idOf (ParamIDs::bButton), 0.0, 0);
            events.param (idOf (ParamIDs::power), 1.0, 0);
            events.param (idOf (ParamIDs::release), release, 0);
            events.param (idOf (ParamIDs::sustain), sustain, 0);
            // runClapProcessing takes this ratio as the release time in seconds: release 0.04 with
            // sustain 0.5 gives 0.08 s.
            return (double) release / (double) sustain;
        }

        float peakOf (const std::vector<float>& x, size_t start, size_t end)
        {
            float peak = 0.0f;

            // end is clamped to the vector's size; an empty or inverted range gives 0.
            for (auto i = start; i < juce::jmin (end, x.size()); ++i)
                peak = juce::jmax (peak, std::abs (x[i]));

            return peak;
        }

        double rmsOf (const std::vector<float>& x, size_t start, size_t end)
        {
            double sum = 0.0;
            end = juce::jmin (end, x.size());

            for (auto i = start; i < end; ++i)
                sum += (double) x[i] * x[i];

            // Uses the same clamping; an empty range gives 0 instead of dividing by zero.
            return end > start ? std::sqrt (sum / (double) (end - start)) : 0.0;
        }

        // The pitch within a semitone of `expected` whose period correlates best, or
        // 0 when none correlates well: drift spreads the swarm, so the strongest
        // period of the whole sound may be a multiple of the note's.
        double pitchNear (const std::vector<float>& x, double sampleRate, size_t start, size_t length, double expected)
        {
            // The lags span about a semitone on either side, 1.06 being just above the semitone
            // ratio. Expecting 440 Hz at 48 kHz gives lags from 102 to 116 samples.
            const auto shortest = (size_t) std::floor (sampleRate / (expected * 1.06)), longest = (size_t) std::ceil (sampleRate / (expected / 1.06));

            // Every lag reads up to start + length + longest. A signal too short for the window
            // therefore gives 0 instead of being read past its end.
            if (x.size() < start + length + longest + 1)
                return 0.0;

            const auto correlationAt = [&] (size_t lag)
            {
                double xy = 0.0, xx = 0.0, yy = 0.0;

                for (auto i = start; i < start + length; ++i)
                {
                    xy += (double) x[i] * x[i + lag];
                    xx += (double) x[i] * x[i];
                    yy += (double) x[i + lag] * x[i + lag];
                }

                // Dividing by the energy of both windows keeps the result between -1 and 1,
                // whatever the loudness. A silent window gives 0.
                return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
            };

            auto bestLag = shortest;
            auto best = -1.0;

            for (auto lag = shortest; lag <= longest; ++lag)
                if (const auto c = correlationAt (lag); c > best)
                    best = c, bestLag = lag;

            // A best lag at either end of the search means the true peak may lie outside it, so no
            // pitch is reported. Excluding the ends also keeps bestLag - 1 and bestLag + 1 inside
            // the searched lags. Below 0.5 there is no clear period near the expected pitch.
            if (best < 0.5 || bestLag == shortest || bestLag == longest)
                return 0.0;

            // Between samples: the peak of the parabola through the best lag and its neighbours.
            const auto before = correlationAt (bestLag - 1), after = correlationAt (bestLag + 1);
            // curve is negative at a peak. Take neighbours 0.80 and 0.86 around 0.90 at lag 109:
            // curve is -0.14, offset is 0.5 × -0.06 / -0.14 = 0.21, and 48000 / 109.21 gives 439.5
            // Hz.
            const auto curve = before - 2.0 * best + after;
            const auto offset = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
            return sampleRate / ((double) bestLag + offset);
        }

        juce::String textOf (const ClapInstance& instance, clap_id id, double value)
        {
            char text[256] {};
            // "(refused)" goes into both messages and comparisons. It matches no expected text, so
            // a refusal fails those checks.
            return instance.params->value_to_text (instance.plugin, id, value, text, sizeof (text)) ? juce::String (text) : juce::String ("(refused)");
        }
    }

    //==============================================================================
    void checkClapIdentity (Check& check, const ClapLibrary& library)
    {
        // Stops early only when the factory count, the descriptor or the probe instance is wrong,
        // since the checks after each of them depend on it. Every other check reports on its own
        // and the run goes on.
        const auto* factory = library.factory;

        if (! check.expect (factory->get_plugin_count (factory) == 1, "the factory should hold one plug-in"))
            return;

        const auto* descriptor = factory->get_plugin_descriptor (factory, 0);

        if (! check.expect (descriptor != nullptr, "no descriptor"))
            return;

        check.expect (juce::String (descriptor->id) == clapPluginId, juce::String ("the id is ") + descriptor->id);
        check.expect (juce::String (descriptor->name) == "Murmex2", juce::String ("the name is ") + descriptor->name);
        check.expect (factory->get_plugin_descriptor (factory, 1) == nullptr, "a descriptor past the last plug-in");

        juce::StringArray features;

        // features is a null-terminated array; a null array counts as no features.
        for (auto* f = descriptor->features; f != nullptr && *f != nullptr; ++f)
            features.add (*f);

        for (const auto* wanted : { CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER, CLAP_PLUGIN_FEATURE_STEREO })
            check.expect (features.contains (wanted), juce::String ("feature ") + wanted + " missing from " + features.joinIntoString (", "));

        // "mono" describes a mono audio port; the instrument's is stereo.
        check.expect (! features.contains (CLAP_PLUGIN_FEATURE_MONO), "the features say the audio port is mono");

        // create_plugin must refuse when there is no host pointer. The loop below also tries other
        // ids, among them a shorter id with the same start and the empty string.
        check.expect (factory->create_plugin (factory, nullptr, clapPluginId) == nullptr, "create_plugin makes a plug-in without a host");

        // The id a host asks for is the one it gets, or nothing.
        for (const auto* other : { "com.example.other", "com.halvenor.murmex", "" })
            check.expect (factory->create_plugin (factory, &clapHost(), other) == nullptr, juce::String ("create_plugin answers the id \"") + other + "\"");

        ClapInstance probe (library, checkRate, checkBlock);

        if (! check.expect (probe.isValid(), "an instance does not start with params and state"))
            return;

        const auto* plugin = probe.plugin;
        const auto* audio = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
        const auto* notes = static_cast<const clap_plugin_note_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_NOTE_PORTS));

        if (check.expect (audio != nullptr, "no audio-ports extension"))
        {
            clap_audio_port_info_t info {};
            const auto outputs = audio->count (plugin, false);
            // get is called only when a port exists. When there is none, info stays zeroed and the
            // message shows 0 channels.
            const auto found = outputs > 0 && audio->get (plugin, 0, false, &info);
            // A null port type is shown as "(none)" and fails the comparison with
            // CLAP_PORT_STEREO.
            const juce::String type (info.port_type != nullptr ? info.port_type : "(none)");
            check.expect (audio->count (plugin, true) == 0, "the instrument has audio inputs");
            check.expect (outputs == 1 && found && info.channel_count == 2 && type == CLAP_PORT_STEREO && (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0,
                          "the output should be one main stereo port, not " + juce::String (outputs) + " port(s), the first "
                          + juce::String (info.channel_count) + " channel(s) of type " + type + ", flags " + juce::String (info.flags));
        }

        if (check.expect (notes != nullptr, "no note-ports extension"))
        {
            clap_note_port_info_t info {};
            check.expect (notes->count (plugin, true) == 1 && notes->get (plugin, 0, true, &info)
                          && (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0,
                          "the input should be one note port taking MIDI");
            // The dialects and features are noted for the report, whether or not the check passed.
            check.note ("note port dialects " + juce::String (info.supported_dialects) + ", preferred " + juce::String (info.preferred_dialect)
                        + "; features " + features.joinIntoString (", "));
        }
    }

    //==============================================================================
    void checkClapParameters (Check& check, const ClapLibrary& library)
    {
        ClapInstance a (library, checkRate, checkBlock);

        if (! check.expect (a.isValid(), "the instance does not start"))
            return;

        const auto* plugin = a.plugin;
        const auto* params = a.params;

        // If the count is wrong nothing more is checked, because every loop below indexes
        // parameterTable by CLAP index.
        if (! check.expect (params->count (plugin) == (uint32_t) numParameters, "there are " + juce::String (params->count (plugin)) + " parameters"))
            return;

        // A new instance starts on the first preset of the user's library, or
        // at the defaults while it has none: either way, at the values its state holds.
        std::map<juce::String, double> stateValues;
        // The whole saved state is unpacked as JUCE's binary XML, and the id and value of each
        // PARAM child are collected. A state that does not unpack leaves the map empty. Duplicate
        // ids collapse into one entry, so they also show up as a short count.
        const auto whole = a.saveWhole();

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (whole.data(), (int) whole.size()))
            for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                stateValues[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");

        if (! check.expect (stateValues.size() == (size_t) numParameters, "a new instance's state holds "
                            + juce::String ((int) stateValues.size()) + " parameter values"))
            return;

        for (uint32_t i = 0; i < (uint32_t) numParameters; ++i)
        {
            const auto& row = parameterTable[i];
            clap_param_info_t info {};

            if (! check.expect (params->get_info (plugin, i, &info), "no info for parameter " + juce::String (i)))
                continue;

            // CLAP_PARAM_IS_STEPPED must be set exactly for non-continuous rows and for rows whose
            // step is 1 or more.
            const auto stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
            check.expect (info.id == i && juce::String (info.name) == row.id, "parameter " + juce::String (i) + " is " + juce::String (info.name));
            // Range and default must equal the table's values exactly, with no tolerance.
            check.expect (info.min_value == row.minimum && info.max_value == row.maximum && info.default_value == row.defaultValue,
                          juce::String (row.id) + " has the range " + juce::String (info.min_value) + " to " + juce::String (info.max_value)
                          + ", default " + juce::String (info.default_value));
            check.expect ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, juce::String (row.id) + " is not automatable");
            check.expect (stepped == (row.kind != ParamKind::continuous || row.step >= 1.0f), juce::String (row.id) + (stepped ? " is" : " is not") + " stepped");
            // Starting values are compared with the instance's own saved state, not with the
            // table's defaults, for the reason given above.
            check.expect (std::abs (a.value (i) - stateValues[row.id]) < 1.0e-6, juce::String (row.id) + " starts at " + juce::String (a.value (i))
                          + " while the state holds " + juce::String (stateValues[row.id]));

            // Each text reads back as the value it shows, at the ends and in between.
            for (const auto v : { (double) row.minimum, (double) row.defaultValue, (double) row.maximum, row.minimum + 0.37 * (row.maximum - row.minimum) })
            {
                const auto text = textOf (a, i, v);
                double back = std::nan ("");
                const auto read = params->text_to_value (plugin, i, text.toRawUTF8(), &back);
                // A stepped parameter must read back exactly as v rounded to a whole number; a
                // continuous one must come within 1% of its range. In a range of 0 to 4 the 37%
                // point is 1.48, so a stepped row must read back 1 and a continuous one anything
                // from 1.44 to 1.52.
                const auto precision = stepped ? 0.0 : 0.01 * (row.maximum - row.minimum);
                check.expect (read && std::abs (back - (stepped ? std::round (v) : v)) <= precision,
                              juce::String (row.id) + " " + juce::String (v) + " reads \"" + text + "\", which reads back as " + juce::String (back));
            }
        }

        // Unknown indices and ids are refused, whatever the framework would answer.
        clap_param_info_t info {};
        double v = 0.0;
        char text[64];

        // numParameters is the first index past the end, and 0xffffffff is the largest clap_id.
        // All four functions must refuse each of these.
        for (const auto bad : { (uint32_t) numParameters, 9999u, 0xffffffffu })
        {
            check.expect (! params->get_info (plugin, bad, &info), "get_info answers index " + juce::String (bad));
            check.expect (! params->get_value (plugin, bad, &v), "get_value answers id " + juce::String (bad));
            check.expect (! params->value_to_text (plugin, bad, 0.5, text, sizeof (text)), "value_to_text answers id " + juce::String (bad));
            check.expect (! params->text_to_value (plugin, bad, "1", &v), "text_to_value answers id " + juce::String (bad));
        }

        struct Text { const char* id; double value; const char* text; };

        // Volume's text carries its unit, a preset number is a bare integer, and a switch reads
        // Off and On.
        for (const auto& t : { Text { ParamIDs::volume, -72.0, "-72.00 dB" }, Text { ParamIDs::clusterPreset, 3.0, "3" },
                               Text { ParamIDs::oscOn[0], 0.0, "Off" }, Text { ParamIDs::oscOn[0], 1.0, "On" } })
            check.expect (textOf (a, idOf (t.id), t.value) == t.text,
                          juce::String (t.id) + " " + juce::String (t.value) + " reads \"" + textOf (a, idOf (t.id), t.value) + "\", not \"" + t.text + "\"");

        const auto resonance = idOf (ParamIDs::filterResonance);
        check.expect (params->text_to_value (plugin, resonance, "0.50", &v) && std::abs (v - 0.5) < 1e-6, "\"0.50\" does not read as 0.5");
        check.expect (params->text_to_value (plugin, idOf (ParamIDs::oscOn[0]), "Off", &v) && v == 0.0, "a switch does not read \"Off\" as 0");

        // "1e999" is beyond the largest double, so it must be refused like the explicit
        // infinities.
        for (const char* bad : { "nan", "inf", "-inf", "NaN", "1e999" })
            check.expect (! params->text_to_value (plugin, resonance, bad, &v), juce::String ("text_to_value takes \"") + bad + "\"");

        // NaN must be refused as a value, not only as text.
        check.expect (! params->value_to_text (plugin, resonance, std::nan (""), text, sizeof (text)), "value_to_text writes a text for NaN");
    }

    //==============================================================================
    void checkClapNote (Check& check, const ClapLibrary& library)
    {
        // Two instances, so that the CLAP note and the MIDI note each start from a fresh state.
        ClapInstance a (library, checkRate, checkBlock), b (library, checkRate, checkBlock);

        if (! check.expect (a.isValid() && b.isValid(), "the instances do not start"))
            return;

        // Note 69 as a CLAP note in one instance and as MIDI in the other.
        ClapEvents noteOn, midiOn;
        noteOn.note (CLAP_EVENT_NOTE_ON, 69, 1.0, 0);
        // 0x90 is a note-on on the first MIDI channel; velocity 127 matches the CLAP note's 1.0.
        midiOn.midi ({ 0x90, 69, 127 }, 0);

        for (auto* instance : { &a, &b })
        {
            // One second of audio. pitchOf is given the middle as its start and 8192 samples as
            // its length, well after the onset.
            const auto out = instance->render (instance == &a ? noteOn : midiOn, (uint32_t) checkRate, checkBlock);
            const auto peak = peakOf (out, 0, out.size());
            const auto pitch = pitchOf (out, checkRate, out.size() / 2, 8192);
            const juce::String how (instance == &a ? "as a CLAP note" : "as MIDI");
            check.expect (peak > 0.05f && peak <= 1.0f, "note 69 " + how + " peaks at " + juce::String (peak));
            // The pitch must lie within 3% of 440 Hz, which is about half a semitone.
            check.expect (std::abs (pitch - 440.0) < 440.0 * 0.03, "note 69 " + how + " plays at " + juce::String (pitch, 1) + " Hz");
            check.note ("note 69 " + how + ": " + juce::String (pitch, 1) + " Hz, peak " + juce::String (peak, 3));
        }
    }

    //==============================================================================
    // Random notes and MIDI with parameters moving at sample positions inside the
    // blocks, then a closing note whose release must end in exact silence.
    void runClapProcessing (Check& check, ClapInstance& instance, uint32_t blockSize, bool varyingBlocks, const Effort& effort)
    {
        auto& random = check.random;
        // Runs for the longer of two lengths: effort's minimum number of blocks, or its seconds.
        // With a minimum of 10 blocks of 256 and 0.5 s at 48 kHz, that is 24000 samples.
        const auto totalSamples = juce::jmax ((juce::int64) effort.minBlocksPerConfig * blockSize, (juce::int64) (effort.secondsPerConfig * instance.rate));
        ClapEvents events;
        juce::MidiBuffer midi;
        juce::int64 done = 0, block = 0;

        for (; done < totalSamples; ++block)
        {
            // With varyingBlocks each block has 1 to blockSize frames, so events land in blocks of
            // every length a host may use.
            const auto n = varyingBlocks ? (uint32_t) (1 + random.nextInt ((int) blockSize)) : blockSize;
            events.clear();
            midi.clear();

            // Every 32nd block, the first included, moves all parameters at once. Every block then
            // adds 0 to 7 further random moves.
            if (block % 32 == 0)
                randomiseAll (events, random, false, n);

            for (int e = random.nextInt (8); --e >= 0;)
            {
                const auto id = (clap_id) random.nextInt (numParameters);
                events.param (id, randomValue (parameterTable[id], random, false), (uint32_t) random.nextInt ((int) n));
            }

            // Half of the blocks add a CLAP note-on or note-off with random key, velocity, frame
            // and channel, so note-offs also arrive for keys that are not playing.
            if (random.nextBool())
                events.note (random.nextBool() ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, (int16_t) random.nextInt (128),
                             random.nextDouble(), (uint32_t) random.nextInt ((int) n), (int16_t) random.nextInt (16));

            addRandomMidi (midi, random, (int) n, 4);
            events.addMidi (midi);
            // Parameter, note and MIDI events are sorted into time order before process, as CLAP
            // requires of input events.
            events.sort();

            if (! check.expect (instance.process (n, events) == CLAP_PROCESS_CONTINUE, "process failed in block " + juce::String (block)))
                return;

            // findBadClapSample returns an empty string while the block is fine, and otherwise a
            // description of the sample. The first such sample ends this run.
            if (const auto bad = findBadClapSample (instance, n); bad.isNotEmpty())
                return check.fail (bad + " in block " + juce::String (block) + " of " + juce::String (n) + " samples");

            done += n;
        }

        events.clear();
        // The closing note plays with the release and sustain from closeNotes, in a short block of
        // at most 16 frames. Its note-off follows at frame 0 of the next block.
        const auto releaseSeconds = closeNotes (events, random);
        events.midi ({ 0x90, 60, 100 }, 0);
        instance.process (juce::jmin (blockSize, 16u), events);
        events.clear();
        events.midi ({ 0x80, 60, 0 }, 0);

        // The release ends within its time; everything after must be exactly 0.
        const auto releaseSamples = (juce::int64) std::ceil ((releaseSeconds + 0.002) * instance.rate) + 1;
        // After the release come at least 20 ms or two blocks of silence, whichever is longer. At
        // 48 kHz with 256-frame blocks, that is max (960, 512) = 960 samples.
        const auto silentSamples = juce::jmax ((juce::int64) (0.02 * instance.rate), (juce::int64) 2 * blockSize);
        const ClapEvents none;

        for (juce::int64 t = 0; t < releaseSamples + silentSamples;)
        {
            const auto n = (uint32_t) juce::jmin ((juce::int64) blockSize, releaseSamples + silentSamples - t);
            // The note-off goes in the first block only.
            instance.process (n, t == 0 ? events : none);

            if (const auto bad = findBadClapSample (instance, n); bad.isNotEmpty())
                return check.fail (bad + " during the release");

            const float* channels[] = { instance.left.data(), instance.right.data() };

            // Only blocks that start at or after releaseSamples are tested. A block that straddles
            // the end of the release is therefore not required to be silent.
            if (t >= releaseSamples && ! isSilent (juce::AudioBuffer<float> (const_cast<float**> (channels), 2, (int) n), 2))
                return check.fail ("not silent " + juce::String ((double) t / instance.rate, 3) + " s after a " + juce::String (releaseSeconds, 3) + " s release");

            t += (juce::int64) n;
        }

        check.note (juce::String (block) + " blocks");
    }

    //==============================================================================
    // Notes and parameter changes take effect at their sample positions. Two fresh
    // instances render the same samples until the first drift is drawn, so one
    // with an event and one without show where the event took effect.
    void checkClapEventTiming (Check& check, const ClapLibrary& library)
    {
        constexpr uint32_t block = 24, at = 13;
        // Both renders of 48 frames stay inside the span in which fresh instances render identical
        // samples, so any difference comes from the event.
        static_assert (2 * block < (uint32_t) driftFreeSamples);

        // Notes: a note at a frame plays the samples of one at the block's start, that many frames later.
        for (const bool asMidi : { false, true })
        {
            // Each instance renders 48 frames as one block, so the note at frame 13 lies inside a
            // block and not on its edge.
            ClapInstance early (library, checkRate, 2 * block), late (library, checkRate, 2 * block);
            ClapEvents atStart, atFrame;

            // A CLAP velocity of 100/127 matches the MIDI note's 100, so both forms of the note
            // should give the same samples.
            for (auto [events, frame] : { std::pair<ClapEvents*, uint32_t> { &atStart, 0 }, { &atFrame, at } })
            {
                if (asMidi)
                    events->midi ({ 0x90, 60, 100 }, frame);
                else
                    events->note (CLAP_EVENT_NOTE_ON, 60, 100.0 / 127.0, frame);
            }

            const auto reference = early.render (atStart, 2 * block, 2 * block);
            const auto shifted = late.render (atFrame, 2 * block, 2 * block);
            // The shifted render must be 0 for frames 0 to 12, and from frame 13 on it must equal
            // the reference's first 35 samples. The peak test keeps two silent renders from
            // passing.
            const auto silentBefore = std::all_of (shifted.begin(), shifted.begin() + at, [] (float x) { return x == 0.0f; });
            const auto sameFrom = std::equal (shifted.begin() + at, shifted.end(), reference.begin());
            check.expect (silentBefore && sameFrom && peakOf (reference, 0, reference.size()) > 0.0f,
                          juce::String (asMidi ? "MIDI" : "a CLAP") + " note on at frame " + juce::String (at) + " does not play from that frame: "
                          + (silentBefore ? "" : "sound before it, ") + (sameFrom ? "" : "other samples from it"));
        }

        // A Volume jump in the second block, at its first frame and in its middle.
        for (const auto eventFrame : { 0u, at })
        {
            // Blocks of 24 frames: the first holds the note; the second holds the Volume event at
            // frame 0 or 13 for one instance and nothing for the other.
            ClapInstance plain (library, checkRate, block), moved (library, checkRate, block);
            ClapEvents note, jump;
            note.midi ({ 0x90, 60, 100 }, 0);
            jump.param (idOf (ParamIDs::volume), -24.0, eventFrame);

            const ClapEvents none;
            std::vector<float> outPlain, outMoved;

            for (auto* instance : { &plain, &moved })
            {
                auto& out = instance == &plain ? outPlain : outMoved;
                out = instance->render (note, block, block);
                const auto second = instance->render (instance == &moved ? jump : none, block, block);
                out.insert (out.end(), second.begin(), second.end());
            }

            // firstChange is the first frame where the two renders differ, or 48 when they never
            // do.
            const auto firstChange = (uint32_t) std::distance (outPlain.begin(), std::mismatch (outPlain.begin(), outPlain.end(), outMoved.begin()).first);
            const auto frameOfEvent = block + eventFrame;

            // The change must fall between the start of the second block and the event's frame.
            // For an event at frame 13, firstChange must lie between 24 and 37. A change earlier
            // in that block passes, and the note reports where it landed.
            check.expect (firstChange >= block, "a Volume change in the second block changed the first, from frame " + juce::String (firstChange));
            check.expect (firstChange <= frameOfEvent, "a Volume change at frame " + juce::String (eventFrame) + " of a block takes effect only at frame "
                          + juce::String ((int) firstChange - (int) block) + (firstChange >= outPlain.size() ? " (never)" : ""));

            bool quieterAfter = true;

            // From the event's frame on, no sample of the moved render may be louder than the
            // plain render's sample.
            for (auto i = (size_t) frameOfEvent; i < outPlain.size(); ++i)
                quieterAfter = quieterAfter && std::abs (outMoved[i]) <= std::abs (outPlain[i]);

            check.expect (quieterAfter, "a Volume drop does not make every later sample quieter");
            check.note ("a Volume change at frame " + juce::String (eventFrame) + " of a block takes effect from frame "
                        + juce::String ((int) firstChange - (int) block) + " of that block");
        }
    }

    //==============================================================================
    void checkClapState (Check& check, const ClapLibrary& library, const Effort& effort)
    {
        auto& random = check.random;
        ClapInstance a (library, checkRate, checkBlock);

        if (! check.expect (a.isValid(), "the instance does not start"))
            return;

        // Save and load in pieces of 1 to 7 bytes, and in pieces of random size.
        int audibleRounds = 0;

        for (int round = 0; round < effort.stateRounds; ++round)
        {
            // Each round draws a rate from sampleRates and makes two instances with 64-frame
            // blocks at that rate.
            const auto rate = sampleRates[(size_t) random.nextInt ((int) sampleRates.size())];
            ClapInstance from (library, rate, 64), to (library, rate, 64);
            ClapEvents events;
            randomiseAll (events, random, true, 16);
            // The A button is on in about 7 of 8 rounds and power in about 15 of 16. Most rounds
            // therefore make sound, and a few save states with one of them off.
            events.param (idOf (ParamIDs::aButton), random.nextInt (8) != 0 ? 1.0 : 0.0, 0);
            events.param (idOf (ParamIDs::power), random.nextInt (16) != 0 ? 1.0 : 0.0, 0);
            events.param (idOf (ParamIDs::attack), 0.0, 15);
            events.sort();
            from.render (events, 16, 16);

            const auto where = "round " + juce::String (round) + ": ";
            // Piece sizes cycle from 1 to 7 with the round: round 0 uses 1 byte, round 6 uses 7,
            // and round 7 uses 1 again. Odd rounds also set randomPieces, and the stream's
            // generator is seeded from check.random.
            const auto piece = (size_t) (1 + round % 7);
            ClapStream saved;
            saved.piece = piece;
            saved.randomPieces = round % 2 == 1;
            saved.random.setSeed (random.nextInt64());

            // The pieced save must equal saveWhole byte for byte. A round that fails here skips
            // its later checks.
            if (! check.expect (from.save (saved) && saved.bytes == from.saveWhole(), where + "saved in pieces of up to " + juce::String (piece)
                                + " bytes, the state differs from the whole"))
                continue;

            // A host that has read the values is told to read them again when
            // a state changes them; one that has not holds those it stored.
            to.values();
            const auto rescansBefore = clapRescans();

            if (! check.expect (to.load (saved), where + "the state does not load in pieces of up to " + juce::String (piece) + " bytes"))
                continue;

            check.expect (clapRescans() > rescansBefore, where + "the host is not told to read the values again");
            juce::String difference;

            if (! sameValues (from.values(), to.values(), difference))
                check.fail (where + "restored in pieces, " + difference);
            // The restored instance must save exactly the bytes it loaded.
            check.expect (to.saveWhole() == saved.bytes, where + "the restored instance saves different bytes");

            // The same note from the same state renders the same samples while no drift is drawn.
            ClapEvents note;
            note.midi ({ 0x90, (uint8_t) (36 + random.nextInt (60)), 100 }, 0);
            // Each instance renders with its own random block size from 1 to 31. Equal output
            // within driftFreeSamples therefore also shows that block size does not change the
            // samples.
            const auto outFrom = from.render (note, (uint32_t) driftFreeSamples, 1 + (uint32_t) random.nextInt (31));
            const auto outTo = to.render (note, (uint32_t) driftFreeSamples, 1 + (uint32_t) random.nextInt (31));
            check.expect (outFrom == outTo, where + "the restored instance renders differently");
            // Counts the rounds whose compared output was not all zeros, since two silent renders
            // agree trivially. The count goes into the note.
            audibleRounds += peakOf (outFrom, 0, outFrom.size()) > 0.0f ? 1 : 0;
        }

        // A large state, a few bytes at a time: a valid state with a megabyte the instrument ignores.
        {
            ClapEvents events;
            randomiseAll (events, random, true, 16);
            events.sort();
            a.render (events, 16, 16);
            const auto whole = a.saveWhole();
            auto xml = juce::AudioProcessor::getXmlFromBinary (whole.data(), (int) whole.size());

            if (check.expect (xml != nullptr, "the state is not the instrument's packed XML"))
            {
                // "0123456789abcdef" is repeated 65536 times, giving a 1 MiB attribute in an
                // element outside the parameters. The result is packed again as binary XML.
                xml->createNewChildElement ("Padding")->setAttribute ("text", juce::String::repeatedString ("0123456789abcdef", 1 << 16));
                juce::MemoryBlock large;
                juce::AudioProcessor::copyXmlToBinary (*xml, large);

                ClapInstance b (library, checkRate, checkBlock);
                ClapStream stream;
                stream.bytes.assign (static_cast<const char*> (large.getData()), static_cast<const char*> (large.getData()) + large.getSize());
                stream.piece = 5;
                stream.randomPieces = true;
                juce::String difference;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                // The whole stream must be consumed, with position reaching its size. Afterwards
                // the values must match a's, and the load must take less than 10 s in reads of 1
                // to 5 bytes.
                check.expect (b.load (stream) && stream.position == stream.bytes.size(), "a large state does not load in pieces of 1 to 5 bytes");
                const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                if (! sameValues (a.values(), b.values(), difference))
                    check.fail ("after a large state in pieces, " + difference);
                check.expect (seconds < 10.0, "a large state in small pieces takes " + juce::String (seconds, 1) + " s");
                check.note (juce::String (effort.stateRounds) + " rounds in pieces of 1 to 7 bytes, " + juce::String (audibleRounds)
                            + " compared audible samples; a " + juce::String (large.getSize() / 1024) + " KiB state in pieces of 1 to 5 bytes took "
                            + juce::String (seconds, 2) + " s");
            }
        }

        // A stream that fails to read fails the load, and the instance keeps its state.
        const auto before = a.values();
        ClapStream failing;
        failing.bytes = a.saveWhole();
        failing.failReads = true;
        juce::String difference;
        // Every read fails. The load must return false, and a's values must stay as they were
        // before.
        check.expect (! a.load (failing), "a stream that fails to read does not fail the load");
        if (! sameValues (before, a.values(), difference))
            check.fail ("a failed read changed the state: " + difference);
        // Both save and load must refuse a null stream.
        check.expect (! a.state->load (a.plugin, nullptr) && ! a.state->save (a.plugin, nullptr), "state functions take a null stream");
    }

    //==============================================================================
    // Hostile states, a few bytes at a time: valid values afterwards, and nothing
    // changed by a state that does not unpack.
    void checkClapHostile (Check& check, const ClapLibrary& library, const Effort& effort)
    {
        auto& random = check.random;
        ClapInstance a (library, checkRate, checkBlock);

        if (! check.expect (a.isValid(), "the instance does not start"))
            return;

        ClapEvents events;
        randomiseAll (events, random, true, 64);
        events.sort();
        a.render (events, 64, 64);
        const auto whole = a.saveWhole();
        // makeHostileBlob builds each blob from the valid state, both as bytes and as parsed XML.
        const juce::MemoryBlock valid (whole.data(), whole.size());
        const auto validXml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());

        if (! check.expect (validXml != nullptr, "the state is not the instrument's packed XML"))
            return;

        auto previous = a.values();
        std::map<juce::String, int> kinds;
        ClapStream stream;
        // Reads come in random sizes of up to 16 bytes.
        stream.randomPieces = true;
        stream.piece = 16;

        // The loop stops at the first failure, so one fault does not repeat through every
        // remaining blob.
        for (int i = 0; i < effort.hostileBlobs && check.numFailures == 0; ++i)
        {
            currentStep = i;
            const auto blob = makeHostileBlob (valid, *validXml, random);
            ++kinds[blob.kind];
            stream.bytes.assign (static_cast<const char*> (blob.data.getData()), static_cast<const char*> (blob.data.getData()) + blob.data.getSize());
            // The load's result is not checked; only the values afterwards are.
            a.load (stream);

            const auto now = a.values();
            const auto where = "blob " + juce::String (i) + " (" + blob.kind + ")";

            for (size_t p = 0; p < now.size(); ++p)
            {
                const auto& row = parameterTable[p];

                // A blob marked mustChangeNothing must leave every value exactly as it was. Any
                // other blob may move values, but each value, normalised, must be one that
                // isValidValue accepts.
                if (blob.mustChangeNothing)
                    check.expect (now[p] == previous[p], where + " should change nothing but moved " + row.id + " from "
                                  + juce::String (previous[p], 7) + " to " + juce::String (now[p], 7));
                else
                    check.expect (isValidValue (row, (float) ((now[p] - row.minimum) / (row.maximum - row.minimum))),
                                  where + " left " + row.id + " at " + juce::String (now[p]));
            }

            // Now and then the instrument must still play cleanly and save.
            if (i % 97 == 0)
            {
                ClapEvents note;
                note.midi ({ 0x90, (uint8_t) (48 + random.nextInt (24)), 100 }, 0);
                a.process (checkBlock, note);
                const auto bad = findBadClapSample (a, checkBlock);
                check.expect (bad.isEmpty(), where + ": then renders " + bad);
                check.expect (a.saveWhole().size() > 8, where + ": then saves no state");
            }

            // Each blob is compared with the values the previous blob left, not with the original
            // state.
            previous = now;
        }

        currentStep = -1;

        // Parameter events for ids the instrument does not have change nothing,
        // in a process call and in a flush.
        ClapEvents unknown;

        // The first id past the table, 1000, and the largest clap_id.
        for (const auto id : { (clap_id) numParameters, (clap_id) 1000, (clap_id) 0xffffffff })
            unknown.param (id, 0.5, 0);

        const clap_output_events_t ignored { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
        previous = a.values();
        a.process (checkBlock, unknown);
        // flush delivers parameter events outside a process call. Both that path and process must
        // ignore unknown ids.
        a.params->flush (a.plugin, unknown.input(), &ignored);
        check.expect (a.values() == previous, "parameter events with unknown ids changed a parameter");
        check.expect (findBadClapSample (a, checkBlock).isEmpty(), "parameter events with unknown ids spoilt the output");

        juce::String summary;

        // std::map keeps the kinds in sorted order; dropLastCharacters removes the final ", ".
        for (const auto& [kind, count] : kinds)
            summary << kind << " " << count << ", ";

        check.note (juce::String (effort.hostileBlobs) + " blobs in pieces of 1 to 16 bytes: " + summary.dropLastCharacters (2));
    }

    //==============================================================================
    // Real time: the interposer counts what the plug-in's binary does inside the
    // CLAP process call, over blocks with notes, MIDI and parameter events at
    // sample positions, while the main thread loads states. Only the
    // synthesiser's own lock may be taken there, and nothing else happen.
    void checkClapRealtime (Check& check, const ClapLibrary& library, const Effort& effort)
    {
        const Interposer rt;

        // Without the interposer in the process nothing here can be counted, so the check fails
        // and stops.
        if (! check.expect (rt.isLoaded(), "the interposer is not loaded: run with LD_PRELOAD=libmurmex2-rt-interposer.so"))
            return;

        constexpr uint32_t block = 64;
        ClapInstance instance (library, checkRate, block);

        if (! check.expect (instance.isValid(), "the instance does not start"))
            return;

        // findModule gives the low and high addresses of the plug-in's mapped binary, which watch
        // takes below. A null low means the binary was not found.
        const auto [low, high] = findModule (library.file.getFileName());

        if (! check.expect (low != nullptr, "the plug-in's binary is not mapped"))
            return;

        std::vector<std::vector<char>> states;

        // Eight states from eight random settings are saved before watching starts. The main
        // thread loads them while the audio thread runs.
        for (int i = 0; i < 8; ++i)
        {
            ClapEvents events;
            randomiseAll (events, check.random, true, 16);
            events.sort();
            instance.render (events, 16, 16);
            states.push_back (instance.saveWhole());
        }

        rt.reset();
        rt.watch (low, high);

        std::atomic<bool> finished { false };
        std::atomic<int> blocks { 0 };

        // The audio thread takes its own generator, seeded from check.random, because the main
        // thread keeps drawing from check.random in the loop below.
        std::thread audio ([&, seed = check.random.nextInt64()]
        {
            juce::Random random (seed);
            ClapEvents events;
            juce::MidiBuffer midi;
            midi.ensureSize (64 * 1024);

            for (int b = 0; b < effort.realtimeBlocks; ++b)
            {
                events.clear();
                midi.clear();
                // Every block moves every parameter, off the grid, at random frames, and adds 0 to
                // 3 notes.
                randomiseAll (events, random, false, block);

                for (int n = random.nextInt (4); --n >= 0;)
                    events.note (random.nextBool() ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, (int16_t) random.nextInt (128),
                                 random.nextDouble(), (uint32_t) random.nextInt ((int) block));

                // Now and then a flood of MIDI.
                addRandomMidi (midi, random, (int) block, b % 50 == 0 ? 500 : 4);
                events.addMidi (midi);
                events.sort();

                // Only the process call lies between arm and disarm, so the building of events is
                // outside it.
                rt.arm();
                instance.process (block, events);
                rt.disarm();
                ++blocks;
            }

            finished = true;
        });

        int restores = 0;
        ClapStream stream;
        stream.piece = 64;

        // State loads run on the main thread, one about every millisecond in 64-byte pieces, while
        // the audio thread processes. They stop once the audio thread sets finished.
        while (! finished)
        {
            stream.bytes = states[(size_t) check.random.nextInt ((int) states.size())];
            instance.load (stream);
            ++restores;
            juce::Thread::sleep (1);
        }

        audio.join();

        // Allowed besides the synthesiser's lock, and listed: try-locks, which never
        // wait, and the locks of JUCE's parameter listeners, through which every
        // parameter change reaches the processor (JUCE's own VST3 wrapper takes the
        // same ones). Neither may happen inside processBlock.
        const auto recording = readRecording (rt);
        // Locks on the objects the recording names as the synthesiser's are counted, not failed.
        const auto synthLocks = recording.synthesiserLocks();
        std::array<unsigned long, MURMEX2_RT_NUM_KINDS> found {};
        std::map<juce::String, unsigned long> allowed;
        unsigned long synthAcquisitions = 0;

        for (const auto& site : recording.sites)
        {
            // A site lies inside processBlock when its call stack holds that frame.
            const auto outsideProcessBlock = ! site.hasFrame ("Murmex2AudioProcessor::processBlock");
            const auto where = rtKindNames[(size_t) site.kind] + juce::String (" in ") + site.caller().upToFirstOccurrenceOf ("(", false, false);

            // The synthesiser's lock comes first. Outside processBlock, a try-lock is allowed, and
            // so is a lock taken under JUCE's parameter-listener call; both are listed. Every
            // other site fails with its description, including any try-lock or listener lock
            // inside processBlock.
            if (site.kind == MURMEX2_RT_LOCK && synthLocks.count (site.object) > 0)
                synthAcquisitions += site.count;
            else if (outsideProcessBlock && site.kind == MURMEX2_RT_TRYLOCK)
                allowed[where] += site.count;
            else if (outsideProcessBlock && site.kind == MURMEX2_RT_LOCK && site.hasFrame ("juce::AudioProcessorParameter::sendValueChangedMessageToListeners"))
                allowed[where + " (parameter listeners)"] += site.count;
            else
            {
                found[(size_t) site.kind] += site.count;
                check.fail (juce::String (site.count) + " × " + site.describe());
            }
        }

        // A recording that dropped events could hide a site, so any dropped event fails the check.
        check.expect (recording.dropped == 0, juce::String (recording.dropped) + " events beyond the interposer's table");
        // Fewer blocks than asked means the audio thread did not finish its loop.
        check.expect (blocks.load() == effort.realtimeBlocks, "the audio thread stopped early");
        check.note (juce::String (blocks.load()) + " blocks, " + juce::String (restores) + " state loads; found "
                    + juce::String (found[MURMEX2_RT_ALLOCATION]) + " heap calls, " + juce::String (found[MURMEX2_RT_LOCK] + found[MURMEX2_RT_TRYLOCK])
                    + " locks, " + juce::String (found[MURMEX2_RT_SLEEP]) + " sleeps, " + juce::String (found[MURMEX2_RT_FILE])
                    + " file calls in process; synthesiser lock taken " + juce::String (synthAcquisitions) + " times; host side: "
                    + juce::String (recording.hostCounts[MURMEX2_RT_ALLOCATION]) + " heap calls, " + juce::String (recording.hostCounts[MURMEX2_RT_LOCK]) + " locks");

        for (const auto& [where, count] : allowed)
            check.note ("allowed: " + juce::String (count) + " × " + where);
    }

    //==============================================================================
    // The plug-in's own state moves between the formats unchanged: the VST3's
    // loads into the CLAP, a few bytes at a time, and the CLAP's into the VST3.
    void checkClapStateFromVst3 (Check& check, const ClapLibrary& library, const Target& vst3)
    {
        auto& random = check.random;
        juce::String error;
        // The VST3 runs at the same rate and block size, with two channels.
        Host host (vst3, checkRate, (int) checkBlock, 2, error);

        if (! check.expect (host.plugin != nullptr, "the VST3 does not load: " + error))
            return;

        for (int round = 0; round < 8; ++round)
        {
            const auto where = "round " + juce::String (round) + ": ";
            // Parameters are set on their grid, and one block of 16 processes them before the
            // state is read.
            randomiseParameters (host, random, true);
            host.process (16);
            // StateCodec::extract takes the plug-in's own state out of the VST3's state; those are
            // the bytes the CLAP loads.
            const auto inner = StateCodec::extract (vst3, host.getState());

            std::vector<double> expected;

            // The expected values are the VST3 parameters' normalised values, mapped onto each
            // range with realValue.
            for (int i = 0; i < numParameters; ++i)
                expected.push_back (realValue (parameterTable[(size_t) i], host.parameters[i]->getValue()));

            ClapInstance clap (library, checkRate, checkBlock);
            ClapStream stream;
            // Piece sizes cycle from 1 to 4 with the round.
            stream.piece = 1 + (size_t) round % 4;
            stream.bytes.assign (static_cast<const char*> (inner.getData()), static_cast<const char*> (inner.getData()) + inner.getSize());
            juce::String difference;

            if (! check.expect (inner.getSize() > 8 && clap.load (stream), where + "the VST3's state does not load into the CLAP"))
                continue;

            if (! sameValues (expected, clap.values(), difference))
                check.fail (where + "the VST3's state in the CLAP: " + difference);
            const auto saved = clap.saveWhole();
            // The CLAP must save back exactly the inner bytes it loaded.
            check.expect (juce::MemoryBlock (saved.data(), saved.size()) == inner, where + "the CLAP saves other bytes than the VST3 it came from");

            // And back: the CLAP's own state, moved on, into the VST3.
            ClapEvents events;
            randomiseAll (events, random, true, 16);
            events.sort();
            clap.render (events, 16, 16);
            const auto fromClap = clap.saveWhole();
            const auto clapValues = clap.values();
            // The CLAP's state is wrapped into the VST3's current state, which serves as a
            // template, and set. One block is processed before the VST3's values are read.
            host.setState (StateCodec::wrap (vst3, host.getState(), juce::MemoryBlock (fromClap.data(), fromClap.size())));
            host.process (16);

            std::vector<double> inVst3;

            for (int i = 0; i < numParameters; ++i)
                inVst3.push_back (realValue (parameterTable[(size_t) i], host.parameters[i]->getValue()));

            if (! sameValues (clapValues, inVst3, difference))
                check.fail (where + "the CLAP's state in the VST3: " + difference);
        }
    }

    //==============================================================================
    // One phrase through the CLAP and the VST3. Nothing can seed the oscillators'
    // drift from outside, so two instances agree exactly only until the first
    // drift is drawn; after that the phrase is compared by what drift leaves
    // alone: each note's loudness, and its pitch.
    void checkClapSound (Check& check, const ClapLibrary& library, const Target& vst3)
    {
        struct Note { double start, length; int key, velocity; };
        // Each note has a start and length in seconds, a key and a velocity. Some notes overlap:
        // 69 and 72 both sound between 1.5 and 1.6 s.
        static constexpr std::array<Note, 6> phrase {{ { 0.0, 0.6, 57, 100 }, { 0.7, 0.4, 64, 80 }, { 1.1, 0.5, 69, 127 },
                                                        { 1.5, 0.3, 72, 60 }, { 2.0, 0.8, 45, 110 }, { 3.0, 0.5, 81, 90 } }};
        constexpr double seconds = 4.0;
        // 4 s at 48 kHz is 192000 frames, which is 750 blocks of 256.
        const auto frames = (int) (seconds * checkRate);

        juce::MidiMessageSequence sequence;

        for (const auto& n : phrase)
        {
            // Timestamps are in samples, rounded; the note at 0.7 s lands on sample 33600.
            sequence.addEvent (juce::MidiMessage::noteOn (1, n.key, (juce::uint8) n.velocity), std::round (n.start * checkRate));
            sequence.addEvent (juce::MidiMessage::noteOff (1, n.key), std::round ((n.start + n.length) * checkRate));
        }

        sequence.sort();

        // Drift moves each note's loudness by a dB or so from render to render:
        // the loudness is compared over many renders of each, whose mean drift
        // moves it by about 0.15 dB.
        constexpr int renders = 48;
        constexpr double toleranceDb = 0.75, toleranceCents = 10.0;
        // power[0] sums the VST3's power for each note and power[1] the CLAP's, over both channels
        // and every render.
        std::array<std::array<double, phrase.size()>, 2> power {};
        double worstCents = 0.0;

        for (int render = 0; render < renders; ++render)
        {
            juce::String error;
            Host host (vst3, checkRate, (int) checkBlock, 2, error);
            ClapInstance clap (library, checkRate, checkBlock);

            if (! check.expect (host.plugin != nullptr && clap.isValid(), "the instances do not start: " + error))
                return;

            std::array<std::vector<float>, 2> fromVst3, fromClap;
            ClapEvents events;

            for (int start = 0; start < frames; start += (int) checkBlock)
            {
                events.clear();

                // For each block, the whole sequence is scanned. The events inside the block go to
                // both formats at the same offset, and the CLAP gets the three raw MIDI bytes.
                for (const auto* e : sequence)
                {
                    const auto t = (int) e->message.getTimeStamp();

                    if (t >= start && t < start + (int) checkBlock)
                    {
                        host.midi.addEvent (e->message, t - start);
                        const auto* raw = e->message.getRawData();
                        events.midi ({ raw[0], raw[1], raw[2] }, (uint32_t) (t - start));
                    }
                }

                const auto& out = host.process ((int) checkBlock);
                clap.process (checkBlock, events);

                for (int ch = 0; ch < 2; ++ch)
                {
                    fromVst3[(size_t) ch].insert (fromVst3[(size_t) ch].end(), out.getReadPointer (ch), out.getReadPointer (ch) + checkBlock);
                    const auto& clapOut = ch == 0 ? clap.left : clap.right;
                    fromClap[(size_t) ch].insert (fromClap[(size_t) ch].end(), clapOut.begin(), clapOut.begin() + checkBlock);
                }
            }

            // Up to driftFreeSamples, both formats must agree exactly on each channel.
            for (int ch = 0; ch < 2; ++ch)
                check.expect (std::equal (fromVst3[(size_t) ch].begin(), fromVst3[(size_t) ch].begin() + driftFreeSamples, fromClap[(size_t) ch].begin()),
                              "render " + juce::String (render) + ", channel " + juce::String (ch) + ": differs from the VST3's before the first drift");

            for (size_t i = 0; i < phrase.size(); ++i)
            {
                const auto& n = phrase[i];
                // Each note is measured from 50 ms after its start to its end, leaving out its
                // onset. The note at 0.7 s spans samples 36000 to 52800.
                const auto from = (size_t) ((n.start + 0.05) * checkRate), to = (size_t) ((n.start + n.length) * checkRate);

                for (size_t ch = 0; ch < 2; ++ch)
                {
                    power[0][i] += juce::square (rmsOf (fromVst3[ch], from, to));
                    power[1][i] += juce::square (rmsOf (fromClap[ch], from, to));
                }

                const auto expected = juce::MidiMessage::getMidiNoteInHertz (n.key);
                // The pitch window is at most 8192 samples and keeps 20 ms, 960 samples, free at
                // the end for the lag. The shortest note, 0.3 s long, spans 12000 samples; minus
                // 960 that still leaves room for 8192.
                const auto length = juce::jmin ((size_t) 8192, to - from - (size_t) (checkRate / 50));
                const auto pa = pitchNear (fromVst3[0], checkRate, from, length, expected), pb = pitchNear (fromClap[0], checkRate, from, length, expected);
                // A note with no pitch found in either format counts as 1200 cents off, and so
                // fails.
                const auto cents = pa > 0.0 && pb > 0.0 ? 1200.0 * std::log2 (pb / pa) : 1200.0;
                worstCents = juce::jmax (worstCents, std::abs (cents));
                check.expect (std::abs (cents) < toleranceCents, "render " + juce::String (render) + ", note " + juce::String (n.key) + ": the CLAP plays at "
                              + juce::String (pb, 1) + " Hz, the VST3 at " + juce::String (pa, 1) + " Hz");
            }
        }

        double worstDb = 0.0;

        for (size_t i = 0; i < phrase.size(); ++i)
        {
            // The square root of the ratio of summed powers is an amplitude ratio. A CLAP with 10%
            // more power gives sqrt (1.1) = 1.049, which is 0.41 dB. -200 dB is the floor when the
            // CLAP is silent.
            const auto db = juce::Decibels::gainToDecibels (std::sqrt (power[1][i] / power[0][i]), -200.0);
            worstDb = juce::jmax (worstDb, std::abs (db));
            // Requiring the VST3's power to exceed 1e-6 makes sure the note sounded at all.
            check.expect (power[0][i] > 1.0e-6 && std::abs (db) < toleranceDb, "note " + juce::String (phrase[i].key) + " at " + juce::String (phrase[i].start, 1)
                          + " s: the CLAP is " + juce::String (db, 2) + " dB from the VST3 over " + juce::String (renders) + " renders");
        }

        check.note ("exact until the first drift; over " + juce::String (renders) + " renders the notes are within " + juce::String (worstDb, 2)
                    + " dB and " + juce::String (worstCents, 1) + " cents of the VST3's");
    }
}
