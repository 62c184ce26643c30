#pragma once

#include "Parameters.h"

#include <optional>

// A parameter's value as text for hosts that show the instrument's own texts
// in one field, and the value a typed text stands for.
namespace ParameterText
{
    // The parameter's own text for a real value, followed by its unit:
    // "-5.00 dB", "0.50", "3", "On".
    juce::String format (const juce::RangedAudioParameter& parameter, float value);

    // The real value a text names, limited to the parameter's range: a number
    // with a point or a comma as its decimal mark, whatever the locale, and
    // optionally the parameter's unit after it; a switch also reads "On" and
    // "Off". Anything else names no value.
    std::optional<float> parse (const ParamSpec& parameterRow, const juce::String& text);
}
