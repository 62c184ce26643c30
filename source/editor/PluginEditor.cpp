/*
 * Builds the plug-in's editor: knobs, switches and ribbons bound to the processor's parameters, a
 * preset bar over the preset library, a menu with zoom choices, an about overlay and dialogs that
 * save and delete presets. Every control lives on one panel component laid out at a fixed design
 * size; the editor scales that panel with an affine transform by the zoom, and PanelShape keeps
 * the editor's frame in the panel's proportions. A 20 ms timer polls the processor: it writes a
 * settled zoom to the settings file, keeps the ribbon gate in step, follows the A switch and
 * redraws the preset box when the library changes or the sound drifts from the loaded preset. The
 * static artwork is rendered once into two images at the screen's pixel density; paintPanel and
 * paintOverlay draw those images.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "EditorSettings.h"

namespace
{
    // The maker's site, set once in the build; the manual lies on it.
    const juce::String makerWebAddress { JucePlugin_ManufacturerWebsite };
    // Appended to the maker's address when the menu's manual item is chosen.
    const juce::String manualPath { "/INSTALLERS/Murmex2_Manual.pdf" };

    // Where the save dialog always saves, and where overwriting saves a current preset that has no
    // folder.
    const juce::String userFolder { "User" };

    // A zoom's item id is zoomItems plus its percentage.
    enum MenuItem { downloadManual = 1, showAbout, visitWebSite, zoomItems = 1000 };
    // Each zoom item's id is zoomItems plus the percentage, so 125 becomes id 1125. menuItemChosen
    // reads any id above zoomItems back as a zoom: 1125 becomes 1.25.
    constexpr int zoomPercentages[] { 75, 100, 125, 150, 175, 200 };

    // A part of a pixel rounds up, so that the panel is never cut.
    int heightForWidth (int width)
    {
        using Editor = Murmex2AudioProcessorEditor;
        // Integer ceiling of width · panelHeight / panelWidth. With a 900 x 690 panel, a 675-wide
        // editor gives (675 · 690 + 899) / 900 = 518, where the exact value is 517.5.
        return (width * Editor::panelHeight + Editor::panelWidth - 1) / Editor::panelWidth;
    }

    // A size set while on screen is remembered after it has held this long, so
    // that a drag writes the settings file once, not at every step.
    constexpr juce::uint32 settleMilliseconds = 500;

    juce::Font monospaced (float height, int style = juce::Font::plain)
    {
        return { juce::Font::getDefaultMonospacedFontName(), height, style };
    }

    void showFailureAlert (const juce::String& title, const juce::String& message)
    {
        // Asynchronous, so a failing save or delete returns at once and the alert shows on a later
        // message.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    }
}

//==============================================================================
void PresetComboBox::showPopup()
{
    // With no presets there is nothing to group, so the combo box's own popup shows instead.
    if (presets == nullptr || presets->isEmpty())
    {
        juce::ComboBox::showPopup();
        return;
    }

    // The menu at least as wide as the box. The callback holds a SafePointer because the box may
    // be destroyed before the asynchronous menu closes.
    createPopupMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                                     [safeThis = SafePointer<PresetComboBox> (this)] (int result)
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->popupMenuFinished (result);
                                     });
}

void PresetComboBox::showUnselectedText (const juce::String& text)
{
    // Clears the selection without firing onChange, which would otherwise try to load a preset.
    setSelectedId (0, juce::dontSendNotification);

    // The box shows its text in its one child, a label.
    for (auto* child : getChildren())
        if (auto* textLabel = dynamic_cast<juce::Label*> (child))
            textLabel->setText (text, juce::dontSendNotification);

    // The label's text changed behind the combo box's back, so it is repainted here.
    repaint();
}

juce::PopupMenu PresetComboBox::createPopupMenu() const
{
    juce::PopupMenu root;

    // Returns an empty menu with no look-and-feel set when there are no presets.
    if (presets == nullptr || presets->isEmpty())
        return root;

    if (menuLookAndFeel != nullptr)
        root.setLookAndFeel (menuLookAndFeel);

    // Ids are an entry's index plus one, as in updatePresetComboBox; 0 stands for no selection.
    const auto selected = getSelectedId();
    const auto numPresets = presets->size();
    auto folder = presets->getReference (0).folder;
    juce::PopupMenu group;
    group.addItem (1, presets->getReference (0).name, true, selected == 1);

    // Runs one step past the last entry, where an empty folder name ends the last run. Each run of
    // neighbouring entries that share a folder becomes one submenu. With folders Factory, Factory,
    // User: i = 2 starts User and closes the Factory submenu with ids 1 and 2; i = 3 closes User
    // with id 3. A folder whose entries are not next to each other would get two submenus.
    for (int i = 1; i <= numPresets; ++i)
    {
        const auto f = i < numPresets ? presets->getReference (i).folder : juce::String();

        if (f != folder)
        {
            root.addSubMenu (folder, group, true);
            group = {};
        }

        if (i < numPresets)
            group.addItem (i + 1, presets->getReference (i).name, true, selected == i + 1);

        folder = f;
    }

    return root;
}

void PresetComboBox::popupMenuFinished (int result)
{
    // A result of 0 means the menu was dismissed; the selection then stays as it was.
    hidePopup();

    // Notified asynchronously, so onChange runs after the menu has closed.
    if (result > 0)
        setSelectedId (result, juce::sendNotificationAsync);
}

//==============================================================================
Murmex2AudioProcessorEditor::Murmex2AudioProcessorEditor (Murmex2AudioProcessor& p)
    : AudioProcessorEditor (&p), reportFailure (showFailureAlert), audioProcessor (p),
      settingsFile (EditorSettings::fileBeside (p.presetManager.getRoot()))
{
    // The editor's look-and-feel, which every child uses unless it is given one of its own.
    setLookAndFeel (&lookKnob);
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::panel_background_jpg,
                                                       BinaryData::panel_background_jpgSize);
    // An opaque panel lets JUCE skip painting whatever lies beneath it.
    panel.setOpaque (true);
    addAndMakeVisible (panel);
    // The controls exist before the panel gets its design size, so laying out has something to
    // place.
    initMainUI();
    panel.setSize (panelWidth, panelHeight);
    setWantsKeyboardFocus (true);

    // A host's frame keeps the panel's shape. The height limit rounds 517.5
    // down, so that a host that checks the 75 % size (675 x 518) with the
    // ratio alone finds it allowed.
    panelShape.setFixedAspectRatio ((double) panelWidth / (double) panelHeight);
    // With a 900 x 690 panel this allows 675 x 517 up to 1800 x 1380: the int cast truncates
    // 517.5, where roundToInt would give 518.
    panelShape.setSizeLimits (juce::roundToInt ((float) panelWidth * EditorSettings::minZoom),
                              (int) ((float) panelHeight * EditorSettings::minZoom),
                              juce::roundToInt ((float) panelWidth * EditorSettings::maxZoom),
                              juce::roundToInt ((float) panelHeight * EditorSettings::maxZoom));
    // Resizes made by the host or by dragging now pass through PanelShape::checkBounds.
    setConstrainer (&panelShape);
    // The editor is not yet on screen, so this resize does not mark the zoom to be remembered, and
    // merely opening the editor writes nothing.
    resizeForZoom (EditorSettings::readZoom (settingsFile));

    // In step with the processor from the first paint, not only from the first tick.
    timerCallback();
    // About 50 polls a second.
    startTimer (20);
}

Murmex2AudioProcessorEditor::~Murmex2AudioProcessorEditor()
{
    // A resize that had not yet settled is written now instead of being lost.
    if (zoomToRemember)
        rememberZoom();

    // An open dialog goes with the editor; its answer is dropped.
    for (auto* child : juce::Array<juce::Component*> (panel.getChildren()))
        if (dynamic_cast<juce::AlertWindow*> (child) != nullptr)
            delete child;

    // Taken off the panel before it is deleted, so the panel never keeps a pointer to a destroyed
    // child.
    panel.removeChildComponent (aboutPanel.get());
    aboutPanel.reset();

    // These eight controls share lookPreset; their pointers to it are cleared here.
    for (auto* c : presetBar())
        c->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
    stopTimer();
}

//==============================================================================
void Murmex2AudioProcessorEditor::initMainUI()
{
    // Each knob's range below is the one makeKnob sets before the attachment is made.
    makeKnob (volumeKnob, volumeAttachment, ParamIDs::volume, -72.0f, 12.0f);
    makeKnob (filterTrackingKnob, filterTrackingAttachment, ParamIDs::filterTracking, -1.0f, 1.0f);
    makeKnob (clusterPresetKnob, clusterPresetAttachment, ParamIDs::clusterPreset, 0.0f, 5.0f);
    makeKnob (swarmControlRangeKnob, swarmControlRangeAttachment, ParamIDs::swarmControlRange, 0.0f, 1.0f);
    makeKnob (filterFreqFloorKnob, filterFreqFloorAttachment, ParamIDs::filterFrequencyFloor, 0.0f, 127.0f);
    makeKnob (filterResonanceKnob, filterResonanceAttachment, ParamIDs::filterResonance, 0.0f, 0.98f);
    makeKnob (filterSwarmFreqKnob, filterSwarmFreqAttachment, ParamIDs::filterSwarmFrequency, 0.0f, 1.0f);
    makeKnob (filterEnvelopeKnob, filterEnvelopeAttachment, ParamIDs::filterEnvelope, -1.0f, 1.0f);
    makeKnob (filterDriveKnob, filterDriveAttachment, ParamIDs::filterDrive, 1.0f, 10.0f);
    makeKnob (pitchFloorKnob, pitchFloorAttachment, ParamIDs::pitchFloor, -50.0f, 50.0f);
    makeKnob (attackKnob, attackAttachment, ParamIDs::attack, 0.0f, 5.0f);
    makeKnob (decayKnob, decayAttachment, ParamIDs::decay, 0.0f, 5.0f);
    makeKnob (sustainKnob, sustainAttachment, ParamIDs::sustain, 0.0f, 1.0f);
    makeKnob (releaseKnob, releaseAttachment, ParamIDs::release, 0.0f, 5.0f);
    makeKnob (pitchRangeKnob, pitchRangeAttachment, ParamIDs::pitchRange, 0.0f, 5.0f);

    auto& apvts = audioProcessor.apvts;

    for (size_t k = 0; k < oscButtons.size(); ++k)
    {
        auto& button = oscButtons[k];
        panel.addAndMakeVisible (button);
        // Buttons are labelled 1 to 8, while their indices and parameters run from 0.
        button.setButtonText (juce::String (k + 1));
        button.setLookAndFeel (&lookButton);
        button.setTooltip ("Osc " + juce::String (k + 1));
        oscButtonAttachments[k] = std::make_unique<ButtonAttachment> (apvts, ParamIDs::oscOn[k], button);
    }

    panel.addAndMakeVisible (interruptButton);
    interruptButton.setLookAndFeel (&lookButtonW);
    interruptButton.setTooltip ("Audio Signal Interrupt");
    // Only raises an atomic flag for the processor to act on; the message thread takes no audio
    // lock here.
    interruptButton.onClick = [this] { audioProcessor.voiceStopRequest.store (true); };

    const auto setUpButton = [this, &apvts] (juce::ToggleButton& button, std::unique_ptr<ButtonAttachment>& attachment,
                                             const char* paramID, juce::LookAndFeel& look)
    {
        panel.addAndMakeVisible (button);
        attachment = std::make_unique<ButtonAttachment> (apvts, paramID, button);
        button.setLookAndFeel (&look);
        // The tooltip shows the raw parameter id.
        button.setTooltip (paramID);
    };

    setUpButton (filterTrackingSwitch, filterTrackingSwitchAttachment, ParamIDs::filterTrackingOn, lookSwitch);
    setUpButton (swarmFilterSwitch, swarmFilterSwitchAttachment, ParamIDs::swarmFilterControl, lookSwitch);
    setUpButton (powerSwitch, powerSwitchAttachment, ParamIDs::power, lookSwitch);
    setUpButton (sinSawSwitch, sinSawSwitchAttachment, ParamIDs::sinSaw, lookSwitch);
    setUpButton (aButton, aButtonAttachment, ParamIDs::aButton, lookButton);
    setUpButton (bButton, bButtonAttachment, ParamIDs::bButton, lookButton);

    const auto setUpRibbon = [this, &apvts] (RibbonSlider& ribbon, std::unique_ptr<SliderAttachment>& attachment,
                                             const juce::String& paramID)
    {
        ribbon.setSliderStyle (juce::Slider::LinearHorizontal);
        ribbon.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 10);
        ribbon.setRange (0.0, 1.0, 0.0);
        panel.addAndMakeVisible (ribbon);
        attachment = std::make_unique<SliderAttachment> (apvts, paramID, ribbon);
    };

    setUpRibbon (pitchRibbon, pitchRibbonAttachment, ParamIDs::pitchRibbon);
    setUpRibbon (swarmRibbon, swarmRibbonAttachment, ParamIDs::swarmRibbon);
    // A touch or release on the pitch ribbon opens or closes the gate at once; the timer catches
    // any change this misses.
    pitchRibbon.onTouch = [this] (bool touched) { gateRibbon (touched); };

    for (auto* c : presetBar())
    {
        panel.addAndMakeVisible (c);
        c->setLookAndFeel (&lookPreset);
    }

    presetBox.setTextWhenNothingSelected ("-- no preset --");

    menuButton.onClick = [this]
    {
        // The callback holds a SafePointer, so a choice made after the editor has closed is
        // dropped.
        createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuButton), menuCallback());
    };
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (1); };
    savePresetButton.onClick = [this] { showSaveDialog(); };
    deletePresetButton.onClick = [this]
    {
        // With no current preset the button does nothing: no dialog opens.
        if (audioProcessor.presetManager.currentIndex >= 0)
            showDeleteDialog();
    };
    overwritePresetButton.onClick = [this] { report ("Preset Not Saved", overwritePreset()); };
    resetButton.onClick = [this] { resetPreset(); };
    // Id 0 means nothing is selected, and showUnselectedText sets it without a notification, so
    // only a real choice reaches the load.
    presetBox.onChange = [this]
    {
        const auto id = presetBox.getSelectedId();

        if (id <= 0)
            return;

        auto& presets = audioProcessor.presetManager;
        presets.loadPresetByIndex (id - 1);
        // Undo cannot step back across a preset load.
        audioProcessor.undoManager.clearUndoHistory();

        // An unreadable file loads nothing: show what is really current.
        if (presets.currentIndex != id - 1)
            updatePresetComboBox();
    };

    updatePresetComboBox();

    // addChildComponent leaves the overlay hidden until the menu's About item shows it.
    aboutPanel = std::make_unique<AboutPanel>();
    aboutPanel->onClose = [this] { aboutPanel->setVisible (false); };
    panel.addChildComponent (*aboutPanel);
}

std::array<juce::Component*, 8> Murmex2AudioProcessorEditor::presetBar()
{
    // The preset bar's controls: they get lookPreset together in initMainUI and lose it together
    // in the destructor.
    return { &prevPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton,
             &overwritePresetButton, &resetButton, &presetBox, &menuButton };
}

void Murmex2AudioProcessorEditor::makeKnob (juce::Slider& knob, std::unique_ptr<SliderAttachment>& attachment,
                                            juce::String paramID, float minimum, float maximum)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 10);
    knob.setRange (minimum, maximum, 0.0);
    knob.setTooltip (paramID);
    panel.addAndMakeVisible (knob);
    // The attachment comes last: it gives the knob the parameter's range and value, replacing what
    // setRange set.
    attachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, paramID, knob);
}

//==============================================================================
void Murmex2AudioProcessorEditor::resized()
{
    // A width of 0 would give a zoom of 0 and a transform that cannot be inverted, so such a size
    // changes nothing.
    if (getWidth() <= 0)
        return;

    // The zoom follows from the width alone, because the constrainer derives the height: 1125 /
    // 900 gives 1.25.
    zoom = (float) getWidth() / (float) panelWidth;
    // The panel keeps its design size and its layout; only the transform changes.
    panel.setTransform (juce::AffineTransform::scale (zoom));

    // Only a musician resizes an editor on screen; a snapshot's size is not theirs.
    if (isShowing())
    {
        // Marks the zoom to be written once the size has held for settleMilliseconds; the timer
        // does the writing.
        zoomToRemember = true;
        lastResizeTime = juce::Time::getMillisecondCounter();
    }
}

float Murmex2AudioProcessorEditor::getZoom() const noexcept
{
    return zoom;
}

// A menu choice is written at once, with no settling.
void Murmex2AudioProcessorEditor::setZoom (float newZoom)
{
    resizeForZoom (newZoom);
    rememberZoom();
}

juce::Point<int> Murmex2AudioProcessorEditor::sizeForZoom (float newZoom)
{
    // The zoom is clamped first: 3 becomes 2, giving 1800 wide. At 1.25 the width is 1125 and the
    // height 863, rounded up from 862.5.
    const auto width = juce::roundToInt ((float) panelWidth * juce::jlimit (EditorSettings::minZoom, EditorSettings::maxZoom, newZoom));
    return { width, heightForWidth (width) };
}

void Murmex2AudioProcessorEditor::resizeForZoom (float newZoom)
{
    const auto size = sizeForZoom (newZoom);
    setSize (size.x, size.y);
}

void Murmex2AudioProcessorEditor::PanelShape::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                           const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                           bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The base class applies the size limits and the aspect ratio. The height is then recomputed
    // from the width by the same rounding-up rule that sizeForZoom uses, so a dragged size and a
    // chosen zoom agree to the pixel.
    ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, isStretchingTop, isStretchingLeft,
                                             isStretchingBottom, isStretchingRight);

    const auto height = heightForWidth (bounds.getWidth());

    // Dragging only the top edge keeps the bottom edge where it is and moves the top; every other
    // drag keeps the top and sets the height.
    if (isStretchingTop && ! isStretchingBottom)
        bounds.setTop (bounds.getBottom() - height);
    else
        bounds.setHeight (height);
}

void Murmex2AudioProcessorEditor::rememberZoom()
{
    // Clamped into the range that readZoom accepts. The flag is cleared whether or not the write
    // succeeds, so a failing file is not retried on every tick.
    EditorSettings::writeZoom (settingsFile, juce::jlimit (EditorSettings::minZoom, EditorSettings::maxZoom, zoom));
    zoomToRemember = false;
}

void Murmex2AudioProcessorEditor::layOutPanel()
{
    // Every position here is in the panel's design coordinates and does not depend on the zoom,
    // since the transform scales the whole panel.
    const auto w = panel.getWidth();

    volumeKnob.setBounds (50, 85, 70, 70);
    filterTrackingKnob.setBounds (790, 85, 70, 70);
    // A 105-pixel knob centred on the panel: at w = 900 its x is 397.
    filterSwarmFreqKnob.setBounds ((int) (w * 0.5 - 52.5), 215, 105, 105);
    filterFreqFloorKnob.setBounds ((int) (filterSwarmFreqKnob.getX() - 240.0),
                                   (int) (filterSwarmFreqKnob.getY() + 17.5), 70, 70);
    filterResonanceKnob.setBounds ((int) (filterFreqFloorKnob.getX() + 70.0 + 50.0), filterFreqFloorKnob.getY(), 70, 70);
    filterEnvelopeKnob.setBounds (filterSwarmFreqKnob.getRight() + 50, filterResonanceKnob.getY(), 70, 70);
    filterDriveKnob.setBounds (filterEnvelopeKnob.getRight() + 50, filterEnvelopeKnob.getY(), 70, 70);
    clusterPresetKnob.setBounds ((int) (w * 0.5 - 145.0), (int) (filterSwarmFreqKnob.getY() - 70.0), 70, 70);
    swarmControlRangeKnob.setBounds ((int) (w * 0.5 + 75.0), clusterPresetKnob.getY(), 70, 70);
    pitchFloorKnob.setBounds (volumeKnob.getX(), 335, 70, 70);
    pitchRangeKnob.setBounds (790, 335, 70, 70);
    attackKnob.setBounds (235, pitchFloorKnob.getY(), 70, 70);
    decayKnob.setBounds ((int) (attackKnob.getX() + 70.0 + 50.0), pitchFloorKnob.getY(), 70, 70);
    sustainKnob.setBounds ((int) (decayKnob.getX() + 70.0 + 50.0), pitchFloorKnob.getY(), 70, 70);
    releaseKnob.setBounds ((int) (sustainKnob.getX() + 70.0 + 50.0), pitchFloorKnob.getY(), 70, 70);

    interruptButton.setBounds (volumeKnob.getRight() + 21, volumeKnob.getY() + 21, 28, 28);
    swarmFilterSwitch.setBounds (clusterPresetKnob.getRight() + 40, clusterPresetKnob.getY() - 10, 55, 55);
    filterTrackingSwitch.setBounds (filterTrackingKnob.getX() - 59, interruptButton.getY() - 10, 55, 55);
    powerSwitch.setBounds (pitchRangeKnob.getX(), pitchRangeKnob.getY() - 105, 55, 55);

    // Spread evenly between the Filter Frequency Floor column and the Filter Drive column.
    const auto oscLeft = filterFreqFloorKnob.getRight();
    // Button k starts k eighths of the span to the right. At w = 900 the span runs from 227 to
    // 672, a step of about 55.6 px.
    const auto oscSpan = (float) (filterDriveKnob.getX() - oscLeft);

    for (size_t k = 0; k < oscButtons.size(); ++k)
        oscButtons[k].setBounds (oscLeft + (int) ((float) k * oscSpan * 0.125f), volumeKnob.getY(), 35, 35);

    swarmRibbon.setBounds (128, 552, 661, 105);

    // The pitch ribbon keeps the swarm ribbon's proportions across the knob columns.
    const auto pitchRibbonWidth = pitchRangeKnob.getRight() - pitchFloorKnob.getX();
    const auto ribbonAspect = (float) swarmRibbon.getWidth() / (float) swarmRibbon.getHeight();
    // At w = 900 the ribbon is 810 wide. 661 / 105 ≈ 6.30, so its height is 128.
    pitchRibbon.setBounds (pitchFloorKnob.getX(), 440, pitchRibbonWidth, (int) ((float) pitchRibbonWidth / ribbonAspect));

    sinSawSwitch.setBounds (50, swarmRibbon.getY() + 15, 55, 55);
    aButton.setBounds (790, swarmRibbon.getY() + 27, 35, 35);
    bButton.setBounds (aButton.getRight() + 10, aButton.getY(), 35, 35);

    menuButton.setBounds (130, 15, 75, 32);
    prevPresetButton.setBounds (238, 15, 28, 32);
    presetBox.setBounds (272, 15, 422, 32);
    nextPresetButton.setBounds (700, 15, 28, 32);
    savePresetButton.setBounds (734, 15, 40, 32);
    deletePresetButton.setBounds (780, 15, 34, 32);
    overwritePresetButton.setBounds (820, 15, 34, 32);
    resetButton.setBounds (860, 15, 34, 32);

    // The overlay covers the whole panel, so a click anywhere outside its card can close it.
    if (aboutPanel != nullptr)
        aboutPanel->setBounds (panel.getLocalBounds());

    // The shadows and labels in the cached artwork are drawn at the controls' positions, so a new
    // layout needs new images.
    rebuildCachedImages();
}

bool Murmex2AudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Mouse buttons are removed and the flags are compared exactly, so any extra modifier, such as
    // Alt, makes the key go unhandled.
    const auto modifiers = key.getModifiers().withoutMouseButtons().getRawFlags();
    auto code = key.getKeyCode();

    // Caps lock or shift may report a letter in upper case.
    if (code <= 255)
        code = (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

    // JUCE's command modifier is Cmd on macOS and Ctrl elsewhere.
    const auto command = juce::ModifierKeys::commandModifier;
    const auto commandShift = command | juce::ModifierKeys::shiftModifier;

    if (modifiers == command && code == 'z')
    {
        audioProcessor.undoManager.undo();
        return true;
    }

    if ((modifiers == commandShift && code == 'z') || (modifiers == command && code == 'y'))
    {
        audioProcessor.undoManager.redo();
        return true;
    }

    // Unhandled keys go on to the parent and the host.
    return false;
}

//==============================================================================
void Murmex2AudioProcessorEditor::timerCallback()
{
    // Writes a resize only after settleMilliseconds with no further resize; each resize moves
    // lastResizeTime on.
    if (zoomToRemember && juce::Time::getMillisecondCounter() - lastResizeTime >= settleMilliseconds)
        rememberZoom();

    // Catches a press or release that the ribbon's touch callback missed.
    gateRibbon (pitchRibbon.isMouseButtonDown());

    // The pitch floor knob is disabled while A is on. It is only touched when its state must
    // change, which avoids a repaint on every tick.
    const auto aOn = audioProcessor.aButtonParam->load() > 0.5f;

    if (pitchFloorKnob.isEnabled() == aOn)
        pitchFloorKnob.setEnabled (! aOn);

    // A preset or state the host chose, or the library changed meanwhile.
    if (audioProcessor.presetManager.changeCount != presetChangesShown)
        updatePresetComboBox();

    // Only a change in the modified state redraws the box, so an edited sound does not rebuild the
    // list 50 times a second.
    const auto modified = differsFromSnapshot();

    if (modified == modifiedShown)
        return;

    modifiedShown = modified;

    if (modified)
        presetBox.showUnselectedText ("* " + presetNameShown());
    else
        updatePresetComboBox();
}

void Murmex2AudioProcessorEditor::gateRibbon (bool held)
{
    // Acts only on a change in the ribbon's state, so the timer's call on every tick sends no
    // repeated notes.
    if (held == audioProcessor.ribbonGateDown.load())
        return;

    // With A on the keyboard plays and the ribbon only bends.
    if ((int) audioProcessor.aButtonParam->load() != 1)
    {
        // The gate note uses channel 0 and note 0. JUCE's Synthesiser takes its own lock for
        // noteOn and noteOff, keeping these calls from the message thread apart from rendering.
        if (held)
            audioProcessor.synth.noteOn (0, 0, 127.0f);
        else
            audioProcessor.synth.noteOff (0, 0, 127.0f, true);
    }

    // Stored even while A is on, so the recorded state always follows the ribbon and no note
    // starts or ends when A changes.
    audioProcessor.ribbonGateDown.store (held);
}

bool Murmex2AudioProcessorEditor::differsFromSnapshot() const
{
    const auto& snapshot = audioProcessor.presetManager.snapshot;
    const auto& parameters = audioProcessor.getParameters();
    // Compares normalised values over the shorter of the two lists; an empty snapshot never counts
    // as modified.
    const auto n = juce::jmin (snapshot.size(), parameters.size());

    for (int i = 0; i < n; ++i)
        if (std::abs (parameters.getUnchecked (i)->getValue() - snapshot.getUnchecked (i)) > 1.0e-6f)
            return true;

    return false;
}

juce::String Murmex2AudioProcessorEditor::presetNameShown() const
{
    const auto& name = audioProcessor.presetManager.currentPresetName;
    // With no current name the box and the dialogs show the UNSAVED text.
    return name.isEmpty() ? PresetManager::UNSAVED : name;
}

//==============================================================================
void Murmex2AudioProcessorEditor::updatePresetComboBox()
{
    const auto& presets = audioProcessor.presetManager;

    // The box keeps a pointer to the library's list to build its grouped menu from.
    presetBox.presets = &presets.entries;
    presetBox.menuLookAndFeel = &lookPreset;
    // Cleared without a notification, so rebuilding the list does not trigger a load through
    // onChange.
    presetBox.clear (juce::dontSendNotification);

    for (int i = 0; i < presets.entries.size(); ++i)
        presetBox.addItem (presets.entries.getReference (i).name, i + 1);

    if (presets.currentIndex < 0)
        presetBox.showUnselectedText (presetNameShown());
    else
        presetBox.setSelectedId (presets.currentIndex + 1, juce::dontSendNotification);

    // The box now matches the processor, so the timer does not rebuild it again until something
    // changes.
    modifiedShown = false;
    presetChangesShown = presets.changeCount;
}

void Murmex2AudioProcessorEditor::stepPreset (int direction)
{
    auto& presets = audioProcessor.presetManager;

    // Wraps around both ways. With 5 presets and none current, back gives (5 + 0 − 1) % 5 = 4, the
    // last, and forward gives 0. From index 0, back gives 4; from index 4, forward gives 0.
    if (const auto n = presets.entries.size(); n > 0)
        presets.loadPresetByIndex (direction < 0 ? (n + juce::jmax (presets.currentIndex, 0) - 1) % n
                                                 : (presets.currentIndex + 1) % n);

    // The undo history is cleared and the box refreshed even when the list is empty.
    audioProcessor.undoManager.clearUndoHistory();
    updatePresetComboBox();
}

juce::Result Murmex2AudioProcessorEditor::savePresetAs (const juce::String& name, const juce::String& folder)
{
    auto& presets = audioProcessor.presetManager;

    // Checked here so the alert can name the rejected name before any path is built from it.
    if (const auto check = PresetManager::checkName (name); check.failed())
        return juce::Result::fail ("Could not save \"" + name + "\".\n" + check.getErrorMessage());

    const auto saved = presets.savePreset (name, folder);
    // Refreshed whether or not the save worked.
    updatePresetComboBox();

    if (saved.wasOk())
        return saved;

    // The failure message names the full path the preset would have had.
    const auto file = presets.getFolderDir (folder).getChildFile (name + PresetManager::EXT);
    return juce::Result::fail ("Could not save " + file.getFullPathName() + ".\n" + saved.getErrorMessage());
}

juce::Result Murmex2AudioProcessorEditor::overwritePreset()
{
    const auto name = presetNameShown();

    // With no current name there is nothing to overwrite; an ok result shows no alert.
    if (name == PresetManager::UNSAVED)
        return juce::Result::ok();

    const auto& folder = audioProcessor.presetManager.currentPresetFolder;
    return savePresetAs (name, folder.isEmpty() ? userFolder : folder);
}

void Murmex2AudioProcessorEditor::resetPreset()
{
    // Parameters keep their values; only the link to a preset is dropped.
    audioProcessor.presetManager.resetToUnsaved();
    audioProcessor.undoManager.clearUndoHistory();
    updatePresetComboBox();
}

void Murmex2AudioProcessorEditor::showSaveDialog()
{
    // Allocated here; showDialog hands ownership to the modal state, which deletes the dialog once
    // it is dismissed.
    auto* dialog = new juce::AlertWindow ("Save Preset", "Enter a name for this preset:",
                                          juce::MessageBoxIconType::NoIcon);
    // Filled in with the current name, or with the UNSAVED text when there is none.
    dialog->addTextEditor ("name", presetNameShown(), {});
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // A dismissed dialog is deleted only after its callback has run; one that
    // closed with the editor is gone by then.
    showDialog (*dialog, juce::ModalCallbackFunction::create ([dialog = SafePointer<juce::AlertWindow> (dialog),
                                                               answer = saveDialogCallback()] (int result)
                {
                    // A dialog that is already gone yields an empty name, which the callback
                    // ignores.
                    answer (result, dialog != nullptr ? dialog->getTextEditorContents ("name") : juce::String());
                }));

    // The name is selected, so that typing replaces it at once.
    dialog->getTextEditor ("name")->grabKeyboardFocus();
}

std::function<void (int, const juce::String&)> Murmex2AudioProcessorEditor::saveDialogCallback()
{
    return [safeThis = SafePointer<Murmex2AudioProcessorEditor> (this)] (int result, const juce::String& typedName)
    {
        const auto name = typedName.trim();

        // The name is trimmed; a blank name, a Cancel or a closed editor saves nothing and shows
        // no alert.
        if (safeThis != nullptr && result == 1 && name.isNotEmpty())
            safeThis->report ("Preset Not Saved", safeThis->savePresetAs (name, userFolder));
    };
}

void Murmex2AudioProcessorEditor::showDeleteDialog()
{
    auto* dialog = new juce::AlertWindow ("Delete Preset", "Delete \"" + presetNameShown() + "\"?",
                                          juce::MessageBoxIconType::WarningIcon);
    dialog->addButton ("Delete", 1);
    dialog->addButton ("Cancel", 0);
    showDialog (*dialog, juce::ModalCallbackFunction::create (deleteDialogCallback()));
}

void Murmex2AudioProcessorEditor::showDialog (juce::AlertWindow& dialog, juce::ModalComponentManager::Callback* answer)
{
    // On the panel rather than on the desktop, so that it scales with the editor.
    panel.addAndMakeVisible (dialog);
    // Centred in design coordinates, so it lands in the middle at any zoom.
    dialog.setCentrePosition (panel.getLocalBounds().getCentre());
    // Takes keyboard focus and deletes the dialog after its callback has run.
    dialog.enterModalState (true, answer, true);
}

std::function<void (int)> Murmex2AudioProcessorEditor::deleteDialogCallback()
{
    return [safeThis = SafePointer<Murmex2AudioProcessorEditor> (this)] (int result)
    {
        if (safeThis == nullptr || result != 1)
            return;

        // The library as it is now, which may have changed while the dialog was open.
        auto& presets = safeThis->audioProcessor.presetManager;
        auto deleted = juce::Result::ok();

        // The index is checked against the current list; when no preset is current any more, the
        // result stays ok, nothing is deleted and no alert shows.
        if (juce::isPositiveAndBelow (presets.currentIndex, presets.entries.size()))
            deleted = presets.deleteCurrentPreset();

        safeThis->updatePresetComboBox();
        safeThis->report ("Preset Not Deleted", deleted);
    };
}

juce::PopupMenu Murmex2AudioProcessorEditor::createMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookPreset);
    menu.addSectionHeader ("MURMEX 2");
    menu.addItem (downloadManual, "Download Manual...");
    menu.addSeparator();
    menu.addItem (showAbout, "About...");
    // The item's text is the maker's web address itself.
    menu.addItem (visitWebSite, makerWebAddress);
    menu.addSeparator();

    juce::PopupMenu zoomMenu;

    for (auto percent : zoomPercentages)
        zoomMenu.addItem (zoomItems + percent, juce::String (percent) + " %", true, juce::roundToInt (zoom * 100.0f) == percent);

    menu.addSubMenu ("Zoom", zoomMenu);
    return menu;
}

std::function<void (int)> Murmex2AudioProcessorEditor::menuCallback()
{
    return [safeThis = SafePointer<Murmex2AudioProcessorEditor> (this)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->menuItemChosen (result);
    };
}

void Murmex2AudioProcessorEditor::menuItemChosen (int result)
{
    // Any id above zoomItems is a zoom: 1150 becomes 1.5. A dismissed menu gives 0 and falls
    // through to default.
    if (result > zoomItems)
    {
        setZoom ((float) (result - zoomItems) / 100.0f);
        return;
    }

    switch (result)
    {
        case downloadManual: juce::URL (makerWebAddress + manualPath).launchInDefaultBrowser(); break;
        case showAbout:      aboutPanel->setVisible (true); break;
        case visitWebSite:   juce::URL (makerWebAddress).launchInDefaultBrowser(); break;
        default:             break;
    }
}

void Murmex2AudioProcessorEditor::report (const juce::String& title, const juce::Result& result)
{
    // With reportFailure set to null, failures are dropped without an alert.
    if (result.failed() && reportFailure != nullptr)
        reportFailure (title, result.getErrorMessage());
}

//==============================================================================
void Murmex2AudioProcessorEditor::paint (juce::Graphics& g)
{
    // Black behind the panel.
    g.fillAll (juce::Colours::black);
}

void Murmex2AudioProcessorEditor::paintPanel (juce::Graphics& g)
{
    // The zoom, a host scale and a HiDPI screen all show up as the context's
    // pixel density: render the artwork at that density once, so that it
    // stays sharp.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Rebuilds only when the density changes by more than 0.01, not on every paint.
    if (std::abs (scale - cacheScale) > 0.01f)
    {
        cacheScale = scale;
        rebuildCachedImages();
    }

    if (panelCache.isValid())
        g.drawImageTransformed (panelCache, juce::AffineTransform::scale (1.0f / cacheScale));
}

void Murmex2AudioProcessorEditor::paintOverlay (juce::Graphics& g)
{
    if (overlayCache.isValid())
        g.drawImageTransformed (overlayCache, juce::AffineTransform::scale (1.0f / cacheScale));
}

void Murmex2AudioProcessorEditor::rebuildCachedImages()
{
    const auto w = panel.getWidth();
    const auto h = panel.getHeight();
    const auto pixelWidth = juce::roundToInt ((float) w * cacheScale);
    const auto pixelHeight = juce::roundToInt ((float) h * cacheScale);

    // A panel with no size yet, or a density of zero, keeps the images it has.
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;

    const auto pixelTransform = juce::AffineTransform::scale (cacheScale);

    // Not cleared, because the fill below covers every pixel.
    panelCache = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, false);

    {
        juce::Graphics g (panelCache);
        g.addTransform (pixelTransform);

        // A plain teal under the texture: the panel stays opaque without it, and
        // at the edges, where the stretched texture covers pixels only partly.
        g.fillAll (juce::Colour (0xFF1C4542));
        g.drawImage (backgroundImage, 0, 0, w, h, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());

        for (auto* knob : { &volumeKnob, &filterTrackingKnob, &clusterPresetKnob, &swarmControlRangeKnob,
                            &filterFreqFloorKnob, &filterResonanceKnob, &filterSwarmFreqKnob, &filterEnvelopeKnob,
                            &filterDriveKnob, &pitchFloorKnob, &attackKnob, &decayKnob, &sustainKnob, &releaseKnob,
                            &pitchRangeKnob })
        {
            const auto b = knob->getBounds();
            // Six rings, 1.4 px apart, around a disc of 0.44 times the knob's smaller side. Each
            // is shifted 1.5 px right and 3.5 px down, so the shadow falls below the knob and
            // darkens towards it.
            const auto r = (float) juce::jmin (b.getWidth(), b.getHeight()) * 0.44f;
            const auto cx = (float) (b.getX() + b.getWidth() / 2);
            const auto cy = (float) (b.getY() + b.getHeight() / 2);

            for (auto k : { 8.4f, 7.0f, 5.6f, 4.2f, 2.8f, 1.4f })
            {
                g.setColour (juce::Colour (0x0C000000));
                g.fillEllipse (cx - r - k + 1.5f, cy - r - k + 3.5f, 2.0f * (r + k), 2.0f * (r + k));
            }
        }

        g.setColour (juce::Colour (0xFF0A0E0A));
        // The dark header strip behind the preset bar is 62 px high, with two lines under it.
        g.fillRect (0, 0, w, 62);
        g.setColour (juce::Colour (0xFF2E4A2C));
        g.fillRect (0, 61, w, 1);
        g.setColour (juce::Colour (0xFF162816));
        g.fillRect (0, 62, w, 2);

        g.setFont (monospaced (20.0f, juce::Font::bold));

        // Two faint copies either side of the title make its glow.
        const std::pair<juce::uint32, float> titleLayers[] { { 0x21AAE0A0, 7.0f }, { 0x21AAE0A0, 9.0f }, { 0xFFAAE0A0, 8.0f } };

        // The glow copies at x = 7 and x = 9 are drawn first, and the solid title at x = 8 last,
        // on top of them.
        for (const auto& [colour, x] : titleLayers)
        {
            g.setColour (juce::Colour (colour));
            g.drawText ("MURMEX", juce::Rectangle<float> (x, 7.0f, 185.0f, 26.0f), juce::Justification::centredLeft, true);
        }

        g.setFont (monospaced (13.0f, juce::Font::bold));
        g.setColour (juce::Colour (0xFF7ACC88));
        g.drawText ("2", juce::Rectangle<float> (103.0f, 5.0f, 20.0f, 18.0f), juce::Justification::centredLeft, true);

        g.setFont (monospaced (9.0f));
        g.setColour (juce::Colour (0xFF3A6050));
        g.drawText ("synthesizer", juce::Rectangle<float> (9.0f, 36.0f, 175.0f, 12.0f), juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (0xFF2E4A2C));
        g.fillRect (220, 10, 1, 42);

        // A screw head: a drop shadow, the head, a shade from the top, a highlight towards the
        // lower right, a rim and a slot with a thin light edge.
        const auto drawScrew = [&g] (float cx, float cy)
        {
            const juce::Rectangle<float> head (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);

            g.setColour (juce::Colour (0x73000000));
            g.fillEllipse (cx - 6.5f, cy - 5.0f, 13.0f, 13.0f);
            g.setColour (juce::Colour (0xFF28180A));
            g.fillEllipse (head);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xB2000000), cx, cy - 6.0f,
                                                     juce::Colour (0x00000000), cx, cy + 2.4f, false));
            g.fillEllipse (head);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), cx, cy,
                                                     juce::Colour (0x4C907050), cx + 3.6f, cy + 3.6f, true));
            g.fillEllipse (head);
            g.setColour (juce::Colour (0x8C907050));
            g.drawEllipse (cx - 5.5f, cy - 5.5f, 11.0f, 11.0f, 0.8f);
            g.setColour (juce::Colour (0xFF100800));
            g.fillRect (cx - 4.0f, cy - 1.0f, 8.0f, 2.0f);
            g.setColour (juce::Colour (0x14FFFFFF));
            g.fillRect (cx - 4.0f, cy - 1.0f, 8.0f, 1.0f);
        };

        drawScrew (30.0f, 80.0f);
        drawScrew ((float) w - 30.0f, 80.0f);
        drawScrew (30.0f, (float) h - 30.0f);
        drawScrew ((float) w - 30.0f, (float) h - 30.0f);

        g.setColour (juce::Colours::white);
        g.setFont (20.0f);

        // above shifts a control's own bounds up by the given distance; below places a box of the
        // same size directly under the control.
        const auto above = [] (const juce::Component& c, int distance) { return c.getBounds().translated (0, -distance); };
        const auto below = [] (const juce::Component& c) { return c.getBounds().translated (0, c.getHeight()); };

        const std::pair<const char*, juce::Rectangle<int>> labels[] {
            { "V", above (volumeKnob, 45) },
            { "+/-", above (filterTrackingKnob, 45) },
            { "I", above (interruptButton, 33) },
            { "T", above (filterTrackingSwitch, 33) },
            { "F/SW", above (filterSwarmFreqKnob, 65) },
            { "F", above (filterFreqFloorKnob, 45) },
            { "Q", above (filterResonanceKnob, 45) },
            { "N", above (filterEnvelopeKnob, 45) },
            { "D", above (filterDriveKnob, 45) },
            { "C", above (clusterPresetKnob, 45) },
            { "R", above (swarmControlRangeKnob, 45) },
            { "X", above (swarmFilterSwitch, 22) },
            { "On/Off", above (powerSwitch, 22) },
            { "F", above (pitchFloorKnob, 45) },
            { "R", above (pitchRangeKnob, 45) },
            { "A", above (attackKnob, 45) },
            { "D", above (decayKnob, 45) },
            { "S", above (sustainKnob, 45) },
            { "R", above (releaseKnob, 45) },
            { "Saw/Sin", sinSawSwitch.getBounds().translated (-20, 22).withWidth (100) },
            { "A", below (aButton) },
            { "B", below (bButton) },
        };

        for (const auto& [text, area] : labels)
            g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);
    }

    // Cleared to transparent, since only the vignette and the credit are drawn on it.
    overlayCache = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, true);

    juce::Graphics g (overlayCache);
    g.addTransform (pixelTransform);

    // Radial from the centre out to the corner; the 0.6 stop keeps the inner part clear and
    // darkens only the edges.
    juce::ColourGradient vignette (juce::Colour (0x00000000), (float) w * 0.5f, (float) h * 0.5f,
                                   juce::Colour (0x61000000), 0.0f, 0.0f, true);
    vignette.addColour (0.6, juce::Colour (0x00000000));
    g.setGradientFill (vignette);
    g.fillRect (0, 0, w, h);

    // fromUTF8 reads the literal's escaped bytes as UTF-8 rather than in the platform's narrow
    // encoding.
    const auto credit = juce::String::fromUTF8 ("Design e DSP \xc2\xb7 Orvandi");
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    // A dark copy one pixel lower and to the right sits under the light text as its shadow.
    g.setColour (juce::Colour (0x80000000));
    g.drawFittedText (credit, { w - 255, h - 16, 248, 14 }, juce::Justification::centredRight, 1, 0.0f);
    g.setColour (juce::Colour (0x66FFFFFF));
    g.drawFittedText (credit, { w - 256, h - 17, 248, 14 }, juce::Justification::centredRight, 1, 0.0f);
}

//==============================================================================
juce::Image renderEditorSnapshot (Murmex2AudioProcessor& processor, float scale, float zoom)
{
    // Built off screen: isShowing is false, so the resize marks no zoom to remember and the
    // destructor writes no settings.
    Murmex2AudioProcessorEditor editor (processor);
    editor.resizeForZoom (zoom);
    // The image is the editor's size times scale: zoom 1 at scale 2 gives 1800 x 1380 for a 900 x
    // 690 panel.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale), true);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, true);
    return image;
}
