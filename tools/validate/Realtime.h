#pragma once

// The validator's side of the real-time interposer, shared by the checks of
// every format: finding it, pointing it at the plug-in's binary, and reading
// back what it counted with function names.

#include "Harness.h"
#include "RtInterposer.h"

#include <set>

namespace validate
{
    struct Interposer
    {
        Interposer();

        bool isLoaded() const { return watch != nullptr && arm != nullptr && disarm != nullptr && reset != nullptr && sites != nullptr; }

        murmex2_rt_watch_module_fn watch;
        murmex2_rt_switch_fn arm, disarm, reset;
        murmex2_rt_sites_fn sites;
    };

    // The address range of the loaded binary whose path contains `pathPart`.
    std::pair<const void*, const void*> findModule (const juce::String& pathPart);

    // One call site inside the plug-in, its stack as function names, innermost first.
    struct NamedSite
    {
        int kind;
        const void* object;
        unsigned long count;
        juce::StringArray frames;

        bool hasFrame (const juce::String& prefix) const;

        // The first frame that is not a lock's own machinery.
        juce::String caller() const;

        // The kind and the innermost frames, for a report.
        juce::String describe() const;
    };

    struct Recording
    {
        std::vector<NamedSite> sites;
        std::array<unsigned long, MURMEX2_RT_NUM_KINDS> hostCounts {};
        unsigned long dropped = 0;

        // The locks taken by juce::Synthesiser itself, which processBlock may take.
        std::set<const void*> synthesiserLocks() const;
    };

    Recording readRecording (const Interposer& rt);

    inline constexpr std::array<const char*, MURMEX2_RT_NUM_KINDS> rtKindNames { "heap call", "lock", "sleep or wait", "file call", "try-lock" };
}
