/*
 * Shared test helpers: a temporary folder removed when it goes out of scope, and a fixture that
 * builds a processor on that folder with a chosen channel layout and prepares it. There are also
 * MIDI and level helpers, a bounded message pump, a synthetic mouse event, and a scoped global
 * locale whose decimal point is a comma.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <unistd.h>

// The name includes the process id and is made unique, so runs at the same time do not share
// files. The destructor removes base and everything under it.
TempFolder::TempFolder()
    : base (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("murmex2-test-" + juce::String ((int) getpid()), "", false)),
      folder (base.getChildFile ("presets"))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    base.deleteRecursively();
}

ProcessorFixture::ProcessorFixture (double sampleRate, int blockSize, int numChannels)
    : processor (std::make_unique<Murmex2AudioProcessor> (presets.folder))
{
    auto layout = processor->getBusesLayout();
    // getMainOutputChannelSet() hands out a copy: the set is changed through getChannelSet.
    layout.getChannelSet (false, 0) = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // The layout is set before prepareToPlay, so the processor prepares for the chosen channel
    // count.
    processor->setBusesLayout (layout);
    processor->seedDrift (1);
    processor->prepareToPlay (sampleRate, blockSize);
    buffer.setSize (numChannels, blockSize);
}

void ProcessorFixture::set (const char* id, float value)
{
    auto* parameter = processor->apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const juce::AudioBuffer<float>& ProcessorFixture::render (juce::MidiBuffer& midi, int numSamples)
{
    // Resizes without keeping content and reuses memory where it can. The returned reference is to
    // the fixture's buffer, which the next render overwrites.
    buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
    processor->processBlock (buffer, midi);
    return buffer;
}

const juce::AudioBuffer<float>& ProcessorFixture::render (int numSamples)
{
    juce::MidiBuffer none;
    return render (none, numSamples);
}

juce::MidiBuffer noteOn (int note, int samplePosition, int channel, juce::uint8 velocity)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, velocity), samplePosition);
    return midi;
}

juce::MidiBuffer noteOff (int note, int samplePosition, int channel)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (channel, note), samplePosition);
    return midi;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}

namespace juce
{
    // JUCE's own message pump on Linux; modal loops, and with them
    // runDispatchLoopUntil, are not built in.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

void dispatchPendingMessages()
{
    // Stops after 200 messages, so a message that posts another cannot make this loop run forever.
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();

    // A left-button event with click count 1 at the given point, with c as both the event and
    // originating component.
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, position, now, 1, false };
}

//==============================================================================
CommaLocale::CommaLocale() : previous (std::locale::global (makeCommaLocale())) {}
CommaLocale::~CommaLocale() { std::locale::global (previous); }

std::locale CommaLocale::makeCommaLocale()
{
    // A real German locale where the machine has one (tools/build.sh makes it);
    // otherwise the classic one with a comma as its decimal point, which is
    // all a number's formatting reads.
    try
    {
        return std::locale ("de_DE.UTF-8");
    }
    catch (const std::runtime_error&)
    {
        struct CommaPoint : std::numpunct<char>
        {
            char do_decimal_point() const override { return ','; }
        };

        // The locale takes ownership of the facet and deletes it when the locale is destroyed.
        return { std::locale::classic(), new CommaPoint };
    }
}
