#include "Murmex2Plugin.h"
#include "ParameterSymbols.h"
#include "DistrhoPluginUtils.hpp"

START_NAMESPACE_DISTRHO

namespace
{
    constexpr const char* stateKey = "state";
    constexpr int reservedMidiBytes = 64 * 1024;
    thread_local Murmex2Plugin* lastCreated = nullptr;
}

Murmex2Plugin::Murmex2Plugin()
    : Plugin (numParameters, 0, 1)
{
    // The generator of the bundle's description only asks for the parameter
    // table: it must not touch the user's preset library.
    if (isDummyInstance())
        return;

    processor = std::make_unique<Murmex2AudioProcessor>();
    midi.ensureSize (reservedMidiBytes);

    // An LV2 host starts every port at the description's default, sends those
    // values at the first run and has no way to learn others while no editor
    // is open: the instance starts there too, and names no preset it would not play.
    if (std::strcmp (getPluginFormatName(), "LV2") == 0)
        startFromDefaults();

    hostReadAllValues();
    lastCreated = this;
}

void Murmex2Plugin::startFromDefaults()
{
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    processor->presetManager.resetToUnsaved();
}

Murmex2Plugin* Murmex2Plugin::takeLastCreated() noexcept
{
    return std::exchange (lastCreated, nullptr);
}

Murmex2Plugin::~Murmex2Plugin() = default;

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
    const auto& row = parameterTable[index];

    parameter.name = row.id;
    parameter.symbol = parameterSymbols[index];
    parameter.unit = juce::String (row.label).trim().toRawUTF8();
    parameter.ranges = ParameterRanges (row.defaultValue, row.minimum, row.maximum);
    parameter.hints = kParameterIsAutomatable;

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
    if (processor == nullptr || index >= numParameters || ! std::isfinite (value))
        return;

    auto& parameter = parameterAt (index);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));

    // What the host now believes is the value the instrument took from it.
    hostValues[index].store (getParameterValue (index));
}

float Murmex2Plugin::getHostValue (uint32_t index) const noexcept
{
    return hostValues[index].load();
}

void Murmex2Plugin::setHostValue (uint32_t index, float value) noexcept
{
    hostValues[index].store (value);
}

void Murmex2Plugin::hostReadAllValues() noexcept
{
    for (uint32_t i = 0; i < numParameters; ++i)
        hostValues[i].store (getParameterValue (i));
}

juce::String Murmex2Plugin::valueToText (uint32_t index, float value) const
{
    const auto& parameter = parameterAt (index);
    return parameter.getText (parameter.convertTo0to1 (value), 0);
}

float Murmex2Plugin::textToValue (uint32_t index, const juce::String& text) const
{
    if (! std::isfinite (std::strtod (text.toRawUTF8(), nullptr)))
        return std::numeric_limits<float>::quiet_NaN();

    const auto& parameter = parameterAt (index);
    return parameter.convertFrom0to1 (parameter.getValueForText (text));
}

juce::MemoryBlock Murmex2Plugin::getStateBlob() const
{
    juce::MemoryBlock blob;

    if (processor != nullptr)
        processor->getStateInformation (blob);

    return blob;
}

void Murmex2Plugin::setStateBlob (const juce::MemoryBlock& blob)
{
    if (processor == nullptr || blob.isEmpty() || blob.getSize() > (size_t) std::numeric_limits<int>::max())
        return;

    processor->setStateInformation (blob.getData(), (int) blob.getSize());
}

// The LV2 state is the same blob as text, under one key.
String Murmex2Plugin::getState (const char* key) const
{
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

    if (juce::Base64::convertFromBase64 (blob, value))
        setStateBlob (blob.getMemoryBlock());
}

void Murmex2Plugin::activate()
{
    if (processor == nullptr)
        return;

    const auto sampleRate = getSampleRate();
    const auto blockSize = (int) getBufferSize();

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

void Murmex2Plugin::deactivate()
{
    if (processor != nullptr)
        processor->releaseResources();
}

void Murmex2Plugin::run (const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t eventCount)
{
    if (processor == nullptr)
    {
        for (uint32_t ch = 0; ch < DISTRHO_PLUGIN_NUM_OUTPUTS; ++ch)
            std::fill_n (outputs[ch], frames, 0.0f);

        return;
    }

    outputBuffer.setDataToReferTo (outputs, DISTRHO_PLUGIN_NUM_OUTPUTS, (int) frames);
    midi.clear();

    for (uint32_t i = 0; i < eventCount; ++i)
    {
        const auto& event = events[i];
        const auto* data = event.size > MidiEvent::kDataSize ? event.dataExt : event.data;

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
