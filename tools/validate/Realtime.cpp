/*
 * Links the validator to the preloaded interposer. Interposer resolves the interposer's exported
 * functions by name, findModule gives the address range of the plug-in's binary for it to watch,
 * and readRecording turns its table of raw return addresses into NamedSites with function names.
 * Symbols are looked up after recording, once per binary, by passing each distinct address of that
 * binary to a single addr2line process. NamedSite and Recording then filter those stacks by
 * function-name prefix, which separates lock-wrapper frames and juce::Synthesiser's own locks from
 * the plug-in's code.
 */
#include "Realtime.h"

#include <dlfcn.h>
#include <link.h>

namespace validate
{
    namespace
    {
        // Function names for return addresses, through addr2line on the binary's symbols.
        std::map<void*, juce::String> symbolise (const std::set<void*>& addresses)
        {
            std::map<void*, juce::String> names;
            // Addresses are grouped by the binary dladdr places them in, so each binary costs one
            // addr2line run. Addresses dladdr cannot place are left out and later show as "?".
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
                // Every address in the list belongs to this binary, so the first one's load base
                // serves them all.
                dladdr (list.front(), &info);
                juce::StringArray command { "addr2line", "-f", "-C", "-e", file };

                // Each address becomes an offset from the binary's load base. The minus one moves
                // a return address back into the call instruction, so the line named is the call
                // itself: base + 0x1234 is asked as 0x1233.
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

    // dlsym (RTLD_DEFAULT) finds these only when the interposer is preloaded; otherwise each
    // pointer is null and isLoaded is false.
    Interposer::Interposer()
        : watch ((murmex2_rt_watch_module_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_watch_module")),
          arm ((murmex2_rt_switch_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_arm")),
          disarm ((murmex2_rt_switch_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_disarm")),
          reset ((murmex2_rt_switch_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_reset")),
          sites ((murmex2_rt_sites_fn) dlsym (RTLD_DEFAULT, "murmex2_rt_sites"))
    {
    }

    std::pair<const void*, const void*> findModule (const juce::String& pathPart)
    {
        struct Search { juce::String name; const char* low = nullptr; const char* high = nullptr; } search { pathPart };

        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*> (data);

            // Returning 0 moves on to the next loaded object. Returning 1 after the first match
            // stops the walk, so only the first object whose path contains the part is measured.
            if (info->dlpi_name == nullptr || ! juce::String (info->dlpi_name).contains (s.name))
                return 0;

            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& ph = info->dlpi_phdr[i];

                if (ph.p_type != PT_LOAD)
                    continue;

                const auto* start = reinterpret_cast<const char*> (info->dlpi_addr + ph.p_vaddr);
                // The range runs from the lowest start to the highest end of the loadable
                // segments, with any gaps between them included.
                s.low = s.low == nullptr ? start : juce::jmin (s.low, start);
                s.high = juce::jmax (s.high, start + ph.p_memsz);
            }

            return 1;
        }, &search);

        return { search.low, search.high };
    }

    bool NamedSite::hasFrame (const juce::String& prefix) const
    {
        for (const auto& frame : frames)
            if (frame.startsWith (prefix))
                return true;

        return false;
    }

    juce::String NamedSite::caller() const
    {
        // JUCE's lock classes are skipped so that a lock is charged to the function that took it.
        // The result is "?" when every frame is lock machinery.
        for (const auto& frame : frames)
            if (! frame.startsWith ("juce::CriticalSection") && ! frame.startsWith ("juce::GenericScopedLock"))
                return frame;

        return "?";
    }

    juce::String NamedSite::describe() const
    {
        juce::StringArray stack;

        // At most six frames are kept, each cut before its "(" so that argument lists are dropped.
        for (int f = 0; f < juce::jmin (frames.size(), 6); ++f)
            stack.add (frames[f].upToFirstOccurrenceOf ("(", false, false));

        return juce::String (rtKindNames[(size_t) kind]) + " in " + stack.joinIntoString (" < ");
    }

    std::set<const void*> Recording::synthesiserLocks() const
    {
        std::set<const void*> locks;

        for (const auto& site : sites)
            if (site.kind == MURMEX2_RT_LOCK && site.caller().startsWith ("juce::Synthesiser::"))
                locks.insert (site.object);

        return locks;
    }

    Recording readRecording (const Interposer& rt)
    {
        const murmex2_rt_site* sites = nullptr;
        const unsigned long* hostCounts = nullptr;
        Recording recording;
        const auto numSites = rt.sites (&sites, &hostCounts, &recording.dropped);
        std::copy_n (hostCounts, MURMEX2_RT_NUM_KINDS, recording.hostCounts.begin());

        std::set<void*> addresses;

        for (int i = 0; i < numSites; ++i)
            for (int f = 0; f < sites[i].numFrames; ++f)
                addresses.insert (sites[i].frames[f]);

        const auto names = symbolise (addresses);

        for (int i = 0; i < numSites; ++i)
        {
            NamedSite site { sites[i].kind, sites[i].object, sites[i].count, {} };

            for (int f = 0; f < sites[i].numFrames; ++f)
            {
                const auto it = names.find (sites[i].frames[f]);
                site.frames.add (it != names.end() ? it->second : juce::String ("?"));
            }

            recording.sites.push_back (site);
        }

        return recording;
    }
}
