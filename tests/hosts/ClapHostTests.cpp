// The built CLAP as hosts meet it: a host of our own that reads values, loads
// states, processes on a thread of its own, drags the editor's controls with
// the mouse and keeps what the plug-in tells it.

#include "ClapTestHost.h"

#include <dirent.h>

#include <clocale>
#include <cmath>
#include <fstream>

using namespace hostTests;

namespace
{
    // How many entries a folder of /proc holds: a process's threads or open files.
    int numEntries (const char* folder)
    {
        int n = 0;

        if (auto* entries = opendir (folder))
        {
            while (auto* e = readdir (entries))
                n += e->d_name[0] != '.';

            closedir (entries);
        }

        return n;
    }

    int numThreads() { return numEntries ("/proc/self/task"); }
    int numOpenFiles() { return numEntries ("/proc/self/fd"); }

    float peak (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
    {
        float p = 0.0f;

        for (size_t i = from; i < std::min (to, samples.size()); ++i)
            p = std::max (p, std::abs (samples[i]));

        return p;
    }

    // Controls' centres on the panel, before any scale.
    constexpr std::pair<int, int> driveKnob { 707, 267 }, sinSawSwitch { 77, 594 };

    // Puts the process's C locale back to "C" however the test that changed it ends.
    struct RestoresCLocale
    {
        ~RestoresCLocale() { setlocale (LC_ALL, "C"); }
    };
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
        ClapTestHost host;
        EXPECT_TRUE (host.isValid());
    }
    entry().deinit();
    EXPECT_EQ (factory()->create_plugin (factory(), nullptr, pluginId), nullptr);

    // Instances made on several threads at once.
    ASSERT_TRUE (entry().init (MURMEX2_CLAP_FILE));
    std::vector<std::unique_ptr<ClapTestHost>> hosts (4);
    std::vector<std::thread> makers;

    for (auto& h : hosts)
        makers.emplace_back ([&h] { h = std::make_unique<ClapTestHost>(); });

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

    ClapTestHost host;
    ASSERT_TRUE (host.isValid());
    clap_param_info_t info;

    for (uint32_t i = 0; i < (uint32_t) numParameters; ++i)
    {
        ASSERT_TRUE (host.params->get_info (host.plugin, i, &info));
        EXPECT_STREQ (info.module, "") << info.name;
    }

    // Under a host's locale that writes decimal commas (tools/build.sh installs it).
    {
        const RestoresCLocale restoresC;
        ASSERT_NE (setlocale (LC_ALL, "de_DE.UTF-8"), nullptr);

        char text[64];
        ASSERT_TRUE (host.params->value_to_text (host.plugin, volume, -5.0, text, sizeof (text)));
        EXPECT_STREQ (text, "-5.00 dB");

        double value = 0.0;

        for (const auto* bad : { "abc", "", "loud", "3 dB" })
            EXPECT_FALSE (host.params->text_to_value (host.plugin, filterDrive, bad, &value)) << '"' << bad << '"';

        EXPECT_TRUE (host.params->text_to_value (host.plugin, filterDrive, "5,5", &value));
        EXPECT_EQ (value, 5.5);
        EXPECT_TRUE (host.params->text_to_value (host.plugin, volume, "-5.00 dB", &value));
        EXPECT_EQ (value, -5.0);
    }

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
        ClapTestHost host;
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
        ClapTestHost host;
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
        ClapTestHost host (true);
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
    ClapTestHost host (true);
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
    ClapTestHost host;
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
TEST_F (ClapHost, AFloatingWindowClosedByTheMusicianTellsTheHost)
{
    ClapTestHost host;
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

// The window opens at the musician's zoom times the host's scale, and the
// panel plays there as at 100 %: a knob's drag moves that knob.
TEST_F (ClapHost, EditorOpensAtTheRememberedZoomTimesTheScaleAndPlaysThere)
{
    for (const auto zoom : { 0.75, 1.0, 1.5, 2.0 })
    {
        for (const auto scale : { 1.0, 2.0 })
        {
            SCOPED_TRACE ("zoom " + std::to_string (zoom) + ", scale " + std::to_string (scale));
            rememberZoom (zoom);
            ClapTestHost host (true);
            const auto printed = stderrOf ([&] { host.openEditor (scale); });
            EXPECT_EQ (printed.find ("assertion"), std::string::npos) << printed;
            EXPECT_EQ (host.learnedSize, windowSizeAt (zoom, scale));
            EXPECT_EQ (childSize (host.parent->window), host.learnedSize);

            const OnScreen at { zoom * scale };
            const auto volumeBefore = host.readValues()[volume];
            drag (at (volumeKnob.first), at (volumeKnob.second), at (volumeKnob.first), at (volumeKnob.second + 40), host.pump());
            host.flush();
            const auto edits = host.takeEdits();
            ASSERT_FALSE (edits.empty());
            EXPECT_EQ (edits.front(), "begin " + std::to_string (volume));
            EXPECT_EQ (edits.back(), "end " + std::to_string (volume));
            EXPECT_LT (host.readValues()[volume], volumeBefore);
        }
    }

    rememberZoom (1.0);
}

// A host that resizes the window keeps the panel's proportions within the
// zoom's limits; a zoom chosen in the menu asks the host for its size.
TEST_F (ClapHost, HostAndMenuResizeTheWindowInThePanelsProportions)
{
    rememberZoom (1.0);
    ClapTestHost host;
    host.openEditor (2.0);
    ASSERT_TRUE (host.gui->can_resize (host.plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (host.gui->get_resize_hints (host.plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ (hints.aspect_ratio_width * 690, hints.aspect_ratio_height * 900);

    const struct { uint32_t width, height; std::pair<int, int> adjusted; } sizes[] {
        { 2700, 2070, windowSizeAt (1.5, 2.0) },
        { 3000, 2000, windowSizeAt (2000.0 / 690.0 / 2.0, 2.0) },   // too wide: the height decides
        { 100, 100, windowSizeAt (0.75, 2.0) },                    // below the limits
        { 9000, 9000, windowSizeAt (2.0, 2.0) },                   // above them
    };

    for (const auto& size : sizes)
    {
        auto width = size.width, height = size.height;
        ASSERT_TRUE (host.gui->adjust_size (host.plugin, &width, &height));
        EXPECT_EQ (std::make_pair ((int) width, (int) height), size.adjusted) << size.width << " x " << size.height;
    }

    // The host's frame, dragged to an allowed size: the window and the host
    // agree, and the zoom is remembered once the size has settled.
    const auto [width, height] = windowSizeAt (1.25, 2.0);
    ASSERT_TRUE (host.gui->set_size (host.plugin, (uint32_t) width, (uint32_t) height));
    runFor (std::chrono::milliseconds (800), host.pump());
    EXPECT_EQ (childSize (host.parent->window), std::make_pair (width, height));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (host.gui->get_size (host.plugin, &w, &h));
    EXPECT_EQ (std::make_pair ((int) w, (int) h), std::make_pair (width, height));
    EXPECT_DOUBLE_EQ (rememberedZoom(), 1.25);
    EXPECT_TRUE (host.resizeRequests.empty()) << "the host's own resize came back as a request";

    // MENU, Zoom, 150 %: the host is asked for that size.
    chooseZoom (150, 2.5, host.pump());
    const auto wanted = windowSizeAt (1.5, 2.0);
    ASSERT_EQ (host.resizeRequests.size(), 1u);
    EXPECT_EQ (std::make_pair ((int) host.resizeRequests[0].first, (int) host.resizeRequests[0].second), wanted);
    EXPECT_EQ (childSize (host.parent->window), wanted);
    EXPECT_DOUBLE_EQ (rememberedZoom(), 1.5);
    rememberZoom (1.0);
}

TEST_F (ClapHost, EditorEditsReachTheHostAsGesturesWhetherItProcessesOrNot)
{
    ClapTestHost host (true);
    host.activate();
    host.openEditor (2.0);
    host.startProcessing();
    const OnScreen at { 2.0 };

    // Processing: the edits come with the blocks.
    drag (at (volumeKnob.first), at (volumeKnob.second), at (volumeKnob.first), at (volumeKnob.second + 40), host.pump());
    click (at (sinSawSwitch.first), at (sinSawSwitch.second), host.pump());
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
    drag (at (driveKnob.first), at (driveKnob.second), at (driveKnob.first), at (driveKnob.second - 40), host.pump());
    EXPECT_GT (host.flushRequests.load(), requests);
    host.flush();
    EXPECT_EQ (gestureOf (host.takeSent(), filterDrive), gesture (filterDrive));

    // Edits the host did not take before loading a state are dropped.
    const auto state = host.save();
    drag (at (driveKnob.first), at (driveKnob.second), at (driveKnob.first), at (driveKnob.second + 40), host.pump());
    ASSERT_TRUE (host.load (state));
    host.flush();
    EXPECT_TRUE (host.takeSent().empty());
    EXPECT_EQ (host.readValues()[filterDrive], valueInState (state, "Filter Drive"));

    // A preset stepped to is no knob turn: the host rereads the values.
    const auto rescans = host.rescans.load();
    click (at (nextPresetButton.first), at (nextPresetButton.second), host.pump());
    EXPECT_EQ (host.rescans.load(), rescans + 1);
    EXPECT_EQ (host.values, host.readValues());
    host.flush();
    EXPECT_TRUE (host.takeSent().empty());

    host.closeEditor();
}

//==============================================================================
namespace
{
    // An indexer as a host's browser runs one: the locations the provider
    // declares, then every preset in them.
    struct Browser
    {
        struct Found { std::string location, name, loadKey; uint32_t flags; };

        explicit Browser (const clap_plugin_entry_t& pluginEntry)
        {
            const auto* factory = static_cast<const clap_preset_discovery_factory_t*> (pluginEntry.get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID));

            if (factory == nullptr || factory->count (factory) != 1)
                return;

            const auto* provider = factory->create (factory, &indexer, factory->get_descriptor (factory, 0)->id);

            if (provider == nullptr || ! provider->init (provider))
                return;

            for (const auto& [name, kind, location] : locations)
            {
                current = name;

                if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
                    provider->get_metadata (provider, kind, nullptr, &receiver);
                else
                    for (const auto& file : std::filesystem::directory_iterator (location))
                        if (file.path().extension() == "." + extension)
                            provider->get_metadata (provider, kind, file.path().c_str(), &receiver);
            }

            provider->destroy (provider);
        }

        const Found* find (const std::string& location, const std::string& name) const
        {
            const auto f = std::find_if (found.begin(), found.end(), [&] (const Found& each) { return each.location == location && each.name == name; });
            return f != found.end() ? &*f : nullptr;
        }

        bool has (const std::string& location, const std::string& name) const { return find (location, name) != nullptr; }

        std::string extension, current;
        std::vector<std::tuple<std::string, uint32_t, std::string>> locations;
        std::vector<Found> found;
        std::vector<std::string> errors;

        clap_preset_discovery_indexer_t indexer {
            CLAP_VERSION, "murmex2-host-tests", "Halvenor", "", "1.0", this,
            [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_filetype_t* type)
            {
                static_cast<Browser*> (i->indexer_data)->extension = type->file_extension;
                return true;
            },
            [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l)
            {
                static_cast<Browser*> (i->indexer_data)->locations.emplace_back (l->name, l->kind, l->location != nullptr ? l->location : "");
                return true;
            },
            [] (const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) { return true; },
            [] (const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; }
        };

        clap_preset_discovery_metadata_receiver_t receiver {
            this,
            [] (const clap_preset_discovery_metadata_receiver_t* r, int32_t, const char* message)
            {
                static_cast<Browser*> (r->receiver_data)->errors.emplace_back (message);
            },
            [] (const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* loadKey)
            {
                auto& self = *static_cast<Browser*> (r->receiver_data);
                self.found.push_back ({ self.current, name, loadKey != nullptr ? loadKey : "", 0 });
                return true;
            },
            [] (const clap_preset_discovery_metadata_receiver_t* r, const clap_universal_plugin_id_t* id)
            {
                EXPECT_STREQ (id->abi, "clap");
                EXPECT_STREQ (id->id, pluginId);
                (void) r;
            },
            [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
            [] (const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags)
            {
                static_cast<Browser*> (r->receiver_data)->found.back().flags = flags;
            },
            [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
            [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
            [] (const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {},
            [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
            [] (const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {}
        };
    };

    void copyPreset (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        std::filesystem::copy_file (from, to, std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F (ClapHost, TheBrowserFindsTheLibraryAsItIsAndLoadsPresetsAsTheyAreNow)
{
    ClapTestHost host (true);
    host.activate();
    const auto factory = presetLibrary() / "Factory", user = presetLibrary() / "User";

    // Every folder of the library is a collection; its presets carry the names
    // the preset bar shows.
    copyPreset (factory / "Swarm Pad.mrmx", user / "My Pad.mrmx");
    Browser browser (entry());
    EXPECT_EQ (browser.extension, "mrmx");
    EXPECT_TRUE (browser.has ("Factory", "Swarm Pad"));
    EXPECT_TRUE (browser.has ("User", "My Pad"));
    EXPECT_EQ (std::count_if (browser.found.begin(), browser.found.end(), [] (const auto& f) { return f.location == "Factory"; }),
              (std::ptrdiff_t) numFactoryPresets);

    for (const auto& f : browser.found)
        EXPECT_EQ (f.flags, f.location == "Factory" ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT) << f.name;

    // A preset changed since the host looked loads as it is now, and tells
    // the host: loaded, then values to read again.
    const auto myPad = (user / "My Pad.mrmx").string();
    copyPreset (factory / "Basic Saw Swarm.mrmx", myPad);
    const auto rescans = host.rescans.load();
    ASSERT_TRUE (host.presetLoad->from_location (host.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, myPad.c_str(), nullptr));
    EXPECT_EQ (host.presetsLoaded, std::vector<std::string> { myPad });
    EXPECT_EQ (host.rescans.load(), rescans + 1);
    EXPECT_EQ (host.values, host.readValues());
    const auto saved = host.save();
    EXPECT_EQ (attributeInState (saved, "currentPresetName"), "My Pad");
    EXPECT_EQ (attributeInState (saved, "currentPresetFolder"), "User");
    EXPECT_NEAR (valueInState (saved, "Volume"), -5.0, 1.0e-4) << "not the file as it was when indexed";

    // One built into the instrument, by the key a browser found for it before
    // any instance had made the library (the library's own presets have none).
    const auto aside = presetLibrary().string() + "-aside";
    std::filesystem::rename (presetLibrary(), aside);
    Browser beforeTheLibrary (entry());
    std::filesystem::rename (aside, presetLibrary());
    ASSERT_EQ (beforeTheLibrary.locations.size(), 1u);
    EXPECT_EQ (std::get<1> (beforeTheLibrary.locations[0]), (uint32_t) CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ (beforeTheLibrary.found.size(), numFactoryPresets);
    const auto* builtIn = beforeTheLibrary.find ("Factory", "Swarm Pad");
    ASSERT_NE (builtIn, nullptr);
    ASSERT_TRUE (host.presetLoad->from_location (host.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, builtIn->loadKey.c_str()));
    EXPECT_EQ (attributeInState (host.save(), "currentPresetName"), "Swarm Pad");

    // A broken, missing or only partly named file: the host hears why, the
    // sound stays.
    const auto before = host.save();
    std::ofstream (myPad) << "<Murmex2><PARAM id=";
    const auto missing = (user / "Gone.mrmx").string();
    const std::string relative { "User/Swarm Pad.mrmx" };

    for (const auto& bad : { myPad, missing, relative })
    {
        EXPECT_FALSE (host.presetLoad->from_location (host.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, bad.c_str(), nullptr)) << bad;
        EXPECT_TRUE (host.save() == before) << bad;
    }

    EXPECT_EQ (host.presetErrors.size(), 3u);

    // Deleted, it is gone at the next look; a broken one is reported.
    std::filesystem::remove (user / "My Pad.mrmx");
    std::ofstream (user / "Broken.mrmx") << "not a preset";
    Browser again (entry());
    EXPECT_FALSE (again.has ("User", "My Pad"));
    EXPECT_FALSE (again.has ("User", "Broken"));
    EXPECT_EQ (again.errors.size(), 1u);
    std::filesystem::remove (user / "Broken.mrmx");
}
