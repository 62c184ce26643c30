// Real-time safety: what the plug-in does inside processBlock, counted by the
// preloaded interposer.

#include "Realtime.h"

#include <thread>

namespace validate
{
    // Runs processBlock on a second thread, armed in the interposer, while the message thread
    // keeps restoring saved states. Every recorded event is then sorted three ways. Locks
    // belonging to juce::Synthesiser are only counted. Events with a
    // Murmex2AudioProcessor::processBlock frame fail the check. All others are noted as JUCE
    // wrapper events.
    void checkRealtime (Check& check, const Target& target, const Effort& effort)
    {
        const Interposer rt;

        if (! check.expect (rt.isLoaded(), "the interposer is not loaded: run with LD_PRELOAD=libmurmex2-rt-interposer.so"))
            return;

        juce::String error;
        Host host (target, 48000.0, 64, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        // The trailing "/" makes the bundle's name match as a folder in the binary's path.
        const auto [low, high] = findModule (target.bundle.getFileName() + "/");

        if (! check.expect (low != nullptr, "the plug-in's binary is not mapped"))
            return;

        // States to switch between, as a host's preset changes would.
        std::vector<juce::MemoryBlock> states;

        // These states are made before watching begins, so their allocations and file calls are
        // never counted.
        for (int i = 0; i < 8; ++i)
        {
            randomiseParameters (host, check.random, true);
            host.process (16);
            states.push_back (host.getState());
        }

        // reset clears earlier counts before the range is set. Nothing is recorded until arm,
        // which only the audio thread calls.
        rt.reset();
        rt.watch (low, high);

        std::atomic<bool> finished { false };
        std::atomic<int> blocks { 0 };

        // The thread gets its own Random from a seed drawn here, because the message thread keeps
        // using check.random while this thread runs.
        std::thread audio ([&, seed = check.random.nextInt64()]
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            midi.ensureSize (64 * 1024);

            for (int b = 0; b < effort.realtimeBlocks; ++b)
            {
                randomiseParameters (host, random);

                // Now and then a flood of MIDI.
                addRandomMidi (midi, random, 64, b % 50 == 0 ? 500 : 4);

                buffer.clear();
                // Arming is per thread and wraps processBlock alone, so the parameter and MIDI
                // setup before it and the clearing after it are not counted.
                rt.arm();
                host.plugin->processBlock (buffer, midi);
                rt.disarm();
                midi.clear();
                ++blocks;
            }

            finished = true;
        });

        int restores = 0;

        // About every 2 ms the message thread restores a random state and picks program 0 while
        // blocks are being processed, so state changes race processBlock as a host's would.
        while (! finished)
        {
            host.setState (states[(size_t) check.random.nextInt ((int) states.size())]);
            host.plugin->setCurrentProgram (0);
            ++restores;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        audio.join();

        const auto recording = readRecording (rt);
        const auto synthLocks = recording.synthesiserLocks();
        std::array<unsigned long, MURMEX2_RT_NUM_KINDS> found {}, wrapper {};
        std::map<juce::String, unsigned long> wrapperSites;
        unsigned long synthAcquisitions = 0;

        for (const auto& site : recording.sites)
        {
            // A synthesiser lock is skipped whatever its stack, so it counts neither against
            // processBlock nor against the wrapper.
            if (site.kind == MURMEX2_RT_LOCK && synthLocks.count (site.object) > 0)
            {
                synthAcquisitions += site.count;
                continue;
            }

            if (site.hasFrame ("Murmex2AudioProcessor::processBlock"))
            {
                found[(size_t) site.kind] += site.count;
                check.fail (juce::String (site.count) + " × " + site.describe());
            }
            else
            {
                wrapper[(size_t) site.kind] += site.count;
                // Wrapper events are tallied by kind plus calling function, with the arguments cut
                // off, so repeated calls from one function add up under one line.
                wrapperSites[rtKindNames[(size_t) site.kind] + juce::String (" in ") + site.caller().upToFirstOccurrenceOf ("(", false, false)] += site.count;
            }
        }

        const auto& hostCounts = recording.hostCounts;
        check.expect (recording.dropped == 0, juce::String (recording.dropped) + " events beyond the interposer's table");
        check.expect (blocks.load() == effort.realtimeBlocks, "the audio thread stopped early");

        check.note (juce::String (blocks.load()) + " blocks, " + juce::String (restores) + " state restores; found "
                    + juce::String (found[0]) + " heap calls, " + juce::String (found[1]) + " locks, " + juce::String (found[2])
                    + " sleeps, " + juce::String (found[3]) + " file calls in processBlock; synthesiser lock taken "
                    + juce::String (synthAcquisitions) + " times; JUCE's wrapper: " + juce::String (wrapper[0]) + " heap calls, "
                    + juce::String (wrapper[1]) + " locks, " + juce::String (wrapper[2]) + " sleeps, " + juce::String (wrapper[3])
                    + " file calls; host side: " + juce::String (hostCounts[0]) + " heap calls, " + juce::String (hostCounts[1]) + " locks");

        for (const auto& [where, count] : wrapperSites)
            check.note ("wrapper: " + juce::String (count) + " × " + where);
    }
}
