/*
 * Loads the built CLAP plug-in through entry() and creates one instance per ClapTestHost, acting
 * as its host. The clap_host_t tables the host hands out count rescans, flush requests and closed
 * windows, and record resize requests, timers and preset-load reports. Every event the plug-in
 * outputs goes into a list guarded by a mutex. Events builds the input list for process and flush,
 * and tests save and load state through byte vectors and open the editor in a parent window while
 * tick fires the registered timers. The destructor stops the audio thread, destroys the editor and
 * deactivates before it destroys the plug-in.
 */
#pragma once

// A CLAP host of our own for the tests: it loads the built plug-in, answers
// the plug-in's requests (rescan, flush, resize, timers, closed windows) and
// keeps what the plug-in sent.

#include "Clap12.h"
#include "HostTestSupport.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace hostTests
{
    // The id passed to create_plugin, and the one the preset browser expects in a preset's
    // universal plug-in id.
    constexpr const char* pluginId = "com.halvenor.murmex2";

    inline const clap_plugin_entry_t& entry()
    {
        // Kept in a function-local static, so the library is loaded on the first call only; each
        // call looks up clap_entry again in it.
        static auto* library = loadLibrary (MURMEX2_CLAP_FILE);
        return *static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));
    }

    // The factory; the entry is initialised by whoever uses it.
    inline const clap_plugin_factory_t* factory()
    {
        return static_cast<const clap_plugin_factory_t*> (entry().get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    // An event the plug-in sent, as the host keeps it.
    struct Sent
    {
        // The header's event type; id and value are filled only for parameter values and gestures
        // and stay 0 for any other event.
        uint16_t type;
        clap_id id;
        double value;
        uint32_t flags;

        std::string describe() const
        {
            switch (type)
            {
                case CLAP_EVENT_PARAM_GESTURE_BEGIN: return "begin " + std::to_string (id);
                case CLAP_EVENT_PARAM_GESTURE_END:   return "end " + std::to_string (id);
                // Parameter values land here, and so does any other type, which prints as "0 =
                // 0.000000".
                default:                             return std::to_string (id) + " = " + std::to_string (value);
            }
        }
    };

    // Events for one process call.
    struct Events
    {
        // Each event is stored by value in one slot large enough for a note or a parameter value,
        // so the input list can hand out header pointers into the vector.
        union Event
        {
            clap_event_header_t header;
            clap_event_note_t note;
            clap_event_param_value_t param;
        };

        Events& note (uint16_t type, int16_t key, uint32_t time = 0, int16_t channel = 0)
        {
            Event e {};
            // Note id -1 and port 0, with a velocity of 1.0.
            e.note = { { sizeof (clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, -1, 0, channel, key, 1.0 };
            list.push_back (e);
            return *this;
        }

        Events& param (clap_id id, double value, uint32_t time = 0)
        {
            return raw ({ sizeof (clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 }, id, value);
        }

        Events& raw (clap_event_header_t header, clap_id id, double value)
        {
            Event e {};
            // The body is always a parameter value whatever the header says, so tests can send
            // headers with a wrong size, space or type; note id, port, channel and key are -1,
            // CLAP's wildcard.
            e.param = { header, id, nullptr, -1, -1, -1, -1, value };
            list.push_back (e);
            return *this;
        }

        const clap_input_events_t* input() const { return &in; }

        std::vector<Event> list;
        // The context is this object, so the list is read where the Events was built; a temporary
        // such as Events().param(...) passed to process lives until the call returns.
        clap_input_events_t in { this,
                                 [] (const clap_input_events_t* l) { return (uint32_t) static_cast<const Events*> (l->ctx)->list.size(); },
                                 [] (const clap_input_events_t* l, uint32_t i) { return &static_cast<const Events*> (l->ctx)->list[i].header; } };
    };

    // A host for one instance: it answers the plug-in's requests and keeps
    // what the plug-in sent.
    class ClapTestHost
    {
    public:
        explicit ClapTestHost (bool readsValuesAfterCreating = false)
        {
            // Set before create_plugin so that any host callback made during creation or init
            // finds this host.
            host.host_data = this;
            plugin = factory()->create_plugin (factory(), &host, pluginId);

            // On failure the extension pointers stay null and isValid reports false; a plug-in
            // whose init failed is still destroyed by the destructor.
            if (plugin == nullptr || ! plugin->init (plugin))
                return;

            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
            timer = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
            presetLoad = static_cast<const clap_plugin_preset_load_t*> (plugin->get_extension (plugin, CLAP_EXT_PRESET_LOAD));

            // Mimics a host that read the values once: rescan callbacks overwrite them, so a test
            // can compare them with what the plug-in holds now.
            if (readsValuesAfterCreating)
                values = readValues();
        }

        ~ClapTestHost()
        {
            if (plugin == nullptr)
                return;

            // The audio thread must end before deactivate and destroy, or it would call process on
            // a dying instance.
            stopProcessing();

            if (guiOpen)
                gui->destroy (plugin);

            if (active)
                plugin->deactivate (plugin);

            plugin->destroy (plugin);
        }

        bool isValid() const
        {
            return plugin != nullptr && params != nullptr && state != nullptr && gui != nullptr && timer != nullptr && presetLoad != nullptr;
        }

        void activate()
        {
            // 48 kHz with blocks of 1 to 1024 frames, so a process call longer than 1024 frames
            // lies outside what was promised; active keeps whether activation succeeded.
            active = plugin->activate (plugin, 48000.0, 1, 1024);
        }

        void deactivate()
        {
            plugin->deactivate (plugin);
            active = false;
        }

        // Renders `frames` frames into left and right.
        void process (uint32_t frames, const Events& events = {})
        {
            left.assign (frames, 0.0f);
            right.assign (frames, 0.0f);
            float* channels[] { left.data(), right.data() };
            clap_audio_buffer_t output { channels, nullptr, 2, 0, 0 };
            // Steady time, frame count, no transport, no inputs, one stereo output, then the input
            // events; output events reach the same out list flush uses.
            const clap_process_t p { steadyTime, frames, nullptr, nullptr, &output, 0, 1, events.input(), &out };
            plugin->process (plugin, &p);
            // Advanced by each block so that consecutive blocks are contiguous: two calls of 256
            // give times 0 and 256.
            steadyTime += frames;
        }

        // Processes on a thread of its own, as an engine does, until stopped.
        void startProcessing()
        {
            plugin->start_processing (plugin);
            processing = true;
            audio = std::thread ([this]
            {
                while (processing)
                {
                    // Blocks of 256 frames, about one every 5 ms, while the test thread drives the
                    // editor.
                    process (256);
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });
        }

        void stopProcessing()
        {
            // A no-op unless startProcessing ran; the loop ends and the thread is joined before
            // stop_processing, so processing never overlaps it.
            if (! audio.joinable())
                return;

            processing = false;
            audio.join();
            plugin->stop_processing (plugin);
        }

        void flush (const Events& events = {})
        {
            params->flush (plugin, events.input(), &out);
        }

        std::vector<double> readValues() const
        {
            std::vector<double> v (numParameters);

            // Parameter ids are taken to be 0 to numParameters - 1, the index and the id alike.
            for (clap_id i = 0; i < (clap_id) numParameters; ++i)
                params->get_value (plugin, i, &v[i]);

            return v;
        }

        std::vector<char> save() const
        {
            std::vector<char> bytes;
            clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
            {
                auto& b = *static_cast<std::vector<char>*> (s->ctx);
                // The writer appends everything it is given and always reports the whole size as
                // written.
                b.insert (b.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
                return (int64_t) size;
            } };
            EXPECT_TRUE (state->save (plugin, &stream));
            return bytes;
        }

        bool load (const std::vector<char>& bytes) const
        {
            std::pair<const std::vector<char>*, size_t> source { &bytes, 0 };
            clap_istream_t stream { &source, [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
            {
                auto& [b, position] = *static_cast<std::pair<const std::vector<char>*, size_t>*> (s->ctx);
                // Hands out up to size bytes from the current position; 13 bytes read as 8 then 8
                // give 8, then 5, then 0, which tells the plug-in the stream has ended.
                const auto n = std::min ((size_t) size, b->size() - position);

                if (n > 0)
                    std::memcpy (data, b->data() + position, n);
                position += n;
                return (int64_t) n;
            } };
            return state->load (plugin, &stream);
        }

        // The editor, embedded in a window of ours.
        void openEditor (double scale)
        {
            // Not floating: the editor is embedded, sized from get_size after set_scale, in a
            // parent window made to that size, then shown; timers are run for 300 ms so it can lay
            // itself out.
            guiOpen = gui->create (plugin, CLAP_WINDOW_API_X11, false);
            ASSERT_TRUE (guiOpen);
            gui->set_scale (plugin, scale);
            uint32_t width = 0, height = 0;
            ASSERT_TRUE (gui->get_size (plugin, &width, &height));
            learnedSize = { (int) width, (int) height };
            parent.emplace ((int) width, (int) height);
            clap_window_t window { CLAP_WINDOW_API_X11, {} };
            window.x11 = parent->window;
            ASSERT_TRUE (gui->set_parent (plugin, &window));
            ASSERT_TRUE (gui->show (plugin));
            runFor (std::chrono::milliseconds (300), [this] { tick(); });
        }

        void closeEditor()
        {
            gui->hide (plugin);
            gui->destroy (plugin);
            guiOpen = false;
            parent.reset();
        }

        // The host's timers fire.
        void tick()
        {
            // Iterates a copy, since on_timer may register or unregister timers and change the
            // map.
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (timers))
                timer->on_timer (plugin, id);
        }

        Pump pump() { return [this] { tick(); }; }

        std::vector<Sent> takeSent()
        {
            const std::lock_guard lock (sentLock);
            // Taken and cleared under the lock, because the audio thread's out callback may be
            // appending at the same time.
            return std::exchange (sent, {});
        }

        std::vector<std::string> takeEdits()
        {
            std::vector<std::string> edits;

            for (const auto& s : takeSent())
                edits.push_back (s.describe());

            return edits;
        }

        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_params_t* params = nullptr;
        const clap_plugin_state_t* state = nullptr;
        const clap_plugin_gui_t* gui = nullptr;
        const clap_plugin_timer_support_t* timer = nullptr;
        const clap_plugin_preset_load_t* presetLoad = nullptr;

        std::vector<double> values;
        std::vector<float> left, right;
        std::optional<ParentWindow> parent;
        std::pair<int, int> learnedSize;

        // Counted from callbacks that may come from the audio thread as well as the test thread.
        std::atomic<int> rescans { 0 }, flushRequests { 0 }, closedWindows { 0 };

        // What the plug-in said of the presets it was asked to load.
        std::vector<std::string> presetsLoaded, presetErrors;
        std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

    private:
        static ClapTestHost& of (const clap_host_t* h) { return *static_cast<ClapTestHost*> (h->host_data); }

        // Rescan, clear (ignored) and request_flush, in the order clap_host_params_t declares
        // them.
        clap_host_params_t hostParams {
            [] (const clap_host_t* h, clap_param_rescan_flags flags)
            {
                auto& self = of (h);
                ++self.rescans;

                // A host that rereads on a rescan.
                if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                    self.values = self.readValues();
            },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) { ++of (h).flushRequests; }
        };

        // Resize hints changed (ignored), request_resize (recorded and granted), request_show and
        // request_hide (granted), and closed (counted).
        clap_host_gui_t hostGui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* h, uint32_t width, uint32_t height) { of (h).resizeRequests.emplace_back (width, height); return true; },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t* h, bool) { ++of (h).closedWindows; }
        };

        clap_host_timer_support_t hostTimers {
            [] (const clap_host_t* h, uint32_t period, clap_id* id)
            {
                auto& self = of (h);
                *id = self.nextTimer++;
                self.timers[*id] = period;
                return true;
            },
            [] (const clap_host_t* h, clap_id id) { return of (h).timers.erase (id) == 1; }
        };

        clap_host_preset_load_t hostPresetLoad {
            [] (const clap_host_t* h, uint32_t, const char*, const char*, int32_t, const char* message)
            {
                // Each failed load leaves a message, empty when the plug-in gave none.
                of (h).presetErrors.push_back (message != nullptr ? message : "");
            },
            [] (const clap_host_t* h, uint32_t, const char* location, const char* loadKey)
            {
                // Keeps the location when there is one, otherwise the load key.
                of (h).presetsLoaded.push_back (location != nullptr ? location : loadKey != nullptr ? loadKey : "");
            }
        };

        // host_data stays null here and is set by the constructor; the three request callbacks
        // (restart, process, callback) do nothing.
        clap_host_t host {
            CLAP_VERSION, nullptr, "murmex2-host-tests", "Halvenor", "", "1.0",
            [] (const clap_host_t* h, const char* id) -> const void*
            {
                auto& self = of (h);

                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &self.hostParams;
                if (std::strcmp (id, CLAP_EXT_GUI) == 0) return &self.hostGui;
                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self.hostTimers;
                if (std::strcmp (id, CLAP_EXT_PRESET_LOAD) == 0) return &self.hostPresetLoad;
                return nullptr;
            },
            [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {}
        };

        clap_output_events_t out { this, [] (const clap_output_events_t* list, const clap_event_header_t* event)
        {
            auto& self = *static_cast<ClapTestHost*> (list->ctx);
            // Flags are kept so tests can tell live edits from values the plug-in reports on its
            // own.
            Sent s { event->type, 0, 0.0, event->flags };

            if (event->type == CLAP_EVENT_PARAM_VALUE)
            {
                s.id = reinterpret_cast<const clap_event_param_value_t*> (event)->param_id;
                s.value = reinterpret_cast<const clap_event_param_value_t*> (event)->value;
            }
            else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
            {
                s.id = reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id;
            }

            const std::lock_guard lock (self.sentLock);
            self.sent.push_back (s);
            return true;
        } };

        std::map<clap_id, uint32_t> timers;
        clap_id nextTimer = 1;
        bool active = false, guiOpen = false;
        std::atomic<bool> processing { false };
        std::thread audio;
        int64_t steadyTime = 0;

        std::mutex sentLock;
        std::vector<Sent> sent;
    };

}
