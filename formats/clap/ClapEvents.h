#pragma once

#include <clap/events.h>
#include <clap/process.h>

#include <array>
#include <cstddef>

namespace clapAdapter
{
    // Whether an event is a parameter value the instrument can take: of the
    // core space, the right size, a known id and a finite value.
    bool isParameterValue (const clap_event_header_t& event) noexcept;

    // The host's events for one process call as the framework may see them.
    // Only what the instrument plays passes, checked by space, type and size:
    // notes and MIDI on its one note port, and values of its parameters. A
    // note-off for any key or channel becomes "all notes off"; chokes are kept
    // apart, for the process call to cut the block there. Allocates nothing.
    class ProcessEvents
    {
    public:
        struct Choke
        {
            uint32_t time;
            int16_t channel, key;
        };

        ProcessEvents();

        void take (const clap_input_events_t* in);

        size_t numChokes() const noexcept { return numChokesTaken; }
        const Choke& choke (size_t index) const noexcept { return chokes[index]; }

        // The events from frame `start` up to `end`, with times counted from
        // `start`. Each frame's events are asked for once, in order; the last
        // piece ends at UINT32_MAX.
        const clap_input_events_t* between (uint32_t start, uint32_t end) noexcept;

    private:
        union Event
        {
            clap_event_header_t header;
            clap_event_note_t note;
            clap_event_midi_t midi;
            clap_event_param_value_t param;
        };

        template <typename Kind>
        void add (const Kind& event) noexcept;
        void addNote (const clap_event_note_t& note) noexcept;

        std::array<Event, 2048> events;
        size_t numEvents = 0;
        std::array<Choke, 64> chokes;
        size_t numChokesTaken = 0;

        size_t first = 0, last = 0;
        clap_input_events_t view;
    };

    // A process call's output buffers from a given frame on, for the pieces of
    // a block cut at chokes.
    class OutputsFromFrame
    {
    public:
        bool fits (const clap_process_t& p) const noexcept;
        clap_audio_buffer_t* from (const clap_process_t& p, uint32_t start) noexcept;

    private:
        static constexpr uint32_t maxPorts = 4, maxChannels = 8;

        std::array<clap_audio_buffer_t, maxPorts> buffers {};
        std::array<std::array<float*, maxChannels>, maxPorts> channels {};
    };
}
