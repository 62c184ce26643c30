// JUCE's X11 declarations clash with the DSP headers the rest of the adapter
// includes: they stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <optional>

namespace juce
{
    // JUCE's own, in its Linux messaging.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // JUCE's messages on a thread of our own, which sleeps until a message
    // arrives: a host thread that locks it out waits for no polling interval.
    class MessageThread : private juce::Thread
    {
    public:
        MessageThread() : juce::Thread ("Murmex2 message thread") { start(); }
        ~MessageThread() override { stop(); }

        void start()
        {
            startThread();
            running.wait (10000);
        }

        void stop()
        {
            signalThreadShouldExit();
            juce::MessageManager::callAsync ([] {});
            stopThread (-1);
            running.reset();
        }

    private:
        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            juce::XWindowSystem::getInstance();
            running.signal();

            while (! threadShouldExit())
                juce::dispatchNextMessageOnSystemQueue (false);
        }

        juce::WaitableEvent running { true };
    };
}

struct PluginMessageThread::Impl
{
    juce::SharedResourcePointer<MessageThread> thread;
};

PluginMessageThread::PluginMessageThread() : impl (std::make_unique<Impl>()) {}
PluginMessageThread::~PluginMessageThread() = default;

// While an editor is open, the host's UI thread runs the messages: our thread
// stops for as long as any editor of the process is open.
struct HostDrivenMessageLoop::Impl
{
    struct Shared
    {
        Shared()
        {
            thread->stop();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        }

        ~Shared() { thread->start(); }

        juce::SharedResourcePointer<MessageThread> thread;
    };

    juce::SharedResourcePointer<Shared> shared;
};

HostDrivenMessageLoop::HostDrivenMessageLoop() : impl (std::make_unique<Impl>()) {}
HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPending()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto& x11 = *juce::X11Symbols::getInstance();

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (display == nullptr)
            return;

        // Xlib sends its requests, and reads the events waiting, only when
        // asked: a menu closed after the last event would stay on screen
        // until the mouse moves. Events Xlib has already read leave nothing
        // on the connection for the loop to notice, so they are handled here.
        x11.xFlush (display);

        if (x11.xEventsQueued (display, QueuedAlready) == 0)
            return;

        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11.xConnectionNumber (display));
    }
}

struct ScopedMessageThreadAccess::Impl
{
    std::optional<juce::MessageManagerLock> lock;
};

ScopedMessageThreadAccess::ScopedMessageThreadAccess() : impl (std::make_unique<Impl>())
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        impl->lock.emplace();
}

ScopedMessageThreadAccess::~ScopedMessageThreadAccess() = default;
