// JUCE's plug-in message thread needs its X11 declarations, which clash with
// the DSP headers the rest of the adapter includes: they stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

struct PluginMessageThread::Impl
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

PluginMessageThread::PluginMessageThread() : impl (std::make_unique<Impl>()) {}
PluginMessageThread::~PluginMessageThread() = default;

struct HostDrivenMessageLoop::Impl
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
};

HostDrivenMessageLoop::HostDrivenMessageLoop() : impl (std::make_unique<Impl>()) {}
HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPending()
{
    impl->loop->processPendingEvents();
}
