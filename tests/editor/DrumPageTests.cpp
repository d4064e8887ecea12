// The drum edit page: the pad grid, auditions through the MIDI map, selection and the
// drum panel, the list boxes, and a picture of the page on the factory kit.
#include "EditorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace vantrel::test;

namespace
{
// Audition gain is velocity raised to this power: velocity 0.5 gives 0.5^1.1111112, about 0.463.
constexpr float velocityExponent = 1.1111112f;

/** A "MainTree" of `count` drums named "Drum 1".., each with one articulation, plus "Master". */
juce::ValueTree padTree (int count, bool withMaster = true)
{
    // Each drum becomes a "MainData" node with id = name, holding "DrumData" whose "Articulations"
    // child maps "<name> hit" to the note; Drum k gets note 29 + k, so Drum 3 gets 32.
    juce::ValueTree tree ("MainTree");
    auto add = [&] (const juce::String& name, int note)
    {
        juce::ValueTree drumData ("DrumData");
        drumData.setProperty ("drumName", name, nullptr);
        drumData.setProperty ("drumImage", name + "Nowhere", nullptr);
        drumData.setProperty ("drumPack", "Nowhere", nullptr);
        drumData.setProperty ("note", note, nullptr);
        juce::ValueTree articulations ("Articulations");
        // "Master" has note -1 and gets an empty Articulations node.
        if (note >= 0)
            articulations.setProperty (juce::Identifier (name + " hit"), note, nullptr);
        drumData.appendChild (articulations, nullptr);
        juce::ValueTree node ("MainData");
        node.setProperty ("id", name, nullptr);
        node.appendChild (drumData, nullptr);
        tree.appendChild (node, nullptr);
    };
    for (int i = 0; i < count; ++i)
        add ("Drum " + juce::String (i + 1), 30 + i);
    if (withMaster)
        add ("Master", -1);
    return tree;
}

/** The three panels and the pad view, wired as the main view wires them. */
struct DrumPage
{
    // Member order matters: the panels take `popups` in their constructors and the view takes the
    // panels' addresses, so each must be built before its user.
    KelvaneGUI::Widgets::PopupManager popups;
    DrumEditControl edit { popups };
    DrumVelocityControl velocity { popups };
    DrumASDRControl asdr { popups };
    DrumView view { &edit, &velocity, &asdr };

    explicit DrumPage (int w = 820, int h = 342) { view.setBounds (0, 0, w, h); }

    // Pads sit in a holder component, so their bounds are converted into the view's coordinates
    // before they are compared.
    juce::Rectangle<int> padBounds (int i)
    {
        auto* pad = view.buttons[i];
        return view.getLocalArea (pad->getParentComponent(), pad->getBounds());
    }
};

juce::StringArray padNames (const DrumView& v)
{
    juce::StringArray names;
    for (auto* pad : v.buttons)
        names.add (pad->name);
    return names;
}

// Returns -1 when no pad is selected and -2 when more than one is.
int selectedPad (const DrumView& v)
{
    int found = -1;
    for (int i = 0; i < v.buttons.size(); ++i)
        if (v.buttons[i]->selected)
        {
            if (found >= 0)
                return -2; // more than one
            found = i;
        }
    return found;
}

/** Single-sample drums: every hit starts one voice at gain velocity^1.1111112. */
std::vector<TestRecord> auditionKit()
{
    auto kick = KitFileBuilder::articulation ("Kick", 35, 1, 3000);
    kick.image = KitFileBuilder::png (40, 30);
    TestRecord hats;
    for (auto [name, note] : { std::pair<const char*, int> { "Hat Open", 46 }, { "Hat Closed", 42 }, { "Pedal", 44 } })
        hats.articulations.push_back (KitFileBuilder::articulation (name, note, 1, 3000));
    hats.forceMulti = true;
    return { TestRecord { { kick } }, TestRecord { { KitFileBuilder::articulation ("Snare", 38, 1, 3000) } }, hats,
             TestRecord { { KitFileBuilder::articulation ("Tom", 45, 1, 3000) } } };
}

/** Drums learn their playback rate from the audio blocks: one block after every load. */
void runOneBlock (EditorRig& rig)
{
    // One silent 512-sample block with no MIDI is enough for the drums to learn the rate.
    juce::AudioBuffer<float> buffer (rig.processor->getTotalNumOutputChannels(), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    rig.processor->processBlock (buffer, midi);
}

void forgetHits (Sampler& s)
{
    // Emptied before each hit so that a later check sees only the voices that hit started.
    for (auto* d : SamplerTestAccess (s).drums)
        d->lastHitVoices.clearQuick();
}

juce::Image paintRowOf (juce::ListBoxModel& model, int row, bool selected = false)
{
    // Paints one 200 x 22 row onto a transparent image, so rows can be compared pixel by pixel.
    juce::Image image (juce::Image::ARGB, 200, 22, true);
    juce::Graphics g (image);
    model.paintListBoxItem (row, g, 200, 22, selected);
    return image;
}
} // namespace

//==============================================================================
// The pad grid

TEST (DrumPage, PadGrid)
{
    struct Case
    {
        int pads;
        int columns;
        juce::Point<int> first;
    };
    // Pads are 84 x 116 with a 108 / 140 pitch (gaps of 24) and are centred in 820 x 342: three
    // pads span 3*84 + 2*24 = 300, so x = (820 - 300) / 2 = 260, and one row gives y = (342 - 116)
    // / 2 = 113.
    const Case cases[] = {
        { 10, 7, { 44, 43 } }, // two rows of seven and three, the 748 x 272 grid at (36, 35)
        { 14, 7, { 44, 43 } },
        { 7, 7, { 44, 113 } }, // one row
        { 3, 3, { 260, 113 } },
        { 1, 1, { 368, 113 } }, // centred
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pads) + " pads");
        DrumPage page;
        page.view.setDrumData (padTree (c.pads), nullptr);
        ASSERT_EQ (page.view.buttons.size(), c.pads);
        for (int k = 0; k < c.pads; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_EQ (page.view.buttons[k]->name, "Drum " + juce::String (k + 1));
            const juce::Rectangle<int> expected (c.first.x + (k % c.columns) * 108, c.first.y + (k / c.columns) * 140,
                                                 84, 116);
            EXPECT_EQ (page.padBounds (k), expected);
            // The view is not on screen here, so only visibility can be checked; showing follows
            // only when the view shows.
            EXPECT_TRUE (page.view.buttons[k]->isShowing() || ! page.view.isShowing());
            EXPECT_TRUE (page.view.buttons[k]->isVisible());
        }
    }

    // The numbers spelled out for ten pads.
    DrumPage page;
    page.view.setDrumData (padTree (10), nullptr);
    EXPECT_EQ (page.padBounds (0), juce::Rectangle<int> (44, 43, 84, 116));
    // Pad 6 ends the first row at 44 + 6*108 = 692; pad 9 is the third pad of row two at 44 +
    // 2*108 = 260, y = 43 + 140 = 183.
    EXPECT_EQ (page.padBounds (6), juce::Rectangle<int> (692, 43, 84, 116));
    EXPECT_EQ (page.padBounds (7), juce::Rectangle<int> (44, 183, 84, 116));
    EXPECT_EQ (page.padBounds (9), juce::Rectangle<int> (260, 183, 84, 116));

    // A pad's picture and name areas.
    auto* pad = page.view.buttons[0];
    // The picture is the top 84 x 84 square and the name takes the 32 pixels below it.
    EXPECT_EQ (pad->imageArea, juce::Rectangle<int> (0, 0, 84, 84));
    EXPECT_EQ (pad->textArea, juce::Rectangle<int> (0, 84, 84, 32));

    // The grid follows the view's size.
    // The grid follows the view's size: at 500 x 500, four columns and three rows, the
    // 424 x 412 grid at (38, 44).
    page.view.setSize (500, 500);
    // Pad 9 at four columns sits at column 9 % 4 = 1 and row 9 / 4 = 2, so x = 46 + 108 = 154 and
    // y = 52 + 2*140 = 332.
    EXPECT_EQ (page.padBounds (0), juce::Rectangle<int> (46, 52, 84, 116));
    EXPECT_EQ (page.padBounds (4), juce::Rectangle<int> (46, 192, 84, 116));
    EXPECT_EQ (page.padBounds (9), juce::Rectangle<int> (154, 332, 84, 116));
}

TEST (DrumPage, PadsThatNeedMoreRowsKeepTheirSizeAndOrder)
{
    // 21 and 40 pads do not fit in 342 pixels of height, so the grid has to grow downwards.
    for (int pads : { 21, 40 })
    {
        SCOPED_TRACE (pads);
        DrumPage page;
        page.view.setDrumData (padTree (pads), nullptr);
        ASSERT_EQ (page.view.buttons.size(), pads);

        juce::Rectangle<int> all;
        for (int k = 0; k < pads; ++k)
        {
            auto* pad = page.view.buttons[k];
            EXPECT_EQ (pad->getWidth(), 84);
            EXPECT_EQ (pad->getHeight(), 116);
            EXPECT_EQ (pad->name, "Drum " + juce::String (k + 1));
            all = k == 0 ? pad->getBounds() : all.getUnion (pad->getBounds());
            if (k > 0)
            {
                auto prev = page.view.buttons[k - 1]->getBounds();
                auto here = pad->getBounds();
                // Consecutive pads either step 108 to the right in the same row or start a new row
                // 140 lower.
                const bool sameRow = here.getY() == prev.getY();
                if (sameRow)
                    EXPECT_EQ (here.getX() - prev.getX(), 108);
                else
                    EXPECT_EQ (here.getY() - prev.getY(), 140);
                // Each pad is checked against every earlier one for overlap.
                for (int j = 0; j < k; ++j)
                    EXPECT_FALSE (page.view.buttons[j]->getBounds().intersects (here)) << j << " and " << k;
            }
        }
        // Every pad lies inside what the pads' holder offers to scroll over.
        auto* holder = page.view.buttons[0]->getParentComponent();
        ASSERT_NE (holder, nullptr);
        EXPECT_TRUE (holder->getLocalBounds().contains (all)) << all.toString() << " in " << holder->getBounds().toString();
        // The pads reach below the view, which shows the holder is scrolled rather than the pads
        // squeezed.
        EXPECT_GT (all.getBottom(), page.view.getHeight()); // it does not fit: scrolling is needed
        EXPECT_GE (all.getX(), 0);
    }
}

TEST (DrumPage, MasterOnlyTreeYieldsNoPadsAndKeepsThePanels)
{
    DrumPage page;
    page.view.setDrumData (padTree (3), nullptr);
    EXPECT_EQ (padNames (page.view), juce::StringArray ({ "Drum 1", "Drum 2", "Drum 3" }));
    EXPECT_EQ (selectedPad (page.view), 0);
    EXPECT_EQ (page.edit.drumName, "Drum 1");
    EXPECT_EQ (page.edit.articulationList.names, juce::StringArray ({ "Drum 1 hit" }));

    // A tree with only "Master" clears the pads but leaves the panel showing the last selected
    // drum.
    page.view.setDrumData (padTree (0), nullptr);
    EXPECT_TRUE (page.view.buttons.isEmpty());
    EXPECT_EQ (page.edit.drumName, "Drum 1");
    EXPECT_EQ (page.edit.articulationList.names, juce::StringArray ({ "Drum 1 hit" }));
    EXPECT_EQ (page.edit.articulationList.notes, juce::Array<int> ({ 30 }));

    // An empty tree and one without "Master" behave alike.
    page.view.setDrumData (juce::ValueTree ("MainTree"), nullptr);
    EXPECT_TRUE (page.view.buttons.isEmpty());
    // Without "Master" every drum node still becomes a pad.
    page.view.setDrumData (padTree (2, false), nullptr);
    EXPECT_EQ (padNames (page.view), juce::StringArray ({ "Drum 1", "Drum 2" }));

    // Panels before the first selection: nothing shown, nothing crashes.
    DrumPage fresh;
    // Before any selection the panel has no name and no picture, yet still paints something.
    EXPECT_EQ (fresh.edit.drumName, "");
    EXPECT_FALSE (fresh.edit.drumImage.isValid());
    fresh.edit.setBounds (0, 0, 239, 160);
    EXPECT_GT (maxAlpha (paintComponent (fresh.edit)), 0);
}

TEST (DrumPage, DrumButtonWithoutSamplerStillSelects)
{
    DrumPage page;
    page.view.setDrumData (padTree (4), nullptr);
    auto* pad = page.view.buttons[2];
    // Releasing on a pad selects it even with no sampler; pad 2 is "Drum 3" with note 32.
    pad->mouseUp (mouseEvent (*pad, {}, { 10.0f, 10.0f }));
    EXPECT_EQ (selectedPad (page.view), 2);
    EXPECT_EQ (page.edit.drumName, "Drum 3");
    EXPECT_EQ (page.edit.articulationList.notes, juce::Array<int> ({ 32 }));
    // Other event codes are ignored.
    page.view.callback (page.view.buttons[0], 1);
    // Event code 1 left the selection on pad 2; code 0 is the one that selects, as used further
    // down.
    EXPECT_EQ (selectedPad (page.view), 2);
}

//==============================================================================
// Auditions

TEST (DrumPage, PadReleaseHeightSetsTheVelocityThroughTheMidiMap)
{
    EditorRig rig (auditionKit());
    runOneBlock (rig);
    auto& s = rig.sampler();
    auto& view = rig.main().drumView;
    ASSERT_EQ (padNames (view), juce::StringArray ({ "Kick", "Snare", "Hat Open", "Tom" }));

    // The Snare now answers to incoming note 60, and the Tom to 38, the Snare's kit note.
    s.midiMap[38]->remappedNote = 60;
    // Had the pad sent the Snare's raw kit note 38, the Tom would sound; the test expects only the
    // Snare, so the pad's note goes through the map.
    s.midiMap[45]->remappedNote = 38;

    auto* pad = view.buttons[1];
    ASSERT_EQ (pad->getHeight(), 116);
    struct Case { float y; float velocity; };
    // Velocity is 1 - y / height, clamped to 0..1: y 29 gives 1 - 29/116 = 0.75 (gain about
    // 0.727), while y -40 gives 1 and y 300 gives 0.
    const Case cases[] = { { 0.0f, 1.0f }, { 116.0f, 0.0f }, { 58.0f, 0.5f }, { 29.0f, 0.75f },
                           { -40.0f, 1.0f }, { 300.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        forgetHits (s);
        pad->mouseUp (mouseEvent (*pad, {}, { 30.0f, c.y }));
        auto* snare = rig.drum ("Snare");
        // Single-sample drums start exactly one voice per hit.
        ASSERT_EQ (snare->lastHitVoices.size(), 1);
        EXPECT_NEAR (snare->lastHitVoices[0]->gainLeft, std::pow (c.velocity, velocityExponent), 1.0e-5);
        EXPECT_TRUE (rig.drum ("Tom")->lastHitVoices.isEmpty());
        EXPECT_TRUE (rig.drum ("Kick")->lastHitVoices.isEmpty());
        EXPECT_EQ (selectedPad (view), 1);
    }
}

TEST (DrumPage, NotesOutsideTheMapPlayNothing)
{
    EditorRig rig (auditionKit());
    runOneBlock (rig);
    auto& s = rig.sampler();
    auto& view = rig.main().drumView;
    auto* pad = view.buttons[0];
    // The Kick's DrumData is edited in place by each case.
    auto drumData = pad->mainData.getChildWithName ("DrumData");

    struct Case { const char* what; juce::var note; int remapped; };
    // Each case puts either the kit note or its map entry outside 0..127, or removes the note
    // altogether.
    const Case cases[] = { { "kit note -1", -1, 35 }, { "kit note 127", 127, 35 }, { "kit note 500", 500, 35 },
                           { "no note", juce::var(), 35 }, { "remapped to -1", 35, -1 },
                           { "remapped to 128", 35, 128 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        s.midiMap[35]->remappedNote = c.remapped;
        if (c.note.isVoid())
            drumData.removeProperty ("note", nullptr);
        else
            drumData.setProperty ("note", c.note, nullptr);
        // Selecting another pad first shows that the click below still changes the selection.
        view.callback (view.buttons[3], 0);
        forgetHits (s);
        pad->mouseUp (mouseEvent (*pad, {}, { 30.0f, 10.0f }));
        for (auto* d : SamplerTestAccess (s).drums)
            EXPECT_TRUE (d->lastHitVoices.isEmpty()) << d->name;
        EXPECT_EQ (selectedPad (view), 0); // the click still selects
        // A direct audition of the same note must stay silent too; with no note the call is made
        // with 0, and its result is not checked.
        rig.main().auditionNote (c.note.isVoid() ? 0 : (int) c.note, 1.0f);
        if (! c.note.isVoid())
        {
            for (auto* d : SamplerTestAccess (s).drums)
                EXPECT_TRUE (d->lastHitVoices.isEmpty()) << d->name;
        }
    }

    // "no note" reads as note 0, which no drum of this kit answers to; the map entry back to normal plays.
    s.midiMap[35]->remappedNote = 35;
    drumData.setProperty ("note", 35, nullptr);
    forgetHits (s);
    // A click at the top gives velocity 1, and 1 raised to any power is exactly 1.
    pad->mouseUp (mouseEvent (*pad, {}, { 30.0f, 0.0f }));
    ASSERT_EQ (rig.drum ("Kick")->lastHitVoices.size(), 1);
    EXPECT_EQ (rig.drum ("Kick")->lastHitVoices[0]->gainLeft, 1.0f);
}

//==============================================================================
// Selection and the drum panel

TEST (DrumPage, SelectionShowsTheDrumInThePanel)
{
    EditorRig rig (auditionKit());
    auto& m = rig.main();
    auto& view = m.drumView;
    auto& edit = m.drumEditControl;
    // Opening the editor already selects the first pad.
    EXPECT_EQ (selectedPad (view), 0);
    EXPECT_EQ (edit.drumName, "Kick");

    // The Kick's picture reaches the cache from the drum's own job.
    const auto key = juce::String ("KickTest Kit").hashCode64();
    // The cache key hashes drum name plus kit name, here "Kick" + "Test Kit".
    ASSERT_TRUE (pumpUntil ([&] { return juce::ImageCache::getFromHashCode (key).isValid(); }));

    struct Case { int pad; const char* name; juce::StringArray names; juce::Array<int> notes; bool picture; };
    // Only the Kick has a picture, because only that record was given an image.
    const Case cases[] = {
        { 2, "Hat Open", { "Hat Open", "Hat Closed", "Pedal" }, { 46, 42, 44 }, false },
        { 1, "Snare", { "Snare" }, { 38 }, false },
        { 0, "Kick", { "Kick" }, { 35 }, true },
        { 3, "Tom", { "Tom" }, { 45 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* pad = view.buttons[c.pad];
        pad->mouseUp (mouseEvent (*pad, {}, { 30.0f, 100.0f }));
        EXPECT_EQ (selectedPad (view), c.pad);
        EXPECT_EQ (edit.drumName, c.name);
        EXPECT_EQ (edit.drumData["drumPack"].toString(), "Test Kit");
        EXPECT_EQ (edit.articulationList.names, c.names);
        EXPECT_EQ (edit.articulationList.notes, c.notes);
        EXPECT_EQ (edit.articulationList.list.getModel()->getNumRows(), c.names.size());
        EXPECT_EQ (edit.drumImage.isValid(), c.picture);
        if (c.picture)
        {
            EXPECT_EQ (edit.drumImage.getWidth(), 40);
            EXPECT_EQ (edit.drumImage.getHeight(), 30);
        }
    }

    // Selecting changes nothing in the tree.
    const auto copy = m.mainTree.createCopy();
    view.buttons[1]->mouseUp (mouseEvent (*view.buttons[1], {}, { 30.0f, 100.0f }));
    // Selecting a pad leaves the tree unchanged.
    EXPECT_TRUE (m.mainTree.isEquivalentTo (copy));

    // Every rebuild selects the first pad again.
    m.updateLoadDrumKit();
    // A rebuild selects the first pad again and brings back its picture from the cache.
    EXPECT_EQ (selectedPad (view), 0);
    EXPECT_EQ (edit.drumName, "Kick");
    EXPECT_TRUE (edit.drumImage.isValid());
    EXPECT_TRUE (view.buttons[0]->image.isValid());
}

TEST (DrumPage, ArticulationClickVelocity)
{
    EditorRig rig (auditionKit());
    runOneBlock (rig);
    auto& m = rig.main();
    auto* hats = m.drumView.buttons[2];
    hats->mouseUp (mouseEvent (*hats, {}, { 30.0f, 100.0f }));
    auto& list = m.drumEditControl.articulationList;
    // 142 pixels is the width from the panel layout, and velocity is measured against it.
    ASSERT_EQ (list.getWidth(), 142);

    // The audition the main view installed plays the clicked articulation through the map.
    rig.sampler().midiMap[42]->remappedNote = 70;
    forgetHits (rig.sampler());
    // Row 1 is Hat Closed, note 42, remapped to 70; a click at x = 142 spans the full width, so
    // velocity is 1 and the voice plays note 70.
    list.listBoxItemClicked (1, mouseEvent (list, {}, { 142.0f, 5.0f }));
    auto* drum = rig.drum ("Hat Open");
    ASSERT_EQ (drum->lastHitVoices.size(), 1);
    EXPECT_EQ (drum->lastHitVoices[0]->getCurrentlyPlayingNote(), 70);
    EXPECT_NEAR (drum->lastHitVoices[0]->gainLeft, 1.0f, 1.0e-6);

    std::vector<std::pair<int, float>> heard;
    list.onArticulationClicked = [&] (int note, float v) { heard.push_back ({ note, v }); };

    struct Case { int row; float x; int note; float velocity; };
    // Velocity is the cube root of x / width, clamped to 0..1: x = 71 gives cbrt (0.5) =
    // 0.7937005. Rows outside the list still call back, with note 0.
    const Case cases[] = {
        { 0, 0.0f, 46, 0.0f }, { 1, 142.0f, 42, 1.0f }, { 2, 400.0f, 44, 1.0f }, { 0, -30.0f, 46, 0.0f },
        { 1, 71.0f, 42, 0.7937005f }, { 2, 36.0f, 44, std::cbrt (36.0f / 142.0f) }, { 7, 71.0f, 0, 0.7937005f },
        { -1, 142.0f, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.row) + " at " + juce::String (c.x));
        heard.clear();
        list.listBoxItemClicked (c.row, mouseEvent (list, {}, { c.x, 5.0f }));
        ASSERT_EQ (heard.size(), 1u);
        EXPECT_EQ (heard[0].first, c.note);
        EXPECT_NEAR (heard[0].second, c.velocity, 1.0e-4);
    }

    // Unset: nothing happens.
    list.onArticulationClicked = nullptr;
    // With no handler set, a click must simply do nothing.
    list.listBoxItemClicked (0, mouseEvent (list, {}, { 71.0f, 5.0f }));
}

TEST (DrumPage, DrumPanelLayout)
{
    KelvaneGUI::Widgets::PopupManager popups;
    DrumEditControl edit (popups);
    edit.setBounds (0, 0, 239, 160);
    // At 239 x 160 the picture is an 87-pixel square at (2, 37) and the list fills (93, 41, 142,
    // 79).
    EXPECT_EQ (edit.imageArea, juce::Rectangle<int> (2, 37, 87, 87));
    EXPECT_EQ (edit.articulationList.getBounds(), juce::Rectangle<int> (93, 41, 142, 79));

    // Too small for a picture: no negative sizes.
    edit.setBounds (0, 0, 40, 10);
    // On a 40 x 10 panel the sizes bottom out at 0 instead of going negative.
    EXPECT_GE (edit.imageArea.getWidth(), 0);
    EXPECT_GE (edit.articulationList.getWidth(), 0);
    EXPECT_GE (edit.articulationList.getHeight(), 0);
    paintComponent (edit);

    DrumVelocityControl velocity (popups);
    velocity.setBounds (241, 0, 286, 160);
    // Both lists are inset 8 pixels on every side: 286 - 16 = 270 and 160 - 16 = 144.
    EXPECT_EQ (velocity.kitList.getBounds(), juce::Rectangle<int> (8, 8, 270, 144));
    DrumASDRControl asdr (popups);
    asdr.setBounds (531, 0, 286, 160);
    EXPECT_EQ (asdr.pieceList.getBounds(), juce::Rectangle<int> (8, 8, 270, 144));
    // The spinner is centred on the list, 8 + (270 - 32) / 2 = 127 and 8 + (144 - 32) / 2 = 64,
    // and is hidden to begin with.
    EXPECT_EQ (asdr.pieceSpinner.getBounds(), juce::Rectangle<int> (127, 64, 32, 32));
    EXPECT_FALSE (asdr.pieceSpinner.isVisible());
}

//==============================================================================
// List boxes

TEST (DrumPage, KitListCallbacks)
{
    KitListBox list;
    list.setSize (200, 100);
    list.kits.add ({ "Alpha", juce::File ("/kits/Alpha.drm") });
    list.kits.add ({ "Beta", juce::File ("/kits/Beta.drm") });
    EXPECT_EQ (list.getNumRows(), 2);

    std::vector<KitInfo> clicked, doubled;
    // Unset callbacks: nothing happens.
    list.listBoxItemClicked (0, mouseEvent (list, {}));
    list.listBoxItemDoubleClicked (0, mouseEvent (list, {}));
    list.onKitClicked = [&] (KitInfo k) { clicked.push_back (k); };
    list.onKitDoubleClicked = [&] (KitInfo k) { doubled.push_back (k); };

    struct Case { int row; const char* name; juce::File file; };
    // Rows outside the list still fire both callbacks, with an empty name and an empty File.
    const Case cases[] = { { 1, "Beta", juce::File ("/kits/Beta.drm") }, { 0, "Alpha", juce::File ("/kits/Alpha.drm") },
                           { 2, "", {} }, { -1, "", {} }, { 1000, "", {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        clicked.clear();
        doubled.clear();
        list.listBoxItemClicked (c.row, mouseEvent (list, {}));
        ASSERT_EQ (clicked.size(), 1u);
        EXPECT_TRUE (doubled.empty());
        EXPECT_EQ (clicked[0].name, c.name);
        EXPECT_EQ (clicked[0].file, c.file);
        // The double click is sent with a click count of 2.
        list.listBoxItemDoubleClicked (c.row, mouseEvent (list, {}, { 5.0f, 5.0f }, 2));
        ASSERT_EQ (doubled.size(), 1u);
        EXPECT_EQ (doubled[0].name, c.name);
        EXPECT_EQ (doubled[0].file, c.file);
    }
}

TEST (DrumPage, PieceListCallbacks)
{
    KitPieceListBox list;
    list.setSize (200, 100);
    list.kitPieces.add ({ "Clap", juce::File ("/kits/Other.drm"), 39 });
    EXPECT_EQ (list.getNumRows(), 1);

    int calls = 0;
    KitPieceInfo last { "unset", juce::File ("/x"), 99 };
    list.onPieceDoubleClicked = [&] (KitPieceInfo p) { ++calls; last = p; };

    // A single click does nothing.
    list.listBoxItemClicked (0, mouseEvent (list, {}));
    // The piece list reacts to double clicks only.
    EXPECT_EQ (calls, 0);

    list.listBoxItemDoubleClicked (0, mouseEvent (list, {}, { 5.0f, 5.0f }, 2));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last.drumName, "Clap");
    EXPECT_EQ (last.drumNote, 39);
    EXPECT_EQ (last.kitFile, juce::File ("/kits/Other.drm"));

    // Rows outside the list still call back, with an empty piece; with the earlier call that makes
    // four calls in all.
    for (int row : { 1, -1, 50 })
    {
        list.listBoxItemDoubleClicked (row, mouseEvent (list, {}, { 5.0f, 5.0f }, 2));
        EXPECT_EQ (last.drumName, "");
        EXPECT_EQ (last.drumNote, 0);
        EXPECT_EQ (last.kitFile, juce::File());
    }
    EXPECT_EQ (calls, 4);
}

TEST (DrumPage, ListRowsShowTheirTexts)
{
    // The three lists draw rows alike: a row is known by comparing it with another list's
    // row of the expected text.
    KitListBox kits;
    KitPieceListBox pieces;
    ArticulationListBox articulations;
    kits.kits.add ({ "35 : Kick", {} });
    kits.kits.add ({ "Clap", {} });
    kits.kits.add ({ "", {} });
    kits.kits.add ({ "0 : ", {} });
    pieces.kitPieces.add ({ "Clap", {}, 39 });
    pieces.kitPieces.add ({ "Clap", {}, 40 });
    articulations.names = { "Kick", "Snare" };
    articulations.notes = { 35, 38 };

    // The row's text.
    EXPECT_TRUE (sameImages (paintRowOf (articulations, 0), paintRowOf (kits, 0)));
    EXPECT_TRUE (sameImages (paintRowOf (pieces, 1), paintRowOf (kits, 1)));
    EXPECT_FALSE (sameImages (paintRowOf (pieces, 1), paintRowOf (kits, 3)));
    EXPECT_FALSE (sameImages (paintRowOf (articulations, 1), paintRowOf (kits, 1)));
    // Rows outside the data: an empty text, "0 : " for articulations.
    EXPECT_TRUE (sameImages (paintRowOf (kits, 4), paintRowOf (kits, 2)));
    EXPECT_TRUE (sameImages (paintRowOf (pieces, 4), paintRowOf (kits, 2)));
    EXPECT_TRUE (sameImages (paintRowOf (articulations, 5), paintRowOf (kits, 3)));
    EXPECT_TRUE (sameImages (paintRowOf (articulations, -1), paintRowOf (kits, 3)));
    // Stripes alternate; the kit lists mark selection, the articulation list does not.
    EXPECT_FALSE (sameImages (paintRowOf (kits, 2), paintRowOf (kits, 5)));
    EXPECT_FALSE (sameImages (paintRowOf (kits, 1), paintRowOf (kits, 1, true)));
    EXPECT_FALSE (sameImages (paintRowOf (pieces, 1, true), paintRowOf (pieces, 1)));
    EXPECT_FALSE (sameImages (paintRowOf (pieces, 1, true), paintRowOf (kits, 1, true)));
    EXPECT_TRUE (sameImages (paintRowOf (articulations, 0, true), paintRowOf (articulations, 0)));
}

//==============================================================================
// The page on the factory kit, for a person to look at

TEST (DrumPage, SnapshotOnTheFactoryKit)
{
    EditorRig rig (std::vector<TestRecord> {}, false);
    rig.processor->currentView = 0;
    auto& s = rig.sampler();
    // currentView is set to 0 before the editor opens, so it opens on the drum page.
    rig.openEditor();
    auto& m = rig.main();
    ASSERT_EQ (m.drumView.buttons.size(), 7);

    int atOpen = 0;
    for (auto* pad : m.drumView.buttons)
        atOpen += pad->image.isValid() ? 1 : 0;
    // Printed, not asserted: pictures may still be loading when the window opens.
    std::cout << "[ pictures ] " << atOpen << " of 7 pads had their picture when the window opened\n";

    // Every drum's picture reaches the cache from the drum's own job.
    auto cached = [&]
    {
        for (auto* d : SamplerTestAccess (s).drums)
            if (d->name != "Master"
                && ! juce::ImageCache::getFromHashCode ((d->name + d->kitName).hashCode64()).isValid())
                return false;
        return true;
    };
    // First wait for the cache; the next check expects the open window to pick the pictures up
    // without any rebuild.
    ASSERT_TRUE (pumpUntil (cached));
    // The open window picks them up by itself.
    EXPECT_TRUE (pumpUntil ([&]
    {
        for (auto* pad : m.drumView.buttons)
            if (! pad->image.isValid())
                return false;
        return m.drumEditControl.drumImage.isValid();
    }, 5000));

    rig.editor->setSize (820, 542);
    pumpMessages (100);
    // The picture is taken at 820 x 542 after 100 ms of pumping, so layout and paints have run.
    auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
    writeSnapshot (image, "editor-drum-page.png");

    // A rebuild shows them too.
    m.updateLoadDrumKit();
    for (auto* pad : m.drumView.buttons)
        EXPECT_TRUE (pad->image.isValid()) << pad->name;
    EXPECT_TRUE (m.drumEditControl.drumImage.isValid());
    EXPECT_EQ (m.drumEditControl.drumName, "Kick");
    // The pack name shows that the panel now holds the factory kit's first drum.
    EXPECT_EQ (m.drumEditControl.drumData["drumPack"].toString(), "70s Kit");
}
