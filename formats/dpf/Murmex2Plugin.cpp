/*
 * Wraps a JUCE audio processor as a DPF plug-in for LV2 and CLAP. A real instance starts the JUCE
 * runtime and a message thread, then builds the processor and a HostUpdates record from it. A
 * dummy instance keeps both null, and every method then falls back to table defaults, silence or
 * failure. Parameter calls convert between the host's real values and the processor's 0..1 values,
 * using the table order that parameterTable and parameterSymbols share. State travels as the
 * processor's blob, as base-64 text under one key. Restoring it or loading a preset drops pending
 * edits, and run only reaches the processor after activate.
 */
#include "Murmex2Plugin.h"
#include "ParameterSymbols.h"
#include "plugin/ParameterText.h"
#include "DistrhoPluginUtils.hpp"

START_NAMESPACE_DISTRHO

namespace
{
    constexpr const char* stateKey = "state";
    // Capacity reserved for the MIDI buffer once, so a block's events up to this size fit without
    // it growing inside run.
    constexpr int reservedMidiBytes = 64 * 1024;
    // Set per thread at the end of a real instance's constructor only; a dummy instance returns
    // before it and leaves it untouched.
    thread_local Murmex2Plugin* lastCreated = nullptr;
}

Murmex2Plugin::Murmex2Plugin()
    : Plugin (numParameters, 0, 1)
{
    // The generator of the bundle's description and a host's scan only ask
    // for the description: they must not touch the user's preset library.
    if (isDummyInstance())
        return;

    // The runtime and message thread must exist before the processor is built under message-thread
    // access below.
    juceRuntime.emplace();
    messageThread.emplace();

    {
        const ScopedMessageThreadAccess access;
        processor = std::make_unique<Murmex2AudioProcessor>();

        // An LV2 host starts every port at the description's default, sends those
        // values at the first run and has no way to learn others while no editor
        // is open: the instance starts there too, and names no preset it would not play.
        if (std::strcmp (getPluginFormatName(), "LV2") == 0)
            startFromDefaults();
    }

    midi.ensureSize (reservedMidiBytes);
    hostUpdates = std::make_unique<HostUpdates> (*processor);
    lastCreated = this;
}

void Murmex2Plugin::startFromDefaults()
{
    // Each parameter goes to its default through setValueNotifyingHost, so listeners see the
    // change as if the host had made it.
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    processor->presetManager.resetToUnsaved();
}

Murmex2Plugin* Murmex2Plugin::takeLastCreated() noexcept
{
    // Reads and clears it in one step: a second call on the same thread gives nullptr until
    // another instance is built.
    return std::exchange (lastCreated, nullptr);
}

Murmex2Plugin::~Murmex2Plugin()
{
    // A dummy instance built no processor and has nothing to tear down.
    if (processor == nullptr)
        return;

    const ScopedMessageThreadAccess access;
    // hostUpdates was built from a reference to the processor, so it goes first.
    hostUpdates.reset();
    processor.reset();
}

const char* Murmex2Plugin::getDescription() const
{
    return "Monophonic swarm synthesizer: eight drifting oscillators, each through its own tube, around one pitch.";
}

void Murmex2Plugin::initAudioPort (bool input, uint32_t index, AudioPort& port)
{
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort (input, index, port);
}

void Murmex2Plugin::initParameter (uint32_t index, Parameter& parameter)
{
    // The index must be below numParameters; the row, the symbol and the processor's parameter
    // share that order.
    const auto& row = parameterTable[index];

    parameter.name = row.id;
    parameter.symbol = parameterSymbols[index];
    // Surrounding spaces in the label are dropped, so " Hz" becomes "Hz".
    parameter.unit = juce::String (row.label).trim().toRawUTF8();
    parameter.ranges = ParameterRanges (row.defaultValue, row.minimum, row.maximum);
    parameter.hints = kParameterIsAutomatable;

    // A toggle is boolean and integer; a stepped row, or any row with a step of 1 or more, is
    // integer. For example, a continuous row with step 1.0 still counts as integer.
    if (row.kind == ParamKind::toggle)
        parameter.hints |= kParameterIsBoolean | kParameterIsInteger;
    else if (row.kind == ParamKind::stepped || row.step >= 1.0f)
        parameter.hints |= kParameterIsInteger;
}

void Murmex2Plugin::initState (uint32_t, State& state)
{
    // The editor reads the processor itself: the state never travels to the UI.
    state.hints = kStateIsOnlyForDSP;
    state.key = stateKey;
    state.defaultValue = "";
    state.label = "Murmex2 state";
}

juce::RangedAudioParameter& Murmex2Plugin::parameterAt (uint32_t index) const noexcept
{
    // Nothing is bounds-checked here: callers need a processor and an index below numParameters.
    return *static_cast<juce::RangedAudioParameter*> (processor->getParameters().getUnchecked ((int) index));
}

float Murmex2Plugin::getParameterValue (uint32_t index) const
{
    if (processor == nullptr || index >= numParameters)
        return index < numParameters ? parameterTable[index].defaultValue : 0.0f;

    const auto& parameter = parameterAt (index);
    return parameter.convertFrom0to1 (parameter.getValue());
}

void Murmex2Plugin::setParameterValue (uint32_t index, float value)
{
    // NaN and infinite values are ignored, like unknown indices.
    if (processor == nullptr || index >= numParameters || ! std::isfinite (value))
        return;

    auto& parameter = parameterAt (index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));

    // The host now holds the value the instrument took from it.
    hostUpdates->setKnownValue (index, getParameterValue (index));
}

juce::String Murmex2Plugin::valueToText (uint32_t index, float value) const
{
    return ParameterText::format (parameterAt (index), value);
}

std::optional<float> Murmex2Plugin::textToValue (uint32_t index, const juce::String& text) const
{
    return ParameterText::parse (parameterTable[index], text);
}

juce::MemoryBlock Murmex2Plugin::getStateBlob() const
{
    juce::MemoryBlock blob;

    if (processor != nullptr)
    {
        const ScopedMessageThreadAccess access;
        processor->getStateInformation (blob);
    }

    return blob;
}

bool Murmex2Plugin::setStateBlob (const juce::MemoryBlock& blob)
{
    // readState takes an int length, so blobs larger than INT_MAX are refused.
    if (processor == nullptr || blob.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;

    // Read before JUCE's message thread is locked out: most of what is no
    // state fails here.
    const auto xml = Murmex2AudioProcessor::readState (blob.getData(), (int) blob.getSize());

    if (xml == nullptr)
        return false;

    const ScopedMessageThreadAccess access;

    if (! processor->restoreState (*xml))
        return false;

    // Edits made before the state arrived must not be replayed over it.
    hostUpdates->dropPendingEdits();
    return true;
}

bool Murmex2Plugin::restoreLv2State (const juce::MemoryBlock& blob, bool withValues)
{
    if (! setStateBlob (blob))
        return false;

    if (! withValues)
    {
        const ScopedMessageThreadAccess access;

        // The blob has set its own values. Here each parameter returns to the host's known port
        // value, unless that value is not finite, in which case the blob's value stays.
        for (uint32_t i = 0; i < numParameters; ++i)
        {
            auto& parameter = parameterAt (i);

            if (const auto portValue = hostUpdates->getKnownValue (i); std::isfinite (portValue))
                parameter.setValueNotifyingHost (parameter.convertTo0to1 (portValue));
        }
    }

    return true;
}

// The LV2 state is the same blob as text, under one key.
String Murmex2Plugin::getState (const char* key) const
{
    // Any key but this one has no state and gives an empty string.
    if (std::strcmp (key, stateKey) != 0)
        return String();

    const auto blob = getStateBlob();
    return String (juce::Base64::toBase64 (blob.getData(), blob.getSize()).toRawUTF8());
}

void Murmex2Plugin::setState (const char* key, const char* value)
{
    if (std::strcmp (key, stateKey) != 0 || value == nullptr)
        return;

    juce::MemoryOutputStream blob;

    // Text that is not valid base-64 changes nothing. Valid text restores with the host's port
    // values kept.
    if (juce::Base64::convertFromBase64 (blob, value))
        restoreLv2State (blob.getMemoryBlock(), false);
}

juce::Result Murmex2Plugin::loadPresetFile (const juce::File& file)
{
    return loadPreset ([&file] (PresetManager& presets) { return presets.loadPresetFile (file); });
}

juce::Result Murmex2Plugin::loadBuiltInPreset (const juce::String& name)
{
    return loadPreset ([&name] (PresetManager& presets) { return presets.loadBuiltInPreset (name); });
}

juce::Result Murmex2Plugin::loadPreset (const std::function<juce::Result (PresetManager&)>& load)
{
    if (processor == nullptr)
        return juce::Result::fail ("No instrument.");

    const ScopedMessageThreadAccess access;
    // The loader runs while message-thread access is held, so the preset manager and processor are
    // touched under it.
    const auto loaded = load (processor->presetManager);

    if (loaded.wasOk())
    {
        // As the preset bar does: no undo across presets, and edits made
        // before the preset arrived are not replayed over it.
        processor->undoManager.clearUndoHistory();
        hostUpdates->dropPendingEdits();
    }

    return loaded;
}

void Murmex2Plugin::activate()
{
    active = true;
    // The flag is set first, because prepareAgain does nothing while inactive.
    prepareAgain();
}

void Murmex2Plugin::prepareAgain()
{
    if (processor == nullptr || ! active)
        return;

    const auto sampleRate = getSampleRate();
    const auto blockSize = (int) getBufferSize();

    // The processor's stored rate and block size are set before prepareToPlay reads them.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

void Murmex2Plugin::deactivate()
{
    active = false;

    if (processor != nullptr)
        processor->releaseResources();
}

void Murmex2Plugin::silence()
{
    if (processor != nullptr)
        processor->reset();
}

void Murmex2Plugin::run (const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t eventCount)
{
    if (processor == nullptr)
    {
        // Without a processor, each output channel is filled with zeros for the block.
        for (uint32_t ch = 0; ch < DISTRHO_PLUGIN_NUM_OUTPUTS; ++ch)
            std::fill_n (outputs[ch], frames, 0.0f);

        return;
    }

    // The buffer points at the host's output arrays, so processBlock writes straight into them.
    outputBuffer.setDataToReferTo (outputs, DISTRHO_PLUGIN_NUM_OUTPUTS, (int) frames);
    midi.clear();

    for (uint32_t i = 0; i < eventCount; ++i)
    {
        const auto& event = events[i];
        // Events longer than kDataSize keep their bytes in dataExt instead of the inline array.
        const auto* data = event.size > MidiEvent::kDataSize ? event.dataExt : event.data;

        // Events with no data or zero size are skipped. The frame becomes the sample position
        // within this block.
        if (data != nullptr && event.size > 0)
            midi.addEvent (data, (int) event.size, (int) event.frame);
    }

    processor->processBlock (outputBuffer, midi);
}

Plugin* createPlugin()
{
    return new Murmex2Plugin();
}

END_NAMESPACE_DISTRHO
