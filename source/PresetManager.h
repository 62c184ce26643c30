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

    juce::File getFolderDir (const juce::String& folderName) const;
    void rescan();
    void loadPresetByIndex (int index);
    void captureSnapshot();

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

    juce::AudioProcessorValueTreeState& apvts;
    juce::Array<PresetEntry> entries;
    int currentIndex = -1;
    juce::String currentPresetName;
    juce::String currentPresetFolder;
    juce::Array<float> snapshot;

private:
    void forgetCurrentPreset();
    void replaceTree (juce::ValueTree newState);
    std::unique_ptr<juce::XmlElement> createTreeXml() const;
    int findCurrentIndex() const;

    juce::File root;
};
