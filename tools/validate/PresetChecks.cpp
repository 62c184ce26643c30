// Factory presets as a host offers them: the LV2 bundle's presets and the
// VST3 preset files, each loaded through the host's own route and compared
// with the preset file it was made from.

#include "Harness.h"
#include "StateCodec.h"

namespace validate
{
    namespace
    {
        // One factory preset as its file states it. The name is the file name without its
        // extension, and values holds one normalised value per parameterTable row, in that table's
        // order, so index i lines up with the host's parameter i in expectPresetLoaded.
        struct ShippedPreset
        {
            juce::String name;
            std::vector<float> values; // normalised, in parameter order
        };

        // Only the folder itself is searched, not its subfolders. Sorting fixes the order, so the
        // preset list and every report come out the same from run to run.
        juce::Array<juce::File> presetFiles (const juce::File& folder, const juce::String& pattern)
        {
            auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
            files.sort();
            return files;
        }

        // The preset's parameter values; a parameter it does not name keeps its default.
        std::optional<ShippedPreset> readShipped (const juce::File& file)
        {
            const auto xml = juce::parseXML (file);

            // A file that is not XML gives nullopt, which the caller reports and leaves out.
            if (xml == nullptr)
                return std::nullopt;

            ShippedPreset preset { file.getFileNameWithoutExtension(), {} };

            for (const auto& row : parameterTable)
                preset.values.push_back (normalised (row, row.defaultValue));

            // A PARAM whose id indexOf cannot find (index -1) is ignored. If an id appears twice,
            // the later PARAM wins. A missing value attribute reads as 0 before it is normalised.
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (const auto index = indexOf (param->getStringAttribute ("id")); index >= 0)
                    preset.values[(size_t) index] = normalised (parameterTable[(size_t) index], (float) param->getDoubleAttribute ("value"));

            return preset;
        }

        // Returns true only when the instance is a VST3 one, so that visitVST3Client is called,
        // and the client accepted the preset bytes. For any other format the visitor is never
        // called and loaded stays false.
        bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
        {
            struct Visitor : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }

                const juce::MemoryBlock& data;
                bool loaded = false;

                explicit Visitor (const juce::MemoryBlock& d) : data (d) {}
            } visitor (data);

            plugin.getExtensions (visitor);
            return visitor.loaded;
        }

        // The host's parameters hold the preset's values, and the state
        // names the preset as the current one.
        void expectPresetLoaded (Check& check, const Host& host, const ShippedPreset& preset, const juce::String& route)
        {
            const auto values = host.parameterValues();

            // Values are compared normalised, with a tolerance of 1e-5.
            for (size_t i = 0; i < values.size(); ++i)
                check.expect (std::abs (values[i] - preset.values[i]) < 1.0e-5f,
                              route + ": " + parameterTable[i].id + " is " + juce::String (values[i]) + ", the preset says " + juce::String (preset.values[i]));

            const auto inner = StateCodec::extract (host.target, host.getState());
            const auto state = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
            // The name comes from the presetName attribute of the plug-in's own XML inside the
            // host's state; when that XML cannot be read, the report shows "(no state)".
            const auto current = state != nullptr ? state->getStringAttribute ("presetName") : juce::String ("(no state)");
            check.expect (current == preset.name, route + ": the current preset is \"" + current + "\"");
        }
    }

    void checkFactoryPresets (Check& check, const Target& target)
    {
        if (check.options.factoryPresets.isEmpty())
            return check.skip ("no --factory-presets folder given");

        std::vector<ShippedPreset> shipped;

        // check.expect returns its condition, so a file that does not parse is recorded as a
        // failure and left out of shipped.
        for (const auto& file : presetFiles (check.options.factoryPresets, "*.mrmx"))
            if (const auto preset = readShipped (file); check.expect (preset.has_value(), file.getFileName() + " does not parse"))
                shipped.push_back (*preset);

        if (! check.expect (! shipped.empty(), "no factory presets in " + check.options.factoryPresets))
            return;

        // Only VST3 needs this second folder; the other route reads the presets from the bundle
        // through the plug-in's programs.
        if (target.isVst3() && check.options.vst3Presets.isEmpty())
            return check.skip ("no --vst3-presets folder given");

        juce::String error;
        Host host (target, 44100.0, 512, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        // Each preset is loaded over other values and, last one first, over
        // another preset: a load that did nothing shows.
        if (target.isVst3())
        {
            const juce::File folder (check.options.vst3Presets);
            // A count that differs is reported but does not stop the loop: each shipped preset is
            // still looked up by its own name.
            const auto numFiles = presetFiles (folder, "*.vstpreset").size();
            check.expect (numFiles == (int) shipped.size(),
                          juce::String (numFiles) + " preset files for " + juce::String (shipped.size()) + " factory presets");

            for (auto preset = shipped.rbegin(); preset != shipped.rend(); ++preset)
            {
                const auto file = folder.getChildFile (preset->name + ".vstpreset");
                juce::MemoryBlock data;
                // Randomising before every load means a load that set nothing leaves random values
                // behind, which the comparison then catches.
                randomiseParameters (host, check.random);

                // The && short-circuits: a file that cannot be read is never offered to the
                // plug-in, and a refused preset is never compared.
                if (check.expect (file.loadFileAsData (data), preset->name + ".vstpreset is missing")
                    && check.expect (loadVst3Preset (*host.plugin, data), preset->name + ".vstpreset is refused"))
                    expectPresetLoaded (check, host, *preset, file.getFileName());
            }

            check.note (juce::String (shipped.size()) + " preset files loaded");
        }
        else
        {
            auto& plugin = *host.plugin;
            check.expect (plugin.getNumPrograms() == (int) shipped.size(),
                          juce::String (plugin.getNumPrograms()) + " presets in the bundle for " + juce::String (shipped.size()) + " factory presets");

            // Counting down visits the programs from last to first. Each one is matched to a
            // shipped preset by name, so the bundle's order need not match the sorted files.
            for (int i = plugin.getNumPrograms(); --i >= 0;)
            {
                const auto name = plugin.getProgramName (i);
                const auto preset = std::find_if (shipped.begin(), shipped.end(), [&] (const auto& p) { return p.name == name; });

                if (! check.expect (preset != shipped.end(), "the bundle's preset \"" + name + "\" is no factory preset"))
                    continue;

                randomiseParameters (host, check.random);
                // Choosing the program is the host's route for a bundle preset here;
                // expectPresetLoaded then reads the parameters and the state from this same host.
                plugin.setCurrentProgram (i);
                expectPresetLoaded (check, host, *preset, "preset \"" + name + "\"");
            }

            check.note (juce::String (plugin.getNumPrograms()) + " presets listed and chosen");
        }
    }
}
