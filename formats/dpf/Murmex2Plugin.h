#pragma once

#include "DistrhoPlugin.hpp"
#include "MessageLoop.h"
#include "PluginProcessor.h"

START_NAMESPACE_DISTRHO

// The instrument as an LV2 or CLAP plug-in: it owns the JUCE processor and
// forwards parameters, MIDI, audio and state to it.
class Murmex2Plugin : public Plugin
{
public:
    Murmex2Plugin();
    ~Murmex2Plugin() override;

    // The processor, or nullptr in the instance the description generator makes.
    Murmex2AudioProcessor* getProcessor() noexcept { return processor.get(); }

    // The value the host last gave parameter `index`. A live value that differs
    // was set by the instrument itself (editor, preset, undo, state), and the
    // editor's window tells the host about it.
    float getHostValue (uint32_t index) const noexcept;
    void setHostValue (uint32_t index, float value) noexcept;
    float getLiveValue (uint32_t index) const { return getParameterValue (index); }

    // After the host was told to read every value again.
    void hostReadAllValues() noexcept;

    // A parameter's text for a real value and back, as the instrument writes
    // and reads them; a text that names no finite number reads as NaN.
    juce::String valueToText (uint32_t index, float value) const;
    float textToValue (uint32_t index, const juce::String& text) const;

    // The instrument's state as the other formats store it.
    juce::MemoryBlock getStateBlob() const;
    void setStateBlob (const juce::MemoryBlock& blob);

    // The instance this thread created last, taken once: how the CLAP entry
    // finds the instrument inside the framework's plug-in it just created.
    static Murmex2Plugin* takeLastCreated() noexcept;

protected:
    const char* getLabel() const override { return "Murmex2"; }
    const char* getDescription() const override;
    const char* getMaker() const override { return "Halvenor"; }
    const char* getHomePage() const override { return "https://halvenor.example"; }
    const char* getLicense() const override { return "GPL-3.0-or-later"; }
    uint32_t getVersion() const override { return d_version (2, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst ('M', 'x', '2', 's'); }

    void initAudioPort (bool input, uint32_t index, AudioPort& port) override;
    void initParameter (uint32_t index, Parameter& parameter) override;
    void initState (uint32_t index, State& state) override;

    float getParameterValue (uint32_t index) const override;
    void setParameterValue (uint32_t index, float value) override;

    String getState (const char* key) const override;
    void setState (const char* key, const char* value) override;

    void activate() override;
    void deactivate() override;
    void run (const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t eventCount) override;

private:
    void startFromDefaults();
    juce::RangedAudioParameter& parameterAt (uint32_t index) const noexcept;

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    PluginMessageThread messageThread;
    std::unique_ptr<Murmex2AudioProcessor> processor;

    juce::AudioBuffer<float> outputBuffer;
    juce::MidiBuffer midi;
    std::array<std::atomic<float>, numParameters> hostValues;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Murmex2Plugin)
};

END_NAMESPACE_DISTRHO
