/*
 * Plays MIDI, or a built-in demo score, through the Murmex2 processor into a 32-bit float WAV, or
 * draws its editor into a PNG. parseArguments turns the command line into RenderOptions. render
 * loads the score, resolves a preset name to a file and hands over to renderScore. renderScore
 * builds a processor on a throwaway preset library, turns the score's automation into
 * per-parameter lanes, then runs block by block: it feeds the due MIDI events, meters each block
 * and writes it. Both kinds of output go to a hidden temporary file beside the target, which is
 * moved into place only on success, and formatReport prints the RenderReport filled on the way.
 */
#include "RenderSupport.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
    // Bounds checked by parseArguments; its refusal messages spell out the same numbers, so the
    // two must change together.
    constexpr double minSampleRate = 8000.0, maxSampleRate = 384000.0;
    // Upper bound for --block; the lower bound of 1 is passed where it is parsed.
    constexpr int maxBlockSize = 8192;
    // Upper bound for --tail in seconds; zero is allowed and renders nothing after the last event.
    constexpr double maxTailSeconds = 600.0;
    // Output name used when neither a MIDI file nor --output is given.
    constexpr const char* demoFileName = "murmex2-demo.wav";

    // Six decimals with trailing zeros and dot cut: 0.98 gives "0.980000" and then "0.98"; 48000
    // gives "48000.000000", then "48000." and then "48000".
    juce::String formatNumber (double value)
    {
        return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    // The whole text must be one finite number: "5x", "" and "nan" are refused.
    std::optional<double> parseNumber (const juce::String& text)
    {
        // Trimmed first, so " 0.5 " is accepted; strtod also reads forms such as 1e3, which pass
        // as long as nothing follows them.
        const auto utf8 = text.trim().toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        // end must reach the last character: for "5x" strtod stops after the 5 and the text is
        // refused, while "inf" parses but fails isfinite.
        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<double> parseWholeNumber (const juce::String& text, double minimum, double maximum)
    {
        const auto value = parseNumber (text);

        // A fraction is refused rather than rounded: 44100.5 fails the floor test, while 4.8e4
        // passes as 48000.
        if (! value.has_value() || *value != std::floor (*value) || *value < minimum || *value > maximum)
            return std::nullopt;

        return value;
    }

    std::optional<juce::uint64> parseSeed (const juce::String& text)
    {
        // Digits only, so signs, blanks and hex prefixes are refused before strtoull, which would
        // otherwise accept a leading minus and wrap it around.
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        // errno is cleared first because strtoull only sets it on failure; 18446744073709551616
        // and anything larger overflows to ERANGE and is refused.
        errno = 0;
        const auto value = std::strtoull (text.toRawUTF8(), nullptr, 10);

        if (errno == ERANGE)
            return std::nullopt;

        return (juce::uint64) value;
    }

    juce::String describeRange (const ParamSpec& parameterRow)
    {
        // Toggles print as "0 or 1" whatever their stored minimum and maximum are.
        if (parameterRow.kind == ParamKind::toggle)
            return "0 or 1";

        // A stepped row from 0 to 4 reads "a whole number from 0 to 4"; continuous rows get only
        // the range.
        const auto range = "from " + formatNumber (parameterRow.minimum) + " to " + formatNumber (parameterRow.maximum);
        return parameterRow.kind == ParamKind::stepped ? "a whole number " + range : range;
    }

    bool fitsRange (const ParamSpec& parameterRow, double value)
    {
        // Compared as the parameter stores it, so typing its maximum 0.98 is accepted.
        const auto v = (float) value;

        if (parameterRow.kind == ParamKind::toggle)
            return v == 0.0f || v == 1.0f;

        // Only stepped rows demand a whole value; continuous rows take any value inside the range,
        // bounds included.
        const bool whole = parameterRow.kind != ParamKind::stepped || v == std::floor (v);
        return whole && v >= parameterRow.minimum && v <= parameterRow.maximum;
    }

    std::optional<ParameterSetting> parseSetting (const juce::String& text, juce::String& error)
    {
        // Checked before splitting, since without '=' both halves would come out wrong.
        if (! text.containsChar ('='))
        {
            error = "--set needs ID=VALUE, not " + quoted (text);
            return std::nullopt;
        }

        // Ids hold blanks and slashes but never '=', so the first one ends the id.
        const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
        // A null row means the id is not in the parameter table, which becomes an error pointing
        // to --help.
        const auto* parameterRow = findParamSpec (id);

        if (parameterRow == nullptr)
        {
            error = "unknown parameter " + quoted (id) + " (--help lists them)";
            return std::nullopt;
        }

        const auto value = parseNumber (valueText);

        // Each failing branch leaves its message in error and falls through to the nullopt below;
        // only a valid value returns a setting, narrowed to float.
        if (! value.has_value())
            error = quoted (id) + " must be a number, not " + quoted (valueText);
        else if (! fitsRange (*parameterRow, *value))
            error = quoted (id) + " must be " + describeRange (*parameterRow) + ", not " + valueText;
        else
            return ParameterSetting { id, (float) *value };

        return std::nullopt;
    }

    juce::File resolvePath (const juce::String& path)
    {
        // Relative paths are taken from the current folder; an absolute path stays as it is.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    //==============================================================================
    // The user's library, then the factory presets installed beside the
    // program (../share/murmex2/presets from its folder), then those of the
    // source tree it was built from, where they are still there.
    juce::Array<juce::File> getPresetRoots()
    {
        // The user's default root is kept even when it does not exist yet; the other two are added
        // only if they are folders.
        juce::Array<juce::File> roots { PresetManager::getDefaultRoot() };
        const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                   .getParentDirectory().getSiblingFile ("share/murmex2/presets");

        for (const auto& root : { installed, juce::File (MURMEX2_SOURCE_DIR).getChildFile ("presets") })
            if (root.isDirectory())
                roots.add (root);

        return roots;
    }

    // Looks through the preset folders of each root, read only: nothing is created.
    juce::File findPreset (const juce::String& name)
    {
        for (const auto& root : getPresetRoots())
        {
            // Only one level is searched: presets sit in category folders directly under a root,
            // and files lying in a root itself are not considered. Sorting makes the choice
            // between same-named presets in different folders repeatable.
            auto folders = root.findChildFiles (juce::File::findDirectories, false);
            folders.sort();

            // The first case-insensitive match wins, so the user's library shadows a factory
            // preset of the same name.
            for (const auto& folder : folders)
                for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + PresetManager::EXT))
                    if (file.getFileNameWithoutExtension().equalsIgnoreCase (name))
                        return file;
        }

        // An empty File means "not found" to resolvePreset.
        return {};
    }

    juce::String describePresetRoots()
    {
        // Shared by the help text and the preset-not-found error, so both name the same folders in
        // search order.
        juce::StringArray paths;

        for (const auto& root : getPresetRoots())
            paths.add (root.getFullPathName());

        return paths.joinIntoString (" and ");
    }

    // A preset library of the render's own, so that a render never writes into the user's.
    struct ScratchFolder
    {
        // A random hex suffix plus getNonexistentChildFile keeps two renders running at once from
        // sharing a folder.
        ScratchFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("murmex2-render-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                                    {}, false))
        {
            folder.createDirectory();
        }

        // Runs whenever the render or snapshot function returns, on success and on each failure
        // path, taking the copied preset with it.
        ~ScratchFolder() { folder.deleteRecursively(); }

        const juce::File folder;

        // Non-copyable, since a copy would delete the same folder twice.
        JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
    };

    void setParameter (juce::RangedAudioParameter& parameter, float value)
    {
        // The parameter takes a normalised 0 to 1 value; convertTo0to1 maps the real value from
        // the parameter's own range onto it.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    juce::Result loadPreset (Murmex2AudioProcessor& processor, const juce::File& file, juce::String& loadedName)
    {
        auto& presets = processor.presetManager;
        // createProcessor copied the preset under its own base name, so the matching library entry
        // is found by that name.
        const auto name = file.getFileNameWithoutExtension();

        for (int i = 0; i < presets.entries.size(); ++i)
        {
            if (presets.entries.getReference (i).name == name)
            {
                presets.loadPresetByIndex (i);

                // The library only makes an entry current when it could load it.
                if (presets.currentIndex != i)
                    break;

                // report.presetName is filled only after a successful load, so formatReport shows
                // "none" otherwise.
                loadedName = name;
                return juce::Result::ok();
            }
        }

        // Reached both when no entry has the name and when loading it did not make it current.
        return juce::Result::fail (file.getFullPathName() + " is not a Murmex2 preset");
    }

    //==============================================================================
    // The moves of one parameter, the latest started one in charge.
    struct AutomationLane
    {
        // Looked up once in makeLanes; the pointer refers into the processor's parameter state,
        // which outlives the lanes.
        juce::RangedAudioParameter* parameter = nullptr;
        // Sorted by start time in makeLanes; applyAutomation depends on that order.
        std::vector<ParameterRamp> ramps;
        // NaN compares unequal to every float, so the first value a lane reaches is always sent.
        float lastValue = std::numeric_limits<float>::quiet_NaN();
    };

    float valueAt (const ParameterRamp& ramp, double time)
    {
        // Also covers the demo's zero-length ramps, whose start equals their end, so the division
        // below never meets a zero span.
        if (time >= ramp.endSeconds)
            return ramp.endValue;

        // For a ramp from 0 s to 5.333 s rising 0 to 1, at 2.667 s the position is 0.5 and so is
        // the value. applyAutomation calls this only once time has reached startSeconds, so
        // position never drops below 0.
        const auto position = (time - ramp.startSeconds) / (ramp.endSeconds - ramp.startSeconds);
        return juce::jmap ((float) position, ramp.startValue, ramp.endValue);
    }

    bool isPinned (const RenderOptions& options, const juce::String& id)
    {
        // A --set value pins a parameter: makeLanes drops every ramp on it, so the automation
        // cannot undo the user's choice.
        return std::any_of (options.settings.begin(), options.settings.end(),
                            [&] (const ParameterSetting& setting) { return setting.id == id; });
    }

    juce::Result makeLanes (const RenderScore& score, const RenderOptions& options,
                            juce::AudioProcessorValueTreeState& apvts, std::vector<AutomationLane>& lanes)
    {
        for (const auto& ramp : score.automation)
        {
            if (isPinned (options, ramp.id))
                continue;

            // An unknown id fails the whole render before any audio is written.
            auto* parameter = apvts.getParameter (ramp.id);

            if (parameter == nullptr)
                return juce::Result::fail ("the automation moves an unknown parameter " + quoted (ramp.id));

            // Lanes are keyed by parameter, so several ramps on one id share a lane.
            auto lane = std::find_if (lanes.begin(), lanes.end(), [&] (const AutomationLane& l) { return l.parameter == parameter; });

            if (lane == lanes.end())
                lane = lanes.insert (lanes.end(), AutomationLane { parameter, {} });

            lane->ramps.push_back (ramp);
        }

        // stable_sort keeps the score's order among ramps that start together, so the one listed
        // later wins in applyAutomation.
        for (auto& lane : lanes)
            std::stable_sort (lane.ramps.begin(), lane.ramps.end(),
                              [] (const ParameterRamp& a, const ParameterRamp& b) { return a.startSeconds < b.startSeconds; });

        return juce::Result::ok();
    }

    void applyAutomation (std::vector<AutomationLane>& lanes, double time)
    {
        for (auto& lane : lanes)
        {
            // The last ramp that has started is in charge even if an earlier one is still running:
            // a ramp begun at 8 s overrides one going from 0 s to 10 s from 8 s on.
            const ParameterRamp* current = nullptr;

            for (const auto& ramp : lane.ramps)
                if (ramp.startSeconds <= time)
                    current = &ramp;

            // Before its first ramp starts, a lane leaves the parameter at its preset, --set or
            // default value.
            if (current == nullptr)
                continue;

            const auto value = valueAt (*current, time);

            // Unchanged values are not resent, so a finished or held ramp does not notify the
            // parameter every block.
            if (value != lane.lastValue)
            {
                setParameter (*lane.parameter, value);
                lane.lastValue = value;
            }
        }
    }

    juce::String decibels (double gain)
    {
        // 20·log10 of the gain: 0.5 gives -6.02 dBFS, and silence gives "-inf dBFS" instead of
        // taking log10 of 0.
        return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) + " dBFS" : juce::String ("-inf dBFS");
    }
}

//==============================================================================
double RenderScore::getEndTime() const
{
    // Includes ramps that end after the last MIDI event, so the render does not cut a move short;
    // in the demo, notes and ramps both end at beat 30, which is 20 s.
    auto end = midi.getEndTime();

    for (const auto& ramp : automation)
        end = std::max ({ end, ramp.startSeconds, ramp.endSeconds });

    return end;
}

// One running total per output channel; the count is fixed for the meter's lifetime.
SignalMeter::SignalMeter (int numChannels)
    : sums ((size_t) numChannels)
{
}

void SignalMeter::add (const juce::AudioBuffer<float>& buffer)
{
    // Only the first sums.size() channels are read, so the buffer must have at least that many.
    for (int ch = 0; ch < (int) sums.size(); ++ch)
    {
        auto& s = sums[(size_t) ch];
        const auto* samples = buffer.getReadPointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];

            // NaN or infinite samples are counted apart and kept out of peak, sum and RMS, so one
            // bad sample cannot turn every statistic into NaN.
            if (! std::isfinite (x))
            {
                ++s.nonFinite;
                continue;
            }

            s.peak = std::max (s.peak, std::abs (x));
            s.sum += x;
            // Sums are kept in double, since a long render adds millions of terms.
            s.sumOfSquares += (double) x * x;
            ++s.finite;
        }
    }
}

std::vector<ChannelStats> SignalMeter::getStats() const
{
    std::vector<ChannelStats> stats;

    for (const auto& s : sums)
    {
        // Clamped to 1 so that an empty or all-NaN channel reports RMS and mean 0 instead of
        // dividing by zero.
        const auto count = (double) std::max<juce::int64> (s.finite, 1);
        // In order: the peak, the RMS as the root of the mean square, the mean as the DC offset,
        // and the non-finite count.
        stats.push_back ({ s.peak, std::sqrt (s.sumOfSquares / count), s.sum / count, s.nonFinite });
    }

    return stats;
}

//==============================================================================
RenderOptions parseArguments (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    // The loop stops at the first error; the caller gets the options as far as they were read,
    // plus the message.
    error.clear();

    // Builds messages like: the tail must be from 0 to 600 seconds, not "-1".
    const auto refuse = [&] (const juce::String& rule, const juce::String& text) { error = rule + ", not " + quoted (text); };

    for (int i = 0; i < args.size() && error.isEmpty(); ++i)
    {
        auto option = args[i];
        std::optional<juce::String> attached;

        // Only long options may carry =VALUE; "-r=48000" stays one token and ends up refused as an
        // unknown option.
        if (option.startsWith ("--") && option.containsChar ('='))
        {
            attached = option.fromFirstOccurrenceOf ("=", false, false);
            option = option.upToFirstOccurrenceOf ("=", false, false);
        }

        // The option's value: after its '=', or else the next argument.
        const auto value = [&]() -> std::optional<juce::String>
        {
            if (attached.has_value())
                return attached;

            // Takes the next argument and moves i past it, so a value starting with '-', as in
            // "--tail -1", is still read as a value and judged by range.
            if (i + 1 < args.size())
                return args[++i];

            error = option + " needs a value";
            return std::nullopt;
        };

        if (option == "-h" || option == "--help")
        {
            // --help does not stop parsing, so later bad arguments are still reported.
            options.showHelp = true;
        }
        else if (option == "-o" || option == "--output")
        {
            if (const auto text = value())
                options.outputFile = resolvePath (*text);
        }
        else if (option == "-r" || option == "--rate")
        {
            if (const auto text = value())
            {
                if (const auto rate = parseWholeNumber (*text, minSampleRate, maxSampleRate))
                    options.sampleRate = *rate;
                else
                    refuse ("the sample rate must be a whole number of Hz from 8000 to 384000", *text);
            }
        }
        else if (option == "-b" || option == "--block")
        {
            if (const auto text = value())
            {
                if (const auto size = parseWholeNumber (*text, 1, maxBlockSize))
                    options.blockSize = (int) *size;
                else
                    refuse ("the block size must be a whole number from 1 to 8192", *text);
            }
        }
        else if (option == "-c" || option == "--channels")
        {
            if (const auto text = value())
            {
                // Accepts the digit or the word, nothing else; "Stereo" with a capital is refused.
                if (*text == "1" || *text == "mono")
                    options.numChannels = 1;
                else if (*text == "2" || *text == "stereo")
                    options.numChannels = 2;
                else
                    refuse ("the channels must be 1 (mono) or 2 (stereo)", *text);
            }
        }
        else if (option == "--tail")
        {
            if (const auto text = value())
            {
                // Any finite number from 0 to 600 seconds; fractions such as 0.5 are allowed,
                // unlike rate and block size.
                const auto tail = parseNumber (*text);

                if (tail.has_value() && *tail >= 0.0 && *tail <= maxTailSeconds)
                    options.tailSeconds = *tail;
                else
                    refuse ("the tail must be from 0 to 600 seconds", *text);
            }
        }
        else if (option == "--seed")
        {
            if (const auto text = value())
            {
                // Stored as an optional, so an absent --seed stays distinguishable from an
                // explicit seed of 0.
                if (const auto seed = parseSeed (*text))
                    options.seed = seed;
                else
                    refuse ("the seed must be a whole number from 0 to 18446744073709551615", *text);
            }
        }
        else if (option == "--set")
        {
            // parseSetting writes its own message into error, which ends the loop; valid settings
            // pile up in argument order.
            if (const auto text = value())
                if (const auto setting = parseSetting (*text, error))
                    options.settings.push_back (*setting);
        }
        else if (option == "--preset")
        {
            if (const auto text = value())
            {
                // "--preset=" with nothing after the '=' would otherwise leave the name empty and
                // look like no preset at all.
                if (text->isEmpty())
                    error = "--preset needs a name";
                else
                    options.presetName = *text;
            }
        }
        else if (option == "--preset-file")
        {
            if (const auto text = value())
                options.presetFile = resolvePath (*text);
        }
        else if (option == "--snapshot")
        {
            if (const auto text = value())
                options.snapshotFile = resolvePath (*text);
        }
        else if (option == "--zoom")
        {
            if (const auto text = value())
            {
                // "150%" becomes 150 / 100 = 1.5, while "1.5" is taken as it is. Text that is no
                // number counts as 0, which lies below the zoom range and is refused.
                const auto percent = text->trim().endsWithChar ('%');
                const auto number = parseNumber (percent ? text->trim().dropLastCharacters (1) : *text);
                const auto zoom = number.value_or (0.0) / (percent ? 100.0 : 1.0);

                if (zoom >= EditorSettings::minZoom && zoom <= EditorSettings::maxZoom)
                    options.zoom = (float) zoom;
                else
                    refuse ("the zoom must be from 0.75 to 2, or from 75% to 200%", *text);
            }
        }
        else if (option.startsWith ("-") && option != "-")
        {
            error = "unknown option " + quoted (option) + " (see --help)";
        }
        else if (options.midiFile != juce::File())
        {
            error = "only one MIDI file can be rendered at a time, not also " + quoted (option);
        }
        else
        {
            options.midiFile = resolvePath (option);
        }
    }

    // Checked only after the loop, because the two options may come in either order.
    if (error.isEmpty() && options.presetName.isNotEmpty() && options.presetFile != juce::File())
        error = "give either --preset or --preset-file, not both";

    // The default WAV lands in the current folder, not beside the MIDI file: "songs/a.mid" gives
    // "a.wav". Without a MIDI file it is the demo's file name.
    if (options.outputFile == juce::File())
        options.outputFile = resolvePath (options.midiFile == juce::File() ? juce::String (demoFileName)
                                                                           : options.midiFile.getFileNameWithoutExtension() + ".wav");

    return options;
}

juce::String getHelpText()
{
    juce::String text;
    text << "murmex2-render: plays MIDI through the Murmex2 instrument into a WAV file\n"
            "\n"
            "Usage: murmex2-render [options] [MIDI-FILE]\n"
            "\n"
            "Reads a Standard MIDI File of type 0 or 1 (all tracks merged) and renders it,\n"
            "with a release tail after the last event. Without a MIDI file it renders a\n"
            "built-in demo phrase of about 20 seconds to " << demoFileName << " in the current\n"
            "folder, using the preset \"" << demoPresetName << "\" when it is installed; the demo moves the\n"
            "swarm, the filter and the pitch ribbon while it plays.\n"
            "\n"
            "Options:\n"
            "  -o, --output FILE       the WAV file to write, 32-bit float (default: the MIDI\n"
            "                          file's name with .wav, in the current folder)\n"
            "  -r, --rate HZ           sample rate, 8000 to 384000 (default 48000)\n"
            "  -b, --block N           block size in samples, 1 to 8192 (default 512); the\n"
            "                          demo's parameter moves take effect at block boundaries\n"
            "  -c, --channels N        1 or mono, 2 or stereo (default 2)\n"
            "      --tail SECONDS      time rendered after the last event, 0 to 600 (default 2)\n"
            "      --seed N            seed of the oscillators' drift, for repeatable renders\n"
            "                          (default: a fresh seed, printed with the results)\n"
            "      --preset NAME       a preset from the user's library or the factory presets:\n"
            "                          " << describePresetRoots() << "\n"
            "      --preset-file FILE  a preset file\n"
            "      --snapshot FILE     draw the editor, with the preset and settings, into\n"
            "                          the PNG FILE instead of rendering audio\n"
            "      --zoom Z            the editor's zoom in the snapshot: 0.75 to 2, or 75%\n"
            "                          to 200% (default 1); at 2 the panel is 1800 x 1380\n"
            "      --set \"ID=VALUE\"    a parameter value, set after the preset; repeatable.\n"
            "                          Ids contain blanks, so quote them. The demo does not\n"
            "                          move a parameter set this way.\n"
            "  -h, --help              this text\n"
            "\n"
            "A value option may also be written --option=VALUE.\n"
            "\n"
            "The WAV is written under a temporary name next to the target and moved into\n"
            "place when complete: a failed or interrupted render leaves no file behind.\n"
            "Afterwards the duration is printed and, for each channel, the peak, the RMS,\n"
            "the DC offset (mean) and the number of NaN or infinite samples if there are any.\n"
            "\n"
            "Exit status: 0 when the WAV was written, 1 when the render failed, 2 for bad\n"
            "arguments.\n"
            "\n"
            "Parameters:\n";

    // One row per parameter: the quoted id padded to 26 characters, then range and unit label
    // padded to 30, then the default.
    for (const auto& parameterRow : parameterTable)
    {
        auto range = describeRange (parameterRow) + juce::String (parameterRow.label);
        text << "  " << quoted (parameterRow.id).paddedRight (' ', 26) << range.paddedRight (' ', 30)
             << "default " << formatNumber (parameterRow.defaultValue) << "\n";
    }

    return text;
}

//==============================================================================
juce::Result loadMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence)
{
    const auto path = file.getFullPathName();

    // Checked first, so a missing file gets its own message rather than a stream error.
    if (! file.existsAsFile())
        return juce::Result::fail ("cannot find the MIDI file " + path);

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot read " + path + ": " + stream.getStatus().getErrorMessage());

    juce::MidiFile midiFile;
    int type = 0;

    // Fails on anything that does not read as a Standard MIDI File; the file's type is reported
    // through type.
    if (! midiFile.readFrom (stream, true, &type))
        return juce::Result::fail (path + " is not a Standard MIDI File");

    // Type 2 holds independent sequences that do not share one timeline, so merging them would be
    // meaningless.
    if (type == 2)
        return juce::Result::fail (path + " is a type 2 MIDI file; only types 0 and 1 can be rendered");

    // Converted before merging, while each file's tempo events are still in place, so every
    // event's time follows the tempo map.
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence merged;

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        merged.addSequence (*midiFile.getTrack (t), 0.0);

    // The caller's sequence is cleared only once the file has been read; on an earlier failure it
    // is left untouched.
    sequence.clear();

    // Meta events such as tempo and track names are not passed on; their timing work is already
    // done.
    for (const auto* event : merged)
        if (! event->message.isMetaEvent())
            sequence.addEvent (event->message);

    return juce::Result::ok();
}

RenderScore makeDemoScore()
{
    // 90 beats a minute, 30 beats long.
    constexpr double secondsPerBeat = 60.0 / 90.0;
    // The same velocity for every note, so the demo's dynamics come only from its parameter moves.
    constexpr float velocity = 0.8f;
    RenderScore score;

    // Converts beats to seconds at 2/3 s a beat: a note at beat 2 lasting 2.1 beats runs from
    // 1.333 s to 2.733 s.
    const auto note = [&] (int noteNumber, double startBeat, double lengthBeats)
    {
        score.midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, velocity), startBeat * secondsPerBeat);
        score.midi.addEvent (juce::MidiMessage::noteOff (1, noteNumber), (startBeat + lengthBeats) * secondsPerBeat);
    };

    // Ramps are given in beats and stored in seconds, like the notes, so both share one timeline.
    const auto ramp = [&] (const char* id, double startBeat, double endBeat, float from, float to)
    {
        score.automation.push_back ({ id, startBeat * secondsPerBeat, endBeat * secondsPerBeat, from, to });
    };

    // A zero-length ramp at time 0 acts as a fixed setting from the first block on.
    const auto set = [&] (const char* id, float value) { ramp (id, 0.0, 0.0, value, value); };

    // Whatever the preset: keys play the voice, the swarm ribbon drives the swarm
    // over its full range and no cluster preset overrides it, and the pitch
    // ribbon spans three octaves.
    set (ParamIDs::power, 1.0f);
    set (ParamIDs::aButton, 1.0f);
    set (ParamIDs::bButton, 0.0f);
    set (ParamIDs::swarmFilterControl, 1.0f);
    set (ParamIDs::clusterPreset, 0.0f);
    set (ParamIDs::swarmControlRange, 0.6f);
    set (ParamIDs::pitchRange, 2.0f);
    set (ParamIDs::pitchRibbon, 0.0f);

    // Bars 1-2: a rising line while the swarm fans out from unison. The notes
    // overlap, so they play legato: the newest note takes the voice and the
    // envelope runs on.
    constexpr std::array<int, 4> line { 50, 53, 57, 60 };

    // The notes start every 2 beats and last 2.1 beats, so each overlaps the next by 0.1 beat.
    for (size_t i = 0; i < line.size(); ++i)
        note (line[i], 2.0 * (double) i, 2.1);

    // Ends exactly where the next swarm ribbon ramp begins, at beat 8.
    ramp (ParamIDs::swarmRibbon, 0.0, 8.0, 0.0f, 1.0f);

    // Bars 3-4: a low drone under a rising filter, the swarm drawn back in.
    note (38, 8.0, 7.5);
    ramp (ParamIDs::swarmRibbon, 8.0, 9.0, 1.0f, 0.25f);
    // The three filter ramps join end to start at beats 16 and 24, so the filter never jumps
    // between them.
    ramp (ParamIDs::filterSwarmFrequency, 8.0, 16.0, 0.1f, 0.95f);

    // Bars 5-6: an arpeggio as the filter closes again.
    constexpr std::array<int, 8> arpeggio { 50, 57, 62, 65, 57, 62, 65, 69 };

    // 16 half-beat steps walk the 8-note pattern twice, over beats 16 to 23.5; each 0.55-beat note
    // overlaps the next by 0.05 beat.
    for (int i = 0; i < 16; ++i)
        note (arpeggio[(size_t) i % arpeggio.size()], 16.0 + 0.5 * i, 0.55);

    ramp (ParamIDs::filterSwarmFrequency, 16.0, 24.0, 0.95f, 0.35f);

    // Bars 7-8: a last note glides up an octave, 12 of the ribbon's 36 semitones,
    // and the swarm opens once more.
    note (50, 24.0, 6.0);
    ramp (ParamIDs::pitchRibbon, 25.0, 27.0, 0.0f, 1.0f / 3.0f);
    ramp (ParamIDs::swarmRibbon, 26.0, 30.0, 0.25f, 0.8f);
    ramp (ParamIDs::filterSwarmFrequency, 24.0, 30.0, 0.35f, 0.6f);

    return score;
}

//==============================================================================
namespace
{
    // Turns a preset name into its file; without a MIDI file and without a
    // preset the demo's own preset is taken, when it is installed.
    juce::Result resolvePreset (RenderOptions& options, RenderReport& report)
    {
        // An explicit name must be found in one of the roots, or the render fails.
        if (options.presetName.isNotEmpty())
        {
            options.presetFile = findPreset (options.presetName);

            if (options.presetFile == juce::File())
                return juce::Result::fail ("no preset named " + quoted (options.presetName) + " in " + describePresetRoots());
        }
        else if (options.midiFile == juce::File() && options.presetFile == juce::File())
        {
            options.presetFile = findPreset (demoPresetName);

            if (options.presetFile == juce::File())
                report.notes.add ("the preset " + quoted (demoPresetName) + " is not installed; the default parameters are used");
        }

        return juce::Result::ok();
    }

    // A processor on the scratch library with options.presetFile loaded and the
    // settings applied after it.
    juce::Result createProcessor (const RenderOptions& options, const juce::File& presetRoot,
                                  std::unique_ptr<Murmex2AudioProcessor>& processor, RenderReport& report)
    {
        const auto hasPreset = options.presetFile != juce::File();

        if (hasPreset)
        {
            if (! options.presetFile.existsAsFile())
                return juce::Result::fail ("cannot find the preset file " + options.presetFile.getFullPathName());

            // Under the library's own extension, or it would not list the file.
            const auto factory = presetRoot.getChildFile ("Factory");

            // The Factory folder under the scratch root serves as the category folder; a failed
            // folder creation or copy ends things before any processor exists.
            if (! factory.createDirectory()
                || ! options.presetFile.copyFileTo (factory.getChildFile (options.presetFile.getFileNameWithoutExtension() + PresetManager::EXT)))
                return juce::Result::fail ("cannot copy the preset file " + options.presetFile.getFullPathName());
        }

        // Built on the scratch root, where the copied preset now sits, and never on the user's
        // library.
        processor = std::make_unique<Murmex2AudioProcessor> (presetRoot);

        if (hasPreset)
            if (const auto loaded = loadPreset (*processor, options.presetFile, report.presetName); loaded.failed())
                return loaded;

        // Settings go in after the preset so they override its values; an id the processor's state
        // does not know fails the call.
        for (const auto& setting : options.settings)
        {
            auto* parameter = processor->apvts.getParameter (setting.id);

            if (parameter == nullptr)
                return juce::Result::fail ("unknown parameter " + quoted (setting.id));

            setParameter (*parameter, setting.value);
        }

        return juce::Result::ok();
    }
}

juce::Result render (const RenderOptions& options, RenderReport& report, const RenderProgress& progress)
{
    // Reset so that fields left from an earlier call never leak into this one.
    report = {};
    RenderScore score;
    // A copy, since resolvePreset fills in presetFile while the caller's options stay as they were
    // given.
    auto resolved = options;

    if (options.midiFile == juce::File())
        score = makeDemoScore();
    else if (const auto loaded = loadMidiFile (options.midiFile, score.midi); loaded.failed())
        return loaded;

    if (const auto found = resolvePreset (resolved, report); found.failed())
        return found;

    // The demo or loaded score goes on with the resolved preset; renderScore can also be called
    // directly with any score.
    return renderScore (score, resolved, report, progress);
}

juce::Result renderScore (const RenderScore& score, const RenderOptions& options,
                          RenderReport& report, const RenderProgress& progress)
{
    const auto& target = options.outputFile;
    const auto targetPath = target.getFullPathName();

    // Refused up front, since a folder could not be replaced by the finished file.
    if (target.isDirectory())
        return juce::Result::fail ("cannot write " + targetPath + ": it is a folder");

    // Declared before the processor so it is destroyed after it: the processor goes first, and
    // only then is the folder it was built on deleted.
    ScratchFolder presetRoot;
    std::unique_ptr<Murmex2AudioProcessor> instance;

    if (const auto created = createProcessor (options, presetRoot.folder, instance, report); created.failed())
        return created;

    auto& processor = *instance;

    std::vector<AutomationLane> lanes;

    if (const auto made = makeLanes (score, options, processor.apvts, lanes); made.failed())
        return made;

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (options.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

    // A refused layout fails the render rather than writing a file with a channel count other than
    // the one requested.
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the instrument cannot play " + juce::String (options.numChannels) + " channels");

    // An unseeded render draws a fresh 64-bit seed; it goes into the report so the render can be
    // repeated with --seed.
    report.seed = options.seed.value_or ((juce::uint64) juce::Random::getSystemRandom().nextInt64());
    processor.seedDrift (report.seed);

    const auto sampleRate = options.sampleRate;
    const auto blockSize = options.blockSize;
    const auto numChannels = options.numChannels;

    // Written next to the target so that the final move cannot cross file systems.
    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (partial.getFile());

    if (stream->failedToOpen())
        return juce::Result::fail ("cannot write " + targetPath + ": " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    // 32 bits with no metadata; the stream's pointer is handed to the writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a WAV file at " + formatNumber (sampleRate) + " Hz");

    // On success the writer owns and deletes the stream, so the unique_ptr lets go of it; on the
    // failure just above, the unique_ptr still deletes it.
    stream.release();

    // Non-realtime mode and preparation come after the bus layout and seed, and before the first
    // block.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Rounded up to whole samples: the demo's 20 s plus a 2 s tail at 48000 Hz gives 1,056,000
    // samples.
    const auto totalSamples = (juce::int64) std::ceil ((score.getEndTime() + options.tailSeconds) * sampleRate);
    const auto& events = score.midi;
    // Cursor into the time-ordered events, carried across blocks so that each event is sent once.
    int nextEvent = 0;

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    SignalMeter meter (numChannels);

    for (juce::int64 start = 0; start < totalSamples; start += blockSize)
    {
        // Every block is full except perhaps the last: 1,056,000 samples in 512-sample blocks give
        // 2062 full blocks and one of 256.
        const auto numSamples = (int) std::min<juce::int64> (blockSize, totalSamples - start);

        // Automation is sampled once per block at its first sample, so moves step at block
        // boundaries, as the help text says.
        applyAutomation (lanes, (double) start / sampleRate);

        midi.clear();

        for (; nextEvent < events.getNumEvents(); ++nextEvent)
        {
            const auto& message = events.getEventPointer (nextEvent)->message;
            // Times are rounded to the nearest sample and clamped at 0; an event stays queued
            // until the block that holds its sample.
            const auto position = std::max<juce::int64> (0, std::llround (message.getTimeStamp() * sampleRate));

            if (position >= start + numSamples)
                break;

            midi.addEvent (message, (int) (position - start));
        }

        // A view on the first numSamples of the buffer, so the short last block is processed and
        // written at its real length without reallocating.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        processor.processBlock (block, midi);
        meter.add (block);

        if (! writer->writeFromAudioSampleBuffer (block, 0, numSamples))
            return juce::Result::fail ("writing " + targetPath + " failed");

        // Progress goes from just above 0 to 1 after each block; a false return stops the render,
        // and the temporary file goes away with partial.
        if (progress != nullptr && ! progress ((double) (start + numSamples) / (double) totalSamples))
            return juce::Result::fail ("the render was interrupted; " + targetPath + " was not written");
    }

    processor.releaseResources();
    // The writer is destroyed before the move, so the WAV is finished on disk when it takes the
    // target's name.
    writer.reset();

    // Replaces any existing file at the target in one move; a failure leaves the old file as it
    // was.
    if (! partial.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the finished render to " + targetPath);

    report.outputFile = target;
    report.sampleRate = sampleRate;
    report.numSamples = totalSamples;
    // Filled only on success, so a failed render's report carries no output file or statistics.
    report.channels = meter.getStats();
    return juce::Result::ok();
}

juce::String formatReport (const RenderReport& report)
{
    const auto numChannels = (int) report.channels.size();

    juce::String text;
    // The duration is numSamples over the rate: 1,056,000 / 48000 prints as 22.000 s.
    text << "wrote " << report.outputFile.getFullPathName() << "\n"
         << "  " << juce::String ((double) report.numSamples / report.sampleRate, 3) << " s at "
         << formatNumber (report.sampleRate) << " Hz, " << numChannels << (numChannels == 1 ? " channel" : " channels")
         << ", 32-bit float\n"
         << "  preset " << (report.presetName.isEmpty() ? juce::String ("none (default parameters)") : quoted (report.presetName))
         << ", seed " << juce::String (report.seed) << "\n";

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& stats = report.channels[(size_t) ch];
        // Peak and RMS are shown both linear and in dBFS; a non-negative DC offset gets an
        // explicit '+', as in +0.000012.
        text << "  channel " << (ch + 1) << ": peak " << juce::String (stats.peak, 4) << " (" << decibels (stats.peak) << ")"
             << ", RMS " << juce::String (stats.rms, 4) << " (" << decibels (stats.rms) << ")"
             << ", DC " << (stats.mean < 0.0 ? "" : "+") << juce::String (stats.mean, 6);

        // The NaN/Inf count is printed only when there is one, so clean channels keep a short
        // line.
        if (stats.nonFinite > 0)
            text << ", " << juce::String (stats.nonFinite) << " NaN/Inf samples";

        text << "\n";
    }

    return text;
}

juce::Result writeSnapshot (const RenderOptions& options, RenderReport& report)
{
    // Reset so a snapshot's report carries only its preset name and output file.
    report = {};
    auto resolved = options;
    const auto& target = options.snapshotFile;

    if (target.isDirectory())
        return juce::Result::fail ("cannot write " + target.getFullPathName() + ": it is a folder");

    // As in render, with no MIDI file and no preset the demo's preset is used when it is
    // installed.
    if (const auto found = resolvePreset (resolved, report); found.failed())
        return found;

    // A scratch library of its own, so drawing the editor never touches the user's presets either.
    ScratchFolder presetRoot;
    std::unique_ptr<Murmex2AudioProcessor> processor;

    if (const auto created = createProcessor (resolved, presetRoot.folder, processor, report); created.failed())
        return created;

    // Drawn at scale 1 and the chosen zoom; no audio is processed for a snapshot.
    const auto image = renderEditorSnapshot (*processor, 1.0f, options.zoom);

    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);
    {
        // The stream lives in this inner scope so it is closed before the temporary file is moved;
        // an early return leaves nothing at the target.
        juce::FileOutputStream out (partial.getFile());

        if (out.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return juce::Result::fail ("cannot write " + target.getFullPathName());
    }

    // The PNG replaces any existing file only after it has been written in full.
    if (! partial.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the snapshot to " + target.getFullPathName());

    report.outputFile = target;
    return juce::Result::ok();
}
