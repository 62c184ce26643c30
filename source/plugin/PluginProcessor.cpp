/*
 * Runs the instrument inside a host. The constructor builds the parameter tree, installs and scans
 * presets, loads the first one and caches each parameter's atomic value. Each processBlock then
 * copies those values into the voice under the synthesiser's lock, filters the MIDI by the A/B
 * play mode, renders and soft-clips. Host state is saved and restored through the preset manager's
 * XML, and a tree listener groups undo steps by parameter. prepareToPlay must run before
 * processBlock, because it finds the voice that processBlock feeds; until then no parameter values
 * reach the voice.
 */
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

namespace
{
    // Reserved for filteredMidi in both the constructor and prepareToPlay, so rebuilding up to
    // this many bytes of events in the audio callback needs no new allocation.
    constexpr int reservedMidiBytes = 64 * 1024;
}

// Host instances delegate to the per-user library root and the presets built into the binary.
Murmex2AudioProcessor::Murmex2AudioProcessor()
    : Murmex2AudioProcessor (PresetManager::getDefaultRoot(), PresetManager::getBuiltInPresets())
{
}

Murmex2AudioProcessor::Murmex2AudioProcessor (const juce::File& presetRoot, const juce::Array<ShippedPreset>& shippedPresets)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, PresetManager::stateType, createParameterLayout()),
      presetManager (apvts, presetRoot)
{
    // Folders are filled before the scan so that freshly installed presets are already in entries.
    // Index 0 is the first entry sorted by folder, then name, both ignoring case.
    presetManager.prepareFolders (shippedPresets);
    presetManager.rescan();

    if (! presetManager.entries.isEmpty())
        presetManager.loadPresetByIndex (0);

    // These pointers stay valid for apvts's lifetime and let the audio thread read values without
    // locking.
    volumeParam = apvts.getRawParameterValue (ParamIDs::volume);
    pitchRangeParam = apvts.getRawParameterValue (ParamIDs::pitchRange);
    clusterPresetParam = apvts.getRawParameterValue (ParamIDs::clusterPreset);
    pitchFloorParam = apvts.getRawParameterValue (ParamIDs::pitchFloor);
    filterSwarmFreqParam = apvts.getRawParameterValue (ParamIDs::filterSwarmFrequency);
    swarmControlRangeParam = apvts.getRawParameterValue (ParamIDs::swarmControlRange);
    sinSawParam = apvts.getRawParameterValue (ParamIDs::sinSaw);
    swarmFilterControlParam = apvts.getRawParameterValue (ParamIDs::swarmFilterControl);
    powerParam = apvts.getRawParameterValue (ParamIDs::power);
    aButtonParam = apvts.getRawParameterValue (ParamIDs::aButton);
    bButtonParam = apvts.getRawParameterValue (ParamIDs::bButton);

    for (size_t i = 0; i < oscOnParams.size(); ++i)
        oscOnParams[i] = apvts.getRawParameterValue (ParamIDs::oscOn[i]);

    attackParam = apvts.getRawParameterValue (ParamIDs::attack);
    decayParam = apvts.getRawParameterValue (ParamIDs::decay);
    sustainParam = apvts.getRawParameterValue (ParamIDs::sustain);
    releaseParam = apvts.getRawParameterValue (ParamIDs::release);
    filterFreqFloorParam = apvts.getRawParameterValue (ParamIDs::filterFrequencyFloor);
    filterEnvelopeParam = apvts.getRawParameterValue (ParamIDs::filterEnvelope);
    filterResonanceParam = apvts.getRawParameterValue (ParamIDs::filterResonance);
    filterDriveParam = apvts.getRawParameterValue (ParamIDs::filterDrive);
    filterTrackingParam = apvts.getRawParameterValue (ParamIDs::filterTracking);
    filterTrackingOnParam = apvts.getRawParameterValue (ParamIDs::filterTrackingOn);
    swarmRibbonParam = apvts.getRawParameterValue (ParamIDs::swarmRibbon);
    pitchRibbonParam = apvts.getRawParameterValue (ParamIDs::pitchRibbon);

    // The synthesiser gets one sound and one voice, so `voice` ends up pointing at this single
    // SynthVoice.
    synth.addSound (new SynthSound());
    synth.addVoice (new SynthVoice());

    filteredMidi.ensureSize (reservedMidiBytes);

    // The destructor removes exactly these registrations from the same table.
    for (const auto& parameterRow : parameterTable)
        apvts.addParameterListener (parameterRow.id, this);

    // Removed first in the destructor, before the parameter listeners.
    apvts.state.addListener (&undoSteps);
}

Murmex2AudioProcessor::~Murmex2AudioProcessor()
{
    apvts.state.removeListener (&undoSteps);

    for (const auto& parameterRow : parameterTable)
        apvts.removeParameterListener (parameterRow.id, this);
}

// The change is keyed by the child's "id". Ten volume moves in a row stay one transaction; a
// pitchRange change after them begins a new one. A change on a tree without "id" reads as void,
// which also counts as a different parameter.
void Murmex2AudioProcessor::UndoSteps::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    const auto parameter = tree["id"];

    if (parameter != lastParameter)
    {
        undoManager.beginNewTransaction();
        lastParameter = parameter;
    }
}

const juce::String Murmex2AudioProcessor::getName() const { return "Murmex2"; }

double Murmex2AudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool Murmex2AudioProcessor::acceptsMidi() const { return true; }
bool Murmex2AudioProcessor::producesMidi() const { return false; }
bool Murmex2AudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* Murmex2AudioProcessor::createEditor()
{
    return new Murmex2AudioProcessorEditor (*this);
}

bool Murmex2AudioProcessor::hasEditor() const { return true; }

// The processor exposes one fixed program; selecting and renaming programs do nothing.
int Murmex2AudioProcessor::getNumPrograms() { return 1; }
int Murmex2AudioProcessor::getCurrentProgram() { return 0; }
void Murmex2AudioProcessor::setCurrentProgram (int) {}
const juce::String Murmex2AudioProcessor::getProgramName (int) { return "Default"; }
void Murmex2AudioProcessor::changeProgramName (int, const juce::String&) {}

// Only mono and stereo main outputs are accepted; the voice writes at most two channels.
bool Murmex2AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void Murmex2AudioProcessor::parameterChanged (const juce::String&, float) {}

// If no XML is produced, destData is left as it was.
void Murmex2AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = presetManager.createStateXml())
        copyXmlToBinary (*xml, destData);
}

void Murmex2AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Blobs that readState rejects are ignored, and restoreState's false result for a foreign
    // element is dropped, so a bad host state leaves the current sound unchanged.
    if (const auto xml = readState (data, sizeInBytes))
        restoreState (*xml);
}

std::unique_ptr<juce::XmlElement> Murmex2AudioProcessor::readState (const void* data, int sizeInBytes)
{
    // The XML text follows the 8-byte header of JUCE's packing.
    constexpr int headerBytes = 8;

    // A blob of exactly 8 bytes holds no text and gives nullptr, as do null data and any text
    // isParsableXml refuses.
    if (data == nullptr || sizeInBytes <= headerBytes
        || ! PresetManager::isParsableXml (static_cast<const char*> (data) + headerBytes, (size_t) (sizeInBytes - headerBytes)))
        return {};

    return getXmlFromBinary (data, sizeInBytes);
}

bool Murmex2AudioProcessor::restoreState (const juce::XmlElement& state)
{
    return presetManager.restoreState (state);
}

void Murmex2AudioProcessor::seedDrift (juce::uint64 seed)
{
    // Holding the lock keeps rendering from running while the voices are reseeded.
    const juce::ScopedLock sl (synth.getLock());

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* v = dynamic_cast<SynthVoice*> (synth.getVoice (i)))
            v->seedDrift (seed);
}

//==============================================================================
void Murmex2AudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The voice pointer is cleared and then set to the last SynthVoice found. The lock covers only
    // fetching each voice, not prepareVoice.
    synth.setCurrentPlaybackSampleRate (sampleRate);
    voice = nullptr;

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        SynthVoice* candidate = nullptr;

        {
            const juce::ScopedLock sl (synth.getLock());
            candidate = dynamic_cast<SynthVoice*> (synth.getVoice (i));
        }

        if (candidate != nullptr)
        {
            candidate->prepareVoice (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
            voice = candidate;
        }
    }

    filteredMidi.ensureSize (reservedMidiBytes);
}

void Murmex2AudioProcessor::releaseResources() {}

template <typename Predicate>
void Murmex2AudioProcessor::silenceVoices (Predicate shouldSilence)
{
    // The lock is held for the whole loop, so no block renders while voices are being silenced.
    const juce::ScopedLock sl (synth.getLock());

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* v = dynamic_cast<SynthVoice*> (synth.getVoice (i)); v != nullptr && shouldSilence (*v))
            v->silence();
}

void Murmex2AudioProcessor::reset()
{
    silenceVoices ([] (const SynthVoice&) { return true; });
}

void Murmex2AudioProcessor::chokeNote (int midiChannel, int midiNoteNumber)
{
    // Negative arguments act as wildcards: chokeNote(-1, 60) silences an active voice on note 60
    // on any channel, and chokeNote(-1, -1) silences any active voice.
    silenceVoices ([=] (const SynthVoice& v)
    {
        return v.isVoiceActive() && (midiNoteNumber < 0 || v.getCurrentlyPlayingNote() == midiNoteNumber)
                                 && (midiChannel < 0 || v.isPlayingChannel (midiChannel));
    });
}

// Requires a non-null voice; processBlock calls this with the synthesiser's lock held.
void Murmex2AudioProcessor::copyParametersToVoice (const bool* oscOn)
{
    auto& v = *voice;

    v.envelope.update (attackParam->load(), decayParam->load(), sustainParam->load(), releaseParam->load());

    v.volumeDb = volumeParam->load();
    v.pitchRange = pitchRangeParam->load();
    v.clusterPreset = clusterPresetParam->load();
    v.pitchFloor = pitchFloorParam->load();
    v.filterSwarmFrequency = filterSwarmFreqParam->load();
    // The cast truncates the float value, so 1.0f gives choice 1.
    v.waveform = (juce::int32) sinSawParam->load();
    v.swarmControlRange = swarmControlRangeParam->load();
    v.powerOn = (juce::int32) powerParam->load();
    v.swarmFilterControl = (juce::int32) swarmFilterControlParam->load();
    v.swarmRibbon = swarmRibbonParam->load();
    v.pitchRibbon = pitchRibbonParam->load();
    v.filterFrequencyFloor = filterFreqFloorParam->load();
    v.filterEnvelope = filterEnvelopeParam->load();
    v.filterTracking = filterTrackingParam->load();
    // Any non-zero value counts as on.
    v.filterTrackingOn = filterTrackingOnParam->load() != 0.0f;

    v.ladder.setResonance (filterResonanceParam->load());
    v.ladder.setDrive (filterDriveParam->load());

    v.oscOn = oscOn;
    v.aButton = (juce::int32) aButtonParam->load();
    v.bButton = (juce::int32) bButtonParam->load();

    // A pending stop request is consumed once: the voice is forced into release, and the flag is
    // cleared only after the note has been stopped.
    if (voiceStopRequest.load())
    {
        v.forceRelease = true;
        v.stopNote (0.0f, true);
        voiceStopRequest.exchange (false);
    }
}

void Murmex2AudioProcessor::applyPlayModes (juce::MidiBuffer& midi)
{
    // Both buttons are read as truncated integers. Both off drops all MIDI, and A on passes MIDI
    // unchanged. With A off and B on, the MIDI passes unchanged only while the ribbon gate is
    // down.
    const auto a = (int) aButtonParam->load();
    const auto b = (int) bButtonParam->load();

    if (a == 0 && b == 0)
    {
        midi.clear();
    }
    else if (a == 0 && b == 1 && ! ribbonGateDown.load())
    {
        // Keyboard note-ons wait for the ribbon; note-offs and everything else pass.
        filteredMidi.clear();

        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            // A note-on with velocity 0 acts as a note-off and is kept. For example 0x91 0x3C 0x64
            // is dropped, while 0x91 0x3C 0x00 passes.
            const bool soundingNoteOn = metadata.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;

            if (! soundingNoteOn)
                filteredMidi.addEvent (data, metadata.numBytes, metadata.samplePosition);
        }

        // The received buffer is at least as large as what is kept, so this reuses its storage.
        midi.clear();
        // Copies every kept event (length -1 means the whole range) without shifting its sample
        // position.
        midi.addEvents (filteredMidi, 0, -1, 0);
    }
}

void Murmex2AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    // The voice adds into up to two channels and the clipper reads them all, so
    // every channel past the inputs starts silent, also those a host hands in
    // beyond the layout, still holding its last block or garbage.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        if (! buffer.hasBeenCleared())
            buffer.clear (ch, 0, numSamples);

    // The flags are rebuilt each block from the current parameter values.
    std::array<bool, 8> oscOn {};

    for (size_t i = 0; i < oscOn.size(); ++i)
        oscOn[i] = oscOnParams[i]->load() != 0.0f;

    if (voice != nullptr)
    {
        // The gate's note-ons and note-offs touch the same voice fields.
        const juce::ScopedLock sl (synth.getLock());
        // Parameters are copied before the MIDI is rendered, so notes in this block already sound
        // with this block's settings.
        copyParametersToVoice (oscOn.data());
    }

    applyPlayModes (midi);

    synth.renderNextBlock (buffer, midi, 0, numSamples);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        // Up to 0.8 the clipper leaves the signal as it is, so a block that
        // stays inside is not touched at all.
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);

        // A channel whose whole block stays within ±0.8 is skipped.
        if (range.getStart() >= -0.8f && range.getEnd() <= 0.8f)
            continue;

        for (int i = 0; i < numSamples; ++i)
            samples[i] = softClip (samples[i]);
    }
}

// The curve is continuous at 0.8 and approaches ±1. For example, 0.9 maps to 0.8 + 0.2·tanh(0.5) ≈
// 0.892, and −2 maps to about −0.99998.
float softClip (float x) noexcept
{
    const float magnitude = std::abs (x);

    if (magnitude <= 0.8f)
        return x;

    return std::copysign (0.8f + 0.2f * std::tanh (5.0f * (magnitude - 0.8f)), x);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's factory uses the default constructor, and with it the per-user preset library.
    return new Murmex2AudioProcessor();
}
