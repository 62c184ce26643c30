/*
 * Tests PresetManager through a Murmex2AudioProcessor whose preset root lies in a temporary
 * sandbox. Covered here are how the presets are listed and sorted, how shipped and loose files
 * reach the Factory folder, save and load round trips, which preset names are accepted or refused,
 * and how failed saves and loads leave things. Deleting and resetting the current preset are
 * tested too. The PresetLibrary fixture creates its processor only on request, so a test can lay
 * out files first, and `current()` records everything a failed call must leave untouched. The last
 * tests check the shipped factory files against the factoryPresets table and against a touch of
 * either ribbon.
 */
#include "FactoryPresets.h"
#include "skin/RibbonSlider.h"
#include "TestSupport.h"

namespace
{
    // A hand-made preset file: one PARAM child per pair, with no "value"
    // attribute where the value is null.
    juce::String presetText (std::initializer_list<std::pair<const char*, const char*>> values, const char* tag = "Murmex2")
    {
        // The tag defaults to the expected root name; passing another tag gives a foreign or
        // case-mismatched file.
        juce::XmlElement xml (tag);

        for (const auto& [id, value] : values)
        {
            auto* param = xml.createNewChildElement ("PARAM");
            param->setAttribute ("id", id);

            // A null value leaves the attribute out, which the loader answers with the parameter's
            // default.
            if (value != nullptr)
                param->setAttribute ("value", value);
        }

        return xml.toString();
    }

    void writeFile (const juce::File& file, const juce::String& text)
    {
        // A failed assertion here returns only from this helper; the calling test goes on.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    juce::StringArray listTree (const juce::File& folder)
    {
        juce::StringArray paths;

        // Recursive listing: a folder carries a trailing slash and a file its size, so any file
        // added, removed or resized changes the result.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.add (f.getRelativePathFrom (folder) + (f.isDirectory() ? "/" : " " + juce::String (f.getSize())));

        paths.sort (false);
        return paths;
    }

    juce::StringArray listEntries (const PresetManager& presets)
    {
        juce::StringArray names;

        // Folder and name per entry, in the manager's list order, for whole-list comparisons.
        for (const auto& entry : presets.entries)
            names.add (entry.folder + "/" + entry.name);

        return names;
    }
}

class PresetLibrary : public testing::Test
{
protected:
    // Built on demand so that files placed under root beforehand are seen by the constructor's
    // scan; any earlier processor is destroyed.
    Murmex2AudioProcessor& makeProcessor()
    {
        processor = std::make_unique<Murmex2AudioProcessor> (root);
        return *processor;
    }

    PresetManager& presets() { return processor->presetManager; }

    void set (const char* id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        // Takes a plain value, such as dB, and converts it to the normalised form that the host
        // call expects.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float raw (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    // Normalised values in getParameters order, the same form as the manager's snapshot, so the
    // two compare directly.
    juce::Array<float> liveValues() const
    {
        juce::Array<float> values;

        for (auto* parameter : processor->getParameters())
            values.add (parameter->getValue());

        return values;
    }

    // What a failed call must leave exactly as it was.
    struct Current
    {
        // The four identity fields and the entry list are compared together, so a failed call that
        // touched any of them is caught.
        int index;
        juce::String name, folder;
        juce::Array<float> snapshot;
        juce::StringArray entries;

        bool operator== (const Current& other) const
        {
            // std::tie compares field by field; the arrays compare element by element.
            return std::tie (index, name, folder, snapshot, entries)
                == std::tie (other.index, other.name, other.folder, other.snapshot, other.entries);
        }
    };

    Current current()
    {
        auto& p = presets();
        return { p.currentIndex, p.currentPresetName, p.currentPresetFolder, p.snapshot, listEntries (p) };
    }

    // The root lies inside the sandbox, so that anything written beside it shows.
    TempFolder sandbox;
    // A subfolder, so writes that escape the root still land inside the sandbox and show up in
    // listTree.
    juce::File root = sandbox.folder.getChildFile ("Presets");
    std::unique_ptr<Murmex2AudioProcessor> processor;
};

TEST_F (PresetLibrary, ListsFoldersAndPresetsIgnoringCaseWithDigitsFirstAndUnderscoresLast)
{
    // Each path gets the preset extension. The files are empty because listing never reads their
    // contents.
    for (auto* path : { "User/b", "User/A", "Factory/Zeta", "Factory/alpha", "Factory/_Under", "Factory/9 Nine",
                        "ambient/Wide", "_scratch/x", "2 Tape/y" })
        writeFile (root.getChildFile (path + PresetManager::EXT), {});

    // Neither deeper levels nor other extensions are listed.
    writeFile (root.getChildFile ("Factory/Deeper/Hidden.mrmx"), {});
    writeFile (root.getChildFile ("Factory/notes.txt"), {});
    writeFile (root.getChildFile ("Factory/Zeta.mrmx.bak"), {});

    makeProcessor();

    // Folders sort ignoring case, with digits first and underscores last: "2 Tape", "ambient",
    // "Factory", "User", "_scratch". Inside Factory the order is "9 Nine", "alpha", "Zeta",
    // "_Under".
    const juce::StringArray expected { "2 Tape/y", "ambient/Wide", "Factory/9 Nine", "Factory/alpha", "Factory/Zeta",
                                       "Factory/_Under", "User/A", "User/b", "_scratch/x" };
    EXPECT_EQ (listEntries (presets()), expected);

    // Every entry's file is root/folder/name plus the extension.
    for (const auto& entry : presets().entries)
        EXPECT_EQ (entry.file, root.getChildFile (entry.folder).getChildFile (entry.name + PresetManager::EXT));

    // A rescan finds the current preset again by exact name and folder.
    const struct { const char* name; const char* folder; int index; } cases[] {
        { "alpha", "Factory", 3 },
        { "alpha", "factory", -1 },
        { "Alpha", "Factory", -1 },
        { "", "", -1 },
    };

    // "Factory/alpha" is fourth in the expected list, hence index 3. A mismatch of case in either
    // the name or the folder, or empty strings, leaves index -1.
    for (const auto& c : cases)
    {
        presets().currentPresetName = c.name;
        presets().currentPresetFolder = c.folder;
        presets().rescan();
        EXPECT_EQ (presets().currentIndex, c.index) << c.folder << "/" << c.name;
    }
}

// The presets shipped with the instrument reach the user's "Factory" folder
// only while it holds none: the user's own edits and deletions win.
TEST_F (PresetLibrary, ShippedPresetsFillOnlyAnEmptyFactoryAndNeverReplaceAFile)
{
    // The three texts differ only in volume, so the value heard after loading tells which file was
    // used.
    const juce::StringArray texts { presetText ({ { ParamIDs::volume, "-7" } }), presetText ({ { ParamIDs::volume, "-8" } }),
                                    presetText ({ { ParamIDs::volume, "-9" } }) };
    const juce::StringArray names { "Alpha.mrmx", "Beta.mrmx", "Gamma.mrmx" };
    juce::Array<ShippedPreset> shipped;

    for (int i = 0; i < names.size(); ++i)
        shipped.add ({ names[i], texts[i].toRawUTF8(), texts[i].getNumBytesAsUTF8() });

    const auto factory = root.getChildFile ("Factory");
    const auto edited = presetText ({ { ParamIDs::volume, "-20" } });
    const auto textOf = [&] (const char* name) { return texts[names.indexOf (name)]; };

    const struct
    {
        const char* what;
        std::function<void()> before;
        std::map<juce::String, juce::String> expected;   // file name -> content, "/" for a folder
    } steps[] {
        { "a new library", [] {}, { { "Alpha.mrmx", textOf ("Alpha.mrmx") }, { "Beta.mrmx", textOf ("Beta.mrmx") }, { "Gamma.mrmx", textOf ("Gamma.mrmx") } } },
        { "one edited, one deleted",
          [&] { factory.getChildFile ("Alpha.mrmx").replaceWithText (edited); factory.getChildFile ("Beta.mrmx").deleteFile(); },
          { { "Alpha.mrmx", edited }, { "Gamma.mrmx", textOf ("Gamma.mrmx") } } },
        { "all deleted", [&] { factory.getChildFile ("Alpha.mrmx").deleteFile(); factory.getChildFile ("Gamma.mrmx").deleteFile(); },
          { { "Alpha.mrmx", textOf ("Alpha.mrmx") }, { "Beta.mrmx", textOf ("Beta.mrmx") }, { "Gamma.mrmx", textOf ("Gamma.mrmx") } } },
        { "no preset, but other things under their names",
          [&] { factory.deleteRecursively(); factory.getChildFile ("Beta.mrmx").createDirectory(); factory.getChildFile ("notes.txt").replaceWithText ("mine"); },
          { { "Alpha.mrmx", textOf ("Alpha.mrmx") }, { "Beta.mrmx", "/" }, { "Gamma.mrmx", textOf ("Gamma.mrmx") }, { "notes.txt", "mine" } } },
    };

    for (const auto& step : steps)
    {
        // The steps run in order, each on the disk left by the one before, and each builds a fresh
        // processor as a new instance would.
        step.before();
        processor = std::make_unique<Murmex2AudioProcessor> (root, shipped);

        std::map<juce::String, juce::String> found;

        for (const auto& f : factory.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            found[f.getFileName()] = f.isDirectory() ? juce::String ("/") : f.loadFileAsString();

        EXPECT_EQ (found, step.expected) << step.what;

        // The first preset listed is the one a new instance plays.
        EXPECT_EQ (presets().currentPresetName, "Alpha") << step.what;
        // Alpha keeps the user's -20 only in steps where its edited file survived; otherwise the
        // shipped -7 is loaded.
        EXPECT_FLOAT_EQ (raw (ParamIDs::volume), step.expected.at ("Alpha.mrmx") == edited ? -20.0f : -7.0f) << step.what;
    }
}

// However the instrument came onto the machine, a host's first instance in a
// new home finds the factory presets it was built with and plays the first.
TEST_F (PresetLibrary, FirstHostInstanceInANewHomeGetsTheFactoryPresets)
{
    // The default constructor is used here, which finds its root from HOME. HOME points at the
    // sandbox only while the processor is built.
    const auto* previous = std::getenv ("HOME");
    const std::string savedHome = previous != nullptr ? previous : "";
    ASSERT_EQ (setenv ("HOME", sandbox.folder.getFullPathName().toRawUTF8(), 1), 0);
    processor = std::make_unique<Murmex2AudioProcessor>();
    // HOME is restored if it was set before, and unset otherwise.
    previous != nullptr ? setenv ("HOME", savedHome.c_str(), 1) : unsetenv ("HOME");

    // Where this test expects the default root's Factory folder, relative to HOME.
    const auto factory = sandbox.folder.getChildFile (".config/Audio/Presets/Halvenor/Murmex2/Factory");
    // The reference files come from the source tree and are compared byte for byte with what was
    // installed.
    const auto shipped = juce::File (MURMEX2_SOURCE_DIR).getChildFile ("presets/Factory")
                             .findChildFiles (juce::File::findFiles, false, "*" + PresetManager::EXT);
    ASSERT_FALSE (shipped.isEmpty());
    EXPECT_EQ (factory.findChildFiles (juce::File::findFiles, false, "*").size(), shipped.size());

    for (const auto& file : shipped)
    {
        juce::MemoryBlock expected, installed;
        ASSERT_TRUE (file.loadFileAsData (expected));
        EXPECT_TRUE (factory.getChildFile (file.getFileName()).loadFileAsData (installed)) << file.getFileName();
        EXPECT_EQ (installed, expected) << file.getFileName();
    }

    // The first listed entry is loaded, so the new instance starts on a Factory preset.
    EXPECT_EQ (presets().currentIndex, 0);
    EXPECT_EQ (presets().currentPresetFolder, "Factory");
    EXPECT_EQ (presets().currentPresetName, presets().entries[0].name);
    EXPECT_EQ (presets().entries.size(), shipped.size());
}

TEST_F (PresetLibrary, LooseFilesMoveIntoFactoryReplacingTheirNamesakes)
{
    // The loose file says -6 and its Factory namesake says -40, so the volume after construction
    // shows which one survived.
    const auto loose = presetText ({ { ParamIDs::volume, "-6" } });
    writeFile (root.getChildFile ("Lead.mrmx"), loose);
    writeFile (root.getChildFile ("Factory/Lead.mrmx"), presetText ({ { ParamIDs::volume, "-40" } }));
    writeFile (root.getChildFile ("readme.txt"), "stays");

    makeProcessor();

    // The loose file is moved rather than copied and overwrites its namesake. A non-preset file
    // stays in the root, and the User folder is created.
    EXPECT_FALSE (root.getChildFile ("Lead.mrmx").exists());
    EXPECT_EQ (root.getChildFile ("Factory/Lead.mrmx").loadFileAsString(), loose);
    EXPECT_TRUE (root.getChildFile ("readme.txt").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("User").isDirectory());

    // The constructor loads the first preset, which is the moved one.
    EXPECT_EQ (listEntries (presets()), juce::StringArray ("Factory/Lead"));
    // The moved file is the only entry, hence index 0, and its -6 is now playing.
    EXPECT_EQ (presets().currentIndex, 0);
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -6.0f);
}

TEST_F (PresetLibrary, SavedPresetBecomesCurrentUnmodifiedAndLoadsBack)
{
    makeProcessor();
    set (ParamIDs::volume, -12.5f);
    set (ParamIDs::clusterPreset, 4.0f);
    set (ParamIDs::sinSaw, 0.0f);

    const auto result = presets().savePreset ("Bass 1", "User");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto file = root.getChildFile ("User/Bass 1.mrmx");
    ASSERT_TRUE (file.existsAsFile());
    // The current index must point inside the list, at the file just written.
    ASSERT_TRUE (juce::isPositiveAndBelow (presets().currentIndex, presets().entries.size()));
    EXPECT_EQ (presets().entries[presets().currentIndex].file, file);
    EXPECT_EQ (presets().currentPresetName, "Bass 1");
    EXPECT_EQ (presets().currentPresetFolder, "User");

    // The snapshot is taken from the saved values, so the preset does not count as modified.
    EXPECT_EQ (presets().snapshot, liveValues());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Murmex2");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Bass 1");
    EXPECT_EQ (xml->getStringAttribute ("presetFolder"), "User");

    int valuesInFile = 0;

    // Only PARAM children that carry a value are counted; the count must equal numParameters, so
    // every parameter was written.
    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        valuesInFile += param->hasAttribute ("value") ? 1 : 0;

    EXPECT_EQ (valuesInFile, numParameters);

    // The values are moved away first so the reload must bring them back from the file.
    set (ParamIDs::volume, 0.0f);
    set (ParamIDs::clusterPreset, 0.0f);
    set (ParamIDs::sinSaw, 1.0f);
    presets().loadPresetByIndex (presets().currentIndex);

    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -12.5f);
    EXPECT_FLOAT_EQ (raw (ParamIDs::clusterPreset), 4.0f);
    EXPECT_FLOAT_EQ (raw (ParamIDs::sinSaw), 0.0f);
}

TEST_F (PresetLibrary, EveryAcceptableNameMapsToAFileOfItsOwn)
{
    makeProcessor();

    // The names include non-ASCII UTF-8, leading dots, the unsaved label, a name already ending in
    // the extension, edge spaces and characters some systems forbid. The last is 125 two-byte
    // characters.
    const juce::String names[] {
        "Bass 1",
        juce::CharPointer_UTF8 ("F\xc3\xb6hn \xe9\xa2\xa8 \xe2\x98\x82"),
        "..dots",
        ".hidden",
        "-- unsaved --",
        "already.mrmx",
        " spaced ",
        "a:b*?\"<>|",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 125), // 250 bytes, 255 with the extension
    };

    int saved = 0;

    for (const auto& name : names)
    {
        const auto result = presets().savePreset (name, "User");
        ASSERT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();
        ++saved;

        EXPECT_TRUE (root.getChildFile ("User").getChildFile (name + PresetManager::EXT).existsAsFile()) << name;
        // The file count grows by one on each save, so no name overwrote another name's file.
        EXPECT_EQ (root.getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), saved) << name;
        EXPECT_EQ (presets().entries[presets().currentIndex].name, name);
    }

    for (const auto& name : names)
    {
        // The index is found by exact name through a rescan, then loaded to check that the name
        // comes back from its own file.
        presets().currentPresetName = name;
        presets().currentPresetFolder = "User";
        presets().rescan();
        const auto index = presets().currentIndex;

        // The name is changed first so the load itself must restore it.
        presets().currentPresetName = "other";
        presets().loadPresetByIndex (index);
        EXPECT_EQ (presets().currentPresetName, name);
        EXPECT_EQ (presets().currentIndex, index);
    }
}

TEST_F (PresetLibrary, UnsafeNamesAreRefusedWithoutTouchingTheDisk)
{
    makeProcessor();
    ASSERT_TRUE (presets().savePreset ("Keep", "User").wasOk());
    set (ParamIDs::volume, -3.0f);

    const auto before = current();
    const auto files = listTree (sandbox.folder);
    // Plain ASCII of 251 bytes, and 126 two-byte characters making 252 bytes. Both lie just over
    // the 250 bytes that the previous test accepted.
    const auto tooLong = juce::String::repeatedString ("x", 251);
    const auto tooLongInUtf8 = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 126);

    // Refused names cover blank or dot-only names, path separators and escapes, control characters
    // including DEL and U+0085, and both length limits. Refused folders cover blanks, "..", paths,
    // nesting, a control character and 256 characters.
    const struct { juce::String name, folder; } cases[] {
        { "", "User" }, { "   ", "User" }, { ".", "User" }, { "..", "User" },
        { "a/b", "User" }, { "../../escape", "User" }, { "..\\escape", "User" }, { "/tmp/abs", "User" },
        { "tab\there", "User" }, { "line\nbreak", "User" }, { "del\x7f", "User" }, { juce::String::charToString (0x85), "User" },
        { tooLong, "User" }, { tooLongInUtf8, "User" },
        { "Fine", "" }, { "Fine", " " }, { "Fine", ".." }, { "Fine", "../outside" }, { "Fine", "/tmp" },
        { "Fine", "User/Sub" }, { "Fine", "\x01" }, { "Fine", juce::String::repeatedString ("f", 256) },
    };

    for (const auto& c : cases)
    {
        const auto result = presets().savePreset (c.name, c.folder);
        EXPECT_TRUE (result.failed()) << c.folder << " / " << c.name;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        // Nothing may change, neither in memory nor anywhere in the sandbox.
        EXPECT_TRUE (current() == before) << c.folder << " / " << c.name;
        EXPECT_EQ (listTree (sandbox.folder), files) << c.folder << " / " << c.name;
    }
}

TEST_F (PresetLibrary, FailedSaveIsReportedAndChangesNothing)
{
    makeProcessor();
    ASSERT_TRUE (presets().savePreset ("Keep", "User").wasOk());

    // Root can write anywhere, so these writes fail by what lies in their way.
    writeFile (root.getChildFile ("User/Bass.mrmx/inside.txt"), "in the way");
    writeFile (root.getChildFile ("Blocked"), "not a folder");

    const auto before = current();
    const auto files = listTree (sandbox.folder);

    for (const auto& [name, folder] : { std::pair ("Bass", "User"), std::pair ("Bass", "Blocked") })
    {
        const auto result = presets().savePreset (name, folder);
        EXPECT_TRUE (result.failed()) << folder;
        EXPECT_TRUE (current() == before) << folder;
        EXPECT_EQ (listTree (sandbox.folder), files) << folder;
    }
}

TEST_F (PresetLibrary, UnloadableFilesAreListedButChangeNothing)
{
    // Three unloadable kinds are written: truncated XML, an empty file, and a well-formed file
    // with a foreign root tag.
    writeFile (root.getChildFile ("User/Broken.mrmx"), "<Murmex2><PARAM id=\"Volume\" value=\"-30\"");
    writeFile (root.getChildFile ("User/Empty.mrmx"), {});
    writeFile (root.getChildFile ("User/Foreign.mrmx"), presetText ({ { ParamIDs::volume, "-30" } }, "Other"));

    makeProcessor();
    // All three are listed even though none can load.
    ASSERT_EQ (presets().entries.size(), 3);
    ASSERT_TRUE (presets().savePreset ("Keep", "User").wasOk());
    set (ParamIDs::volume, -5.0f);

    const auto before = current();

    // After "Keep" sorts last at index 3, indices 0 to 2 are the broken files, while -1 and 4 lie
    // outside the list.
    for (int index : { -1, 0, 1, 2, 4 })
    {
        // juce::Array's operator[] gives a default-constructed entry outside the range, so every
        // index tested avoids "Keep".
        ASSERT_NE (presets().entries[index].name, "Keep");
        presets().loadPresetByIndex (index);
        EXPECT_TRUE (current() == before) << index;
        // The unsaved -5 stays, so a failed load does not disturb the sound.
        EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -5.0f) << index;
    }
}

TEST_F (PresetLibrary, MissingParamKeepsItsValueAndMissingValueGivesTheDefault)
{
    // The root tag is lowercase, drive has no value, and the floor and the A button have no PARAM
    // at all.
    writeFile (root.getChildFile ("User/Sparse.mrmx"),
               presetText ({ { ParamIDs::volume, "-20" }, { ParamIDs::filterDrive, nullptr } }, "murmex2"));
    makeProcessor();

    // Values are set before the load so that kept values can be told apart from defaults.
    set (ParamIDs::filterFrequencyFloor, 30.0f);
    set (ParamIDs::filterDrive, 8.0f);
    set (ParamIDs::aButton, 0.0f);
    presets().loadPresetByIndex (0);

    EXPECT_EQ (presets().currentPresetName, "Sparse");
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -20.0f);
    // Drive's PARAM had no value, so it takes 3, the default this test expects for drive.
    EXPECT_FLOAT_EQ (raw (ParamIDs::filterDrive), 3.0f);
    EXPECT_FLOAT_EQ (raw (ParamIDs::filterFrequencyFloor), 30.0f);
    EXPECT_FLOAT_EQ (raw (ParamIDs::aButton), 0.0f);

    // A root tag that matched only ignoring case is not passed on.
    EXPECT_EQ (processor->apvts.state.getType().toString(), "Murmex2");
}

TEST_F (PresetLibrary, DeletingTheCurrentPresetKeepsTheSound)
{
    makeProcessor();
    // "Other" is saved first so that an entry remains after the delete.
    ASSERT_TRUE (presets().savePreset ("Other", "User").wasOk());
    set (ParamIDs::volume, -7.0f);
    ASSERT_TRUE (presets().savePreset ("Doomed", "User").wasOk());

    ASSERT_TRUE (presets().deleteCurrentPreset().wasOk());

    EXPECT_FALSE (root.getChildFile ("User/Doomed.mrmx").exists());
    EXPECT_EQ (listEntries (presets()), juce::StringArray ("User/Other"));
    EXPECT_EQ (presets().currentIndex, -1);
    EXPECT_TRUE (presets().currentPresetName.isEmpty());
    EXPECT_TRUE (presets().currentPresetFolder.isEmpty());
    EXPECT_TRUE (presets().snapshot.isEmpty());
    EXPECT_FLOAT_EQ (raw (ParamIDs::volume), -7.0f);

    // With no current preset a second delete fails and leaves the remaining file in place.
    EXPECT_TRUE (presets().deleteCurrentPreset().failed());
    EXPECT_TRUE (root.getChildFile ("User/Other.mrmx").existsAsFile());
}

TEST_F (PresetLibrary, ResetForgetsThePresetAndKeepsEveryValue)
{
    makeProcessor();
    set (ParamIDs::volume, -7.0f);
    set (ParamIDs::filterDrive, 8.0f);
    set (ParamIDs::sinSaw, 0.0f);
    ASSERT_TRUE (presets().savePreset ("Current", "User").wasOk());
    const auto values = liveValues();

    // The reset clears which preset is current, but keeps every value and every file.
    presets().resetToUnsaved();

    EXPECT_EQ (liveValues(), values);
    EXPECT_EQ (presets().currentIndex, -1);
    EXPECT_TRUE (presets().currentPresetName.isEmpty());
    EXPECT_TRUE (presets().currentPresetFolder.isEmpty());
    EXPECT_TRUE (presets().snapshot.isEmpty());
    EXPECT_EQ (listEntries (presets()), juce::StringArray ("User/Current"));
}

// The shipped files are the table's rows: regenerate them whenever the table changes.
TEST_F (PresetLibrary, FactoryFilesHoldTheirTableRows)
{
    const auto shipped = juce::File (MURMEX2_SOURCE_DIR).getChildFile ("presets/Factory");
    // Copies the shipped folder into the sandbox before construction, so the scan finds exactly
    // those files.
    ASSERT_TRUE (shipped.copyDirectoryTo (root.getChildFile ("Factory")));
    makeProcessor();
    ASSERT_EQ (presets().entries.size(), (int) factoryPresets.size());

    for (const auto& row : factoryPresets)
    {
        int index = 0;

        // A linear search by name. A missing name leaves the index at the list's size, and the
        // name assertion below then fails.
        while (index < presets().entries.size() && presets().entries[index].name != row.name)
            ++index;

        presets().loadPresetByIndex (index);
        ASSERT_EQ (presets().currentPresetName, row.name);

        for (const auto& parameterRow : parameterTable)
        {
            // A parameter that the row does not set keeps its table default; if the row sets an id
            // twice, the last one wins.
            auto expected = parameterRow.defaultValue;

            for (const auto& [id, value] : row.settings)
                if (juce::String (id) == parameterRow.id)
                    expected = value;

            // Half a step of tolerance, since stored values sit on their step grid.
            EXPECT_NEAR (raw (parameterRow.id), expected, 0.5f * parameterRow.step) << row.name << ": " << parameterRow.id;
        }
    }
}

// The ribbons spring back when released, so whatever a factory preset keeps on
// a ribbon is gone at the first touch. Touching and releasing both ribbons must
// leave every preset as loaded: not marked as modified, and sounding the same.
TEST (FactoryPresets, SurviveATouchOfEitherRibbon)
{
    const auto shipped = juce::File (MURMEX2_SOURCE_DIR).getChildFile ("presets/Factory");
    const auto files = shipped.findChildFiles (juce::File::findFiles, false, "*" + PresetManager::EXT);
    // There is exactly one shipped file per table row.
    ASSERT_EQ (files.size(), (int) factoryPresets.size());

    // A note from the keys, or from the pitch ribbon's gate where the keys are off.
    const auto playPhrase = [] (ProcessorFixture& fx)
    {
        const auto keysPlay = fx.processor->apvts.getRawParameterValue (ParamIDs::aButton)->load() != 0.0f;
        auto& synth = fx.processor->synth;
        std::vector<float> samples;

        // The phrase is 40 blocks of 512 samples, with the note started in block 0 and ended in
        // block 25. Only channel 0 is kept.
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;

            if (block == 0 && keysPlay)
                midi = noteOn (48);
            else if (block == 0)
                synth.noteOn (0, 0, 127.0f);

            if (block == 25 && keysPlay)
                midi = noteOff (48);
            else if (block == 25)
                synth.noteOff (0, 0, 127.0f, true);

            const auto& out = fx.render (midi, 512);
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
        }

        return samples;
    };

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        // Two independent instances each load the same single file at index 0; only `touched` gets
        // the ribbons pressed.
        ProcessorFixture asLoaded, touched;

        for (auto* fx : { &asLoaded, &touched })
        {
            ASSERT_TRUE (file.copyFileTo (fx->presets.folder.getChildFile ("Factory").getChildFile (file.getFileName())));
            fx->processor->presetManager.rescan();
            fx->processor->presetManager.loadPresetByIndex (0);
            ASSERT_EQ (fx->processor->presetManager.currentPresetName, name);
        }

        // For each ribbon a slider is attached and pressed at (300, 50) on a 661 by 105 slider.
        // The pending messages are dispatched so the change reaches the parameter, whose value
        // must then exceed 0.4 to prove the press landed.
        for (auto* id : { ParamIDs::pitchRibbon, ParamIDs::swarmRibbon })
        {
            RibbonSlider ribbon;
            const juce::AudioProcessorValueTreeState::SliderAttachment attachment (touched.processor->apvts, id, ribbon);
            ribbon.setSize (661, 105);
            ribbon.mouseDown (mouseAt (ribbon, 300, 50));
            dispatchPendingMessages();
            ASSERT_GT (touched.processor->apvts.getRawParameterValue (id)->load(), 0.4f) << id << " was not touched";
            // On release the ribbon springs back, and dispatching lets that return reach the
            // parameter.
            ribbon.mouseUp (mouseAt (ribbon, 300, 50));
            dispatchPendingMessages();
        }

        // The editor's test for its modified marker.
        const auto& snapshot = touched.processor->presetManager.snapshot;
        const auto& parameters = touched.processor->getParameters();
        ASSERT_EQ (snapshot.size(), parameters.size());

        // Every normalised value must match the snapshot to within 1e-6.
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), snapshot[i], 1.0e-6f) << name << ": " << parameters[i]->getName (64);

        const auto expected = playPhrase (asLoaded);
        // The untouched render must be audible, with some sample above 0.01, or comparing two
        // silent renders would prove nothing.
        EXPECT_TRUE (std::any_of (expected.begin(), expected.end(), [] (float x) { return std::abs (x) > 0.01f; })) << name << " is silent";
        // The two renders must match sample for sample.
        EXPECT_TRUE (playPhrase (touched) == expected) << name << " sounds different after the touch";
    }
}
