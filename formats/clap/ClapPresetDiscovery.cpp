// The presets as a CLAP host's browser finds them: one provider whose
// locations are the preset library's folders (each folder a collection, as in
// the preset bar), or, before any instance has made the library, the factory
// presets built into the instrument.

#include "ClapPresets.h"

#include "plugin/PresetManager.h"

#include "DistrhoPluginInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace clapAdapter
{
    namespace
    {
        // The id is the plugin's CLAP id with ".presets" added. getDescriptor returns this
        // descriptor for index 0 only, and create accepts no other id.
        const clap_preset_discovery_provider_descriptor_t providerDescriptor {
            CLAP_VERSION, DISTRHO_PLUGIN_CLAP_ID ".presets", "Murmex2 presets", JucePlugin_Manufacturer
        };

        // Ties every described preset to this plugin, under the "clap" abi.
        const clap_universal_plugin_id_t pluginId { "clap", DISTRHO_PLUGIN_CLAP_ID };

        // The library folder with exactly this name holds factory content; every other folder
        // holds user content.
        const juce::String factoryFolder { "Factory" };

        // The comparison is case-sensitive: "Factory" gives IS_FACTORY_CONTENT, while "factory" or
        // "Pads" gives IS_USER_CONTENT.
        uint32_t flagsOfFolder (const juce::String& folder)
        {
            return folder == factoryFolder ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT;
        }

        // One provider per indexer, holding the texts it declared.
        struct Provider
        {
            // The struct the host holds. Its provider_data points back at the enclosing Provider,
            // which is how providerOf finds it.
            clap_preset_discovery_provider_t clap;
            const clap_preset_discovery_indexer_t* indexer;
            // Pairs of folder name and full path, filled by init in sorted order. The locations
            // declared in init point into these strings.
            std::vector<std::pair<std::string, std::string>> folders;
        };

        // Valid only for providers made by create, whose provider_data is a Provider.
        Provider& providerOf (const clap_preset_discovery_provider_t* p) { return *static_cast<Provider*> (p->provider_data); }

        // Declares the file type first: if the host refuses it, no location is declared. Then it
        // declares one file location per folder, stopping with false at the first one the host
        // refuses.
        bool init (const clap_preset_discovery_provider_t* p)
        {
            auto& provider = providerOf (p);
            const auto* indexer = provider.indexer;

            // Files with the extension "mrmx" are the ones the host hands to getMetadata one at a
            // time.
            const clap_preset_discovery_filetype_t filetype { "Murmex2 preset", "A preset of the Murmex2 synthesizer", "mrmx" };

            if (! indexer->declare_filetype (indexer, &filetype))
                return false;

            const auto root = PresetManager::getDefaultRoot();

            // Not recursive: only the root's direct subfolders become locations.
            auto folders = root.findChildFiles (juce::File::findDirectories, false, "*");
            // The order ignores case, so "bass", "Factory" and "Pads" come in that order.
            std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
            {
                return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
            });

            for (const auto& folder : folders)
                provider.folders.emplace_back (folder.getFileName().toStdString(), folder.getFullPathName().toStdString());

            // Before any instance has made the library, the presets built into
            // the instrument stand for it.
            if (provider.folders.empty())
            {
                // A plugin location has no path: getMetadata lists the built-in presets for it
                // instead of reading files.
                const clap_preset_discovery_location_t builtIn { CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory",
                                                                 CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr };
                return indexer->declare_location (indexer, &builtIn);
            }

            for (const auto& [name, path] : provider.folders)
            {
                const clap_preset_discovery_location_t folder { flagsOfFolder (name), name.c_str(),
                                                                CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str() };

                if (! indexer->declare_location (indexer, &folder))
                    return false;
            }

            return true;
        }

        // Frees the Provider allocated by create; p must not be used after this.
        void destroy (const clap_preset_discovery_provider_t* p)
        {
            delete &providerOf (p);
        }

        // Adds the plugin id, flags and creator only if the host accepted the preset. File presets
        // pass a null load key, because their path names them.
        void describe (const clap_preset_discovery_metadata_receiver_t* receiver, const juce::String& name, const char* loadKey,
                       uint32_t flags)
        {
            if (! receiver->begin_preset (receiver, name.toRawUTF8(), loadKey))
                return;

            receiver->add_plugin_id (receiver, &pluginId);
            receiver->set_flags (receiver, flags);
            receiver->add_creator (receiver, JucePlugin_Manufacturer);
        }

        bool getMetadata (const clap_preset_discovery_provider_t*, uint32_t kind, const char* location,
                          const clap_preset_discovery_metadata_receiver_t* receiver)
        {
            // With no receiver, nothing can be reported.
            if (receiver == nullptr)
                return false;

            // For a plugin location, the location string is not used.
            if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
            {
                for (const auto& preset : PresetManager::getBuiltInPresets())
                {
                    // Drops the extension: a fileName of "Lead" followed by EXT gives "Lead". A
                    // name without EXT is kept whole.
                    const auto name = preset.fileName.upToLastOccurrenceOf (PresetManager::EXT, false, false);
                    // The name is also the load key, which the preset-load extension hands to
                    // loadBuiltInPreset.
                    describe (receiver, name, name.toRawUTF8(), CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
                }

                return true;
            }

            // Null and relative paths give no file.
            const auto file = presetFileAt (location);

            if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || ! file.has_value())
                return false;

            juce::String whyNot;

            // The file is parsed only to check that it loads, and the result is discarded. A
            // failure reaches the host as an error with OS error code 0 and the reader's reason.
            if (PresetManager::readPresetFile (*file, whyNot) == nullptr)
            {
                receiver->on_error (receiver, 0, whyNot.toRawUTF8());
                return false;
            }

            // The flags come from the parent folder's name, so a file inside "Factory" counts as
            // factory content.
            describe (receiver, file->getFileNameWithoutExtension(), nullptr, flagsOfFolder (file->getParentDirectory().getFileName()));
            // Only the modification time is known. It is given in whole seconds, with the
            // milliseconds cut off by the division.
            receiver->set_timestamps (receiver, CLAP_TIMESTAMP_UNKNOWN, (clap_timestamp) (file->getLastModificationTime().toMilliseconds() / 1000));
            return true;
        }

        // The provider offers no extensions.
        const void* getExtension (const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

        //======================================================================
        uint32_t count (const clap_preset_discovery_factory_t*) { return 1; }

        const clap_preset_discovery_provider_descriptor_t* getDescriptor (const clap_preset_discovery_factory_t*, uint32_t index)
        {
            return index == 0 ? &providerDescriptor : nullptr;
        }

        // Returns null for a null indexer, a null id or an id that is not this provider's. The
        // Provider it allocates lives until the host calls destroy.
        const clap_preset_discovery_provider_t* create (const clap_preset_discovery_factory_t*,
                                                        const clap_preset_discovery_indexer_t* indexer, const char* providerId)
        {
            if (indexer == nullptr || providerId == nullptr || std::strcmp (providerId, providerDescriptor.id) != 0)
                return nullptr;

            // clap is filled after allocation because it needs the provider's own address as
            // provider_data.
            auto* provider = new Provider { {}, indexer, {} };
            // Fields in the struct's order: descriptor, provider_data, init, destroy,
            // get_metadata, get_extension.
            provider->clap = { &providerDescriptor, provider, init, destroy, getMetadata, getExtension };
            return &provider->clap;
        }

        const clap_preset_discovery_factory_t factory { count, getDescriptor, create };
    }

    // Every call returns the same static factory.
    const clap_preset_discovery_factory_t& presetDiscoveryFactory() { return factory; }
}
