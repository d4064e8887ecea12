// Small Xlib helpers for programs that show real windows on an X display (under
// Xvfb in the tests): an error handler that keeps the process alive, and screen
// grabs that read back the pixels the server shows, embedded foreign windows
// included. Compiled into each program that uses it (each has its own JUCE).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantrel::x11
{
/** Turns on Xlib's thread support and installs an X error handler that counts
    errors (logging the first three to stderr) instead of ending the process (Xlib's default handler exits, and
    the framework installs its own only for standalone applications). Call first
    in main, before anything opens the display. [message] */
void initialiseXlib();

/** X errors the handler has seen so far. [any] */
int errorCount();

/** True when $DISPLAY names a display that can be opened. [message] */
bool displayAvailable();

/** The pixels a person sees inside a window, given its X window id (for a JUCE
    window: ComponentPeer::getNativeHandle()). Read from the screen, so child
    windows of other processes or modules show too; the part outside the screen
    is cut off. A null image when the window is not mapped or cannot be read. [message] */
juce::Image grabWindow (unsigned long windowId);

/** The pixels of a screen area (physical pixels, clipped to the screen); a null
    image when nothing of it lies on the screen. [message] */
juce::Image grabScreenArea (juce::Rectangle<int> area);

/** True when every pixel of the image has the same colour (or it is null). [any] */
bool isSingleColour (const juce::Image& image);

/** Writes an image as PNG, replacing the file. [message] */
bool writePng (const juce::Image& image, const juce::File& file);
} // namespace vantrel::x11
