#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The Standalone's one window: the processor's editor under a title bar.
// Closing it or pressing Ctrl+Q quits.
class StandaloneWindow : public juce::DocumentWindow
{
public:
    // With a device manager the title bar offers its settings; under JACK the
    // patchbay does that job.
    StandaloneWindow (juce::AudioProcessor& processor, juce::AudioDeviceManager* devices);
    ~StandaloneWindow() override;

    // Shown in the title after the instrument's name; empty shows the name alone.
    void setStatus (const juce::String& status);

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void showDeviceSettings();

    juce::AudioProcessor& processor;
    juce::AudioDeviceManager* devices;
    juce::TextButton settingsButton { "Settings" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
