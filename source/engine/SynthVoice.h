#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "AdsrData.h"
#include "FixedFilter.h"
#include "LadderSample.h"
#include "SwarmBank.h"

// Accepts every note on every channel.
class SynthSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// The instrument's only voice: envelope, swarm, ladder and tone filters, output
// tube, volume and a 3 ms delay that widens it into stereo.
class SynthVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // The ribbon gate's note travels on channel 0, which no MIDI message uses,
    // so MIDI note-offs and the gate never end each other.
    bool isPlayingChannel (int midiChannel) const override;

    void prepareVoice (double sampleRate, int samplesPerBlock, int numOutputChannels);

    // Ends the note at once, whatever holds it, and clears the envelope, the
    // filters and the delay line, so that nothing of it sounds on.
    void silence() noexcept;

    // Seeds the eight drift generators from one number, each its own stream.
    void seedDrift (juce::uint64 seed) { oscillators.seedDrift (seed); }

    // The swarm control law for one sample: shared pitch and spread.
    void updateOscParam (float amount) noexcept;
    void updateSwarm (float env) noexcept;
    void updateActiveOscillators() noexcept;
    float cutoffHz (float env) noexcept;

    // Gives the ladder the cutoff for this envelope value when it has changed.
    void setCutoff (float env) noexcept;

    // The mix through the ladder, the tone filters, the output tube, the
    // volume and the envelope, in place.
    void renderFilterChain (float* samples, const float* env, int numSamples, float gainFactor,
                            bool cutoffFollowsEnvelope) noexcept;

    // The longest run of samples that each stage renders in one go.
    static constexpr int renderStretch = 128;

    static constexpr std::array<juce::int32, 6> octRange { 12, 24, 36, 48, 60, 72 };

    bool forceRelease = false;
    bool releaseHeld = false;
    float heldPitch = 0.0f;
    float heldSpread = 0.0f;
    AdsrData envelope;
    juce::AudioBuffer<float> synthBuffer;
    Tube outputTube;
    float volumeDb = 0.0f;
    float pitchRange = 0.0f;
    float clusterPreset = 0.0f;
    float pitchFloor = 0.0f;
    float filterSwarmFrequency = 0.0f;
    float swarmControlRange = 0.0f;
    float filterFrequencyFloor = 0.0f;
    float filterEnvelope = 0.0f;
    float swarmRibbon = 0.0f;
    float pitchRibbon = 0.0f;
    float filterTracking = 0.0f;
    float lastCutoffHz = -1.0f;
    juce::int32 aButton = 0;
    juce::int32 bButton = 0;
    juce::int32 powerOn = 0;
    juce::int32 swarmFilterControl = 0;
    bool filterTrackingOn = false;
    float currentSpread = 0.0f;
    float currentPitch = 0.0f;
    const float cutoffSpan = 48.0f;
    SwarmBank oscillators;
    static constexpr std::array<float, 8> detune { 0.0f, 0.008f, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f };
    static constexpr std::array<float, 8> spreadFactor { 0.0f, 1.01f, 1.99f, 3.003f, 4.02f, 4.98f, 6.04f, 6.95f };
    juce::int32 activeCount = 8;
    float mixGain = 0.125f;
    std::array<bool, 8> cachedOn { true, true, true, true, true, true, true, true };
    float noteNumber = 40.0f;
    juce::int32 waveform = 0;
    const bool* oscOn = nullptr;
    juce::dsp::Gain<float> gain;
    LadderSample ladder;
    FixedFilter<1> toneLowPass;
    FixedFilter<2> bassPeak;
    std::vector<float> delayLine;
    juce::int32 delayWriteIndex = 0;
    juce::int32 delaySamples = 0;

    // The cutoff in note units last turned into Hz: the exponential runs on change.
    float cutoffNote = std::numeric_limits<float>::quiet_NaN();
    float cutoffNoteHz = 0.0f;

    // Set by the synthesiser just before it starts the ribbon gate's note.
    bool startingGateNote = false;
    bool gateNote = false;
};
