/*
 * Gives the host tests their shared support. A gtest global environment creates a temporary HOME
 * and a private X display, and keeps both in file-scope state. The other helpers all work on that
 * display: they read window trees, names, sizes and screen pixels, and they send synthetic mouse
 * input through XTest, calling the caller's pump between steps so the plug-in handles each event.
 * Other helpers capture stderr by redirecting file descriptors and read values out of the
 * instrument's saved state with regular expressions. Every display helper depends on SetUp having
 * run, which main arranges by registering the environment before the tests run.
 */
#include "HostTestSupport.h"
#include "PrivateDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace hostTests
{
    namespace
    {
        // Null until SetUp succeeds, and again after a failed start; the display helpers use it
        // without checking.
        Display* xDisplay = nullptr;
        // Empty until SetUp; presetLibrary and so the settings file are built from it.
        std::string homeFolder;
    }

    void Environment::SetUp()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array.
        char folder[] = "/tmp/murmex2-host-tests-XXXXXX";
        ASSERT_NE (mkdtemp (folder), nullptr);
        homeFolder = folder;
        setenv ("HOME", folder, 1);
        // With XDG_CONFIG_HOME unset, lookups that honour it fall back to HOME/.config, which is
        // where presetLibrary points.
        unsetenv ("XDG_CONFIG_HOME");

        xDisplay = testDisplay::startPrivateDisplay();
        ASSERT_NE (xDisplay, nullptr) << "Xvfb did not start";
    }

    void Environment::TearDown()
    {
        // Run even when SetUp failed, with no display to close.
        if (xDisplay != nullptr)
            XCloseDisplay (xDisplay);

        // The error_code overload means a failed removal, for example of the empty path left by a
        // failed SetUp, throws nothing.
        std::error_code ignored;
        std::filesystem::remove_all (homeFolder, ignored);
    }

    std::filesystem::path presetLibrary()
    {
        return std::filesystem::path (homeFolder) / ".config/Audio/Presets/Halvenor/Murmex2";
    }

    namespace
    {
        std::filesystem::path settingsFile() { return presetLibrary().parent_path() / "Murmex2.settings"; }
    }

    void rememberZoom (double zoom)
    {
        // ofstream creates no directories, so the settings folder is made first; the settings file
        // is then overwritten whole.
        std::filesystem::create_directories (presetLibrary().parent_path());
        std::ofstream (settingsFile()) << "<Murmex2EditorSettings zoom=\"" << zoom << "\"/>\n";
    }

    double rememberedZoom()
    {
        const auto text = readFile (settingsFile());
        std::smatch found;
        // Gives 0.0 when the file is missing, since readFile then returns empty text, or when it
        // has no zoom attribute.
        return std::regex_search (text, found, std::regex ("zoom=\"([0-9.]+)\"")) ? std::stod (found[1]) : 0.0;
    }

    std::pair<int, int> windowSizeAt (double zoom, double scale)
    {
        const auto width = std::lround (900.0 * zoom);
        // Height is width × 690 / 900 rounded up by integer division. For zoom 1.5 the width is
        // 1350 and the height 1035; a scale of 2.0 then gives 2700 × 2070.
        const auto height = (width * 690 + 899) / 900;
        return { (int) std::ceil ((double) width * scale), (int) std::ceil ((double) height * scale) };
    }

    void* loadLibrary (const char* path)
    {
        // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here rather than on
        // first call. Nothing here closes the handle.
        auto* handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        // A nonfatal check, so the caller still receives the null handle and decides what to do.
        EXPECT_NE (handle, nullptr) << dlerror();
        return handle;
    }

    Display* display() { return xDisplay; }

    ParentWindow::ParentWindow (int width, int height)
    {
        // Placed at the root's origin, which the OnScreen arithmetic and the fixed click positions
        // assume.
        window = XCreateSimpleWindow (xDisplay, DefaultRootWindow (xDisplay), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        XMapWindow (xDisplay, window);
        // Syncing makes the window exist on the server before a plug-in is handed its id to embed
        // into.
        XSync (xDisplay, False);
    }

    ParentWindow::~ParentWindow()
    {
        XDestroyWindow (xDisplay, window);
        XSync (xDisplay, False);
    }

    std::pair<int, int> childSize (Window parent)
    {
        Window root, parentOfParent, *children = nullptr;
        unsigned int numChildren = 0;
        std::pair<int, int> size { 0, 0 };

        // Only the first child is measured. A failed query, a window with no children or failed
        // attributes all give {0, 0}.
        if (XQueryTree (xDisplay, parent, &root, &parentOfParent, &children, &numChildren) && numChildren > 0)
        {
            XWindowAttributes attributes;

            if (XGetWindowAttributes (xDisplay, children[0], &attributes))
                size = { attributes.width, attributes.height };
        }

        if (children != nullptr)
            XFree (children);

        return size;
    }

    namespace
    {
        // A window's name as it is stored, whatever its text encoding.
        std::string nameOf (Window window)
        {
            Atom type;
            int format;
            unsigned long numItems, bytesLeft;
            unsigned char* data = nullptr;
            std::string name;

            // AnyPropertyType accepts any stored type, and the bytes are copied raw with numItems
            // taken as their length; a missing property leaves the name empty.
            if (XGetWindowProperty (xDisplay, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format,
                                    &numItems, &bytesLeft, &data) == Success && data != nullptr)
            {
                name.assign (reinterpret_cast<const char*> (data), numItems);
                XFree (data);
            }

            return name;
        }
    }

    namespace
    {
        // The screen's top-level windows, bottom first.
        std::vector<Window> topLevels()
        {
            Window root, parent, *children = nullptr;
            unsigned int numChildren = 0;
            std::vector<Window> windows;

            // Syncing first lets windows the plug-in has just requested appear in the tree.
            XSync (xDisplay, False);

            if (XQueryTree (xDisplay, DefaultRootWindow (xDisplay), &root, &parent, &children, &numChildren))
                windows.assign (children, children + numChildren);

            if (children != nullptr)
                XFree (children);

            return windows;
        }
    }

    Window findTopLevel (const std::string& name)
    {
        Window found = 0;

        // XQueryTree lists children bottom first and the loop never breaks, so the highest-stacked
        // match wins; 0 means none.
        for (const auto window : topLevels())
            if (nameOf (window) == name)
                found = window;

        return found;
    }

    std::vector<unsigned long> screenPixels (int x, int y, int width, int height)
    {
        std::vector<unsigned long> pixels;
        XSync (xDisplay, False);

        // A failed grab, such as an area outside the screen, yields an empty vector. Otherwise the
        // vector holds width × height pixels, row by row.
        if (auto* image = XGetImage (xDisplay, DefaultRootWindow (xDisplay), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.push_back (XGetPixel (image, column, row));

            XDestroyImage (image);
        }

        return pixels;
    }

    int numVisibleTopLevels()
    {
        const auto windows = topLevels();

        return (int) std::count_if (windows.begin(), windows.end(), [] (Window window)
        {
            XWindowAttributes attributes;
            // Only windows that are mapped and viewable count; windows whose attributes cannot be
            // read are skipped.
            return XGetWindowAttributes (xDisplay, window, &attributes) && attributes.map_state == IsViewable;
        });
    }

    void resizeWindow (Window window, int width, int height)
    {
        XResizeWindow (xDisplay, window, (unsigned) width, (unsigned) height);
        XSync (xDisplay, False);
    }

    void askToClose (Window window)
    {
        // Zero-initialised so the unused data words are zero; the message is the WM_PROTOCOLS /
        // WM_DELETE_WINDOW request a window manager sends.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (xDisplay, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (xDisplay, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (xDisplay, window, False, NoEventMask, &event);
        XSync (xDisplay, False);
    }

    void chooseZoom (int percent, double pixelsPerPanelUnit, const Pump& pump)
    {
        // Where the menu, its Zoom item and that item's submenu open on the panel.
        const OnScreen at { pixelsPerPanelUnit };
        // Submenu rows are 14 panel units apart, one per 25 %: 75 gives row 138, 100 gives 152 and
        // 200 gives 208.
        const auto row = 138 + 14 * (percent - 75) / 25;

        click (at (167), at (31), pump);
        moveTo (at (170), at (138), pump);
        // The pointer slides along the Zoom row, then pauses so the submenu opens before the
        // pointer moves into it.
        moveTo (at (250), at (138), pump);
        runFor (std::chrono::milliseconds (300), pump);
        moveTo (at (324), at (138), pump);
        // Going right first and then down keeps the pointer inside the submenu's column, so the
        // open menus stay up.
        moveTo (at (324), at (row), pump);
        click (at (324), at (row), pump);
        runFor (std::chrono::milliseconds (300), pump);
    }

    void moveTo (int x, int y, const Pump& pump)
    {
        // Screen -1 makes XTest use the current screen.
        XTestFakeMotionEvent (xDisplay, -1, x, y, CurrentTime);
        XSync (xDisplay, False);
        // Each step is followed by pumping, so the plug-in sees every motion separately instead of
        // one coalesced jump.
        runFor (std::chrono::milliseconds (40), pump);
    }

    namespace
    {
        void button (bool down, const Pump& pump)
        {
            XTestFakeButtonEvent (xDisplay, 1, down ? True : False, CurrentTime);
            XSync (xDisplay, False);
            runFor (std::chrono::milliseconds (60), pump);
        }
    }

    void drag (int x, int y, int toX, int toY, const Pump& pump)
    {
        moveTo (x, y, pump);
        button (true, pump);

        // Eight intermediate moves using integer division; from y 120 to 80, the first step lands
        // at 115 and the last exactly at 80.
        for (int step = 1; step <= 8; ++step)
            moveTo (x + (toX - x) * step / 8, y + (toY - y) * step / 8, pump);

        button (false, pump);
    }

    void click (int x, int y, const Pump& pump)
    {
        moveTo (x, y, pump);
        button (true, pump);
        button (false, pump);
    }

    void runFor (std::chrono::milliseconds duration, const std::function<void()>& tick)
    {
        const auto end = std::chrono::steady_clock::now() + duration;

        // A do-while, so tick runs at least once even for a zero duration.
        do
        {
            tick();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        while (std::chrono::steady_clock::now() < end);
    }

    std::string readFile (const std::filesystem::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), {} };
    }

    std::string stderrOf (const std::function<void()>& code)
    {
        // Flushing before the redirect keeps earlier buffered output out of the capture.
        std::fflush (stderr);
        char path[] = "/tmp/murmex2-stderr-XXXXXX";
        const auto captured = mkstemp (path);
        const auto saved = dup (STDERR_FILENO);
        // Redirecting descriptor 2 itself also catches writes from loaded libraries and C code,
        // not just this stream.
        dup2 (captured, STDERR_FILENO);

        code();

        // A second flush moves output the code left buffered into the file before descriptor 2 is
        // restored.
        std::fflush (stderr);
        dup2 (saved, STDERR_FILENO);
        close (saved);
        close (captured);

        const auto text = readFile (path);
        unlink (path);
        return text;
    }

    namespace
    {
        // The XML text of the instrument's packed state.
        std::string stateText (const std::vector<char>& blob)
        {
            // The first eight bytes are skipped; blobs of eight bytes or fewer give empty text.
            constexpr size_t header = 8;
            return blob.size() > header ? std::string (blob.begin() + header, blob.end()) : std::string();
        }
    }

    std::vector<std::pair<std::string, double>> valuesInState (const std::vector<char>& blob)
    {
        const auto text = stateText (blob);
        // Only matches id immediately followed by value in that order; std::stod below throws on a
        // value that is not numeric.
        const std::regex param (R"re(<PARAM id="([^"]*)" value="([^"]*)")re");
        std::vector<std::pair<std::string, double>> values;

        for (std::sregex_iterator it (text.begin(), text.end(), param), end; it != end; ++it)
            values.emplace_back ((*it)[1].str(), std::stod ((*it)[2].str()));

        return values;
    }

    double valueInState (const std::vector<char>& blob, const std::string& id)
    {
        for (const auto& [name, value] : valuesInState (blob))
            if (name == id)
                return value;

        // Nonfatal, so the test goes on with 0.0.
        ADD_FAILURE() << id << " is not in the state";
        return 0.0;
    }

    std::string attributeInState (const std::vector<char>& blob, const std::string& name)
    {
        const auto text = stateText (blob);
        std::smatch match;

        // The leading space stops a longer attribute name ending in `name` from matching; the
        // first occurrence wins, and a missing one gives an empty string.
        if (std::regex_search (text, match, std::regex (" " + name + "=\"([^\"]*)\"")))
            return match[1].str();

        return {};
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // gtest takes ownership of the environment and calls SetUp before the first test and TearDown
    // after the last.
    testing::AddGlobalTestEnvironment (new hostTests::Environment());
    return RUN_ALL_TESTS();
}
