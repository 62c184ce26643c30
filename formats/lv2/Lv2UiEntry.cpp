// The LV2 UI entry point hosts load. It hands out the framework's UI, which
// leaves a host's resize feature unused: ours passes it to the editor's
// window, so that the host's window follows the zoom the musician chooses.

#include "EditorFrame.h"
#include "Lv2Features.h"

// The framework's own copy of the LV2 UI header: its functions are called
// through these types.
#include "lv2/ui.h"

extern "C" const LV2UI_Descriptor* dpf_lv2ui_descriptor (uint32_t index);

namespace lv2Adapter
{
    namespace
    {
        const LV2UI_Descriptor& inner() { return *dpf_lv2ui_descriptor (0); }

        LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                  LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                                  LV2UI_Widget* widget, const LV2_Feature* const* features)
        {
            editorFrame::HostResize hostResize;

            if (const auto* feature = findFeature (features, LV2_UI__resize); feature != nullptr && feature->data != nullptr)
            {
                const auto* resize = static_cast<const LV2UI_Resize*> (feature->data);
                hostResize = [resize] (int width, int height) { resize->ui_resize (resize->handle, width, height); };
            }

            const editorFrame::ScopedHostResize handOver (std::move (hostResize));
            return inner().instantiate (&inner(), pluginUri, bundlePath, writeFunction, controller, widget, features);
        }

        const LV2UI_Descriptor& descriptor()
        {
            static const LV2UI_Descriptor ours { inner().URI, instantiate, inner().cleanup, inner().port_event, inner().extension_data };
            return ours;
        }
    }
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &lv2Adapter::descriptor() : nullptr;
}
