#include "SynthVoice.h"

namespace
{
    // Swarm amounts fixed by the cluster presets 1 to 5; 0 means no preset.
    constexpr std::array<float, 6> presetSpans { 0.0f, 0.58f, 1.01f, 1.29f, 1.73f, 2.3f };
}

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SynthSound*> (sound) != nullptr;
}

bool SynthVoice::isPlayingChannel (int midiChannel) const
{
    return gateNote ? midiChannel == 0 : juce::SynthesiserVoice::isPlayingChannel (midiChannel);
}

void SynthVoice::startNote (int midiNoteNumber, float, juce::SynthesiserSound*, int)
{
    gateNote = std::exchange (startingGateNote, false);
    noteNumber = (float) midiNoteNumber;
    releaseHeld = false;

    // The attack continues from the present level: phases, filters and the
    // delay line carry over from the previous note as well.
    envelope.noteOn();
}

void SynthVoice::stopNote (float, bool allowTailOff)
{
    if (bButton != 0 && ! forceRelease)
        return;

    if (! releaseHeld)
    {
        heldPitch = currentPitch;
        heldSpread = currentSpread;
        releaseHeld = true;
    }

    envelope.noteOff();

    if (allowTailOff && envelope.isActive())
    {
        forceRelease = false;
        return;
    }

    clearCurrentNote();
    forceRelease = false;
}

void SynthVoice::silence() noexcept
{
    forceRelease = true;
    stopNote (0.0f, false);

    envelope.reset();
    ladder.reset();
    toneLowPass.section.state = {};
    bassPeak.section.state = {};
    outputTube.state = {};
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
}

void SynthVoice::prepareVoice (double sampleRate, int samplesPerBlock, int numOutputChannels)
{
    const auto sr = (float) sampleRate;

    oscillators.prepare (sampleRate);

    envelope.setSampleRate (sampleRate);

    const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock),
                                        (juce::uint32) juce::jmax (1, numOutputChannels) };
    ladder.prepare (processSpec);
    ladder.setMode (juce::dsp::LadderFilterMode::LPF24);

    // Both corners stay below Nyquist at the lowest rates.
    const float nyquistLimit = 0.5f * sr * 0.9f;
    toneLowPass.setCoefficients (juce::dsp::IIR::Coefficients<float>::makeFirstOrderLowPass (sampleRate, juce::jmin (nyquistLimit, 5000.0f)));
    bassPeak.setCoefficients (juce::dsp::IIR::Coefficients<float>::makePeakFilter (sampleRate, juce::jmin (nyquistLimit, 70.0f), 0.4f, 2.1f));

    gain.prepare (processSpec);
    gain.setRampDurationSeconds (0.0);
    gain.setGainDecibels (volumeDb);

    outputTube.setup (1.0f, 1.0f, 1.1220185f, 3.0f, 10.0f, sr);

    // Room for a whole host block, so rendering never has to grow it.
    synthBuffer.setSize ((int) processSpec.numChannels, (int) processSpec.maximumBlockSize, false, true, true);

    delaySamples = juce::jmax (1, (juce::int32) (0.003f * sr));
    delayLine.assign ((size_t) (delaySamples + renderStretch), 0.0f);
    delayWriteIndex = 0;
}

void SynthVoice::updateOscParam (float amount) noexcept
{
    const auto cluster = (int) clusterPreset;

    if (cluster >= 1)
        amount = presetSpans[(size_t) juce::jmin (cluster, 5)];

    currentSpread = amount * swarmControlRange;
}

void SynthVoice::updateSwarm (float env) noexcept
{
    if (releaseHeld)
    {
        currentPitch = heldPitch;
        currentSpread = heldSpread;
        return;
    }

    const float base = aButton == 1 ? noteNumber : pitchFloor + noteNumber;
    const auto range = (size_t) juce::jlimit (0, 5, (int) juce::jlimit (0.0f, 5.0f, pitchRange));
    currentPitch = base + (float) octRange[range] * pitchRibbon;

    float amount;

    if (swarmFilterControl != 0)
    {
        amount = swarmRibbon;
    }
    else
    {
        // The filter knob drives the swarm; tracking is scaled down here, not in the cutoff.
        const float tracking = filterTrackingOn ? (noteNumber - 60.0f) * filterTracking / 60.0f : 0.0f;
        amount = juce::jlimit (0.0f, 1.0f, filterSwarmFrequency + filterEnvelope * env + tracking);
    }

    updateOscParam (amount);
}

void SynthVoice::updateActiveOscillators() noexcept
{
    if (! std::equal (cachedOn.begin(), cachedOn.end(), oscOn))
    {
        std::copy (oscOn, oscOn + cachedOn.size(), cachedOn.begin());
        activeCount = (juce::int32) std::count (cachedOn.begin(), cachedOn.end(), true);

        std::array<juce::int32, 8> lanes;

        for (size_t i = 0; i < cachedOn.size(); ++i)
            lanes[i] = cachedOn[i] ? -1 : 0;

        oscillators.setLanes (lanes.data());

        mixGain = activeCount > 0 ? 1.0f / (float) activeCount : 0.0f;
    }
}

float SynthVoice::cutoffHz (float env) noexcept
{
    float n;

    if (swarmFilterControl != 0)
    {
        const float tracking = filterTrackingOn ? (noteNumber - 60.0f) * filterTracking : 0.0f;
        n = filterFrequencyFloor + cutoffSpan * filterSwarmFrequency + cutoffSpan * filterEnvelope * env + tracking;
    }
    else
    {
        n = filterFrequencyFloor + cutoffSpan * swarmRibbon;
    }

    n = juce::jlimit (0.0f, 127.0f, n);

    if (n != cutoffNote)
    {
        cutoffNote = n;
        cutoffNoteHz = juce::jmax (20.0f, noteToHz (n));
    }

    return cutoffNoteHz;
}

void SynthVoice::setCutoff (float env) noexcept
{
    const float cutoff = cutoffHz (env);

    if (cutoff != lastCutoffHz)
    {
        ladder.setCutoffFrequencyHz (cutoff);
        lastCutoffHz = cutoff;
    }
}

namespace
{
    // One sample of the mix through the ladder, the tone filters and the output
    // tube, scaled by volume and envelope.
    template <typename Ladder>
    forcedinline float filterChainSample (Ladder& ladder, FilterSection<1>& toneLowPass, FilterSection<2>& bassPeak,
                                          Tube& outputTube, float x, float env, float gainFactor) noexcept
    {
        x = ladder.processNextSample (x);
        x = toneLowPass.processSample (x);
        x = bassPeak.processSample (x);
        x = outputTube.performUpdated (x);
        return env * (x * gainFactor);
    }
}

// One sample at a time through the whole chain, so that the ladder's long
// chain of dependent steps overlaps with the other stages' work.
MURMEX2_AVX2_CLONES
void SynthVoice::renderFilterChain (float* samples, const float* env, int numSamples, float gainFactor,
                                    bool cutoffFollowsEnvelope) noexcept
{
    outputTube.updateIfNeeded();

    if (cutoffFollowsEnvelope || ! ladder.isSteady())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (cutoffFollowsEnvelope)
                setCutoff (env[i]);

            samples[i] = filterChainSample (ladder, toneLowPass.section, bassPeak.section, outputTube,
                                            samples[i], env[i], gainFactor);
        }

        return;
    }

    // Nothing moves: every stage runs as a local copy in registers and hands
    // its state back at the end.
    auto ladderCore = ladder.steadyCore();
    auto tone = toneLowPass.section;
    auto peak = bassPeak.section;
    auto tube = outputTube;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = filterChainSample (ladderCore, tone, peak, tube, samples[i], env[i], gainFactor);

    ladder.keepState (ladderCore);
    toneLowPass.section = tone;
    bassPeak.section = peak;
    outputTube = tube;
}

void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (! isVoiceActive() || powerOn == 0)
        return;

    const int numChannels = outputBuffer.getNumChannels();
    synthBuffer.setSize (juce::jmax (1, numChannels), numSamples, false, false, true);
    auto* left = synthBuffer.getWritePointer (0);
    auto* right = synthBuffer.getNumChannels() >= 2 ? synthBuffer.getWritePointer (1) : left;

    gain.setGainDecibels (volumeDb);

    if (oscOn == nullptr)
        return;

    // The on flags hold for the whole callback, so they are counted once per render.
    updateActiveOscillators();

    const auto delaySize = (juce::int32) delayLine.size();

    // The gain has no ramp, and without the filter envelope neither the swarm
    // nor the cutoff can move within the call: they are worked out once.
    const float gainFactor = gain.getGainLinear();
    const bool envelopeMovesFilter = filterEnvelope != 0.0f;
    const bool swarmFollowsEnvelope = swarmFilterControl == 0 && envelopeMovesFilter && ! releaseHeld;
    const bool cutoffFollowsEnvelope = swarmFilterControl != 0 && envelopeMovesFilter;

    // No stage feeds back into an earlier one, so the envelope and the swarm
    // each run over a stretch of samples before the filter chain takes it: the
    // same samples as one sample through everything at a time, with each
    // stage's state kept in registers.
    for (int start = 0; start < numSamples; start += renderStretch)
    {
        const int n = juce::jmin (renderStretch, numSamples - start);
        float* const mono = left + start;
        float env[renderStretch], pitch[renderStretch], spread[renderStretch];

        for (int i = 0; i < n; ++i)
            env[i] = envelope.getNextSample();

        for (int i = 0; i < (swarmFollowsEnvelope ? n : 1); ++i)
        {
            if (swarmFollowsEnvelope || start == 0)
                updateSwarm (env[i]);

            pitch[i] = currentPitch;
            spread[i] = currentSpread;
        }

        oscillators.render (pitch, spread, swarmFollowsEnvelope, detune.data(), spreadFactor.data(),
                            waveform, mixGain, mono, n);

        if (start == 0 && ! cutoffFollowsEnvelope)
            setCutoff (env[0]);

        renderFilterChain (mono, env, n, gainFactor, cutoffFollowsEnvelope);

        if (right != left)
        {
            // The stretch goes into the line first and comes out delaySamples
            // later. The line holds a whole stretch beyond the delay, so no
            // sample is overwritten before it has been read.
            const auto w = delayWriteIndex;
            const auto firstWrite = juce::jmin (n, delaySize - w);
            std::copy (mono, mono + firstWrite, delayLine.data() + w);
            std::copy (mono + firstWrite, mono + n, delayLine.data());

            auto r = w - delaySamples;

            if (r < 0)
                r += delaySize;

            const auto firstRead = juce::jmin (n, delaySize - r);
            std::copy (delayLine.data() + r, delayLine.data() + r + firstRead, right + start);
            std::copy (delayLine.data(), delayLine.data() + (n - firstRead), right + start + firstRead);
            delayWriteIndex = (w + n) % delaySize;
        }
    }

    // Only the channels the voice wrote: left, and right when there is one.
    if (numChannels >= 1 && numSamples >= 1)
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
            outputBuffer.addFrom (c, startSample, synthBuffer, c, 0, numSamples);

    if (! envelope.isActive())
        clearCurrentNote();
}
