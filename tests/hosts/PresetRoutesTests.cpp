// Every factory preset, by every route a musician can take to it: the preset
// bar, the LV2 preset a host's menu loads, the CLAP host's browser through
// preset-load, and the VST3 preset file. Each gives the same parameter values
// and, where the route carries it, the same state, byte for byte.

#include "ClapTestHost.h"
#include "Lv2TestHost.h"

// After the framework's copies of the LV2 headers, which it then uses too.
#include <lilv/lilv.h>

#include <filesystem>
#include <memory>

using namespace hostTests;

namespace
{
    struct Chosen
    {
        std::vector<double> values;
        std::vector<char> state;
    };

    std::filesystem::path factoryFolder()
    {
        return presetLibrary() / "Factory";
    }

    // The factory presets in the preset bar's order: by name, ignoring case.
    std::vector<std::string> factoryPresets()
    {
        std::vector<std::string> names;

        for (const auto& file : std::filesystem::directory_iterator (factoryFolder()))
            if (file.path().extension() == ".mrmx")
                names.push_back (file.path().stem().string());

        std::sort (names.begin(), names.end(), [] (const std::string& a, const std::string& b)
        {
            return std::lexicographical_compare (a.begin(), a.end(), b.begin(), b.end(),
                                                 [] (char x, char y) { return std::toupper (x) < std::toupper (y); });
        });

        return names;
    }

    // The component state in a VST3 preset file: the chunk the list names "Comp".
    std::vector<char> componentChunk (const std::string& file)
    {
        const auto read64 = [&file] (size_t at) { int64_t v = 0; std::memcpy (&v, file.data() + at, sizeof (v)); return (size_t) v; };

        if (file.size() < 48 || std::string (file.data(), 4) != "VST3")
            return {};

        const auto list = read64 (40);

        if (list + 8 > file.size() || std::string (file.data() + list, 4) != "List")
            return {};

        int32_t entries = 0;
        std::memcpy (&entries, file.data() + list + 4, sizeof (entries));

        for (int32_t i = 0; i < entries; ++i)
        {
            const auto entry = list + 8 + (size_t) i * 20;

            if (entry + 20 <= file.size() && std::string (file.data() + entry, 4) == "Comp")
                return { file.begin() + (long) read64 (entry + 4), file.begin() + (long) (read64 (entry + 4) + read64 (entry + 12)) };
        }

        return {};
    }

    // Where lilv sends a preset's port values: into the host's ports.
    struct PortTarget
    {
        LilvWorld* world;
        const LilvPlugin* plugin;
        Lv2TestHost& host;
    };

    void setPort (const char* symbol, void* target, const void* value, uint32_t size, uint32_t)
    {
        auto& [world, plugin, host] = *static_cast<PortTarget*> (target);
        auto* symbolNode = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
        lilv_node_free (symbolNode);

        if (port != nullptr && size == sizeof (float) && lilv_port_get_index (plugin, port) >= firstParameterPort)
            std::memcpy (&host.ports[lilv_port_get_index (plugin, port) - firstParameterPort], value, sizeof (float));
    }

    std::vector<double> asDoubles (const std::array<float, numParameters>& values)
    {
        return { values.begin(), values.end() };
    }

    // The bundle's presets as a host finds them through lilv, by label.
    struct BundlePresets
    {
        BundlePresets()
        {
            const auto bundlePath = std::filesystem::path (MURMEX2_LV2_FILE).parent_path().string() + "/";
            bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
            lilv_world_load_bundle (world, bundle);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);

            if (plugin == nullptr)
                return;

            auto* presets = lilv_plugin_get_related (plugin, presetClass);

            LILV_FOREACH (nodes, i, presets)
            {
                const auto* preset = lilv_nodes_get (presets, i);
                lilv_world_load_resource (world, preset);

                if (auto* state = lilv_state_new_from_world (world, &urids.mapper, preset))
                    states[lilv_state_get_label (state)] = state;
            }

            lilv_nodes_free (presets);
        }

        ~BundlePresets()
        {
            for (auto& [name, state] : states)
                lilv_state_free (state);

            lilv_node_free (pluginUri);
            lilv_node_free (presetClass);
            lilv_node_free (bundle);
            lilv_world_free (world);
        }

        LilvWorld* world = lilv_world_new();
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNode* pluginUri = lilv_new_uri (world, uri);
        LilvNode* bundle = nullptr;
        const LilvPlugin* plugin = nullptr;
        std::map<std::string, LilvState*> states;
    };

    // The build writes the bundle's description and presets and the VST3
    // preset files after it has loaded the plug-in, which a sanitizer build
    // cannot do: there, only the preset bar and the CLAP's route are compared.
    constexpr bool hostPresetsBuilt = MURMEX2_HOST_PRESETS_BUILT;
}

TEST (PresetRoutes, EveryFactoryPresetGivesTheSameValuesAndStateByEveryRoute)
{
    ASSERT_TRUE (entry().init (MURMEX2_CLAP_FILE));

    // The preset bar: the editor's ">" from each preset to the next, round
    // the whole list.
    std::map<std::string, Chosen> chosen;
    {
        ClapTestHost bar;
        bar.activate();
        bar.openEditor (1.0);
        const auto names = factoryPresets();
        ASSERT_EQ (names.size(), numFactoryPresets);

        for (size_t i = 1; i <= names.size(); ++i)
        {
            click (nextPresetButton.first, nextPresetButton.second, bar.pump());
            const auto& name = names[i % names.size()];
            chosen[name] = { bar.readValues(), bar.save() };
            ASSERT_EQ (attributeInState (chosen[name].state, "currentPresetName"), name);
        }

        bar.closeEditor();
    }

    const auto lv2 = hostPresetsBuilt ? std::make_unique<BundlePresets>() : nullptr;

    if (lv2 != nullptr)
    {
        ASSERT_NE (lv2->plugin, nullptr);
        EXPECT_EQ (lv2->states.size(), chosen.size());
    }

    for (const auto& [name, bar] : chosen)
    {
        SCOPED_TRACE (name);

        // The CLAP host's browser.
        ClapTestHost clap;
        const auto file = (factoryFolder() / (name + ".mrmx")).string();
        ASSERT_TRUE (clap.presetLoad->from_location (clap.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr));
        EXPECT_EQ (clap.readValues(), bar.values);
        EXPECT_TRUE (clap.save() == bar.state);

        if (lv2 == nullptr)
            continue;

        // The LV2 host's menu: lilv restores the preset's ports and state.
        ASSERT_EQ (lv2->states.count (name), 1u);
        Lv2TestHost host (true);
        host.run (64);
        LilvInstance instance { &descriptor(), host.handle, nullptr };
        PortTarget target { lv2->world, lv2->plugin, host };
        lilv_state_restore (lv2->states[name], &instance, setPort, &target, 0, nullptr);
        host.run (64);
        EXPECT_EQ (asDoubles (host.ports), bar.values);
        EXPECT_TRUE (host.blob() == bar.state);

        // The VST3 preset file: the state, then the VST3's own few bytes.
        const auto component = componentChunk (readFile (std::filesystem::path (MURMEX2_VST3_PRESETS) / (name + ".vstpreset")));
        ASSERT_GT (component.size(), bar.state.size());
        EXPECT_TRUE (std::equal (bar.state.begin(), bar.state.end(), component.begin()));
    }
}
