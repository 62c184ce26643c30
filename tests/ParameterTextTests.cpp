/*
 * Checks that ParameterText::format turns a live parameter's value into text with its unit, and
 * that ParameterText::parse reads that text back to the same value, both in the starting locale
 * and under a decimal-comma CommaLocale. It also checks how parse handles typed text: either
 * decimal mark, a blank or a sign, clamping to the range, snapping to steps, and refusal of
 * non-numbers or wrong units.
 */
#include "TestSupport.h"

#include "plugin/ParameterText.h"

namespace
{
    // Dereferences the lookup directly, so it is only called with ids taken from ParamIDs.
    const ParamSpec& row (const char* id) { return *findParamSpec (id); }
}

TEST (ParameterText, TextsCarryTheUnitAndReadBackUnderAnyLocale)
{
    ProcessorFixture fx;
    // Formats through the processor's own parameter object, cast to the ranged type that format
    // takes.
    const auto text = [&fx] (const char* id, float value)
    {
        return ParameterText::format (*dynamic_cast<juce::RangedAudioParameter*> (fx.processor->apvts.getParameter (id)), value);
    };

    struct Case { const char* id; float value; const char* text; };

    const Case cases[] {
        { ParamIDs::volume, -5.0f, "-5.00 dB" }, { ParamIDs::volume, 12.0f, "12.00 dB" },
        { ParamIDs::filterResonance, 0.5f, "0.50" }, { ParamIDs::clusterPreset, 3.0f, "3" },
        { ParamIDs::oscOn[0], 0.0f, "Off" }, { ParamIDs::oscOn[0], 1.0f, "On" },
    };

    // Pass 0 runs in the starting locale. Pass 1 holds a CommaLocale in the optional, which ends
    // with each pass.
    for (const auto& locale : { 0, 1 })
    {
        std::optional<CommaLocale> comma;

        if (locale == 1)
            comma.emplace();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + (locale == 1 ? ", comma locale" : ""));
            EXPECT_EQ (text (c.id, c.value), c.text);
            // Parse works from the table row rather than the live parameter, and must return
            // exactly the value that was formatted.
            EXPECT_EQ (ParameterText::parse (row (c.id), c.text), c.value);
        }
    }

    // Just below zero shows no sign, so the text reads back as itself.
    for (const auto value : { -0.001f, -0.004f })
        EXPECT_EQ (text (ParamIDs::filterEnvelope, value), "0.00");

    // At two decimals -0.006 rounds to -0.01, which is not zero, so the sign shows.
    EXPECT_EQ (text (ParamIDs::filterEnvelope, -0.006f), "-0.01");
}

TEST (ParameterText, ReadsNumbersWithEitherDecimalMarkAndRefusesAnythingElse)
{
    struct Case { const char* id; const char* text; std::optional<float> value; };

    const Case cases[] {
        { ParamIDs::filterResonance, "0.5", 0.5f },    { ParamIDs::filterResonance, "0,5", 0.5f },
        { ParamIDs::filterResonance, " +0.25 ", 0.25f }, { ParamIDs::filterResonance, "7", 0.98f },
        { ParamIDs::volume, "-5 dB", -5.0f },          { ParamIDs::volume, "-5db", -5.0f },
        { ParamIDs::volume, "-100", -72.0f },          { ParamIDs::clusterPreset, "2.6", 3.0f },
        { ParamIDs::oscOn[0], "off", 0.0f },           { ParamIDs::oscOn[0], "1", 1.0f },
        { ParamIDs::filterDrive, "abc", {} },          { ParamIDs::filterDrive, "", {} },
        { ParamIDs::filterDrive, "loud", {} },         { ParamIDs::filterDrive, "3 dB", {} },
        { ParamIDs::volume, "-5 dBx", {} },            { ParamIDs::filterDrive, "nan", {} },
        { ParamIDs::filterDrive, "inf", {} },          { ParamIDs::filterDrive, "1e999", {} },
        { ParamIDs::filterDrive, "+-3", {} },          { ParamIDs::oscOn[0], "maybe", {} },
    };

    const CommaLocale comma;

    for (const auto& c : cases)
        EXPECT_EQ (ParameterText::parse (row (c.id), c.text), c.value) << c.id << " \"" << c.text << "\"";
}
