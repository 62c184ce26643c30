// Writes the factory presets in the hosts' own preset formats, from the
// presets built into the instrument, each as the instrument is after choosing
// it in the preset bar:
//
//   - LV2: presets.ttl in the bundle, one pset:Preset per preset with its port
//     values and its state, and the bundle's manifest entries for them;
//   - VST3: one .vstpreset file per preset, its component state what the
//     VST3 saves after that choice.
//
//     murmex2-host-presets LV2_BUNDLE VST3_PRESET_FOLDER

#include "ParameterSymbols.h"
#include "plugin/PluginProcessor.h"

#include <charconv>
#include <iostream>

namespace
{
    const juce::String lv2Uri { MURMEX2_LV2_URI };

    juce::String hexWord (int word)
    {
        return juce::String::toHexString (word).paddedLeft ('0', 8).toUpperCase();
    }

    // The VST3 component's class id as JUCE declares it (its two fixed words,
    // then the manufacturer and plug-in codes), in the preset file's form.
    const juce::String vst3ClassId { "ABCDEF019182FAEB" + hexWord (JucePlugin_ManufacturerCode) + hexWord (JucePlugin_PluginCode) };

    struct Preset
    {
        juce::String name;
        std::array<float, numParameters> values;
        juce::MemoryBlock state;
    };

    // Each built-in preset chosen in a fresh library's preset bar.
    std::vector<Preset> choosePresets (const juce::File& library)
    {
        Murmex2AudioProcessor processor (library, PresetManager::getBuiltInPresets());
        auto& presets = processor.presetManager;
        std::vector<Preset> chosen;

        for (int i = 0; i < presets.entries.size(); ++i)
        {
            presets.loadPresetByIndex (i);

            if (presets.currentIndex != i)
                return {};

            Preset preset { presets.currentPresetName, {}, {} };

            for (size_t p = 0; p < preset.values.size(); ++p)
                preset.values[p] = processor.apvts.getRawParameterValue (parameterTable[p].id)->load();

            processor.getStateInformation (preset.state);
            chosen.push_back (std::move (preset));
        }

        return chosen;
    }

    // The shortest text that reads back as the same float, as a Turtle decimal.
    juce::String turtleNumber (float value)
    {
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
        juce::String number (text, (size_t) (end - text));
        return number.containsAnyOf (".e") ? number : number + ".0";
    }

    juce::String presetUri (const juce::String& name)
    {
        return lv2Uri + "#preset-" + name.toLowerCase().replaceCharacter (' ', '-');
    }

    juce::String escaped (const juce::String& text)
    {
        return text.replace ("\\", "\\\\").replace ("\"", "\\\"");
    }

    juce::Result writeLv2Presets (const std::vector<Preset>& presets, const juce::File& bundle)
    {
        // The state's key is the framework's own; described here, so that the
        // bundle describes every property it uses.
        juce::String ttl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                           "<urn:distrho:state>\n    a rdf:Property ;\n    rdfs:label \"Murmex2 state\" ;\n"
                           "    rdfs:comment \"The instrument's parameters, current preset and its snapshot, in base 64.\" .\n\n";
        juce::String manifest = "\n";

        for (const auto& preset : presets)
        {
            const auto uri = "<" + presetUri (preset.name) + ">";
            ttl << uri << "\n    a pset:Preset ;\n    lv2:appliesTo <" << lv2Uri << "> ;\n"
                << "    rdfs:label \"" << escaped (preset.name) << "\" ;\n    lv2:port ";

            for (size_t p = 0; p < preset.values.size(); ++p)
                ttl << (p == 0 ? "" : " , ") << "[\n        lv2:symbol \"" << parameterSymbols[p] << "\" ;\n"
                    << "        pset:value " << turtleNumber (preset.values[p]) << "\n    ]";

            ttl << " ;\n    state:state [\n        <urn:distrho:state> \""
                << juce::Base64::toBase64 (preset.state.getData(), preset.state.getSize()) << "\"\n    ] .\n\n";

            manifest << uri << "\n    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n    lv2:appliesTo <" << lv2Uri
                     << "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
        }

        if (! bundle.getChildFile ("presets.ttl").replaceWithText (ttl, false, false, "\n"))
            return juce::Result::fail ("presets.ttl could not be written");

        if (! bundle.getChildFile ("manifest.ttl").appendText (manifest, false, false, "\n"))
            return juce::Result::fail ("manifest.ttl could not be extended");

        return juce::Result::ok();
    }

    // The component state JUCE's VST3 saves: the instrument's state, then
    // JUCE's own private data (only "not bypassed", the instrument having no
    // bypass parameter), its size and its name.
    juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& state)
    {
        static constexpr const char* privateDataName = "JUCEPrivateData";

        juce::MemoryOutputStream component;
        component << state;
        juce::MemoryOutputStream extra;
        extra.writeInt64 (0);
        juce::ValueTree privateData (privateDataName);
        privateData.setProperty ("Bypass", juce::var (false), nullptr);
        privateData.writeToStream (extra);
        extra.writeInt64 ((juce::int64) (extra.getDataSize() - sizeof (juce::int64)));
        extra << privateDataName;
        component << extra.getMemoryBlock();
        return component.getMemoryBlock();
    }

    // A VST3 preset file: its header, the component state in a chunk and the
    // list of chunks.
    juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& componentState)
    {
        constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;

        juce::MemoryOutputStream file;
        file.write ("VST3", 4);
        file.writeInt (1);
        file.write (vst3ClassId.toRawUTF8(), 32);
        file.writeInt64 (headerSize + (juce::int64) componentState.getSize());
        file << componentState;
        file.write ("List", 4);
        file.writeInt (1);
        file.write ("Comp", 4);
        file.writeInt64 (headerSize);
        file.writeInt64 ((juce::int64) componentState.getSize());
        return file.getMemoryBlock();
    }

    juce::Result writeVst3Presets (const std::vector<Preset>& presets, const juce::File& folder)
    {
        if (const auto created = folder.createDirectory(); created.failed())
            return created;

        for (const auto& stale : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            stale.deleteFile();

        for (const auto& preset : presets)
        {
            const auto bytes = vst3PresetFile (vst3ComponentState (preset.state));

            if (! folder.getChildFile (preset.name + ".vstpreset").replaceWithData (bytes.getData(), bytes.getSize()))
                return juce::Result::fail (preset.name + ".vstpreset could not be written");
        }

        return juce::Result::ok();
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: murmex2-host-presets LV2_BUNDLE VST3_PRESET_FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    // The presets are chosen in a library of their own, never the user's.
    const auto library = juce::File::createTempFile ("murmex2-library");
    const auto presets = choosePresets (library);
    library.deleteRecursively();

    if (presets.empty())
    {
        std::cerr << "murmex2-host-presets: no preset could be chosen\n";
        return 1;
    }

    for (const auto& written : { writeLv2Presets (presets, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])),
                                 writeVst3Presets (presets, juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) })
    {
        if (written.failed())
        {
            std::cerr << "murmex2-host-presets: " << written.getErrorMessage() << "\n";
            return 1;
        }
    }

    return 0;
}
