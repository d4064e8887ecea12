// The mixer: strips per drum with "Master" last, layout, fader, pan, width, solo and
// mute, the output menu, meters and the fader cap, read-back, and selecting a strip.
#include "EffectsPageFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
const std::vector<std::pair<juce::String, int>> fourDrums { { "Kick", 35 }, { "Snare", 38 }, { "Tom", 45 }, { "Hat", 42 } };

// Collects each strip's display name in the order the mixer view holds its strips, so a joined
// string shows both which strips exist and their left-to-right order.
juce::StringArray stripNames (MainComponent& m)
{
    juce::StringArray names;
    for (auto* s : m.mixerView.strips)
        names.add (s->name);
    return names;
}

// Sends a left-button event with a click count of 2 at (5, 5) straight to the slider's
// double-click handler. The slider itself returns to its double-click value, so no parent
// component is needed.
void doubleClickKnob (juce::Slider& knob)
{
    knob.mouseDoubleClick (mouseEvent (knob, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 5, 5 }, 2));
}
} // namespace

// Four drums give five strips, because "Master" is appended after the drums. Only the drum strips
// parent their solo and mute buttons. Every strip, "Master" included, sits in the scrollable
// holder.
TEST (Mixer, OneStripPerDrumAndMasterLastWithoutSoloMuteOrBox)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& menus = rig.menus;
    auto& m = rig.main();
    EXPECT_EQ (stripNames (m).joinIntoString ("|"), "Kick|Snare|Tom|Hat|Master");
    EXPECT_EQ (m.mixerView.mainTree, m.mainTree);

    for (auto* s : m.mixerView.strips)
    {
        SCOPED_TRACE (s->name);
        const bool master = s->name == "Master";
        EXPECT_EQ (s->soloButton.getParentComponent() == s, ! master);
        EXPECT_EQ (s->muteButton.getParentComponent() == s, ! master);
        EXPECT_EQ (s->getParentComponent(), &m.mixerView.stripHolder);
    }
    // The first strip is selected and the rack shows its drum.
    EXPECT_TRUE (m.mixerView.strips[0]->selected);
    // The drum rack shows the selected strip's drum and shares the rig's sampler. This is what
    // later selection changes are checked against.
    EXPECT_EQ (m.drumFXControl.drumName, "Kick");
    EXPECT_EQ (m.drumFXHolder.sampler, &rig.sampler());

    // Clicking where "Master"'s box would be only selects it.
    auto* master = m.mixerView.strips.getLast();
    // No menu is recorded when clicking the output box on "Master". Selection still moves to
    // "Master", and the rack's drum name switches with it.
    clickOutputBox (*master);
    EXPECT_TRUE (menus.shown.empty());
    EXPECT_TRUE (master->selected);
    EXPECT_FALSE (m.mixerView.strips[0]->selected);
    EXPECT_EQ (m.drumFXControl.drumName, "Master");

    // The box is not drawn on "Master": its area paints like the strip's body.
    const auto picture = paintComponent (*master);
    const auto box = master->outputArea.getCentre();
    // The pixel 30 left of the box centre is compared with the pixel 30 above that point. Equal
    // colours show that nothing box-like was painted in that area.
    EXPECT_EQ (picture.getPixelAt (box.x - 30, box.y), picture.getPixelAt (box.x - 30, box.y - 30));
}

TEST (Mixer, Layout)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& v = rig.main().mixerView;
    // With four drums the view is 820 wide and the viewport is 800. The five strips need only 529,
    // so no scrolling is expected here.
    ASSERT_EQ (v.getBounds(), juce::Rectangle<int> (0, 160, 820, 342));
    for (int k = 0; k < v.strips.size(); ++k)
        EXPECT_EQ (v.strips[k]->getBounds(), juce::Rectangle<int> (4 + 105 * k, 4, 101, 298)) << k;
    // Holder width is 105 per strip plus the 4-pixel left margin. For five strips that is 529, and
    // the height is the 298-pixel strip plus 4.
    EXPECT_EQ (v.stripHolder.getBounds(), juce::Rectangle<int> (0, 0, 105 * 5 + 4, 302));
    EXPECT_EQ (v.viewport.getBounds(), juce::Rectangle<int> (10, 18, 800, 314));
    EXPECT_FALSE (v.viewport.isVerticalScrollBarShown());

    auto& s = *v.strips[0];
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] = {
        { &s.fader, { 4, 30, 40, 238 } },      { &s.widthKnob, { 50, 64, 40, 44 } },
        { &s.panKnob, { 50, 129, 40, 44 } },   { &s.soloButton, { 57, 188, 26, 30 } },
        { &s.muteButton, { 57, 222, 26, 30 } },
    };
    for (auto [c, r] : places)
        EXPECT_EQ (c->getBounds(), r);
    EXPECT_EQ (s.outputArea, juce::Rectangle<int> (4, 272, 93, 22));
    EXPECT_EQ (s.fader.getMouseDragSensitivity(), 178);

    // "S" and "M" keep their places on later layouts.
    s.setSize (101, 320);
    s.setSize (101, 298);
    s.resized();
    EXPECT_EQ (s.soloButton.getBounds(), juce::Rectangle<int> (57, 188, 26, 30));
    EXPECT_EQ (s.muteButton.getBounds(), juce::Rectangle<int> (57, 222, 26, 30));
}

TEST (Mixer, AKitOfManyDrumsScrolls)
{
    // An empty record list gives the factory kit. Its 8 strips need 105 * 8 + 4 = 844 pixels,
    // which is more than the 800-pixel viewport. The view therefore scrolls sideways only.
    EditorRig rig (std::vector<TestRecord> {}); // the factory kit: 7 drums and "Master"
    auto& v = rig.main().mixerView;
    ASSERT_EQ (v.strips.size(), 8);
    EXPECT_EQ (v.stripHolder.getWidth(), 105 * 8 + 4);
    EXPECT_TRUE (v.viewport.canScrollHorizontally());
    EXPECT_TRUE (v.viewport.isHorizontalScrollBarShown());
    EXPECT_FALSE (v.viewport.canScrollVertically());
}

TEST (Mixer, FaderPanAndWidthReachTheEngine)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& s = *stripNamed (rig.main(), "Snare");
    auto* snare = rig.drum ("Snare");

    // A synchronous notification makes the change visible in the same call. Each control writes
    // the strip's "FaderData" tree and the drum's engine value in that call.
    s.fader.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ ((double) s.faderData["faderVol"], -6.0);
    EXPECT_EQ ((double) snare->volume.getValue(), -6.0);
    // The strip caches the fader's normalised travel. For -6 dB this must match the slider's own
    // value-to-proportion mapping.
    EXPECT_NEAR (s.faderPosition, s.fader.valueToProportionOfLength (-6.0), 1e-6);
    s.panKnob.setValue (-40.0, juce::sendNotificationSync);
    EXPECT_EQ ((double) s.faderData["faderPan"], -40.0);
    EXPECT_EQ ((double) snare->channelStrip.pan.getValue(), -40.0);
    s.widthKnob.setValue (150.0, juce::sendNotificationSync);
    EXPECT_EQ (snare->channelStrip.width.load(), 150.0f);
    // A width change reaches only the strip's own drum. "Kick" keeps its 100 default.
    EXPECT_EQ (rig.drum ("Kick")->channelStrip.width.load(), 100.0f);

    // Double clicks: the fader to 0 dB, pan to 0, width to 100.
    struct Case { juce::Slider* knob; double reset; };
    // Each double click must land on the control's reset value. The tree and engine values are
    // then checked to follow.
    for (auto c : { Case { &s.fader, 0.0 }, Case { &s.panKnob, 0.0 }, Case { &s.widthKnob, 100.0 } })
    {
        doubleClickKnob (*c.knob);
        EXPECT_EQ (c.knob->getValue(), c.reset);
    }
    EXPECT_EQ ((double) s.faderData["faderVol"], 0.0);
    EXPECT_EQ ((double) s.faderData["faderPan"], 0.0);
    EXPECT_EQ (snare->channelStrip.width.load(), 100.0f);

    // Skews and texts: 0 dB at mid-travel, one decimal.
    EXPECT_NEAR (s.fader.proportionOfLengthToValue (0.5), 0.0, 1e-9);
    EXPECT_EQ (s.fader.getTextFromValue (-6.25), "-6.2");
    EXPECT_EQ (s.panKnob.getTextFromValue (12.34), "12.3");
    EXPECT_EQ (s.panKnob.arcMode, 1);
    EXPECT_EQ (s.widthKnob.arcMode, 1);

    // A new strip starts from the tree (volume, pan) and the drum (width, solo, mute).
    snare->channelStrip.width = 40.0f;
    snare->channelStrip.mute = true;
    s.fader.setValue (-12.0, juce::sendNotificationSync);
    rig.main().mixerView.setDrumData (rig.main().mainTree, &rig.sampler());
    auto& again = *stripNamed (rig.main(), "Snare");
    EXPECT_EQ (again.fader.getValue(), -12.0);
    EXPECT_EQ (again.widthKnob.getValue(), 40.0);
    EXPECT_TRUE (again.muteButton.getToggleState());
    EXPECT_TRUE (snare->channelStrip.mute.load());
    // After pending messages run, the drum's width is still 40. Building the new knob did not push
    // a default value back into the engine.
    settle();
    EXPECT_EQ (snare->channelStrip.width.load(), 40.0f);
}

TEST (Mixer, SoloAndMuteColoursAndFlags)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& s = *stripNamed (rig.main(), "Tom");
    auto* tom = rig.drum ("Tom");
    const auto white16 = juce::Colours::white.withAlpha (0.16f);

    // Before its first state change a button keeps the constructor's colours.
    EXPECT_EQ (s.soloButton.textColour, juce::Colours::white);
    EXPECT_EQ (s.soloButton.backgroundColour, white16);

    // Each case pairs a button with its on-colour, the engine's atomic flag, and the strip's own
    // mirror of that flag. One click must set all of them, and a second click must clear them.
    struct Case { juce::Button* button; juce::Colour on; std::atomic<bool>* flag; bool* state; };
    for (auto c : { Case { &s.soloButton, juce::Colour (0xFFB89D5E), &tom->channelStrip.solo, &s.soloState },
                    Case { &s.muteButton, juce::Colour (0xFF804242), &tom->channelStrip.mute, &s.muteState } })
    {
        // The button is cast to the widget type to read its colour fields, which are not part of
        // the base button.
        auto& b = static_cast<KelvaneGUI::Widgets::Button&> (*c.button);
        click (b);
        EXPECT_TRUE (b.getToggleState());
        EXPECT_EQ (b.backgroundColour, c.on);
        EXPECT_EQ (b.textColour, juce::Colours::white);
        EXPECT_TRUE (c.flag->load());
        EXPECT_TRUE (*c.state);
        click (b);
        EXPECT_EQ (b.backgroundColour, white16);
        EXPECT_EQ (b.textColour, juce::Colours::white.withAlpha (0.7f));
        EXPECT_FALSE (c.flag->load());
        EXPECT_FALSE (*c.state);
    }
    // Soloing and unsoloing "Tom" never touched another drum's solo flag.
    EXPECT_FALSE (rig.drum ("Kick")->channelStrip.solo.load());
}

TEST (Mixer, OutputMenuRoutesTheDrum)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& menus = rig.menus;
    auto& m = rig.main();
    auto& s = *stripNamed (m, "Snare");
    auto* snare = rig.drum ("Snare");

    // A single click on the box opens one menu, lights the box, marks the menu as open, and
    // selects the strip.
    clickOutputBox (s);
    ASSERT_EQ (menus.shown.size(), 1u);
    EXPECT_TRUE (s.outputHover);
    EXPECT_TRUE (s.outputMenuOpen);
    EXPECT_TRUE (s.selected); // the click selects the strip too
    EXPECT_EQ (m.drumFXControl.drumName, "Snare");
    auto& menu = menus.shown.back().menu;
    // The menu has 16 entries. Entry 0 is "Master", and entry n is "Stereo n", so choosing "Stereo
    // 3" routes to channel 3. The new drum's default channel 0 is ticked.
    EXPECT_EQ (RecordedMenus::describe (menu),
               "Master|Stereo 1|Stereo 2|Stereo 3|Stereo 4|Stereo 5|Stereo 6|Stereo 7|Stereo 8|Stereo 9|Stereo 10|"
               "Stereo 11|Stereo 12|Stereo 13|Stereo 14|Stereo 15");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        EXPECT_EQ (it.getItem().isTicked, it.getItem().text == "Master") << it.getItem().text;
        EXPECT_TRUE (it.getItem().isEnabled);
    }

    ASSERT_TRUE (chooseItem (menu, "Stereo 3"));
    EXPECT_EQ (snare->channelStrip.outputChannel.load(), 3);
    EXPECT_EQ (s.outputChannel, 3);
    EXPECT_FALSE (s.outputHover);
    // The recorded menu never closes by itself, so the test ends the open state by calling
    // outputMenuClosed directly.
    s.outputMenuClosed();
    EXPECT_FALSE (s.outputMenuOpen);
    // The box reads "Stereo 3": it paints like a strip whose bus was set to 3 directly.
    auto& kick = *stripNamed (m, "Kick");
    kick.outputChannel = 3;
    kick.name = "Snare";
    kick.selected = s.selected;
    EXPECT_TRUE (sameImages (paintComponent (kick), paintComponent (s)));
    kick.outputChannel = 2;
    EXPECT_FALSE (sameImages (paintComponent (kick), paintComponent (s)));
    kick.name = "Kick";

    // The next menu ticks the current bus.
    clickOutputBox (s);
    for (juce::PopupMenu::MenuItemIterator it (menus.shown.back().menu); it.next();)
        EXPECT_EQ (it.getItem().isTicked, it.getItem().text == "Stereo 3") << it.getItem().text;

    // A bus read back from the engine outside 0..15: an empty box and nothing ticked.
    snare->channelStrip.outputChannel = 16;
    s.readBack();
    EXPECT_EQ (s.outputChannel, 16);
    clickOutputBox (s);
    for (juce::PopupMenu::MenuItemIterator it (menus.shown.back().menu); it.next();)
        EXPECT_FALSE (it.getItem().isTicked) << it.getItem().text;
    kick.outputChannel = -1;
    kick.name = "Snare";
    kick.selected = s.selected;
    kick.outputHover = s.outputHover;
    EXPECT_TRUE (sameImages (paintComponent (kick), paintComponent (s)));
}

TEST (Mixer, OutputMenuMarksBusesTheHostHasNotEnabled)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& menus = rig.menus;
    auto& s = *stripNamed (rig.main(), "Kick");

    // A bus the host has not enabled is marked by a non-empty shortcut text on its entry. The
    // entry stays enabled, so it can still be chosen.
    auto marked = [&]
    {
        clickOutputBox (s);
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (menus.shown.back().menu); it.next();)
        {
            EXPECT_TRUE (it.getItem().isEnabled) << it.getItem().text; // still selectable
            if (it.getItem().shortcutKeyDescription.isNotEmpty())
                names.add (it.getItem().text);
        }
        return names;
    };

    // Only the main output is on by default.
    auto off = marked();
    // Only output bus 0 is enabled, so 15 of the 16 entries are marked. Enabling output bus 3
    // leaves 14.
    EXPECT_EQ (off.size(), 15);
    EXPECT_FALSE (off.contains ("Master"));
    EXPECT_TRUE (off.contains ("Stereo 3"));

    ASSERT_TRUE (rig.processor->getBus (false, 3)->enable (true));
    off = marked();
    EXPECT_EQ (off.size(), 14);
    EXPECT_FALSE (off.contains ("Stereo 3"));

    // A marked bus can be chosen: the drum goes there (the host may enable it later).
    ASSERT_TRUE (chooseItem (menus.shown.back().menu, "Stereo 5"));
    EXPECT_EQ (rig.drum ("Kick")->channelStrip.outputChannel.load(), 5);
}

TEST (Mixer, MetersAndTheFaderCap)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& s = *stripNamed (rig.main(), "Kick");
    auto* kick = rig.drum ("Kick");
    // The meter and fader band runs from y 56 down to 242 on a 298-pixel strip.
    const int T = 56, S = 186; // the fader band of a 298-pixel strip

    struct Case { float level; int top, height; };
    // Levels above 1 fill the band. A level of 0.5 lights the lower 93 pixels, from y 149. A level
    // of -0.25 lights the same quarter as 0.25 would: top (int)(139.5 + 56) = 195 and height 47.
    for (auto c : { Case { 1.5f, T, S }, Case { 1.0f, T, S }, Case { 0.0f, T + S, 0 }, Case { 0.5f, T + 93, 93 },
                    Case { -0.25f, (int) (0.75f * S + T), T + S - (int) (0.75f * S + T) } })
    {
        SCOPED_TRACE (c.level);
        kick->channelStrip.meterLevel = c.level;
        s.readBack();
        EXPECT_EQ (s.meterLevel, c.level);
        // The meter is a 2-pixel column at x 23. Its top and height come from the level cached by
        // readBack.
        EXPECT_EQ (s.getMeterArea(), juce::Rectangle<int> (23, c.top, 2, c.height));
    }

    // The ticks run 14 pixels apart from y 63; the middle one is 0 dB.
    EXPECT_EQ (s.getTickY (0), 63);
    EXPECT_EQ (s.getTickY (6), 147);
    EXPECT_EQ (s.getTickY (12), 231);
    struct CapCase { double dB; int centre; };
    // The cap centre follows the fader value. +12 dB sits on the top tick and 0 dB on the middle
    // tick. -100 dB lands at 232, one pixel below the last tick.
    for (auto c : { CapCase { 12.0, 63 }, CapCase { 0.0, 147 }, CapCase { -100.0, 232 } })
    {
        SCOPED_TRACE (c.dB);
        s.fader.setValue (c.dB, juce::sendNotificationSync);
        EXPECT_EQ (s.getFaderCapCentre(), c.centre);
    }

    // A lit meter is drawn in the accent colour inside the track.
    kick->channelStrip.meterLevel = 1.0f;
    s.readBack();
    // The fader is moved to the bottom so the cap is clear of y 76. The meter pixel there can then
    // be read without the cap covering it.
    s.fader.setValue (-100.0, juce::sendNotificationSync);
    EXPECT_EQ (paintComponent (s).getPixelAt (23, T + 20), juce::Colour (0xFF76A1EA));
    kick->channelStrip.meterLevel = 0.0f;
    s.readBack();
    EXPECT_NE (paintComponent (s).getPixelAt (23, T + 20), juce::Colour (0xFF76A1EA));
}

TEST (Mixer, ReadBackAndThePadsGlow)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& m = rig.main();
    auto& s = *stripNamed (m, "Tom");
    auto* tom = rig.drum ("Tom");
    tom->channelStrip.meterLevel = 0.4f;
    tom->channelStrip.outputChannel = 7;
    tom->channelStrip.solo = true;
    tom->channelStrip.mute = true;
    // readBack runs from the editor's timer, so only pumping the message loop brings the engine's
    // values into the strip.
    pumpMessages (100); // the editor's clock
    EXPECT_EQ (s.meterLevel, 0.4f);
    EXPECT_EQ (s.outputChannel, 7);
    EXPECT_TRUE (s.soloState);
    EXPECT_TRUE (s.muteState);
    EXPECT_FALSE (s.soloButton.getToggleState()); // the buttons are not re-synchronised
    // Strip 2 is "Tom". Index 9 has no strip and reads as 0. A level of 0.4 on the third pad gives
    // a glow of 1.12, and an idle pad stays at 1.0.
    EXPECT_EQ (m.mixerView.getStripLevel (2), 0.4f);
    EXPECT_EQ (m.mixerView.getStripLevel (9), 0.0f);
    EXPECT_NEAR (m.drumView.buttons[2]->glow, 1.12f, 1e-6f);
    EXPECT_EQ (m.drumView.buttons[0]->glow, 1.0f);
}

TEST (Mixer, OutputBoxHighlight)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& s = *stripNamed (rig.main(), "Kick");
    const auto inBox = s.outputArea.getCentre().toFloat();
    // Moving the pointer over the box lights it, and moving it off turns it off. The box edge near
    // x 8 is then painted in a darker shade.
    s.mouseMove (mouseEvent (s, {}, inBox));
    EXPECT_TRUE (s.outputHover);
    EXPECT_EQ (paintComponent (s).getPixelAt (8, s.outputArea.getY() + 2),
               juce::Colour (0xFF76A1EA).darker (0.4f));
    s.mouseMove (mouseEvent (s, {}, { 50, 50 }));
    EXPECT_FALSE (s.outputHover);

    // While the menu is open the box stays lit when the pointer leaves the strip.
    clickOutputBox (s);
    // While the menu is open, the pointer leaving the strip keeps the box lit. Once
    // outputMenuClosed has run, the same exit event turns it off.
    s.mouseExit (mouseEvent (s, {}, { -5, -5 }));
    EXPECT_TRUE (s.outputHover);
    s.outputMenuClosed();
    EXPECT_FALSE (s.outputHover);
    s.mouseExit (mouseEvent (s, {}, { -5, -5 }));
    EXPECT_FALSE (s.outputHover);
}

TEST (Mixer, AStripWithoutItsDrumStillMoves)
{
    EditorRig rig (toneDrums (fourDrums));
    // A copy of the tree's second child is renamed to a drum the sampler lacks. Every control
    // change then reaches only the copied tree, and no drum is touched.
    auto node = rig.main().mainTree.getChild (1).createCopy();
    node.getChildWithName ("DrumData").setProperty ("drumName", "Cowbell", nullptr);
    Mixer strip (node, &rig.sampler(), {});
    strip.setSize (101, 298);
    strip.widthKnob.setValue (10.0, juce::sendNotificationSync);
    strip.fader.setValue (-3.0, juce::sendNotificationSync);
    click (strip.soloButton);
    // Choosing an output still updates the strip's own channel. The loop below confirms that no
    // drum's width, solo or output moved.
    strip.onOutputChosen (4);
    strip.readBack();
    EXPECT_EQ ((double) node.getChildWithName ("FaderData")["faderVol"], -3.0);
    EXPECT_EQ (strip.outputChannel, 4);
    for (auto* d : SamplerTestAccess (rig.sampler()).drums)
    {
        EXPECT_EQ (d->channelStrip.width.load(), 100.0f) << d->name;
        EXPECT_FALSE (d->channelStrip.solo.load()) << d->name;
        EXPECT_EQ (d->channelStrip.outputChannel.load(), 0) << d->name;
    }

    // No sampler and no children at all: nothing to find, nothing breaks.
    Mixer bare (juce::ValueTree ("MainData"), nullptr, {});
    bare.setSize (101, 298);
    bare.readBack();
    bare.fader.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (bare.name, "");
    paintComponent (bare);
}

TEST (Mixer, KnobBubblesShowUnderTheirKnobsInTheStrip)
{
    EditorRig rig (toneDrums (fourDrums));
    auto& s = *stripNamed (rig.main(), "Kick");
    // Hovering the width knob shows the strip's shared value bubble. It is centred under the knob
    // and shows the value at one decimal.
    s.widthKnob.setValue (150.0, juce::sendNotificationSync);
    s.widthKnob.mouseEnter (mouseEvent (s.widthKnob, {}, { 5, 5 }));
    ASSERT_TRUE (s.valueBubble.isVisible());
    EXPECT_EQ (s.valueBubble.getParentComponent(), &s);
    EXPECT_EQ (s.valueBubble.getBounds().getCentreX(), s.widthKnob.getBounds().getCentreX());
    EXPECT_EQ (s.valueBubble.getY(), s.widthKnob.getBottom()); // the window body sits 40 below the window's top
    EXPECT_EQ (s.valueBubble.bubbleText, "150.0");
    s.widthKnob.mouseExit (mouseEvent (s.widthKnob, {}, { 5, 5 }));
    EXPECT_FALSE (s.valueBubble.isVisible());

    // The fader's bubble would reach below the strip: it is lifted inside.
    s.fader.mouseEnter (mouseEvent (s.fader, {}, { 5, 5 }));
    // Placed under the fader, the bubble would pass the strip's bottom. It is moved up so its
    // bottom sits 4 pixels inside the strip.
    EXPECT_EQ (s.valueBubble.getBottom(), s.getHeight() - 4);
}
