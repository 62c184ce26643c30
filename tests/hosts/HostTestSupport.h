#pragma once

// What the tests that load the built plug-ins as a host share: a display of
// their own, a home of their own, X windows, the mouse moved through the X
// test extension, and the plug-in's messages on stderr.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace hostTests
{
    // The instrument's parameters as hosts number them.
    constexpr uint32_t numParameters = 31;
    constexpr uint32_t volume = 0, filterSwarmFrequency = 6, filterDrive = 8, release = 13, sinSaw = 26, bButton = 28;

    // The presets the instrument brings into its library's Factory folder.
    constexpr size_t numFactoryPresets = 23;

    // Controls' centres on the panel, before any scale.
    constexpr std::pair<int, int> volumeKnob { 85, 120 }, nextPresetButton { 714, 31 };

    // Panel units as screen pixels, for an editor at the top left of the
    // screen drawn at the given pixels per panel unit.
    struct OnScreen
    {
        int operator() (int panel) const { return (int) std::lround (panel * pixelsPerPanelUnit); }

        double pixelsPerPanelUnit;
    };

    // A fresh Xvfb and an empty home for the whole run, started before the
    // first test and stopped after the last.
    class Environment : public testing::Environment
    {
    public:
        void SetUp() override;
        void TearDown() override;
    };

    // The preset library in that home.
    std::filesystem::path presetLibrary();

    // The zoom every editor opens at, as the musician last chose it (in the
    // settings file beside the library), and the one remembered now.
    void rememberZoom (double zoom);
    double rememberedZoom();

    // A window's size for an editor at a zoom and a host's scale: whole
    // pixels, none of the panel cut.
    std::pair<int, int> windowSizeAt (double zoom, double scale);

    // A plug-in binary loaded with dlopen, kept loaded for the whole run as
    // hosts do.
    void* loadLibrary (const char* path);

    // The display every test draws on.
    Display* display();

    // A window of ours for a plug-in to embed into, at the top left of the screen.
    struct ParentWindow
    {
        ParentWindow (int width, int height);
        ~ParentWindow();

        Window window;
    };

    // The size of the first child of `parent` (the plug-in's window).
    std::pair<int, int> childSize (Window parent);

    // The newest top-level window whose name is `name`, or 0.
    Window findTopLevel (const std::string& name);

    // The screen's pixels in an area, as the musician sees them.
    std::vector<unsigned long> screenPixels (int x, int y, int width, int height);

    // Resizes a window, as a host resizes the window it holds a plug-in's in.
    void resizeWindow (Window window, int width, int height);

    // How many top-level windows are on the screen.
    int numVisibleTopLevels();

    // Asks a top-level window to close, as a window manager's close button does.
    void askToClose (Window window);

    // The mouse through the X test extension, at screen positions; `pump`
    // runs the plug-in's events between the steps.
    using Pump = std::function<void()>;

    void moveTo (int x, int y, const Pump& pump);
    void drag (int x, int y, int toX, int toY, const Pump& pump);
    void click (int x, int y, const Pump& pump);

    // MENU, Zoom and one of its sizes (75 to 200 %), clicked on an editor at
    // the top left of the screen drawn at the given pixels per panel unit.
    void chooseZoom (int percent, double pixelsPerPanelUnit, const Pump& pump);

    // Calls `tick` every 5 ms for `duration`.
    void runFor (std::chrono::milliseconds duration, const std::function<void()>& tick);

    // A file's whole contents, or nothing if it cannot be read.
    std::string readFile (const std::filesystem::path& path);

    // What a piece of code printed on stderr, including what libraries it
    // loaded printed.
    std::string stderrOf (const std::function<void()>& code);

    // The parameter values in a state blob of the instrument ("PARAM" id and
    // value), by id.
    std::vector<std::pair<std::string, double>> valuesInState (const std::vector<char>& blob);
    double valueInState (const std::vector<char>& blob, const std::string& id);
    std::string attributeInState (const std::vector<char>& blob, const std::string& name);
}
