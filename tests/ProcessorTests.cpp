/*
 * Drives the plugin's audio processor through ProcessorFixture, which renders blocks with given
 * MIDI and exposes the processor and its voice. The tests check what a host is told, how the A and
 * B buttons filter MIDI, and how note-offs, the B hold, the interrupt request, chokes, reset and
 * power act on the voice. They also check the soft clipper's curve and that blocks after the first
 * allocate nothing. Most cases build a fresh fixture, so parameter values and voice state never
 * carry over. Tests set parameters by ID with fx.set and set the ribbonGateDown and
 * voiceStopRequest flags directly; the next rendered block acts on them.
 */
#include "TestSupport.h"

namespace
{
    // True only when every sample of every channel is exactly zero, so even a faint release tail
    // counts as sound.
    bool isSilent (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (peakOf (b, ch) != 0.0f)
                return false;

        return true;
    }

    // Parameters are set as 1 or 0, the only values the two buttons take.
    void setModes (ProcessorFixture& fx, bool a, bool b)
    {
        fx.set ("A Button", a ? 1.0f : 0.0f);
        fx.set ("B Button", b ? 1.0f : 0.0f);
    }
}

TEST (Processor, AnswersTheHostsQuestions)
{
    ProcessorFixture fx;
    auto& p = *fx.processor;

    EXPECT_EQ (p.getName(), "Murmex2");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());

    EXPECT_EQ (p.getNumPrograms(), 1);
    // With a single program, any index is ignored: the current program stays 0, and every index is
    // named "Default".
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), "Default");

    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    struct LayoutCase { juce::AudioChannelSet in, out; bool accepted; };
    // Inputs are ignored: a 5.1 input with a mono output is accepted. Only mono or stereo outputs
    // pass, so 5.1 and quadraphonic are refused.
    const LayoutCase cases[] = {
        { {}, juce::AudioChannelSet::stereo(), true },
        { {}, juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::mono(), true },
        { {}, juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.out.getDescription();
    }
}

TEST (Processor, PlayModesDecideWhichMidiReachesTheVoiceAndWhereItsPitchStarts)
{
    struct Case { bool a, b; bool ribbonHeld; bool sounds; float basePitch; };
    // A on lets note-ons sound whatever B is. With A off, B off discards all MIDI, and B on sounds
    // a note only while the ribbon gate is down.
    const Case cases[] = {
        { true,  false, false, true,  60.0f },
        { true,  true,  false, true,  60.0f },
        { false, false, true,  false, 0.0f },   // all MIDI discarded, even with the ribbon held
        { false, true,  false, false, 0.0f },   // note-ons wait for the ribbon
        { false, true,  true,  true,  80.0f },  // Pitch Floor 20 + note 60
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("A ") + (c.a ? "on" : "off") + ", B " + (c.b ? "on" : "off")
                      + (c.ribbonHeld ? ", ribbon held" : ""));
        ProcessorFixture fx;
        setModes (fx, c.a, c.b);
        // Set before rendering, so the gate state is already in place when the block's note-on is
        // handled.
        fx.processor->ribbonGateDown = c.ribbonHeld;

        auto midi = noteOn (60, 10);
        const auto& out = fx.render (midi, 512);

        // Activity and audible output are checked separately, so a voice that starts but writes
        // nothing, or sound without an active voice, would both fail.
        EXPECT_EQ (fx.voice().isVoiceActive(), c.sounds);
        EXPECT_EQ (! isSilent (out), c.sounds);

        if (c.sounds)
        {
            EXPECT_FLOAT_EQ (fx.voice().currentPitch, c.basePitch);
        }
    }
}

TEST (Processor, WithAOffAndBOnOnlySoundingNoteOnsAreHeldBack)
{
    ProcessorFixture fx;
    setModes (fx, false, true);

    // Events at distinct positions: a sounding note-on, a note-off, a controller, and a
    // velocity-zero note-on, which JUCE's isNoteOff (true) counts as an off.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::noteOff (1, 61), 5);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 7);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 9);
    // The buffer is read after rendering, so this checks what the processor leaves in it: only the
    // note-on at position 3 is removed.
    fx.render (midi, 64);

    juce::Array<int> positions;
    juce::StringArray kinds;

    for (const auto m : midi)
    {
        positions.add (m.samplePosition);
        const auto message = m.getMessage();
        kinds.add (message.isNoteOff (true) ? "off" : message.isController() ? "cc" : "other");
    }

    EXPECT_EQ (positions, juce::Array<int> ({ 5, 7, 9 }));
    EXPECT_EQ (kinds, juce::StringArray ({ "off", "cc", "off" }));
    EXPECT_FALSE (fx.voice().isVoiceActive());
}

TEST (Processor, VelocityZeroNoteOnActsAsANoteOffInTheRibbonMode)
{
    ProcessorFixture fx;
    setModes (fx, false, true);
    fx.processor->ribbonGateDown = true;
    auto on = noteOn (60);
    fx.render (on, 64);
    ASSERT_TRUE (fx.voice().isKeyDown());

    fx.processor->ribbonGateDown = false;
    // The velocity-zero note-on arrives with the gate lifted, so only the note-off path can end
    // the key.
    auto off = noteOn (60, 0, 1, 0);
    fx.render (off, 64);

    // The synthesiser took it as the key's release; the B hold keeps the note sounding.
    EXPECT_FALSE (fx.voice().isKeyDown());
    EXPECT_TRUE (fx.voice().isVoiceActive());
}

TEST (Processor, NoteOffsReleaseUnlessBHoldsAndTheInterruptEndsTheHold)
{
    ProcessorFixture fx;
    fx.set ("Release", 0.05f);
    auto on = noteOn (60);
    fx.render (on, 512);
    auto off = noteOff (60);
    fx.render (off, 512);
    // Without B, the note-off puts the voice into release, and ten further blocks let a 0.05
    // release run out.
    EXPECT_TRUE (fx.voice().releaseHeld);
    for (int i = 0; i < 10; ++i)
        fx.render (512);
    EXPECT_FALSE (fx.voice().isVoiceActive()) << "the release ends and frees the voice";

    // With B on, the next note-off is ignored: the voice keeps sounding and no release starts.
    fx.set ("B Button", 1.0f);
    auto again = noteOn (64);
    fx.render (again, 512);
    auto ignored = noteOff (64);
    fx.render (ignored, 512);
    EXPECT_TRUE (fx.voice().isVoiceActive());
    EXPECT_FALSE (fx.voice().releaseHeld);

    fx.set ("Pitch Ribbon", 0.5f);
    // The interrupt ends the B hold by starting a release. The flag is cleared when the block
    // consumes it, and the pitch stays at 64 as it was at that moment.
    fx.processor->voiceStopRequest = true;
    fx.render (512);
    EXPECT_FALSE (fx.processor->voiceStopRequest.load());
    EXPECT_TRUE (fx.voice().releaseHeld);
    const float frozen = fx.voice().currentPitch;
    EXPECT_FLOAT_EQ (frozen, 64.0f) << "pitch of the moment the interrupt took effect";

    fx.set ("Pitch Ribbon", 1.0f);
    fx.render (512);
    EXPECT_FLOAT_EQ (fx.voice().currentPitch, frozen) << "the ribbon no longer moves a released note";

    for (int i = 0; i < 10; ++i)
        fx.render (512);
    EXPECT_FALSE (fx.voice().isVoiceActive());
}

TEST (Processor, ResetAndChokesSilenceAHeldNoteAtOnce)
{
    // Each case names a way to end the sound and whether it should; the last two choke a different
    // note or channel and so must leave the note playing.
    struct Case { const char* what; std::function<void (Murmex2AudioProcessor&)> silence; bool silences; };

    const Case cases[] {
        { "a reset", [] (auto& p) { p.reset(); }, true },
        { "a choke of the note", [] (auto& p) { p.chokeNote (1, 64); }, true },
        { "a choke of any note on any channel", [] (auto& p) { p.chokeNote (-1, -1); }, true },
        { "a choke of any note on its channel", [] (auto& p) { p.chokeNote (1, -1); }, true },
        { "a choke of another note", [] (auto& p) { p.chokeNote (1, 65); }, false },
        { "a choke on another channel", [] (auto& p) { p.chokeNote (2, 64); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorFixture fx;
        // A 5-second release with B on keeps the note loud after its note-off, so any silence
        // afterwards comes from the call under test.
        fx.set ("Release", 5.0f);
        fx.set ("B Button", 1.0f);
        auto on = noteOn (64);
        fx.render (on, 512);
        auto off = noteOff (64);
        fx.render (off, 512);
        ASSERT_GT (peakOf (fx.render (512), 1), 0.01f) << "B holds the note";

        c.silence (*fx.processor);

        // Nothing of the note sounds on, on any channel: not its release, not
        // the delayed channel; a note not choked sounds on every one.
        const auto& after = fx.render (512);
        EXPECT_EQ (fx.voice().isVoiceActive(), ! c.silences);

        for (int ch = 0; ch < after.getNumChannels(); ++ch)
            EXPECT_EQ (peakOf (after, ch) == 0.0f, c.silences) << "channel " << ch << ": " << peakOf (after, ch);
    }
}

TEST (Processor, InterruptRequestWaitsForPrepareAndIsHarmlessWithoutANote)
{
    TempFolder presets;
    // Built without prepareToPlay, unlike the fixture, to show the request is kept until the voice
    // exists.
    Murmex2AudioProcessor p (presets.folder);
    p.voiceStopRequest = true;

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // Still set after a block without prepare, so a request made before playback begins is not
    // lost.
    EXPECT_TRUE (p.voiceStopRequest.load()) << "consumed only once the voice is prepared";

    p.prepareToPlay (44100.0, 64);
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.voiceStopRequest.load());
    EXPECT_FALSE (p.voice->isVoiceActive());
    // getMagnitude (0, 64) covers every channel, so the consumed request produced no sound on any
    // of them.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (Processor, OverlappingNotesTakeTheVoiceAndOnlyTheNewestReleasesIt)
{
    ProcessorFixture fx;
    auto first = noteOn (60);
    fx.render (first, 256);
    auto second = noteOn (64);
    fx.render (second, 256);
    // The second note takes over the one voice, so note 64 is playing.
    EXPECT_EQ (fx.voice().getCurrentlyPlayingNote(), 64);

    auto releaseFirst = noteOff (60);
    fx.render (releaseFirst, 256);
    // The older key's note-off is ignored because another note now owns the voice; only note 64's
    // note-off starts the release.
    EXPECT_FALSE (fx.voice().releaseHeld);
    EXPECT_TRUE (fx.voice().isKeyDown());

    auto releaseSecond = noteOff (64);
    fx.render (releaseSecond, 256);
    EXPECT_TRUE (fx.voice().releaseHeld);
}

TEST (Processor, GateNoteAndMidiNoteZeroNeverEndEachOther)
{
    ProcessorFixture fx;  // A on: MIDI passes, so both sources reach the synthesiser
    auto& synth = fx.processor->synth;

    // The gate's note is started directly on the synthesiser on channel 0. MIDI messages carry
    // channels 1 to 16, which keeps the two sources apart even when both use note 0.
    synth.noteOn (0, 0, 127.0f);
    fx.render (64);
    auto midiOff = noteOff (0);
    fx.render (midiOff, 64);
    EXPECT_TRUE (fx.voice().isKeyDown()) << "a MIDI note-off for note 0 left the gate alone";
    EXPECT_TRUE (fx.voice().isPlayingChannel (0));

    // Ending the gate note here needs no render, since the voice is checked straight after the
    // synthesiser call.
    synth.noteOff (0, 0, 127.0f, true);
    EXPECT_FALSE (fx.voice().isKeyDown());

    auto midiOn = noteOn (0);
    fx.render (midiOn, 64);
    EXPECT_TRUE (fx.voice().isKeyDown());
    synth.noteOff (0, 0, 127.0f, true);
    EXPECT_TRUE (fx.voice().isKeyDown()) << "the gate's note-off left MIDI note 0 alone";

    auto midiOff2 = noteOff (0);
    fx.render (midiOff2, 64);
    EXPECT_FALSE (fx.voice().isKeyDown());
}

TEST (Processor, PowerOffFreezesTheNoteAndPowerOnResumesIt)
{
    ProcessorFixture fx;
    // Zero attack and decay with full sustain make the note loud right away, so the silence after
    // power-off cannot come from the envelope.
    fx.set ("Attack", 0.0f);
    fx.set ("Decay", 0.0f);
    fx.set ("Sustain", 1.0f);
    fx.set ("Release", 0.1f);
    auto on = noteOn (60);
    fx.render (on, 512);

    fx.set ("Power On/Off", 0.0f);
    auto off = noteOff (60);
    EXPECT_TRUE (isSilent (fx.render (off, 512)));

    // 200 silent blocks run far longer than the 0.1 release, so a release that kept advancing
    // while powered off would have freed the voice.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE (isSilent (fx.render (512)));

    EXPECT_TRUE (fx.voice().isVoiceActive()) << "the release did not advance while powered off";

    fx.set ("Power On/Off", 1.0f);
    // Once power returns, the held release is heard and then runs out within ten blocks.
    EXPECT_FALSE (isSilent (fx.render (512)));

    for (int i = 0; i < 10; ++i)
        fx.render (512);
    EXPECT_FALSE (fx.voice().isVoiceActive());
}

TEST (Processor, SoftClipperKeepsTheBodyAndBendsThePeaks)
{
    struct Case { float in, out, tolerance; };
    // Inputs up to 0.8 pass through exactly. Above that the curve bends toward 1: 1.0 becomes
    // 0.952319, 2.0 lies 2.5e-6 below 1, and 1e6 reaches exactly 1. Negative inputs mirror
    // positive ones.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.0f },
        { 0.8f, 0.8f, 0.0f },
        { 0.9f, 0.892423f, 1.0e-5f },
        { 1.0f, 0.952319f, 1.0e-5f },
        { 2.0f, 1.0f - 2.5e-6f, 1.0e-6f },
        { -1.0f, -0.952319f, 1.0e-5f },
        { 1.0e6f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (softClip (c.in), c.out, c.tolerance) << c.in;
}

TEST (Processor, AudioCallbackAllocatesNothingAfterTheFirstBlock)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting needs the plain allocator";

    // Each of the four button combinations runs through its own filtering path, so each is counted
    // on its own.
    for (auto [a, b] : { std::pair { 1, 0 }, { 1, 1 }, { 0, 0 }, { 0, 1 } })
    {
        SCOPED_TRACE (juce::String ("A ") + juce::String (a) + " B " + juce::String (b));
        ProcessorFixture fx (48000.0, 256);
        setModes (fx, a == 1, b == 1);

        juce::MidiBuffer midi;
        // A fixed seed makes the 400 blocks of random events the same on every run.
        juce::Random random (1234);
        long allocations = 0;

        for (int block = 0; block < 400; ++block)
        {
            midi.clear();

            // 24 random note-ons and note-offs per block, on random channels, notes and positions.
            // Some note-ons draw velocity 0.
            for (int e = 0; e < 24; ++e)
            {
                const int note = random.nextInt (128);
                const int position = random.nextInt (256);

                if (random.nextBool())
                    midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), note, (juce::uint8) random.nextInt (128)), position);
                else
                    midi.addEvent (juce::MidiMessage::noteOff (1 + random.nextInt (16), note), position);
            }

            // The ribbon gate toggles every 7 blocks, and an interrupt is requested every 50th
            // block, starting with block 0, so those paths are also counted.
            fx.processor->ribbonGateDown = (block / 7) % 2 == 0;
            fx.processor->voiceStopRequest = block % 50 == 0;

            AllocationCounter::arm();
            fx.render (midi, 256);
            const long counted = AllocationCounter::disarm();

            // Block 0 is left out of the count; every later block must allocate nothing.
            if (block > 0)
                allocations += counted;
        }

        EXPECT_EQ (allocations, 0);
    }
}
