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
        if (! canOpenEditor (target))
            return check.skip ("JUCE's LV2 host needs a display for the UI; the editor is checked through VST3");

        for (const auto rate : { 44100.0, 0.0 })
        {
            juce::String error;
            const auto plugin = target.create (rate, rate > 0.0 ? 512 : 0, error);

            if (! check.expect (plugin != nullptr, "does not load at " + juce::String (rate) + " Hz: " + error))
                return;

            const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            const auto when = rate > 0.0 ? juce::String ("before prepare") : juce::String ("at sample rate 0");

            if (check.expect (editor != nullptr, "no editor " + when))
                check.expect (editor->getWidth() > 0 && editor->getHeight() > 0, "the editor opened " + when + " has no size");

            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        juce::String error;
        Host host (target, 48000.0, 256, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        juce::String badSample;

        std::thread audio ([&, seed = check.random.nextInt64()]
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            while (! stop)
            {
                randomiseParameters (host, random);
                addRandomMidi (midi, random, 256, 4);
                buffer.clear();
                host.plugin->processBlock (buffer, midi);
                midi.clear();

                if (badSample.isEmpty())
                    badSample = findBadSample (buffer, 2);

                ++blocks;
            }
        });

        // What the heap holds after a few cycles is the baseline for the rest.
        const auto heapInUse = [] { return (juce::int64) mallinfo2().uordblks; };
        const int warmUp = juce::jmin (20, effort.editorCycles / 2);
        juce::int64 baseline = 0;

        for (int i = 0; i < effort.editorCycles; ++i)
        {
            currentStep = i;

            if (i == warmUp)
                baseline = heapInUse();

            const std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin->createEditorIfNeeded());

            if (! check.expect (editor != nullptr, "no editor at cycle " + juce::String (i)))
                break;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        currentStep = -1;
        stop = true;
        audio.join();

        const auto growth = heapInUse() - baseline;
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
