// Loading: finding the plug-in in its bundle, and what it says it is.

#include "Harness.h"

namespace validate
{
    bool loadTarget (Target& target, juce::String& error)
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (target.isVst3())
        {
            target.format = std::make_unique<juce::VST3PluginFormat>();
            target.format->findAllTypesForFile (found, target.bundle.getFullPathName());
        }
        else
        {
            target.format = std::make_unique<juce::LV2PluginFormat>();
            target.format->searchPathsForPlugins (juce::FileSearchPath (target.bundle.getParentDirectory().getFullPathName()), false, true);
            target.format->findAllTypesForFile (found, MURMEX2_LV2_URI);
        }

        if (found.size() != 1)
        {
            error = "expected one plug-in in " + target.bundle.getFullPathName() + ", found " + juce::String (found.size());
            return false;
        }

        target.description = *found[0];
        return true;
    }

    void checkIdentity (Check& check, const Target& target)
    {
        juce::String error;
        Host host (target, 44100.0, 512, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        auto& p = *host.plugin;
        check.expect (p.getName() == "Murmex2", "name is \"" + p.getName() + "\"");
        check.expect (target.description.isInstrument, "not described as an instrument");
        check.expect (p.acceptsMidi(), "no MIDI input");
        check.expect (! p.producesMidi(), "has MIDI output");
        check.expect (! p.isMidiEffect(), "claims to be a MIDI effect");

        if (! checkParameters (check, target, host))
            return;

        // JUCE's VST3 client publishes no program list; the LV2's presets are
        // its programs, which the factory-presets check reads.
        if (target.isVst3())
            check.expect (p.getNumPrograms() == 0, juce::String (p.getNumPrograms()) + " programs");

        // Mono and stereo outputs are accepted, other layouts refused. A host
        // asks while the instance is not playing.
        p.releaseResources();
        // LV2's ports are fixed when the bundle is built: two audio outputs.
        const std::array<std::pair<juce::AudioChannelSet, bool>, 6> layouts {{
            { juce::AudioChannelSet::mono(), target.isVst3() },
            { juce::AudioChannelSet::stereo(), true },
            { juce::AudioChannelSet::createLCR(), false },
            { juce::AudioChannelSet::quadraphonic(), false },
            { juce::AudioChannelSet::create5point1(), false },
            { juce::AudioChannelSet::create7point1(), false },
        }};

        for (const auto& [set, accepted] : layouts)
        {
            auto layout = p.getBusesLayout();
            layout.outputBuses.getReference (0) = set;
            check.expect (p.checkBusesLayoutSupported (layout) == accepted,
                          "output layout " + set.getDescription() + (accepted ? " refused" : " accepted"));
        }
    }
}
