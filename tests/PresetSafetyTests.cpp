#include "TestSupport.h"

#include <clocale>
#include <csignal>
#include <locale>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    void set (Murmex2AudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Values whose text needs a decimal point.
    void setFractions (Murmex2AudioProcessor& p)
    {
        set (p, ParamIDs::volume, -3.25f);
        set (p, ParamIDs::filterResonance, 0.123f);
        set (p, ParamIDs::pitchFloor, -17.5f);
        set (p, ParamIDs::attack, 0.007f);
    }

    std::vector<float> valuesOf (Murmex2AudioProcessor& p)
    {
        std::vector<float> values;

        for (const auto& parameterRow : parameterTable)
            values.push_back (p.apvts.getRawParameterValue (parameterRow.id)->load());

        return values;
    }

    // Switches the C and C++ locales of the whole process, and back on every way out.
    struct ScopedProcessLocale
    {
        ScopedProcessLocale (const juce::File& folder, const char* name)
        {
            setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
            ok = std::setlocale (LC_ALL, name) != nullptr;

            if (ok)
                previous = std::locale::global (std::locale (name));
        }

        ~ScopedProcessLocale()
        {
            std::locale::global (previous);
            std::setlocale (LC_ALL, "C");
            unsetenv ("LOCPATH");
        }

        bool ok = false;
        std::locale previous = std::locale::classic();
    };

    // Whether the child has ended, with its exit code, within `seconds`; a child
    // still running then is killed.
    std::optional<int> waitForChild (pid_t child, int seconds)
    {
        for (int waited = 0; waited < seconds * 100; ++waited)
        {
            int status = 0;

            if (waitpid (child, &status, WNOHANG) == child)
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;

            usleep (10000);
        }

        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        return std::nullopt;
    }

    // ASCII text in UTF-16 after its byte-order mark.
    std::string utf16 (const std::string& ascii, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";

        for (const auto c : ascii)
        {
            bytes += bigEndian ? '\0' : c;
            bytes += bigEndian ? c : '\0';
        }

        return bytes;
    }

    // A German locale compiled into the sandbox, so the test needs none installed.
    bool makeDecimalCommaLocale (const juce::File& folder)
    {
        juce::ChildProcess localedef;
        const auto target = folder.getChildFile ("de_DE.UTF-8");

        return folder.createDirectory()
            && localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", target.getFullPathName() })
            && localedef.waitForProcessToFinish (60000)
            && target.isDirectory();
    }
}

// The save writes beside the file and renames, so a process killed at any
// moment leaves the old file or the new one, complete, and lists no leftover.
TEST (PresetSafety, SaveKilledAtAnyMomentLeavesACompleteFile)
{
    TempFolder sandbox;
    Murmex2AudioProcessor processor (sandbox.folder);
    auto& presets = processor.presetManager;
    ASSERT_TRUE (presets.savePreset ("Keep", "User").wasOk());

    const auto file = sandbox.folder.getChildFile ("User/Keep.mrmx");
    juce::Random random (7);
    int cutShort = 0;

    for (int round = 0; round < 40; ++round)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            for (int i = 0;; ++i)
            {
                set (processor, ParamIDs::volume, (float) (i % 60) - 50.0f);
                presets.savePreset ("Keep", "User");
            }
        }

        usleep ((useconds_t) random.nextInt (30000));
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);

        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr) << "round " << round;
        EXPECT_TRUE (xml->hasTagName ("Murmex2")) << "round " << round;
        EXPECT_EQ (xml->getNumChildElements(), numParameters) << "round " << round;

        presets.rescan();
        ASSERT_EQ (presets.entries.size(), 1) << "round " << round;
        EXPECT_EQ (presets.entries[0].name, "Keep");

        // A temporary file left behind shows the kill came in the middle of a save.
        const auto leftovers = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".saving*");
        cutShort += leftovers.isEmpty() ? 0 : 1;

        for (const auto& f : leftovers)
            f.deleteFile();
    }

    EXPECT_GT (cutShort, 0) << "no kill landed inside a save";
}

// Two instances saving one preset at once each write a temporary file of their
// own: the preset is always one whole save, never a mix of the two.
TEST (PresetSafety, InstancesSavingAtOnceNeverMixTheirFiles)
{
    TempFolder sandbox;
    Murmex2AudioProcessor processor (sandbox.folder);
    auto& presets = processor.presetManager;
    const auto file = sandbox.folder.getChildFile ("User/Shared.mrmx");
    const float volumes[] { -11.0f, -22.0f };
    juce::StringArray wholeSaves;

    for (const auto volume : volumes)
    {
        set (processor, ParamIDs::volume, volume);
        ASSERT_TRUE (presets.savePreset ("Shared", "User").wasOk());
        wholeSaves.add (file.loadFileAsString());
    }

    std::vector<pid_t> children;

    for (const auto volume : volumes)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            set (processor, ParamIDs::volume, volume);
            int failed = 0;

            for (int i = 0; i < 1000; ++i)
                failed += presets.savePreset ("Shared", "User").failed() ? 1 : 0;

            _exit (failed == 0 ? 0 : 1);
        }

        children.push_back (child);
    }

    // Read while they save: each read must find one of the two whole files.
    int mixed = 0;
    int running = (int) children.size();

    while (running > 0)
    {
        mixed += wholeSaves.contains (file.loadFileAsString()) ? 0 : 1;
        running = 0;

        for (const auto child : children)
        {
            siginfo_t info {};
            waitid (P_PID, (id_t) child, &info, WEXITED | WNOHANG | WNOWAIT);
            running += info.si_pid == 0 ? 1 : 0;
        }
    }

    for (const auto child : children)
        EXPECT_EQ (waitForChild (child, 60), 0) << "a save failed";

    EXPECT_EQ (mixed, 0);
    EXPECT_TRUE (wholeSaves.contains (file.loadFileAsString()));
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Preset files load as JUCE reads any XML file: with a byte-order mark, blanks
// before the declaration, or in UTF-16. Text on which JUCE's parser would run
// for ever or read past the end is refused; each load runs in a child process
// that must finish.
TEST (PresetSafety, FilesLoadAsJuceReadsThemButNeverHangTheParser)
{
    TempFolder sandbox;
    Murmex2AudioProcessor processor (sandbox.folder);
    auto& presets = processor.presetManager;
    const auto file = sandbox.folder.getChildFile ("User/Case.mrmx");

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string param = "<PARAM id=\"Volume\" value=\"-21.0\"/>";
    const auto document = [] (const std::string& content) { return "<Murmex2>" + content + "</Murmex2>"; };

    enum Outcome { refused, loaded, otherwise };

    const struct { const char* what; std::string bytes; Outcome expected; } cases[] {
        { "byte-order mark and a blank line", "\xef\xbb\xbf\r\n" + declaration + "\r\n" + document (param), loaded },
        { "blank before the declaration", " " + declaration + "\n" + document (param), loaded },
        { "UTF-16, little-endian", utf16 (declaration + "\r\n" + document (param), false), loaded },
        { "UTF-16, big-endian", utf16 (declaration + document (param), true), loaded },
        { "instruction before the root", declaration + "<?style a?>\n" + document (param), loaded },
        { "instruction before a tag", document ("<?note a?>\n" + param), loaded },
        { "instruction before text", document ("<?note a?>text" + param), refused },
        { "instruction, comment, then text", document (param + "<?a?> <!-- c --> <?b?>x"), refused },
        { "UTF-16 instruction before text", utf16 (document ("<?note a?>text" + param), false), refused },
        { "instruction made by an entity",
          "<!DOCTYPE Murmex2 [<!ENTITY z \"<\"> <!ENTITY e \"<a>x&#60;?x?>y</a>\">]>" + document ("&e;" + param), refused },
        { "UTF-8 cut off", document (param + "<!-- \xf0\x9f"), refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set (processor, ParamIDs::volume, 0.0f);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        presets.rescan();
        ASSERT_EQ (presets.entries.size(), 1);

        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            presets.loadPresetByIndex (0);
            const auto volume = processor.apvts.getRawParameterValue (ParamIDs::volume)->load();

            _exit (presets.currentIndex == 0 && std::abs (volume + 21.0f) < 1.0e-3f ? loaded
                 : presets.currentIndex == -1 && volume == 0.0f ? refused
                                                                : otherwise);
        }

        const auto outcome = waitForChild (child, 10);
        ASSERT_TRUE (outcome.has_value()) << "the load did not return";
        EXPECT_EQ (*outcome, c.expected);
    }
}

// A host that switches the process to a decimal-comma locale must not change
// a single byte of what is written, nor how it reads back.
TEST (PresetSafety, DecimalCommaLocaleWritesAndReadsTheSameFiles)
{
    TempFolder sandbox;
    const auto locales = sandbox.folder.getChildFile ("locales");

    if (! makeDecimalCommaLocale (locales))
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";

    const auto root = sandbox.folder.getChildFile ("Presets");
    Murmex2AudioProcessor processor (root);
    auto& presets = processor.presetManager;
    setFractions (processor);

    const auto file = root.getChildFile ("User/Same.mrmx");
    ASSERT_TRUE (presets.savePreset ("Same", "User").wasOk());
    const auto writtenInC = file.loadFileAsString();
    juce::MemoryBlock stateInC;
    processor.getStateInformation (stateInC);
    const auto expected = valuesOf (processor);

    juce::String writtenInGerman;
    juce::MemoryBlock stateInGerman;
    std::vector<float> readInGerman;

    {
        const ScopedProcessLocale german (locales, "de_DE.UTF-8");
        ASSERT_TRUE (german.ok);
        ASSERT_STREQ (std::localeconv()->decimal_point, ",");

        ASSERT_TRUE (presets.savePreset ("Same", "User").wasOk());
        writtenInGerman = file.loadFileAsString();
        processor.getStateInformation (stateInGerman);

        presets.resetToUnsaved();
        set (processor, ParamIDs::volume, 0.0f);
        presets.rescan();
        presets.loadPresetByIndex (0);
        readInGerman = valuesOf (processor);
    }

    EXPECT_EQ (writtenInGerman, writtenInC);
    EXPECT_TRUE (stateInGerman == stateInC);
    EXPECT_EQ (readInGerman, expected);
}

// Our locale-proof number text is JUCE's own, digit for digit, in the C locale:
// files written before and after read and compare the same.
TEST (PresetSafety, NumbersAreWrittenAsJuceWritesThemInTheCLocale)
{
    std::vector<double> values { 0.0, -0.0, 1.0, -72.0, 127.0, 0.5, 0.8f, 0.98f, 1.0e-5, 2.5e-6, 1.0e6, 3.0e7,
                                 1234.5678, 99999.5, 0.00999, 0.0001234, -17.5, 0.007f, 1.0e-300, 1.0e300 };
    juce::Random random (20261211);

    for (int i = 0; i < 20000; ++i)
        values.push_back ((double) (float) ((random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt ({ -8, 8 }))));

    for (const auto value : values)
        ASSERT_EQ (PresetManager::serialiseNumber (value), juce::var (value).toString()) << value;
}
