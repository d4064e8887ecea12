// The mixer's output menu on a real display: it opens under a strip's output box, marks
// the buses the host has not enabled, routes the drum by keyboard choice and lets the
// box's highlight go when it closes.
#include "X11TestSupport.h"

#include "engine/ProcessorFixture.h"
#include "editor/PluginEditor.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::x11test;

namespace
{
struct MixerOnScreen : public ::testing::Test
{
    MixerOnScreen()
    {
        // The real factory kit: the picture shows what a user sees.
        processor = std::make_unique<GorsettAudioProcessor>();
        processor->getBus (false, 3)->enable (true);
        processor->currentView = 1;
        editor.reset (dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
        window = std::make_unique<DesktopWindow> (*editor);
    }

    ~MixerOnScreen() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor (50);
        window.reset();
        editor.reset();
        processor.reset();
    }

    Mixer* strip (const juce::String& name)
    {
        for (auto* s : editor->mainComponent.mixerView.strips)
            if (s->name == name)
                return s;
        return nullptr;
    }

    int outputOf (const juce::String& name)
    {
        const juce::ScopedLock sl (SamplerTestAccess (processor->sampler).drumListLock);
        for (auto* d : SamplerTestAccess (processor->sampler).drums)
            if (d->name == name)
                return d->channelStrip.outputChannel.load();
        return -1;
    }

    /** Opens the strip's output menu with a real click on its box. */
    juce::Component* openMenu (Mixer& s)
    {
        const int before = numDesktopWindows();
        const auto box = s.localPointToGlobal (s.outputArea.getCentre());
        EXPECT_TRUE (xdotool ({ "mousemove", juce::String (box.x), juce::String (box.y), "click", "1" }));
        auto* menu = waitForMenuWindow (before, window.get());
        runMessageLoopFor (300);
        return menu;
    }

    /** The pointer over the top bar, away from every strip. */
    void moveAway()
    {
        const auto p = editor->localPointToGlobal (juce::Point<int> (400, 30));
        EXPECT_TRUE (xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }));
        runMessageLoopFor (100);
    }

    vantrel::test::ScopedFreshHome home;
    std::unique_ptr<GorsettAudioProcessor> processor;
    std::unique_ptr<GorsettAudioProcessorEditor> editor;
    std::unique_ptr<DesktopWindow> window;
};
} // namespace

TEST_F (MixerOnScreen, OutputMenuOpensAtTheBoxAndRoutesTheDrum)
{
    ASSERT_TRUE (bringToFront (*window));
    auto* snare = strip ("Snare");
    ASSERT_NE (snare, nullptr);
    ASSERT_TRUE (editor->mainComponent.mixerView.isShowing());

    auto* menu = openMenu (*snare);
    ASSERT_NE (menu, nullptr) << "no menu appeared";
    EXPECT_TRUE (snare->outputHover);
    // It drops from the box (or rises from it when there is no room below).
    const auto box = snare->localAreaToGlobal (snare->outputArea);
    const auto at = menu->getScreenBounds();
    EXPECT_TRUE (at.getY() >= box.getBottom() - 2 || at.getBottom() <= box.getY() + 2) << at.toString();
    EXPECT_LE (std::abs (at.getX() - box.getX()), box.getWidth());

    const auto area = window->getScreenBounds().getUnion (at);
    const auto picture = grabScreenArea (area);
    EXPECT_GE (countColours (picture, 20), 20);
    writeSnapshot (picture, "editor-output-menu.png");

    // "Master", "Stereo 1", "Stereo 2", "Stereo 3": the fourth item.
    ASSERT_TRUE (xdotool ({ "key", "Down", "Down", "Down", "Down", "Return" }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return outputOf ("Snare") == 3; }));
    EXPECT_EQ (snare->outputChannel, 3);
    // Closed, the box stays lit only while the pointer is over it.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! snare->outputMenuOpen; }));
    moveAway();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! snare->outputHover; }));
    EXPECT_EQ (outputOf ("Kick"), 0);
}

TEST_F (MixerOnScreen, DismissingTheMenuChangesNothing)
{
    ASSERT_TRUE (bringToFront (*window));
    auto* kick = strip ("Kick");
    ASSERT_NE (kick, nullptr);
    const int before = numDesktopWindows();
    ASSERT_NE (openMenu (*kick), nullptr);
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return numDesktopWindows() == before; }));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! kick->outputMenuOpen; }));
    moveAway();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! kick->outputHover; }));
    EXPECT_EQ (outputOf ("Kick"), 0);

    // A kit rebuild dismisses an open menu; the old strips' menu cannot act any more.
    ASSERT_NE (openMenu (*kick), nullptr);
    editor->mainComponent.updateLoadDrumKit();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return numDesktopWindows() == before; }));
    EXPECT_EQ (outputOf ("Kick"), 0);
}
