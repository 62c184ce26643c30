// The LV2 entry point hosts load. It hands out the framework's LV2 plug-in
// with a state and an options interface of our own: the state also reads what
// the earlier LV2 of the same URI stored, and leaves the parameter values to
// the host's ports; a new block size prepares the instrument again. A host
// without a worker may load it: the instrument never schedules work.

#include "Lv2Features.h"
#include "Murmex2Plugin.h"

// The framework's own copies of the LV2 headers: its functions are called
// through these types.
#include "lv2/atom.h"
#include "lv2/lv2.h"
#include "lv2/options.h"
#include "lv2/state.h"
#include "lv2/urid.h"
#include "lv2/worker.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* dpf_lv2_descriptor (uint32_t index);

namespace lv2Adapter
{
    namespace
    {
        using Plugin = DISTRHO_NAMESPACE::Murmex2Plugin;

        // Where the framework keeps the state, and where the earlier LV2, built
        // with JUCE's own wrapper, kept it (in JUCE's own base-64 form).
        constexpr const char* stateKey = "urn:distrho:state";
        const std::string earlierStateKey = std::string (DISTRHO_PLUGIN_URI) + ":StateString";

        const LV2_Descriptor& inner() { return *dpf_lv2_descriptor (0); }

        // What each instance needs beyond the framework's handle.
        struct InstanceData
        {
            Plugin* plugin;
            const LV2_URID_Map* map;
        };

        std::mutex instancesLock;
        std::map<LV2_Handle, InstanceData> instances;

        InstanceData find (LV2_Handle handle)
        {
            const std::lock_guard lock (instancesLock);
            const auto found = instances.find (handle);
            return found != instances.end() ? found->second : InstanceData { nullptr, nullptr };
        }

        Plugin* pluginOf (LV2_Handle handle)
        {
            struct DirectAccess { void* (*get_instance_pointer) (LV2_Handle); };

            const auto* access = static_cast<const DirectAccess*> (inner().extension_data ("urn:distrho:direct-access"));
            return access != nullptr ? static_cast<Plugin*> (access->get_instance_pointer (handle)) : nullptr;
        }

        LV2_Worker_Status refuseWork (LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_ERR_UNKNOWN; }

        const LV2_Worker_Schedule noWorker { nullptr, refuseWork };
        const LV2_Feature noWorkerFeature { LV2_WORKER__schedule, const_cast<LV2_Worker_Schedule*> (&noWorker) };

        LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
        {
            std::vector<const LV2_Feature*> withWorker;

            for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
                withWorker.push_back (*f);

            if (findFeature (features, LV2_WORKER__schedule) == nullptr)
                withWorker.push_back (&noWorkerFeature);

            withWorker.push_back (nullptr);

            const auto* mapFeature = findFeature (features, LV2_URID__map);
            auto* handle = inner().instantiate (&inner(), rate, bundlePath, withWorker.data());
            auto* plugin = handle != nullptr ? pluginOf (handle) : nullptr;

            if (handle != nullptr && (plugin == nullptr || mapFeature == nullptr))
            {
                inner().cleanup (handle);
                return nullptr;
            }

            if (handle != nullptr)
            {
                const std::lock_guard lock (instancesLock);
                instances[handle] = { plugin, static_cast<const LV2_URID_Map*> (mapFeature->data) };
            }

            return handle;
        }

        void cleanup (LV2_Handle handle)
        {
            {
                const std::lock_guard lock (instancesLock);
                instances.erase (handle);
            }

            inner().cleanup (handle);
        }

        //======================================================================
        const LV2_State_Interface& innerState()
        {
            return *static_cast<const LV2_State_Interface*> (inner().extension_data (LV2_STATE__interface));
        }

        LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                               uint32_t flags, const LV2_Feature* const* features)
        {
            return innerState().save (handle, store, state, flags, features);
        }

        // The stored string under `key`, if there is one.
        std::optional<std::string> retrieveString (const InstanceData& data, LV2_State_Retrieve_Function retrieve,
                                                   LV2_State_Handle state, const char* key)
        {
            size_t size = 0;
            uint32_t type = 0, flags = 0;
            const auto* value = static_cast<const char*> (retrieve (state, data.map->map (data.map->handle, key), &size, &type, &flags));

            if (value == nullptr || type != data.map->map (data.map->handle, LV2_ATOM__String))
                return std::nullopt;

            return std::string (value, strnlen (value, size));
        }

        LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                  uint32_t, const LV2_Feature* const*)
        {
            const auto data = find (handle);

            if (data.plugin == nullptr || retrieve == nullptr)
                return LV2_STATE_ERR_UNKNOWN;

            juce::MemoryOutputStream blob;

            if (const auto text = retrieveString (data, retrieve, state, stateKey))
                return juce::Base64::convertFromBase64 (blob, text->c_str()) && data.plugin->restoreLv2State (blob.getMemoryBlock(), false)
                           ? LV2_STATE_SUCCESS : LV2_STATE_ERR_BAD_TYPE;

            // The earlier LV2 had no ports for the parameters: its state is
            // the only record of the sound.
            if (const auto text = retrieveString (data, retrieve, state, earlierStateKey.c_str()))
            {
                juce::MemoryBlock earlier;
                return earlier.fromBase64Encoding (*text) && data.plugin->restoreLv2State (earlier, true)
                           ? LV2_STATE_SUCCESS : LV2_STATE_ERR_BAD_TYPE;
            }

            return LV2_STATE_ERR_NO_PROPERTY;
        }

        const LV2_State_Interface stateInterface { save, restore };

        //======================================================================
        const LV2_Options_Interface& innerOptions()
        {
            return *static_cast<const LV2_Options_Interface*> (inner().extension_data (LV2_OPTIONS__interface));
        }

        uint32_t getOptions (LV2_Handle handle, LV2_Options_Option* options)
        {
            return innerOptions().get (handle, options);
        }

        uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
        {
            const auto status = innerOptions().set (handle, options);

            // The framework takes a new block size without telling the
            // instrument, which would then grow its buffers while playing.
            if (auto* plugin = find (handle).plugin)
                plugin->prepareAgain();

            return status;
        }

        const LV2_Options_Interface optionsInterface { getOptions, setOptions };

        const void* extensionData (const char* uri)
        {
            if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
                return &stateInterface;

            if (uri != nullptr && std::strcmp (uri, LV2_OPTIONS__interface) == 0)
                return &optionsInterface;

            return inner().extension_data (uri);
        }

        const LV2_Descriptor& descriptor()
        {
            static const LV2_Descriptor ours { inner().URI, instantiate, inner().connect_port, inner().activate, inner().run,
                                               inner().deactivate, cleanup, extensionData };
            return ours;
        }
    }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &lv2Adapter::descriptor() : nullptr;
}
