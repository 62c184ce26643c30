#pragma once

#include "plugin/Parameters.h"

// The LV2 port symbol of each parameter, in host order. Sessions and presets
// store values under these names: they never change.
inline constexpr std::array<const char*, numParameters> parameterSymbols
{
    "volume", "filter_tracking", "cluster_preset", "swarm_control_range", "filter_frequency_floor",
    "filter_resonance", "filter_swarm_frequency", "filter_envelope", "filter_drive", "pitch_floor",
    "attack", "decay", "sustain", "release", "pitch_range",
    "osc1_on", "osc2_on", "osc3_on", "osc4_on", "osc5_on", "osc6_on", "osc7_on", "osc8_on",
    "filter_tracking_on", "swarm_filter_control", "power_on", "sin_saw", "a_button", "b_button",
    "pitch_ribbon", "swarm_ribbon"
};
