#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The Standalone's one window: the processor's editor under a title bar.
// Closing it or pressing Ctrl+Q quits. The window follows the editor's size;
// its corner resizes the editor within the editor's own limits and shape.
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

protected:
    void childBoundsChanged (juce::Component* child) override;

private:
    void showDeviceSettings();

    // Moves the window, never shrinks it, so that a larger zoom stays on its screen.
    void keepOnScreen();

    juce::AudioProcessor& processor;
    juce::AudioDeviceManager* devices;
    juce::TextButton settingsButton { "Settings" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
