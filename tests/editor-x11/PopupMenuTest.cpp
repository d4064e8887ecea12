// A popup menu opened from a window on a real display: it appears as its own
// top-level window, stays open while our window has focus, shows on the screen,
// and closes on dismissal or with a choice made from the keyboard.
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel::x11test;

namespace
{
struct MenuFixture : public ::testing::Test
{
    MenuFixture()
    {
        button.setSize (240, 60);
    }

    /** Opens a three-item menu below the button; the result lands in `chosen`. */
    void showMenu()
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Load Kit");
        menu.addItem (2, "Save Kit");
        menu.addItem (3, "Reset");
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button),
                            [this] (int result) { chosen = result; });
    }

    juce::TextButton button { "Menu" };
    DesktopWindow window { button };
    std::optional<int> chosen;
};
} // namespace

TEST_F (MenuFixture, ShowsOnScreenAndDismisses)
{
    ASSERT_TRUE (bringToFront (window));
    const int windowsBefore = numDesktopWindows();

    showMenu();
    auto* menuWindow = waitForMenuWindow (windowsBefore, &window);
    ASSERT_NE (menuWindow, nullptr) << "no menu window appeared";

    // It stays open (our window has focus) and sits below its button.
    runMessageLoopFor (300);
    ASSERT_EQ (numDesktopWindows(), windowsBefore + 1) << "the menu closed by itself";
    EXPECT_FALSE (chosen.has_value());
    const auto menuBounds = menuWindow->getScreenBounds();
    EXPECT_EQ (window.getScreenBounds(), juce::Rectangle<int> (40, 40, 240, 60));
    EXPECT_GE (menuBounds.getY(), button.getScreenBounds().getBottom() - 1);
    EXPECT_GE (menuBounds.getHeight(), 3 * 16) << "three items";

    const auto picture = grabOnScreen (*menuWindow);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), menuBounds.withZeroOrigin());
    EXPECT_GE (countColours (picture, 3), 3) << "the menu's window is blank on screen";
    writeSnapshot (picture, "popup-menu.png");

    // The window and the open menu on one picture, as a person sees them.
    writeSnapshot (grabScreenArea (window.getScreenBounds().getUnion (menuBounds).expanded (8)), "popup-menu-over-window.png");

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chosen.has_value(); }));
    EXPECT_EQ (*chosen, 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return numDesktopWindows() == windowsBefore; }));
}

TEST_F (MenuFixture, ChoosesAnItemFromTheKeyboard)
{
    ASSERT_TRUE (bringToFront (window));
    const int windowsBefore = numDesktopWindows();

    showMenu();
    ASSERT_NE (waitForMenuWindow (windowsBefore, &window), nullptr);

    // Down highlights the first item, the second Down the next one.
    ASSERT_TRUE (xdotool ({ "key", "Down", "Down", "Return" }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chosen.has_value(); })) << "the menu did not take the keys";
    EXPECT_EQ (*chosen, 2);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return numDesktopWindows() == windowsBefore; }));
}

TEST_F (MenuFixture, ChoosesAnItemWithThePointer)
{
    ASSERT_TRUE (bringToFront (window));
    const int windowsBefore = numDesktopWindows();

    showMenu();
    auto* menuWindow = waitForMenuWindow (windowsBefore, &window);
    ASSERT_NE (menuWindow, nullptr);

    // The items share the menu's height evenly less its borders: the bottom third is "Reset".
    const auto menuBounds = menuWindow->getScreenBounds();
    const auto target = juce::Point<int> (menuBounds.getCentreX(), menuBounds.getY() + menuBounds.getHeight() * 5 / 6);
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (target.x), juce::String (target.y) }));
    runMessageLoopFor (500); // the menu highlights the item under the pointer first, and takes clicks only a while after opening

    // A click as a hand makes it, with the button held for a moment.
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    runMessageLoopFor (100);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chosen.has_value(); })) << "the click did not reach the menu";
    EXPECT_EQ (*chosen, 3);
}
