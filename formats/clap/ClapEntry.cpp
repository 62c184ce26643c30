// The CLAP entry point hosts load. It hands out the framework's CLAP plug-in
// inside our own instance (ClapInstance.h), under a descriptor of our own,
// and the preset-discovery factory. The entry counts its init and deinit
// calls, and plug-ins are made one at a time: the framework keeps what it
// needs for the next instance in globals.

#include "ClapInstance.h"
#include "ClapPresets.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <mutex>

// The framework's own entry. Hosts never see it; they reach its init, deinit and plug-in factory
// only through the wrappers below, which add counting, locking and our descriptor.
extern "C" const clap_plugin_entry_t dpf_clap_entry;

namespace clapAdapter
{
    namespace
    {
        // Guards numInits and makes plug-in creation one at a time. factoryCreate holds it from
        // the framework's create until the plug-in is taken, so the plug-in it takes is the one
        // this call made.
        std::mutex entryLock;
        // Successful entryInit calls not yet matched by entryDeinit. The framework is initialised
        // when this goes from 0 to 1 and deinitialised when it goes from 1 to 0. For example,
        // init, init, deinit leaves 1, and the framework stays up.
        int numInits = 0;

        // The null entry ends the list, as a CLAP feature list must.
        const char* const features[] { CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

        // Returned for index 0 and set on every instance in place of the framework's descriptor.
        const clap_plugin_descriptor_t descriptor {
            CLAP_VERSION,
            DISTRHO_PLUGIN_CLAP_ID,
            DISTRHO_PLUGIN_NAME,
            JucePlugin_Manufacturer,
            JucePlugin_ManufacturerWebsite,
            JucePlugin_ManufacturerWebsite "/INSTALLERS/Murmex2_Manual.pdf",
            JucePlugin_ManufacturerWebsite,
            JucePlugin_VersionString,
            "Monophonic swarm synthesizer: eight drifting oscillators, each through its own tube, around one pitch.",
            const_cast<const char**> (features)
        };

        const clap_plugin_factory_t* innerFactory()
        {
            // Reached only under entryLock with numInits above zero, so the framework's entry is
            // initialised.
            return static_cast<const clap_plugin_factory_t*> (dpf_clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
        }

        uint32_t factoryCount (const clap_plugin_factory_t*) { return 1; }

        const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
        {
            // Any index but 0 gives nullptr, matching the count of 1.
            return index == 0 ? &descriptor : nullptr;
        }

        const clap_plugin_t* factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
        {
            // Other ids, or a missing host, are refused before the lock is taken.
            if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, DISTRHO_PLUGIN_CLAP_ID) != 0)
                return nullptr;

            const std::lock_guard lock (entryLock);

            // Without a live init the framework's globals are not set up, so nothing is created.
            if (numInits == 0)
                return nullptr;

            const auto* inner = innerFactory()->create_plugin (innerFactory(), host, pluginId);
            // Must follow the create directly, still under the lock: the framework leaves the
            // plug-in it made for the last instance where this call takes it.
            auto* plugin = Plugin::takeLastCreated();

            if (inner == nullptr || plugin == nullptr)
            {
                // A framework plug-in without our plug-in is destroyed here, so a failed create
                // leaves nothing behind.
                if (inner != nullptr)
                    inner->destroy (inner);

                return nullptr;
            }

            // The instance copies the framework's clap_plugin_t, so the handle keeps the
            // framework's plugin_data. The destroy in ClapPlugin.cpp deletes the instance.
            auto* instance = new ClapInstance (*inner, *plugin, *host);
            instance->clap.desc = &descriptor;
            installPluginFunctions (instance->clap);
            // ClapInstance::of casts this pointer back to the instance, so clap must stay the
            // first member of ClapInstance.
            return &instance->clap;
        }

        const clap_plugin_factory_t factory { factoryCount, factoryDescriptor, factoryCreate };

        bool entryInit (const char* path)
        {
            const std::lock_guard lock (entryLock);

            // Only the first call initialises the framework. A null path or a failed init leaves
            // the count at 0. Later calls only count, even with a null path: with 1 and a null
            // path, this returns true and the count becomes 2.
            if (numInits == 0 && (path == nullptr || ! dpf_clap_entry.init (path)))
                return false;

            ++numInits;
            return true;
        }

        void entryDeinit()
        {
            const std::lock_guard lock (entryLock);

            // A deinit with nothing counted is ignored, so the count never goes below zero.
            if (numInits > 0 && --numInits == 0)
                dpf_clap_entry.deinit();
        }

        const void* entryGetFactory (const char* id)
        {
            if (id == nullptr)
                return nullptr;

            if (std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0)
                return &factory;

            // Hosts still ask for the draft's id too.
            if (std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 || std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
                return &presetDiscoveryFactory();

            // Any other factory id, the framework's included, is not offered.
            return nullptr;
        }
    }
}

// The symbol hosts look up. Its functions are ours, never the framework's entry directly.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry { CLAP_VERSION, clapAdapter::entryInit, clapAdapter::entryDeinit,
                                                               clapAdapter::entryGetFactory };
