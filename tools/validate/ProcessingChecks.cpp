// Processing: random playing at every rate and block size, ending in silence.

#include "Harness.h"

namespace validate
{
    // Random notes in random play modes with every parameter moving every block,
    // then a closing note whose release must end in exact silence.
    void runProcessing (Check& check, Host& host, int blockSize, bool varyingBlocks, const Effort& effort)
    {
        auto& random = check.random;
        const auto channels = host.plugin->getTotalNumOutputChannels();
        // The run lasts whichever is longer, a minimum number of blocks or a time. With 100 blocks
        // of 512 samples and 2 s at 44100 Hz, max (51200, 88200) gives 88200 samples.
        const auto totalSamples = juce::jmax ((juce::int64) effort.minBlocksPerConfig * blockSize,
                                              (juce::int64) (effort.secondsPerConfig * host.rate));
        juce::int64 done = 0;
        juce::int64 block = 0;

        for (; done < totalSamples; ++block)
        {
            // nextInt (blockSize) gives 0 to blockSize - 1, so a varying block is 1 to blockSize
            // samples long.
            const int n = varyingBlocks ? 1 + random.nextInt (blockSize) : blockSize;
            randomiseParameters (host, random);
            addRandomMidi (host.midi, random, n, 4);
            const auto& out = host.process (n);

            if (const auto bad = findBadSample (out, channels); bad.isNotEmpty())
            {
                check.fail (bad + " in block " + juce::String (block) + " of " + juce::String (n) + " samples");
                // The first bad sample ends the run, and no closing note is played.
                return;
            }

            done += n;
        }

        const auto releaseSeconds = setClosingParameters (host, random);
        host.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        // This short block lets the note start before the note-off, which lands at sample 0 of the
        // next block.
        host.process (juce::jmin (blockSize, 16));
        host.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        // The release ends within its time; everything after must be exactly 0.
        const auto releaseSamples = (juce::int64) std::ceil ((releaseSeconds + 0.002) * host.rate) + 1;
        // Example: a 0.5 s release at 48000 Hz gives ceil (0.502 × 48000) + 1 = 24097 release
        // samples. With 512-sample blocks, the silent tail is max (960, 1024) = 1024 samples.
        const auto silentSamples = juce::jmax ((juce::int64) (0.02 * host.rate), (juce::int64) 2 * blockSize);

        for (juce::int64 t = 0; t < releaseSamples + silentSamples;)
        {
            const int n = (int) juce::jmin ((juce::int64) blockSize, releaseSamples + silentSamples - t);
            const auto& out = host.process (n);

            if (const auto bad = findBadSample (out, channels); bad.isNotEmpty())
                return check.fail (bad + " during the release");

            // Only a block that starts at or after releaseSamples must be silent; a block starting
            // earlier is checked for bad samples only.
            if (t >= releaseSamples && ! isSilent (out, channels))
                return check.fail ("not silent " + juce::String ((double) t / host.rate, 3) + " s after a "
                                   + juce::String (releaseSeconds, 3) + " s release");

            t += n;
        }

        check.note (juce::String (block) + " blocks");
    }
}
