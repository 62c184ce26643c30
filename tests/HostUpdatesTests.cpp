/*
 * Drives a real editor's sliders, buttons and ribbon with synthetic mouse events and checks what
 * HostUpdates queues for the host. The queue is read back through takeEdits as strings such as
 * "begin Filter Drive" or "Volume = 0.200". The fixture owns a HostUpdates on the processor,
 * counts its onEdit calls and holds an EditorEvents, which one test removes for a moment to make a
 * change count as the host's. The tests cover gestures from each kind of control and actions that
 * must queue no edits but may raise the values-changed flag. They also cover dropping queued edits
 * while still closing begun gestures, and a queue that overflows.
 */
#include "EditorSupport.h"

#include "HostUpdates.h"

namespace
{
    using Edit = HostUpdates::Edit;

    // edit.index indexes parameterTable, so it must be a valid row. Gesture edits show only the
    // name; value edits show the plain value with three decimals.
    juce::String describe (const Edit& edit)
    {
        const juce::String name (parameterTable[edit.index].id);

        switch (edit.kind)
        {
            case Edit::gestureBegin: return "begin " + name;
            case Edit::gestureEnd:   return "end " + name;
            // Breaks out to the value formatting below the switch.
            case Edit::valueChange:  break;
        }

        return name + " = " + juce::String (edit.value, 3);
    }

    // A single drag step of dy pixels from (35, 35) and release. The first test shows a negative
    // dy raises Filter Drive above its default of 3.
    void drag (juce::Slider& knob, int dy)
    {
        knob.mouseDown (mouseAt (knob, 35, 35));
        knob.mouseDrag (mouseAt (knob, 35, 35 + dy));
        knob.mouseUp (mouseAt (knob, 35, 35 + dy));
    }
}

// The editor's controls and the instrument's own changes as a host hears of
// them: knob turns, switch clicks and ribbon slides as gestures, everything
// else only as values changed.
class HostUpdatesTest : public EditorFixture
{
protected:
    HostUpdatesTest()
    {
        // Counting announcements lets a test check that edits were signalled as well as queued.
        updates.onEdit = [this] { ++editsAnnounced; };
    }

    // Drains the queue, so a second call returns nothing until new edits arrive.
    juce::StringArray take()
    {
        juce::StringArray heard;
        updates.takeEdits ([&heard] (const Edit& edit) { heard.add (describe (edit)); });
        return heard;
    }

    HostUpdates updates { *processor };
    int editsAnnounced = 0;

    // The test plays the editor's part: its changes are the instrument's own.
    std::optional<HostUpdates::EditorEvents> editorEvents { std::in_place };
};

TEST_F (HostUpdatesTest, EveryKindOfControlReachesTheHostAsBeginValuesEnd)
{
    Murmex2AudioProcessorEditor editor (*processor);

    auto& drive = dynamic_cast<juce::Slider&> (withTooltip (editor, "Filter Drive"));
    drag (drive, -30);

    auto heard = take();
    // A drag may queue several values, so only the first entry and the last two are pinned.
    ASSERT_GE (heard.size(), 3);
    EXPECT_EQ (heard[0], "begin Filter Drive");
    // The final queued value must equal the parameter's current value, formatted the same way.
    EXPECT_EQ (heard[heard.size() - 2], "Filter Drive = " + juce::String (raw (ParamIDs::filterDrive), 3));
    EXPECT_EQ (heard[heard.size() - 1], "end Filter Drive");
    EXPECT_GT (raw (ParamIDs::filterDrive), 3.0f);

    // A double click back to the default is one gesture too.
    drive.mouseDoubleClick (mouseAt (drive, 35, 35));
    // A double click resets Filter Drive to its default of 3, hence "3.000", and is still wrapped
    // in begin and end.
    EXPECT_EQ (take(), juce::StringArray ({ "begin Filter Drive", "Filter Drive = 3.000", "end Filter Drive" }));

    dynamic_cast<juce::Button&> (withTooltip (editor, "Sin/Saw")).triggerClick();
    // triggerClick delivers the click as a message, so pending messages must be dispatched before
    // any edit exists.
    dispatchPendingMessages();
    EXPECT_EQ (take(), juce::StringArray ({ "begin Sin/Saw", "Sin/Saw = 0.000", "end Sin/Saw" }));

    // Index 1 picks the second RibbonSlider, the swarm ribbon. The expected list pins the exact
    // values it sends for a press at x 300 and a drag to x 529.
    auto& swarm = nthOfType<RibbonSlider> (editor, 1);
    swarm.mouseDown (mouseAt (swarm, 300, 50));
    swarm.mouseDrag (mouseAt (swarm, 529, 50));
    swarm.mouseUp (mouseAt (swarm, 529, 50));
    EXPECT_EQ (take(), juce::StringArray ({ "begin Swarm Ribbon", "Swarm Ribbon = 0.506", "Swarm Ribbon = 1.000",
                                            "Swarm Ribbon = 0.000", "end Swarm Ribbon" }));

    EXPECT_GT (editsAnnounced, 0);
    // Control gestures arrive as edits only and leave the values-changed flag down.
    EXPECT_FALSE (updates.takeValuesChanged());
}

TEST_F (HostUpdatesTest, PresetsStepsResetUndoAndHostChangesAreNoEdits)
{
    for (const auto* name : { "A", "B" })
    {
        // Preset A is saved with Volume at 0.2 and B with Volume at 0.8, both normalised, in the
        // "User" category.
        processor->apvts.getParameter (ParamIDs::volume)->setValueNotifyingHost (*name == 'A' ? 0.2f : 0.8f);
        ASSERT_TRUE (processor->presetManager.savePreset (name, "User").wasOk());
    }

    // Clears the flag raised by the setup above, so each action below is judged on its own.
    updates.takeValuesChanged();
    Murmex2AudioProcessorEditor editor (*processor);
    auto& volume = dynamic_cast<juce::Slider&> (withTooltip (editor, "Volume"));

    struct Action { const char* what; std::function<void()> act; bool changesValues; };

    const Action actions[] {
        { "choosing a preset", [&] { nthOfType<PresetComboBox> (editor).setSelectedId (1, juce::sendNotificationSync); }, true },
        { "stepping to the next preset", [&] { click (editor, ">"); }, true },
        { "resetting", [&] { click (editor, "RST"); }, false },
        { "undoing a knob turn", [&]
            {
                drag (volume, 20);
                processor->apvts.copyState();   // as the tree's timer would, recording the step
                // The drag's own edits and flag are drained so that only the undo is measured.
                take();
                updates.takeValuesChanged();
                processor->undoManager.undo();
            }, true },
        { "a value the host sets", [&]
            {
                // Without EditorEvents the change counts as the host's. Re-creating it afterwards
                // keeps later edits counting as the editor's.
                editorEvents.reset();
                processor->apvts.getParameter (ParamIDs::release)->setValueNotifyingHost (0.9f);
                editorEvents.emplace();
            }, false },
    };

    for (const auto& action : actions)
    {
        action.act();
        // No action may queue edits; only the values-changed flag tells the host what happened.
        EXPECT_TRUE (take().isEmpty()) << action.what;
        EXPECT_EQ (updates.takeValuesChanged(), action.changesValues) << action.what;
    }
}

TEST_F (HostUpdatesTest, EditsPendingWhenAStateArrivesAreDroppedButBegunGesturesEnd)
{
    Murmex2AudioProcessorEditor editor (*processor);
    auto& drive = dynamic_cast<juce::Slider&> (withTooltip (editor, "Filter Drive"));
    auto& decay = dynamic_cast<juce::Slider&> (withTooltip (editor, "Decay"));

    // The host has had the begin of one drag, the other is still queued whole.
    drive.mouseDown (mouseAt (drive, 35, 35));
    // The begin has been taken, so the host now expects an end for Filter Drive.
    ASSERT_EQ (take(), juce::StringArray ({ "begin Filter Drive" }));
    drive.mouseDrag (mouseAt (drive, 35, 5));
    drive.mouseUp (mouseAt (drive, 35, 5));
    drag (decay, -30);

    // Drops the rest of the Filter Drive drag and the whole Decay drag. Only the end owed for the
    // gesture the host saw begin survives; nothing of Decay comes out because its begin never left
    // the queue.
    updates.dropPendingEdits();
    EXPECT_EQ (take(), juce::StringArray ({ "end Filter Drive" }));

    // Edits after the state reach the host again.
    drag (decay, 10);
    const auto heard = take();
    // After the drop, new gestures queue normally again.
    EXPECT_EQ (heard[0], "begin Decay");
    EXPECT_EQ (heard.getReference (heard.size() - 1), "end Decay");

    // A closed editor's open gesture still ends.
    drive.mouseDown (mouseAt (drive, 35, 35));
    // The begin was still queued, so both the begin and the forced end come out.
    updates.endOpenGestures();
    EXPECT_EQ (take(), juce::StringArray ({ "begin Filter Drive", "end Filter Drive" }));
}

TEST_F (HostUpdatesTest, AFullQueueFallsBackToTellingTheHostToReadTheValues)
{
    Murmex2AudioProcessorEditor editor (*processor);
    auto& volume = dynamic_cast<juce::Slider&> (withTooltip (editor, "Volume"));
    volume.mouseDown (mouseAt (volume, 35, 35));

    // 5000 drag steps cycle between y 35 and 94, each able to queue a value, which is enough to
    // fill the queue.
    for (int i = 0; i < 5000; ++i)
        volume.mouseDrag (mouseAt (volume, 35, 35 + (i % 60)));

    volume.mouseUp (mouseAt (volume, 35, 35));
    EXPECT_TRUE (updates.takeValuesChanged());

    // Values give way first: the gesture still ends.
    const auto heard = take();
    EXPECT_EQ (heard[0], "begin Volume");
    EXPECT_EQ (heard.getReference (heard.size() - 1), "end Volume");
    // Fewer than 5002 entries (5000 values plus begin and end) shows that values were dropped
    // while both gesture ends were kept.
    EXPECT_LT (heard.size(), 5002);
}
