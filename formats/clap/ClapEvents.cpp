/*
 * Filters a host's input events for one process call into a fixed array, which the framework reads
 * through a clap_input_events_t view, and offsets output buffers for the later pieces of a block.
 * take copies the accepted notes, MIDI and parameter values in host order, and keeps chokes in a
 * list of their own. between then hands out consecutive windows of that array and rebases their
 * times, so take must come first and each between goes on where the previous one stopped.
 * OutputsFromFrame is checked once per block with fits; from then builds channel pointers moved
 * forward to a piece's first frame.
 */
#include "ClapEvents.h"

#include "plugin/Parameters.h"

#include <cmath>
#include <cstring>

namespace clapAdapter
{
    namespace
    {
        constexpr uint8_t controlChange = 0xb0;
        constexpr uint8_t allNotesOff = 123;
        constexpr int16_t numChannels = 16;

        // Space, type and size must all match before the header is cast to the struct for that
        // type; a wrong size rejects the event.
        bool isCore (const clap_event_header_t& event, uint16_t type, size_t size) noexcept
        {
            return event.space_id == CLAP_CORE_EVENT_SPACE_ID && event.type == type && event.size == size;
        }
    }

    bool isParameterValue (const clap_event_header_t& event) noexcept
    {
        if (! isCore (event, CLAP_EVENT_PARAM_VALUE, sizeof (clap_event_param_value_t)))
            return false;

        const auto& param = reinterpret_cast<const clap_event_param_value_t&> (event);
        // Ids are bounded by numParameters. NaN and infinite values are rejected.
        return param.param_id < (clap_id) numParameters && std::isfinite (param.value);
    }

    ProcessEvents::ProcessEvents()
    {
        // The callbacks find this object through ctx, so it must keep its address after
        // construction; a copy would still point at the original.
        view.ctx = this;
        view.size = [] (const clap_input_events_t* list) -> uint32_t
        {
            const auto& self = *static_cast<const ProcessEvents*> (list->ctx);
            // The length of the current window only, not of everything taken.
            return (uint32_t) (self.last - self.first);
        };
        view.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
        {
            const auto& self = *static_cast<const ProcessEvents*> (list->ctx);
            // The index counts from the window's start; anything past its end gives nullptr.
            return index < self.last - self.first ? &self.events[self.first + index].header : nullptr;
        };
    }

    template <typename Kind>
    void ProcessEvents::add (const Kind& event) noexcept
    {
        // After 2048 events, further ones are dropped without notice.
        if (numEvents < events.size())
            std::memcpy (&events[numEvents++], &event, sizeof (Kind));
    }

    void ProcessEvents::addNote (const clap_event_note_t& note) noexcept
    {
        // Notes on any other port are ignored.
        if (note.port_index != 0)
            return;

        if (note.header.type == CLAP_EVENT_NOTE_ON)
        {
            // A note-on needs a real key from 0 to 127 and channel from 0 to 15; note-ons with
            // wildcards are dropped.
            if (note.key >= 0 && note.key <= 127 && note.channel >= 0 && note.channel < numChannels)
                add (note);

            return;
        }

        // A note-off for any key or channel releases what sounds there.
        for (int16_t channel = 0; channel < numChannels; ++channel)
        {
            if (note.channel >= 0 && note.channel != channel)
                continue;

            if (note.key >= 0 && note.key <= 127)
            {
                auto off = note;
                off.channel = channel;
                add (off);
            }
            else if (note.key < 0)
            {
                // The status byte carries the channel: channel 3 gives controlChange | 3. The time
                // stays the note's.
                const clap_event_midi_t midi { { sizeof (clap_event_midi_t), note.header.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 },
                                               0, { (uint8_t) (controlChange | channel), allNotesOff, 0 } };
                add (midi);
            }
        }
    }

    void ProcessEvents::take (const clap_input_events_t* in)
    {
        // Everything from the previous block is discarded.
        numEvents = numChokesTaken = 0;
        first = last = 0;

        const auto count = in != nullptr ? in->size (in) : 0;

        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* event = in->get (in, i);

            if (event == nullptr)
                continue;

            if (isCore (*event, CLAP_EVENT_NOTE_ON, sizeof (clap_event_note_t)) || isCore (*event, CLAP_EVENT_NOTE_OFF, sizeof (clap_event_note_t)))
            {
                addNote (reinterpret_cast<const clap_event_note_t&> (*event));
            }
            else if (isCore (*event, CLAP_EVENT_MIDI, sizeof (clap_event_midi_t)))
            {
                // Only MIDI on port 0 is passed on.
                if (const auto& midi = reinterpret_cast<const clap_event_midi_t&> (*event); midi.port_index == 0)
                    add (midi);
            }
            else if (isParameterValue (*event))
            {
                add (reinterpret_cast<const clap_event_param_value_t&> (*event));
            }
            else if (isCore (*event, CLAP_EVENT_NOTE_CHOKE, sizeof (clap_event_note_t)) && numChokesTaken < chokes.size())
            {
                const auto& note = reinterpret_cast<const clap_event_note_t&> (*event);

                // Unlike notes, chokes for port -1 (any port) are kept too. After 64 chokes,
                // further ones are dropped.
                if (note.port_index == 0 || note.port_index == -1)
                    chokes[numChokesTaken++] = { event->time, note.channel, note.key };
            }
        }
    }

    const clap_input_events_t* ProcessEvents::between (uint32_t start, uint32_t end) noexcept
    {
        // Each window starts where the last one ended.
        first = last;

        // Stops at the first event at or after end. Times are rebased in place, clamped at 0: with
        // start 100, an event at 180 becomes 80 and one at 90 becomes 0. This is why each event
        // must be handed out only once.
        for (; last < numEvents && events[last].header.time < end; ++last)
            events[last].header.time -= std::min (start, events[last].header.time);

        return &view;
    }

    bool OutputsFromFrame::fits (const clap_process_t& p) const noexcept
    {
        // At most 4 ports of at most 8 channels each, all with 32-bit data. Otherwise the block
        // cannot be cut.
        if (p.audio_outputs_count > maxPorts || (p.audio_outputs_count > 0 && p.audio_outputs == nullptr))
            return false;

        for (uint32_t port = 0; port < p.audio_outputs_count; ++port)
            if (p.audio_outputs[port].channel_count > maxChannels || p.audio_outputs[port].data32 == nullptr)
                return false;

        return true;
    }

    clap_audio_buffer_t* OutputsFromFrame::from (const clap_process_t& p, uint32_t start) noexcept
    {
        for (uint32_t port = 0; port < p.audio_outputs_count; ++port)
        {
            // The host's port info is kept, but data32 points at our own array. Each channel is
            // moved forward by start frames, so with start 100 the piece writes from the host's
            // frame 100.
            buffers[port] = p.audio_outputs[port];
            buffers[port].data32 = channels[port].data();

            for (uint32_t ch = 0; ch < p.audio_outputs[port].channel_count; ++ch)
                channels[port][ch] = p.audio_outputs[port].data32[ch] + start;
        }

        // Stays valid until the next call to from.
        return buffers.data();
    }
}
