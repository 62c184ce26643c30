/*
 * Keeps, through HostUpdates, the instrument's live value of each parameter beside the value the
 * host is known to hold, and closes the gap in two ways. On the main thread a rescan makes the
 * host read every value again. On the audio thread or at a flush, reportToHost sends the values
 * the host never learned and the editor's queued edits as events. A value becomes known whenever
 * the host reads or receives it; until then the known value is NaN.
 */
#include "ClapInstance.h"

#include <cmath>

namespace clapAdapter
{
    // Valid ids are 0 to numParameters - 1.
    bool isParameter (clap_id id) noexcept { return id < (clap_id) numParameters; }

    ClapInstance::ClapInstance (const clap_plugin_t& innerPlugin, Plugin& instrument, const clap_host_t& owner)
        : clap (innerPlugin), inner (&innerPlugin), plugin (instrument), updates (*instrument.getHostUpdates()), host (owner)
    {
        // Until the host reads or receives them, it holds no value of ours.
        updates.forgetKnownValues();
    }

    ClapInstance& ClapInstance::of (const clap_plugin_t* clap) noexcept
    {
        // Valid because the host only ever receives &instance->clap, the first member.
        return *reinterpret_cast<ClapInstance*> (const_cast<clap_plugin_t*> (clap));
    }

    void ClapInstance::tellHostOfNewValues()
    {
        // takeValuesChanged is called every time, so the change flag is consumed even when every
        // value already matches what the host holds.
        if (updates.takeValuesChanged() && ! updates.findValuesUnknownToHost().empty())
            hostReadsValuesAgain();
    }

    void ClapInstance::hostReadsValuesAgain()
    {
        // Values are marked known before the rescan, so the host's later reads find nothing
        // outstanding.
        hostHoldsLiveValues();

        if (hostParams != nullptr)
            hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);
    }

    void ClapInstance::hostHoldsLiveValues()
    {
        for (uint32_t i = 0; i < numParameters; ++i)
            updates.setKnownValue (i, updates.getLiveValue (i));
    }

    void ClapInstance::reportToHost (const clap_output_events_t* out)
    {
        if (out == nullptr)
            return;

        clap_event_param_value_t value { { sizeof (clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 },
                                         0, nullptr, -1, -1, -1, -1, 0.0 };

        // exchange makes this happen once per instance, on the first process or flush.
        if (initialValuesToReport.exchange (false))
        {
            for (uint32_t i = 0; i < numParameters; ++i)
            {
                // Values already known, for example read through getValue, are skipped.
                if (! std::isnan (updates.getKnownValue (i)))
                    continue;

                const auto live = updates.getLiveValue (i);
                updates.setKnownValue (i, live);

                // A value equal to its declared default is marked known but not sent, since the
                // host already shows the default.
                if (live != parameterTable[i].defaultValue)
                {
                    value.param_id = i;
                    value.value = live;
                    out->try_push (out, &value.header);
                }
            }
        }

        // Cleared before the edits are taken, so an edit that comes after this requests a new
        // flush.
        flushRequested.store (false);

        updates.takeEdits ([out, value] (const HostUpdates::Edit& edit) mutable
        {
            if (edit.kind == HostUpdates::Edit::valueChange)
            {
                // Edits from the editor are flagged live; the initial values above are not.
                value.header.flags = CLAP_EVENT_IS_LIVE;
                value.param_id = edit.index;
                value.value = edit.value;
                out->try_push (out, &value.header);
                return;
            }

            // Any edit that is not a value change is a gesture begin or end.
            const uint16_t type = edit.kind == HostUpdates::Edit::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            const clap_event_param_gesture_t gesture { { sizeof (clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, type, CLAP_EVENT_IS_LIVE },
                                                       edit.index };
            out->try_push (out, &gesture.header);
        });
    }
}
