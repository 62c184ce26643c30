#pragma once

#include "Tube.h"

#include <limits>

// The swarm: eight oscillators playing a sine or a band-limited sawtooth at
// pitches that drift in small random steps, each through its own tube. Kept as
// eight lanes per field so the compiler runs the oscillators side by side.
struct SwarmBank
{
    static constexpr int numOscillators = 8;

    SwarmBank();

    void prepare (double sampleRate) noexcept;

    // Seeds the drift generators from one number, each its own stream.
    void seedDrift (juce::uint64 seed) noexcept;

    // Which oscillators play: on[i] is -1 (all bits set) for on, 0 for off.
    void setLanes (const juce::int32* on) noexcept;

    // numSamples samples of the oscillators that are on, summed in oscillator
    // order and scaled by gain; the others stay frozen. Oscillator i plays at
    // pitch + detune[i] + spreadFactor[i] * spread plus its drift. With
    // perSample set, pitch and spread hold a value for every sample (they follow
    // the envelope); otherwise their first values hold for the whole call.
    // Waveform 0 is the sine, anything else the sawtooth.
    void render (const float* pitch, const float* spread, bool perSample, const float* detune,
                 const float* spreadFactor, int waveform, float gain, float* out, int numSamples) noexcept;

    template <typename T>
    using Lanes = std::array<T, numOscillators>;

    TubeCurve tube;
    std::array<juce::Random, numOscillators> random;
    float sineSampleRate = 0.0f;
    float sineInverseSampleRate = 0.0f;
    float sawSampleRate = 0.0f;
    FloatLanes sinePhase {};
    FloatLanes sawPhase {};
    FloatLanes sawPrevious {};
    FloatLanes sawDcState {};
    TubeState<FloatLanes> tubeState {};
    Lanes<float> drift {};
    Lanes<juce::int32> driftCounter {};

    // The frequency only moves when the pitch, the spread or the drift does, so
    // the exponential is evaluated on change, not on every sample.
    Lanes<float> frequencyNote;
    FloatLanes frequency {};
    float lastPitch = std::numeric_limits<float>::quiet_NaN();
    float lastSpread = std::numeric_limits<float>::quiet_NaN();

    MaskLanes laneOn { -1, -1, -1, -1, -1, -1, -1, -1 };
    bool lanesChanged = true;
    juce::int32 samplesToDraw = 0;   // samples until some lane's next drift draw
};

// ln 2 / 12 in single precision: semitones to the exponent of e.
inline constexpr float semitoneExponent = 0.0577622652f;

// MIDI note units (69 = 440 Hz) to Hz.
inline float noteToHz (float note) noexcept
{
    return 440.0f * std::exp ((note - 69.0f) * semitoneExponent);
}
