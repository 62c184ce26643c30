/*
 * Exercises the plugin editor against a live processor and a preset library on disk, through
 * fixture helpers that find the editor's children by tooltip, button name or type. Each test
 * builds editors with makeEditor, so any failure the editor reports lands in the failures list.
 * The tests drive controls, timer ticks and the dialog and menu callbacks directly. They then
 * check parameter values, preset manager state, files under the fixture's root and painted pixels.
 * Tests that need a library call writePresets before making the editor, and call timerCallback
 * wherever the editor must catch up with state changed behind its back. The helpers in the
 * anonymous namespace compare images pixel by pixel or by edge sharpness.
 */
#include "EditorSupport.h"

#include "editor/EditorSettings.h"

#include <functional>
#include <thread>

namespace
{
    // How sharp the title is in a picture of the panel at a pixel density: the
    // squared steps in brightness from pixel to pixel across it, summed.
    double titleEdgeEnergy (const juce::Image& image, float density)
    {
        // Summing squared steps rewards sharp edges: a brightness jump d taken in one pixel adds
        // d², while the same jump blurred over n pixels adds n·(d/n)² = d²/n. A resampled title
        // therefore scores lower than one drawn at full resolution.
        double sum = 0.0;

        // The region is the panel's top-left 60 by 125 units, scaled and truncated. At density 2
        // that is 120 rows by 249 neighbouring pairs, and at 0.75 it is 45 rows by 92 pairs.
        for (int y = 0; y < (int) (60.0f * density); ++y)
            for (int x = 1; x < (int) (125.0f * density); ++x)
                sum += juce::square (image.getPixelAt (x, y).getBrightness() - image.getPixelAt (x - 1, y).getBrightness());

        return sum;
    }

    // Produces a resampled, larger copy whose edges come out softer than those of an image drawn
    // at that size, giving the baseline that the sharpness checks must beat by a factor of two.
    juce::Image enlarged (const juce::Image& image, float factor)
    {
        // The size is rounded to whole pixels, so a 900 by 690 image at factor 2 gives 1800 by
        // 1380. The final true starts it fully transparent.
        juce::Image bigger (juce::Image::ARGB, juce::roundToInt ((float) image.getWidth() * factor),
                            juce::roundToInt ((float) image.getHeight() * factor), true);
        juce::Graphics g (bigger);
        g.drawImageTransformed (image, juce::AffineTransform::scale (factor));
        return bigger;
    }

    // Pixels that differ between two images within their top-left width x height.
    int countDifferingPixels (const juce::Image& a, const juce::Image& b, int width, int height)
    {
        // Both images must cover at least width x height. Callers pass the smaller panel area when
        // the editor adds a partial row below it.
        const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
        int differing = 0;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += pixelsA.getPixelColour (x, y) != pixelsB.getPixelColour (x, y) ? 1 : 0;

        return differing;
    }

    // Searches only the panel's direct children and returns the first alert window found, or null.
    // A dialog added to the desktop or nested deeper would not be found.
    juce::AlertWindow* dialogOn (juce::Component& panel)
    {
        for (auto* child : panel.getChildren())
            if (auto* dialog = dynamic_cast<juce::AlertWindow*> (child))
                return dialog;

        return nullptr;
    }

    // A component and its children as the screen shows them.
    juce::Image paintWhole (juce::Component& c)
    {
        // Starts from a transparent image of the component's size. Passing true ignores the
        // component's own alpha, so the result matches what the screen would show of it and all
        // its children.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }
}

//==============================================================================
class EditorTest : public EditorFixture
{
protected:
    // The failure hook captures this, so the fixture must outlive every editor it makes; tests
    // keep editors local for that reason. Messages are stored as "title: message", which lets a
    // test match a title prefix such as "Preset Not Saved: ".
    std::unique_ptr<Murmex2AudioProcessorEditor> makeEditor()
    {
        auto editor = std::make_unique<Murmex2AudioProcessorEditor> (*processor);
        editor->reportFailure = [this] (const juce::String& title, const juce::String& message)
        {
            failures.add (title + ": " + message);
        };
        return editor;
    }

    // A, B in "Factory" and C in "User", told apart by their volume; A is loaded.
    void writePresets()
    {
        // Volume is set before each save so the three files differ: A stores -10, B -20 and C -30.
        // Later tests rely on A's -10 to clear the modified marker.
        for (auto [name, folder, volume] : { std::tuple { "A", "Factory", -10.0f }, { "B", "Factory", -20.0f },
                                             { "C", "User", -30.0f } })
        {
            set (ParamIDs::volume, volume);
            ASSERT_TRUE (presets().savePreset (name, folder).wasOk());
        }

        // Saving made the last preset current, so A is loaded again. The index order is A, B, C,
        // and the box IDs are those indices plus one.
        presets().loadPresetByIndex (0);
        ASSERT_EQ (presets().currentIndex, 0);
    }

    PresetManager& presets() { return processor->presetManager; }

    // The real value is mapped into the parameter's 0 to 1 range and sent as if from the host, so
    // attachments and listeners see it. The id must name a parameter in apvts.
    void set (const char* id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void renderBlock()
    {
        // A single silent-sized block of two channels with no MIDI is enough for the processor to
        // act on flags the editor set, such as a stop request or a held gate.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Leaves something in the undo history, for the actions that must clear it.
    void makeUndoable()
    {
        // Increments a property through the processor's undo manager, then closes the transaction
        // so canUndo becomes true. A later check that canUndo is false proves that the action
        // under test cleared the history.
        undoProbe.setProperty ("x", (int) undoProbe["x"] + 1, &processor->undoManager);
        processor->undoManager.beginNewTransaction();
    }

    // Builds root/folder/name plus the preset extension, the same path the preset manager writes
    // and reads.
    juce::File presetFile (const char* folder, const char* name) const
    {
        return root.folder.getChildFile (folder).getChildFile (name + PresetManager::EXT);
    }

    // The box is the only PresetComboBox. The pitch ribbon is the first RibbonSlider, and the
    // second is the swarm ribbon.
    static PresetComboBox& box (Murmex2AudioProcessorEditor& editor) { return nthOfType<PresetComboBox> (editor); }
    static RibbonSlider& pitchRibbon (Murmex2AudioProcessorEditor& editor) { return nthOfType<RibbonSlider> (editor, 0); }

    // Collects every "title: message" the editors report; tests that expect silence assert it is
    // empty.
    juce::StringArray failures;
    // A tree that exists only to put entries into the undo history; it is not attached to the
    // processor's state.
    juce::ValueTree undoProbe { "UndoProbe" };
};

//==============================================================================
TEST_F (EditorTest, LaysOutEveryControlOnTheFixedPanel)
{
    // At the default zoom of 100 % the editor is exactly the 900 by 690 panel, so child bounds are
    // in panel units.
    auto editor = makeEditor();
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 900, 690));

    struct Row { const char* tooltip; juce::Rectangle<int> bounds; };

    const Row byTooltip[] {
        { "Volume", { 50, 85, 70, 70 } },                    { "Filter Tracking", { 790, 85, 70, 70 } },
        { "Filter/Swarm Frequency", { 397, 215, 105, 105 } }, { "Filter Frequency Floor", { 157, 232, 70, 70 } },
        { "Filter Resonance", { 277, 232, 70, 70 } },        { "Filter Envelope", { 552, 232, 70, 70 } },
        { "Filter Drive", { 672, 232, 70, 70 } },            { "Cluster Preset", { 305, 145, 70, 70 } },
        { "Swarm Control Range", { 525, 145, 70, 70 } },     { "Pitch Floor", { 50, 335, 70, 70 } },
        { "Pitch Range", { 790, 335, 70, 70 } },             { "Attack", { 235, 335, 70, 70 } },
        { "Decay", { 355, 335, 70, 70 } },                   { "Sustain", { 475, 335, 70, 70 } },
        { "Release", { 595, 335, 70, 70 } },                 { "Audio Signal Interrupt", { 141, 106, 28, 28 } },
        { "Swarm/Filter Control", { 415, 135, 55, 55 } },    { "Filter Tracking On/Off", { 731, 96, 55, 55 } },
        { "Power On/Off", { 790, 230, 55, 55 } },            { "Sin/Saw", { 50, 567, 55, 55 } },
        { "A Button", { 790, 579, 35, 35 } },                { "B Button", { 835, 579, 35, 35 } },
    };

    // Each control is found by its tooltip, so a renamed tooltip fails here as a missing control
    // rather than as a wrong position.
    for (const auto& row : byTooltip)
        EXPECT_EQ (withTooltip (*editor, row.tooltip).getBounds(), row.bounds) << row.tooltip;

    // Eight 35-pixel oscillator buttons share row 85, with their left edges about 55.6 units
    // apart, rounded.
    const int oscX[] { 227, 282, 338, 393, 449, 505, 560, 616 };

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (withTooltip (*editor, "Osc " + juce::String (k + 1)).getBounds(),
                   juce::Rectangle<int> (oscX[k], 85, 35, 35)) << "Osc " << k + 1;

    EXPECT_EQ (pitchRibbon (*editor).getBounds(), juce::Rectangle<int> (50, 440, 810, 128));
    EXPECT_EQ (nthOfType<RibbonSlider> (*editor, 1).getBounds(), juce::Rectangle<int> (128, 552, 661, 105));

    const std::pair<const char*, juce::Rectangle<int>> presetBar[] {
        { "MENU", { 130, 15, 75, 32 } }, { "<", { 238, 15, 28, 32 } },   { ">", { 700, 15, 28, 32 } },
        { "SAV", { 734, 15, 40, 32 } },  { "DEL", { 780, 15, 34, 32 } }, { "OVR", { 820, 15, 34, 32 } },
        { "RST", { 860, 15, 34, 32 } },
    };

    for (const auto& [name, bounds] : presetBar)
        EXPECT_EQ (named (*editor, name).getBounds(), bounds) << name;

    EXPECT_EQ (box (*editor).getBounds(), juce::Rectangle<int> (272, 15, 422, 32));
    // The About panel covers the whole panel so that, when shown, it hides every control beneath
    // it.
    EXPECT_EQ (nthOfType<AboutPanel> (*editor).getBounds(), panelOf (*editor).getLocalBounds());
}

TEST_F (EditorTest, ControlsCarryTheirTooltipsTextsAndStackingOrder)
{
    auto editor = makeEditor();
    const auto& children = panelOf (*editor).getChildren();
    // A child's index is its place in the z-order; a higher index paints later and sits on top.
    const auto indexOf = [&] (juce::Component& c) { return children.indexOf (&c); };

    // Knobs, oscillator buttons, interrupt button, switches, A and B, ribbons,
    // preset bar, About panel: each group above the one before.
    juce::Array<juce::Component*> expectedOrder;

    for (auto* tip : { "Volume", "Pitch Range", "Osc 1", "Osc 8", "Audio Signal Interrupt", "Filter Tracking On/Off",
                       "Sin/Saw", "A Button", "B Button" })
        expectedOrder.add (&withTooltip (*editor, tip));

    expectedOrder.add (&pitchRibbon (*editor));
    expectedOrder.add (&nthOfType<RibbonSlider> (*editor, 1));

    for (auto* name : { "<", "RST" })
        expectedOrder.add (&named (*editor, name));

    expectedOrder.add (&box (*editor));
    expectedOrder.add (&named (*editor, "MENU"));
    expectedOrder.add (&nthOfType<AboutPanel> (*editor));

    // Each neighbouring pair must rise strictly, so any group inserted out of place breaks the
    // chain at that position.
    for (int i = 1; i < expectedOrder.size(); ++i)
        EXPECT_LT (indexOf (*expectedOrder[i - 1]), indexOf (*expectedOrder[i])) << "position " << i;

    // The tooltip window stays above everything, the About panel included.
    EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (children.getLast()), nullptr);
    EXPECT_FALSE (nthOfType<AboutPanel> (*editor).isVisible());

    juce::StringArray buttons;

    for (auto* tip : { "Osc 1", "Osc 2", "Osc 3", "Osc 4", "Osc 5", "Osc 6", "Osc 7", "Osc 8", "Audio Signal Interrupt",
                       "Filter Tracking On/Off", "Swarm/Filter Control", "Power On/Off", "Sin/Saw", "A Button", "B Button" })
        buttons.add (dynamic_cast<juce::Button&> (withTooltip (*editor, tip)).getButtonText());

    // The texts read in the same order as the tooltip list above, so a mismatch shows which button
    // changed.
    EXPECT_EQ (buttons.joinIntoString (" "), "1 2 3 4 5 6 7 8 I T X Power Sin/Saw A B");

    // Ribbons and the preset bar have no tooltip.
    EXPECT_TRUE (pitchRibbon (*editor).getTooltip().isEmpty());
    EXPECT_TRUE (nthOfType<RibbonSlider> (*editor, 1).getTooltip().isEmpty());
    EXPECT_TRUE (box (*editor).getTooltip().isEmpty());

    for (auto* name : { "MENU", "<", ">", "SAV", "DEL", "OVR", "RST" })
        EXPECT_TRUE (dynamic_cast<juce::Button&> (named (*editor, name)).getTooltip().isEmpty()) << name;
}

TEST_F (EditorTest, EveryControlDrivesItsOwnParameterOnly)
{
    auto editor = makeEditor();
    // Reads every parameter's raw value in table order, so before and after can be compared index
    // by index.
    const auto values = [this]
    {
        std::vector<float> v;

        for (const auto& parameterRow : parameterTable)
            v.push_back (raw (parameterRow.id));

        return v;
    };

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const juce::String id (parameterTable[i].id);
        // Ribbons are picked by type. Oscillator ids take their fourth character as the button
        // number after "Osc ". Every other control is expected to carry its parameter id as its
        // tooltip.
        auto& control = id == ParamIDs::pitchRibbon ? pitchRibbon (*editor)
                      : id == ParamIDs::swarmRibbon ? nthOfType<RibbonSlider> (*editor, 1)
                      : id.startsWith ("Osc") ? withTooltip (*editor, "Osc " + id.substring (3, 4))
                                              : withTooltip (*editor, id);
        const auto before = values();

        // A slider goes to its maximum, or to its minimum when it already sits at the maximum, so
        // the move always changes the value.
        if (auto* slider = dynamic_cast<juce::Slider*> (&control))
            slider->setValue (slider->getValue() < slider->getMaximum() ? slider->getMaximum() : slider->getMinimum(),
                              juce::sendNotificationSync);
        else
            dynamic_cast<juce::Button&> (control).setToggleState (raw (id.toRawUTF8()) == 0.0f, juce::sendNotificationSync);

        const auto after = values();

        // For each parameter j, it must have changed exactly when it belongs to the control moved,
        // parameter i.
        for (size_t j = 0; j < after.size(); ++j)
            EXPECT_EQ (after[j] != before[j], i == j) << "moving the control of " << id << " changed " << parameterTable[j].id;
    }
}

//==============================================================================
TEST_F (EditorTest, PitchRibbonGatesANoteOnlyWhileAButtonIsOff)
{
    auto& voice = *processor->voice;
    // The ribbon's gate plays note number 0. Sounding means the voice holds that note with its key
    // down.
    const auto gateSounding = [&voice] { return voice.getCurrentlyPlayingNote() == 0 && voice.isKeyDown(); };

    struct Case { float aWhilePressed, aWhileReleased; bool noteOn, noteOffAtRelease; };

    // The cases are: A off throughout, so the note starts and stops; A on throughout, so no note;
    // and A switched on before release, so the note starts and is left held.
    for (const auto& c : { Case { 0.0f, 0.0f, true, true }, Case { 1.0f, 1.0f, false, false },
                           Case { 0.0f, 1.0f, true, false } })
    {
        SCOPED_TRACE (testing::Message() << "A " << c.aWhilePressed << " then " << c.aWhileReleased);
        // Clears the voice after the previous case, so each case starts silent.
        processor->synth.allNotesOff (0, false);
        auto editor = makeEditor();
        auto& ribbon = pitchRibbon (*editor);

        set (ParamIDs::aButton, c.aWhilePressed);
        // The point (300, 60) lies inside the 810 by 128 ribbon.
        ribbon.mouseDown (mouseAt (ribbon, 300, 60));
        // The gate flag follows the touch whatever the A button says; only the note depends on A.
        EXPECT_TRUE (processor->ribbonGateDown.load());
        EXPECT_EQ (gateSounding(), c.noteOn);

        set (ParamIDs::aButton, c.aWhileReleased);
        ribbon.mouseUp (mouseAt (ribbon, 300, 60));
        EXPECT_FALSE (processor->ribbonGateDown.load());
        EXPECT_EQ (gateSounding(), c.noteOn && ! c.noteOffAtRelease);
    }
}

TEST_F (EditorTest, TimerReleasesAGateThatAClosedEditorLeftHeld)
{
    set (ParamIDs::aButton, 0.0f);
    auto& voice = *processor->voice;

    {
        auto editor = makeEditor();
        // The editor is destroyed while the ribbon is still touched, leaving the gate held with no
        // editor to lift it.
        pitchRibbon (*editor).onTouch (true);
        ASSERT_TRUE (voice.isKeyDown());
    }

    // Rendering alone does not release the gate. Only an editor's timer does, which the next
    // editor provides.
    renderBlock();
    EXPECT_TRUE (processor->ribbonGateDown.load());
    EXPECT_TRUE (voice.isKeyDown());

    auto next = makeEditor();
    next->timerCallback();
    EXPECT_FALSE (processor->ribbonGateDown.load());
    EXPECT_FALSE (voice.isKeyDown());

    // The note-off allows the release tail.
    renderBlock();
    EXPECT_TRUE (voice.isVoiceActive());
}

TEST_F (EditorTest, PitchFloorKnobIsLockedExactlyWhileAButtonIsOn)
{
    auto editor = makeEditor();
    auto& pitchFloor = withTooltip (*editor, "Pitch Floor");
    auto& aButton = dynamic_cast<juce::Button&> (withTooltip (*editor, "A Button"));

    // Alternating twice checks both transitions in each direction, each applied by a timer tick.
    for (auto on : { true, false, true, false })
    {
        aButton.setToggleState (on, juce::sendNotificationSync);
        editor->timerCallback();
        EXPECT_EQ (pitchFloor.isEnabled(), ! on) << "A " << on;
    }
}

// A new editor is in step with the processor from its first paint: a snapshot
// taken at once shows what the live editor shows after its timer has run.
TEST_F (EditorTest, NewEditorShowsTheProcessorsStateBeforeItsFirstTick)
{
    writePresets();
    // A's saved volume is -10, so -9.5 makes the state differ from the preset, and the A button
    // locks the pitch floor knob.
    set (ParamIDs::volume, -9.5f);
    set (ParamIDs::aButton, 1.0f);

    // The snapshot is taken before any editor exists, so it must derive everything from the
    // processor alone.
    const auto snapshot = renderEditorSnapshot (*processor);

    auto editor = makeEditor();
    // These hold before any tick: the constructor itself reads the lock and the modified marker.
    EXPECT_FALSE (withTooltip (*editor, "Pitch Floor").isEnabled());
    EXPECT_EQ (box (*editor).getText(), "* A");

    editor->timerCallback();
    const auto live = paintWhole (*editor);
    ASSERT_EQ (live.getBounds(), snapshot.getBounds());
    // Zero differing pixels proves that the tick changes nothing the snapshot did not already
    // show.
    EXPECT_EQ (countDifferingPixels (live, snapshot, live.getWidth(), live.getHeight()), 0);
}

TEST_F (EditorTest, ModifiedMarkerFollowsTheSnapshotWithinOneTick)
{
    writePresets();
    auto editor = makeEditor();
    auto& presetBox = box (*editor);
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "A");

    // Through a knob, the way a user changes it.
    auto& volume = dynamic_cast<juce::Slider&> (withTooltip (*editor, "Volume"));
    // Going through the slider exercises its attachment: -9.5 differs from A's stored -10, so the
    // next tick shows the marker.
    volume.setValue (-9.5, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "* A");
    // While the marker shows, no item is selected, so the box text is free of the preset list.
    EXPECT_EQ (presetBox.getSelectedId(), 0);

    // Nothing is ticked in the list while the marker shows.
    const auto menu = presetBox.createPopupMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        EXPECT_FALSE (it.getItem().isTicked) << it.getItem().text;

    // Returning to A's exact value clears the marker on the next tick and reselects ID 1.
    volume.setValue (-10.0, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "A");
    EXPECT_EQ (presetBox.getSelectedId(), 1);

    // A switch counts as much as a knob; with no preset name the marker shows the unsaved text.
    presets().currentIndex = -1;
    presets().currentPresetName.clear();
    set (ParamIDs::sinSaw, 0.0f);
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "* -- unsaved --");

    // With no snapshot there is nothing to differ from.
    click (*editor, "RST");
    set (ParamIDs::volume, 6.0f);
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "-- unsaved --");
}

// A host chooses presets and restores states without the editor: the box
// shows what is current within one tick, even where every value stays.
TEST_F (EditorTest, PresetBoxFollowsPresetsAndStatesTheHostChose)
{
    writePresets();
    auto editor = makeEditor();
    auto& presetBox = box (*editor);
    editor->timerCallback();
    // Captures a state naming A, to be restored later while the values already match A.
    const auto stateOfA = presets().createStateXml();

    // A preset from the host's own browser, found in the library.
    ASSERT_TRUE (presets().loadPresetFile (presetFile ("Factory", "B")).wasOk());
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "B");
    EXPECT_EQ (presetBox.getSelectedId(), 2);

    // A state naming another preset with the same values as now.
    set (ParamIDs::volume, -10.0f);
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "* B");
    // Restoring A changes no value, so the tick must notice the change of name and not only a
    // change of values.
    ASSERT_TRUE (presets().restoreState (*stateOfA));
    editor->timerCallback();
    EXPECT_EQ (presetBox.getText(), "A");
    EXPECT_EQ (presetBox.getSelectedId(), 1);

    // A preset another instance saved, loaded by the host: the list grows.
    ASSERT_TRUE (presetFile ("Factory", "A").copyFileTo (presetFile ("User", "D")));
    ASSERT_TRUE (presets().loadPresetFile (presetFile ("User", "D")).wasOk());
    editor->timerCallback();
    EXPECT_EQ (presetBox.getNumItems(), 4);
    EXPECT_EQ (presetBox.getText(), "D");
}

TEST_F (EditorTest, UndoAndRedoKeysAcceptNoExtraModifier)
{
    auto editor = makeEditor();
    auto& undo = processor->undoManager;

    // Two transactions set x to 1 and then 2, so undo and redo swing it between those values.
    juce::ValueTree tree ("T");
    tree.setProperty ("x", 1, &undo);
    undo.beginNewTransaction();
    tree.setProperty ("x", 2, &undo);
    undo.beginNewTransaction();

    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    struct Case { int keyCode; int modifiers; bool handled; int xAfter; };

    // The cases run in order on one history. Undo takes x to 1, redo back to 2, capitalised undo
    // to 1 and redo to 2. Unhandled keys leave x at 2. The last case, with only a mouse button
    // held beyond command, undoes to 1.
    const Case cases[] {
        { 'z', command, true, 1 },
        { 'z', command | shift, true, 2 },
        { 'Z', command, true, 1 },                 // caps lock
        { 'Y', command, true, 2 },                 // caps lock
        { 'z', command | alt, false, 2 },
        { 'Z', command | shift | alt, false, 2 },
        { 'z', 0, false, 2 },
        { 'z', shift, false, 2 },
        { 'y', command | shift, false, 2 },
        { 'x', command, false, 2 },
        { 'z', command | juce::ModifierKeys::leftButtonModifier, true, 1 },
    };

    for (const auto& c : cases)
    {
        // keyCode and modifiers come straight from the case, with no text character, as a key
        // event would arrive.
        EXPECT_EQ (editor->keyPressed (juce::KeyPress (c.keyCode, juce::ModifierKeys (c.modifiers), 0)), c.handled)
            << (char) c.keyCode << " with modifiers " << c.modifiers;
        EXPECT_EQ ((int) tree["x"], c.xAfter) << (char) c.keyCode << " with modifiers " << c.modifiers;
    }
}

TEST_F (EditorTest, InterruptButtonAsksTheAudioCallbackToStop)
{
    set (ParamIDs::aButton, 0.0f);
    auto editor = makeEditor();
    // Holds a note so that the stop request has a voice to act on.
    pitchRibbon (*editor).onTouch (true);

    // The click only raises a flag; the voice is stopped on the audio thread.
    dynamic_cast<juce::Button&> (withTooltip (*editor, "Audio Signal Interrupt")).onClick();
    EXPECT_TRUE (processor->voiceStopRequest.load());

    // The next block consumes the request, clears the flag and marks the voice as released.
    renderBlock();
    EXPECT_FALSE (processor->voiceStopRequest.load());
    EXPECT_TRUE (processor->voice->releaseHeld);
}

//==============================================================================
TEST_F (EditorTest, PresetBoxListsEveryPresetAndItsPopupGroupsThemByFolder)
{
    writePresets();
    auto editor = makeEditor();
    auto& presetBox = box (*editor);

    EXPECT_EQ (presetBox.getNumItems(), 3);
    // A was loaded last by writePresets, so it is index 0 and therefore ID 1.
    EXPECT_EQ (presetBox.getSelectedId(), 1);
    EXPECT_EQ (presetBox.getTextWhenNothingSelected(), "-- no preset --");

    const auto menu = presetBox.createPopupMenu();
    juce::StringArray layout;

    // The top level holds only folder submenus. Items inside carry the IDs the box uses, and only
    // the current preset is ticked.
    for (juce::PopupMenu::MenuItemIterator folders (menu); folders.next();)
    {
        const auto& folder = folders.getItem();
        ASSERT_NE (folder.subMenu, nullptr) << folder.text;
        layout.add (folder.text + ":");

        for (juce::PopupMenu::MenuItemIterator items (*folder.subMenu); items.next();)
        {
            const auto& item = items.getItem();
            layout.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " ticked" : ""));
        }
    }

    EXPECT_EQ (layout, juce::StringArray ({ "Factory:", "1 A ticked", "2 B", "User:", "3 C" }));

    // A choice from the popup loads that preset once the change arrives.
    makeUndoable();
    // ID 2 is B. The load is queued, so pending messages must be dispatched before checking; the
    // load also clears the undo history.
    presetBox.popupMenuFinished (2);
    dispatchPendingMessages();
    EXPECT_EQ (presets().currentIndex, 1);
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -20.0f);
    EXPECT_FALSE (processor->undoManager.canUndo());

    // Dismissing the popup changes nothing.
    presetBox.popupMenuFinished (0);
    dispatchPendingMessages();
    EXPECT_EQ (presets().currentIndex, 1);

    // A preset whose file has gone loads nothing, and the box says so.
    ASSERT_TRUE (presetFile ("User", "C").deleteFile());
    presetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (presets().currentIndex, 1);
    EXPECT_EQ (presetBox.getText(), "B");
}

// The box's text with no preset current may read like a preset's name: it
// must select nothing, and choosing that preset must still load it.
TEST_F (EditorTest, TextWithNoPresetCurrentSelectsNoPresetOfTheSameName)
{
    writePresets();

    // These presets are named exactly as the box's texts for the unsaved and modified states, so
    // that a name lookup would wrongly select them.
    for (auto* name : { "-- unsaved --", "* A" })
        ASSERT_TRUE (presets().savePreset (name, "User").wasOk());

    // Saving made the last saved preset current, so A is loaded again.
    presets().loadPresetByIndex (0);
    auto editor = makeEditor();
    auto& presetBox = box (*editor);

    const struct { const char* situation; std::function<void()> apply; const char* text; } cases[] {
        { "reset", [&] { click (*editor, "RST"); }, "-- unsaved --" },
        { "modified", [&] { presets().loadPresetByIndex (0); set (ParamIDs::volume, -1.0f); editor->timerCallback(); }, "* A" },
        { "restored name in another folder", [&] {
              // A restored state names B in a folder that has no B. The box shows the name but
              // must not select the Factory B.
              presets().currentIndex = -1;
              presets().currentPresetName = "B";
              presets().currentPresetFolder = "Gone";
              editor->updatePresetComboBox();
          }, "B" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        c.apply();
        EXPECT_EQ (presetBox.getText(), c.text);
        EXPECT_EQ (presetBox.getSelectedId(), 0);

        const auto menu = presetBox.createPopupMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            EXPECT_FALSE (it.getItem().isTicked) << it.getItem().text;
    }

    // Finds the library entry whose name equals the unsaved text, which the box is showing right
    // now.
    click (*editor, "RST");
    int namesake = 0;

    while (namesake < presets().entries.size() && presets().entries[namesake].name != PresetManager::UNSAVED)
        ++namesake;

    ASSERT_LT (namesake, presets().entries.size());
    // The box IDs are index plus one, so choosing that entry must load it even though its name
    // equals the current text.
    presetBox.popupMenuFinished (namesake + 1);
    dispatchPendingMessages();

    EXPECT_EQ (presets().currentIndex, namesake);
    EXPECT_EQ (presetBox.getSelectedId(), namesake + 1);
}

TEST_F (EditorTest, StepButtonsWrapAroundTheLibrary)
{
    writePresets();
    auto editor = makeEditor();

    struct Case { int startIndex; const char* button; int expectedIndex; };

    // Stepping wraps at both ends: from 0 back to 2 and from 2 forward to 0. With no current
    // preset, "<" starts from the last entry and ">" from the first.
    for (const auto& c : { Case { 0, "<", 2 }, Case { 2, ">", 0 }, Case { 1, ">", 2 }, Case { 1, "<", 0 },
                           Case { -1, "<", 2 }, Case { -1, ">", 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.button << " from " << c.startIndex);

        if (c.startIndex >= 0)
            presets().loadPresetByIndex (c.startIndex);
        else
            click (*editor, "RST");

        // Each step must also clear the undo history, as every preset load does.
        makeUndoable();
        click (*editor, c.button);

        EXPECT_EQ (presets().currentIndex, c.expectedIndex);
        EXPECT_EQ (box (*editor).getText(), presets().entries[c.expectedIndex].name);
        EXPECT_FALSE (processor->undoManager.canUndo());
    }
}

TEST_F (EditorTest, EmptyLibraryStillRefreshesTheBox)
{
    // The library is empty: writePresets is not called here, so no preset files exist.
    auto editor = makeEditor();
    makeUndoable();

    // Stepping, deleting or overwriting with no presets leaves nothing current, and the box still
    // shows the unsaved text.
    for (auto* button : { "<", ">", "DEL", "OVR" })
    {
        click (*editor, button);
        EXPECT_EQ (box (*editor).getText(), "-- unsaved --") << button;
        EXPECT_EQ (presets().currentIndex, -1) << button;
    }

    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (box (*editor).createPopupMenu().getNumItems(), 0);
    // Searching the whole root finds no preset file, proving that the overwrite wrote nothing.
    EXPECT_EQ (root.folder.findChildFiles (juce::File::findFiles, true, "*" + PresetManager::EXT).size(), 0);
}

TEST_F (EditorTest, ResetForgetsThePresetAndKeepsEveryValueInTheTree)
{
    writePresets();
    auto editor = makeEditor();
    // The values differ from A's, so the box shows the modified marker before reset.
    set (ParamIDs::volume, -5.0f);
    set (ParamIDs::filterDrive, 7.0f);
    editor->timerCallback();
    ASSERT_EQ (box (*editor).getText(), "* A");

    click (*editor, "RST");

    EXPECT_EQ (box (*editor).getText(), "-- unsaved --");
    EXPECT_EQ (presets().currentIndex, -1);
    EXPECT_TRUE (presets().currentPresetName.isEmpty());
    EXPECT_FALSE (processor->undoManager.canUndo());
    // Reset forgets only the preset; parameter values keep what the panel shows.
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -5.0f);

    // The state a host stores now brings back the values the panel shows.
    juce::MemoryBlock state;
    // A state saved after reset and restored into a fresh processor on the same root must
    // reproduce every raw value. That proves reset leaves the values intact in the state it saves.
    processor->getStateInformation (state);
    Murmex2AudioProcessor restored (root.folder);
    restored.setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& parameterRow : parameterTable)
        EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue (parameterRow.id)->load(), raw (parameterRow.id)) << parameterRow.id;

    // Reset left no snapshot, so a tick shows no marker.
    editor->timerCallback();
    EXPECT_EQ (box (*editor).getText(), "-- unsaved --");

    // Nothing to overwrite.
    const auto before = root.folder.findChildFiles (juce::File::findFiles, true, "*");
    click (*editor, "OVR");
    EXPECT_EQ (root.folder.findChildFiles (juce::File::findFiles, true, "*"), before);
}

TEST_F (EditorTest, OverwriteSavesIntoTheCurrentPresetsOwnFolder)
{
    writePresets();
    auto editor = makeEditor();
    // A is in Factory; overwriting must write there and not create a User copy.
    set (ParamIDs::volume, -3.0f);
    click (*editor, "OVR");

    EXPECT_EQ (box (*editor).getText(), "A");
    EXPECT_FALSE (presetFile ("User", "A").exists());
    set (ParamIDs::volume, 0.0f);
    // Reloading A after setting volume to 0 brings back -3, showing the overwrite really stored
    // the new value.
    presets().loadPresetByIndex (0);
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -3.0f);

    // A restored name that matches no preset goes into its kept folder, or into "User".
    for (auto [folder, expectedFolder] : { std::pair { "Factory", "Factory" }, { "", "User" } })
    {
        presets().currentIndex = -1;
        presets().currentPresetName = "Lost";
        presets().currentPresetFolder = folder;
        click (*editor, "OVR");
        EXPECT_TRUE (presetFile (expectedFolder, "Lost").existsAsFile()) << expectedFolder;
        EXPECT_EQ (box (*editor).getText(), "Lost");
        // Each case's file is removed and the library rescanned, so the next case starts without a
        // "Lost" entry.
        ASSERT_TRUE (presetFile (expectedFolder, "Lost").deleteFile());
        presets().rescan();
    }

    // The unsaved text itself is not a name to overwrite.
    presets().currentIndex = -1;
    presets().currentPresetName = PresetManager::UNSAVED;
    presets().currentPresetFolder = "User";
    click (*editor, "OVR");
    EXPECT_FALSE (presetFile ("User", "-- unsaved --").exists());
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

TEST_F (EditorTest, SaveDialogSavesAUserPresetUnderTheTrimmedName)
{
    writePresets();
    auto editor = makeEditor();
    // The callback takes the dialog's result and the typed name; a result of 0 is cancel.
    const auto answer = editor->saveDialogCallback();

    // Cancelled, or a blank name: nothing happens.
    answer (0, "Nope");
    answer (1, "   ");
    EXPECT_EQ (presets().entries.size(), 3);

    set (ParamIDs::volume, -7.0f);
    // Surrounding spaces are trimmed, so this saves User/A beside Factory/A, and the new User
    // entry becomes current.
    answer (1, "  A  ");
    EXPECT_TRUE (presetFile ("User", "A").existsAsFile());
    EXPECT_EQ (presets().currentPresetFolder, "User");
    EXPECT_EQ (box (*editor).getText(), "A");
    EXPECT_EQ (box (*editor).getSelectedId(), presets().currentIndex + 1);

    // The proposed name with no preset current is a name like any other.
    click (*editor, "RST");
    answer (1, PresetManager::UNSAVED);
    EXPECT_TRUE (presetFile ("User", "-- unsaved --").existsAsFile());
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

TEST_F (EditorTest, SaveDialogReportsARefusedOrFailedSaveAndKeepsTheCurrentPreset)
{
    writePresets();
    auto editor = makeEditor();
    const auto answer = editor->saveDialogCallback();

    // A folder where the file should go makes the write fail.
    const auto blocked = presetFile ("User", "Blocked");
    // A directory at the target path makes writing the preset file fail.
    ASSERT_TRUE (blocked.createDirectory().wasOk());

    struct Case { juce::String name, mentioned; };

    // Each case gives one reported failure naming its cause: a slash, the reserved "..", or the
    // blocked path.
    for (const auto& c : { Case { "a/b", "cannot contain /" }, Case { "..", "cannot be a preset name" },
                           Case { "Blocked", blocked.getFullPathName() } })
    {
        failures.clear();
        answer (1, c.name);

        ASSERT_EQ (failures.size(), 1) << c.name;
        EXPECT_TRUE (failures[0].startsWith ("Preset Not Saved: ")) << failures[0];
        EXPECT_TRUE (failures[0].contains (c.mentioned)) << failures[0];
        // A refused save must leave A current and shown.
        EXPECT_EQ (presets().currentIndex, 0) << c.name;
        EXPECT_EQ (presets().currentPresetName, "A") << c.name;
        EXPECT_EQ (box (*editor).getText(), "A") << c.name;
    }

    EXPECT_EQ (presets().entries.size(), 3);
}

TEST_F (EditorTest, DeleteDialogRemovesTheCurrentPresetOnlyWhenConfirmed)
{
    writePresets();
    auto editor = makeEditor();
    // The values are made to differ from A's, so the test can check that delete keeps them.
    set (ParamIDs::volume, -4.0f);
    const auto answer = editor->deleteDialogCallback();

    // 0 is the cancel answer: the file and the current index stay.
    answer (0);
    EXPECT_TRUE (presetFile ("Factory", "A").existsAsFile());
    EXPECT_EQ (presets().currentIndex, 0);

    // Confirming deletes the file and drops the entry, leaving nothing current while the values
    // stay as they were.
    answer (1);
    EXPECT_FALSE (presetFile ("Factory", "A").exists());
    EXPECT_EQ (presets().currentIndex, -1);
    EXPECT_EQ (presets().entries.size(), 2);
    EXPECT_EQ (box (*editor).getText(), "-- unsaved --");
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -4.0f);

    // Confirmed again with no preset current, which the library may have become meanwhile.
    answer (1);
    EXPECT_EQ (presets().entries.size(), 2);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

TEST_F (EditorTest, MenuOffersManualAboutWebSiteAndZoom)
{
    auto editor = makeEditor();
    juce::StringArray items;

    // Section headers and separators are told apart from items, whose ID is listed with their
    // text. The zoom submenu's own item has ID 0.
    const auto menu = editor->createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.isSectionHeader ? "header " + item.text
                                        : item.isSeparator ? juce::String ("separator")
                                                           : juce::String (item.itemID) + " " + item.text);
    }

    EXPECT_EQ (items, juce::StringArray ({ "header MURMEX 2", "1 Download Manual...", "separator", "2 About...",
                                           "3 https://halvenor.example", "separator", "0 Zoom" }));

    auto& about = nthOfType<AboutPanel> (*editor);
    const auto answer = editor->menuCallback();

    // A result of 0, a dismissed menu, leaves the About panel hidden.
    answer (0);
    EXPECT_FALSE (about.isVisible());

    // ID 2 is About, which shows the panel; its close handler hides it again.
    answer (2);
    EXPECT_TRUE (about.isVisible());

    about.onClose();
    EXPECT_FALSE (about.isVisible());
}

TEST_F (EditorTest, AnswersArrivingAfterTheEditorClosedAreDropped)
{
    writePresets();
    auto editor = makeEditor();
    const auto save = editor->saveDialogCallback();
    const auto remove = editor->deleteDialogCallback();
    const auto menu = editor->menuCallback();
    // The callbacks are taken before the editor is destroyed. Answers arriving after that must do
    // nothing and must not touch the dead editor.
    editor.reset();

    save (1, "Late");
    remove (1);
    menu (2);

    // No save, delete or About action took effect: no file was written, A still exists and A is
    // still current.
    EXPECT_FALSE (presetFile ("User", "Late").exists());
    EXPECT_TRUE (presetFile ("Factory", "A").existsAsFile());
    EXPECT_EQ (presets().currentIndex, 0);
}

//==============================================================================
TEST_F (EditorTest, OpensAndClosesRepeatedlyWhileTheAudioThreadPlays)
{
    std::atomic<bool> running { true };

    // The audio thread renders blocks without pause until told to stop, while the loop below
    // creates and destroys editors on this thread.
    std::thread audio ([this, &running]
    {
        juce::AudioBuffer<float> buffer (2, 256);

        for (int block = 0; running.load(); ++block)
        {
            // Even blocks start note 48 + block % 24; odd blocks stop the note the previous block
            // started, cycling through 24 pitches.
            auto midi = block % 2 == 0 ? noteOn (48 + block % 24) : noteOff (48 + (block - 1) % 24);
            processor->processBlock (buffer, midi);
        }
    });

    // Each of the 200 editors toggles A, touches the ribbon in two iterations out of three, ticks
    // and moves volume, then is destroyed.
    for (int i = 0; i < 200; ++i)
    {
        auto editor = makeEditor();
        set (ParamIDs::aButton, (float) (i % 2));
        pitchRibbon (*editor).onTouch (i % 3 != 0);
        editor->timerCallback();
        dynamic_cast<juce::Slider&> (withTooltip (*editor, "Volume")).setValue (-(float) (i % 40));
    }

    // The thread is stopped and joined before checking, so the processor is no longer shared.
    running.store (false);
    audio.join();

    EXPECT_FALSE (processor->ribbonGateDown.load());
}

// The labels printed beside the lever switches keep at least one pixel of bare
// panel between their ink and the lever, raised or lowered.
TEST_F (EditorTest, LeverSwitchesStandClearOfTheirLabels)
{
    auto editor = makeEditor();

    // Only the panel's own paint runs, not its children, so the image holds the texture and the
    // printed labels without the levers.
    juce::Image panel (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (panel);
        panelOf (*editor).paint (g);
    }

    // The bare texture, laid as the panel lays it: where the panel differs, ink was printed.
    juce::Image bare (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        // The same texture and fill colour, drawn stretched over the editor's size, give the panel
        // without ink.
        const auto texture = juce::ImageFileFormat::loadFrom (juce::File (MURMEX2_SOURCE_DIR "/resources/panel_background.jpg"));
        juce::Graphics g (bare);
        g.fillAll (juce::Colour (0xFF1C4542));
        g.drawImage (texture, 0, 0, bare.getWidth(), bare.getHeight(), 0, 0, texture.getWidth(), texture.getHeight());
    }

    // Any pixel where the painted panel differs from the bare texture counts as ink.
    const auto inkAt = [&] (int x, int y) { return panel.getPixelAt (x, y) != bare.getPixelAt (x, y); };

    for (const auto* tooltip : { "Swarm/Filter Control", "Power On/Off", "Sin/Saw" })
    {
        auto& lever = dynamic_cast<juce::ToggleButton&> (withTooltip (*editor, tooltip));
        const auto origin = lever.getPosition();

        // The label reaches into the switch's square, so the check is not empty.
        int inkInside = 0;

        // Counts ink within the lever's square. The check below only means something if some label
        // ink lies that close.
        for (int y = 0; y < lever.getHeight(); ++y)
            for (int x = 0; x < lever.getWidth(); ++x)
                inkInside += inkAt (origin.x + x, origin.y + y) ? 1 : 0;

        EXPECT_GT (inkInside, 10) << tooltip;

        // Both lever states are drawn on their own; wherever a drawn pixel is not fully
        // transparent, its 3 by 3 neighbourhood on the panel must hold no ink.
        for (const auto on : { true, false })
        {
            lever.setToggleState (on, juce::dontSendNotification);
            const auto drawn = lever.createComponentSnapshot (lever.getLocalBounds(), true, 1.0f);
            int touching = 0;

            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                    if (drawn.getPixelAt (x, y).getAlpha() > 0)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                touching += inkAt (origin.x + x + dx, origin.y + y + dy) ? 1 : 0;

            EXPECT_EQ (touching, 0) << tooltip << (on ? " raised" : " lowered");
        }
    }
}

//==============================================================================
TEST_F (EditorTest, SnapshotPaintsTheWholePanelSharplyAtTheScreensDensity)
{
    writePresets();
    const auto snapshot = renderEditorSnapshot (*processor);
    // At density 1 the snapshot is the 900 by 690 panel.
    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (0, 0, 900, 690));

    // The corners, the centre and a point near the lower left must be fully opaque: the panel
    // covers every pixel.
    for (auto [x, y] : { std::pair { 0, 0 }, { 899, 689 }, { 450, 345 }, { 5, 600 } })
        EXPECT_EQ (snapshot.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;

    // Children are painted: the preset box draws its name and arrow in pale
    // green over the dark title bar.
    int textPixels = 0;

    // This area is the preset box's bounds from the layout test. Pixels with green above 0x80 come
    // from its text and arrow.
    for (int y = 15; y < 47; ++y)
        for (int x = 272; x < 694; ++x)
            textPixels += snapshot.getPixelAt (x, y).getGreen() > 0x80 ? 1 : 0;

    EXPECT_GT (textPixels, 10);

    // At twice the density the title (no child lies over it) is drawn again,
    // not enlarged: its edges are far sharper than those of the normal
    // snapshot scaled up.
    const auto hiDpi = renderEditorSnapshot (*processor, 2.0f);
    // Density 2 doubles both sides of the image.
    ASSERT_EQ (hiDpi.getBounds(), juce::Rectangle<int> (0, 0, 1800, 1380));

    // The energy must exceed twice that of the 100 % snapshot enlarged, which would only match if
    // the title had been scaled rather than redrawn.
    EXPECT_GT (titleEdgeEnergy (hiDpi, 2.0f), 2.0 * titleEdgeEnergy (enlarged (snapshot, 2.0f), 2.0f));
}

//==============================================================================
// The zoom and a host's scale multiply: in the size the host shows, in where a
// click lands and how far a drag turns a knob, and in the pixels, which are
// those of the whole panel drawn at the product's density, as sharp.
TEST_F (EditorTest, ZoomAndHostScaleMultiplyInSizeInputAndPixels)
{
    // Filter Drive's centre on the panel, and a drag up by 40 panel units.
    const juce::Point<float> knobCentre (707.0f, 267.0f);
    // Forty panel units upward, scaled by density, so the knob should turn by the same amount at
    // every size.
    const auto dragLength = 40.0f;
    std::optional<float> moveAtUnity;
    // The 100 % snapshot serves as the baseline for the sharpness checks at high density.
    const auto unity = renderEditorSnapshot (*processor);

    for (const auto zoom : { 1.0f, 0.75f, 1.5f, 2.0f })
    {
        for (const auto scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << "zoom " << zoom << ", host scale " << scale);
            // Zoom and host scale multiply: for example 0.75 × 2 gives density 1.5, and 2 × 2
            // gives 4.
            const auto density = zoom * scale;

            // A plain visible component plays the host's window, holding the editor at the host's
            // scale.
            juce::Component window;
            window.setVisible (true);
            auto editor = makeEditor();
            window.addAndMakeVisible (*editor);
            editor->setScaleFactor (scale);
            editor->setZoom (zoom);
            EXPECT_EQ (editor->getZoom(), zoom);

            // The panel exactly; the editor around it in whole pixels of its own
            // (at 75 % the panel's 517.5 rows take 518).
            auto& panel = panelOf (*editor);
            // The panel maps onto exactly 900 × density by 690 × density, with no rounding.
            EXPECT_EQ (window.getLocalArea (&panel, panel.getLocalBounds().toFloat()),
                       juce::Rectangle<float> (900.0f * density, 690.0f * density));

            const auto shown = window.getLocalArea (editor.get(), editor->getLocalBounds());
            // Width rounds the full product. Height rounds the zoomed panel up before the scale:
            // at zoom 0.75 the 517.5 rows become 518, and with scale 2 they become 1036.
            EXPECT_EQ (shown, juce::Rectangle<int> (juce::roundToInt (900.0f * density),
                                                    juce::roundToInt (std::ceil (690.0f * zoom) * scale)));

            window.setSize (shown.getWidth(), shown.getHeight());
            const auto image = paintWhole (window);

            // Compared over the panel's whole pixels: the half row below it at 75 % is the editor's.
            const auto reference = renderEditorSnapshot (*processor, density);
            // Truncation keeps only whole panel pixels, 517 rows at zoom 0.75 and scale 1, leaving
            // out the editor's partial row.
            EXPECT_EQ (countDifferingPixels (image, reference, (int) (900.0f * density), (int) (690.0f * density)), 0);

            // Drawn again at the density, not enlarged from 100 %.
            if (density >= 2.0f)
            {
                EXPECT_GT (titleEdgeEnergy (image, density), 2.0 * titleEdgeEnergy (enlarged (unity, density), density));
            }

            // The knob is found where the host shows it, and dragged in the host's pixels.
            set (ParamIDs::filterDrive, 1.0f);
            // The knob's panel centre, scaled into the window's pixels, where the host would show
            // it.
            const auto start = (knobCentre * density).roundToInt();
            const auto end = start - juce::Point<int> (0, juce::roundToInt (dragLength * density));
            // getComponentAt descends to the topmost child at the point, so a misplaced transform
            // would hit the wrong control or none.
            auto* knob = dynamic_cast<juce::Slider*> (window.getComponentAt (start));
            ASSERT_NE (knob, nullptr);
            EXPECT_EQ (knob->getTooltip(), "Filter Drive");

            const auto at = [&] (juce::Point<int> point)
            {
                // Window pixels are converted into the knob's own coordinates, through every scale
                // between the two.
                const auto local = knob->getLocalPoint (&window, point.toFloat()).roundToInt();
                return mouseAt (*knob, local.x, local.y);
            };

            knob->mouseDown (at (start));
            knob->mouseDrag (at (end));
            knob->mouseUp (at (end));

            // The change must be large and, within 1e-4, equal to the first combination's, so the
            // drag is measured in panel units whatever the density.
            const auto move = raw (ParamIDs::filterDrive) - 1.0f;
            EXPECT_GT (move, 0.5f);

            if (! moveAtUnity.has_value())
                moveAtUnity = move;

            EXPECT_NEAR (move, *moveAtUnity, 1.0e-4f);
        }
    }
}

TEST_F (EditorTest, ZoomMenuTicksTheCurrentLevelAndResizesTheEditor)
{
    auto editor = makeEditor();

    // Finds the item named Zoom that has a submenu; with none it returns an empty menu, which
    // fails the comparisons.
    const auto zoomMenu = [&editor]
    {
        const auto menu = editor->createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Zoom" && it.getItem().subMenu != nullptr)
                return *it.getItem().subMenu;

        return juce::PopupMenu();
    };

    // The items as they read, the ticked one marked.
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text + (it.getItem().isTicked ? " ticked" : ""));

        return items;
    };

    // Builds the expected six levels from 75 % to 200 %, marking only the given one as ticked.
    const auto ticking = [] (const juce::String& current)
    {
        juce::StringArray items;

        for (const juce::String item : { "75 %", "100 %", "125 %", "150 %", "175 %", "200 %" })
            items.add (item + (item == current ? " ticked" : ""));

        return items;
    };

    EXPECT_EQ (itemsOf (zoomMenu()), ticking ("100 %"));

    struct Level { const char* item; int width, height; };

    // Heights are 690 × zoom rounded up: 517.5 becomes 518 at 75 %, 862.5 becomes 863 at 125 % and
    // 1207.5 becomes 1208 at 175 %.
    for (const auto& level : { Level { "150 %", 1350, 1035 }, Level { "75 %", 675, 518 }, Level { "125 %", 1125, 863 },
                               Level { "200 %", 1800, 1380 }, Level { "175 %", 1575, 1208 }, Level { "100 %", 900, 690 } })
    {
        SCOPED_TRACE (level.item);
        int itemID = 0;
        const auto menu = zoomMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == level.item)
                itemID = it.getItem().itemID;

        ASSERT_NE (itemID, 0);
        // The menu callback is answered with the zoom item's ID, as if the user had chosen it.
        editor->menuCallback() (itemID);

        const juce::Rectangle<int> expected (level.width, level.height);
        EXPECT_EQ (editor->getBounds(), expected);
        EXPECT_EQ (itemsOf (zoomMenu()), ticking (level.item));

        // A host that checks the size against the editor's limits keeps it.
        auto checked = expected;
        // With the expected size as both the new and the old bounds and no edge dragged, the
        // constrainer must leave it unchanged.
        editor->getConstrainer()->checkBounds (checked, expected, {}, false, false, false, false);
        EXPECT_EQ (checked, expected);
    }
}

// A host's frame dragged to any size gets the panel's shape within the zoom's
// limits, and the zoom follows the width.
TEST_F (EditorTest, HostResizesKeepThePanelsShapeAndSetTheZoom)
{
    auto editor = makeEditor();
    auto& panel = panelOf (*editor);

    struct Case { juce::Rectangle<int> asked, given; };

    // Width decides and height follows the panel's shape. 1000 gives zoom 1.111 and 690 × 1.111 =
    // 766.7, rounded up to 767. 903 gives 692.3, so 693. Sizes beyond the limits clamp to 200 % at
    // 1800 by 1380 and 75 % at 675 by 518.
    for (const auto& c : { Case { { 1000, 700 }, { 1000, 767 } }, Case { { 3000, 3000 }, { 1800, 1380 } },
                           Case { { 100, 100 }, { 675, 518 } }, Case { { 903, 600 }, { 903, 693 } } })
    {
        SCOPED_TRACE (testing::Message() << "asked " << c.asked.toString());
        editor->setBoundsConstrained (c.asked);

        EXPECT_EQ (editor->getBounds(), c.given);
        EXPECT_FLOAT_EQ (editor->getZoom(), (float) c.given.getWidth() / 900.0f);

        // The panel fills the width and is never cut below.
        const auto area = editor->getLocalArea (&panel, panel.getLocalBounds().toFloat());
        EXPECT_FLOAT_EQ (area.getWidth(), (float) c.given.getWidth());
        EXPECT_LE (area.getHeight(), (float) c.given.getHeight());
        // Rounding the height up keeps the whole panel visible, with less than one pixel of editor
        // below it.
        EXPECT_GT (area.getHeight(), (float) c.given.getHeight() - 1.0f);
    }
}

TEST_F (EditorTest, NewEditorsOpenAtTheLastChosenZoom)
{
    // The zoom is stored in a settings file beside the preset root, not in the plugin state.
    const auto settings = root.base.getChildFile ("Murmex2.settings");
    ASSERT_EQ (EditorSettings::fileBeside (processor->presetManager.getRoot()), settings);

    juce::MemoryBlock stateBefore;
    processor->getStateInformation (stateBefore);

    EXPECT_EQ (makeEditor()->getZoom(), 1.0f);
    // An editor that lives for a single statement still writes the zoom chosen on it, so the next
    // editor opens at 1.5.
    makeEditor()->setZoom (1.5f);

    auto editor = makeEditor();
    EXPECT_EQ (editor->getZoom(), 1.5f);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (1350, 1035));

    // Clamped, when chosen and so when remembered.
    for (auto [chosen, kept] : { std::pair { 3.0f, 2.0f }, { 0.1f, 0.75f } })
    {
        editor->setZoom (chosen);
        EXPECT_EQ (editor->getZoom(), kept) << chosen;
        EXPECT_EQ (makeEditor()->getZoom(), kept) << chosen;
    }

    // A snapshot at its own zoom leaves the remembered one alone, and the state
    // a host stores knows nothing of the zoom.
    EXPECT_EQ (renderEditorSnapshot (*processor, 1.0f, 2.0f).getBounds(), juce::Rectangle<int> (1800, 1380));
    EXPECT_EQ (makeEditor()->getZoom(), 0.75f);

    juce::MemoryBlock stateAfter;
    processor->getStateInformation (stateAfter);
    // The saved state is byte for byte the same after zoom changes.
    EXPECT_EQ (stateAfter, stateBefore);

    // A file that cannot be read or written opens at 100 % and shows no error.
    ASSERT_TRUE (settings.deleteFile());
    ASSERT_TRUE (settings.getChildFile ("in the way").createDirectory().wasOk());
    // The zoom still applies to this editor; only remembering it fails, and nothing is reported.
    editor->setZoom (1.25f);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (1125, 863));
    EXPECT_EQ (makeEditor()->getZoom(), 1.0f);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

// The save and delete dialogs sit on the panel, so that they scale with it;
// they stay modal and go with the editor when it closes.
TEST_F (EditorTest, DialogsOpenModalOnThePanelAndCloseWithTheEditor)
{
    // JUCE's alert windows measure the screen as they are built.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display, e.g. xvfb-run";

    writePresets();
    auto editor = makeEditor();
    // At zoom 2 a desktop dialog would stay small; one placed on the panel grows with it.
    editor->setZoom (2.0f);
    auto& panel = panelOf (*editor);

    click (*editor, "SAV");
    auto* save = dialogOn (panel);
    ASSERT_NE (save, nullptr);
    EXPECT_FALSE (save->isOnDesktop());
    EXPECT_TRUE (save->isCurrentlyModal());
    EXPECT_EQ (save->getBounds().getCentre(), panel.getLocalBounds().getCentre());
    // The name field is prefilled with the current preset's name.
    EXPECT_EQ (save->getTextEditorContents ("name"), "A");

    // Answered as its Save button answers: the preset is saved and the dialog deleted.
    save->getTextEditor ("name")->setText ("Scaled");
    // The result 1 is what the Save button gives. Pending messages run the callback, which saves
    // the preset and deletes the dialog.
    save->exitModalState (1);
    dispatchPendingMessages();
    EXPECT_TRUE (presetFile ("User", "Scaled").existsAsFile());
    EXPECT_EQ (dialogOn (panel), nullptr);

    click (*editor, "DEL");
    auto* remove = dialogOn (panel);
    ASSERT_NE (remove, nullptr);
    EXPECT_TRUE (remove->isCurrentlyModal());

    // Closing the editor with the delete dialog open must end its modal state without deleting the
    // current preset, Scaled.
    editor.reset();
    dispatchPendingMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_TRUE (presetFile ("User", "Scaled").existsAsFile());
}
