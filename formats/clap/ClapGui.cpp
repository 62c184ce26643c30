// The editor's window through the framework's CLAP window, with the size the
// host learns always the size the window has (the musician's zoom times the
// host's scale, in the panel's proportions when the host resizes it), and the
// host told when the musician closes a floating window or the instrument
// changed values by itself.

#include "ClapInstance.h"
#include "EditorFrame.h"

#include "DistrhoPluginInfo.h"

#include <cstdlib>

namespace clapAdapter
{
    namespace
    {
        const clap_plugin_gui_t& innerGui (const ClapInstance& instance)
        {
            return *instance.innerExtension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        }

        // The scale the window will be made at: the host's, or the framework's
        // own choice when the host gave none.
        double windowScale (const ClapInstance& instance)
        {
            if (instance.guiScale > 0.0)
                return instance.guiScale;

            // atof gives 0 for text it cannot read, so such values and anything below 1 become 1.
            // For example, "1.5" gives 1.5 and "abc" gives 1.0.
            if (const auto* forced = std::getenv ("DPF_SCALE_FACTOR"))
                return std::max (1.0, std::atof (forced));

            return 1.0;
        }

        bool isApiSupported (const clap_plugin_t* clap, const char* api, bool isFloating)
        {
            // A null api is refused before the framework sees it.
            return api != nullptr && innerGui (ClapInstance::of (clap)).is_api_supported (clap, api, isFloating);
        }

        bool getPreferredApi (const clap_plugin_t* clap, const char** api, bool* isFloating)
        {
            return api != nullptr && isFloating != nullptr && innerGui (ClapInstance::of (clap)).get_preferred_api (clap, api, isFloating);
        }

        bool create (const clap_plugin_t* clap, const char* api, bool isFloating)
        {
            auto& instance = ClapInstance::of (clap);

            // A second create without a destroy is refused. The flag is set only when the
            // framework succeeded.
            if (api == nullptr || instance.guiCreated || ! innerGui (instance).create (clap, api, isFloating))
                return false;

            instance.guiCreated = true;
            return true;
        }

        void destroy (const clap_plugin_t* clap)
        {
            auto& instance = ClapInstance::of (clap);

            // Clears the flag and does nothing if there was no editor. Resetting the window flag
            // and scale means the next create starts again from windowScale's fallback.
            if (! std::exchange (instance.guiCreated, false))
                return;

            innerGui (instance).destroy (clap);
            instance.guiWindowMade = false;
            instance.guiScale = 0.0;
        }

        bool setScale (const clap_plugin_t* clap, double scale)
        {
            auto& instance = ClapInstance::of (clap);

            // The test !(scale > 0) also rejects NaN. The scale is stored before the framework
            // answers, so getSize uses it even if the framework refuses it.
            if (! instance.guiCreated || ! (scale > 0.0) || ! std::isfinite (scale))
                return false;

            instance.guiScale = scale;
            return innerGui (instance).set_scale (clap, scale);
        }

        bool getSize (const clap_plugin_t* clap, uint32_t* width, uint32_t* height)
        {
            auto& instance = ClapInstance::of (clap);

            if (! instance.guiCreated || width == nullptr || height == nullptr)
                return false;

            // Once a window exists, its actual size is reported. Before that, the size it will
            // open at is computed, so the host's first size matches.
            if (instance.guiWindowMade)
                return innerGui (instance).get_size (clap, width, height);

            // The window will open at the musician's zoom times its scale.
            const auto size = editorFrame::openingSize (*instance.plugin.getProcessor(), windowScale (instance));
            *width = (uint32_t) size.x;
            *height = (uint32_t) size.y;
            return true;
        }

        bool canResize (const clap_plugin_t* clap)
        {
            // Resizable whenever the editor exists, before any window too.
            return ClapInstance::of (clap).guiCreated;
        }

        // Any size within the zoom's limits, in the panel's proportions.
        bool getResizeHints (const clap_plugin_t* clap, clap_gui_resize_hints_t* hints)
        {
            if (! ClapInstance::of (clap).guiCreated || hints == nullptr)
                return false;

            *hints = { true, true, true, DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT };
            return true;
        }

        bool adjustSize (const clap_plugin_t* clap, uint32_t* width, uint32_t* height)
        {
            auto& instance = ClapInstance::of (clap);

            if (! instance.guiCreated || width == nullptr || height == nullptr)
                return false;

            const auto scale = windowScale (instance);
            // Sizes are clamped before the cast to int, so a huge host value cannot turn negative.
            // The editor size that fits the host's box at this scale is then turned back into
            // window pixels, giving a size the window can really take.
            const auto editorSize = editorFrame::editorSizeWithin ((int) std::min (*width, (uint32_t) INT32_MAX),
                                                                   (int) std::min (*height, (uint32_t) INT32_MAX), scale);
            const auto size = editorFrame::windowSize (editorSize, scale);
            *width = (uint32_t) size.x;
            *height = (uint32_t) size.y;
            return true;
        }

        // The window takes the nearest size it can have.
        bool setSize (const clap_plugin_t* clap, uint32_t width, uint32_t height)
        {
            auto& instance = ClapInstance::of (clap);
            // Only with a window. The host's size is replaced by the adjusted one before the
            // framework gets it.
            return instance.guiWindowMade && adjustSize (clap, &width, &height) && innerGui (instance).set_size (clap, width, height);
        }

        bool setParent (const clap_plugin_t* clap, const clap_window_t* window)
        {
            auto& instance = ClapInstance::of (clap);

            if (! instance.guiCreated || window == nullptr || ! innerGui (instance).set_parent (clap, window))
                return false;

            // A parented window counts as made, so its real size is reported from now on.
            instance.guiWindowMade = true;
            return true;
        }

        bool setTransient (const clap_plugin_t* clap, const clap_window_t* window)
        {
            auto& instance = ClapInstance::of (clap);
            return instance.guiCreated && window != nullptr && innerGui (instance).set_transient (clap, window);
        }

        void suggestTitle (const clap_plugin_t* clap, const char* title)
        {
            auto& instance = ClapInstance::of (clap);

            if (instance.guiCreated && title != nullptr)
                innerGui (instance).suggest_title (clap, title);
        }

        bool show (const clap_plugin_t* clap)
        {
            auto& instance = ClapInstance::of (clap);

            if (! instance.guiCreated || ! innerGui (instance).show (clap))
                return false;

            // A floating window that was shown also counts as made.
            instance.guiWindowMade = true;
            return true;
        }

        bool hide (const clap_plugin_t* clap)
        {
            auto& instance = ClapInstance::of (clap);
            // Only a window that was made can be hidden.
            return instance.guiWindowMade && innerGui (instance).hide (clap);
        }

        const clap_plugin_gui_t gui { isApiSupported, getPreferredApi, create, destroy, setScale, getSize, canResize,
                                      getResizeHints, adjustSize, setSize, setParent, setTransient, suggestTitle, show, hide };

        //======================================================================
        // The editor runs on the host's timer: after each tick, the host
        // learns what the editor changed.
        void onTimer (const clap_plugin_t* clap, clap_id timerId)
        {
            auto& instance = ClapInstance::of (clap);

            if (! instance.guiCreated)
                return;

            // The framework's tick runs first, so the editor's changes from this tick are seen by
            // tellHostOfNewValues.
            instance.innerExtension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT)->on_timer (clap, timerId);
            instance.tellHostOfNewValues();

            // exchange clears the flag, so each close by the musician is reported once. The false
            // tells the host the window was not destroyed.
            if (instance.plugin.editorClosedByUser.exchange (false) && instance.hostGui != nullptr)
                instance.hostGui->closed (&instance.host, false);
        }

        const clap_plugin_timer_support_t timer { onTimer };
    }

    const clap_plugin_gui_t& guiExtension() { return gui; }
    const clap_plugin_timer_support_t& timerExtension() { return timer; }
}
