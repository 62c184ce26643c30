// The built LV2 as hosts meet it: a host of our own with or without a worker,
// that changes the block size, restores states with and without port values,
// and drags the editor's controls with the mouse.

#include "Lv2TestHost.h"
#include "AllocationCounter.h"

#include <cmath>

using namespace hostTests;

namespace
{
    // The editor of one instance as a host shows it, and what it writes and
    // touches.
    class Lv2Ui
    {
    public:
        Lv2Ui (Lv2TestHost& dsp, const ParentWindow* parent, float scale = 1.0f)
            : scaleFactor (scale)
        {
            dataAccess.data_access = descriptor().extension_data;
            std::vector<const LV2_Feature*> features { &urids.feature, &optionsFeature, &idleFeature, &touchFeature,
                                                       &instanceFeature, &dataFeature, &resizeFeature };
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

        // The sizes the UI asked the host for.
        std::vector<std::pair<int, int>> resizeRequests;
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

        LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int width, int height)
        {
            static_cast<Lv2Ui*> (h)->resizeRequests.emplace_back (width, height);
            return 0;
        } };

        float rate = 48000.0f, scaleFactor;
        std::array<LV2_Options_Option, 3> options { { { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float),
                                                        urid (LV2_ATOM__Float), &rate },
                                                      { LV2_OPTIONS_INSTANCE, 0, urid (LV2_UI__scaleFactor), sizeof (float),
                                                        urid (LV2_ATOM__Float), &scaleFactor }, {} } };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        LV2_Feature touchFeature { LV2_UI__touch, &touch };
        LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, nullptr };
        LV2_Extension_Data_Feature dataAccess {};
        LV2_Feature dataFeature { LV2_DATA_ACCESS_URI, &dataAccess };
        LV2_Feature parentFeature { LV2_UI__parent, nullptr };
        LV2_Feature resizeFeature { LV2_UI__resize, &resize };
    };

    bool contains (const std::vector<std::string>& heard, const std::string& what)
    {
        return std::find (heard.begin(), heard.end(), what) != heard.end();
    }

    // What the UI writes when the first factory preset is chosen.
    const auto firstPresetsFrequency = std::to_string (firstParameterPort + filterSwarmFrequency) + " = 0.150000";
}

//==============================================================================
TEST (Lv2Host, LoadsWithoutAWorkerAndTakesANewBlockSizeBeforePlaying)
{
    Lv2TestHost host (false);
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
    Lv2TestHost source (true, -12.0f);
    source.run (256);
    const auto stored = source.save();
    ASSERT_NEAR (valueInState (source.blob(), "Volume"), -12.0, 1.0e-4);

    // The state alone, over ports the host keeps at -3 dB: what plays is what
    // the host shows.
    Lv2TestHost target (true, -3.0f);
    target.run (256);
    ASSERT_EQ (target.restore (stored), LV2_STATE_SUCCESS);
    target.run (256);
    EXPECT_NEAR (valueInState (target.blob(), "Volume"), -3.0, 1.0e-4);

    // A project of the earlier LV2 kept its sound in the state alone.
    Lv2TestHost reopened (true);
    reopened.run (256);
    const StoredState earlier { { std::string (uri) + ":StateString", { earlierPluginsBase64 (source.blob()), urid (LV2_ATOM__String) } } };
    ASSERT_EQ (reopened.restore (earlier), LV2_STATE_SUCCESS);
    reopened.run (256);
    EXPECT_NEAR (valueInState (reopened.blob(), "Volume"), -12.0, 1.0e-4);

    EXPECT_EQ (reopened.restore ({}), LV2_STATE_ERR_NO_PROPERTY);
}

TEST (Lv2Host, EditorEditsReachTheHostAsTouchedPortWrites)
{
    Lv2TestHost dsp (true);
    dsp.run (256);
    ParentWindow parent (900, 690);
    Lv2Ui ui (dsp, &parent);
    ASSERT_NE (ui.handle, nullptr);
    runFor (std::chrono::milliseconds (300), ui.pump());
    ui.heard.clear();

    drag (volumeKnob.first, volumeKnob.second, volumeKnob.first, volumeKnob.second - 40, ui.pump());
    ASSERT_GE (ui.heard.size(), 3u);
    const auto port = std::to_string (firstParameterPort + volume);
    EXPECT_EQ (ui.heard.front(), "touch " + port);
    EXPECT_EQ (ui.heard.back(), "release " + port);
    EXPECT_EQ (ui.heard[1].rfind (port + " = ", 0), 0u);

    // A preset stepped to writes the ports it changes, untouched.
    ui.heard.clear();
    click (nextPresetButton.first, nextPresetButton.second, ui.pump());
    EXPECT_FALSE (ui.heard.empty());
    EXPECT_TRUE (std::none_of (ui.heard.begin(), ui.heard.end(), [] (const std::string& h) { return h.rfind ("touch", 0) == 0; }));
    EXPECT_TRUE (contains (ui.heard, firstPresetsFrequency)) << "Filter/Swarm Frequency of the first preset";

    // A second window on the same instance shows no second editor: a drag
    // where its volume knob would be, on that window over the first, reaches
    // neither host. Closing both, in either order, is safe.
    {
        ParentWindow second (900, 690);
        Lv2Ui other (dsp, &second);
        ASSERT_NE (other.handle, nullptr);
        const Pump both = [&] { ui.pump()(); other.pump()(); };
        runFor (std::chrono::milliseconds (200), both);
        ui.heard.clear();
        drag (volumeKnob.first, volumeKnob.second, volumeKnob.first, volumeKnob.second - 40, both);
        EXPECT_TRUE (ui.heard.empty());
        EXPECT_TRUE (other.heard.empty());
    }

    drag (volumeKnob.first, volumeKnob.second, volumeKnob.first, volumeKnob.second - 20, ui.pump());
    EXPECT_EQ (ui.heard.back(), "release " + port);
}

// The UI opens at the musician's zoom times the host's scale and asks the
// host for that size, and again for a zoom chosen in its menu; a window the
// host resized gets the zoom that fits it, with no request back.
TEST (Lv2Host, EditorAsksTheHostForTheSizeOfItsZoom)
{
    rememberZoom (1.5);
    Lv2TestHost dsp (true);
    ParentWindow parent (2400, 1600);
    Lv2Ui ui (dsp, &parent, 2.0f);
    runFor (std::chrono::milliseconds (300), ui.pump());
    const auto opened = windowSizeAt (1.5, 2.0);
    EXPECT_EQ (childSize (parent.window), opened);
    const std::vector<std::pair<int, int>> asked { opened };
    EXPECT_EQ (ui.resizeRequests, asked);

    // MENU, Zoom, 100 %.
    chooseZoom (100, 3.0, ui.pump());
    EXPECT_EQ (ui.resizeRequests.back(), windowSizeAt (1.0, 2.0));
    EXPECT_EQ (childSize (parent.window), windowSizeAt (1.0, 2.0));
    EXPECT_DOUBLE_EQ (rememberedZoom(), 1.0);

    // The host's frame, dragged wider than the panel's proportions: the
    // height decides, and the host hears nothing back.
    ui.resizeRequests.clear();
    resizeWindow (reinterpret_cast<Window> (ui.widget), 2400, 1600);
    runFor (std::chrono::milliseconds (800), ui.pump());
    EXPECT_NEAR (rememberedZoom(), 1043.0 / 900.0, 1.0e-6);
    EXPECT_TRUE (ui.resizeRequests.empty());
    rememberZoom (1.0);
}

TEST (Lv2Host, APresetChosenFromTheMenuLeavesNoMenuOnTheScreen)
{
    Lv2TestHost dsp (true);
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
    EXPECT_TRUE (contains (ui.heard, firstPresetsFrequency)) << "Basic Saw Swarm was not chosen";
}

TEST (Lv2Host, AFloatingEditorClosedByTheMusicianTellsTheHost)
{
    Lv2TestHost dsp (true);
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
