#pragma once

#include "Lanes.h"

// The curve of a small tube-style waveshaper: two arcs of circles joined at zero
// compress the positive half-wave and slightly expand the negative one, which
// adds even harmonics. Its coefficients are derived from shape and bias, cached
// until a setting changes.
struct TubeCurve
{
    // Writes the settings and marks the derived coefficients stale.
    void setup (float newDrive, float newInputGain, float newOutputGain,
                float newShape, float newBias, float newSampleRate) noexcept;

    void updateCoefficients() noexcept;

    void updateIfNeeded() noexcept
    {
        if (needsUpdate)
            updateCoefficients();
    }

    float drive = 1.0f;
    float outputGain = 1.0f;
    float shape = 1.0f;
    float bias = 10.0f;   // must stay below 10.5
    float inputGain = 1.0f;
    float sampleRate = 44100.0f;
    bool needsUpdate = true;
    float posLinear = 0.0f;
    float posOffset = 0.0f;
    float posConstant = 0.0f;
    float negOffset = 0.0f;
    float negLinear = 0.0f;
    float negConstant = 0.0f;
    float hpCoefficient = 0.0f;
    float normalise = 0.0f;
};

// The running state of a tube stage: its inner high-pass and output DC blocker.
template <typename T>
struct TubeState
{
    T hpPrevIn, hpPrevOut, dcPrevIn, dcPrevOut;
};

// One sample through the curve, an inner high-pass limited only on its lower
// side and an output DC blocker. Written without branches so the same steps run
// on one sample of the output stage and on all eight oscillator lanes at once.
// Returns the output; shaped receives the curve's value before the filters.
template <typename T>
inline T tubeStep (const TubeCurve& c, T x, TubeState<T>& s, T& shaped) noexcept
{
    const T u = x * c.inputGain * c.drive;
    const auto positive = u >= 0.0f;

    // Square root of the magnitude, with a dead zone around zero.
    const T root = select (positive, (c.posLinear - u) * u + c.posConstant,
                                     c.negConstant - (c.negLinear + u) * u);
    const T magnitude = magnitudeOf (root);
    const T r = select (magnitude > 1.0e-9f, squareRoot (magnitude), T {});

    const T positiveArc = r + c.posOffset;
    const T negativeArc = -(r + c.negOffset);
    const T y = select (positive, positiveArc, negativeArc) * c.normalise;

    const T highPassed = (y - s.hpPrevIn + s.hpPrevOut) * c.hpCoefficient;
    const auto floored = highPassed < -1.0f;
    const T h = select (floored, T {} - 1.0f, highPassed);

    shaped = y;
    s.hpPrevIn = select (magnitudeOf (y) > 1.0e-9f, y, T {});
    s.hpPrevOut = select (floored, T {} - 1.0f, select (magnitudeOf (h) > 1.0e-9f, h, T {}));

    const T w = h * c.outputGain;
    const T out = (w - s.dcPrevIn) + 0.995f * s.dcPrevOut;
    s.dcPrevIn = w;
    s.dcPrevOut = out;
    return out;
}

// A tube stage with its own state: the voice's output stage.
struct Tube : TubeCurve
{
    float perform (float x) noexcept
    {
        updateIfNeeded();
        return performUpdated (x);
    }

    // perform, for a loop that has brought the curve up to date beforehand.
    float performUpdated (float x) noexcept
    {
        lastOutput = tubeStep (*this, x, state, lastShaped);
        return lastOutput;
    }

    float lastOutput = 0.0f;
    float lastShaped = 0.0f;
    TubeState<float> state {};
};
