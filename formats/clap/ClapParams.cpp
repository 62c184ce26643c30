// The parameters as the host sees them: ids kept in range, texts with their
// units read and written the instrument's way, and a flush that delivers the
// editor's edits while the host is not processing.

#include "ClapInstance.h"

#include <cmath>

namespace clapAdapter
{
    namespace
    {
        // The count comes from numParameters, not from the framework.
        uint32_t count (const clap_plugin_t*) { return (uint32_t) numParameters; }

        bool getInfo (const clap_plugin_t* clap, uint32_t index, clap_param_info_t* info)
        {
            // An index out of range is refused before the framework fills info.
            if (index >= (uint32_t) numParameters || info == nullptr
                || ! ClapInstance::of (clap).innerExtension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_info (clap, index, info))
                return false;

            // One flat set, as on the panel: no folder per parameter.
            info->module[0] = 0;
            return true;
        }

        bool getValue (const clap_plugin_t* clap, clap_id id, double* value)
        {
            if (! isParameter (id) || value == nullptr)
                return false;

            auto& updates = ClapInstance::of (clap).updates;
            const auto live = updates.getLiveValue (id);
            // Reading a value makes it known, so tellHostOfNewValues will not rescan for it.
            updates.setKnownValue (id, live);
            *value = live;
            return true;
        }

        bool valueToText (const clap_plugin_t* clap, clap_id id, double value, char* display, uint32_t size)
        {
            // Non-finite values and an empty buffer are refused. The value is narrowed to float
            // for the instrument.
            if (! isParameter (id) || display == nullptr || size == 0 || ! std::isfinite (value))
                return false;

            ClapInstance::of (clap).plugin.valueToText (id, (float) value).copyToUTF8 (display, size);
            return true;
        }

        bool textToValue (const clap_plugin_t* clap, clap_id id, const char* display, double* value)
        {
            if (! isParameter (id) || display == nullptr || value == nullptr)
                return false;

            const auto parsed = ClapInstance::of (clap).plugin.textToValue (id, juce::String::fromUTF8 (display));

            // Text the instrument cannot parse gives false and leaves *value untouched.
            if (! parsed)
                return false;

            *value = *parsed;
            return true;
        }

        void flush (const clap_plugin_t* clap, const clap_input_events_t* in, const clap_output_events_t* out)
        {
            auto& instance = ClapInstance::of (clap);
            const auto numEvents = in != nullptr ? in->size (in) : 0;

            for (uint32_t i = 0; i < numEvents; ++i)
            {
                const auto* event = in->get (in, i);

                // A flush takes only parameter values; notes and MIDI are ignored here.
                if (event == nullptr || ! isParameterValue (*event))
                    continue;

                const auto& param = reinterpret_cast<const clap_event_param_value_t&> (*event);
                // Values are applied in list order, so the last one for an id wins.
                instance.plugin.setParameterValue (param.param_id, (float) param.value);
            }

            // After the host's values are applied, the outstanding initial values and the editor's
            // edits go out.
            instance.reportToHost (out);
        }

        const clap_plugin_params_t params { count, getInfo, getValue, valueToText, textToValue, flush };
    }

    const clap_plugin_params_t& paramsExtension() { return params; }
}
