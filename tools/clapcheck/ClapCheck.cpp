// A small CLAP host that checks the built CLAP plug-in the way a strict host
// would: entry and factory, parameters and their texts, a note at its pitch,
// state moved between two instances in pieces of a few bytes, and hostile
// state. It prints each check and exits non-zero when one fails.

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include "Parameters.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Count of failed checks over the whole run; main turns it into the exit status, which is 0
    // only when this stays 0.
    int failures = 0;

    // Prints one line per check and adds failures to the tally. A failing check never stops the
    // run, so the later checks still report.
    void check (bool ok, const std::string& what)
    {
        std::printf ("%s  %s\n", ok ? "pass" : "FAIL", what.c_str());
        failures += ok ? 0 : 1;
    }

    constexpr const char* pluginId = "com.halvenor.murmex2";
    constexpr double sampleRate = 48000.0;
    constexpr uint32_t blockSize = 256;

    // Only the host's params rescan callback increments this; its clear and request-flush
    // callbacks do nothing. checkState compares the count before and after a state load to see
    // that the plug-in asked the host to read its values again.
    int rescans = 0;

    const clap_host_params_t hostParams {
        [] (const clap_host_t*, clap_param_rescan_flags) { ++rescans; },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t*) {}
    };

    // The host offers only the params extension. get_extension answers CLAP_EXT_PARAMS with
    // hostParams and returns null for every other id, and the restart, process and callback
    // requests do nothing.
    const clap_host_t host {
        CLAP_VERSION, nullptr, "murmex2-clap-check", "Halvenor", "", "1.0",
        [] (const clap_host_t*, const char* id) -> const void* { return std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &hostParams : nullptr; },
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {}
    };

    // Events handed to one process call, in time order.
    struct EventList
    {
        // Each event is kept as a byte copy of its whole struct. The header's size and the payload
        // after it stay together, so get() can hand back a pointer to the header at the start of
        // the bytes.
        std::vector<std::vector<char>> events;

        template <typename Event>
        void add (const Event& e) { events.emplace_back (reinterpret_cast<const char*> (&e), reinterpret_cast<const char*> (&e) + sizeof (e)); }

        // The returned list points back at this object through ctx, so the EventList must outlive
        // every process call that uses the list. Events are handed over in the order they were
        // added, so callers must add them in time order.
        clap_input_events_t input() const
        {
            return { const_cast<EventList*> (this),
                     [] (const clap_input_events_t* list) { return (uint32_t) static_cast<const EventList*> (list->ctx)->events.size(); },
                     [] (const clap_input_events_t* list, uint32_t i) {
                         return reinterpret_cast<const clap_event_header_t*> (static_cast<const EventList*> (list->ctx)->events[i].data()); } };
        }
    };

    // Fills a core-space header with no flags. Size must be the size of the whole event struct so
    // that the plug-in can step over the event.
    clap_event_header_t header (uint32_t size, uint16_t type, uint32_t time)
    {
        return { size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    }

    clap_event_param_value_t paramEvent (clap_id id, double value, uint32_t time = 0)
    {
        clap_event_param_value_t e {};
        e.header = header (sizeof (e), CLAP_EVENT_PARAM_VALUE, time);
        e.param_id = id;
        // In CLAP, -1 in note_id, port, channel and key is a wildcard, so the value applies to the
        // parameter as a whole and not to one note.
        e.note_id = -1; e.port_index = -1; e.channel = -1; e.key = -1;
        e.value = value;
        return e;
    }

    clap_event_note_t noteEvent (uint16_t type, int16_t key, uint32_t time = 0)
    {
        clap_event_note_t e {};
        e.header = header (sizeof (e), type, time);
        // Full velocity on port 0 and channel 0, with no note id.
        e.note_id = -1; e.port_index = 0; e.channel = 0; e.key = key; e.velocity = 1.0;
        return e;
    }

    struct Instance
    {
        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;

        // Creates and initialises the plug-in, then activates it at 48 kHz for 1 to blockSize
        // frames and starts processing, in the order CLAP requires. When creation or init fails,
        // it returns early with params and state still null; main checks for that before running
        // anything.
        Instance (const clap_plugin_factory_t& factory)
        {
            plugin = factory.create_plugin (&factory, &host, pluginId);

            if (plugin == nullptr || ! plugin->init (plugin))
                return;

            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            plugin->activate (plugin, sampleRate, 1, blockSize);
            plugin->start_processing (plugin);
        }

        // Undoes the constructor in reverse order: stop processing, then deactivate, then destroy.
        ~Instance()
        {
            if (plugin == nullptr)
                return;

            plugin->stop_processing (plugin);
            plugin->deactivate (plugin);
            plugin->destroy (plugin);
        }

        double value (clap_id id) const
        {
            // Starts at NaN, so a get_value that writes nothing shows up as a non-finite value.
            // The hostile-state check counts that as a failure.
            double v = std::nan ("");
            params->get_value (plugin, id, &v);
            return v;
        }

        // Renders `frames` stereo frames with `events` at the start.
        std::vector<float> render (const EventList& events, uint32_t frames)
        {
            // Processes whole blocks until at least `frames` are done, so the length is rounded up
            // to a multiple of blockSize. One second of 48000 frames takes 188 blocks of 256 and
            // returns 48128 samples. Only the left channel goes into the result.
            std::vector<float> left, right, out;
            left.resize (blockSize); right.resize (blockSize);
            const auto in = events.input();
            const EventList none;
            const auto empty = none.input();
            // Output events from the plug-in are accepted and dropped.
            clap_output_events_t output { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };

            for (uint32_t done = 0; done < frames; done += blockSize)
            {
                float* channels[] = { left.data(), right.data() };
                clap_audio_buffer_t buffer { channels, nullptr, 2, 0, 0 };
                clap_process_t p {};
                // steady_time counts frames from the first block of this call.
                p.steady_time = done;
                p.frames_count = blockSize;
                p.audio_outputs = &buffer;
                p.audio_outputs_count = 1;
                // The events go to the first block only and every later block gets an empty list,
                // so a note-on is not sent again in each block.
                p.in_events = done == 0 ? &in : &empty;
                p.out_events = &output;
                plugin->process (plugin, &p);
                out.insert (out.end(), left.begin(), left.end());
            }

            return out;
        }
    };

    // A stream that moves at most `piece` bytes per call.
    struct Pieces
    {
        std::vector<char> bytes;
        size_t position = 0, piece = 3;
        bool failReads = false;

        // Each write takes at most `piece` bytes and reports how many it took, so the plug-in must
        // keep writing until its whole state is out.
        clap_ostream_t output()
        {
            return { this, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                auto& self = *static_cast<Pieces*> (s->ctx);
                const auto n = std::min<uint64_t> (size, self.piece);
                self.bytes.insert (self.bytes.end(), static_cast<const char*> (data), static_cast<const char*> (data) + n);
                return (int64_t) n; } };
        }

        // Rewinds to the start each time a reader is made, so one saved stream can be loaded more
        // than once. A read returns at most `piece` bytes, 0 at the end of the bytes, and -1 on
        // every call while failReads is set.
        clap_istream_t input()
        {
            position = 0;
            return { this, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
                auto& self = *static_cast<Pieces*> (s->ctx);
                if (self.failReads)
                    return -1;
                // n is also limited by the bytes left, so position never passes the end.
                const auto n = std::min<uint64_t> ({ size, (uint64_t) self.piece, (uint64_t) (self.bytes.size() - self.position) });
                std::memcpy (data, self.bytes.data() + self.position, n);
                self.position += n;
                return (int64_t) n; } };
        }
    };

    // The period, by autocorrelation: the shortest lag between 1 and 10 ms
    // that correlates nearly as well as the best one, so a multiple of the
    // period does not win.
    double pitchOf (const std::vector<float>& x)
    {
        // At 48 kHz the lags run from 48 to 479 samples, which is 1 to 10 ms. The window is 8192
        // samples starting at the middle, so x needs at least size / 2 + 8192 + 480 samples; the
        // one-second note provides that. Entries below lag 48 stay 0.
        const size_t start = x.size() / 2, length = 8192;
        const int shortest = (int) (sampleRate / 1000), longest = (int) (sampleRate / 100);
        std::vector<double> correlation ((size_t) longest, 0.0);

        for (int lag = shortest; lag < longest; ++lag)
            for (size_t i = start; i < start + length; ++i)
                correlation[(size_t) lag] += x[i] * x[i + (size_t) lag];

        const auto best = *std::max_element (correlation.begin(), correlation.end());

        for (int lag = shortest + 1; lag < longest - 1; ++lag)
        {
            const auto c = correlation[(size_t) lag];
            // The first local maximum above 80% of the best wins. For note 69 the period is about
            // 109.1 samples, which gives 48000 / 109 = 440.4 Hz. Its double near 218 samples
            // correlates about as well but is reached later.
            if (c > 0.8 * best && c >= correlation[(size_t) lag - 1] && c >= correlation[(size_t) lag + 1])
                return sampleRate / lag;
        }

        // 0 when no lag qualifies; that value fails the 3% pitch check.
        return 0.0;
    }

    void checkParameters (Instance& a)
    {
        check (a.params->count (a.plugin) == (uint32_t) numParameters, "31 parameters");

        // For each index i, get_info must report id i, the table's id string as its name, and
        // exactly the table's minimum and maximum.
        bool namesMatch = true;
        for (uint32_t i = 0; i < (uint32_t) numParameters; ++i)
        {
            clap_param_info_t info {};
            namesMatch = namesMatch && a.params->get_info (a.plugin, i, &info) && info.id == i
                         && std::strcmp (info.name, parameterTable[i].id) == 0
                         && info.min_value == parameterTable[i].minimum && info.max_value == parameterTable[i].maximum;
        }
        check (namesMatch, "each parameter's name is its id, with the table's range");

        clap_param_info_t info {};
        double v = 0.0;
        char text[64];
        // get_info must refuse both of these indices, and the value and text functions must refuse
        // the same ids.
        check (! a.params->get_info (a.plugin, 31, &info) && ! a.params->get_info (a.plugin, 9999, &info),
               "get_info refuses an index past the last parameter");
        check (! a.params->get_value (a.plugin, 31, &v) && ! a.params->value_to_text (a.plugin, 31, 0.5, text, sizeof (text))
               && ! a.params->text_to_value (a.plugin, 9999, "1", &v),
               "get_value and the text functions refuse an unknown id");

        // These ids are indices into the parameter table, used directly as CLAP ids.
        const clap_id volume = 0, resonance = 5, cluster = 2, osc1 = 15;
        check (a.params->value_to_text (a.plugin, volume, -72.0, text, sizeof (text)) && std::string (text) == "-72.00",
               "Volume -72 reads -72.00");
        check (a.params->value_to_text (a.plugin, cluster, 3.0, text, sizeof (text)) && std::string (text) == "3",
               "Cluster Preset 3 reads 3");
        check (a.params->text_to_value (a.plugin, resonance, "0.50", &v) && std::abs (v - 0.5) < 1e-6,
               "0.50 reads back as 0.5");
        // A switch must accept the text "Off" and give 0.
        check (a.params->text_to_value (a.plugin, osc1, "Off", &v) && v == 0.0, "a switch reads Off as 0");

        // Texts for non-finite numbers must be refused rather than turned into a parameter value.
        for (const char* bad : { "nan", "inf", "-inf", "NaN" })
            check (! a.params->text_to_value (a.plugin, resonance, bad, &v), std::string ("text_to_value refuses \"") + bad + "\"");
    }

    void checkNote (Instance& a)
    {
        EventList events;
        // Note 69 is the A at 440 Hz, rendered for one second on a fresh instance.
        events.add (noteEvent (CLAP_EVENT_NOTE_ON, 69));
        const auto out = a.render (events, (uint32_t) sampleRate);
        float peak = 0.0f;
        for (auto s : out) peak = std::max (peak, std::abs (s));
        const auto pitch = pitchOf (out);
        // The peak must show that the note sounds and must stay at or below full scale.
        check (peak > 0.05f && peak <= 1.0f, "note 69 sounds (peak " + std::to_string (peak) + ")");
        check (std::abs (pitch - 440.0) < 440.0 * 0.03, "note 69 plays at the swarm's pitch (" + std::to_string (pitch) + " Hz)");

        EventList off;
        off.add (noteEvent (CLAP_EVENT_NOTE_OFF, 69));
        // One more block with the note-off, so the note is released before the state checks use
        // the same instance.
        a.render (off, blockSize);
    }

    void checkState (const clap_plugin_factory_t& factory, Instance& a)
    {
        const clap_id drive = 8;
        EventList events;
        // The value reaches the plug-in through a process call, as a host's automation would.
        // get_value must then report it within 1e-3.
        events.add (paramEvent (drive, 7.25));
        a.render (events, blockSize);
        check (std::abs (a.value (drive) - 7.25) < 1e-3, "a parameter event sets Filter Drive");

        Pieces saved;
        auto out = saved.output();
        // Saved through writes of 3 bytes. Requiring more than 8 bytes rules out an empty or
        // nearly empty state.
        check (a.state->save (a.plugin, &out) && saved.bytes.size() > 8, "state saves in pieces of 3 bytes");

        Instance b (factory);
        // A fresh instance must not already hold 7.25, so that the load below has something to
        // change.
        check (std::abs (b.value (drive) - 7.25) > 1e-3, "a new instance starts elsewhere");
        const auto rescansBefore = rescans;
        auto in = saved.input();
        check (b.state->load (b.plugin, &in) && std::abs (b.value (drive) - 7.25) < 1e-3,
               "state loads in pieces of 3 bytes into another instance");
        check (rescans > rescansBefore, "the host is told to read the values again");

        // Saving the restored instance with writes of up to 1 MiB must give the same bytes as the
        // 3-byte save. So neither the piece size nor the save-and-load round trip changes the
        // state.
        Pieces whole;
        whole.piece = 1 << 20;
        auto wholeOut = whole.output();
        b.state->save (b.plugin, &wholeOut);
        check (whole.bytes == saved.bytes, "the state read in pieces saves the same bytes");

        // Hostile state: nothing crashes and nothing is lost.
        std::mt19937 random (1);
        // The blobs are: empty, four bytes, the first half of a good state, 4096 random bytes, and
        // a good state with 64 random single-bit flips. The generator is seeded with 1, so every
        // run tries the same blobs.
        std::vector<std::vector<char>> hostile { {}, { 'V', 'C', '2', '!' }, std::vector<char> (saved.bytes.begin(), saved.bytes.begin() + (long) saved.bytes.size() / 2) };
        std::vector<char> noise (4096);
        for (auto& c : noise) c = (char) random();
        hostile.push_back (noise);
        auto flipped = saved.bytes;
        for (int i = 0; i < 64; ++i) flipped[random() % flipped.size()] ^= (char) (1 << (random() % 8));
        hostile.push_back (flipped);

        bool survived = true;
        for (const auto& bytes : hostile)
        {
            Pieces bad;
            bad.bytes = bytes;
            auto badIn = bad.input();
            b.state->load (b.plugin, &badIn);
            // The load's result is ignored, because a blob may be refused or taken. What must hold
            // is that the process survives and Filter Drive still reads as a finite number.
            survived = survived && std::isfinite (b.value (drive));
        }
        check (survived, "hostile state blobs load without a crash");

        // A copy of the good state whose every read fails with -1; the load must report failure.
        Pieces failing = saved;
        failing.failReads = true;
        auto failingIn = failing.input();
        check (! b.state->load (b.plugin, &failingIn), "a stream that fails to read makes the load fail");

        in = saved.input();
        b.state->load (b.plugin, &in);
        check (std::abs (b.value (drive) - 7.25) < 1e-3, "the instance still takes a good state afterwards");
    }
}

// Exits with 2 on wrong usage, 1 when the entry is missing, init fails or any check failed, and 0
// otherwise.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: murmex2-clap-check Murmex2.clap\n");
        return 2;
    }

    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here. RTLD_LOCAL
    // keeps the plug-in's symbols from resolving other libraries' references.
    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto* entry = library != nullptr ? static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry")) : nullptr;
    check (entry != nullptr, "the library exports clap_entry");

    // entry->init takes the library's path. Without a working entry, no other check can run.
    if (entry == nullptr || ! entry->init (argv[1]))
        return 1;

    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    check (factory != nullptr && factory->get_plugin_count (factory) == 1, "one plug-in in the factory");

    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    check (descriptor != nullptr && std::string (descriptor->id) == pluginId && std::string (descriptor->name) == "Murmex2",
           "the descriptor names com.halvenor.murmex2");
    // The factory must refuse any id other than its own.
    check (factory->create_plugin (factory, &host, "com.example.other") == nullptr, "create_plugin refuses another id");

    {
        // The instance lives in its own scope, so it is destroyed before entry->deinit. CLAP
        // requires deinit to come after every plug-in is gone.
        Instance a (*factory);
        check (a.plugin != nullptr && a.params != nullptr && a.state != nullptr, "an instance starts with params and state");

        // The later checks dereference params and state, so they run only when both exist.
        if (a.plugin != nullptr && a.params != nullptr && a.state != nullptr)
        {
            checkParameters (a);
            checkNote (a);
            checkState (*factory, a);
        }
    }

    entry->deinit();
    std::printf ("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
