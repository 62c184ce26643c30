#include "PrivateDisplay.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace testDisplay
{
    namespace
    {
        // The last connection opened, reachable until its caller closes it.
        Display* connection = nullptr;
    }

    Display* startPrivateDisplay()
    {
        // Xvfb writes its display number into the pipe once it listens.
        int fds[2];

        if (pipe (fds) != 0)
            return nullptr;

        const auto fd = std::to_string (fds[1]);
        const char* argv[] { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2400x1600x24", "-nolisten", "tcp", "-terminate", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t xvfb = 0;
        const auto spawned = posix_spawnp (&xvfb, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);

        std::string number;
        char c;

        while (spawned && read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (fds[0]);

        if (number.empty())
            return nullptr;

        setenv ("DISPLAY", (":" + number).c_str(), 1);
        auto* display = connection = XOpenDisplay (nullptr);

        if (display == nullptr)
            return nullptr;

        // A window manager would have made these; JUCE asks for them only if
        // they exist and then reads windows' properties under them.
        for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, atom, False);

        XSync (display, False);
        return display;
    }
}
