#pragma once

#include "DistrhoPlugin.hpp"
#include "HostUpdates.h"
#include "MessageLoop.h"
#include "plugin/PluginProcessor.h"

#include <optional>

START_NAMESPACE_DISTRHO

// The instrument as an LV2 or CLAP plug-in: it owns the JUCE processor and
// forwards parameters, MIDI, audio and state to it.
class Murmex2Plugin : public Plugin
{
public:
    Murmex2Plugin();
    ~Murmex2Plugin() override;

    // The processor, or nullptr in the instance a host or the build makes only
    // to read the plug-in's description.
    Murmex2AudioProcessor* getProcessor() noexcept { return processor.get(); }

    // What the host has yet to learn of the instrument's own changes; nullptr
    // with the processor.
    HostUpdates* getHostUpdates() noexcept { return hostUpdates.get(); }

    // A parameter's real value, and a value the host gives it.
    float getParameterValue (uint32_t index) const override;
    void setParameterValue (uint32_t index, float value) override;

    // A parameter's text for a real value, with its unit, and the value a text
    // names, if any.
    juce::String valueToText (uint32_t index, float value) const;
    std::optional<float> textToValue (uint32_t index, const juce::String& text) const;

    // The instrument's state as the other formats store it. A blob that is not
    // one of the instrument's states changes nothing and gives false.
    juce::MemoryBlock getStateBlob() const;
    bool setStateBlob (const juce::MemoryBlock& blob);

    // An LV2 state: the parameter values stay those of the host's ports, which
    // the host shows, records and restores itself; the blob adds the current
    // preset and its snapshot. A state of the earlier LV2, which had no ports
    // for the parameters, brings its values too.
    bool restoreLv2State (const juce::MemoryBlock& blob, bool withValues);

    // A preset from a file, or one built into the instrument by name, loaded
    // as the preset bar loads one; what could not be loaded changes nothing.
    juce::Result loadPresetFile (const juce::File& file);
    juce::Result loadBuiltInPreset (const juce::String& name);

    // Prepares the processor again for the sample rate and block size the
    // framework now holds, if it is active.
    void prepareAgain();

    // Silences the voice at once: a host's panic. Audio thread.
    void silence();

    // Set when the musician closed a floating editor window, for the format
    // to tell the host.
    std::atomic<bool> editorClosedByUser { false };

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

    String getState (const char* key) const override;
    void setState (const char* key, const char* value) override;

    void activate() override;
    void deactivate() override;
    void run (const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t eventCount) override;

private:
    void startFromDefaults();
    juce::Result loadPreset (const std::function<juce::Result (PresetManager&)>& load);
    juce::RangedAudioParameter& parameterAt (uint32_t index) const noexcept;

    // Only a real instance starts JUCE: describing the plug-in starts no
    // thread and opens no display.
    std::optional<juce::ScopedJuceInitialiser_GUI> juceRuntime;
    std::optional<PluginMessageThread> messageThread;
    std::unique_ptr<Murmex2AudioProcessor> processor;
    std::unique_ptr<HostUpdates> hostUpdates;

    juce::AudioBuffer<float> outputBuffer;
    juce::MidiBuffer midi;
    bool active = false;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Murmex2Plugin)
};

END_NAMESPACE_DISTRHO
