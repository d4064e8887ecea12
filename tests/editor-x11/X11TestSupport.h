// Helpers of the tests that need a real X display (run under xvfb-run): the
// message loop, desktop windows, popup menus, screen grabs, the pointer and
// keyboard through xdotool, and pictures for a person to look at.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "x11support/X11Support.h"

#include <functional>

namespace vantrel::x11test
{
/** Runs the message loop on the calling (message) thread for about `milliseconds`. [message] */
void runMessageLoopFor (int milliseconds);

/** Runs the message loop until `condition` holds, at most `timeoutMs`; returns
    whether it held. [message] */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Puts a top-level component on screen, brings it to the front with keyboard
    focus (toFront (true): a popup menu stays open only while a window of ours has
    focus) and waits until its window is mapped and painted. [message] */
bool bringToFront (juce::Component& window, int timeoutMs = 5000);

/** A plain desktop window (no title bar) holding one component; it takes the
    component's size and follows it when that changes. Shown at `topLeft` by
    bringToFront. The content is not owned and must outlive the window. */
class DesktopWindow : public juce::Component, private juce::ComponentListener
{
public:
    /** [message] */
    explicit DesktopWindow (juce::Component& content, juce::Point<int> topLeft = { 40, 40 });
    ~DesktopWindow() override;

    void paint (juce::Graphics&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::Component& content;
};

/** Desktop windows of this process (ComponentPeer count): a shown popup menu is
    one more. [message] */
int numDesktopWindows();

/** The top-level components on the desktop other than `except` (e.g. the window
    of an open popup menu). [message] */
juce::Array<juce::Component*> otherDesktopWindows (const juce::Component* except);

/** Waits until a popup menu is on screen: a new desktop window beyond `windowsBefore`
    that is showing. Returns that window, or null on time-out. [message] */
juce::Component* waitForMenuWindow (int windowsBefore, const juce::Component* owner, int timeoutMs = 5000);

/** What the screen shows inside a component's on-screen bounds, windows that lie
    over it (menus) included. [message] */
juce::Image grabOnScreen (const juce::Component& component);

/** What the screen shows inside an area in screen pixels. [message] */
juce::Image grabScreenArea (juce::Rectangle<int> area);

/** Runs xdotool with the process's DISPLAY, e.g. { "mousemove", "100", "80", "click", "1" }
    or { "key", "Down", "Return" }; the message loop runs while it works. Returns
    true when it exited with 0. [message] */
bool xdotool (const juce::StringArray& arguments, int timeoutMs = 10000);

/** Runs xdotool as above but waits for it without running the message loop: what it
    sends stays unread by the framework until the loop runs again. [message] */
bool xdotoolWhileTheLoopStandsStill (const juce::StringArray& arguments, int timeoutMs = 10000);

/** Reads everything the X server has sent the framework's own display connection into
    Xlib's queue without handing it out, as the framework's round trips outside its event
    loop do (its paint completion check, focus and pointer queries). [message] */
void readFrameworkEventsIntoXlibsQueue();

/** Where pictures for a person go: $VANTREL_SNAPSHOT_DIR (set by ctest) or the
    test process's temporary folder. [any] */
juce::File snapshotFolder();

/** Writes a picture into the snapshot folder; returns the file (empty on failure). [message] */
juce::File writeSnapshot (const juce::Image& image, const juce::String& fileName);

/** Distinct colours in an image, counting stops at `enough`. [any] */
int countColours (const juce::Image& image, int enough = 1 << 30);
} // namespace vantrel::x11test
