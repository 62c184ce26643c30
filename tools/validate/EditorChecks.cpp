// Editor: opened before prepare and at sample rate 0, then opened and closed
// over and over while the audio thread plays, without leaking.

#include "Harness.h"

#include <malloc.h>
#include <thread>

namespace validate
{
    // The editor: opened before prepare, at sample rate 0, and opened and closed
    // again and again while the audio thread plays, without leaking.
    void checkEditor (Check& check, const Target& target, const Effort& effort)
    {
        // A skip, not a failure, when the format cannot show an editor here.
        if (! canOpenEditor (target))
            return check.skip ("JUCE's LV2 host needs a display for the UI; the editor is checked through VST3");

        // One pass at 44100 Hz with 512-sample blocks, one at rate 0 with block 0.
        for (const auto rate : { 44100.0, 0.0 })
        {
            juce::String error;
            const auto plugin = target.create (rate, rate > 0.0 ? 512 : 0, error);

            if (! check.expect (plugin != nullptr, "does not load at " + juce::String (rate) + " Hz: " + error))
                return;

            // Declared after plugin, so the editor is destroyed before its processor at the end of
            // each pass.
            const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            const auto when = rate > 0.0 ? juce::String ("before prepare") : juce::String ("at sample rate 0");

            // expect returns its condition, so the size is read only when an editor exists.
            if (check.expect (editor != nullptr, "no editor " + when))
                check.expect (editor->getWidth() > 0 && editor->getHeight() > 0, "the editor opened " + when + " has no size");

            // Lets the editor's queued messages run while it is still open.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        juce::String error;
        Host host (target, 48000.0, 256, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        juce::String badSample;

        // The seed is drawn here before the thread starts, so the audio thread owns its own Random
        // and its sequence follows from the check's seed.
        std::thread audio ([&, seed = check.random.nextInt64()]
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            // Each block gets fresh random parameters and up to four MIDI events over a cleared
            // buffer.
            while (! stop)
            {
                randomiseParameters (host, random);
                addRandomMidi (midi, random, 256, 4);
                buffer.clear();
                host.plugin->processBlock (buffer, midi);
                midi.clear();

                // Only the first fault is kept; the main thread reads it after join.
                if (badSample.isEmpty())
                    badSample = findBadSample (buffer, 2);

                ++blocks;
            }
        });

        // What the heap holds after a few cycles is the baseline for the rest.
        const auto heapInUse = [] { return (juce::int64) mallinfo2().uordblks; };
        // Baseline at cycle min (20, editorCycles / 2): 100 cycles give 20, 10 give 5.
        const int warmUp = juce::jmin (20, effort.editorCycles / 2);
        juce::int64 baseline = 0;

        for (int i = 0; i < effort.editorCycles; ++i)
        {
            // Publishes the cycle in the shared currentStep; -1 is restored afterwards.
            currentStep = i;

            if (i == warmUp)
                baseline = heapInUse();

            // Each editor is opened and destroyed within one pass; a missing editor ends the loop.
            const std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin->createEditorIfNeeded());

            if (! check.expect (editor != nullptr, "no editor at cycle " + juce::String (i)))
                break;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        // Drains messages posted as the last editor closed before the heap is read, with the audio
        // thread still running.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        currentStep = -1;
        // The audio thread must stop and join before badSample is read and before host goes out of
        // scope.
        stop = true;
        audio.join();

        const auto growth = heapInUse() - baseline;
        // Allowance example: 100 cycles, warm-up 20, so 80 cycles allow 65536 + 80 * 1024 = 147456
        // bytes.
        const auto cycles = effort.editorCycles - warmUp;
        check.expect (badSample.isEmpty(), "with the editor opening and closing: " + badSample);
        // JUCE's own caches settle within the first cycles; what grows by a
        // kilobyte or more with every further one is a leak.
        check.expect (growth < 64 * 1024 + (juce::int64) cycles * 1024,
                      "the heap grew by " + juce::String (growth) + " bytes over " + juce::String (cycles) + " editor cycles");
        check.note (juce::String (effort.editorCycles) + " editor cycles over " + juce::String (blocks.load()) + " blocks; heap change "
                    + juce::String (growth) + " bytes");
    }
}

namespace validate
{
    // The editor as a VST3 host frames it on screen: at the zoom the musician
    // chose last, and in the panel's proportions when the host resizes it.
    void checkEditorZoom (Check& check, const Target& target)
    {
        // Without a primary display there is no scale to size against, so the check is skipped.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return check.skip ("a host frames an editor only on a display");

        // The zoom is written before the plug-in is created, so the editor reads zoom 2 on
        // opening.
        const auto settings = userLibraryRoot().getSiblingFile ("Murmex2.settings");
        const auto readZoom = [&]
        {
            // Parsed afresh on each call; a missing or unreadable file reads as 0.
            const auto xml = juce::parseXML (settings);
            return xml != nullptr ? xml->getDoubleAttribute ("zoom") : 0.0;
        };

        settings.getParentDirectory().createDirectory();
        settings.replaceWithText ("<Murmex2EditorSettings zoom=\"2\"/>\n");

        juce::String error;
        const auto plugin = target.create (48000.0, 256, error);

        if (! check.expect (plugin != nullptr, "does not load: " + error))
            return;

        const auto pump = [] (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); };
        const auto sizeOf = [] (const juce::Component& c) { return juce::String (c.getWidth()) + " x " + juce::String (c.getHeight()); };

        {
            const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

            if (! check.expect (editor != nullptr, "no editor"))
                return;

            // A desktop window gives the editor a peer as a host frame would; 300 ms of pumping
            // lets it settle.
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            pump (300);
            // The expected size is divided by display scale: scale 1 expects 1800 x 1380, scale 2
            // expects 900 x 690.
            const auto scale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
            check.expect (editor->getWidth() == juce::roundToInt (1800 / scale) && editor->getHeight() == juce::roundToInt (1380 / scale),
                          "opens at " + sizeOf (*editor) + ", not at the remembered 200 %");

            // A host's frame dragged out of proportion.
            editor->setSize (1000, 1000);
            // Pumped so the editor can answer the resize and write its new zoom before the file is
            // read back.
            pump (800);
            check.expect (editor->getWidth() == 1000 && editor->getHeight() == 767, "a host's 1000 x 1000 became " + sizeOf (*editor));
            check.expect (std::abs (readZoom() - 1000.0 / 900.0) < 1.0e-4,
                          "the zoom remembered after the host's resize is " + juce::String (readZoom()));
            check.note ("opened at 200 %, resized by the host to " + sizeOf (*editor));
        }

        // Removes the zoom this check wrote, so later runs start without it.
        settings.deleteFile();
    }
}
