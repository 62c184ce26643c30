#pragma once

// What every check of murmex2-validate shares: the run's options, the check
// being run, the bundle under test and a host's view of one instance, and the
// helpers that drive it. Each group of checks lives in a file of its own and
// is declared at the end; Validate.cpp runs them.

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Parameters.h"

namespace validate
{
    struct Options
    {
        bool quick = false;
        juce::int64 seed = 0;
        juce::String only;
        juce::String format;
        juce::String reference;
        juce::String factoryPresets;
        juce::String vst3Presets;
        juce::StringArray bundles;
        juce::String commandLine;
    };

    // How much each check does at full strength and with --quick.
    struct Effort
    {
        double secondsPerConfig;
        int minBlocksPerConfig;
        int stateRounds;
        int hostileBlobs;
        int realtimeBlocks;
        int editorCycles;
    };

    inline constexpr Effort fullEffort { 1.0, 64, 40, 100000, 100000, 1000 };
    inline constexpr Effort quickEffort { 0.02, 4, 5, 3000, 10000, 50 };

    inline constexpr std::array<double, 8> sampleRates { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    inline constexpr std::array<int, 12> blockSizes { 1, 2, 3, 16, 31, 64, 256, 512, 1000, 1024, 2048, 4096 };

    // A fresh voice draws its first drift at its 64th sample: until then two
    // instances render the same state to the same samples.
    inline constexpr int driftFreeSamples = 63;

    // The seed of one check: the run's seed mixed with the check's name.
    juce::int64 mixSeed (juce::int64 seed, const juce::String& name);

    // The step a long check has reached, for crash and hang reports; -1 between steps.
    extern std::atomic<juce::int64> currentStep;

    //==============================================================================
    class Check
    {
    public:
        Check (const juce::String& checkName, juce::int64 masterSeed, const Options& o)
            : name (checkName), seed (mixSeed (masterSeed, checkName)), random (seed), options (o)
        {
        }

        bool expect (bool condition, const juce::String& message)
        {
            if (! condition)
                fail (message);

            return condition;
        }

        void fail (const juce::String& message)
        {
            if (failures.size() < 20)
                failures.add (message);
            else if (failures.size() == 20)
                failures.add ("... further failures not shown");

            ++numFailures;
        }

        void note (const juce::String& line) { notes.add (line); }
        void skip (const juce::String& reason) { skipped = true; note (reason); }

        juce::String rerunCommand() const
        {
            return options.commandLine + " --seed " + juce::String (seedOfRun) + " --only '" + name + "' " + bundle.quoted();
        }

        juce::String name;
        juce::int64 seed;
        juce::Random random;
        juce::StringArray failures, notes;
        int numFailures = 0;
        bool skipped = false;
        juce::int64 seedOfRun = 0;
        juce::String bundle;
        const Options& options;
    };

    //==============================================================================
    // One loaded bundle and the means to make instances of it.
    struct Target
    {
        juce::String formatName;
        juce::File bundle;
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::PluginDescription description;

        bool isVst3() const { return formatName == "VST3"; }

        std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate, int blockSize, juce::String& error) const
        {
            return format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        }
    };

    // Finds the one plug-in in the target's bundle through its format.
    bool loadTarget (Target& target, juce::String& error);

    //==============================================================================
    // A host's view of one instance: its buffers, and our 31 parameters in order.
    struct Host
    {
        Host (const Target& t, double sampleRate, int blockSize, int channels, juce::String& error);

        bool setChannels (int channels);
        void prepare (double sampleRate, int blockSize);

        // Renders one block of the given length with whatever is in `midi`, then empties it.
        const juce::AudioBuffer<float>& process (int numSamples);

        void setParameter (int index, float normalised) { parameters[index]->setValue (normalised); }
        std::vector<float> parameterValues() const;

        juce::MemoryBlock getState() const;
        void setState (const juce::MemoryBlock& block) { plugin->setStateInformation (block.getData(), (int) block.getSize()); }

        const Target& target;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::Array<juce::AudioProcessorParameter*> parameters;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        int maxBlockSize = 0;
        double rate = 0.0;
    };

    // The parameter's index in the table, or -1.
    int indexOf (const juce::String& id);

    // Where the instrument keeps the user's preset library; its settings file
    // lies beside it.
    juce::File userLibraryRoot();

    inline float normalised (const ParamSpec& parameterRow, float value) { return (value - parameterRow.minimum) / (parameterRow.maximum - parameterRow.minimum); }

    // Sets every parameter to a random value, as host automation would; with
    // `onGrid`, to values the parameter can hold exactly, so that what the host
    // remembers is what the plug-in holds.
    void randomiseParameters (Host& host, juce::Random& random, bool onGrid = false);

    void addRandomMidi (juce::MidiBuffer& midi, juce::Random& random, int numSamples, int maxEvents);

    // The first faulty sample of a block, described, or an empty string.
    juce::String findBadSample (const juce::AudioBuffer<float>& buffer, int numChannels);

    bool isSilent (const juce::AudioBuffer<float>& buffer, int numChannels);

    // Parameters that end every note: A on, B off, power on, a short release.
    // JUCE's envelope takes its release rate from the sustain level whenever its
    // parameters are set, as they are every block, so a release from a level
    // above the sustain lasts up to Release / Sustain: returns that bound.
    double setClosingParameters (Host& host, juce::Random& random);

    // Runs the message loop until `done` is true, as a host's message thread would meanwhile.
    void pumpMessagesUntil (const std::atomic<bool>& done);

    // JUCE's LV2 host puts the UI into a desktop window of its own at once.
    bool canOpenEditor (const Target& target);

    // Hostile plug-in states: random bytes, cut and bit-flipped states, and
    // mutated XML. A state that does not unpack, or has another root tag, must
    // change nothing; any other must leave valid values everywhere.
    struct HostileBlob
    {
        juce::MemoryBlock data;
        bool mustChangeNothing = false;
        juce::String kind;
    };

    // One hostile blob made from a valid state and its XML (HostileStateChecks.cpp).
    HostileBlob makeHostileBlob (const juce::MemoryBlock& valid, const juce::XmlElement& validXml, juce::Random& random);

    // Whether a normalised value is one the parameter can hold.
    bool isValidValue (const ParamSpec& parameterRow, float value);

    //==============================================================================
    // The checks, one concern to a file.

    // LoadingChecks.cpp: what the plug-in says it is, its programs and its output layouts.
    void checkIdentity (Check& check, const Target& target);

    // ParameterChecks.cpp: the 31 parameters as a host lists and reads them;
    // false when they are not all found, which ends the identity check.
    bool checkParameters (Check& check, const Target& target, const Host& host);

    // ProcessingChecks.cpp: random playing on one prepared instance.
    void runProcessing (Check& check, Host& host, int blockSize, bool varyingBlocks, const Effort& effort);

    // StateChecks.cpp: save and restore, also from another thread.
    void checkState (Check& check, const Target& target, const Effort& effort);

    // HostileStateChecks.cpp: damaged and malicious states.
    void checkHostile (Check& check, const Target& target, const Effort& effort);

    // RealtimeChecks.cpp: nothing but the synthesiser's lock inside processBlock.
    void checkRealtime (Check& check, const Target& target, const Effort& effort);

    // EditorChecks.cpp: the editor opened early and over and over while playing.
    void checkEditor (Check& check, const Target& target, const Effort& effort);

    // ... and its zoom as a VST3 host frames it (on a display only).
    void checkEditorZoom (Check& check, const Target& target);

    // PresetChecks.cpp: the factory presets through the host's own preset
    // route (LV2 bundle presets, VST3 preset files).
    void checkFactoryPresets (Check& check, const Target& target);
}
