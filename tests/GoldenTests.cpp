/*
 * Renders each entry of a table of settings with a fixed drift seed and compares the interleaved
 * stereo output with raw float files under tests/golden, or rewrites those files when
 * MURMEX2_UPDATE_GOLDEN is set. renderCase builds a fresh 48 kHz fixture, applies the settings,
 * starts a note or the ribbon gate in the first block and releases it in the third. The first test
 * checks every sample to within 1e-5 and that the stored render actually sounds. The second checks
 * that one seed repeats exactly and that two seeds diverge.
 */
#include "TestSupport.h"

#include <cstdlib>

// Seeded renders of a few settings, stored as raw little-endian floats (left
// and right interleaved). They catch any unintended change of sound. After an
// intended change, regenerate them with
//   MURMEX2_UPDATE_GOLDEN=1 build/tests/murmex2-tests --gtest_filter='Golden*'
// and say why in the commit.
namespace
{
    struct GoldenCase
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        int note;     // -1 plays the ribbon gate instead of a MIDI note
    };

    // Each name is also the golden file name, so renaming an entry leaves its stored render
    // unfound and the test fails with "missing". Settings are applied by parameter id, in list
    // order.
    const GoldenCase goldenCases[] = {
        { "saw-defaults", {}, 57 },
        { "sine-spread", { { "Sin/Saw", 0 }, { "Swarm Ribbon", 0.6f }, { "Swarm Control Range", 1 } }, 45 },
        { "cluster-3", { { "Cluster Preset", 3 }, { "Filter Resonance", 0.8f } }, 50 },
        { "filter-envelope", { { "Filter Envelope", 0.8f }, { "Attack", 0.005f }, { "Decay", 0.04f }, { "Sustain", 0.2f },
                               { "Release", 0.02f }, { "Filter Drive", 8 }, { "Filter Frequency Floor", 40 } }, 40 },
        { "knob-drives-swarm", { { "Swarm/Filter Control", 0 }, { "Filter Tracking", 1 }, { "Filter/Swarm Frequency", 0.3f },
                                 { "Swarm Ribbon", 0.5f } }, 72 },
        { "ribbon-gate", { { "A Button", 0 }, { "Pitch Floor", 30 }, { "Pitch Ribbon", 0.3f }, { "Filter Tracking On/Off", 0 } }, -1 },
        // The knob drives the swarm and the envelope moves it: the swarm law runs on every sample.
        { "swarm-follows-envelope", { { "Swarm/Filter Control", 0 }, { "Filter/Swarm Frequency", 0.1f }, { "Filter Envelope", 0.8f },
                                      { "Swarm Control Range", 1 }, { "Attack", 0.01f }, { "Decay", 0.03f }, { "Sustain", 0.3f },
                                      { "Release", 0.02f } }, 52 },
    };

    // Four blocks of 1024 frames give 4096 frames, so each golden file holds 4096 × 2 channels × 4
    // bytes = 32768 bytes. Changing either constant changes the expected size and means the files
    // must be regenerated.
    constexpr int blockSize = 1024;
    constexpr int numBlocks = 4;

    std::vector<float> renderCase (const GoldenCase& c)
    {
        ProcessorFixture fx (48000.0, blockSize);
        // Seeding before any setting or note makes the drift, and so the whole render, the same on
        // every run.
        fx.processor->seedDrift (2024);

        for (const auto& [id, value] : c.settings)
            fx.set (id, value);

        std::vector<float> samples;

        for (int block = 0; block < numBlocks; ++block)
        {
            juce::MidiBuffer midi;

            if (block == 0)
            {
                // A MIDI note starts at frame 0 with velocity 100. The ribbon gate has no MIDI
                // event, so the synth is called directly before the block renders.
                if (c.note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 100), 0);
                else
                    fx.processor->synth.noteOn (0, 0, 127.0f);
            }

            if (block == 2)
            {
                // The note-off sits 500 frames into block 2, which is frame 2548 overall. The
                // direct ribbon release carries no timestamp, so it takes effect from frame 2048.
                if (c.note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, c.note), 500);
                else
                    fx.processor->synth.noteOff (0, 0, 127.0f, true);
            }

            const auto& out = fx.render (midi, blockSize);

            // Frames are stored left then right, so index i holds frame i / 2 of channel i % 2,
            // which is how the failure message reports it.
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    samples.push_back (out.getSample (ch, i));
        }

        return samples;
    }

    juce::File goldenFile (const char* name)
    {
        return juce::File (MURMEX2_SOURCE_DIR).getChildFile ("tests/golden").getChildFile (juce::String (name) + ".f32");
    }
}

TEST (Golden, SeededRendersMatchTheStoredSound)
{
    // Only the variable's presence matters; any value, even an empty one, selects update mode.
    const bool update = std::getenv ("MURMEX2_UPDATE_GOLDEN") != nullptr;

    for (const auto& c : goldenCases)
    {
        SCOPED_TRACE (c.name);
        const auto samples = renderCase (c);
        const auto file = goldenFile (c.name);

        if (update)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithData (samples.data(), samples.size() * sizeof (float)));
            // In update mode nothing is compared, so the run passes for every case it writes.
            continue;
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored)) << "missing " << file.getFullPathName();
        // Checking the size first keeps the loop below from reading past the end of the stored
        // data.
        ASSERT_EQ (stored.getSize(), samples.size() * sizeof (float));
        const auto* expected = static_cast<const float*> (stored.getData());

        float peak = 0.0f;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            // ASSERT returns from the whole test, so a mismatch in one case leaves the later cases
            // unchecked.
            ASSERT_NEAR (samples[i], expected[i], 1.0e-5f) << "sample " << i / 2 << " channel " << i % 2;
            peak = std::max (peak, std::abs (expected[i]));
        }

        EXPECT_GT (peak, 0.01f) << "a golden render must actually sound";
    }
}

TEST (Golden, SameSeedGivesTheSameSamplesAndOtherSeedsDiffer)
{
    const auto& c = goldenCases[0];
    // Two full renders of the first case must be identical bit for bit.
    EXPECT_EQ (renderCase (c), renderCase (c));

    // Default fixtures with seeds 1 and 2 must differ somewhere in the first 4096 left-channel
    // samples.
    ProcessorFixture a, b;
    a.processor->seedDrift (1);
    b.processor->seedDrift (2);
    auto on1 = noteOn (60), on2 = noteOn (60);
    a.render (on1, 4096);
    b.render (on2, 4096);
    EXPECT_NE (std::vector<float> (a.buffer.getReadPointer (0), a.buffer.getReadPointer (0) + 4096),
               std::vector<float> (b.buffer.getReadPointer (0), b.buffer.getReadPointer (0) + 4096));
}
