// The built CLAP as hosts meet it: a host of our own that reads values, loads
// states, processes on a thread of its own, drags the editor's controls with
// the mouse and keeps what the plug-in tells it.

#include "HostTestSupport.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <dirent.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace hostTests;

namespace
{
    constexpr const char* pluginId = "com.halvenor.murmex2";
    constexpr clap_id volume = 0, filterDrive = 8, release = 13, sinSaw = 26, bButton = 28, swarmRibbon = 30;
    constexpr int numParameters = 31;

    const clap_plugin_entry_t& entry()
    {
        static auto* library = loadLibrary (MURMEX2_CLAP_FILE);
        return *static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));
    }

    // The factory; the entry is initialised by whoever uses it.

    const clap_plugin_factory_t* factory()
    {
        return static_cast<const clap_plugin_factory_t*> (entry().get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    // An event the plug-in sent, as the host keeps it.
    struct Sent
    {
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
                default:                             return std::to_string (id) + " = " + std::to_string (value);
            }
        }
    };

    // Events for one process call.
    struct Events
    {
        union Event
        {
            clap_event_header_t header;
            clap_event_note_t note;
            clap_event_param_value_t param;
            unsigned char bytes[64];
        };

        Events& note (uint16_t type, int16_t key, uint32_t time = 0, int16_t channel = 0)
        {
            Event e {};
            e.note = { { sizeof (clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, -1, 0, channel, key, 1.0 };
            list.push_back (e);
            return *this;
        }

        Events& param (clap_id id, double value, uint32_t time = 0)
        {
            Event e {};
            e.param = { { sizeof (clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 },
                        id, nullptr, -1, -1, -1, -1, value };
            list.push_back (e);
            return *this;
        }

        Events& raw (clap_event_header_t header, clap_id id, double value)
        {
            Event e {};
            e.param = { header, id, nullptr, -1, -1, -1, -1, value };
            list.push_back (e);
            return *this;
        }

        const clap_input_events_t* input() const { return &in; }

        std::vector<Event> list;
        clap_input_events_t in { this,
                                 [] (const clap_input_events_t* l) { return (uint32_t) static_cast<const Events*> (l->ctx)->list.size(); },
                                 [] (const clap_input_events_t* l, uint32_t i) { return &static_cast<const Events*> (l->ctx)->list[i].header; } };
    };

    // A host for one instance: it answers the plug-in's requests and keeps
    // what the plug-in sent.
    class Host
    {
    public:
        Host (bool readsValuesAfterCreating = false)
        {
            host.host_data = this;
            plugin = factory()->create_plugin (factory(), &host, pluginId);

            if (plugin == nullptr || ! plugin->init (plugin))
                return;

            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
            timer = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));

            if (readsValuesAfterCreating)
                values = readValues();
        }

        ~Host()
        {
            if (plugin == nullptr)
                return;

            stopProcessing();

            if (guiOpen)
                gui->destroy (plugin);

            if (active)
                plugin->deactivate (plugin);

            plugin->destroy (plugin);
        }

        bool isValid() const { return plugin != nullptr && params != nullptr && state != nullptr && gui != nullptr && timer != nullptr; }

        void activate()
        {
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
            const clap_process_t p { steadyTime, frames, nullptr, nullptr, &output, 0, 1, events.input(), &out };
            plugin->process (plugin, &p);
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
                    process (256);
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });
        }

        void stopProcessing()
        {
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
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (timers))
                timer->on_timer (plugin, id);
        }

        Pump pump() { return [this] { tick(); }; }

        std::vector<Sent> takeSent()
        {
            const std::lock_guard lock (sentLock);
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

        std::vector<double> values;
        std::vector<float> left, right;
        std::optional<ParentWindow> parent;
        std::pair<int, int> learnedSize;

        std::atomic<int> rescans { 0 }, flushRequests { 0 }, closedWindows { 0 };
        std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

    private:
        static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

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

        clap_host_t host {
            CLAP_VERSION, nullptr, "murmex2-host-tests", "Halvenor", "", "1.0",
            [] (const clap_host_t* h, const char* id) -> const void*
            {
                auto& self = of (h);

                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &self.hostParams;
                if (std::strcmp (id, CLAP_EXT_GUI) == 0) return &self.hostGui;
                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self.hostTimers;
                return nullptr;
            },
            [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {}
        };

        clap_output_events_t out { this, [] (const clap_output_events_t* list, const clap_event_header_t* event)
        {
            auto& self = *static_cast<Host*> (list->ctx);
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

    int numThreads()
    {
        int n = 0;

        if (auto* tasks = opendir ("/proc/self/task"))
        {
            while (auto* e = readdir (tasks))
                n += e->d_name[0] != '.';

            closedir (tasks);
        }

        return n;
    }

    int numOpenFiles()
    {
        int n = 0;

        if (auto* fds = opendir ("/proc/self/fd"))
        {
            while (auto* e = readdir (fds))
                n += e->d_name[0] != '.';

            closedir (fds);
        }

        return n;
    }

    float peak (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
    {
        float p = 0.0f;

        for (size_t i = from; i < std::min (to, samples.size()); ++i)
            p = std::max (p, std::abs (samples[i]));

        return p;
    }

    // Knob centres on the panel, before any scale.
    constexpr std::pair<int, int> volumeKnob { 85, 120 }, driveKnob { 707, 267 }, sinSawSwitch { 77, 594 },
                                  nextPresetButton { 714, 31 };
}

// Every test but the entry's own runs with the entry initialised.
class ClapHost : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE (entry().init (MURMEX2_CLAP_FILE)); }
};

//==============================================================================
TEST (ClapEntry, ScanningStartsNothingAndInitsAreCounted)
{
    entry();
    const auto threads = numThreads();
    const auto files = numOpenFiles();

    ASSERT_TRUE (entry().init (MURMEX2_CLAP_FILE));
    ASSERT_NE (factory(), nullptr);
    const auto* descriptor = factory()->get_plugin_descriptor (factory(), 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_EQ (numThreads(), threads) << "describing the plug-in started a thread";
    EXPECT_EQ (numOpenFiles(), files) << "describing the plug-in opened a file or a display";

    // Init, init, deinit leaves it initialised; the last deinit ends it.
    ASSERT_TRUE (entry().init (MURMEX2_CLAP_FILE));
    entry().deinit();
    {
        Host host;
        EXPECT_TRUE (host.isValid());
    }
    entry().deinit();
    EXPECT_EQ (factory()->create_plugin (factory(), nullptr, pluginId), nullptr);

    // Instances made on several threads at once.
    ASSERT_TRUE (entry().init (MURMEX2_CLAP_FILE));
    std::vector<std::unique_ptr<Host>> hosts (4);
    std::vector<std::thread> makers;

    for (auto& h : hosts)
        makers.emplace_back ([&h] { h = std::make_unique<Host>(); });

    for (auto& t : makers)
        t.join();

    for (auto& h : hosts)
        EXPECT_TRUE (h->isValid());
}

TEST_F (ClapHost, DescribesItselfAndReadsTextsTheInstrumentsWay)
{
    const auto* d = factory()->get_plugin_descriptor (factory(), 0);
    EXPECT_STREQ (d->version, "2.0.0");
    EXPECT_STREQ (d->url, "https://halvenor.example");
    EXPECT_STRNE (d->manual_url, "");
    EXPECT_STRNE (d->support_url, "");

    std::vector<std::string> features;

    for (auto* f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);

    EXPECT_EQ (features, (std::vector<std::string> { "instrument", "synthesizer", "stereo" }));

    Host host;
    ASSERT_TRUE (host.isValid());
    clap_param_info_t info;

    for (uint32_t i = 0; i < (uint32_t) numParameters; ++i)
    {
        ASSERT_TRUE (host.params->get_info (host.plugin, i, &info));
        EXPECT_STREQ (info.module, "") << info.name;
    }

    char text[64];
    ASSERT_TRUE (host.params->value_to_text (host.plugin, volume, -5.0, text, sizeof (text)));
    EXPECT_STREQ (text, "-5.00 dB");

    setlocale (LC_ALL, "de_DE.UTF-8");
    double value = 0.0;

    for (const auto* bad : { "abc", "", "loud", "3 dB" })
        EXPECT_FALSE (host.params->text_to_value (host.plugin, filterDrive, bad, &value)) << '"' << bad << '"';

    EXPECT_TRUE (host.params->text_to_value (host.plugin, filterDrive, "5,5", &value));
    EXPECT_EQ (value, 5.5);
    EXPECT_TRUE (host.params->text_to_value (host.plugin, volume, "-5.00 dB", &value));
    EXPECT_EQ (value, -5.0);
    setlocale (LC_ALL, "C");

    // A state that is empty or not ours is refused and changes nothing.
    const auto before = host.save();

    for (const auto& bad : { std::vector<char>(), std::vector<char> { 'V', 'C', '2', '!', 5, 0, 0, 0, '<', 'x', '/', '>', 0 },
                             std::vector<char> (100, 'x') })
    {
        EXPECT_FALSE (host.load (bad));
        EXPECT_EQ (host.save(), before);
    }
}

TEST_F (ClapHost, EveryHostHoldsWhatPlaysAndReopensWithoutBeingTold)
{
    // A host that never reads values learns the first preset's from the
    // first flush, as values, not edits.
    std::vector<char> saved;
    {
        Host host;
        ASSERT_TRUE (host.isValid());
        host.activate();
        host.flush();
        const auto sent = host.takeSent();
        ASSERT_FALSE (sent.empty());
        const auto live = host.readValues();

        for (const auto& s : sent)
        {
            EXPECT_EQ (s.type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_EQ (s.flags & CLAP_EVENT_IS_LIVE, 0u);
            EXPECT_EQ (s.value, live[s.id]) << s.id;
        }

        host.process (256, Events().param (volume, -12.0));
        saved = host.save();
    }

    // Reopening: the state arrives before the first flush; the host holds the
    // values it stored with it and hears nothing.
    {
        Host host;
        host.activate();
        ASSERT_TRUE (host.load (saved));
        host.flush();
        host.process (256);
        EXPECT_TRUE (host.takeSent().empty());
        EXPECT_EQ (host.rescans, 0);
        EXPECT_NEAR (host.readValues()[volume], -12.0, 1.0e-4);
    }

    // A host that read the values is told to read them again when a state
    // changes one; loading one that changes nothing tells it nothing.
    {
        Host host (true);
        host.activate();
        ASSERT_TRUE (host.load (saved));
        EXPECT_EQ (host.rescans, 1);
        EXPECT_EQ (host.values, host.readValues());
        ASSERT_TRUE (host.load (saved));
        EXPECT_EQ (host.rescans, 1);
        host.flush();
        EXPECT_TRUE (host.takeSent().empty());
    }
}

TEST_F (ClapHost, OnlyEventsTheInstrumentPlaysPass)
{
    Host host (true);
    host.activate();
    host.process (256);
    const auto before = host.readValues();

    Events junk;
    junk.raw ({ sizeof (clap_event_param_value_t), 0, 0x1234, CLAP_EVENT_PARAM_VALUE, 0 }, 99999, 1.0)
        .raw ({ sizeof (clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 }, 1000, 1.0)
        .raw ({ 24, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 }, volume, 1.0)
        .raw ({ sizeof (clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0 }, volume, 0.0)
        .raw ({ sizeof (clap_event_param_mod_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 }, volume, 1.0)
        .raw ({ sizeof (clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 }, 0, 0.0)
        .raw ({ sizeof (clap_event_note_expression_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0 }, 0, 0.0)
        .param (release, std::nan (""));

    const auto printed = stderrOf ([&] { host.process (256, junk); host.flush (junk); });
    EXPECT_EQ (printed, "");
    EXPECT_EQ (host.readValues(), before);
    EXPECT_TRUE (std::all_of (host.left.begin(), host.left.end(), [] (float x) { return std::isfinite (x); }));
}

TEST_F (ClapHost, ResetAndChokeSilenceAHeldNote)
{
    Host host;
    host.activate();

    const auto holdNote = [&host]
    {
        host.process (512, Events().param (bButton, 1.0).param (release, 5.0).note (CLAP_EVENT_NOTE_ON, 60));
        host.process (512, Events().note (CLAP_EVENT_NOTE_OFF, 60));
        host.process (512);
        return peak (host.right);
    };

    ASSERT_GT (holdNote(), 0.01f);
    host.plugin->reset (host.plugin);
    host.process (512);
    EXPECT_EQ (peak (host.left) + peak (host.right), 0.0f) << "a reset leaves a tail";

    // A choke stops the note at its frame; one of another key does nothing.
    ASSERT_GT (holdNote(), 0.01f);
    host.process (512, Events().note (CLAP_EVENT_NOTE_CHOKE, 61, 100));
    EXPECT_GT (peak (host.right, 100), 0.01f);
    host.process (512, Events().note (CLAP_EVENT_NOTE_CHOKE, 60, 100));
    EXPECT_GT (peak (host.left, 0, 100), 0.01f);
    EXPECT_EQ (peak (host.left, 100) + peak (host.right, 100), 0.0f) << "a choke leaves a tail";
}

//==============================================================================
TEST_F (ClapHost, EditorWindowHasTheSizeTheHostLearnsAtEveryScale)
{
    for (const auto scale : { 1.0, 2.0 })
    {
        Host host;
        const auto printed = stderrOf ([&] { host.openEditor (scale); });
        EXPECT_EQ (host.learnedSize, std::make_pair ((int) (900 * scale), (int) (690 * scale)));
        EXPECT_EQ (childSize (host.parent->window), host.learnedSize);
        EXPECT_EQ (printed.find ("assertion"), std::string::npos) << printed;
    }

    // A floating window closed by the musician: the host hears of it.
    Host host;
    ASSERT_TRUE (host.gui->create (host.plugin, CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE (host.gui->show (host.plugin));
    runFor (std::chrono::milliseconds (300), host.pump());
    const auto window = findTopLevel ("Murmex2");
    ASSERT_NE (window, 0u);
    askToClose (window);
    runFor (std::chrono::milliseconds (300), host.pump());
    EXPECT_EQ (host.closedWindows, 1);
    host.gui->destroy (host.plugin);
}

TEST_F (ClapHost, EditorEditsReachTheHostAsGesturesWhetherItProcessesOrNot)
{
    Host host (true);
    host.activate();
    host.openEditor (2.0);
    host.startProcessing();
    const auto at = [] (std::pair<int, int> p, int dy = 0) { return std::make_pair (2 * p.first, 2 * (p.second + dy)); };

    // Processing: the edits come with the blocks.
    drag (at (volumeKnob).first, at (volumeKnob).second, at (volumeKnob).first, at (volumeKnob, 40).second, host.pump());
    click (at (sinSawSwitch).first, at (sinSawSwitch).second, host.pump());
    runFor (std::chrono::milliseconds (100), host.pump());
    auto edits = host.takeSent();

    const auto gestureOf = [] (const std::vector<Sent>& sent, clap_id id)
    {
        std::vector<std::string> g;

        for (const auto& s : sent)
            if (s.id == id)
                g.push_back (s.type == CLAP_EVENT_PARAM_VALUE ? "value" : s.describe());

        g.erase (std::unique (g.begin(), g.end()), g.end());
        return g;
    };

    const auto gesture = [] (clap_id id) { return std::vector<std::string> { "begin " + std::to_string (id), "value", "end " + std::to_string (id) }; };
    EXPECT_EQ (gestureOf (edits, volume), gesture (volume));
    EXPECT_EQ (gestureOf (edits, sinSaw), gesture (sinSaw));
    EXPECT_TRUE (std::all_of (edits.begin(), edits.end(), [] (const Sent& s) { return (s.flags & CLAP_EVENT_IS_LIVE) != 0; }));
    EXPECT_LT (host.readValues()[volume], -10.0);

    // Not processing: the host is asked to flush, and the flush brings them.
    host.stopProcessing();
    host.deactivate();
    const auto requests = host.flushRequests.load();
    drag (at (driveKnob).first, at (driveKnob).second, at (driveKnob).first, at (driveKnob, -40).second, host.pump());
    EXPECT_GT (host.flushRequests.load(), requests);
    host.flush();
    EXPECT_EQ (gestureOf (host.takeSent(), filterDrive), gesture (filterDrive));

    // Edits the host did not take before loading a state are dropped.
    const auto state = host.save();
    drag (at (driveKnob).first, at (driveKnob).second, at (driveKnob).first, at (driveKnob, 40).second, host.pump());
    ASSERT_TRUE (host.load (state));
    host.flush();
    EXPECT_TRUE (host.takeSent().empty());
    EXPECT_EQ (host.readValues()[filterDrive], valueInState (state, "Filter Drive"));

    // A preset stepped to is no knob turn: the host rereads the values.
    const auto rescans = host.rescans.load();
    click (at (nextPresetButton).first, at (nextPresetButton).second, host.pump());
    EXPECT_EQ (host.rescans.load(), rescans + 1);
    EXPECT_EQ (host.values, host.readValues());
    host.flush();
    EXPECT_TRUE (host.takeSent().empty());

    host.closeEditor();
}
