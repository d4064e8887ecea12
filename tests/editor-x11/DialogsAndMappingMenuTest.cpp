// The plug-in window on a real display: the kit install dialog inside it (Escape
// through the window, the close button while another window has the focus, clicks on
// the dimmed editor, a click the framework read but never handed out) and the MIDI map
// page's mapping menu.
#include "X11TestSupport.h"

#include "engine/ProcessorFixture.h"
#include "editor/DialogInComponent.h"
#include "editor/PluginEditor.h"
#include "editor/StrandedWindowEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace vantrel::x11test;

namespace
{
struct DialogOnScreen : public ::testing::Test
{
    DialogOnScreen()
    {
        vantrel::test::installAsFactoryKit (vantrel::test::threeDrums (4096));
        processor = std::make_unique<GorsettAudioProcessor>();
        editor.reset (dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
        window = std::make_unique<DesktopWindow> (*editor);
    }

    ~DialogOnScreen() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor (50);
        other.reset();
        window.reset();
        editor.reset();
        processor.reset();
    }

    bool click (juce::Point<int> screenPoint)
    {
        return xdotool ({ "mousemove", juce::String (screenPoint.x), juce::String (screenPoint.y), "click", "1" });
    }

    /** Clicks the install button as a user does and waits for the dialog. */
    InComponentDialog* openWithTheInstallButton()
    {
        if (! click (editor->installButton.getScreenBounds().getCentre()))
            return nullptr;
        runMessageLoopUntil ([&] { return findDialogIn (*editor) != nullptr; });
        runMessageLoopFor (150); // its first paint
        return findDialogIn (*editor);
    }

    bool dialogGone()
    {
        return runMessageLoopUntil ([&] { return findDialogIn (*editor) == nullptr && InComponentDialog::numAlive() == 0; });
    }

    /** What a failed close leaves to look at: the dialog, its close button, and where
        the framework thinks the pointer is. */
    std::string describeDialogState (juce::Component::SafePointer<InComponentDialog> dialog)
    {
        juce::String text;
        text << "dialogs alive " << InComponentDialog::numAlive();
        if (auto* d = dialog.getComponent())
        {
            text << ", closing " << (int) d->isClosing() << ", active " << (int) d->isActiveWindow();
            if (auto* close = d->getCloseButton())
                text << ", close button enabled " << (int) close->isEnabled() << " over " << (int) close->isOver()
                     << " down " << (int) close->isDown() << " at " << close->getScreenBounds().toString();
        }
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        text << ", pointer at " << mouse.getScreenPosition().toString() << ", buttons held "
             << (int) juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
        if (auto* under = mouse.getComponentUnderMouse())
            text << " over a " << typeid (*under).name() << " \"" << under->getName() << "\"";
        return text.toStdString();
    }

    int dimmers()
    {
        int n = 0;
        for (auto* c : editor->getChildren())
            n += dynamic_cast<DialogDimmer*> (c) != nullptr ? 1 : 0;
        return n;
    }

    vantrel::test::ScopedFreshHome home;
    std::unique_ptr<GorsettAudioProcessor> processor;
    std::unique_ptr<GorsettAudioProcessorEditor> editor;
    std::unique_ptr<DesktopWindow> window;
    std::unique_ptr<juce::DocumentWindow> other;
};
} // namespace

TEST_F (DialogOnScreen, EscapeThroughTheWindowClosesTheDialogAndTheEditorTakesClicksAgain)
{
    ASSERT_TRUE (bringToFront (*window));
    const int windowsBefore = numDesktopWindows();

    auto* dialog = openWithTheInstallButton();
    ASSERT_NE (dialog, nullptr) << "the install button opened nothing";
    EXPECT_EQ (numDesktopWindows(), windowsBefore) << "no desktop window of its own";
    EXPECT_EQ (dimmers(), 1);

    const auto picture = grabOnScreen (*editor);
    EXPECT_GE (countColours (picture, 20), 20);
    writeSnapshot (picture, "editor-install-dialog-on-screen.png");

    // Clicks on the dimmed editor do nothing: no second dialog, no page change.
    ASSERT_TRUE (click (editor->installButton.getScreenBounds().getCentre()));
    ASSERT_TRUE (click (editor->mixerPageButton.getScreenBounds().getCentre()));
    runMessageLoopFor (200);
    EXPECT_EQ (InComponentDialog::numAlive(), 1);
    EXPECT_EQ (processor->currentView, 0);

    // Escape reaches the window's peer while nothing in the dialog has the focus.
    juce::Component::unfocusAllComponents();
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (dialogGone());
    EXPECT_EQ (dimmers(), 0);

    // The editor takes clicks again.
    ASSERT_TRUE (click (editor->mixerPageButton.getScreenBounds().getCentre()));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return processor->currentView == 1; }));

    // A real Escape key closes it as well (the focus is in the dialog this time).
    ASSERT_NE (openWithTheInstallButton(), nullptr);
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (dialogGone());
    EXPECT_EQ (dimmers(), 0);
}

TEST_F (DialogOnScreen, CloseButtonWorksWhileAnotherWindowHasTheFocus)
{
    ASSERT_TRUE (bringToFront (*window));
    auto* dialog = openWithTheInstallButton();
    ASSERT_NE (dialog, nullptr);
    const juce::Component::SafePointer<InComponentDialog> watched (dialog);

    // Another window (the host's, say) takes the keyboard focus: the dialog is no longer
    // the active window.
    other = std::make_unique<juce::DocumentWindow> ("Host", juce::Colours::darkgrey, 0, false);
    other->setUsingNativeTitleBar (false);
    other->setBounds (window->getRight() + 20, 40, 160, 100);
    ASSERT_TRUE (bringToFront (*other));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! dialog->isActiveWindow(); }));
    auto* close = dialog->getCloseButton();
    ASSERT_NE (close, nullptr);
    EXPECT_TRUE (close->isEnabled());

    ASSERT_TRUE (click (close->getScreenBounds().getCentre()));
    ASSERT_TRUE (dialogGone()) << "the close button did not close the dialog; " << describeDialogState (watched);
    EXPECT_EQ (dimmers(), 0);
}

// The framework hands out X events only when its display socket turns readable; a click
// it has read during one of its own round trips is handed out by the editor instead of
// waiting for the next event, which an idle window may never get.
TEST_F (DialogOnScreen, AClickTheFrameworkReadButNeverHandedOutStillClosesTheDialog)
{
    ASSERT_TRUE (bringToFront (*window));
    const juce::Component::SafePointer<InComponentDialog> dialog (openWithTheInstallButton());
    ASSERT_NE (dialog, nullptr);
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

TEST_F (DialogOnScreen, MappingMenuOpensAboveItsButton)
{
    const auto factory = juce::File (getPluginFolder() + "Mappings/");
    factory.createDirectory();
    juce::MemoryBlock identity;
    for (int k = 0; k < 127; ++k)
    {
        const juce::uint8 le[] = { (juce::uint8) k, 0, 0, 0 };
        identity.append (le, 4);
    }
    for (auto name : { "Electronic Kit", "Jazz Brushes" })
        factory.getChildFile (juce::String (name) + ".map").replaceWithData (identity.getData(), identity.getSize());
    const auto user = juce::File (getUserDataFolder() + "Mappings/");
    user.createDirectory();
    user.getChildFile ("My Pads.map").replaceWithData (identity.getData(), identity.getSize());

    auto& page = editor->mainComponent.midiMapScreen;
    auto& map = processor->sampler.midiMap;
    map[35]->remappedNote = 36;
    map[38]->remappedNote = 40;
    page.refreshRows();
    editor->onPageButtonClicked (2);
    page.viewport.setViewPosition (0, 28 * 30);

    ASSERT_TRUE (bringToFront (*window));
    const int before = numDesktopWindows();
    ASSERT_TRUE (click (page.mappingMenuButton.getScreenBounds().getCentre()));
    auto* menu = waitForMenuWindow (before, window.get());
    ASSERT_NE (menu, nullptr) << "no menu appeared";
    runMessageLoopFor (300);
    ASSERT_EQ (numDesktopWindows(), before + 1) << "the menu closed by itself";

    // Above the button, preferring to open upwards.
    EXPECT_LE (menu->getScreenBounds().getBottom(), page.mappingMenuButton.getScreenBounds().getY() + 2);

    const auto area = window->getScreenBounds().getUnion (menu->getScreenBounds());
    const auto picture = grabScreenArea (area);
    EXPECT_GE (countColours (picture, 20), 20);
    writeSnapshot (picture, "editor-mapping-menu.png");

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return numDesktopWindows() == before; }));
}
