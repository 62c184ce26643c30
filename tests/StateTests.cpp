/*
 * Tests that a processor's saved state carries over to another instance, and that restoring
 * hand-built, corrupt, hostile or randomly mutated blocks never leaves a parameter out of range
 * and never adopts a preset name or folder that the preset checks reject. The helpers make state
 * blocks in three ways: through the processor (stateOf), through JUCE's XML packer (pack), or byte
 * by byte (packText). They then read the results back as raw parameter values. The StateTest
 * fixture writes one preset into a temporary library before each test, so every processor built on
 * root finds that library entry at index 0. A separate test checks that the undo history stays
 * bounded under heavy automation and that a run of edits to one parameter undoes as one step.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <functional>
#include <iostream>

namespace
{
    // Reads the value in the parameter's own range, not normalised, from the atomic the tree keeps
    // for it.
    float raw (Murmex2AudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

    // Callers pass values in real units such as dB; convertTo0to1 maps them to the normalised
    // value that setValueNotifyingHost expects.
    void set (Murmex2AudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // A value inside every range that differs from every default.
    void setAllAwayFromDefaults (Murmex2AudioProcessor& p)
    {
        // Toggles go to the other of 0 and 1. Continuous parameters go to 77% of their range: for
        // example, a range of -60..6 gives -60 + 0.77 * 66 = -9.18.
        for (const auto& parameterRow : parameterTable)
            set (p, parameterRow.id, parameterRow.kind == ParamKind::toggle ? 1.0f - parameterRow.defaultValue
                                                            : parameterRow.minimum + 0.77f * (parameterRow.maximum - parameterRow.minimum));
    }

    // Exact float equality: a restore must reproduce every value bit for bit, and each failure is
    // tagged with the parameter id.
    void expectSameValues (Murmex2AudioProcessor& expected, Murmex2AudioProcessor& actual)
    {
        for (const auto& parameterRow : parameterTable)
            EXPECT_EQ (raw (actual, parameterRow.id), raw (expected, parameterRow.id)) << parameterRow.id;
    }

    // Returns the first parameter whose raw value is non-finite or out of range.
    juce::String findBadValue (Murmex2AudioProcessor& p)
    {
        // NaN fails both comparisons, so the negated test catches it as well as infinities and
        // values outside minimum..maximum. An empty result means every value is good.
        for (const auto& parameterRow : parameterTable)
            if (const auto v = raw (p, parameterRow.id); ! (std::isfinite (v) && v >= parameterRow.minimum && v <= parameterRow.maximum))
                return parameterRow.id + juce::String (" = ") + juce::String (v);

        return {};
    }

    // Serialises the state through the same call a host uses, so tests compare and replay exactly
    // the bytes a host would store.
    juce::MemoryBlock stateOf (Murmex2AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (Murmex2AudioProcessor& p, const juce::MemoryBlock& block)
    {
        // Passes the block to the processor as a host does when it loads a session; each test then
        // checks what changed or stayed.
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Uses JUCE's own binary packing, which stateXmlOf also reads back, so an edited tree can be
    // restored like real state.
    juce::MemoryBlock pack (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // The packed block format written by hand, so that its header can lie.
    juce::MemoryBlock packText (const std::string& text, int length, juce::uint32 magic = 0x21324356)
    {
        // The header holds the caller's magic and length rather than text.size(), then the text
        // and a trailing zero byte follow.
        juce::MemoryBlock block;
        // The false argument makes the stream write from the start of block instead of appending
        // to it.
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return block;
    }

    std::string textOf (const juce::MemoryBlock& block)
    {
        // Skips the 8-byte header and drops the trailing zero byte, so a 100-byte block gives 91
        // characters. The block must therefore be at least 9 bytes long.
        return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
    }

    std::unique_ptr<juce::XmlElement> stateXmlOf (Murmex2AudioProcessor& p)
    {
        const auto block = stateOf (p);
        // getXmlFromBinary returns null for a block it cannot parse, which the callers check with
        // ASSERT_NE.
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Sets the value of the child with that id, or of every child with an id.
    void setParamText (juce::XmlElement& xml, const juce::String& id, const juce::String& value)
    {
        // With an empty id, ValuesFromOutsideAreSanitised sets every parameter's text at once.
        // Children without an id attribute, such as the snapshot element, keep their attributes.
        for (auto* param : xml.getChildIterator())
            if (param->hasAttribute ("id") && (id.isEmpty() || param->getStringAttribute ("id") == id))
                param->setAttribute ("value", value);
    }

    void removeSnapshots (juce::XmlElement& xml)
    {
        // This is a loop because a state may hold several snapshot elements and getChildByName
        // returns only the first one each time. The true argument deletes the removed element.
        while (auto* snapshot = xml.getChildByName ("PresetSnapshot"))
            xml.removeChildElement (snapshot, true);
    }

    juce::XmlElement* addSnapshot (juce::XmlElement& xml, std::initializer_list<int> indices, double value, const char* tag = "PresetSnapshot")
    {
        // Only the listed indices become p<i> attributes, so gaps can be built. The tag is an
        // argument so that a differently cased tag can be tested, and the returned element lets a
        // caller add values that differ from the rest.
        auto* snapshot = xml.createNewChildElement (tag);

        for (int i : indices)
            snapshot->setAttribute ("p" + juce::String (i), value);

        return snapshot;
    }
}

// Every instance starts on the library's one preset, "Init Pad" in "Factory".
class StateTest : public testing::Test
{
protected:
    // This throwaway processor sets volume to -9 and cluster preset to 2 and saves them as a
    // preset. It is destroyed when the constructor ends, but the preset file stays under root for
    // the processors each test makes.
    StateTest()
    {
        Murmex2AudioProcessor author (root);
        set (author, ParamIDs::volume, -9.0f);
        set (author, ParamIDs::clusterPreset, 2.0f);
        EXPECT_TRUE (author.presetManager.savePreset ("Init Pad", "Factory").wasOk());
    }

    // Every processor shares root, so each one sees the same library, including files written
    // earlier in the same test.
    std::unique_ptr<Murmex2AudioProcessor> makeProcessor() const
    {
        return std::make_unique<Murmex2AudioProcessor> (root);
    }

    // Captures which preset a manager holds, so two processors, or one processor before and after
    // a restore, can be compared in one expression across all four fields.
    struct Current
    {
        int index;
        juce::String name, folder;
        juce::Array<float> snapshot;

        bool operator== (const Current& other) const
        {
            return std::tie (index, name, folder, snapshot) == std::tie (other.index, other.name, other.folder, other.snapshot);
        }
    };

    static Current current (const Murmex2AudioProcessor& p)
    {
        const auto& m = p.presetManager;
        // A forgotten preset shows here as index -1 with an empty name, folder and snapshot, which
        // is what the tests below compare against.
        return { m.currentIndex, m.currentPresetName, m.currentPresetFolder, m.snapshot };
    }

    // sandbox must be declared before root, because root is initialised from sandbox.folder and
    // members initialise in declaration order.
    TempFolder sandbox;
    juce::File root = sandbox.folder.getChildFile ("Presets");
};

TEST_F (StateTest, AnotherInstanceRestoresEveryValueAndThePresetAndSavesTheSameBytes)
{
    const auto a = makeProcessor();
    ASSERT_EQ (a->presetManager.currentPresetName, "Init Pad");
    setAllAwayFromDefaults (*a);
    const auto block = stateOf (*a);

    const auto b = makeProcessor();
    // b is first moved away from a's values and snapshot, so a restore that did nothing would show
    // up as a failure.
    set (*b, ParamIDs::volume, 5.0f);
    b->presetManager.snapshot.clear();
    restore (*b, block);

    expectSameValues (*a, *b);
    EXPECT_TRUE (current (*b) == current (*a));
    // Index 0 is the fixture's preset, the only file in the library.
    EXPECT_EQ (b->presetManager.currentIndex, 0);

    // What a restore carries over in the tree is not written twice.
    EXPECT_EQ (stateOf (*b), block);
}

TEST_F (StateTest, StateAfterAReplacedTreeCarriesEveryValue)
{
    // A preset without most parameters, and one parameter without a value.
    juce::XmlElement sparse ("Murmex2");
    auto* volume = sparse.createNewChildElement ("PARAM");
    volume->setAttribute ("id", ParamIDs::volume);
    volume->setAttribute ("value", -20.0);
    sparse.createNewChildElement ("PARAM")->setAttribute ("id", ParamIDs::filterDrive);
    // Saved under User, the file is loaded by the cases below as index 1, after the fixture's
    // preset.
    ASSERT_TRUE (sparse.writeTo (root.getChildFile ("User/Sparse.mrmx")));

    const struct
    {
        const char* action;
        std::function<void (PresetManager&)> apply;
        const char* name;
        const char* folder;
    } cases[] {
        // The second load finds Filter Drive at the default already.
        { "sparse preset", [] (PresetManager& m) { m.loadPresetByIndex (1); m.loadPresetByIndex (1); }, "Sparse", "User" },
        { "reset", [] (PresetManager& m) { m.resetToUnsaved(); }, "-- unsaved --", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        const auto a = makeProcessor();
        setAllAwayFromDefaults (*a);
        // Applied after every value has been moved away from its default, so the load or reset
        // must bring back the values it covers.
        c.apply (a->presetManager);

        const auto xml = stateXmlOf (*a);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("currentPresetName"), c.name);
        EXPECT_EQ (xml->getStringAttribute ("currentPresetFolder"), c.folder);

        const auto* snapshot = xml->getChildByName ("PresetSnapshot");
        const auto& expectedSnapshot = a->presetManager.snapshot;
        // The snapshot element must be written exactly when the manager holds a non-empty
        // snapshot.
        ASSERT_EQ (snapshot != nullptr, ! expectedSnapshot.isEmpty());

        if (snapshot != nullptr)
        {
            EXPECT_EQ (snapshot->getNumAttributes(), expectedSnapshot.size());

            for (int i = 0; i < expectedSnapshot.size(); ++i)
                EXPECT_EQ (snapshot->getStringAttribute ("p" + juce::String (i)), juce::var ((double) expectedSnapshot[i]).toString()) << i;
        }

        juce::StringArray ids;

        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            ids.add (param->getStringAttribute ("id"));
            EXPECT_TRUE (param->hasAttribute ("value")) << ids[ids.size() - 1];
        }

        // Every parameter must have a PARAM child with a value, even when the preset or reset left
        // some of them out of the tree.
        EXPECT_EQ (ids.size(), numParameters);

        const auto b = makeProcessor();
        // Restoring into a fresh instance proves that the written values are the ones a's
        // parameters hold.
        restore (*b, stateOf (*a));
        expectSameValues (*a, *b);
    }
}

// A state without a preset name, or with the unsaved text, keeps the current
// preset. A name or folder that could not be a file in the library leaves no
// preset current, so that no later overwrite can reach a file the user did not
// choose.
TEST_F (StateTest, StoredNamesThatAreNotAdoptedKeepOrForgetTheCurrentPreset)
{
    const auto author = makeProcessor();
    const auto state = stateXmlOf (*author);
    setParamText (*state, ParamIDs::volume, "-30");
    removeSnapshots (*state);
    // When a name is not forgotten, the expected result is the processor's own earlier preset,
    // including its snapshot. This three-value snapshot must therefore not be adopted in those
    // cases.
    addSnapshot (*state, { 0, 1, 2 }, 0.5);

    const auto tooLong = std::string (300, 'x');

    const struct { const char* name; const char* folder; bool forgotten; } cases[] {
        { nullptr, nullptr, false }, { "", "", false }, { "-- unsaved --", "Factory", false },
        { "Evil", "../../somewhere", true }, { "../x", "User", true }, { "a/b", "User", true }, { "..", "", true },
        { "ok", "/abs", true }, { "ok", "\n", true }, { "line\nbreak", "User", true }, { tooLong.c_str(), "User", true },
    };

    // Lists every file under root with its content, sorted, so a save that changed or added any
    // file shows up as a difference.
    const auto libraryFiles = [this]
    {
        juce::StringArray files;

        for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
            files.add (f.getRelativePathFrom (root) + ": " + f.loadFileAsString());

        files.sort (false);
        return files;
    };

    // Each case moves volume to a new value (-41, -42, ...), so the sound after the restore
    // matches no saved file.
    auto newVolume = -40.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name == nullptr ? juce::String ("no name") : juce::String (c.folder) + " / " + c.name);
        // Both attributes are cleared first so nothing carries over from the previous case; the
        // null case leaves them absent.
        state->removeAttribute ("currentPresetName");
        state->removeAttribute ("currentPresetFolder");

        if (c.name != nullptr)
        {
            state->setAttribute ("currentPresetName", c.name);
            state->setAttribute ("currentPresetFolder", c.folder);
        }

        const auto p = makeProcessor();
        const auto before = current (*p);
        restore (*p, pack (*state));

        // Parameter values are restored in every case; only which preset is current depends on the
        // name.
        EXPECT_FLOAT_EQ (raw (*p, ParamIDs::volume), -30.0f);
        EXPECT_TRUE (current (*p) == (c.forgotten ? Current { -1, {}, {}, {} } : before));

        // Saving over the current preset stays inside the library, and after a
        // forgotten name it writes nothing at all, although the sound differs
        // from every file.
        set (*p, ParamIDs::volume, newVolume -= 1.0f);
        const auto files = libraryFiles();
        const auto& m = p->presetManager;
        // Saves under the current name, and falls back to User when the folder is empty. The
        // result of the save is not checked.
        p->presetManager.savePreset (m.currentPresetName, m.currentPresetFolder.isEmpty() ? "User" : m.currentPresetFolder);
        // The sandbox must still hold only the library folder, so nothing was written beside it.
        EXPECT_EQ (sandbox.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_FALSE (root.getChildFile ("../../somewhere").exists());

        if (c.forgotten)
        {
            EXPECT_EQ (libraryFiles(), files);
        }
    }
}

TEST_F (StateTest, RestoredNameFindsItsEntryOnlyByExactNameAndFolder)
{
    const auto author = makeProcessor();
    const auto state = stateXmlOf (*author);
    removeSnapshots (*state);
    // Four values of 0.25, so each case can check that the snapshot was taken from the state.
    addSnapshot (*state, { 0, 1, 2, 3 }, 0.25);

    const struct { const char* name; const char* folder; int index; } cases[] {
        { "Init Pad", "Factory", 0 },
        { "init pad", "Factory", -1 },
        { "Init Pad", "factory", -1 },
        { "Init Pad", "", -1 },
        { "Gone", "User", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.folder) + " / " + c.name);
        state->setAttribute ("currentPresetName", c.name);
        state->setAttribute ("currentPresetFolder", c.folder);

        const auto p = makeProcessor();
        restore (*p, pack (*state));

        // Name, folder and snapshot are adopted in every case. Only the index depends on an exact,
        // case-sensitive match, so "init pad" or an empty folder gives -1.
        EXPECT_TRUE (current (*p) == (Current { c.index, c.name, c.folder, { 0.25f, 0.25f, 0.25f, 0.25f } }));
    }
}

TEST_F (StateTest, SnapshotIsReadUpToItsFirstGap)
{
    const auto author = makeProcessor();
    const auto state = stateXmlOf (*author);
    // A name that matches no library entry, so only the snapshot parsing differs between the
    // cases.
    state->setAttribute ("currentPresetName", "Gone");
    state->setAttribute ("currentPresetFolder", "User");

    const juce::Array<float> kept; // stands for the snapshot the instance had
    // Ten values of 0.125, which is what p0..p9 give in the gap case.
    const auto tenValues = [] { juce::Array<float> v; v.insertMultiple (0, 0.125f, 10); return v; }();

    const struct
    {
        const char* what;
        std::function<void (juce::XmlElement&)> addSnapshots;
        juce::Array<float> expected;
    } cases[] {
        { "gap at p10", [] (auto& x) { addSnapshot (x, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12 }, 0.125); }, tenValues },
        { "no element", [] (auto&) {}, kept },
        { "no p0", [] (auto& x) { addSnapshot (x, { 1, 2, 3 }, 0.125); }, kept },
        { "tag in other case", [] (auto& x) { addSnapshot (x, { 0, 1 }, 0.5, "presetsnapshot"); }, { 0.5f, 0.5f } },
        { "first of two", [] (auto& x) { addSnapshot (x, { 0 }, 0.75); addSnapshot (x, { 0, 1 }, 0.5); }, { 0.75f } },
        { "beyond 0..1", [] (auto& x) { addSnapshot (x, { 0 }, 1.5)->setAttribute ("p1", -2.0); }, { 1.5f, -2.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        removeSnapshots (*state);
        c.addSnapshots (*state);

        const auto p = makeProcessor();
        // Captured for each new processor, because an empty expected array means the snapshot it
        // already had must remain.
        const auto previous = p->presetManager.snapshot;
        restore (*p, pack (*state));

        // For example, in "gap at p10", p0..p9 are read and p11 and p12 are ignored, which gives
        // ten values. In "first of two" only the first element counts, and values outside 0..1 are
        // kept unchanged.
        EXPECT_EQ (p->presetManager.snapshot, c.expected.isEmpty() ? previous : c.expected);
    }
}

TEST_F (StateTest, StateOfAnotherParameterSetRestoresTheCommonParameters)
{
    juce::XmlElement state ("Murmex2");
    state.setAttribute ("currentPresetName", "Older");
    state.setAttribute ("currentPresetFolder", "User");

    // Only the first 20 table rows are written, each at its maximum; the rest are absent from the
    // state.
    constexpr int common = 20;

    for (int i = 0; i < common; ++i)
    {
        const auto& parameterRow = parameterTable[(size_t) i];
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", parameterRow.id);
        param->setAttribute ("value", parameterRow.maximum);
    }

    // Ids the processor does not know, including an empty one, must be skipped without disturbing
    // the known ones.
    for (auto* unknown : { "Chorus", "Osc9 On/Off", "" })
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", unknown);
        param->setAttribute ("value", 0.5);
    }

    // Forty snapshot values, twice the number of parameters written; all of them must be kept.
    addSnapshot (state, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                          20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39 }, 0.5);

    const auto p = makeProcessor();
    setAllAwayFromDefaults (*p);
    juce::Array<float> before;

    for (const auto& parameterRow : parameterTable)
        before.add (raw (*p, parameterRow.id));

    restore (*p, pack (state));

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& parameterRow = parameterTable[(size_t) i];
        // Parameters missing from the state keep the values they had before, not their defaults.
        EXPECT_FLOAT_EQ (raw (*p, parameterRow.id), i < common ? parameterRow.maximum : before[i]) << parameterRow.id;
    }

    EXPECT_EQ (p->presetManager.snapshot.size(), 40);
}

TEST_F (StateTest, CorruptBlobsChangeNothing)
{
    const auto p = makeProcessor();
    setAllAwayFromDefaults (*p);
    // Every corrupt restore below must leave the state exactly equal to this block.
    const auto good = stateOf (*p);
    const auto text = textOf (good);

    // Copies the good block and overwrites one byte; byte 0 is the first byte of the magic.
    const auto withByte = [&good] (size_t index, juce::uint8 value)
    {
        auto block = good;
        static_cast<juce::uint8*> (block.getData())[index] = value;
        return block;
    };

    juce::XmlElement foreign ("Other");
    auto* param = foreign.createNewChildElement ("PARAM");
    param->setAttribute ("id", ParamIDs::volume);
    param->setAttribute ("value", 5.0);

    // The PARAM tag is never closed, so the text is not well-formed XML.
    const std::string malformed = "<Murmex2 currentPresetName=\"x\"><PARAM id=\"Volume\" value=\"5\"";

    const struct { const char* what; juce::MemoryBlock block; } cases[] {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withByte (0, 'W') },
        { "zero length", packText (text, 0) },
        { "negative length", packText (text, -1) },
        { "malformed XML", packText (malformed, (int) malformed.size()) },
        { "not XML", packText ("Murmex2", 7) },
        { "wrong root tag", pack (foreign) },
    };

    for (const auto& c : cases)
    {
        restore (*p, c.block);
        // Comparing whole state blocks catches any change, to parameter values or to the preset.
        EXPECT_EQ (stateOf (*p), good) << c.what;
    }
}

TEST_F (StateTest, ValuesFromOutsideAreSanitised)
{
    enum class Expect { defaultValue, minimum, maximum };

    const struct { const char* text; Expect expect; } cases[] {
        { "nan", Expect::defaultValue }, { "-NaN", Expect::defaultValue }, { "inf", Expect::defaultValue },
        { "-inf", Expect::defaultValue }, { "1e400", Expect::defaultValue }, { "garbage", Expect::defaultValue },
        { "", Expect::defaultValue }, { "0x5", Expect::defaultValue }, { "5 dB", Expect::defaultValue },
        { "1e40", Expect::maximum }, { "-1e40", Expect::minimum },
    };

    const auto expectSanitised = [] (Murmex2AudioProcessor& p, Expect expect)
    {
        for (const auto& parameterRow : parameterTable)
        {
            // Text with no finite value, including 1e400, which overflows to infinity, must give
            // the default. Huge finite values clamp: 1e40 gives the maximum.
            const auto expected = expect == Expect::minimum ? parameterRow.minimum
                                : expect == Expect::maximum ? parameterRow.maximum
                                                            : parameterRow.defaultValue;
            // The tolerance is 1e-4 of the range: for a range of 0..10 it is 0.001.
            EXPECT_NEAR (raw (p, parameterRow.id), expected, 1.0e-4f * (parameterRow.maximum - parameterRow.minimum)) << parameterRow.id;
        }
    };

    const auto p = makeProcessor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("value \"") + c.text + "\"");
        // A fresh tree is taken from the processor for each case before its value text is
        // replaced.
        const auto xml = stateXmlOf (*p);
        setParamText (*xml, {}, c.text);

        // The tree connects a parameter to a child of any type that carries its id.
        for (int i = 0; i < xml->getNumChildElements(); i += 2)
            xml->getChildElement (i)->setTagName ("Setting");

        // Values are moved away from their defaults first, so a restore that skipped a parameter
        // would be caught.
        setAllAwayFromDefaults (*p);
        restore (*p, pack (*xml));
        expectSanitised (*p, c.expect);

        setAllAwayFromDefaults (*p);
        // The same hostile tree, loaded as a preset file, must be sanitised in the same way; after
        // rescan it is entry 1, after the fixture's preset.
        ASSERT_TRUE (xml->writeTo (root.getChildFile ("User/Hostile.mrmx")));
        p->presetManager.rescan();
        p->presetManager.loadPresetByIndex (1);
        ASSERT_EQ (p->presetManager.currentPresetName, "Hostile");
        expectSanitised (*p, c.expect);
    }
}

TEST_F (StateTest, RandomMutationsOfAValidStateNeverLeaveABadValue)
{
    // The seed is read from the environment so a failing run can be repeated; otherwise it is
    // random, and it is printed either way.
    const auto seed = [] {
        if (const auto* fromEnvironment = std::getenv ("MURMEX2_STATE_SEED"))
            return (juce::int64) std::strtoll (fromEnvironment, nullptr, 10);

        return juce::Random().nextInt64();
    }();

    std::cout << "[   SEED   ] MURMEX2_STATE_SEED=" << seed << std::endl;
    SCOPED_TRACE ("MURMEX2_STATE_SEED=" + std::to_string (seed));
    juce::Random random (seed);

    const auto p = makeProcessor();
    setAllAwayFromDefaults (*p);
    // The text of a valid state whose values all differ from their defaults; every iteration
    // starts again from it.
    const auto text = textOf (stateOf (*p));

    const char* tokens[] {
        "nan", "inf", "-inf", "1e40", "-1e40", "1e400", "garbage", "", "0x1p3", "\"", "'", "<", ">", "/>", "=",
        "&amp;", "&#0;", "&#x1F;", "<PARAM id=\"Volume\"/>", "<PARAM id=\"Filter Drive\" value=\"nan\"/>",
        "<PresetSnapshot p0=\"nan\"/>", " p40=\"1\"", " currentPresetFolder=\"../..\"", " currentPresetName=\"a/b\"",
        "\x01", "\xc3", "\xff", "base64:value=\"AAAA\"",
    };

    constexpr int iterations = 20000;

    for (int i = 0; i < iterations; ++i)
    {
        auto mutated = text;

        // Each iteration applies one to four mutations.
        for (int m = 1 + random.nextInt (4); --m >= 0;)
        {
            // The position runs up to size inclusive, so a token can also be inserted at the end.
            const auto position = (size_t) random.nextInt ((int) mutated.size() + 1);
            const std::string token = tokens[random.nextInt ((int) std::size (tokens))];

            switch (random.nextInt (6))
            {
                case 0:
                case 1:
                case 2:
                    // The most telling mutation: a value's text replaced.
                    if (const auto start = mutated.find ("value=\"", position); start != std::string::npos)
                    {
                        // 7 is the length of value=" so from points at the first character of the
                        // value.
                        const auto from = start + 7;
                        // With no closing quote, the count is huge and replace stops at the end of
                        // the string.
                        mutated.replace (from, mutated.find ('"', from) - from, token);
                    }
                    break;

                case 3:
                    mutated.insert (position, token);
                    break;

                case 4:
                    // Erases 0..31 characters; erase also stops at the end of the string.
                    mutated.erase (position, (size_t) random.nextInt (32));
                    break;

                default:
                    if (position < mutated.size())
                        mutated[position] = (char) (mutated[position] ^ (1 << random.nextInt (8)));
                    break;
            }
        }

        // One iteration in sixteen gets a random length in the header, and one in thirty-two a
        // random magic.
        const auto length = random.nextInt (16) == 0 ? random.nextInt() : (int) mutated.size();
        const auto magic = random.nextInt (32) == 0 ? (juce::uint32) random.nextInt() : 0x21324356u;
        restore (*p, packText (mutated, length, magic));

        // The first bad value ends the test and prints the mutated text that caused it.
        if (const auto bad = findBadValue (*p); bad.isNotEmpty())
            FAIL() << "mutation " << i << ": " << bad << "\n" << mutated;

        const auto& m = p->presetManager;

        // An adopted name or folder must pass the preset manager's own checks; an empty one means
        // none was adopted.
        if (m.currentPresetName.isNotEmpty() && PresetManager::checkName (m.currentPresetName).failed())
            FAIL() << "mutation " << i << " adopted the name " << m.currentPresetName;

        if (m.currentPresetFolder.isNotEmpty() && PresetManager::checkFolderName (m.currentPresetFolder).failed())
            FAIL() << "mutation " << i << " adopted the folder " << m.currentPresetFolder;
    }
}

// Automation reaches the tree on the message thread and is recorded for undo:
// the history must stay bounded however long a session runs, and a run of
// changes to one parameter is one undo step.
TEST (UndoHistory, StaysBoundedUnderAutomationAndKeepsOneStepPerRun)
{
    TempFolder presets;
    Murmex2AudioProcessor processor (presets.folder);
    auto& undo = processor.undoManager;
    juce::Random random (7);

    const auto setValue = [&] (const char* id, float value)
    {
        // Edits the value property in the tree directly, with the undo manager, without going
        // through the parameter objects.
        processor.apvts.state.getChildWithProperty ("id", id).setProperty ("value", value, &undo);
    };

    for (int i = 0; i < 200000; ++i)
        setValue (parameterTable[(size_t) random.nextInt (numParameters)].id, random.nextFloat());

    // After 200000 random edits, the stored history must stay under this number of units.
    EXPECT_LT (undo.getNumberOfUnitsTakenUpByStoredCommands(), 40000);

    undo.clearUndoHistory();
    const float volumeBefore = processor.volumeParam->load();
    const float driveBefore = processor.filterDriveParam->load();

    // One hundred edits to Filter Drive, ending at 1 + 99 * 0.05 = 5.95.
    for (int i = 0; i < 100; ++i)
        setValue (ParamIDs::filterDrive, 1.0f + (float) i * 0.05f);

    setValue (ParamIDs::volume, -6.0f);
    // The first undo reverts only the volume edit that followed the run.
    undo.undo();
    EXPECT_FLOAT_EQ (processor.volumeParam->load(), volumeBefore);
    EXPECT_FLOAT_EQ (processor.filterDriveParam->load(), 5.95f);
    undo.undo();
    EXPECT_FLOAT_EQ (processor.filterDriveParam->load(), driveBefore) << "the whole run of Filter Drive changes is one step";
}
