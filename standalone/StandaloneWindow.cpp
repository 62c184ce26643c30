/*
 * Wraps the processor's editor in a title-bar window whose size follows the editor, and sends both
 * the close button and Ctrl+Q to the application's systemRequestedQuit. Whenever the editor
 * changes size the window is moved back inside the user area of its display. When a device manager
 * is given, a title-bar button opens a device selector dialog for it.
 */
#include "StandaloneWindow.h"

namespace
{
    bool isQuitKey (const juce::KeyPress& key)
    {
        // KeyPress equality compares modifiers too, so only Ctrl alone with q matches.
        return key == juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0);
    }

    void requestQuit()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
}

StandaloneWindow::StandaloneWindow (juce::AudioProcessor& p, juce::AudioDeviceManager* d)
    : DocumentWindow (p.getName(),
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      processor (p),
      devices (d)
{
    auto* editor = processor.createEditorIfNeeded();
    setContentOwned (editor, true);
    setResizable (false, false);

    // The editor's own corner, within its limits and shape.
    editor->setResizable (true, true);

    if (devices != nullptr)
    {
        // Component's own version puts the button on the window itself, over the title bar, rather
        // than into the content component.
        Component::addAndMakeVisible (settingsButton);
        settingsButton.onClick = [this] { showDeviceSettings(); };
    }

    centreWithSize (getWidth(), getHeight());
    keepOnScreen();
    setVisible (true);
}

StandaloneWindow::~StandaloneWindow()
{
    // Told before clearContentComponent deletes the owned editor.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        processor.editorBeingDeleted (editor);

    clearContentComponent();
}

void StandaloneWindow::setStatus (const juce::String& status)
{
    setName (status.isEmpty() ? processor.getName() : processor.getName() + " - " + status);
}

void StandaloneWindow::closeButtonPressed()
{
    requestQuit();
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    // The editor passes on every key it does not use itself, so this sees
    // Ctrl+Q wherever the focus is inside the window.
    if (! isQuitKey (key))
        return DocumentWindow::keyPressed (key);

    requestQuit();
    return true;
}

void StandaloneWindow::resized()
{
    DocumentWindow::resized();
    settingsButton.setBounds (8, 6, 70, getTitleBarHeight() - 8);
}

void StandaloneWindow::childBoundsChanged (juce::Component* child)
{
    DocumentWindow::childBoundsChanged (child);

    if (child == getContentComponent())
        keepOnScreen();
}

void StandaloneWindow::keepOnScreen()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());

    if (display == nullptr)
        return;

    const auto area = display->userArea;
    // Each coordinate is clamped into the user area; the jmax lets a window larger than the area
    // sit at its left or top edge. For an area 0 to 1920 wide and an 800-wide window at x 1500, x
    // becomes 1120.
    setTopLeftPosition (juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - getWidth()), getX()),
                        juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - getHeight()), getY()));
}

void StandaloneWindow::showDeviceSettings()
{
    // No audio inputs, one or two outputs, MIDI inputs but no MIDI output. The dialog launches
    // modally, so systemRequestedQuit cancels it before quitting.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (*devices, 0, 0, 1, 2, true, false, true, false);
    selector->setSize (500, 450);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour = findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
