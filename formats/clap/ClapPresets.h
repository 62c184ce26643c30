#pragma once

#include "Clap12.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace clapAdapter
{
    // The presets for CLAP hosts: where a host's browser finds them, and the
    // extension through which it loads one into an instance.
    const clap_preset_discovery_factory_t& presetDiscoveryFactory();
    const clap_plugin_preset_load_t& presetLoadExtension();

    // The file a host names by its full path; any other location names none.
    inline std::optional<juce::File> presetFileAt (const char* location)
    {
        const auto path = location != nullptr ? juce::String::fromUTF8 (location) : juce::String();

        if (! juce::File::isAbsolutePath (path))
            return std::nullopt;

        return juce::File (path);
    }
}
