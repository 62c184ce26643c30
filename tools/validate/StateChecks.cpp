// State: what an instance saves, another restores to the same values,
// bytes and samples, also while the editor is open.

#include "Harness.h"
#include "StateCodec.h"

#include <map>
#include <thread>

namespace validate
{
    namespace
    {
        // A host may restore from a thread of its own while the editor is open.
        void checkBackgroundRestore (Check& check, const Target& target)
        {
            juce::String error;
            Host host (target, 48000.0, 256, 2, error);

            if (! check.expect (host.plugin != nullptr, "does not load: " + error))
                return;

            std::vector<juce::MemoryBlock> states;
            std::vector<std::vector<float>> values;

            // Eight random states and their parameter values are taken first. A second thread then
            // restores all of them in turn, ending on one picked at random, and the parameters
            // must finally match that last state's values within 1e-6.
            for (int i = 0; i < 8; ++i)
            {
                randomiseParameters (host, check.random, true);
                host.process (16);
                states.push_back (host.getState());
                values.push_back (host.parameterValues());
            }

            std::unique_ptr<juce::AudioProcessorEditor> editor;

            // An editor is created only where canOpenEditor allows. The restores then run while it
            // is open, and it is destroyed when editor goes out of scope.
            if (canOpenEditor (target))
                check.expect ((editor = std::unique_ptr<juce::AudioProcessorEditor> (host.plugin->createEditorIfNeeded())) != nullptr, "no editor");

            std::atomic<bool> done { false };
            const auto last = (size_t) check.random.nextInt ((int) states.size());

            std::thread restorer ([&]
            {
                // i % 8 cycles through all eight states five times before the final restore.
                for (int i = 0; i < 40; ++i)
                    host.setState (states[(size_t) i % states.size()]);

                host.setState (states[last]);
                done = true;
            });

            // The message thread keeps handling messages until the restorer sets done, so work the
            // restores queue for the editor runs while they happen.
            pumpMessagesUntil (done);
            restorer.join();
            host.process (16);

            const auto now = host.parameterValues();

            for (size_t i = 0; i < now.size(); ++i)
                check.expect (std::abs (now[i] - values[last][i]) <= 1.0e-6f, juce::String ("after restores from another thread ")
                              + parameterTable[i].id + " is " + juce::String (now[i]) + ", expected " + juce::String (values[last][i]));
        }

        // With a preset in the user's library a new instance may start on it,
        // but the preset its state names must be what the host shows and the
        // instrument plays once the host has run it.
        void checkFirstPreset (Check& check, const Target& target)
        {
            const auto preset = userLibraryRoot().getChildFile ("Factory/First Check.mrmx");
            // Plain parameter values, not normalised ones; the comparison below maps the host's
            // normalised values back into this range.
            const std::map<juce::String, float> presetValues { { ParamIDs::attack, 0.02f }, { ParamIDs::filterDrive, 7.0f } };

            juce::XmlElement xml ("Murmex2");

            for (const auto& [id, value] : presetValues)
            {
                auto* child = xml.createNewChildElement ("PARAM");
                child->setAttribute ("id", id);
                child->setAttribute ("value", value);
            }

            // The only preset in the library: the factory presets that earlier
            // instances installed would be listed before it.
            for (const auto& installed : preset.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.mrmx"))
                installed.deleteFile();

            // createDirectory also succeeds when the folder already exists, so this fails only
            // when the folder or the file cannot be written.
            if (! check.expect (preset.getParentDirectory().createDirectory() && xml.writeTo (preset), "cannot write " + preset.getFullPathName()))
                return;

            juce::String error;
            Host host (target, 48000.0, 64, 2, error);
            // The file is deleted as soon as the instance exists, so this instance alone can see
            // it.
            preset.deleteFile();

            if (! check.expect (host.plugin != nullptr, "does not load: " + error))
                return;

            host.process (64);
            const auto inner = StateCodec::extract (target, host.getState());
            const auto state = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());

            if (! check.expect (state != nullptr, "a new instance's state holds no XML"))
                return;

            const auto named = state->getStringAttribute ("currentPresetName");
            const auto values = host.parameterValues();

            for (const auto& [id, value] : presetValues)
            {
                const auto index = indexOf (id);
                const auto& row = parameterTable[(size_t) index];
                // The expected value follows what the state names: the preset's value if it names
                // this preset, the parameter's default otherwise. Starting on the preset and not
                // starting on it both pass, as long as the host agrees with the state.
                const auto expected = named == preset.getFileNameWithoutExtension() ? value : row.defaultValue;
                // The mapping is linear: with a range of 0 to 10, a normalised 0.7 is shown as 7.0
                // and compared within 1e-3.
                const auto shown = row.minimum + values[(size_t) index] * (row.maximum - row.minimum);

                check.expect (std::abs (shown - expected) <= 1.0e-3f, "a new instance's state names preset '" + named + "', but the host shows "
                              + id + " " + juce::String (shown) + ", expected " + juce::String (expected));
            }
        }
    }

    void checkState (Check& check, const Target& target, const Effort& effort)
    {
        checkFirstPreset (check, target);
        checkBackgroundRestore (check, target);

        auto& random = check.random;
        int audibleRounds = 0;

        for (int round = 0; round < effort.stateRounds; ++round)
        {
            // Each round picks one rate for both instances, so their renders can be compared.
            const auto rate = sampleRates[(size_t) random.nextInt ((int) sampleRates.size())];
            juce::String error;
            // Both hosts write into one error string, so a failure reports whatever the last
            // failing load wrote there.
            Host a (target, rate, 64, 2, error), b (target, rate, 64, 2, error);

            if (! check.expect (a.plugin != nullptr && b.plugin != nullptr, "does not load: " + error))
                return;

            randomiseParameters (a, random, true);

            // Mostly keyboard modes with power on, so the audio comparison hears something.
            a.setParameter (indexOf (ParamIDs::aButton), random.nextInt (8) != 0 ? 1.0f : 0.0f);
            // aButton is on in 7 of 8 rounds and power in 15 of 16.
            a.setParameter (indexOf (ParamIDs::power), random.nextInt (16) != 0 ? 1.0f : 0.0f);

            // No note plays yet: the drift stays untouched in both instances.
            a.process (16);
            const auto saved = a.getState();
            // b restores a's bytes and then processes the same 16 samples, so both have run one
            // block before they are compared.
            b.setState (saved);
            b.process (16);

            const auto va = a.parameterValues(), vb = b.parameterValues();

            for (size_t i = 0; i < va.size(); ++i)
                check.expect (std::abs (va[i] - vb[i]) <= 1.0e-6f, juce::String ("round ") + juce::String (round) + ": "
                              + parameterTable[i].id + " restored as " + juce::String (vb[i], 7) + ", saved " + juce::String (va[i], 7));

            // The restored instance must save exactly the bytes it was given, not merely the same
            // values.
            check.expect (b.getState() == saved, "round " + juce::String (round) + ": the restored instance saves different bytes");

            // The same note from the same state renders the same samples while no drift is drawn.
            const int note = 36 + random.nextInt (60);

            // The note lies between 36 and 95 and reaches both instances at sample 0.
            for (auto* h : { &a, &b })
                h->midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            bool same = true, audible = false;

            // Both instances render driftFreeSamples in equal random chunks of 1 to 31 samples,
            // compared bit for bit with memcmp. The first mismatch ends the round with a single
            // failure.
            for (int done = 0; done < driftFreeSamples && same;)
            {
                const int n = juce::jmin (driftFreeSamples - done, 1 + random.nextInt (31));
                const auto& outA = a.process (n);
                const auto& outB = b.process (n);

                for (int ch = 0; ch < 2 && same; ++ch)
                {
                    same = std::memcmp (outA.getReadPointer (ch), outB.getReadPointer (ch), sizeof (float) * (size_t) n) == 0;
                    // Only a's output is measured: a round counts as audible if any of its samples
                    // is non-zero.
                    audible = audible || outA.getMagnitude (ch, 0, n) > 0.0f;

                    if (! same)
                        check.fail ("round " + juce::String (round) + ": restored instance renders differently on channel "
                                    + juce::String (ch) + " from sample " + juce::String (done));
                }

                done += n;
            }

            audibleRounds += audible ? 1 : 0;
        }

        check.note (juce::String (audibleRounds) + " of " + juce::String (effort.stateRounds) + " rounds compared audible samples");
    }
}
