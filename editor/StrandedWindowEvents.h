// Window events the framework has read from the X server but not handed out.
#pragma once

namespace StrandedWindowEvents
{
/** The framework hands out X events only when the display connection's socket becomes
    readable. Its own calls outside that (a paint's completion check, focus and pointer
    queries) can read events into Xlib's queue and leave the socket empty, and then a
    click or a key waits there until the next event arrives, which in an idle window may
    be never. When such events wait, this schedules the framework's own dispatch of
    them on the message loop. Cheap when none wait; does nothing without a display.
    Returns whether a dispatch was scheduled. [message] */
bool dispatchSoon();

/** The events read from the display connection and not yet handed out; 0 without a display. [message] */
int countWaiting();
} // namespace StrandedWindowEvents
