#include "FixedFilter.h"

template <int order>
void FixedFilter<order>::setCoefficients (juce::dsp::IIR::Coefficients<float>::Ptr newCoefficients)
{
    jassert (newCoefficients->getFilterOrder() == (size_t) order);
    coefficients = newCoefficients;
    const auto* raw = coefficients->getRawCoefficients();
    std::copy (raw, raw + section.c.size(), section.c.begin());
    section.state = {};
}

// The voice's two tone filters: the first-order low-pass and the second-order peak.
template struct FixedFilter<1>;
template struct FixedFilter<2>;
