#pragma once

// A host of our own over the CLAP headers, for the validator's CLAP checks:
// JUCE cannot host CLAP. It loads the binary, makes instances, hands them
// events at sample positions and moves state in pieces of a chosen size.

#include "Harness.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

namespace validate
{
    inline constexpr const char* clapPluginId = "com.halvenor.murmex2";

    // The loaded binary and its factory.
    struct ClapLibrary
    {
        ClapLibrary() = default;
        ~ClapLibrary();
        JUCE_DECLARE_NON_COPYABLE (ClapLibrary)

        // False, with `error` set, when the binary does not load or has no factory.
        bool load (const juce::File& file, juce::String& error);

        void* handle = nullptr;
        const clap_plugin_entry_t* entry = nullptr;
        const clap_plugin_factory_t* factory = nullptr;
        juce::File file;
    };

    // Events for one process call, kept in time order, in storage reserved up front
    // so that filling the list on the audio thread allocates nothing.
    class ClapEvents
    {
    public:
        ClapEvents() { events.reserve (4096); }

        void clear() { events.clear(); }
        bool isEmpty() const { return events.empty(); }

        void note (uint16_t type, int16_t key, double velocity, uint32_t time, int16_t channel = 0);
        void midi (const uint8_t (&data)[3], uint32_t time);
        void param (clap_id id, double value, uint32_t time);

        // Each MIDI message of the buffer, at its position.
        void addMidi (const juce::MidiBuffer& buffer);

        // Orders the events by time, keeping the order of events at one time.
        void sort();

        const clap_input_events_t* input() const { return &list; }

        JUCE_DECLARE_NON_COPYABLE (ClapEvents)

    private:
        union Event
        {
            clap_event_header_t header;
            clap_event_note_t note;
            clap_event_midi_t midi;
            clap_event_param_value_t param;
        };

        void push (const Event& e);

        std::vector<Event> events;
        const clap_input_events_t list {
            this,
            [] (const clap_input_events_t* l) { return (uint32_t) static_cast<const ClapEvents*> (l->ctx)->events.size(); },
            [] (const clap_input_events_t* l, uint32_t i) { return &static_cast<const ClapEvents*> (l->ctx)->events[i].header; }
        };
    };

    // A stream that moves at most `piece` bytes per call, or a random number of
    // bytes from 1 to `piece` when `randomPieces` is set.
    struct ClapStream
    {
        std::vector<char> bytes;
        size_t position = 0, piece = 3;
        bool randomPieces = false, failReads = false;
        juce::Random random { 1 };

        const clap_ostream_t* output();
        const clap_istream_t* input();

    private:
        size_t nextPiece (uint64_t wanted);

        clap_ostream_t out {};
        clap_istream_t in {};
    };

    // One instance as a host drives it: initialised, activated and processing.
    class ClapInstance
    {
    public:
        ClapInstance (const ClapLibrary& library, double sampleRate, uint32_t maxFrames);
        ~ClapInstance();

        JUCE_DECLARE_NON_COPYABLE (ClapInstance)

        bool isValid() const { return plugin != nullptr && params != nullptr && state != nullptr && active; }

        // Deactivates and activates again at a new rate and largest block, as hosts do when their settings change.
        bool activate (double sampleRate, uint32_t maxFrames);

        // One process call of `frames` frames with `events`; the stereo output lands in left and right.
        clap_process_status process (uint32_t frames, const ClapEvents& events);

        // Renders `frames` frames in blocks of `blockSize`, `events` in the first block.
        std::vector<float> render (const ClapEvents& events, uint32_t frames, uint32_t blockSize, std::vector<float>* rightChannel = nullptr);

        double value (clap_id id) const;
        std::vector<double> values() const;

        bool save (ClapStream& stream) const;
        bool load (ClapStream& stream) const;
        std::vector<char> saveWhole() const;
        bool loadWhole (const std::vector<char>& bytes) const;

        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;
        std::vector<float> left, right;
        double rate = 0.0;
        uint32_t maxBlock = 0;
        int64_t steadyTime = 0;

    private:
        bool active = false, processing = false;
    };

    // The host every instance is made for.
    const clap_host_t& clapHost();

    // How often the instance has asked the host to read its parameter values again.
    int clapRescans();

    // The plug-in's first faulty sample of a block, described, or an empty string.
    juce::String findBadClapSample (const ClapInstance& instance, uint32_t frames);

    // The pitch of the middle of a signal, by autocorrelation, or 0.
    double pitchOf (const std::vector<float>& x, double sampleRate, size_t start, size_t length);

    //==============================================================================
    // ClapChecks.cpp: the checks, each run as a named check of its own.
    void checkClapIdentity (Check& check, const ClapLibrary& library);
    void checkClapParameters (Check& check, const ClapLibrary& library);
    void checkClapNote (Check& check, const ClapLibrary& library);
    void runClapProcessing (Check& check, ClapInstance& instance, uint32_t blockSize, bool varyingBlocks, const Effort& effort);
    void checkClapEventTiming (Check& check, const ClapLibrary& library);
    void checkClapState (Check& check, const ClapLibrary& library, const Effort& effort);
    void checkClapHostile (Check& check, const ClapLibrary& library, const Effort& effort);
    void checkClapRealtime (Check& check, const ClapLibrary& library, const Effort& effort);

    // Against the VST3: its state loads into the CLAP and back, and one phrase sounds the same.
    void checkClapStateFromVst3 (Check& check, const ClapLibrary& library, const Target& vst3);
    void checkClapSound (Check& check, const ClapLibrary& library, const Target& vst3);
}
