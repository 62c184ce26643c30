// Real-time safety: what the plug-in does inside processBlock, counted by the
// preloaded interposer.

#include "Harness.h"
#include "RtInterposer.h"

#include <dlfcn.h>
#include <link.h>
#include <set>
#include <thread>

namespace validate
{
    namespace
    {
        // Real time: the interposer counts what the plug-in's binary does on the
        // audio thread while the message thread restores states and changes
        // programs. Inside the processor's processBlock only the synthesiser's own
        // lock may be taken, and nothing else happen; what JUCE's format wrapper
        // does around it (its callback lock, parameter listeners, MIDI conversion)
        // is listed separately.
        struct Interposer
        {
            Interposer()
                : watch ((murmex2_rt_watch_module_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_watch_module")),
                  arm ((murmex2_rt_switch_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_arm")),
                  disarm ((murmex2_rt_switch_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_disarm")),
                  reset ((murmex2_rt_switch_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_reset")),
                  sites ((murmex2_rt_sites_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_sites"))
            {
            }

            bool isLoaded() const { return watch != nullptr && arm != nullptr && disarm != nullptr && reset != nullptr && sites != nullptr; }

            murmex2_rt_watch_module_fn watch;
            murmex2_rt_switch_fn arm, disarm, reset;
            murmex2_rt_sites_fn sites;
        };

        // The address range of the loaded plug-in binary.
        std::pair<const void*, const void*> findModule (const juce::String& bundleName)
        {
            struct Search { juce::String name; const char* low = nullptr; const char* high = nullptr; } search { bundleName };

            dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
            {
                auto& s = *static_cast<Search*> (data);

                if (info->dlpi_name == nullptr || ! juce::String (info->dlpi_name).contains (s.name))
                    return 0;

                for (int i = 0; i < info->dlpi_phnum; ++i)
                {
                    const auto& ph = info->dlpi_phdr[i];

                    if (ph.p_type != PT_LOAD)
                        continue;

                    const auto* start = reinterpret_cast<const char*> (info->dlpi_addr + ph.p_vaddr);
                    s.low = s.low == nullptr ? start : juce::jmin (s.low, start);
                    s.high = juce::jmax (s.high, start + ph.p_memsz);
                }

                return 1;
            }, &search);

            return { search.low, search.high };
        }

        // Function names for return addresses, through addr2line on the binary's symbols.
        std::map<void*, juce::String> symbolise (const std::set<void*>& addresses)
        {
            std::map<void*, juce::String> names;
            std::map<juce::String, std::vector<void*>> byFile;

            for (auto* address : addresses)
            {
                Dl_info info {};

                if (dladdr (address, &info) != 0 && info.dli_fname != nullptr)
                    byFile[info.dli_fname].push_back (address);
            }

            for (const auto& [file, list] : byFile)
            {
                Dl_info info {};
                dladdr (list.front(), &info);
                juce::StringArray command { "addr2line", "-f", "-C", "-e", file };

                for (auto* address : list)
                    command.add ("0x" + juce::String::toHexString ((juce::pointer_sized_int) ((const char*) address - (const char*) info.dli_fbase - 1)));

                juce::ChildProcess process;

                if (! process.start (command, juce::ChildProcess::wantStdOut))
                    continue;

                const auto lines = juce::StringArray::fromLines (process.readAllProcessOutput());

                for (size_t i = 0; i < list.size() && (int) (2 * i) < lines.size(); ++i)
                    names[list[i]] = lines[(int) (2 * i)];
            }

            return names;
        }
    }

    void checkRealtime (Check& check, const Target& target, const Effort& effort)
    {
        const Interposer rt;

        if (! check.expect (rt.isLoaded(), "the interposer is not loaded: run with LD_PRELOAD=libmurmex2-rt-interposer.so"))
            return;

        juce::String error;
        Host host (target, 48000.0, 64, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        const auto [low, high] = findModule (target.bundle.getFileName() + "/");

        if (! check.expect (low != nullptr, "the plug-in's binary is not mapped"))
            return;

        // States to switch between, as a host's preset changes would.
        std::vector<juce::MemoryBlock> states;

        for (int i = 0; i < 8; ++i)
        {
            randomiseParameters (host, check.random, true);
            host.process (16);
            states.push_back (host.getState());
        }

        rt.reset();
        rt.watch (low, high);

        std::atomic<bool> finished { false };
        std::atomic<int> blocks { 0 };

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
                rt.arm();
                host.plugin->processBlock (buffer, midi);
                rt.disarm();
                midi.clear();
                ++blocks;
            }

            finished = true;
        });

        int restores = 0;

        while (! finished)
        {
            host.setState (states[(size_t) check.random.nextInt ((int) states.size())]);
            host.plugin->setCurrentProgram (0);
            ++restores;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        audio.join();

        const murmex2_rt_site* sites = nullptr;
        const unsigned long* hostCounts = nullptr;
        unsigned long dropped = 0;
        const auto numSites = rt.sites (&sites, &hostCounts, &dropped);

        std::set<void*> addresses;

        for (int i = 0; i < numSites; ++i)
            for (int f = 0; f < sites[i].numFrames; ++f)
                addresses.insert (sites[i].frames[f]);

        const auto names = symbolise (addresses);
        const auto nameOf = [&] (const murmex2_rt_site& site, int frame) -> juce::String
        {
            const auto it = names.find (site.frames[frame]);
            return it != names.end() ? it->second : juce::String ("?");
        };

        // The first frame that is not the lock's own machinery.
        const auto callerOf = [&] (const murmex2_rt_site& site)
        {
            for (int f = 0; f < site.numFrames; ++f)
                if (const auto name = nameOf (site, f); ! name.startsWith ("juce::CriticalSection") && ! name.startsWith ("juce::GenericScopedLock"))
                    return name;

            return juce::String ("?");
        };

        std::set<const void*> synthLocks;

        for (int i = 0; i < numSites; ++i)
            if (sites[i].kind == MURMEX2_RT_LOCK && callerOf (sites[i]).startsWith ("juce::Synthesiser::"))
                synthLocks.insert (sites[i].object);

        const auto insideProcessBlock = [&] (const murmex2_rt_site& site)
        {
            for (int f = 0; f < site.numFrames; ++f)
                if (nameOf (site, f).startsWith ("Murmex2AudioProcessor::processBlock"))
                    return true;

            return false;
        };

        static const char* const kinds[] { "heap call", "lock", "sleep or wait", "file call" };
        std::array<unsigned long, MURMEX2_RT_NUM_KINDS> found {}, wrapper {};
        std::map<juce::String, unsigned long> wrapperSites;
        unsigned long synthAcquisitions = 0;

        for (int i = 0; i < numSites; ++i)
        {
            const auto& site = sites[i];

            if (site.kind == MURMEX2_RT_LOCK && synthLocks.count (site.object) > 0)
            {
                synthAcquisitions += site.count;
                continue;
            }

            juce::StringArray stack;

            for (int f = 0; f < juce::jmin (site.numFrames, 6); ++f)
                stack.add (nameOf (site, f).upToFirstOccurrenceOf ("(", false, false));

            const auto where = juce::String (kinds[site.kind]) + " in " + stack.joinIntoString (" < ");

            if (insideProcessBlock (site))
            {
                found[(size_t) site.kind] += site.count;
                check.fail (juce::String (site.count) + " × " + where);
            }
            else
            {
                wrapper[(size_t) site.kind] += site.count;
                wrapperSites[kinds[site.kind] + juce::String (" in ") + callerOf (site).upToFirstOccurrenceOf ("(", false, false)] += site.count;
            }
        }

        check.expect (dropped == 0, juce::String (dropped) + " events beyond the interposer's table");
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
