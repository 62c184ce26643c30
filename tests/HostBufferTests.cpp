#include "TestSupport.h"

// What hosts do around the edges of the audio callback: cycles split at an
// event, sizes that change or exceed the prepared one, a buffer that still
// holds the last block or garbage, more or fewer channels than the layout,
// offline rendering, a new rate announced without a new prepare. A held note
// must come out sample for sample as when it is rendered in one block.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int totalSamples = 3 * 2048 + 1000;

    void setUpHeldNote (ProcessorFixture& fx)
    {
        fx.set ("Filter Drive", 1.0f);
        fx.set ("Volume", 12.0f);   // loud enough that the soft clipper works on every block
    }

    juce::MidiBuffer heldNoteOn() { return noteOn (45); }

    struct HostCase
    {
        const char* name;
        int preparedBlock;
        std::vector<int> blocks;   // repeated until the note is rendered
        int layoutChannels = 2;
        int bufferChannels = 2;
        bool garbage = false;      // NaN in every channel before each call
        bool offline = false;
        bool newRateWithoutPrepare = false;
    };
}

TEST (HostBuffers, NoBlockPatternOrBufferStateChangesASample)
{
    ProcessorFixture reference (sampleRate, totalSamples);
    setUpHeldNote (reference);
    auto on = heldNoteOn();
    const juce::AudioBuffer<float> expected (reference.render (on, totalSamples));

    float peak = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < totalSamples; ++i)
        {
            const float x = expected.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 1.0f) << "channel " << ch << ", frame " << i << ": " << x;
            peak = std::max (peak, std::abs (x));
        }
    }

    ASSERT_GT (peak, 0.8f) << "the soft clipper must be at work";

    const std::vector<HostCase> cases {
        { "one sample at a time", 1, { 1 } },
        { "odd sizes", 1001, { 3, 7, 127, 129, 1001 } },
        { "cycles split two frames in", 2048, { 2, 2046 } },
        { "blocks larger than prepared", 512, { 4096 } },
        { "sizes changing without a prepare", 256, { 2048, 64, 4096, 13 } },
        { "garbage left in the buffer", 2048, { 2048 }, 2, 2, true },
        { "offline", 2048, { 2048 }, 2, 2, false, true },
        { "new rate announced without a prepare", 2048, { 2048 }, 2, 2, false, false, true },
        { "one channel on the stereo layout", 2048, { 2048 }, 2, 1, true },
        { "more channels than the layout", 2048, { 2048 }, 2, 4, true },
        { "two channels on the mono layout", 2048, { 2048 }, 1, 2 },
        { "two channels on the mono layout, garbage", 2048, { 2048 }, 1, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorFixture fx (sampleRate, c.preparedBlock, c.layoutChannels);
        ASSERT_EQ (fx.processor->getTotalNumOutputChannels(), c.layoutChannels);
        setUpHeldNote (fx);

        if (c.newRateWithoutPrepare)
            fx.processor->setRateAndBufferSizeDetails (96000.0, 64);

        fx.processor->setNonRealtime (c.offline);

        // Kept between calls and resized the way a plug-in wrapper resizes its
        // own buffer: earlier content stays, nothing is cleared.
        juce::AudioBuffer<float> audio (c.bufferChannels, c.preparedBlock);
        std::vector<int> mismatches ((size_t) c.bufferChannels, 0), firstBad ((size_t) c.bufferChannels, -1);

        for (int done = 0, call = 0; done < totalSamples; ++call)
        {
            const int n = std::min (c.blocks[(size_t) call % c.blocks.size()], totalSamples - done);
            audio.setSize (c.bufferChannels, n, true, false, true);

            if (c.garbage)
                for (int ch = 0; ch < c.bufferChannels; ++ch)
                    std::fill_n (audio.getWritePointer (ch), n, std::numeric_limits<float>::quiet_NaN());

            auto midi = done == 0 ? heldNoteOn() : juce::MidiBuffer();
            fx.processor->processBlock (audio, midi);

            for (int ch = 0; ch < c.bufferChannels; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    // The voice writes left and, given a second channel, the
                    // delayed right; any further channel must be silent.
                    const float want = ch < 2 ? expected.getSample (ch, done + i) : 0.0f;
                    const float got = audio.getSample (ch, i);

                    if (! (got == want))
                    {
                        if (mismatches[(size_t) ch]++ == 0)
                            firstBad[(size_t) ch] = done + i;
                    }
                }
            }

            done += n;
        }

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            EXPECT_EQ (mismatches[(size_t) ch], 0) << "channel " << ch << ", first at frame " << firstBad[(size_t) ch];
    }
}
