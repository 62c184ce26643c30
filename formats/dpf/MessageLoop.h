#pragma once

#include <memory>

// Who runs JUCE's messages inside a host: a thread of our own while no editor
// is open (one per process, shared by all instances), and the host's UI thread,
// through the idle calls it makes, while an editor is open.
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop();
    ~HostDrivenMessageLoop();

    // Delivers every message that is waiting, on the calling thread, and sends
    // the window system what they drew.
    void dispatchPending();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Keeps JUCE's message thread out of the instrument while a host thread that
// is not JUCE's message thread works on it: the parameter tree's timer runs
// there.
class ScopedMessageThreadAccess
{
public:
    ScopedMessageThreadAccess();
    ~ScopedMessageThreadAccess();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
