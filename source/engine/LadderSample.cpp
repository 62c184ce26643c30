/*
 * Builds the shared tanh table and sets up the ladder filter: each mode's stage mix, the drive
 * law, and the cutoff and resonance ramps. The setters store the raw cutoff and resonance, and the
 * update helpers turn each into its smoother's target. A sample-rate change therefore re-derives
 * the cutoff target from the stored Hz. Both prepare and an actual mode change clear the stage
 * state.
 */
#include "LadderSample.h"

SaturationTable::SaturationTable()
{
    // These map minInput..maxInput onto index 0..127: scaler is 127 / 10 = 12.7 and offset is
    // 63.5, so −5 reads index 0 and 5 reads index 127.
    scaler = (float) (numPoints - 1) / (maxInput - minInput);
    offset = -minInput * scaler;

    for (int i = 0; i < numPoints; ++i)
        table[(size_t) i] = std::tanh (juce::jlimit (minInput, maxInput, juce::jmap ((float) i, 0.0f, (float) (numPoints - 1), minInput, maxInput)));

    // An input of exactly 5 gives index 127, and the read also takes point i + 1 = 128, so this
    // repeat keeps that read in bounds and flat.
    table[(size_t) numPoints] = table[(size_t) numPoints - 1];
}

namespace
{
    // The ladder's input saturation, the same for every instance.
    const SaturationTable& saturationTable()
    {
        // A function-local static, built on first use and shared by every filter.
        static const SaturationTable table;
        return table;
    }
}

LadderSample::LadderSample()
{
    core.saturation = &saturationTable();

    // The same start as JUCE's filter: an unrealistic rate that prepare replaces.
    setSampleRate (1000.0f);
    setResonance (0.0f);
    setDrive (1.2f);
    setMode (Mode::LPF12);
}

void LadderSample::setMode (Mode newMode) noexcept
{
    // Returning early leaves the state alone when the mode is unchanged, so setting the same mode
    // again never clears the filter.
    if (newMode == mode)
        return;

    switch (newMode)
    {
        case Mode::LPF12: core.A = { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }; core.comp = 0.5f; break;
        case Mode::HPF12: core.A = { 1.0f, -2.0f, 1.0f, 0.0f, 0.0f }; core.comp = 0.0f; break;
        case Mode::BPF12: core.A = { 0.0f, 0.0f, -1.0f, 1.0f, 0.0f }; core.comp = 0.5f; break;
        case Mode::LPF24: core.A = { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f }; core.comp = 0.5f; break;
        case Mode::HPF24: core.A = { 1.0f, -4.0f, 6.0f, -4.0f, 1.0f }; core.comp = 0.0f; break;
        case Mode::BPF24: core.A = { 0.0f, 0.0f, 1.0f, -2.0f, 1.0f }; core.comp = 0.5f; break;
        default: jassertfalse; break;
    }

    for (auto& a : core.A)
        a *= 1.2f;

    mode = newMode;
    reset();
}

void LadderSample::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    setSampleRate ((float) processSpec.sampleRate);
    reset();
}

void LadderSample::reset() noexcept
{
    core.state.fill (0.0f);
    // Jumping each ramp to its target stops a reset from gliding from the old values.
    cutoffTransformSmoother.setCurrentAndTargetValue (cutoffTransformSmoother.getTargetValue());
    scaledResonanceSmoother.setCurrentAndTargetValue (scaledResonanceSmoother.getTargetValue());
}

void LadderSample::setCutoffFrequencyHz (float newCutoff) noexcept
{
    jassert (newCutoff > 0.0f);
    cutoffFreqHz = newCutoff;
    updateCutoffFreq();
}

void LadderSample::setResonance (float newResonance) noexcept
{
    jassert (newResonance >= 0.0f && newResonance <= 1.0f);
    resonance = newResonance;
    updateResonance();
}

void LadderSample::setDrive (float newDrive) noexcept
{
    jassert (newDrive >= 1.0f);
    core.drive = newDrive;
    // With a drive of 1, gain is 0.6103 + 0.3903 ≈ 1.0006 and drive2 is exactly 1.
    core.gain = std::pow (core.drive, (float) -2.642) * (float) 0.6103 + (float) 0.3903;
    core.drive2 = core.drive * (float) 0.04 + (float) 0.96;
    core.gain2 = std::pow (core.drive2, (float) -2.642) * (float) 0.6103 + (float) 0.3903;
}

void LadderSample::setSampleRate (float newValue) noexcept
{
    jassert (newValue > 0.0f);
    // The cutoff coefficient a1 is exp(−2π·fc/fs); for example, 200 Hz at 48 kHz gives
    // exp(−0.02618) ≈ 0.974.
    cutoffFreqScaler = (float) (-2.0 * juce::MathConstants<double>::pi) / newValue;
    cutoffTransformSmoother.reset (newValue, 0.05f);
    scaledResonanceSmoother.reset (newValue, 0.05f);
    // The scaler has changed, so the cutoff target is recomputed; the resonance target does not
    // depend on the rate.
    updateCutoffFreq();
}

void LadderSample::updateCutoffFreq() noexcept
{
    cutoffTransformSmoother.setTargetValue (std::exp (cutoffFreqHz * cutoffFreqScaler));
}

void LadderSample::updateResonance() noexcept
{
    // Maps resonance 0..1 onto 0.1..1, so 0.5 becomes 0.55.
    scaledResonanceSmoother.setTargetValue (juce::jmap (resonance, 0.1f, 1.0f));
}
