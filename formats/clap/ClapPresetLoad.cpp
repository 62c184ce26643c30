// A preset a host chose in its own browser, loaded as the preset bar loads
// one. The host hears that it arrived and reads the values again; it records
// no automation from it. A preset that cannot be loaded leaves the sound as
// it was and tells the host why.

#include "ClapInstance.h"
#include "ClapPresets.h"

namespace clapAdapter
{
    namespace
    {
        bool fromLocation (const clap_plugin_t* clap, uint32_t kind, const char* location, const char* loadKey)
        {
            auto& instance = ClapInstance::of (clap);
            const auto* hostPresets = static_cast<const clap_host_preset_load_t*> (instance.host.get_extension (&instance.host, CLAP_EXT_PRESET_LOAD));

            if (hostPresets == nullptr)
                hostPresets = static_cast<const clap_host_preset_load_t*> (instance.host.get_extension (&instance.host, CLAP_EXT_PRESET_LOAD_COMPAT));

            const auto loaded = [&]
            {
                if (const auto file = presetFileAt (location); kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && file.has_value())
                    return instance.plugin.loadPresetFile (*file);

                if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && loadKey != nullptr)
                    return instance.plugin.loadBuiltInPreset (juce::String::fromUTF8 (loadKey));

                return juce::Result::fail ("No such preset location.");
            }();

            if (loaded.failed())
            {
                if (hostPresets != nullptr)
                    hostPresets->on_error (&instance.host, kind, location, loadKey, 0, loaded.getErrorMessage().toRawUTF8());

                return false;
            }

            if (hostPresets != nullptr)
                hostPresets->loaded (&instance.host, kind, location, loadKey);

            instance.hostReadsValuesAgain();
            return true;
        }

        const clap_plugin_preset_load_t presetLoad { fromLocation };
    }

    const clap_plugin_preset_load_t& presetLoadExtension() { return presetLoad; }
}
