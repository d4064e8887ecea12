// A click the framework has read from the X server but not handed out: the editor hands
// it out itself, so it is not left waiting for the next event of an idle window.
#include "X11TestSupport.h"

#include "engine/ProcessorFixture.h"
#include "editor/DialogInComponent.h"
#include "editor/PluginEditor.h"
#include "editor/StrandedWindowEvents.h"

#include <gtest/gtest.h>

using namespace vantrel::x11test;

namespace
{
/** Runs xdotool and waits for it without running the message loop: what it sends stays
    unread by the framework. */
bool xdotoolWhileTheLoopStandsStill (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    if (! process.start (command, 0))
        return false;
    return process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

} // namespace

TEST (StrandedEventsOnScreen, AClickReadButNotHandedOutStillClosesTheDialog)
{
    vantrel::test::ScopedFreshHome home;
    vantrel::test::installAsFactoryKit (vantrel::test::threeDrums (4096));
    auto processor = std::make_unique<GorsettAudioProcessor>();
    std::unique_ptr<GorsettAudioProcessorEditor> editor (
        dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
    auto window = std::make_unique<DesktopWindow> (*editor);
    ASSERT_TRUE (bringToFront (*window));

    const auto install = editor->installButton.getScreenBounds().getCentre();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (install.x), juce::String (install.y), "click", "1" }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return findDialogIn (*editor) != nullptr; }));
    const juce::Component::SafePointer<InComponentDialog> dialog (findDialogIn (*editor));
    auto* close = dialog->getCloseButton();
    ASSERT_NE (close, nullptr);

    // The pointer rests on the close button and every paint has reached the screen.
    const auto centre = close->getScreenBounds().getCentre();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y) }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return close->isOver(); }));
    runMessageLoopFor (300);

    // The press and release arrive while the loop stands still and are read, not handed out.
    ASSERT_TRUE (xdotoolWhileTheLoopStandsStill ({ "click", "1" }));
    readFrameworkEventsIntoXlibsQueue();
    ASSERT_GE (StrandedWindowEvents::countWaiting(), 2) << "the press and the release wait in Xlib's queue";

    // Nothing more comes from the server: only the editor can hand them out now.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dialog == nullptr || dialog->isClosing(); }))
        << "the click waited for an event that never came";
    // What the close itself brings (paints) may be read early again; it is handed out as well.
    EXPECT_TRUE (runMessageLoopUntil ([] { return StrandedWindowEvents::countWaiting() == 0; }));

    runMessageLoopFor (50);
    window.reset();
    editor.reset();
    processor.reset();
}

TEST (StrandedEventsOnScreen, ADispatchIsScheduledOnceAndOnlyWhileEventsWait)
{
    // Any window's events will do: a plain one, shown and then read into the queue.
    juce::Component plain;
    plain.setSize (120, 80);
    ASSERT_TRUE (bringToFront (plain));
    const auto c = plain.getScreenBounds().getCentre();
    ASSERT_TRUE (xdotoolWhileTheLoopStandsStill ({ "mousemove", juce::String (c.x - 10), juce::String (c.y),
                                                   "mousemove", juce::String (c.x + 10), juce::String (c.y) }));
    readFrameworkEventsIntoXlibsQueue();
    ASSERT_GT (StrandedWindowEvents::countWaiting(), 0);

    EXPECT_TRUE (StrandedWindowEvents::dispatchSoon());
    EXPECT_FALSE (StrandedWindowEvents::dispatchSoon()) << "one dispatch at a time";
    EXPECT_TRUE (runMessageLoopUntil ([] { return StrandedWindowEvents::countWaiting() == 0; }));
    EXPECT_FALSE (StrandedWindowEvents::dispatchSoon()) << "nothing waits";
}
