// Hostile states: random bytes, damaged states and mutated XML, which must
// leave every parameter valid, and change nothing when they do not unpack.

#include "Harness.h"
#include "StateCodec.h"

namespace validate
{
    namespace
    {
        // Builds a string of `length` characters, each drawn uniformly from the pool, so a length
        // of 0 gives an empty string. The pool mixes letters, digits, number signs, quotes, XML
        // markup characters, whitespace and multi-byte characters. Indexing by `pool.length()`
        // counts characters rather than bytes, so a multi-byte character is always taken whole.
        juce::String randomText (juce::Random& random, int length)
        {
            static const juce::String pool ("abcXYZ019 .-+eE\"'<>&;/\\\t\n\xc3\xa9\xe2\x82\xac");
            juce::String s;
            s.preallocateBytes ((size_t) length * 2);

            for (int i = 0; i < length; ++i)
                s += pool[random.nextInt (pool.length())];

            return s;
        }

        // Picks a value from 40 equally likely outcomes. One in 40 is a run of 1 to 100000 nines.
        // Ten in 40 are a number in [-200, 200) with 0 to 11 decimal places. Five in 40 are random
        // text of up to 39 characters. The remaining 24 in 40 are one of the fixed strings.
        juce::String hostileValue (juce::Random& random)
        {
            static const juce::StringArray values { "nan", "NaN", "-nan", "inf", "-inf", "1e40", "-1e40", "", " ", "abc", "0x10",
                                                    "1,5", "3.5dB", "1e-45", "-0", "999999999999999999999", "0.5.5", "true", "\xe2\x88\x9e" };

            switch (random.nextInt (40))
            {
                case 0:  return juce::String::repeatedString ("9", 1 + random.nextInt (100000));
                case 1:  case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
                         return juce::String (random.nextDouble() * 400.0 - 200.0, random.nextInt (12));
                case 11: case 12: case 13: case 14: case 15:
                         return randomText (random, random.nextInt (40));
                default: return values[random.nextInt (values.size())];
            }
        }

        // Works on a deep copy and applies 1 to 6 mutations, each chosen from 11 cases.
        // `rootChanged` is rewritten on each rename of the root, so it describes the final tag.
        // The caller must set it to false beforehand, because a run with no rename leaves it
        // untouched.
        std::unique_ptr<juce::XmlElement> mutateXml (const juce::XmlElement& original, juce::Random& random, bool& rootChanged)
        {
            auto xml = std::make_unique<juce::XmlElement> (original);
            const int mutations = 1 + random.nextInt (6);

            for (int m = 0; m < mutations; ++m)
            {
                // The child is picked afresh on every mutation because earlier mutations may have
                // removed or added children. When there are none, the cases that need a child do
                // nothing.
                auto* child = xml->getNumChildElements() > 0 ? xml->getChildElement (random.nextInt (xml->getNumChildElements())) : nullptr;

                switch (random.nextInt (11))
                {
                    case 0:
                        if (child != nullptr) child->setAttribute ("value", hostileValue (random));
                        break;
                    case 1:
                        // The removed child is deleted. It is not touched again, since the next
                        // mutation picks a new child.
                        if (child != nullptr) xml->removeChildElement (child, true);
                        break;
                    case 2:
                        if (child != nullptr) child->removeAttribute (random.nextBool() ? "value" : "id");
                        break;
                    case 3:
                    {
                        // `retainCharacters` keeps only plain letters, so the tag stays a legal
                        // XML name. At its shortest it is just "t".
                        auto* extra = xml->createNewChildElement (random.nextBool() ? "PARAM" : "t" + randomText (random, 1 + random.nextInt (8)).retainCharacters ("abcXYZ"));
                        // The id is either a real parameter id or random text, so both known and
                        // unknown ids get hostile values.
                        extra->setAttribute ("id", random.nextBool() ? juce::String (parameterTable[(size_t) random.nextInt (numParameters)].id) : randomText (random, 12));
                        extra->setAttribute ("value", hostileValue (random));
                        break;
                    }
                    case 4:
                        if (child != nullptr) child->setAttribute ("id", random.nextBool() ? randomText (random, 10) : juce::String (parameterTable[(size_t) random.nextInt (numParameters)].id));
                        break;
                    case 5:
                        // The preset name or folder gets either a relative path that climbs out of
                        // its directory or a hostile value.
                        xml->setAttribute (random.nextBool() ? "currentPresetName" : "currentPresetFolder",
                                           random.nextBool() ? juce::String ("../../../../tmp/x") : hostileValue (random));
                        break;
                    case 6:
                    {
                        auto* snapshot = xml->getChildByName ("PresetSnapshot");

                        if (snapshot == nullptr)
                            snapshot = xml->createNewChildElement ("PresetSnapshot");

                        // One time in 20 this writes 5000 attributes, otherwise 0 to 39. Each
                        // attribute holds a hostile value one time in four, otherwise a float in
                        // [0, 1).
                        const int count = random.nextInt (20) == 0 ? 5000 : random.nextInt (40);

                        for (int i = 0; i < count; ++i)
                            snapshot->setAttribute ("p" + juce::String (i), random.nextInt (4) == 0 ? hostileValue (random) : juce::String (random.nextFloat()));
                        break;
                    }
                    case 7:
                    {
                        // Deep nesting.
                        auto* e = xml.get();

                        // Each new element is created inside the previous one, giving a chain 200
                        // deep beneath the root.
                        for (int d = 0; d < 200; ++d)
                            e = e->createNewChildElement ("PARAM");
                        break;
                    }
                    case 8:
                        // "param" differs from the expected tag only in case.
                        if (child != nullptr) child->setTagName (random.nextBool() ? "param" : "Other");
                        break;
                    case 9:
                        // The attribute value is usually under 1000 characters long. One time in
                        // 20 it can reach 1048575 characters.
                        xml->setAttribute ("x" + randomText (random, 6).retainCharacters ("abcXYZ"), juce::String::repeatedString ("x", random.nextInt (20) == 0 ? random.nextInt (1 << 20) : random.nextInt (1000)));
                        break;
                    // This case is chosen one time in 11, and the root is renamed only one time in
                    // three of those. "MURMEX2" and "murmex2" match "Murmex2" ignoring case, so
                    // only the other four tags set `rootChanged`.
                    default:
                        if (random.nextInt (3) == 0)
                        {
                            static const juce::StringArray tags { "Other", "MURMEX2", "murmex2", "Murmex", "Murmex2x", "VST3PluginState" };
                            const auto tag = tags[random.nextInt (tags.size())];
                            xml->setTagName (tag);
                            rootChanged = ! tag.equalsIgnoreCase ("Murmex2");
                        }
                        break;
                }
            }

            return xml;
        }

    }

    HostileBlob makeHostileBlob (const juce::MemoryBlock& valid, const juce::XmlElement& validXml, juce::Random& random)
    {
        HostileBlob blob;

        // Random bytes, truncation and bit flips each come up one time in six. Mutated XML comes
        // up three times in six.
        switch (random.nextInt (6))
        {
            case 0:
            {
                blob.kind = "random bytes";
                // The size is 0 to 15 bytes or 0 to 4095 bytes. An empty blob is possible.
                blob.data.setSize ((size_t) random.nextInt (random.nextBool() ? 16 : 4096));

                for (size_t i = 0; i < blob.data.getSize(); ++i)
                    blob.data[i] = (char) random.nextInt (256);

                // Given the right magic, the size field and the text behind it are what get tested.
                if (blob.data.getSize() >= 8 && random.nextBool())
                    std::memcpy (blob.data.getData(), "VC2!", 4);
                break;
            }
            case 1:
                blob.kind = "truncated";
                blob.data = valid;
                // `nextInt` returns 0 to size − 1, so the state always loses at least its last
                // byte. `valid` is never empty here, because `checkHostile` returns earlier when
                // it holds no XML.
                blob.data.setSize ((size_t) random.nextInt ((int) valid.getSize()));
                break;
            case 2:
            {
                blob.kind = "bit flips";
                blob.data = valid;
                const int flips = 1 + random.nextInt (8);

                for (int f = 0; f < flips; ++f)
                    blob.data.setBitRange ((size_t) random.nextInt ((int) valid.getSize() * 8), 1, random.nextBool() ? 1 : 0);
                break;
            }
            default:
            {
                blob.kind = "mutated XML";
                bool rootChanged = false;
                const auto xml = mutateXml (validXml, random, rootChanged);
                juce::AudioProcessor::copyXmlToBinary (*xml, blob.data);
                // A mutated blob is always packed from XML, so only its root tag decides whether
                // it may be applied.
                blob.mustChangeNothing = rootChanged;
                break;
            }
        }

        // For the other kinds, whether the plug-in may apply the blob is found by unpacking it the
        // way JUCE does. A blob that yields no XML, or yields a root other than Murmex2 ignoring
        // case, must leave every parameter where it was.
        if (blob.kind != "mutated XML")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (blob.data.getData(), (int) blob.data.getSize());
            blob.mustChangeNothing = xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Murmex2");
        }

        return blob;
    }

    // For a range of 0 to 6, the value 0.5 gives 3 steps and passes, while 0.55 gives 3.3 and
    // fails. For a range of width 1, only 0 and 1 pass.
    bool isValidValue (const ParamSpec& parameterRow, float value)
    {
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            return false;

        if (parameterRow.kind == ParamKind::continuous)
            return true;

        const auto steps = (parameterRow.maximum - parameterRow.minimum) * value;
        return std::abs (steps - std::round (steps)) < 1.0e-4f;
    }

    void checkHostile (Check& check, const Target& target, const Effort& effort)
    {
        juce::String error;
        // Works at 48 kHz with 256-sample blocks and two output channels.
        Host host (target, 48000.0, 256, 2, error);

        if (! check.expect (host.plugin != nullptr, "does not load: " + error))
            return;

        auto& random = check.random;
        // On-grid values let the host's read-back match the plug-in exactly. The 1e-6 comparison
        // below depends on this.
        randomiseParameters (host, random, true);
        host.process (64);
        const auto hostTemplate = host.getState();
        // `hostTemplate` is the format's whole state, and `valid` is the plug-in's own part of it.
        // Each hostile blob is later wrapped back into the same template, so only the inner state
        // is damaged.
        const auto valid = StateCodec::extract (target, hostTemplate);
        const auto validXml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());

        if (! check.expect (validXml != nullptr, "the plug-in's state cannot be found in the " + target.formatName + " state"))
            return;

        auto previous = host.parameterValues();
        std::map<juce::String, int> kinds;

        // The loop stops after the first blob that causes a failure.
        for (int i = 0; i < effort.hostileBlobs && check.numFailures == 0; ++i)
        {
            // Publishes the blob number for crash and hang reports.
            currentStep = i;
            const auto blob = makeHostileBlob (valid, *validXml, random);
            // Counts each kind for the closing note.
            ++kinds[blob.kind];
            host.setState (StateCodec::wrap (target, hostTemplate, blob.data));

            // Host-side values follow the plug-in through the format's parameter updates.
            host.process (1);
            const auto now = host.parameterValues();
            const auto where = "blob " + juce::String (i) + " (" + blob.kind + ")";

            // Checks every parameter in table order. A blob that must change nothing may move a
            // value by at most 1e-6. Any other blob must leave each value in [0, 1] and on the
            // grid.
            for (size_t p = 0; p < now.size(); ++p)
            {
                const auto& parameterRow = parameterTable[p];

                // The host reads values back from the plug-in after a restore, within a rounding.
                if (blob.mustChangeNothing)
                    check.expect (std::abs (now[p] - previous[p]) <= 1.0e-6f, where + " should change nothing but moved " + parameterRow.id
                                  + " from " + juce::String (previous[p], 7) + " to " + juce::String (now[p], 7));
                else
                    check.expect (isValidValue (parameterRow, now[p]), where + " left " + parameterRow.id + " at " + juce::String (now[p]));
            }

            // Now and then the instrument must still play cleanly and save.
            if (i % 97 == 0)
            {
                // This runs for blobs 0, 97, 194 and so on: 31 times with --quick and 1031 at full
                // strength. Each time it plays a note from 48 to 71 at the start of a 256-sample
                // block.
                host.midi.addEvent (juce::MidiMessage::noteOn (1, 48 + random.nextInt (24), (juce::uint8) 100), 0);
                const auto bad = findBadSample (host.process (256), 2);
                check.expect (bad.isEmpty(), where + ": then renders " + bad);
                // A saved state of 8 bytes or fewer counts as no state.
                check.expect (StateCodec::extract (target, host.getState()).getSize() > 8, where + ": then saves no state");
            }

            // The next blob is judged against the values this one left, which may have moved
            // legitimately.
            previous = now;
        }

        // Marks that no step is running.
        currentStep = -1;
        juce::String summary;

        for (const auto& [kind, count] : kinds)
            summary << kind << " " << count << ", ";

        // The map orders kinds alphabetically. `dropLastCharacters (2)` removes the trailing ", ".
        check.note (juce::String (effort.hostileBlobs) + " blobs: " + summary.dropLastCharacters (2));
    }
}
