#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// One listed preset: the folder it was found in, its name (the file name
// without extension) and the file itself.
struct PresetEntry
{
    juce::String folder;
    juce::String name;
    juce::File file;
};

// A preset shipped with the instrument: its file name and its bytes.
struct ShippedPreset
{
    juce::String fileName;
    const void* data;
    size_t size;
};

// The preset library: .mrmx files in one folder per category below a root.
// Message thread only; the audio thread never touches it.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& state, juce::File presetRoot);

    // The per-user root that host instances use.
    static juce::File getDefaultRoot();

    // The factory presets built into the instrument.
    static juce::Array<ShippedPreset> getBuiltInPresets();

    // Creates the root with its "Factory" and "User" folders and moves preset
    // files lying loose in the root into "Factory". Where "Factory" then holds
    // no preset, the shipped presets are installed into it; a file already
    // there is never replaced.
    void prepareFolders (const juce::Array<ShippedPreset>& shipped = {});

    juce::File getRoot() const { return root; }
    juce::File getFolderDir (const juce::String& folderName) const;
    void rescan();
    void loadPresetByIndex (int index);
    void captureSnapshot();

    // Loads a preset file as the preset bar loads a listed one; a file in the
    // library becomes the current preset with its place in the list. A file
    // that is missing, unreadable or not a preset changes nothing, and the
    // result says why.
    juce::Result loadPresetFile (const juce::File& file);

    // Loads a preset built into the instrument, by name: the library's copy
    // in "Factory" where there is one.
    juce::Result loadBuiltInPreset (const juce::String& name);

    // The element of a preset the instrument can load, or nullptr with the
    // reason in `whyNot`.
    static std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file, juce::String& whyNot);
    static std::unique_ptr<juce::XmlElement> readPresetData (const void* data, size_t size, juce::String& whyNot);

    // Writes the current sound as preset `name` into `folder`. On failure the
    // current preset stays as it was and the result says why.
    juce::Result savePreset (const juce::String& name, const juce::String& folder);

    // Deletes the current preset's file; no preset is current afterwards and
    // every parameter keeps its value. On failure nothing changes.
    juce::Result deleteCurrentPreset();

    // Forgets the current preset; every parameter keeps its value, and the
    // tree carries all of them.
    void resetToUnsaved();

    // Whether UTF-8 text may go to JUCE's XML parser. It must be valid UTF-8:
    // the parser reads past the end of a cut-off character. No processing
    // instruction may be followed by text (past white space, comments and
    // further instructions): inside an element the parser steps back before
    // such an instruction and runs for ever. A document type is refused too,
    // as its entities can expand into one. We write none of these.
    static bool isParsableXml (const char* utf8, size_t numBytes);

    // A number as JUCE writes doubles into XML, in the C locale's form whatever
    // the C++ locale: presets and states read the same wherever they were made.
    static juce::String serialiseNumber (double value);

    // Check a preset or folder name before it becomes part of a path.
    static juce::Result checkName (const juce::String& name);
    static juce::Result checkFolderName (const juce::String& folderName);

    // Plug-in state: the parameter tree with the current preset's name, folder
    // and snapshot, and the restore of such an element (any root tag: a wrong
    // one changes nothing and gives false).
    std::unique_ptr<juce::XmlElement> createStateXml() const;
    bool restoreState (const juce::XmlElement& stateXml);

    static const juce::String EXT;

    // What a state stores as the name when no preset is current.
    static const juce::String UNSAVED;

    // The root tag of presets and states.
    static const juce::String stateType;

    juce::AudioProcessorValueTreeState& apvts;
    juce::Array<PresetEntry> entries;
    int currentIndex = -1;
    juce::String currentPresetName;
    juce::String currentPresetFolder;
    juce::Array<float> snapshot;

    // Grows whenever the list or the current preset may have changed, by
    // whatever route (a host's preset or state included), so that an editor
    // knows when to show them again.
    juce::uint32 changeCount = 0;

private:
    void forgetCurrentPreset();
    void applyPreset (const juce::XmlElement& xml, int index, const juce::String& name, const juce::String& folder);
    void replaceTree (juce::ValueTree newState);
    std::unique_ptr<juce::XmlElement> createTreeXml() const;
    int findCurrentIndex() const;

    juce::File root;
};
