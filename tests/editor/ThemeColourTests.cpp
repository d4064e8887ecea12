// The editor draws its own colours from the theme: changing one colour of the shared
// theme changes what the open window shows, where that colour is used.
#include "EffectsPageFixture.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
using NativeGUI::NativeTheme;

/** Pixels of b that differ from a inside area. */
int pixelsChangedIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Scans the area row by row with its bottom and right edges left out, so topRow (0, 40, 820,
    // 166) covers y 40 to 205 and x 0 to 819, at most 136,120 pixels.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

/** Sets a toggle off and on again, so that its on-colour is taken afresh. */
void retoggleOn (juce::Button& b)
{
    // Both changes notify at once, and the step to off is needed because setting a button that is
    // already on to on changes nothing and sends nothing.
    b.setToggleState (false, juce::sendNotificationSync);
    b.setToggleState (true, juce::sendNotificationSync);
}

// topRow ends where lowerHalf starts (40 + 166 = 206), and lowerHalf ends at the window's height
// (206 + 336 = 542), so rows 0 to 39 are checked only by cases that use wholeWindow.
const juce::Rectangle<int> wholeWindow { 0, 0, 820, 542 }, topRow { 0, 40, 820, 166 }, lowerHalf { 0, 206, 820, 336 };
} // namespace

TEST (ThemeColours, EachColourOfTheThemeReachesTheWindowWhereItIsUsed)
{
    EditorRig rig { std::vector<TestRecord> {} }; // the factory kit, with its pictures
    // The size matches wholeWindow, so every snapshot covers the whole editor.
    rig.editor->setSize (820, 542);
    auto& m = rig.main();
    // Every pad picture and the drum picture must be loaded first, or a picture arriving between
    // two snapshots would break the stillness check below.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto* pad : m.drumView.buttons)
            if (! pad->image.isValid())
                return false;
        return m.drumEditControl.drumImage.isValid();
    }));

    // page picks the page the window shows, and area is where the changed colour must appear.
    struct Case
    {
        NativeTheme::ColourIds id;
        const char* where;
        int page;
        juce::Rectangle<int> area;
        std::function<void()> show; // brings the window to a state that shows the colour
    };
    const auto nothing = [] {};
    const auto kitSelected = [&] { m.drumVelocityControl.kitList.list.selectRow (0); };
    const auto messageShown = [&] { rig.editor->showMessage ("Could not save the preset"); };
    const auto remapped = [&]
    {
        // One remapped note, then rows are rebuilt and the list scrolled 900 pixels down.
        rig.sampler().midiMap[35]->remappedNote = 36;
        m.midiMapScreen.refreshRows();
        m.midiMapScreen.viewport.setViewPosition (0, 30 * 30);
    };
    const auto soloAndMuteOn = [&]
    {
        retoggleOn (m.mixerView.strips[0]->soloButton);
        retoggleOn (m.mixerView.strips[1]->muteButton);
    };

    // Some ids, the accent among them, have several cases, and each case checks the changed colour
    // only inside its own area on its own page.
    const Case cases[] = {
        { NativeTheme::mainBackgroundColourId, "behind the pages", 0, wholeWindow, nothing },
        { NativeTheme::pageColourId, "drum page", 0, lowerHalf, nothing },
        { NativeTheme::panelColourId, "drum page panels", 0, topRow, nothing },
        { NativeTheme::wellColourId, "drum picture", 0, topRow, nothing },
        { NativeTheme::wellOutlineColourId, "drum picture", 0, topRow, nothing },
        { NativeTheme::padColourId, "pads", 0, lowerHalf, nothing },
        { NativeTheme::padOutlineColourId, "pads", 0, lowerHalf, nothing },
        { NativeTheme::accentColourId, "selected pad", 0, lowerHalf, nothing },
        { NativeTheme::blueFaceColourId, "selected kit", 0, topRow, kitSelected },
        { NativeTheme::errorTextColourId, "message line", 0, wholeWindow, messageShown },
        { NativeTheme::messageBackgroundColourId, "message line", 0, wholeWindow, messageShown },
        { NativeTheme::messageOutlineColourId, "message line", 0, wholeWindow, messageShown },
        { NativeTheme::accentColourId, "effect list and compressor graph", 1, topRow, nothing },
        { NativeTheme::panelColourId, "effect panels", 1, topRow, nothing },
        { NativeTheme::wellColourId, "compressor graph", 1, topRow, nothing },
        { NativeTheme::pageColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::accentColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::stripColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::stripBoxColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::faderScaleColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::faderTrackColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::faderCapShadowColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::faderCapColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::faderCapGripColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::faderCapLineColourId, "mixer", 1, lowerHalf, nothing },
        { NativeTheme::soloOnColourId, "mixer", 1, lowerHalf, soloAndMuteOn },
        { NativeTheme::muteOnColourId, "mixer", 1, lowerHalf, soloAndMuteOn },
        { NativeTheme::accentColourId, "remapped rows", 2, wholeWindow, remapped },
    };

    auto& theme = rig.editor->sharedTheme->theme;
    // Twenty rounds of messages come before each snapshot so that pending repaints and updates are
    // drawn.
    const auto picture = [&]
    {
        pumpMessages (20);
        return rig.editor->createComponentSnapshot (wholeWindow, true, 1.0f);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.id) + " " + c.where);
        rig.editor->messageLine.setVisible (false); // an earlier case's message would time out in the middle
        rig.editor->onPageButtonClicked (c.page);
        // The state that shows the colour is set up before the first picture is taken.
        c.show();
        const auto before = picture();
        // Two pictures taken one after the other must match, so any difference found later comes
        // from the colour and not from something still moving.
        ASSERT_EQ (pixelsChangedIn (before, picture(), wholeWindow), 0) << "the window is still";

        const auto original = theme.findColour (c.id);
        theme.setColour (c.id, juce::Colour (0xFFFF00FF));
        // The state is shown again so that controls which read their colour on a change, such as
        // the solo and mute toggles, take the new one.
        c.show();
        const auto changed = picture();
        theme.setColour (c.id, original);
        // The old colour is shown again so that the next case starts from the window as it was.
        c.show();

        EXPECT_GT (pixelsChangedIn (before, changed, c.area), 0);
        EXPECT_EQ (pixelsChangedIn (before, picture(), wholeWindow), 0) << "the old colour is back";
    }
}

// Without the theme (a component painted on its own in a test, say) the editor's colours are
// the theme's; a colour set on a component or its parent wins.
TEST (ThemeColours, FoundWithoutTheThemeAndOverriddenByAComponent)
{
    NativeTheme theme;
    juce::Component parent, child;
    parent.addChildComponent (child);
    // The child has no look and feel of its own, and the test expects the colours found for it to
    // equal a fresh theme's.
    for (auto id : { NativeTheme::accentColourId, NativeTheme::faderCapShadowColourId, NativeTheme::mainBackgroundColourId })
        EXPECT_EQ (NativeTheme::findThemeColour (child, id), theme.findColour (id)) << std::hex << id;

    parent.setColour (NativeTheme::accentColourId, juce::Colours::red);
    EXPECT_EQ (NativeTheme::findThemeColour (child, NativeTheme::accentColourId), juce::Colours::red);
    // A colour set on the child itself wins over the one set on its parent.
    child.setColour (NativeTheme::accentColourId, juce::Colours::green);
    EXPECT_EQ (NativeTheme::findThemeColour (child, NativeTheme::accentColourId), juce::Colours::green);

    theme.setColour (NativeTheme::padColourId, juce::Colours::blue);
    // A look and feel set on the child supplies the colours that neither the child nor its parent
    // sets.
    child.setLookAndFeel (&theme);
    EXPECT_EQ (NativeTheme::findThemeColour (child, NativeTheme::padColourId), juce::Colours::blue);
    child.setLookAndFeel (nullptr);
}
