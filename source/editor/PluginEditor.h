#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "AboutPanel.h"
#include "skin/LookButton.h"
#include "skin/LookKnob.h"
#include "skin/LookPreset.h"
#include "skin/LookSwitch.h"
#include "plugin/PluginProcessor.h"
#include "skin/RibbonSlider.h"

// The preset box: its popup groups the presets by folder, one submenu per run
// of entries with the same folder name.
class PresetComboBox : public juce::ComboBox
{
public:
    void showPopup() override;

    // Shows text with no preset selected, whatever the presets are called:
    // JUCE's setText would select a preset of that name instead.
    void showUnselectedText (const juce::String& text);

    // The preset list as the popup shows it, the selected preset ticked.
    juce::PopupMenu createPopupMenu() const;

    // What the popup does with its result: a chosen preset is selected, and the
    // change reaches the box's owner asynchronously.
    void popupMenuFinished (int result);

    const juce::Array<PresetEntry>* presets = nullptr;
    juce::LookAndFeel* menuLookAndFeel = nullptr;
};

//==============================================================================
// The editor shows the 900 x 690 panel scaled by its zoom; a host's own scale
// (setScaleFactor) multiplies with it. It opens at the zoom the musician last
// chose, in any format.
class Murmex2AudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer
{
public:
    explicit Murmex2AudioProcessorEditor (Murmex2AudioProcessor&);
    ~Murmex2AudioProcessorEditor() override;

    // The panel's size at 100 %.
    static constexpr int panelWidth = 900, panelHeight = 690;

    // Fills what the panel leaves bare when a host forces another shape.
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Whatever sets the editor's size sets the zoom: width / 900.
    void resized() override;

    float getZoom() const noexcept;

    // Resizes the editor to the zoom, clamped to 0.75 ... 2, and remembers it
    // for the editors opened next.
    void setZoom (float zoom);

    // The editor's size at a zoom (clamped), as the Zoom menu gives it.
    static juce::Point<int> sizeForZoom (float zoom);

    // Keeps the pitch-ribbon gate, the Pitch Floor lock and the modified marker
    // in step with the processor.
    void timerCallback() override;

    void updatePresetComboBox();

    // The MENU popup and the answers of the preset bar's asynchronous dialogs and
    // menu. The callbacks hold the editor through a safe pointer, so an answer
    // that comes after the editor has closed is dropped.
    juce::PopupMenu createMenu();
    std::function<void (int)> menuCallback();
    std::function<void (int, const juce::String&)> saveDialogCallback();
    std::function<void (int)> deleteDialogCallback();

    // Tells the user that a preset could not be saved or deleted; an alert
    // window unless replaced.
    std::function<void (const juce::String& title, const juce::String& message)> reportFailure;

private:
    friend juce::Image renderEditorSnapshot (Murmex2AudioProcessor&, float, float);

    // Everything on show, laid out at 900 x 690 whatever the zoom; the editor
    // scales it as one, so clicks, menus and dialogs scale with it.
    struct Panel : public juce::Component
    {
        explicit Panel (Murmex2AudioProcessorEditor& e) : editor (e) {}

        void paint (juce::Graphics& g) override { editor.paintPanel (g); }
        void paintOverChildren (juce::Graphics& g) override { editor.paintOverlay (g); }
        void resized() override { editor.layOutPanel(); }

        Murmex2AudioProcessorEditor& editor;
    };

    // The zoom's limits and the panel's shape on whole pixels: each width has
    // one height, the one the Zoom menu's sizes have, so that a host that
    // checks a size keeps those as they are.
    struct PanelShape : public juce::ComponentBoundsConstrainer
    {
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void initMainUI();
    void makeKnob (juce::Slider& knob, std::unique_ptr<SliderAttachment>& attachment, juce::String paramID,
                   float minimum, float maximum);
    void rebuildCachedImages();
    void layOutPanel();
    void paintPanel (juce::Graphics&);
    void paintOverlay (juce::Graphics&);

    // The editor's size for a zoom, without remembering it.
    void resizeForZoom (float zoom);
    void rememberZoom();

    // The preset bar's controls, in the order they are stacked.
    std::array<juce::Component*, 8> presetBar();

    void gateRibbon (bool held);
    bool differsFromSnapshot() const;
    juce::String presetNameShown() const;

    void stepPreset (int direction);
    juce::Result savePresetAs (const juce::String& name, const juce::String& folder);
    juce::Result overwritePreset();
    void resetPreset();
    void showSaveDialog();
    void showDeleteDialog();
    void showDialog (juce::AlertWindow& dialog, juce::ModalComponentManager::Callback* answer);
    void menuItemChosen (int result);
    void report (const juce::String& title, const juce::Result& result);

    LookKnob lookKnob;
    LookSwitch lookSwitch;
    LookButton lookButton;
    LookButtonW lookButtonW;
    LookPreset lookPreset;

    Panel panel { *this };
    PanelShape panelShape;
    float zoom = 1.0f;

    // A size set while on screen (a host's frame or a window's corner dragged)
    // is remembered once it has held still for a moment.
    bool zoomToRemember = false;
    juce::uint32 lastResizeTime = 0;

    juce::Image backgroundImage;
    juce::Image panelCache, overlayCache;

    // The artwork is rendered at the pixel density it was last painted at.
    float cacheScale = 1.0f;

    juce::Slider volumeKnob, filterTrackingKnob, clusterPresetKnob, swarmControlRangeKnob, filterFreqFloorKnob,
                 filterResonanceKnob, filterSwarmFreqKnob, filterEnvelopeKnob, filterDriveKnob, pitchFloorKnob,
                 attackKnob, decayKnob, sustainKnob, releaseKnob, pitchRangeKnob;

    RibbonSlider swarmRibbon, pitchRibbon;

    std::unique_ptr<SliderAttachment> volumeAttachment, filterTrackingAttachment, clusterPresetAttachment,
                                      swarmControlRangeAttachment, filterFreqFloorAttachment, filterResonanceAttachment,
                                      filterSwarmFreqAttachment, filterEnvelopeAttachment, filterDriveAttachment,
                                      pitchFloorAttachment, attackAttachment, decayAttachment, sustainAttachment,
                                      releaseAttachment, pitchRangeAttachment, pitchRibbonAttachment,
                                      swarmRibbonAttachment;

    juce::TextButton interruptButton { "I" };
    std::array<juce::ToggleButton, 8> oscButtons;
    juce::ToggleButton filterTrackingSwitch { "T" };
    juce::ToggleButton swarmFilterSwitch { "X" };
    juce::ToggleButton powerSwitch { "Power" };
    juce::ToggleButton sinSawSwitch { "Sin/Saw" };
    juce::ToggleButton aButton { "A" };
    juce::ToggleButton bButton { "B" };

    std::unique_ptr<ButtonAttachment> filterTrackingSwitchAttachment, swarmFilterSwitchAttachment,
                                      powerSwitchAttachment, sinSawSwitchAttachment, aButtonAttachment,
                                      bButtonAttachment;
    std::array<std::unique_ptr<ButtonAttachment>, 8> oscButtonAttachments;

    juce::TextButton prevPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton savePresetButton { "SAV" };
    juce::TextButton deletePresetButton { "DEL" };
    juce::TextButton overwritePresetButton { "OVR" };
    juce::TextButton resetButton { "RST" };
    juce::TextButton menuButton { "MENU" };
    PresetComboBox presetBox;

    std::unique_ptr<AboutPanel> aboutPanel;

    Murmex2AudioProcessor& audioProcessor;

    // Where the zoom is remembered for the musician.
    const juce::File settingsFile;
    bool modifiedShown = false;
    juce::uint32 presetChangesShown = 0;

    juce::TooltipWindow tooltipWindow { &panel, 500 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Murmex2AudioProcessorEditor)
};

// The whole editor at a zoom, children included, painted headless into an
// image at the given pixel density; the zoom is not remembered.
juce::Image renderEditorSnapshot (Murmex2AudioProcessor&, float scale = 1.0f, float zoom = 1.0f);
