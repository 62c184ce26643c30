// The plug-in's own functions: lifecycle, processing and the extensions it
// answers with.

#include "ClapInstance.h"
#include "ClapPresets.h"

#include <clap/ext/gui.h>

#include <cstring>

namespace clapAdapter
{
    namespace
    {
        bool init (const clap_plugin_t* clap)
        {
            auto& instance = ClapInstance::of (clap);

            // The framework starts first. If it fails, the host extensions are never looked up.
            if (! instance.inner->init (instance.inner))
                return false;

            // A host may offer neither extension; each use checks for null.
            instance.hostParams = static_cast<const clap_host_params_t*> (instance.host.get_extension (&instance.host, CLAP_EXT_PARAMS));
            instance.hostGui = static_cast<const clap_host_gui_t*> (instance.host.get_extension (&instance.host, CLAP_EXT_GUI));

            // An edit made while the host is not processing reaches it at the
            // flush it is asked for.
            instance.updates.onEdit = [&instance]
            {
                // exchange makes the first edit ask for a flush and later ones wait until
                // reportToHost clears the flag. The callback holds the instance by reference.
                if (instance.hostParams != nullptr && ! instance.flushRequested.exchange (true))
                    instance.hostParams->request_flush (&instance.host);
            };

            return true;
        }

        void destroy (const clap_plugin_t* clap)
        {
            auto* instance = &ClapInstance::of (clap);
            // Cleared first, so no edit after this reaches the instance being deleted.
            instance->updates.onEdit = nullptr;
            // The framework's plug-in goes before our instance, which holds a copy of its handle.
            instance->inner->destroy (instance->inner);
            delete instance;
        }

        bool activate (const clap_plugin_t* clap, double rate, uint32_t minFrames, uint32_t maxFrames)
        {
            auto& i = ClapInstance::of (clap);
            return i.inner->activate (i.inner, rate, minFrames, maxFrames);
        }

        void deactivate (const clap_plugin_t* clap)       { auto& i = ClapInstance::of (clap); i.inner->deactivate (i.inner); }
        bool startProcessing (const clap_plugin_t* clap)  { auto& i = ClapInstance::of (clap); return i.inner->start_processing (i.inner); }
        void stopProcessing (const clap_plugin_t* clap)   { auto& i = ClapInstance::of (clap); i.inner->stop_processing (i.inner); }
        void onMainThread (const clap_plugin_t* clap)     { auto& i = ClapInstance::of (clap); i.inner->on_main_thread (i.inner); }

        // A host's panic, or a jump in its timeline: nothing sounds on.
        void reset (const clap_plugin_t* clap)
        {
            ClapInstance::of (clap).plugin.silence();
        }

        clap_process_status process (const clap_plugin_t* clap, const clap_process_t* p)
        {
            if (p == nullptr)
                return CLAP_PROCESS_ERROR;

            auto& instance = ClapInstance::of (clap);
            // Runs on every process call, even one without events.
            instance.reportToHost (p->out_events);

            auto& events = instance.processEvents;
            events.take (p->in_events);

            // Cut where the host chokes a note, so the note stops at its frame.
            auto& outputs = instance.outputsFromFrame;
            // If the outputs cannot be offset, every end is frames_count. The block then runs as
            // one piece and the chokes are applied after it.
            const auto canCut = outputs.fits (*p);
            clap_process_status status = CLAP_PROCESS_CONTINUE;
            uint32_t start = 0;

            // Runs once per choke and once more for the rest of the block. With 256 frames and
            // chokes at 100 and 100, the first pass plays frames 0 to 100 and chokes. The second
            // finds end equal to start, plays nothing and chokes. The last plays 100 to 256.
            for (size_t c = 0; c <= events.numChokes(); ++c)
            {
                const auto isLast = c == events.numChokes();
                const auto end = isLast || ! canCut ? p->frames_count : std::clamp (events.choke (c).time, start, p->frames_count);

                // A block of zero frames still goes to the framework once, so its events are
                // delivered.
                if (end > start || (isLast && start == 0))
                {
                    auto piece = *p;
                    piece.frames_count = end - start;
                    // The last piece takes every remaining event, even those timed past the block.
                    piece.in_events = events.between (start, isLast ? UINT32_MAX : end);

                    // The first piece uses the host's buffers as they are.
                    if (start > 0)
                    {
                        piece.audio_outputs = outputs.from (*p, start);
                        // A steady time of -1 means unknown and stays so.
                        piece.steady_time = p->steady_time >= 0 ? p->steady_time + start : -1;
                    }

                    // The status returned is that of the last piece played.
                    status = instance.inner->process (instance.inner, &piece);
                    start = end;
                }

                if (! isLast)
                {
                    const auto& choke = events.choke (c);
                    // Channels are passed one higher, with -1 for any channel; the key is passed
                    // as the host gave it.
                    instance.plugin.getProcessor()->chokeNote (choke.channel < 0 ? -1 : choke.channel + 1, choke.key);
                }
            }

            return status;
        }

        //======================================================================
        // The framework compares its port group with the stereo group before
        // removing the offset it gave it, so its output port has no type.
        uint32_t audioPortsCount (const clap_plugin_t* clap, bool isInput)
        {
            return ClapInstance::of (clap).innerExtension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS)->count (clap, isInput);
        }

        bool audioPortsGet (const clap_plugin_t* clap, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            if (info == nullptr || ! ClapInstance::of (clap).innerExtension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS)->get (clap, index, isInput, info))
                return false;

            // Only a two-channel port without a type is marked stereo; other ports keep what the
            // framework gave.
            if (info->port_type == nullptr && info->channel_count == 2)
                info->port_type = CLAP_PORT_STEREO;

            return true;
        }

        const clap_plugin_audio_ports_t audioPorts { audioPortsCount, audioPortsGet };

        //======================================================================
        const void* getExtension (const clap_plugin_t* clap, const char* id)
        {
            if (id == nullptr)
                return nullptr;

            // Ours are checked first; any other id goes to the framework. Both preset-load ids
            // give the same extension.
            const std::pair<const char*, const void*> ours[] {
                { CLAP_EXT_PARAMS, &paramsExtension() },
                { CLAP_EXT_STATE, &stateExtension() },
                { CLAP_EXT_AUDIO_PORTS, &audioPorts },
                { CLAP_EXT_GUI, &guiExtension() },
                { CLAP_EXT_TIMER_SUPPORT, &timerExtension() },
                { CLAP_EXT_PRESET_LOAD, &presetLoadExtension() },
                { CLAP_EXT_PRESET_LOAD_COMPAT, &presetLoadExtension() }
            };

            for (const auto& [name, extension] : ours)
                if (std::strcmp (id, name) == 0)
                    return extension;

            auto& instance = ClapInstance::of (clap);
            return instance.inner->get_extension (instance.inner, id);
        }
    }

    // Only these functions are replaced. desc and plugin_data stay as set on the copied handle.
    void installPluginFunctions (clap_plugin_t& clap)
    {
        clap.init = init;
        clap.destroy = destroy;
        clap.activate = activate;
        clap.deactivate = deactivate;
        clap.start_processing = startProcessing;
        clap.stop_processing = stopProcessing;
        clap.reset = reset;
        clap.process = process;
        clap.get_extension = getExtension;
        clap.on_main_thread = onMainThread;
    }
}
