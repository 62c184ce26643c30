/*
 * Checks the processor's parameters against a table written out here by hand: ids, names, labels,
 * ranges, steps, defaults and parameter classes in host order. It then covers how values are shown
 * as text and read back, including under a comma decimal locale. The last test checks that
 * switches and the cluster preset report only their legal steps, also across a state save and
 * restore. Every test builds a fresh ProcessorFixture. That last test walks parameterTable
 * alongside getParameters, so both must list parameters in the same order.
 */
#include "TestSupport.h"


namespace
{
    // Hosts and presets store values under these names, in this order: the
    // table here is written out independently of the code on purpose.
    struct Expected
    {
        const char* id;
        char kind;  // f float, i int, b bool
        // Plain values in each parameter's own units; defaultValue is compared after the
        // normalised default is converted back.
        float minimum, maximum, step, defaultValue;
        // The unit suffix a host shows; only Volume has one.
        const char* label;
    };

    // Entry i is compared with host parameter i, so inserting or reordering a parameter fails this
    // table row by row.
    const Expected expectedParameters[] = {
        { "Volume", 'f', -72, 12, 0.001f, 0, " dB" },
        { "Filter Tracking", 'f', -1, 1, 0.01f, 0, "" },
        { "Cluster Preset", 'i', 0, 5, 1, 0, "" },
        { "Swarm Control Range", 'f', 0, 1, 0.01f, 0.5f, "" },
        { "Filter Frequency Floor", 'f', 0, 127, 0.001f, 72, "" },
        { "Filter Resonance", 'f', 0, 0.98f, 0.001f, 0.5f, "" },
        { "Filter/Swarm Frequency", 'f', 0, 1, 0.01f, 0.5f, "" },
        { "Filter Envelope", 'f', -1, 1, 0.001f, 0, "" },
        { "Filter Drive", 'f', 1, 10, 0.001f, 3, "" },
        { "Pitch Floor", 'f', -50, 50, 0.001f, 20, "" },
        { "Attack", 'f', 0, 5, 0.001f, 0.5f, "" },
        { "Decay", 'f', 0, 5, 0.001f, 0.5f, "" },
        { "Sustain", 'f', 0, 1, 0.01f, 0.8f, "" },
        { "Release", 'f', 0, 5, 0.001f, 0.5f, "" },
        { "Pitch Range", 'f', 0, 5, 1, 2, "" },
        { "Osc1 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc2 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc3 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc4 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc5 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc6 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc7 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Osc8 On/Off", 'b', 0, 1, 1, 1, "" },
        { "Filter Tracking On/Off", 'b', 0, 1, 1, 1, "" },
        { "Swarm/Filter Control", 'b', 0, 1, 1, 1, "" },
        { "Power On/Off", 'b', 0, 1, 1, 1, "" },
        { "Sin/Saw", 'b', 0, 1, 1, 1, "" },
        { "A Button", 'b', 0, 1, 1, 1, "" },
        { "B Button", 'b', 0, 1, 1, 0, "" },
        { "Pitch Ribbon", 'f', 0, 1, 0.001f, 0, "" },
        { "Swarm Ribbon", 'f', 0, 1, 0.001f, 0, "" },
    };

}

TEST (Parameters, HostSeesTheFullSetInOrderWithRangesDefaultsAndLabels)
{
    ProcessorFixture fx;
    const auto& params = fx.processor->getParameters();
    // The counts must match before the loop indexes both lists.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        // ASSERT stops here if a parameter lacks a normalisable range, before it is dereferenced
        // below.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (e.id));
        EXPECT_EQ (ranged->getName (100), juce::String (e.id));
        EXPECT_EQ (ranged->getLabel(), juce::String (e.label));
        EXPECT_EQ (ranged->getVersionHint(), 1);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum);
        EXPECT_FLOAT_EQ (range.end, e.maximum);
        EXPECT_FLOAT_EQ (range.interval, e.step);
        // A skew of 1 means every range maps linearly between normalised and plain values.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue);

        // An empty library leaves every parameter on its default.
        EXPECT_FLOAT_EQ (fx.processor->apvts.getRawParameterValue (e.id)->load(), e.defaultValue);

        switch (e.kind)
        {
            case 'f': EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case 'i': EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr); break;
            // The default branch covers 'b'.
            default:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
        }
    }
}

TEST (Parameters, ContinuousValuesShowTwoDecimalsAndReadTheLeadingNumber)
{
    ProcessorFixture fx;
    auto* volume = fx.processor->apvts.getParameter ("Volume");
    // Volume's default of 0 dB shows as "0.00" with no unit attached.
    EXPECT_EQ (volume->getCurrentValueAsText(), "0.00");
    EXPECT_EQ (volume->getText (volume->convertTo0to1 (-72.0f), 2), "-72.00");
    EXPECT_EQ (volume->getText (volume->convertTo0to1 (-5.5f), 1), "-5.50");  // the length limit is ignored

    auto* floor = fx.processor->apvts.getParameter ("Filter Frequency Floor");
    // Normalised 1 is the top of the 0..127 range.
    EXPECT_EQ (floor->getText (1.0f, 0), "127.00");

    struct TextCase { const char* id; const char* text; float expected; };
    const TextCase cases[] = {
        { "Volume", "  -6 dB", -6.0f },         // leading blanks skipped, unit ignored
        { "Pitch Range", "3.5", 4.0f },         // snaps to a whole step
        { "Pitch Range", "9", 5.0f },           // limited to the range
        { "Filter Drive", "loud", 1.0f },       // not a number reads 0, brought to the minimum
        { "Sustain", "0.333", 0.33f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.text);
        auto* p = fx.processor->apvts.getParameter (c.id);
        // getValueForText returns a normalised value; the check reads the plain value the
        // processor sees.
        p->setValueNotifyingHost (p->getValueForText (c.text));
        EXPECT_NEAR (fx.processor->apvts.getRawParameterValue (c.id)->load(), c.expected, 1.0e-5f);
    }
}

TEST (Parameters, SwitchesAndTheClusterPresetReadWholeNumbersThroughTheRawValues)
{
    ProcessorFixture fx;
    fx.set ("Cluster Preset", 3.0f);
    fx.set ("B Button", 1.0f);
    fx.set ("Sin/Saw", 0.0f);

    // The cached raw pointers hold the exact whole numbers 3, 1 and 0, and the cluster preset's
    // text has no decimals.
    EXPECT_EQ (fx.processor->clusterPresetParam->load(), 3.0f);
    EXPECT_EQ (fx.processor->bButtonParam->load(), 1.0f);
    EXPECT_EQ (fx.processor->sinSawParam->load(), 0.0f);
    EXPECT_EQ (fx.processor->apvts.getParameter ("Cluster Preset")->getCurrentValueAsText(), "3");
}

TEST (Parameters, TextsReadTheSameAndComeBackUnderACommaLocale)
{
    ProcessorFixture fx;
    const auto& params = fx.processor->getParameters();
    // 0.6789 lands between steps so that rounding is exercised.
    const float positions[] { 0.0f, 0.25f, 0.5f, 0.6789f, 1.0f };

    juce::StringArray classicTexts;

    // The texts are first recorded under the locale in force before the comma one.
    for (auto* param : params)
        for (const auto position : positions)
            classicTexts.add (param->getText (position, 1024));

    // While comma exists the global locale uses a comma decimal point, as the next line asserts.
    const CommaLocale comma;
    ASSERT_EQ (std::use_facet<std::numpunct<char>> (std::locale()).decimal_point(), ',');

    auto* sustain = fx.processor->apvts.getParameter ("Sustain");
    // Texts still use a dot under the comma locale.
    EXPECT_EQ (sustain->getText (0.5f, 1024), "0.50");
    EXPECT_EQ (fx.processor->apvts.getParameter ("Volume")->getCurrentValueAsText(), "0.00");

    int i = 0;

    for (auto* param : params)
    {
        for (const auto position : positions)
        {
            SCOPED_TRACE (param->getName (100) + " at " + juce::String (position));
            const auto text = param->getText (position, 1024);
            // i advances in the same parameter-then-position order as the recording loop.
            EXPECT_EQ (text, classicTexts[i++]);

            // Typed back in, the text gives the value it was made from, to its two decimals.
            const auto back = param->getValueForText (text);
            EXPECT_EQ (param->getText (back, 1024), text);

            if (! param->isDiscrete())
            {
                const auto& range = dynamic_cast<juce::RangedAudioParameter*> (param)->getNormalisableRange();
                // The 0.0051 tolerance covers rounding to two decimals. For example, Volume at
                // 0.6789 is -72 + 84 × 0.6789 = -14.9724, which snaps to -14.972 and shows
                // "-14.97"; reading that back is off by 0.002.
                EXPECT_NEAR (range.convertFrom0to1 (back), range.snapToLegalValue (range.convertFrom0to1 (position)), 0.0051f);
            }
        }
    }
}

// Whatever normalised value a host writes, a switch reports exactly off or on
// and the cluster preset one of its six steps, so what a host reads, stores and
// gets back from a state restore is always the value the instrument uses.
TEST (Parameters, SwitchesAndTheClusterPresetReportOnlyTheirOwnSteps)
{
    ProcessorFixture fx;
    const auto& params = fx.processor->getParameters();

    // JUCE's VST3 client publishes this step count (0 means continuous).
    const auto vst3StepCount = [] (const juce::AudioProcessorParameter& p) { return p.isDiscrete() ? p.getNumSteps() - 1 : 0; };

    for (int index = 0; index < params.size(); ++index)
    {
        auto* param = params[index];
        // The row is taken by the same index, so parameterTable must follow the host order.
        const auto& row = parameterTable[(size_t) index];
        SCOPED_TRACE (row.id);

        if (row.kind == ParamKind::continuous)
            continue;

        const auto isSwitch = row.kind == ParamKind::toggle;
        // Two states for a switch give 1; the cluster preset's six steps give 5.
        EXPECT_EQ (vst3StepCount (*param), isSwitch ? 1 : 5);
        EXPECT_EQ (param->isBoolean(), isSwitch);

        struct Case { float written, reported, raw; };
        // A written value of 0.5 or more reads as on: 0.5 gives 1, while 0.4999 gives 0.
        const std::vector<Case> switchCases { { 0.566f, 1.0f, 1.0f }, { 0.4999f, 0.0f, 0.0f }, { 0.5f, 1.0f, 1.0f },
                                              { 0.02f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 0.0f } };
        // Cluster values snap to the nearest fifth. 0.566 × 5 = 2.83 rounds to 3 and reports 3 / 5
        // = 0.6; 0.09 gives 0.45, which rounds to 0; 0.95 gives 4.75, which rounds to 5.
        const std::vector<Case> clusterCases { { 0.566f, 0.6f, 3.0f }, { 0.09f, 0.0f, 0.0f }, { 0.95f, 1.0f, 5.0f },
                                               { 0.2f, 0.2f, 1.0f } };

        for (const auto& c : isSwitch ? switchCases : clusterCases)
        {
            param->setValueNotifyingHost (c.written);
            EXPECT_FLOAT_EQ (param->getValue(), c.reported) << c.written;
            EXPECT_EQ (fx.processor->apvts.getRawParameterValue (row.id)->load(), c.raw) << c.written;
        }
    }

    // A host writes arbitrary values, stores the state, writes others and
    // restores it: every parameter reads back what it read when stored.
    juce::Random random (7);

    for (int round = 0; round < 5; ++round)
    {
        for (auto* param : params)
            param->setValueNotifyingHost (random.nextFloat());

        juce::Array<float> stored;

        // The values are read back after writing, so they are already snapped to each parameter's
        // steps.
        for (auto* param : params)
            stored.add (param->getValue());

        juce::MemoryBlock state;
        fx.processor->getStateInformation (state);

        for (auto* param : params)
            param->setValueNotifyingHost (random.nextFloat());

        // The restore must bring back every stored normalised value to within 1e-6, whatever was
        // written in between.
        fx.processor->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), stored[i], 1.0e-6f) << parameterTable[(size_t) i].id << ", round " << round;
    }
}
