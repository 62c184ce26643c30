#pragma once

#include <juce_dsp/juce_dsp.h>

// The ladder's input saturation: tanh over ±5 in a table of 128 points read
// with linear interpolation, built and read as juce::dsp::LookupTableTransform
// builds and reads it. Its input limits are a plain min and max: the same
// values, and a NaN input reads the table's first point, not outside it.
struct SaturationTable
{
    SaturationTable();

    float operator() (float x) const noexcept
    {
        const float index = scaler * juce::jmin (maxInput, juce::jmax (minInput, x)) + offset;
        const auto i = (int) index;
        const float f = index - (float) i;
        return juce::jmap (f, table[(size_t) i], table[(size_t) i + 1]);
    }

    static constexpr float minInput = -5.0f, maxInput = 5.0f;
    static constexpr int numPoints = 128;
    float scaler = 0.0f, offset = 0.0f;
    std::array<float, numPoints + 1> table {};   // the last point repeated, for the top end
};

// The arithmetic of JUCE's ladder low-pass (juce::dsp::LadderFilter) for one
// channel: its settings, the present cutoff and resonance and its state as
// plain values, so that a loop can hold a copy in registers while the ramps rest.
struct LadderCore
{
    float processNextSample (float x) noexcept
    {
        auto& s = state;

        const auto g = a1 * -1.0f + 1.0f;
        const auto b0 = g * (float) 0.76923076923;
        const auto b1 = g * (float) 0.23076923076;

        const auto dx = gain * (*saturation) (drive * x);
        const auto a = dx + scaledResonance * -4.0f * (gain2 * (*saturation) (drive2 * s[4]) - dx * comp);

        const auto b = b1 * s[0] + a1 * s[1] + b0 * a;
        const auto c = b1 * s[1] + a1 * s[2] + b0 * b;
        const auto d = b1 * s[2] + a1 * s[3] + b0 * c;
        const auto e = b1 * s[3] + a1 * s[4] + b0 * d;

        s = { a, b, c, d, e };
        return a * A[0] + b * A[1] + c * A[2] + d * A[3] + e * A[4];
    }

    float a1 = 0.0f;                 // the cutoff as a one-pole coefficient
    float scaledResonance = 0.0f;
    float drive = 1.0f, drive2 = 1.0f, gain = 1.0f, gain2 = 1.0f, comp = 0.0f;
    std::array<float, 5> A {};       // how the stages mix into the output, by mode
    std::array<float, 5> state {};
    const SaturationTable* saturation = nullptr;
};

// JUCE's ladder low-pass, juce::dsp::LadderFilter, on one channel: the same
// input saturation table, drive law, resonance mapping, cutoff and resonance
// ramps and arithmetic, so it gives the same samples. It is rebuilt, on JUCE's
// own smoother class, because JUCE's filter keeps its state
// out of reach of a subclass and calls out of line on every sample; this one
// runs inline in the voice's loop.
class LadderSample
{
public:
    using Mode = juce::dsp::LadderFilterMode;

    LadderSample();

    // Sets the sample rate and clears the state. Only one channel is ever
    // processed, whatever the number of channels.
    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void reset() noexcept;
    void setMode (Mode newMode) noexcept;

    // The cutoff (Hz, above 0), resonance (0..1) and drive (1 or more); cutoff
    // and resonance ramp to their new values over 50 ms.
    void setCutoffFrequencyHz (float newCutoff) noexcept;
    void setResonance (float newResonance) noexcept;
    void setDrive (float newDrive) noexcept;

    // One sample: the ramps advance, then the filter runs.
    float processNextSample (float x) noexcept
    {
        core.a1 = cutoffTransformSmoother.getNextValue();
        core.scaledResonance = scaledResonanceSmoother.getNextValue();
        return core.processNextSample (x);
    }

    // While neither ramp moves, the filter is its core alone: a loop may run a
    // copy of it (steadyCore) and give back the state it ends in (keepState).
    // Both inline: out of line they cost the voice's steady loop about 2.5
    // instructions a sample.
    bool isSteady() const noexcept
    {
        return ! cutoffTransformSmoother.isSmoothing() && ! scaledResonanceSmoother.isSmoothing();
    }

    LadderCore steadyCore() const noexcept
    {
        // At rest a ramp gives its target on every sample.
        auto steady = core;
        steady.a1 = cutoffTransformSmoother.getTargetValue();
        steady.scaledResonance = scaledResonanceSmoother.getTargetValue();
        return steady;
    }

    void keepState (const LadderCore& ran) noexcept    { core.state = ran.state; }

private:
    void setSampleRate (float newValue) noexcept;
    void updateCutoffFreq() noexcept;
    void updateResonance() noexcept;

    LadderCore core;
    juce::SmoothedValue<float> cutoffTransformSmoother, scaledResonanceSmoother;
    float cutoffFreqHz = 200.0f;
    float resonance = 0.0f;
    float cutoffFreqScaler = 0.0f;
    Mode mode = Mode::LPF24;
};
