/*
 * Turns the tube settings into the curve coefficients that tubeStep reads for every sample. setup
 * only stores values and marks them stale, and updateCoefficients recomputes them all from shape,
 * bias and sample rate, then clears the flag.
 */
#include "Tube.h"

namespace
{
    // Square root of the magnitude, with a dead zone around zero.
    inline float safeSqrt (float v) noexcept
    {
        const float magnitude = std::abs (v);
        // Working on the magnitude means a slightly negative argument left by rounding yields zero
        // or a real root rather than NaN.
        return magnitude > 1.0e-9f ? std::sqrt (magnitude) : 0.0f;
    }
}

void TubeCurve::setup (float newDrive, float newInputGain, float newOutputGain,
                       float newShape, float newBias, float newSampleRate) noexcept
{
    drive = newDrive;
    inputGain = newInputGain;
    outputGain = newOutputGain;
    shape = newShape;
    bias = newBias;
    sampleRate = newSampleRate;
    // Nothing is recomputed here: the next updateIfNeeded does it, so a loop must call it before
    // performUpdated.
    needsUpdate = true;
}

void TubeCurve::updateCoefficients() noexcept
{
    const float a = 12.0f / shape;
    const float b = a / (10.5f - bias) * 780.0f / 33.0f;
    const float r1 = safeSqrt (2.0f * a * a - 1.0f);
    const float k = 1.0f + r1;

    posLinear = k;
    posOffset = (2.0f - k) * 0.5f;
    posConstant = (a * a - k + 1.0f) * 0.5f;

    const float r2 = safeSqrt (2.0f * r1 - 2.0f * a * a);
    const float q = k / r2;
    const float qq1 = q * q + 1.0f;
    const float m = qq1 > 1.0e-9f ? std::sqrt (qq1) : 0.0f;

    negOffset = -b / m;
    negLinear = 2.0f * q * b / m;
    negConstant = b * b / qq1;

    // At 44100 Hz this is 4410 / 4411, about 0.99977, so the inner high-pass passes almost
    // everything but DC.
    hpCoefficient = 0.1f * sampleRate / (0.1f * sampleRate + 1.0f);

    const float r3 = safeSqrt (2.0f * negLinear + 4.0f * negConstant - 1.0f);
    normalise = 2.0f / (2.0f * negOffset + r3 + 1.0f);

    needsUpdate = false;
}
