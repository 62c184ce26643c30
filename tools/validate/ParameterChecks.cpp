// Parameters: the instrument's parameters as a host finds, orders and reads them.

#include "Harness.h"

namespace validate
{
    bool checkParameters (Check& check, const Target& target, const Host& host)
    {
        const auto all = host.plugin->getParameters();

        if (! check.expect (host.parameters.size() == numParameters,
                            juce::String (host.parameters.size()) + " of the instrument's parameters found once each, of "
                            + juce::String (all.size()) + " listed"))
            return false;

        // VST3 keeps the host index; LV2 names parameters by URI and has no order.
        if (target.isVst3())
            for (int i = 0; i < numParameters; ++i)
                check.expect (all[i] == host.parameters[i], "parameter " + juce::String (i) + " is \"" + all[i]->getName (1024)
                                                            + "\", expected \"" + parameterTable[(size_t) i].id + "\"");

        juce::StringArray formatOwn;

        for (auto* param : all)
            if (! host.parameters.contains (param))
                formatOwn.addIfNotAlreadyThere (param->getName (1024).startsWith ("MIDI CC ") ? "MIDI CC n|m" : param->getName (1024));

        check.note (juce::String (all.size() - numParameters) + " parameters of the format's own (" + formatOwn.joinIntoString (", ") + ")");

        for (int i = 0; i < juce::jmin (numParameters, host.parameters.size()); ++i)
        {
            const auto& parameterRow = parameterTable[(size_t) i];
            auto* param = host.parameters[i];
            const juce::String id (parameterRow.id);

            check.expect (std::abs (param->getDefaultValue() - normalised (parameterRow, parameterRow.defaultValue)) < 1.0e-6f,
                          id + ": default " + juce::String (param->getDefaultValue()) + ", expected " + juce::String (normalised (parameterRow, parameterRow.defaultValue)));

            // A VST3 host takes a parameter as continuous unless it is given a step count.
            if (target.isVst3() && parameterRow.kind == ParamKind::stepped)
                check.expect (param->isDiscrete() && param->getNumSteps() == 6,
                              id + ": " + juce::String (param->getNumSteps()) + " steps, expected 6");

            if (parameterRow.kind == ParamKind::toggle)
            {
                check.expect (param->getNumSteps() == 2, id + ": " + juce::String (param->getNumSteps()) + " steps, expected 2");
                check.expect (param->getText (0.0f, 1024) != param->getText (1.0f, 1024), id + ": on and off read alike");
            }
            else
            {
                // Both ends of the range, read back as numbers.
                for (const auto end : { 0.0f, 1.0f })
                {
                    const auto expected = end == 0.0f ? parameterRow.minimum : parameterRow.maximum;
                    const auto text = param->getText (end, 1024);
                    check.expect (std::abs (text.getFloatValue() - expected) <= 1.0e-4f * juce::jmax (1.0f, std::abs (expected)),
                                  id + ": reads \"" + text + "\" at " + juce::String (end) + ", expected " + juce::String (expected));
                }

                if (target.isVst3() && parameterRow.kind == ParamKind::continuous)
                {
                    check.expect (param->getText (0.0f, 1024) == juce::String (parameterRow.minimum, 2),
                                  id + ": minimum reads \"" + param->getText (0.0f, 1024) + "\"");
                    check.expect (param->getLabel() == parameterRow.label, id + ": label \"" + param->getLabel() + "\"");
                }

            }

            // Text round trips: what a value reads as is read back as the same
            // text. An LV2 port has no text of the instrument's: the host writes
            // and reads its own, to as many digits as it likes.
            if (! target.isVst3())
                continue;

            for (int k = 0; k < 8; ++k)
            {
                const auto value = k == 0 ? param->getDefaultValue() : (k == 1 ? 0.0f : (k == 2 ? 1.0f : check.random.nextFloat()));
                const auto text = param->getText (value, 1024);
                const auto back = param->getValueForText (text);
                check.expect (param->getText (back, 1024) == text,
                              id + ": \"" + text + "\" reads back as \"" + param->getText (back, 1024) + "\"");
            }
        }

        return true;
    }
}
