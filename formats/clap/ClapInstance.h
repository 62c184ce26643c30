#pragma once

// One instance of the CLAP plug-in as hosts see it: the framework's plug-in
// with our own lifecycle, parameters, state, audio ports and editor window
// around it. The framework's own functions are called with this object in
// place of theirs, so it carries their plug-in data.

#include "Murmex2Plugin.h"
#include "ClapEvents.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

namespace clapAdapter
{
    using Plugin = DISTRHO_NAMESPACE::Murmex2Plugin;

    bool isParameter (clap_id id) noexcept;

    struct ClapInstance
    {
        ClapInstance (const clap_plugin_t& innerPlugin, Plugin& instrument, const clap_host_t& owner);

        // The instance behind a handle the host passes.
        static ClapInstance& of (const clap_plugin_t* clap) noexcept;

        template <typename Extension>
        const Extension* innerExtension (const char* id) const
        {
            return static_cast<const Extension*> (inner->get_extension (inner, id));
        }

        // Main thread: after the instrument changed values by itself, a host
        // that holds other values is told to read them all again, as for a
        // preset load; it records no automation from that.
        void tellHostOfNewValues();

        // The host is told to read every value again, and holds them afterwards.
        void hostReadsValuesAgain();

        // What plays is what the host holds.
        void hostHoldsLiveValues();

        // Audio thread, or a flush: values the host has not learned since the
        // instance was made, then the edits made in the editor.
        void reportToHost (const clap_output_events_t* out);

        clap_plugin_t clap;
        const clap_plugin_t* inner;
        Plugin& plugin;
        HostUpdates& updates;
        const clap_host_t& host;
        const clap_host_params_t* hostParams = nullptr;
        const clap_host_gui_t* hostGui = nullptr;

        std::atomic<bool> flushRequested { false };

        // Until the first process or flush, and unless a state arrives first,
        // the host may still show the declared defaults rather than what the
        // instance plays.
        std::atomic<bool> initialValuesToReport { true };

        double guiScale = 0.0;
        bool guiCreated = false, guiWindowMade = false;

        ProcessEvents processEvents;
        OutputsFromFrame outputsFromFrame;
    };

    // Our extensions; the others are the framework's.
    const clap_plugin_params_t& paramsExtension();
    const clap_plugin_state_t& stateExtension();
    const clap_plugin_gui_t& guiExtension();
    const clap_plugin_timer_support_t& timerExtension();

    // The plug-in's functions, over the framework's.
    void installPluginFunctions (clap_plugin_t& clap);
}
