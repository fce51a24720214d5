// JUCE's X11 types (XWindowSystem, X11Symbols) are declared only with the X
// headers, which this one file asks for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/XEventPump.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace darv::ui
{

int pumpQueuedXEvents()
{
#if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return 0;
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return 0;
    auto* x = juce::X11Symbols::getInstance();
    int queued = 0;
    int connection = -1;
    {
        // As JUCE's own callback does around every Xlib call. QueuedAlready
        // would count only Xlib's own queue; events that a reply wait on
        // another thread (the OpenGL driver's, on the same connection) left
        // in xcb's queue show only to a read, which takes nothing from the
        // socket that is not there already and never blocks.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x->xEventsQueued(display, QueuedAfterReading);
        connection = x->xConnectionNumber(display);
    }
    // The callback JUCE registered for the connection: it takes every queued
    // event (under the same lock) and dispatches it to its window.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(connection);
    return queued;
#else
    return 0;
#endif
}

} // namespace darv::ui
