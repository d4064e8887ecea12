/*
 * Helpers for tests that run on a live X display. runMessageLoopFor is the base: it dispatches the
 * framework's pending messages on the calling thread, one at a time, for a fixed time.
 * runMessageLoopUntil polls a condition between 5 ms slices of it. bringToFront, waitForMenuWindow
 * and xdotool all wait through runMessageLoopUntil, so the window keeps getting its events while
 * they wait. xdotoolWhileTheLoopStandsStill instead blocks without dispatching, so what it sends
 * stays unread. The remaining helpers find desktop windows through the peer list, grab screen
 * pixels and write pictures into the snapshot folder.
 */
#include "X11TestSupport.h"
#include "support/TestSupport.h"

#include <set>

namespace juce
{
// Declared by hand so the loop can dispatch single messages; with true it returns at once,
// reporting false, when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own, linux
}

namespace vantrel::x11test
{
void runMessageLoopFor (int milliseconds)
{
    // A negative time is clamped to 0, and the do-while below still dispatches at least once.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);

    do
    {
        // With nothing pending it sleeps 1 ms rather than spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    // A condition that already holds returns true without running the loop at all.
    while (! condition())
    {
        // On time-out the condition gets one last check, so a change made during the final slice
        // still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        runMessageLoopFor (5);
    }

    return true;
}

bool bringToFront (juce::Component& window, int timeoutMs)
{
    if (! window.isOnDesktop())
        window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);

    window.setVisible (true);
    window.toFront (true);

    // Mapped means a peer exists, the component is showing and grabbing the native window returns
    // a valid image.
    const auto mapped = runMessageLoopUntil ([&]
    {
        auto* peer = window.getPeer();
        return peer != nullptr && window.isShowing()
            && x11::grabWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle()).isValid();
    }, timeoutMs);

    // Time for the first paint to reach the screen.
    runMessageLoopFor (100);
    return mapped;
}

// The content sits at 0,0 and the window takes its size, kept at least 1 x 1 pixel; the listener
// keeps the size in step later on.
DesktopWindow::DesktopWindow (juce::Component& contentToShow, juce::Point<int> topLeft) : content (contentToShow)
{
    setOpaque (true);
    addAndMakeVisible (content);
    content.setTopLeftPosition (0, 0);
    content.addComponentListener (this);
    setBounds (topLeft.x, topLeft.y, juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
}

// Only detaches the content: the window does not own it.
DesktopWindow::~DesktopWindow()
{
    content.removeComponentListener (this);
    removeChildComponent (&content);
}

void DesktopWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        setSize (juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
}

// setOpaque (true) promises that every pixel gets painted, hence the full fill.
void DesktopWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}


int numDesktopWindows()
{
    return juce::ComponentPeer::getNumPeers();
}

juce::Array<juce::Component*> otherDesktopWindows (const juce::Component* except)
{
    juce::Array<juce::Component*> windows;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && &peer->getComponent() != except)
            windows.add (&peer->getComponent());

    return windows;
}

juce::Component* waitForMenuWindow (int windowsBefore, const juce::Component* owner, int timeoutMs)
{
    juce::Component* menu = nullptr;

    runMessageLoopUntil ([&]
    {
        if (numDesktopWindows() <= windowsBefore)
            return false;

        // When several new windows are showing, the one with the highest peer index wins.
        for (auto* window : otherDesktopWindows (owner))
            if (window->isShowing() && ! window->getScreenBounds().isEmpty())
                menu = window;

        return menu != nullptr;
    }, timeoutMs);

    if (menu != nullptr)
        runMessageLoopFor (150); // its first paint

    return menu;
}

juce::Image grabOnScreen (const juce::Component& component)
{
    return grabScreenArea (component.getScreenBounds());
}

juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    return x11::grabScreenArea (area);
}

namespace
{
bool startXdotool (juce::ChildProcess& process, const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    // Stream flags of 0: xdotool's output is not read.
    return process.start (command, 0);
}
} // namespace

bool xdotool (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;

    if (! startXdotool (process, arguments))
        return false;

    // The loop runs while xdotool works, so the events it causes are dispatched as they arrive.
    const auto finished = runMessageLoopUntil ([&] { return ! process.isRunning(); }, timeoutMs);

    // A hung xdotool is killed and the call fails.
    if (! finished)
    {
        process.kill();
        return false;
    }

    return process.getExitCode() == 0;
}

bool xdotoolWhileTheLoopStandsStill (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;
    return startXdotool (process, arguments) && process.waitForProcessToFinish (timeoutMs)
        && process.getExitCode() == 0;
}

juce::File snapshotFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("VANTREL_SNAPSHOT_DIR", {});

    if (env.isNotEmpty())
        return juce::File (env);

    // Without the variable, pictures go to a "snapshots" folder in the process's temporary root.
    return vantrel::test::processTempRoot().getChildFile ("snapshots");
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& fileName)
{
    const auto file = snapshotFolder().getChildFile (fileName);
    return x11::writePng (image, file) ? file : juce::File();
}

int countColours (const juce::Image& image, int enough)
{
    if (! image.isValid())
        return 0;

    std::set<juce::uint32> colours;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // The limit is checked only once per row, so the count can pass `enough`: with enough 2 and a
    // first row of 100 different colours, it returns 100.
    for (int y = 0; y < image.getHeight() && (int) colours.size() < enough; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (pixels.getPixelColour (x, y).getARGB());

    return (int) colours.size();
}
} // namespace vantrel::x11test
