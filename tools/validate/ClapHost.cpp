/*
 * Hosts a CLAP binary directly for the validator. ClapLibrary maps the file with dlopen, runs
 * clap_entry.init and fetches the plug-in factory. ClapInstance creates one plug-in from that
 * factory against the fixed host below, activates it and drives its process calls into its own
 * left and right buffers. ClapEvents builds the time-ordered input list a process call reads, and
 * ClapStream feeds state save and load in pieces of a chosen or random size. A counter shared by
 * every instance records each parameter rescan request made through the host.
 */
#include "ClapHost.h"

#include <dlfcn.h>

namespace validate
{
    namespace
    {
        // Shared by all instances in the process; atomic so clapRescans can read it without a
        // lock.
        std::atomic<int> rescans { 0 };

        // Fields follow clap_host_params_t: rescan only counts, while clear and request_flush do
        // nothing.
        const clap_host_params_t hostParams {
            [] (const clap_host_t*, clap_param_rescan_flags) { ++rescans; },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t*) {}
        };

        // get_extension answers only CLAP_EXT_PARAMS, so the plug-in sees a host with no other
        // extension; request_restart, request_process and request_callback are ignored.
        const clap_host_t host {
            CLAP_VERSION, nullptr, "murmex2-validate", "Halvenor", "", "1.0",
            [] (const clap_host_t*, const char* id) -> const void* { return std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &hostParams : nullptr; },
            [] (const clap_host_t*) {},
            [] (const clap_host_t*) {},
            [] (const clap_host_t*) {}
        };

        // Events the plug-in pushes are accepted and dropped; try_push returns true, so the
        // plug-in never sees a full queue.
        const clap_output_events_t ignoredOutput { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };

        // Field order follows clap_event_header_t: size, time, space, type, then flags of 0.
        clap_event_header_t header (uint32_t size, uint16_t type, uint32_t time)
        {
            return { size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        }
    }

    int clapRescans() { return rescans.load(); }
    const clap_host_t& clapHost() { return host; }

    //==============================================================================
    ClapLibrary::~ClapLibrary()
    {
        // entry is left null when init failed, so deinit runs only after a successful init.
        if (entry != nullptr)
            entry->deinit();

        // The binary stays mapped: its message thread may still be winding down.
    }

    bool ClapLibrary::load (const juce::File& f, juce::String& error)
    {
        file = f;
        // RTLD_NOW resolves every symbol during dlopen, so a missing dependency fails here rather
        // than at a later call; RTLD_LOCAL keeps the binary's symbols out of the global namespace.
        handle = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            error = dlerror();
            return false;
        }

        // clap_entry is a data symbol, so the address dlsym gives is the entry struct itself.
        entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

        if (entry == nullptr)
        {
            error = "the binary exports no clap_entry";
            return false;
        }

        if (! entry->init (file.getFullPathName().toRawUTF8()))
        {
            // Cleared so the destructor does not call deinit for an init that failed.
            entry = nullptr;
            error = "clap_entry.init failed";
            return false;
        }

        // get_factory may return null, which is then reported through error.
        factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

        if (factory == nullptr)
            error = "no plug-in factory";

        return factory != nullptr;
    }

    //==============================================================================
    void ClapEvents::push (const Event& e)
    {
        events.push_back (e);
    }

    void ClapEvents::note (uint16_t type, int16_t key, double velocity, uint32_t time, int16_t channel)
    {
        // The union is zeroed so bytes past the chosen event's fields are defined.
        Event e {};
        e.note.header = header (sizeof (clap_event_note_t), type, time);
        // -1 marks a note with no id; the port is always 0.
        e.note.note_id = -1;
        e.note.port_index = 0;
        e.note.channel = channel;
        e.note.key = key;
        e.note.velocity = velocity;
        push (e);
    }

    void ClapEvents::midi (const uint8_t (&data)[3], uint32_t time)
    {
        Event e {};
        e.midi.header = header (sizeof (clap_event_midi_t), CLAP_EVENT_MIDI, time);
        e.midi.port_index = 0;
        std::copy (std::begin (data), std::end (data), e.midi.data);
        push (e);
    }

    void ClapEvents::param (clap_id id, double value, uint32_t time)
    {
        Event e {};
        e.param.header = header (sizeof (clap_event_param_value_t), CLAP_EVENT_PARAM_VALUE, time);
        e.param.param_id = id;
        e.param.note_id = -1;
        // -1 for note id, port, channel and key addresses the parameter as a whole rather than per
        // note.
        e.param.port_index = -1;
        e.param.channel = -1;
        e.param.key = -1;
        e.param.value = value;
        push (e);
    }

    void ClapEvents::addMidi (const juce::MidiBuffer& buffer)
    {
        for (const auto metadata : buffer)
        {
            // Longer messages are cut to three bytes and shorter ones padded with zeros, e.g. a
            // two-byte channel pressure arrives with data[2] = 0.
            uint8_t data[3] {};
            std::copy_n (metadata.data, juce::jmin (3, metadata.numBytes), data);
            // The sample position becomes the event time, counted from the start of the next
            // process call.
            midi (data, (uint32_t) metadata.samplePosition);
        }
    }

    // Events pushed out of order, such as notes followed by MIDI at earlier times, are each moved
    // back past every later one; the swap needs a strict less-than, so equal times keep push
    // order.
    void ClapEvents::sort()
    {
        // An insertion sort: stable, and it allocates nothing.
        for (size_t i = 1; i < events.size(); ++i)
            for (size_t j = i; j > 0 && events[j].header.time < events[j - 1].header.time; --j)
                std::swap (events[j], events[j - 1]);
    }

    //==============================================================================
    size_t ClapStream::nextPiece (uint64_t wanted)
    {
        // Capped by both piece and the request: piece 3 with 10 wanted gives 3, with 2 wanted
        // gives 2.
        const auto most = (size_t) juce::jmin ((uint64_t) piece, wanted);
        // nextInt (most) returns 0 to most - 1, so the +1 gives 1 to most; both callers return
        // early rather than pass 0.
        return randomPieces ? (size_t) 1 + (size_t) random.nextInt ((int) most) : most;
    }

    const clap_ostream_t* ClapStream::output()
    {
        // out is rebuilt on each call with this stream as ctx, so the returned pointer holds only
        // while this ClapStream lives in place.
        out = { this, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<ClapStream*> (s->ctx);

            if (size == 0)
                return 0;

            // Taking fewer bytes than offered and returning that count makes the plug-in call
            // again for the rest.
            const auto n = self.nextPiece (size);
            self.bytes.insert (self.bytes.end(), static_cast<const char*> (data), static_cast<const char*> (data) + n);
            return (int64_t) n;
        } };

        return &out;
    }

    const clap_istream_t* ClapStream::input()
    {
        // Each input call restarts at the front of bytes, so one saved stream can be loaded
        // several times.
        position = 0;
        in = { this, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<ClapStream*> (s->ctx);

            // -1 is the read error result, so a check can see how load copes with a failing
            // stream.
            if (self.failReads)
                return -1;

            // Returning 0 tells the plug-in the stream has ended once every byte is read.
            const auto left = (uint64_t) (self.bytes.size() - self.position);

            if (left == 0 || size == 0)
                return 0;

            const auto n = self.nextPiece (juce::jmin (size, left));
            std::memcpy (data, self.bytes.data() + self.position, n);
            self.position += n;
            return (int64_t) n;
        } };

        return &in;
    }

    //==============================================================================
    ClapInstance::ClapInstance (const ClapLibrary& library, double sampleRate, uint32_t maxFrames)
    {
        // Each early return leaves plugin null, which isValid reports as false.
        if (library.factory == nullptr)
            return;

        plugin = library.factory->create_plugin (library.factory, &host, clapPluginId);

        if (plugin == nullptr)
            return;

        // A plug-in whose init fails is destroyed and forgotten, so the destructor never touches
        // it.
        if (! plugin->init (plugin))
        {
            plugin->destroy (plugin);
            plugin = nullptr;
            return;
        }

        // Either extension may be missing; isValid needs both.
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        // Also sizes left and right to maxFrames.
        activate (sampleRate, maxFrames);
    }

    ClapInstance::~ClapInstance()
    {
        if (plugin == nullptr)
            return;

        // Teardown runs in reverse order of setup: stop processing, deactivate, then destroy.
        if (processing)
            plugin->stop_processing (plugin);

        if (active)
            plugin->deactivate (plugin);

        plugin->destroy (plugin);
    }

    bool ClapInstance::activate (double sampleRate, uint32_t maxFrames)
    {
        // A running plug-in is stopped and deactivated before activate is called again.
        if (processing)
            plugin->stop_processing (plugin);

        if (active)
            plugin->deactivate (plugin);

        processing = false;
        rate = sampleRate;
        maxBlock = maxFrames;
        // The output buffers hold maxFrames samples; a process call asking for more than maxBlock
        // frames would write past them.
        left.assign (maxFrames, 0.0f);
        right.assign (maxFrames, 0.0f);
        // The smallest block is 1 frame, so any block from 1 to maxFrames is allowed.
        active = plugin->activate (plugin, sampleRate, 1, maxFrames);
        // True only when both activate and start_processing succeed; it decides what the
        // destructor undoes.
        processing = active && plugin->start_processing (plugin);
        return processing;
    }

    clap_process_status ClapInstance::process (uint32_t frames, const ClapEvents& events)
    {
        // A host hands over whatever its buffers held before: the plug-in must write every sample.
        std::fill_n (left.data(), frames, 12345.0f);
        std::fill_n (right.data(), frames, 12345.0f);

        float* channels[] = { left.data(), right.data() };
        // Two output channels, no latency, constant mask 0, no audio inputs; the 12345 fill is
        // above 1, so findBadClapSample reports any sample left unwritten as a magnitude fault.
        clap_audio_buffer_t output { channels, nullptr, 2, 0, 0 };
        clap_process_t p {};
        p.steady_time = steadyTime;
        p.frames_count = frames;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = events.input();
        p.out_events = &ignoredOutput;
        // Counts every frame processed since construction; activate does not reset it.
        steadyTime += frames;
        return plugin->process (plugin, &p);
    }

    std::vector<float> ClapInstance::render (const ClapEvents& events, uint32_t frames, uint32_t blockSize, std::vector<float>* rightChannel)
    {
        std::vector<float> out;
        const ClapEvents none;

        // Blocks of blockSize with a shorter last one: 1000 frames at 256 give 256, 256, 256 and
        // 232.
        for (uint32_t done = 0; done < frames; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, frames - done);
            // Only the first block gets the events; later blocks get the empty list none, so event
            // times count from the start of the render.
            process (n, done == 0 ? events : none);
            // Only the left channel is returned; the right is appended to rightChannel when one is
            // given.
            out.insert (out.end(), left.begin(), left.begin() + n);

            if (rightChannel != nullptr)
                rightChannel->insert (rightChannel->end(), right.begin(), right.begin() + n);
        }

        return out;
    }

    double ClapInstance::value (clap_id id) const
    {
        // Starts as NaN and get_value's result is unchecked, so an id it cannot answer reads as
        // NaN.
        double v = std::nan ("");
        params->get_value (plugin, id, &v);
        return v;
    }

    std::vector<double> ClapInstance::values() const
    {
        std::vector<double> result;

        // Asks for ids 0 to numParameters - 1, so result[i] is the value of id i.
        for (clap_id id = 0; id < (clap_id) numParameters; ++id)
            result.push_back (value (id));

        return result;
    }

    bool ClapInstance::save (ClapStream& stream) const { return state->save (plugin, stream.output()); }
    bool ClapInstance::load (ClapStream& stream) const { return state->load (plugin, stream.input()); }

    std::vector<char> ClapInstance::saveWhole() const
    {
        ClapStream stream;
        // A piece of 1 << 30 bytes lets each call move as much as it asks for, up to that size.
        stream.piece = 1 << 30;
        // A failed save yields an empty vector.
        return save (stream) ? stream.bytes : std::vector<char>();
    }

    bool ClapInstance::loadWhole (const std::vector<char>& bytes) const
    {
        ClapStream stream;
        stream.piece = 1 << 30;
        stream.bytes = bytes;
        return load (stream);
    }

    //==============================================================================
    juce::String findBadClapSample (const ClapInstance& instance, uint32_t frames)
    {
        // The view refers to the instance's own buffers without copying, over the first frames
        // samples; the const_cast only fits AudioBuffer's constructor, as findBadSample reads
        // alone.
        const float* channels[] = { instance.left.data(), instance.right.data() };
        juce::AudioBuffer<float> view (const_cast<float**> (channels), 2, (int) frames);
        return findBadSample (view, 2);
    }

    // The shortest lag between 1 and 10 ms that correlates nearly as well as the
    // best one, so that a multiple of the period does not win.
    double pitchOf (const std::vector<float>& x, double sampleRate, size_t start, size_t length)
    {
        // At 48000 Hz the lags run from 48 up to 479 samples.
        const auto shortest = (size_t) (sampleRate / 1000), longest = (size_t) (sampleRate / 100);

        // The last window sample pairs with one up to longest samples later, so x must reach that
        // far past the window.
        if (x.size() < start + length + longest)
            return 0.0;

        // Entries below shortest stay 0, so best is never negative; a silent window gives best 0,
        // no lag beats 0.8 * 0, and the result is 0.
        std::vector<double> correlation (longest, 0.0);

        for (auto lag = shortest; lag < longest; ++lag)
            for (auto i = start; i < start + length; ++i)
                correlation[lag] += (double) x[i] * x[i + lag];

        const auto best = *std::max_element (correlation.begin(), correlation.end());

        // First and last lags are skipped so each candidate has two neighbours; e.g. a 200 Hz tone
        // at 48000 Hz peaks at lag 240, giving 48000 / 240 = 200.
        for (auto lag = shortest + 1; lag + 1 < longest; ++lag)
        {
            const auto c = correlation[lag];

            if (c > 0.8 * best && c >= correlation[lag - 1] && c >= correlation[lag + 1])
                return sampleRate / (double) lag;
        }

        return 0.0;
    }
}
