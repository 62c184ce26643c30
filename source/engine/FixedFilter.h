#pragma once

#include <juce_dsp/juce_dsp.h>

// A section of JUCE's IIR filter in transposed direct form II, sample by
// sample as juce::dsp::IIR::Filter computes it, for an order of 1 or 2 fixed
// when compiling: plain values, so that it runs inline in the voice's loop.
template <int order>
struct FilterSection
{
    static_assert (order == 1 || order == 2, "first- or second-order sections only");

    float processSample (float x) noexcept
    {
        const float out = (c[0] * x) + state[0];

        if constexpr (order == 2)
        {
            state[0] = (c[1] * x) - (c[3] * out) + state[1];
            state[1] = (c[2] * x) - (c[4] * out);
        }
        else
        {
            state[0] = (c[1] * x) - (c[2] * out);
        }

        return out;
    }

    std::array<float, (size_t) (2 * order + 1)> c {};   // JUCE's order: b0, b1 (, b2), a1 (, a2)
    std::array<float, (size_t) order> state {};
};

// One of the voice's fixed tone filters: its design from
// juce::dsp::IIR::Coefficients and the section that runs it.
template <int order>
struct FixedFilter
{
    // Takes the design and clears the state.
    void setCoefficients (juce::dsp::IIR::Coefficients<float>::Ptr newCoefficients);

    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    FilterSection<order> section;
};
