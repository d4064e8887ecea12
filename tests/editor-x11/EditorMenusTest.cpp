// The plug-in window on a real display: its settings and preset menus open at their
// buttons, show on screen, and act on a keyboard choice.
#include "X11TestSupport.h"

#include "engine/ProcessorFixture.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

using namespace vantrel::x11test;

namespace
{
// Each test gets a fresh home folder, a three-drum factory kit and the plug-in editor in its own
// desktop window.
struct EditorOnScreen : public ::testing::Test
{
    EditorOnScreen()
    {
        // The kit is installed before the processor exists, so it is already in place when the
        // processor is constructed.
        vantrel::test::installAsFactoryKit (vantrel::test::threeDrums (4096));
        processor = std::make_unique<GorsettAudioProcessor>();
        editor.reset (dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
        window = std::make_unique<DesktopWindow> (*editor);
    }

    ~EditorOnScreen() override
    {
        // Open menus are closed and the loop runs briefly before teardown. The window goes first
        // because it holds the editor, and the editor goes before the processor that created it.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor (50);
        window.reset();
        editor.reset();
        processor.reset();
    }

    /** The window and an open menu on one picture. */
    void snapshotWithMenu (juce::Component& menuWindow, const juce::String& name)
    {
        // The union covers the menu even where it reaches past the window's edges.
        const auto area = window->getScreenBounds().getUnion (menuWindow.getScreenBounds());
        const auto picture = grabScreenArea (area);
        EXPECT_GE (countColours (picture, 20), 20);
        writeSnapshot (picture, name);
    }

    // Declared first, so it is destroyed after every other member.
    vantrel::test::ScopedFreshHome home;
    std::unique_ptr<GorsettAudioProcessor> processor;
    std::unique_ptr<GorsettAudioProcessorEditor> editor;
    std::unique_ptr<DesktopWindow> window;
};
} // namespace

TEST_F (EditorOnScreen, SettingsMenuOpensAtTheInstallButtonAndResetsTheSize)
{
    editor->setSize (1000, 700);
    ASSERT_TRUE (bringToFront (*window));
    // Counted before the click, so waitForMenuWindow can tell the menu's new window apart.
    const int before = numDesktopWindows();

    editor->settingsButton.triggerClick();
    auto* menu = waitForMenuWindow (before, window.get());
    ASSERT_NE (menu, nullptr) << "no menu appeared";
    // After 300 ms the window count must still be one higher, which catches a menu that closed by
    // itself.
    runMessageLoopFor (300);
    ASSERT_EQ (numDesktopWindows(), before + 1) << "the menu closed by itself";

    // Below the install button, not the settings button.
    const auto install = editor->installButton.getScreenBounds();
    EXPECT_GE (menu->getScreenBounds().getY(), install.getBottom() - 1);
    // The menu may sit up to two button widths to either side of the install button's left edge.
    EXPECT_LE (std::abs (menu->getScreenBounds().getX() - install.getX()), 2 * install.getWidth());
    snapshotWithMenu (*menu, "editor-settings-menu.png");

    // The first item that can be chosen is "Reset Size".
    ASSERT_TRUE (xdotool ({ "key", "Down", "Return" }));
    // Choosing "Reset Size" brings the editor back to 820 by 542. The loop waits on the width,
    // then the height is checked.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getWidth() == 820; }));
    EXPECT_EQ (editor->getHeight(), 542);
}

TEST_F (EditorOnScreen, PresetMenuShowsThePresets)
{
    // Two top-level factory presets, one in a subfolder and one user preset, so the menu has
    // nested and separate sections.
    const juce::File factory (getPluginFolder() + "Presets/");
    factory.getChildFile ("Dry Room").createDirectory();
    for (auto name : { "Big Hall", "Tape Crunch" })
        factory.getChildFile (juce::String (name) + ".preset").replaceWithText ("x");
    factory.getChildFile ("Dry Room/Tight.preset").replaceWithText ("x");
    juce::File (getUserPresetFolder()).getChildFile ("My Kit.preset").replaceWithText ("x");

    ASSERT_TRUE (bringToFront (*window));
    const int before = numDesktopWindows();

    const auto field = editor->presetLoader.getScreenBounds().getCentre();
    // Press and release are sent apart with 100 ms between them, as a hand clicks.
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (field.x), juce::String (field.y), "mousedown", "1" }));
    runMessageLoopFor (100);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    auto* menu = waitForMenuWindow (before, window.get());
    ASSERT_NE (menu, nullptr) << "no menu appeared";
    runMessageLoopFor (300);
    EXPECT_GE (menu->getWidth(), editor->presetLoader.getWidth());
    snapshotWithMenu (*menu, "editor-preset-menu.png");

    // Returns true only because a menu was open. The window count then drops back.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return numDesktopWindows() == before; }));
}
