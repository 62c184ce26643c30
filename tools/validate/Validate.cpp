// murmex2-validate: loads the built VST3 and LV2 bundles through JUCE's hosting
// classes, and the CLAP through a host of its own, as a host does, and checks
// what a host relies on. Each check has a
// name and a seed; a failure prints how to run that check alone again.
//
// This file reads the command line and runs the checks; Harness.h holds what
// the checks share, and each group of checks has a file of its own.

#include "ClapHost.h"

#include <csignal>
#include <dlfcn.h>

using namespace validate;

namespace
{
    // The report of one run. Crash and hang reports name the check that was running.
    struct Report
    {
        // run adds each check to exactly one of these, and a failure counts even when the check
        // also marked itself skipped.
        int passed = 0, failed = 0, skipped = 0;
    };

    // Set by run before each check and read by the signal handler; a fixed buffer means the
    // handler needs no allocation, and run never writes its last byte, so the text always ends in
    // a zero.
    char crashLine[1024] {};

    // Reports a crash using only write, which may be called from a signal handler, then lets the
    // signal end the process as it would have without this handler.
    void onFatalSignal (int sig)
    {
        const char* text = crashLine;
        (void) ! write (2, "\n*** crashed (signal ", 21);
        char digits[8] {};
        // The signal number always prints as two digits: SIGSEGV, 11, prints as 11 and SIGABRT, 6,
        // as 06.
        digits[0] = (char) ('0' + (sig / 10) % 10);
        digits[1] = (char) ('0' + sig % 10);
        (void) ! write (2, digits, 2);
        (void) ! write (2, ") in ", 5);
        (void) ! write (2, text, strlen (text));

        if (const auto step = currentStep.load(); step >= 0)
        {
            char number[24];
            int n = 0;

            // Digits are gathered lowest first and the loop runs at least once, so step 0 gives 0;
            // step 305 is stored as 5, 0, 3 and the loop below writes it back as 305.
            for (auto v = step; v > 0 || n == 0; v /= 10)
                number[n++] = (char) ('0' + v % 10);

            (void) ! write (2, " at step ", 9);

            while (n > 0)
                (void) ! write (2, &number[--n], 1);
        }

        (void) ! write (2, "\n", 1);
        // Restoring the default action before raising again makes the process end by the same
        // signal, so its exit status and any core dump show the real crash.
        std::signal (sig, SIG_DFL);
        std::raise (sig);
    }

    //==============================================================================
    struct Validator
    {
        Options options;
        Effort effort;
        Report report;
        juce::String bundle;

        // Runs one named check unless --only excludes it, times it, prints a status line with its
        // notes and failures, and tallies the result; body runs on this thread, so the crash line
        // set here names it if it crashes.
        void run (const juce::String& name, const std::function<void (Check&)>& body)
        {
            if (options.only.isNotEmpty() && ! name.matchesWildcard (options.only, false))
                return;

            Check check (name, options.seed, options);
            check.seedOfRun = options.seed;
            check.bundle = bundle;
            (name + " (rerun: " + check.rerunCommand() + ")").copyToUTF8 (crashLine, sizeof (crashLine) - 1);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            body (check);
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

            // A failure outranks a skip: a check that failed and then skipped still prints FAIL.
            const auto status = check.numFailures > 0 ? " FAIL " : (check.skipped ? " skip " : "  ok  ");
            std::cout << "[" << status << "] " << name << "  (seed " << check.seed << ", " << juce::String (seconds, 2) << " s)";

            if (! check.notes.isEmpty())
                std::cout << "  " << check.notes[0];

            std::cout << std::endl;

            // The first note shares the status line; later notes are indented beneath it, followed
            // by every failure.
            for (int i = 1; i < check.notes.size(); ++i)
                std::cout << "         " << check.notes[i] << std::endl;

            for (const auto& f : check.failures)
                std::cout << "         " << f << std::endl;

            if (check.numFailures > 0)
            {
                std::cout << "         rerun: " << check.rerunCommand() << std::endl;
                ++report.failed;
            }
            else if (check.skipped)
            {
                ++report.skipped;
            }
            else
            {
                ++report.passed;
            }
        }

        void validate (const Target& target)
        {
            const auto prefix = target.formatName + "/";
            // Set before any run call, since run copies it into each Check.
            bundle = target.bundle.getFullPathName();

            run (prefix + "identity", [&] (Check& c) { checkIdentity (c, target); });

            // LV2's ports are fixed at stereo (see the identity check).
            for (const auto channels : target.isVst3() ? std::vector<int> { 1, 2 } : std::vector<int> { 2 })
            {
                for (const auto rate : sampleRates)
                {
                    // A rate of 48000 with one channel gives VST3/processing/mono/48000/; the rate
                    // is cut to whole hertz.
                    const auto configName = prefix + "processing/" + (channels == 1 ? "mono/" : "stereo/") + juce::String ((int) rate) + "/";

                    // Each k below blockSizes.size() names a fixed block size; k equal to
                    // blockSizes.size() names one extra check, varying.
                    const auto nameOf = [&] (int k) { return configName + (k == (int) blockSizes.size() ? juce::String ("varying") : juce::String (blockSizes[(size_t) k])); };
                    // Whether any check at this rate passes the --only filter; when none does, no
                    // instance is created, so filtering out processing checks also skips loading
                    // the plug-in.
                    bool wanted = options.only.isEmpty();

                    for (int k = 0; k <= (int) blockSizes.size(); ++k)
                        wanted = wanted || nameOf (k).matchesWildcard (options.only, false);

                    if (! wanted)
                        continue;

                    // One instance per rate, prepared again for every block size, as a host does when its settings change.

                    juce::String error;
                    // Built for the largest block any of these checks uses, 4096; a failed load
                    // leaves plugin null with its reason in error.
                    Host host (target, rate, 4096, channels, error);

                    for (int k = 0; k <= (int) blockSizes.size(); ++k)
                    {
                        const bool varying = k == (int) blockSizes.size();
                        // The varying check is prepared for 4096 frames and passes varying on to
                        // runProcessing.
                        const int size = varying ? 4096 : blockSizes[(size_t) k];

                        run (nameOf (k), [&] (Check& c)
                        {
                            // If the instance did not load, every block-size check at this rate
                            // fails with the same error instead of touching a null plug-in.
                            if (! c.expect (host.plugin != nullptr, error))
                                return;

                            host.prepare (rate, size);
                            runProcessing (c, host, size, varying, effort);
                        });
                    }
                }
            }

            run (prefix + "state", [&] (Check& c) { checkState (c, target, effort); });
            run (prefix + "hostile-state", [&] (Check& c) { checkHostile (c, target, effort); });
            run (prefix + "realtime", [&] (Check& c) { checkRealtime (c, target, effort); });
            run (prefix + "editor", [&] (Check& c) { checkEditor (c, target, effort); });

            // Editor zoom is checked only for VST3.
            if (target.isVst3())
                run (prefix + "editor-zoom", [&] (Check& c) { checkEditorZoom (c, target); });
            run (prefix + "factory-presets", [&] (Check& c) { checkFactoryPresets (c, target); });
        }

        // The CLAP through our own host; `reference`, when loaded, is the VST3 its state and sound are compared with.
        void validateClap (const ClapLibrary& library, const Target& reference)
        {
            // run copies bundle into each Check, so it must name the CLAP before the first check
            // here.
            bundle = library.file.getFullPathName();

            run ("CLAP/identity", [&] (Check& c) { checkClapIdentity (c, library); });
            run ("CLAP/parameters", [&] (Check& c) { checkClapParameters (c, library); });
            run ("CLAP/note", [&] (Check& c) { checkClapNote (c, library); });
            run ("CLAP/event-timing", [&] (Check& c) { checkClapEventTiming (c, library); });

            for (const auto rate : sampleRates)
            {
                const auto configName = "CLAP/processing/stereo/" + juce::String ((int) rate) + "/";
                const auto nameOf = [&] (int k) { return configName + (k == (int) blockSizes.size() ? juce::String ("varying") : juce::String (blockSizes[(size_t) k])); };
                bool wanted = options.only.isEmpty();

                for (int k = 0; k <= (int) blockSizes.size(); ++k)
                    wanted = wanted || nameOf (k).matchesWildcard (options.only, false);

                if (! wanted)
                    continue;

                // One instance per rate, activated again for every block size, as a host does when its settings change.
                ClapInstance instance (library, rate, 4096);

                for (int k = 0; k <= (int) blockSizes.size(); ++k)
                {
                    const bool varying = k == (int) blockSizes.size();
                    // Same naming as the VST3 and LV2 loop: the extra index is the varying check,
                    // activated for 4096 frames.
                    const auto size = (uint32_t) (varying ? 4096 : blockSizes[(size_t) k]);

                    run (nameOf (k), [&] (Check& c)
                    {
                        // An instance that is invalid or fails to activate at this size fails that
                        // check alone; processing runs only after activation succeeds.
                        if (c.expect (instance.isValid() && instance.activate (rate, size), "the instance does not activate"))
                            runClapProcessing (c, instance, size, varying, effort);
                    });
                }
            }

            run ("CLAP/state", [&] (Check& c) { checkClapState (c, library, effort); });
            run ("CLAP/hostile-state", [&] (Check& c) { checkClapHostile (c, library, effort); });
            run ("CLAP/realtime", [&] (Check& c) { checkClapRealtime (c, library, effort); });

            // Both comparison checks go through one wrapper, so they share the skip when no
            // reference is loaded.
            for (const auto& [name, body] : { std::pair<juce::String, std::function<void (Check&)>> { "CLAP/state-from-vst3", [&] (Check& c) { checkClapStateFromVst3 (c, library, reference); } },
                                              std::pair<juce::String, std::function<void (Check&)>> { "CLAP/sound-as-vst3", [&] (Check& c) { checkClapSound (c, library, reference); } } })
            {
                run (name, [&] (Check& c)
                {
                    // When --reference was not given, main passes a Target it never loaded, and
                    // the check counts as skipped, not failed.
                    if (reference.format == nullptr)
                        c.skip ("no VST3 to compare with: give one with --reference");
                    else
                        body (c);
                });
            }
        }
    };

    //==============================================================================
    // The interposer counts only when preloaded: the validator preloads it
    // itself when it lies beside the executable.
    void preloadInterposer (char** argv)
    {
        // Nothing to do when the interposer's symbol is already present or when the marker set
        // below shows this process was already restarted; the marker keeps a preload that does not
        // take from restarting forever, and also lets the interposer be turned off from outside.
        if (dlsym (RTLD_DEFAULT, "murmex2_rt_arm") != nullptr || getenv ("MURMEX2_NO_INTERPOSER") != nullptr)
            return;

        const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const auto library = exe.getSiblingFile ("libmurmex2-rt-interposer.so");

        if (! library.existsAsFile())
            return;

        // LD_PRELOAD is replaced, not appended to.
        setenv ("LD_PRELOAD", library.getFullPathName().toRawUTF8(), 1);
        setenv ("MURMEX2_NO_INTERPOSER", "1", 1);
        // Restarts this executable with the same arguments so the loader preloads the library; if
        // execv fails it returns and the run goes on without the interposer.
        execv ("/proc/self/exe", argv);
    }

    int usage()
    {
        std::cerr << "usage: murmex2-validate [--quick] [--seed N] [--only PATTERN] [--format vst3|lv2|clap] [--reference VST3]" << std::endl
                  << "                       [--factory-presets FOLDER] [--vst3-presets FOLDER] BUNDLE..." << std::endl
                  << "  --reference: the VST3 a CLAP's state and sound are compared with" << std::endl
                  << "  --factory-presets: the .mrmx files the bundles' presets were made from" << std::endl
                  << "  --vst3-presets: the .vstpreset files made from them" << std::endl;
        // Status 2 tells a wrong command line apart from failed checks, which give 1.
        return 2;
    }
}

int main (int argc, char** argv)
{
    preloadInterposer (argv);

    Options options;
    // Each run gets a fresh seed unless --seed gives one; the seed is printed below so the run can
    // be repeated.
    options.seed = (juce::int64) juce::Time::getHighResolutionTicks();
    options.commandLine = "murmex2-validate";

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        // An option missing its value, such as a trailing --seed, falls through to the -- test and
        // prints usage; relative paths are resolved against the working directory.
        if (arg == "--quick")
            options.quick = true;
        else if (arg == "--seed" && i + 1 < argc)
            options.seed = juce::String (argv[++i]).getLargeIntValue();
        else if (arg == "--only" && i + 1 < argc)
            options.only = argv[++i];
        else if (arg == "--format" && i + 1 < argc)
            options.format = juce::String (argv[++i]).toUpperCase();
        else if (arg == "--reference" && i + 1 < argc)
            options.reference = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]).getFullPathName();
        else if (arg == "--factory-presets" && i + 1 < argc)
            options.factoryPresets = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]).getFullPathName();
        else if (arg == "--vst3-presets" && i + 1 < argc)
            options.vst3Presets = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]).getFullPathName();
        else if (arg.startsWith ("--"))
            return usage();
        else
            options.bundles.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg).getFullPathName());
    }

    // At least one bundle is required.
    if (options.bundles.isEmpty())
        return usage();

    // Only these options are added to commandLine here; --seed, --only and --format are not.
    if (options.quick)
        options.commandLine << " --quick";

    if (options.reference.isNotEmpty())
        options.commandLine << " --reference " << options.reference.quoted();

    if (options.factoryPresets.isNotEmpty())
        options.commandLine << " --factory-presets " << options.factoryPresets.quoted();

    if (options.vst3Presets.isNotEmpty())
        options.commandLine << " --vst3-presets " << options.vst3Presets.quoted();

    // Instances keep their preset library in the user's home: this run gets a
    // home of its own, so it starts from the defaults and leaves nothing behind.
    char homeTemplate[] = "/tmp/murmex2-validate-XXXXXX";
    // mkdtemp replaces the six X characters with a unique name and creates the folder.
    const juce::File home (mkdtemp (homeTemplate));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Installed before any bundle loads, so a crash while loading is reported too, with crashLine
    // still empty or naming the last check that ran.
    for (auto sig : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal (sig, onFatalSignal);

    // JUCE's runtime lives for the rest of main, across every load and check, and shuts down when
    // main returns.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    Validator validator;
    validator.options = options;
    validator.effort = options.quick ? quickEffort : fullEffort;

    std::cout << "murmex2-validate " << (options.quick ? "quick" : "full") << ", seed " << options.seed << std::endl;

    int loadFailures = 0;

    for (const auto& path : options.bundles)
    {
        Target target;
        target.bundle = juce::File (path);
        // --format applies to every bundle; otherwise Foo.vst3 gives .vst3 and then VST3.
        target.formatName = options.format.isNotEmpty() ? options.format : target.bundle.getFileExtension().substring (1).toUpperCase();

        if (target.formatName == "CLAP")
        {
            ClapLibrary library;
            Target reference;
            juce::String error;

            if (! library.load (target.bundle, error))
            {
                std::cout << "[ FAIL ] CLAP/load: " << error << std::endl;
                ++loadFailures;
                continue;
            }

            // The reference is loaded again for each CLAP bundle; if it fails, none of that CLAP's
            // checks run and it counts as a load failure.
            if (options.reference.isNotEmpty())
            {
                reference.bundle = juce::File (options.reference);
                reference.formatName = "VST3";

                if (! loadTarget (reference, error))
                {
                    std::cout << "[ FAIL ] CLAP/reference: " << error << std::endl;
                    ++loadFailures;
                    continue;
                }
            }

            validator.validateClap (library, reference);
            continue;
        }

        // Unknown formats are reported on standard error, unlike load failures, but still make the
        // exit status 1.
        if (target.formatName != "VST3" && target.formatName != "LV2")
        {
            std::cerr << path << ": unknown format" << std::endl;
            ++loadFailures;
            continue;
        }

        juce::String error;

        if (! loadTarget (target, error))
        {
            std::cout << "[ FAIL ] " << target.formatName << "/load: " << error << std::endl;
            ++loadFailures;
            continue;
        }

        validator.validate (target);
    }

    // Removed only on this path; a crash ends the process first and leaves the folder behind.
    home.deleteRecursively();

    const auto& r = validator.report;
    std::cout << r.passed << " checks passed, " << r.failed << " failed, " << r.skipped << " skipped" << std::endl;
    // Skipped checks never affect the status: any failed check or any bundle that did not load
    // gives 1.
    return r.failed + loadFailures == 0 ? 0 : 1;
}

