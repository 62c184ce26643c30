/*
 * Converts parameter values to display text and typed text back to values. format relies on the
 * parameter's own text and label. parse tries switch words for toggles, then reads a leading
 * number. It accepts only the row's unit or nothing after that number, and limits the result to
 * the row's range.
 */
#include "ParameterText.h"

#include <charconv>

namespace
{
    std::optional<bool> parseSwitchWord (const juce::String& text)
    {
        for (const auto* word : { "on", "true", "yes" })
            if (text.equalsIgnoreCase (word))
                return true;

        for (const auto* word : { "off", "false", "no" })
            if (text.equalsIgnoreCase (word))
                return false;

        return std::nullopt;
    }

    // The number at the start of the text and what follows it.
    std::optional<std::pair<double, juce::String>> parseLeadingNumber (const juce::String& text)
    {
        auto digits = text.toStdString();

        // The comma counts as the decimal mark only when no point is present: "1,5" reads as 1.5,
        // while "1,000.5" stops at the comma and is rejected for its leftover text.
        if (const auto comma = digits.find (','); comma != std::string::npos && digits.find ('.') == std::string::npos)
            digits[comma] = '.';

        // from_chars takes no plus sign.
        const auto skip = ! digits.empty() && digits.front() == '+' ? 1u : 0u;
        const auto* first = digits.data() + skip;
        const auto* last = digits.data() + digits.size();
        auto number = 0.0;
        const auto [end, error] = std::from_chars (first, last, number);

        // A plus followed by a minus, as in "+-3", is rejected, because from_chars would otherwise
        // read the minus after the skipped plus.
        if (error != std::errc() || ! std::isfinite (number) || (skip != 0 && *first == '-'))
            return std::nullopt;

        return std::make_pair (number, juce::String (juce::CharPointer_UTF8 (end), juce::CharPointer_UTF8 (last)));
    }
}

juce::String ParameterText::format (const juce::RangedAudioParameter& parameter, float value)
{
    return parameter.getText (parameter.convertTo0to1 (value), 0) + parameter.getLabel();
}

std::optional<float> ParameterText::parse (const ParamSpec& parameterRow, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (parameterRow.kind == ParamKind::toggle)
        if (const auto word = parseSwitchWord (trimmed))
            return *word ? 1.0f : 0.0f;

    const auto parsed = parseLeadingNumber (trimmed);

    if (! parsed)
        return std::nullopt;

    const auto& [number, rest] = *parsed;
    const auto unit = juce::String (parameterRow.label).trim();

    // Trailing text other than the unit rejects the whole entry, compared trimmed and ignoring
    // case: "3 dB" is accepted for Volume, but "3 x" names no value.
    if (rest.trim().isNotEmpty() && ! (unit.isNotEmpty() && rest.trim().equalsIgnoreCase (unit)))
        return std::nullopt;

    const auto limited = juce::jlimit ((double) parameterRow.minimum, (double) parameterRow.maximum, number);
    // Stepped and toggle rows round after limiting: 2.6 on the cluster preset row gives 3, and 0.7
    // on a switch gives 1.
    return parameterRow.kind == ParamKind::continuous ? (float) limited : (float) std::round (limited);
}
