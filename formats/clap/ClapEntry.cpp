// The CLAP entry point hosts load. It hands out the framework's CLAP plug-in
// with our own factory check and our own parameter and state extensions,
// which keep ids in range, read texts the instrument's way, and move state
// in as many pieces as the host likes; its audio ports say they are stereo.

#include "Murmex2Plugin.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

extern "C" const clap_plugin_entry_t dpf_clap_entry;

namespace
{
    using Plugin = DISTRHO_NAMESPACE::Murmex2Plugin;

    bool isParameter (clap_id id) { return id < (clap_id) numParameters; }

    // The host's events as the framework may see them: it indexes its parameter
    // cache with an event's id unchecked, so a parameter event with an unknown
    // id, or too short to hold one, reaches it as an event it ignores.
    struct CheckedEvents
    {
        const clap_input_events_t* from = nullptr;
        clap_event_header_t ignored {};
        clap_input_events_t view { this, size, get };

        const clap_input_events_t* of (const clap_input_events_t* events)
        {
            from = events;
            return events != nullptr ? &view : nullptr;
        }

        static uint32_t size (const clap_input_events_t* list)
        {
            auto& self = *static_cast<CheckedEvents*> (list->ctx);
            return self.from->size (self.from);
        }

        static const clap_event_header_t* get (const clap_input_events_t* list, uint32_t index)
        {
            auto& self = *static_cast<CheckedEvents*> (list->ctx);
            const auto* event = self.from->get (self.from, index);

            if (event != nullptr && ! (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE))
                return event;

            if (event != nullptr && event->size >= sizeof (clap_event_param_value_t)
                && isParameter (reinterpret_cast<const clap_event_param_value_t*> (event)->param_id))
                return event;

            self.ignored = { sizeof (clap_event_header_t), event != nullptr ? event->time : 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_CHOKE, 0 };
            return &self.ignored;
        }
    };

    // Our face of one instance. The framework's own functions are called with
    // this object in place of theirs, so it carries their plug-in data.
    struct Instance
    {
        clap_plugin_t clap;
        const clap_plugin_t* inner;
        Plugin* plugin;
        const clap_host_t* host;
        const clap_host_params_t* hostParams = nullptr;

        // One for the audio thread's process calls, one for the flushes a host
        // makes while it is not processing.
        CheckedEvents processEvents, flushEvents;
    };

    Instance& instanceOf (const clap_plugin_t* clap) { return *reinterpret_cast<Instance*> (const_cast<clap_plugin_t*> (clap)); }

    template <typename Extension>
    const Extension* innerExtension (const clap_plugin_t* clap, const char* id)
    {
        auto& instance = instanceOf (clap);
        return static_cast<const Extension*> (instance.inner->get_extension (instance.inner, id));
    }

    //==========================================================================
    uint32_t paramsCount (const clap_plugin_t*) { return (uint32_t) numParameters; }

    bool paramsGetInfo (const clap_plugin_t* clap, uint32_t index, clap_param_info_t* info)
    {
        return index < (uint32_t) numParameters && info != nullptr
            && innerExtension<clap_plugin_params_t> (clap, CLAP_EXT_PARAMS)->get_info (clap, index, info);
    }

    bool paramsGetValue (const clap_plugin_t* clap, clap_id id, double* value)
    {
        if (! isParameter (id) || value == nullptr)
            return false;

        *value = instanceOf (clap).plugin->getLiveValue (id);
        return true;
    }

    bool paramsValueToText (const clap_plugin_t* clap, clap_id id, double value, char* display, uint32_t size)
    {
        if (! isParameter (id) || display == nullptr || size == 0 || ! std::isfinite (value))
            return false;

        instanceOf (clap).plugin->valueToText (id, (float) value).copyToUTF8 (display, size);
        return true;
    }

    bool paramsTextToValue (const clap_plugin_t* clap, clap_id id, const char* display, double* value)
    {
        if (! isParameter (id) || display == nullptr || value == nullptr)
            return false;

        const auto parsed = instanceOf (clap).plugin->textToValue (id, juce::String::fromUTF8 (display));

        if (! std::isfinite (parsed))
            return false;

        *value = parsed;
        return true;
    }

    void paramsFlush (const clap_plugin_t* clap, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        innerExtension<clap_plugin_params_t> (clap, CLAP_EXT_PARAMS)->flush (clap, instanceOf (clap).flushEvents.of (in), out);
    }

    const clap_plugin_params_t params { paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText, paramsTextToValue, paramsFlush };

    //==========================================================================
    bool stateSave (const clap_plugin_t* clap, const clap_ostream_t* stream)
    {
        if (stream == nullptr)
            return false;

        const auto blob = instanceOf (clap).plugin->getStateBlob();
        auto* bytes = static_cast<const char*> (blob.getData());
        size_t written = 0;

        // A host may take fewer bytes than offered: write on from where it stopped.
        while (written < blob.getSize())
        {
            const auto result = stream->write (stream, bytes + written, blob.getSize() - written);

            if (result <= 0)
                return false;

            written += (size_t) result;
        }

        return true;
    }

    bool stateLoad (const clap_plugin_t* clap, const clap_istream_t* stream)
    {
        if (stream == nullptr)
            return false;

        // Far beyond any state the instrument writes: a stream that goes on
        // longer is not one of ours.
        constexpr size_t largestState = 64 * 1024 * 1024;
        juce::MemoryBlock blob;
        char chunk[4096];

        for (;;)
        {
            const auto result = stream->read (stream, chunk, sizeof (chunk));

            if (result < 0 || blob.getSize() + (size_t) std::max<int64_t> (result, 0) > largestState)
                return false;

            if (result == 0)
                break;

            blob.append (chunk, (size_t) result);
        }

        auto& instance = instanceOf (clap);
        instance.plugin->setStateBlob (blob);

        if (instance.hostParams != nullptr)
        {
            instance.hostParams->rescan (instance.host, CLAP_PARAM_RESCAN_VALUES);
            instance.plugin->hostReadAllValues();
        }

        return true;
    }

    const clap_plugin_state_t state { stateSave, stateLoad };

    //==========================================================================
    // The framework compares its port group with the stereo group before
    // removing the offset it gave it, so its output port has no type.
    uint32_t audioPortsCount (const clap_plugin_t* clap, bool isInput)
    {
        return innerExtension<clap_plugin_audio_ports_t> (clap, CLAP_EXT_AUDIO_PORTS)->count (clap, isInput);
    }

    bool audioPortsGet (const clap_plugin_t* clap, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        if (info == nullptr || ! innerExtension<clap_plugin_audio_ports_t> (clap, CLAP_EXT_AUDIO_PORTS)->get (clap, index, isInput, info))
            return false;

        if (info->port_type == nullptr && info->channel_count == 2)
            info->port_type = CLAP_PORT_STEREO;

        return true;
    }

    const clap_plugin_audio_ports_t audioPorts { audioPortsCount, audioPortsGet };

    //==========================================================================
    bool init (const clap_plugin_t* clap)
    {
        auto& instance = instanceOf (clap);
        instance.hostParams = static_cast<const clap_host_params_t*> (instance.host->get_extension (instance.host, CLAP_EXT_PARAMS));
        return instance.inner->init (instance.inner);
    }

    void destroy (const clap_plugin_t* clap)
    {
        auto* instance = &instanceOf (clap);
        instance->inner->destroy (instance->inner);
        delete instance;
    }

    bool activate (const clap_plugin_t* clap, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        auto& instance = instanceOf (clap);
        return instance.inner->activate (instance.inner, rate, minFrames, maxFrames);
    }

    void deactivate (const clap_plugin_t* clap)                { auto& i = instanceOf (clap); i.inner->deactivate (i.inner); }
    bool startProcessing (const clap_plugin_t* clap)           { auto& i = instanceOf (clap); return i.inner->start_processing (i.inner); }
    void stopProcessing (const clap_plugin_t* clap)            { auto& i = instanceOf (clap); i.inner->stop_processing (i.inner); }
    void reset (const clap_plugin_t* clap)                     { auto& i = instanceOf (clap); i.inner->reset (i.inner); }
    void onMainThread (const clap_plugin_t* clap)              { auto& i = instanceOf (clap); i.inner->on_main_thread (i.inner); }

    clap_process_status process (const clap_plugin_t* clap, const clap_process_t* p)
    {
        if (p == nullptr)
            return CLAP_PROCESS_ERROR;

        auto& instance = instanceOf (clap);
        auto checked = *p;
        checked.in_events = instance.processEvents.of (p->in_events);
        return instance.inner->process (instance.inner, &checked);
    }

    // The framework's extensions are called with our object, which carries
    // their data; params, state and audio ports are ours.
    const void* getExtension (const clap_plugin_t* clap, const char* id)
    {
        if (id == nullptr)
            return nullptr;

        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &params;

        if (std::strcmp (id, CLAP_EXT_STATE) == 0)
            return &state;

        if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
            return &audioPorts;

        auto& instance = instanceOf (clap);
        return instance.inner->get_extension (instance.inner, id);
    }

    //==========================================================================
    const clap_plugin_factory_t* innerFactory()
    {
        return static_cast<const clap_plugin_factory_t*> (dpf_clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    uint32_t factoryCount (const clap_plugin_factory_t*) { return 1; }

    const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
    {
        return index == 0 ? innerFactory()->get_plugin_descriptor (innerFactory(), 0) : nullptr;
    }

    const clap_plugin_t* factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
    {
        if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, DISTRHO_PLUGIN_CLAP_ID) != 0)
            return nullptr;

        const auto* inner = innerFactory()->create_plugin (innerFactory(), host, pluginId);
        auto* plugin = Plugin::takeLastCreated();

        if (inner == nullptr || plugin == nullptr)
            return nullptr;

        auto* instance = new Instance { *inner, inner, plugin, host, nullptr, {}, {} };
        instance->clap.plugin_data = inner->plugin_data;
        instance->clap.init = init;
        instance->clap.destroy = destroy;
        instance->clap.activate = activate;
        instance->clap.deactivate = deactivate;
        instance->clap.start_processing = startProcessing;
        instance->clap.stop_processing = stopProcessing;
        instance->clap.reset = reset;
        instance->clap.process = process;
        instance->clap.get_extension = getExtension;
        instance->clap.on_main_thread = onMainThread;
        return &instance->clap;
    }

    const clap_plugin_factory_t factory { factoryCount, factoryDescriptor, factoryCreate };

    bool entryInit (const char* path)  { return dpf_clap_entry.init (path); }
    void entryDeinit()                 { dpf_clap_entry.deinit(); }

    const void* entryGetFactory (const char* id)
    {
        return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    }
}

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry { CLAP_VERSION, entryInit, entryDeinit, entryGetFactory };
