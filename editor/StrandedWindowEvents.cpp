// Needs the framework's X11 declarations, so this file includes its GUI module itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "StrandedWindowEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace StrandedWindowEvents
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* display()
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowing != nullptr ? windowing->getDisplay() : nullptr;
}

bool dispatchPending = false;
} // namespace

int countWaiting()
{
    auto* d = display();
    if (d == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready: only what Xlib holds; no flush, no read from the socket.
    return juce::X11Symbols::getInstance()->xEventsQueued (d, QueuedAlready);
}

bool dispatchSoon()
{
    if (dispatchPending || countWaiting() == 0)
        return false;

    dispatchPending = true;
    juce::MessageManager::callAsync ([]
    {
        dispatchPending = false;
        // The display may have closed meanwhile (the last window gone).
        if (auto* d = display())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (d));
    });
    return true;
}
#else
int countWaiting() { return 0; }
bool dispatchSoon() { return false; }
#endif
} // namespace StrandedWindowEvents
