// The built LV2 as hosts meet it: a host of our own with or without a worker,
// that changes the block size, restores states with and without port values,
// and drags the editor's controls with the mouse.

#include "HostTestSupport.h"
#include "AllocationCounter.h"

// The same copies of the LV2 headers as the plug-in's framework, so that the
// sanitizers see the same function types on both sides.
#include "lv2/atom.h"
#include "lv2/atom-util.h"
#include "lv2/buf-size.h"
#include "lv2/data-access.h"
#include "lv2/instance-access.h"
#include "lv2/lv2.h"
#include "lv2/midi.h"
#include "lv2/options.h"
#include "lv2/parameters.h"
#include "lv2/state.h"
#include "lv2/ui.h"
#include "lv2/urid.h"
#include "lv2/worker.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

using namespace hostTests;

namespace
{
    constexpr const char* uri = "https://halvenor.example/plugins/murmex2";
    constexpr uint32_t firstParameterPort = 4, numParameters = 31, volume = 0;

    void* library()
    {
        static auto* handle = loadLibrary (MURMEX2_LV2_FILE);
        return handle;
    }

    const LV2_Descriptor& descriptor()
    {
        using Function = const LV2_Descriptor* (*) (uint32_t);
        return *reinterpret_cast<Function> (dlsym (library(), "lv2_descriptor")) (0);
    }

    const LV2UI_Descriptor& uiDescriptor()
    {
        using Function = const LV2UI_Descriptor* (*) (uint32_t);
        return *reinterpret_cast<Function> (dlsym (library(), "lv2ui_descriptor")) (0);
    }

    // URIs and their numbers, shared by every instance of the run.
    struct Urids
    {
        static LV2_URID map (LV2_URID_Map_Handle, const char* name)
        {
            auto& ids = table();
            const auto found = ids.find (name);

            if (found != ids.end())
                return found->second;

            return ids[name] = (LV2_URID) ids.size() + 1;
        }

        static std::map<std::string, LV2_URID>& table()
        {
            static std::map<std::string, LV2_URID> ids;
            return ids;
        }

        LV2_URID_Map mapper { nullptr, map };
        LV2_Feature feature { LV2_URID__map, &mapper };
    };

    Urids urids;
    LV2_URID urid (const char* name) { return Urids::map (nullptr, name); }

    std::vector<char> fromBase64 (const std::string& text)
    {
        std::vector<char> bytes;
        uint32_t chunk = 0;
        int bits = 0;

        for (const auto c : text)
        {
            const auto* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const auto* at = std::strchr (digits, c);

            if (c == '=' || c == 0 || at == nullptr)
                break;

            chunk = (chunk << 6) | (uint32_t) (at - digits);
            bits += 6;

            if (bits >= 8)
            {
                bits -= 8;
                bytes.push_back ((char) ((chunk >> bits) & 0xff));
            }
        }

        return bytes;
    }

    // The text form of a block of memory the earlier, JUCE-built LV2 stored:
    // the size, a dot, then six bits a character, lowest first.
    std::string earlierPluginsBase64 (const std::vector<char>& bytes)
    {
        static const char* digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        auto text = std::to_string (bytes.size()) + ".";

        for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
        {
            uint32_t value = 0;

            for (size_t b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
                value |= (((uint8_t) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;

            text += digits[value];
        }

        return text;
    }

    // The stored properties of a state, as a host keeps them.
    using StoredState = std::map<std::string, std::pair<std::string, LV2_URID>>;

    class Lv2Host
    {
    public:
        explicit Lv2Host (bool withWorker, float volumePort = 0.0f)
        {
            options = { { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
                        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
                        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float), urid (LV2_ATOM__Float), &rate },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            optionsFeature = { LV2_OPTIONS__options, options.data() };

            std::vector<const LV2_Feature*> features { &urids.feature, &optionsFeature };

            if (withWorker)
                features.push_back (&workerFeature);

            features.push_back (nullptr);
            handle = descriptor().instantiate (&descriptor(), 48000.0, "", features.data());

            if (handle == nullptr)
                return;

            // The ports start where the instance does: at their defaults.
            const auto initial = valuesInState (blob());

            for (uint32_t i = 0; i < numParameters; ++i)
            {
                ports[i] = (float) initial.at (i).second;
                descriptor().connect_port (handle, firstParameterPort + i, &ports[i]);
            }

            ports[volume] = volumePort;
            left.resize (8192);
            right.resize (8192);
            descriptor().connect_port (handle, 0, left.data());
            descriptor().connect_port (handle, 1, right.data());
            descriptor().connect_port (handle, 2, eventsIn.data());
            descriptor().connect_port (handle, 3, eventsOut.data());
            descriptor().activate (handle);
        }

        ~Lv2Host()
        {
            if (handle == nullptr)
                return;

            descriptor().deactivate (handle);
            descriptor().cleanup (handle);
        }

        // Runs `frames` frames, with a MIDI note-on at the start if `note` is given.
        void run (uint32_t frames, int note = -1)
        {
            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
            in->atom = { sizeof (LV2_Atom_Sequence_Body), sequence };
            in->body = { 0, 0 };

            if (note >= 0)
            {
                auto* event = reinterpret_cast<LV2_Atom_Event*> (in + 1);
                event->time.frames = 0;
                event->body = { 3, midiEvent };
                const uint8_t noteOn[] { 0x90, (uint8_t) note, 100 };
                std::memcpy (event + 1, noteOn, sizeof (noteOn));
                in->atom.size += (uint32_t) lv2_atom_pad_size (sizeof (LV2_Atom_Event) + sizeof (noteOn));
            }

            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
            out->atom = { (uint32_t) (eventsOut.size() - sizeof (LV2_Atom)), sequence };
            descriptor().run (handle, frames);
        }

        // Changes the block size through the options interface.
        void setBlockSize (int32_t newSize)
        {
            blockSize = newSize;
            const auto* interface = static_cast<const LV2_Options_Interface*> (descriptor().extension_data (LV2_OPTIONS__interface));
            interface->set (handle, options.data());
        }

        StoredState save() const
        {
            StoredState stored;
            const auto* interface = static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
            interface->save (handle, [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                auto& s = *static_cast<StoredState*> (h);
                s[nameOf (key)] = { std::string (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size)), type };
                return LV2_STATE_SUCCESS;
            }, &stored, 0, nullptr);
            return stored;
        }

        LV2_State_Status restore (const StoredState& stored) const
        {
            const auto* interface = static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
            return interface->restore (handle, [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                const auto& s = *static_cast<const StoredState*> (h);
                const auto found = s.find (nameOf (key));

                if (found == s.end())
                    return nullptr;

                *size = found->second.first.size() + 1;
                *type = found->second.second;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return found->second.first.c_str();
            }, const_cast<StoredState*> (&stored), 0, nullptr);
        }

        // The instrument's state blob, as saved now.
        std::vector<char> blob() const
        {
            return fromBase64 (save().at ("urn:distrho:state").first);
        }

        LV2_Handle handle = nullptr;
        std::array<float, numParameters> ports {};
        std::vector<float> left, right;

    private:
        static std::string nameOf (LV2_URID key)
        {
            for (const auto& [name, id] : Urids::table())
                if (id == key)
                    return name;

            return {};
        }

        const LV2_URID sequence = urid (LV2_ATOM__Sequence), midiEvent = urid (LV2_MIDI__MidiEvent);
        int32_t blockSize = 2048;
        float rate = 48000.0f;
        std::vector<LV2_Options_Option> options;
        LV2_Feature optionsFeature {};

        LV2_Worker_Schedule worker { nullptr, [] (LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; } };
        LV2_Feature workerFeature { LV2_WORKER__schedule, &worker };

        std::vector<uint8_t> eventsIn = std::vector<uint8_t> (1024);
        std::vector<uint8_t> eventsOut = std::vector<uint8_t> (8192);
    };

    // The editor of one instance as a host shows it, and what it writes and
    // touches.
    class Lv2Ui
    {
    public:
        Lv2Ui (Lv2Host& dsp, const ParentWindow* parent)
        {
            dataAccess.data_access = descriptor().extension_data;
            std::vector<const LV2_Feature*> features { &urids.feature, &optionsFeature, &idleFeature, &touchFeature,
                                                       &instanceFeature, &dataFeature };
            instanceFeature.data = dsp.handle;

            if (parent != nullptr)
            {
                parentFeature.data = reinterpret_cast<void*> (parent->window);
                features.push_back (&parentFeature);
            }

            features.push_back (nullptr);
            handle = uiDescriptor().instantiate (&uiDescriptor(), uri, "", write, this, &widget, features.data());
            idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor().extension_data (LV2_UI__idleInterface));
            show = static_cast<const LV2UI_Show_Interface*> (uiDescriptor().extension_data (LV2_UI__showInterface));
        }

        ~Lv2Ui()
        {
            if (handle != nullptr)
                uiDescriptor().cleanup (handle);
        }

        Pump pump() { return [this] { lastIdle = idle->idle (handle); }; }

        // What the editor did, in order: "touch 4", "4 = -3.5", "release 4".
        std::vector<std::string> heard;
        LV2UI_Handle handle = nullptr;
        LV2UI_Widget widget = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
        const LV2UI_Show_Interface* show = nullptr;
        int lastIdle = 0;

    private:
        static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            if (protocol == 0 && size == sizeof (float))
                static_cast<Lv2Ui*> (controller)->heard.push_back (std::to_string (port) + " = " + std::to_string (*static_cast<const float*> (buffer)));
        }

        LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
        {
            static_cast<Lv2Ui*> (h)->heard.push_back ((grabbed ? "touch " : "release ") + std::to_string (port));
        } };

        float rate = 48000.0f;
        std::array<LV2_Options_Option, 2> options { { { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float),
                                                        urid (LV2_ATOM__Float), &rate }, {} } };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        LV2_Feature touchFeature { LV2_UI__touch, &touch };
        LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, nullptr };
        LV2_Extension_Data_Feature dataAccess {};
        LV2_Feature dataFeature { LV2_DATA_ACCESS_URI, &dataAccess };
        LV2_Feature parentFeature { LV2_UI__parent, nullptr };
    };

    bool contains (const std::vector<std::string>& heard, const std::string& what)
    {
        return std::find (heard.begin(), heard.end(), what) != heard.end();
    }
}

//==============================================================================
TEST (Lv2Host, LoadsWithoutAWorkerAndTakesANewBlockSizeBeforePlaying)
{
    Lv2Host host (false);
    ASSERT_NE (host.handle, nullptr) << "a host without a worker is refused";
    host.run (2048, 60);

    host.setBlockSize (8192);
    AllocationCounter::arm();
    host.run (8192);
    const auto allocations = AllocationCounter::disarm();
    EXPECT_GT (*std::max_element (host.left.begin(), host.left.end()), 0.0f) << "no note sounded";

    if (AllocationCounter::isAvailable())
        EXPECT_EQ (allocations, 0) << "the larger block was not prepared for";

    EXPECT_TRUE (std::all_of (host.left.begin(), host.left.end(), [] (float x) { return std::isfinite (x); }));
}

TEST (Lv2Host, RestoredStatesLeaveTheValuesToThePortsUnlessTheyComeFromTheEarlierPlugin)
{
    Lv2Host source (true, -12.0f);
    source.run (256);
    const auto stored = source.save();
    ASSERT_NEAR (valueInState (source.blob(), "Volume"), -12.0, 1.0e-4);

    // The state alone, over ports the host keeps at -3 dB: what plays is what
    // the host shows.
    Lv2Host target (true, -3.0f);
    target.run (256);
    ASSERT_EQ (target.restore (stored), LV2_STATE_SUCCESS);
    target.run (256);
    EXPECT_NEAR (valueInState (target.blob(), "Volume"), -3.0, 1.0e-4);

    // A project of the earlier LV2 kept its sound in the state alone.
    Lv2Host reopened (true);
    reopened.run (256);
    const StoredState earlier { { std::string (uri) + ":StateString", { earlierPluginsBase64 (source.blob()), urid (LV2_ATOM__String) } } };
    ASSERT_EQ (reopened.restore (earlier), LV2_STATE_SUCCESS);
    reopened.run (256);
    EXPECT_NEAR (valueInState (reopened.blob(), "Volume"), -12.0, 1.0e-4);

    EXPECT_EQ (reopened.restore ({}), LV2_STATE_ERR_NO_PROPERTY);
}

TEST (Lv2Host, EditorEditsReachTheHostAsTouchedPortWrites)
{
    Lv2Host dsp (true);
    dsp.run (256);
    ParentWindow parent (900, 690);
    Lv2Ui ui (dsp, &parent);
    ASSERT_NE (ui.handle, nullptr);
    runFor (std::chrono::milliseconds (300), ui.pump());
    ui.heard.clear();

    drag (85, 120, 85, 80, ui.pump());
    ASSERT_GE (ui.heard.size(), 3u);
    const auto port = std::to_string (firstParameterPort + volume);
    EXPECT_EQ (ui.heard.front(), "touch " + port);
    EXPECT_EQ (ui.heard.back(), "release " + port);
    EXPECT_EQ (ui.heard[1].rfind (port + " = ", 0), 0u);

    // A preset stepped to writes the ports it changes, untouched.
    ui.heard.clear();
    click (714, 31, ui.pump());
    EXPECT_FALSE (ui.heard.empty());
    EXPECT_TRUE (std::none_of (ui.heard.begin(), ui.heard.end(), [] (const std::string& h) { return h.rfind ("touch", 0) == 0; }));
    EXPECT_TRUE (contains (ui.heard, std::to_string (firstParameterPort + 6) + " = 0.150000")) << "Filter/Swarm Frequency of the first preset";

    // A second window on the same instance shows no second editor; closing
    // both, in either order, is safe.
    {
        ParentWindow second (900, 690);
        Lv2Ui other (dsp, &second);
        ASSERT_NE (other.handle, nullptr);
        runFor (std::chrono::milliseconds (200), [&] { ui.pump()(); other.pump()(); });
    }

    drag (85, 120, 85, 100, ui.pump());
    EXPECT_EQ (ui.heard.back(), "release " + port);
}

TEST (Lv2Host, APresetChosenFromTheMenuLeavesNoMenuOnTheScreen)
{
    Lv2Host dsp (true);
    ParentWindow parent (900, 690);
    Lv2Ui ui (dsp, &parent);
    runFor (std::chrono::milliseconds (300), ui.pump());
    ASSERT_EQ (numVisibleTopLevels(), 1);

    // The top bar under the menu, which no preset changes, once the editor
    // has painted it.
    const auto topBar = [] { return screenPixels (300, 50, 350, 10); };
    auto before = topBar();

    for (int tries = 0; tries < 40; ++tries)
    {
        runFor (std::chrono::milliseconds (50), ui.pump());

        if (const auto now = topBar(); now == before)
            break;
        else
            before = now;
    }

    // The box, its "Factory" folder, then that folder's first preset; the
    // mouse stays where the choice was made.
    click (483, 31, ui.pump());
    moveTo (400, 57, ui.pump());
    moveTo (650, 57, ui.pump());
    runFor (std::chrono::milliseconds (300), ui.pump());
    ASSERT_EQ (numVisibleTopLevels(), 3) << "the menu and its folder are not open";
    click (760, 57, ui.pump());
    runFor (std::chrono::milliseconds (300), ui.pump());
    EXPECT_EQ (numVisibleTopLevels(), 1);
    EXPECT_TRUE (topBar() == before) << "the menu stays painted over the panel";
    EXPECT_TRUE (contains (ui.heard, std::to_string (firstParameterPort + 6) + " = 0.150000")) << "Basic Saw Swarm was not chosen";
}

TEST (Lv2Host, AFloatingEditorClosedByTheMusicianTellsTheHost)
{
    Lv2Host dsp (true);
    Lv2Ui ui (dsp, nullptr);
    ASSERT_NE (ui.handle, nullptr);
    ASSERT_EQ (ui.show->show (ui.handle), 0);
    runFor (std::chrono::milliseconds (300), ui.pump());
    EXPECT_EQ (ui.lastIdle, 0);

    const auto window = findTopLevel ("Murmex2");
    ASSERT_NE (window, 0u);
    askToClose (window);
    runFor (std::chrono::milliseconds (300), ui.pump());
    EXPECT_EQ (ui.lastIdle, 1) << "the host is not told the window was closed";
}
