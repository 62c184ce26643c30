#include "Parameters.h"

#include <charconv>
#include <cmath>

namespace
{
    // A host may write any normalised value into a switch; it reports only off
    // or on, so what the host reads back, stores and restores is what the
    // instrument plays.
    class SwitchParameter : public juce::AudioParameterBool
    {
    public:
        using AudioParameterBool::AudioParameterBool;

        float getValue() const override { return get() ? 1.0f : 0.0f; }
    };

    // Reaches hosts as a fixed number of steps rather than as a continuous value.
    class SteppedParameter : public juce::AudioParameterInt
    {
    public:
        using AudioParameterInt::AudioParameterInt;

        bool isDiscrete() const override { return true; }
    };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Every continuous parameter shows two decimals with a point whatever the
    // process's locale, and reads the number at the start of the text, so a
    // typed unit such as "dB" is ignored.
    const std::function<juce::String (float, int)> valueToText = [] (float value, int)
    {
        // What rounds to zero shows no sign: "-0.00" would read back as "0.00".
        const auto shown = std::abs (value) < 0.005f ? 0.0 : (double) value;
        char text[48];
        return juce::String (text, (size_t) (std::to_chars (text, text + sizeof (text), shown, std::chars_format::fixed, 2).ptr - text));
    };
    const std::function<float (const juce::String&)> textToValue = [] (const juce::String& text) { return text.getFloatValue(); };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (parameterTable.size());

    for (const auto& parameterRow : parameterTable)
    {
        const juce::ParameterID parameterId { parameterRow.id, 1 };

        switch (parameterRow.kind)
        {
            case ParamKind::continuous:
                parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
                    parameterId, parameterRow.id,
                    juce::NormalisableRange<float> (parameterRow.minimum, parameterRow.maximum, parameterRow.step, 1.0f, false),
                    parameterRow.defaultValue, parameterRow.label, juce::AudioProcessorParameter::genericParameter,
                    valueToText, textToValue));
                break;

            case ParamKind::stepped:
                parameters.push_back (std::make_unique<SteppedParameter> (
                    parameterId, parameterRow.id, (int) parameterRow.minimum, (int) parameterRow.maximum, (int) parameterRow.defaultValue));
                break;

            case ParamKind::toggle:
                parameters.push_back (std::make_unique<SwitchParameter> (
                    parameterId, parameterRow.id, parameterRow.defaultValue > 0.5f));
                break;
        }
    }

    return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
}

const ParamSpec* findParamSpec (const juce::String& id)
{
    for (const auto& parameterRow : parameterTable)
        if (id == parameterRow.id)
            return &parameterRow;

    return nullptr;
}
