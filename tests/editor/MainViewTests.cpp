// The main view: "MainTree" and its fader binding, pages, the loading state, layout,
// the kit and piece lists' loads and scans, and when the old drums are freed.
#include "EditorFixture.h"
#include "state/StateFixture.h"
#include "editor/ViewTree.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

using namespace vantrel::test;

namespace
{
/** Single-sample drums with constant samples: every hit reaches one plateau level. */
std::vector<TestRecord> plainDrums (const std::vector<std::pair<juce::String, int>>& drums, int frames = 3000)
{
    // Each pair becomes its own record holding exactly one articulation, so the kit gets one drum
    // per pair in the order given. The frame count defaults to 3000, short enough to end inside
    // the 24 blocks that peakOfHit plays.
    std::vector<TestRecord> records;
    for (auto& [name, note] : drums)
        records.push_back (TestRecord { { KitFileBuilder::articulation (name, note, 1, frames) } });
    return records;
}

// Searches only the direct children, by their "id" property, and the first match wins. On a miss
// it returns an invalid tree, so a chained getChildWithName also yields an invalid tree.
juce::ValueTree nodeOf (const juce::ValueTree& tree, const juce::String& id)
{
    for (auto child : tree)
        if (child["id"].toString() == id)
            return child;
    return {};
}

// Reads the pads in the drum view's own order, so comparing against a StringArray checks both the
// names and their order.
juce::StringArray padNames (MainComponent& main)
{
    juce::StringArray names;
    for (auto* pad : main.drumView.buttons)
        names.add (pad->name);
    return names;
}

// Formats each piece as name@note, so Clap on 39 becomes Clap@39. One comparison then checks
// names, notes and order together.
juce::StringArray pieceNames (const juce::Array<KitPieceInfo>& pieces)
{
    juce::StringArray names;
    for (const auto& p : pieces)
        names.add (p.drumName + "@" + juce::String (p.drumNote));
    return names;
}

// The loading state means the spinner is the only thing shown. Every one of the four page views
// must be hidden, which catches a page left visible behind the spinner.
bool loadingShown (MainComponent& m)
{
    return m.spinner.isVisible() && ! m.drumView.isVisible() && ! m.mixerView.isVisible()
           && ! m.midiMapScreen.isVisible() && ! m.midiPlayerComponent.isVisible();
}

/** Waits on the message thread without running its loop (the views see nothing meanwhile). */
bool waitWithoutMessages (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    // The deadline is computed once. The condition is polled every 2 ms, and checked once more
    // after the deadline, so a condition that became true during the last sleep still returns
    // true.
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return condition();
}

int rowOf (KitListBox& list, const juce::String& name)
{
    for (int i = 0; i < list.kits.size(); ++i)
        if (list.kits[i].name == name)
            return i;
    return -1;
}

/** Rescans the library and waits until the kit list shows the kit. */
int showKitInList (EditorRig& rig, const juce::String& name)
{
    // The kit list may change only after messages run, so it is polled with pumpUntil rather than
    // read right after the rescan.
    rig.sampler().findKits();
    auto& list = rig.main().drumVelocityControl.kitList;
    pumpUntil ([&] { return rowOf (list, name) >= 0; });
    // This is -1 if pumpUntil gave up before the kit appeared, which is why callers assert a
    // non-negative row.
    return rowOf (list, name);
}

/** Plays one hit of `note` at full velocity through the processor; the peak of the main bus. */
float peakOfHit (GorsettAudioProcessor& p, int note)
{
    // Uses 512-sample blocks. The note-on goes only into the first block, at sample 0, so exactly
    // one hit sounds, and the buffer is cleared before each block because processBlock writes into
    // it.
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
    float peak = 0.0f;
    for (int block = 0; block < 24; ++block) // 12288 samples: the 3000-frame hit has ended
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
        p.processBlock (buffer, midi);
        // Only channels 0 and 1 are measured, even when the processor has more outputs.
        for (int c = 0; c < 2; ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    }
    return peak;
}

} // namespace

//==============================================================================
// The view tree

TEST (MainView, MainTreeFromAGeneratedKit)
{
    auto records = plainDrums ({ { "Kick", 35 }, { "Snare Rim", 38 }, { "Tom", 45 } });
    // Only the first drum's articulation carries a kit name, yet all three drums are expected to
    // report Test Kit as their pack below.
    records[0].articulations[0].kitName = "Test Kit";
    EditorRig rig (records);
    auto tree = rig.main().mainTree;

    ASSERT_TRUE (tree.hasType ("MainTree"));
    // The root holds no properties of its own: there is one MainData child per drum plus a
    // trailing Master, hence 4 children for three drums.
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 4);

    struct Expected { const char* id; const char* image; const char* pack; int note; };
    // drumImage is the drum name joined directly to the pack with no separator, so Kick and Test
    // Kit give KickTest Kit. Master uses Master for both fields, with note -1.
    const Expected expected[] = {
        { "Kick", "KickTest Kit", "Test Kit", 35 },
        { "Snare Rim", "Snare RimTest Kit", "Test Kit", 38 }, // the blank stays
        { "Tom", "TomTest Kit", "Test Kit", 45 },
        { "Master", "Master", "Master", -1 },
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto node = tree.getChild (i);
        // The sampler's drum list includes Master as its fourth entry, so drum i and tree child i
        // correspond one to one.
        auto* drum = SamplerTestAccess (rig.sampler()).drums[i];
        EXPECT_TRUE (node.hasType ("MainData"));
        EXPECT_EQ (node["id"].toString(), e.id);
        ASSERT_EQ (node.getNumChildren(), 5);
        // The five child types are checked by position, so their order is part of the tree's
        // layout.
        const char* childTypes[] = { "DrumData", "VelocityData", "ASDRData", "FaderData", "EQData" };
        for (int c = 0; c < 5; ++c)
            EXPECT_TRUE (node.getChild (c).hasType (childTypes[c])) << c;

        auto drumData = node.getChild (0);
        EXPECT_EQ (drumData["drumName"].toString(), e.id);
        EXPECT_EQ (drumData["drumImage"].toString(), e.image);
        EXPECT_EQ (drumData["drumPack"].toString(), e.pack);
        // Types are checked as well as values: note must be stored as an int and level as a
        // double.
        EXPECT_TRUE (drumData["note"].isInt());
        EXPECT_EQ ((int) drumData["note"], e.note);
        EXPECT_TRUE (drumData["level"].isDouble());
        EXPECT_EQ ((double) drumData["level"], 0.0);
        EXPECT_EQ ((double) drumData["shift"], 0.0);
        auto articulations = drumData.getChildWithName ("Articulations");
        ASSERT_TRUE (articulations.isValid());
        EXPECT_TRUE (articulations.isEquivalentTo (drum->articulations));
        EXPECT_NE (articulations, drum->articulations); // a copy, not the drum's own tree
        // Master is skipped here. Each real drum's Articulations holds one property named after
        // the drum, whose value is its note, for example Kick = 35.
        if (i < 3)
        {
            ASSERT_EQ (articulations.getNumProperties(), 1);
            EXPECT_EQ (articulations.getPropertyName (0).toString(), e.id);
            EXPECT_EQ ((int) articulations[e.id], e.note);
        }

        struct Key { int child; const char* name; juce::var value; };
        // Child index 1 is VelocityData, 2 is ASDRData and 3 is FaderData. The property counts
        // checked next ensure no keys exist beyond these.
        const Key keys[] = {
            { 1, "dynamic", 50.0 }, { 1, "rangeMin", 0.0 }, { 1, "rangeMax", 127.0 },
            { 2, "attack", 0.0 }, { 2, "sustain", 0.0 }, { 2, "decay", 100.0 }, { 2, "release", 0.0 },
            { 2, "attackCurve", 50.0 }, { 2, "decayCurve", 50.0 }, { 2, "releaseCurve", 50.0 },
            { 3, "faderVol", 0.0 }, { 3, "faderLevel", 0.0 }, { 3, "faderPan", 0.0 }, { 3, "solo", false },
            { 3, "mute", false },
        };
        EXPECT_EQ (node.getChild (1).getNumProperties(), 3);
        EXPECT_EQ (node.getChild (2).getNumProperties(), 7);
        EXPECT_EQ (node.getChild (3).getNumProperties(), 5);
        for (const auto& k : keys)
        {
            SCOPED_TRACE (k.name);
            const auto v = node.getChild (k.child)[k.name];
            ASSERT_FALSE (v.isVoid());
            // A var comparison can match values of different types, so the type is checked
            // separately: flags must stay bool and numbers must be double.
            if (k.value.isBool())
                EXPECT_TRUE (v.isBool());
            else
                EXPECT_TRUE (v.isDouble());
            EXPECT_EQ (v, k.value);
        }

        auto eq = node.getChild (4);
        EXPECT_TRUE (eq.hasProperty ("power"));
        EXPECT_FALSE ((bool) eq["power"]);
        ASSERT_EQ (eq.getNumChildren(), 5);
        // Each of the five bands has a fixed kind code and frequency. They are compared as the
        // plain values listed here.
        const int kinds[] = { 7, 6, 6, 6, 8 };
        const double hz[] = { 50, 200, 500, 3000, 10000 };
        for (int b = 0; b < 5; ++b)
        {
            auto band = eq.getChild (b);
            EXPECT_TRUE (band.hasType ("BandData" + juce::String (b + 1)));
            EXPECT_EQ ((int) band["kind"], kinds[b]);
            EXPECT_EQ ((double) band["frequency"], hz[b]);
        }
        // The EQ child must match a newly built getEQData() tree, so every drum's EQ defaults come
        // from that one function.
        EXPECT_TRUE (eq.isEquivalentTo (getEQData()));
    }

    // getEQData makes a new tree each time.
    EXPECT_NE (getEQData(), getEQData());
}

TEST (MainView, MainTreeOfTheFactoryKit)
{
    // An empty record list gives the factory kit. It has eight children, the last being Master,
    // and its first image is Kick70s Kit.
    EditorRig rig (std::vector<TestRecord> {});
    auto tree = rig.main().mainTree;
    ASSERT_EQ (tree.getNumChildren(), 8);
    auto first = tree.getChild (0).getChildWithName ("DrumData");
    EXPECT_EQ (tree.getChild (0)["id"].toString(), "Kick");
    EXPECT_EQ (first["drumImage"].toString(), "Kick70s Kit");
    auto last = tree.getChild (7);
    EXPECT_EQ (last["id"].toString(), "Master");
    EXPECT_EQ ((int) last.getChildWithName ("DrumData")["note"], -1);
    EXPECT_EQ (last.getChildWithName ("DrumData")["drumImage"].toString(), "Master");
    EXPECT_EQ (last.getChildWithName ("DrumData")["drumPack"].toString(), "Master");
}

//==============================================================================
// Fader volume shared with the engine

TEST (MainView, FaderVolumeInTheTreeIsWhatTheEnginePlays)
{
    EditorRig rig (plainDrums ({ { "Kick", 35 }, { "Snare", 38 } }));
    auto& p = *rig.processor;

    // This is the reference peak at 0 dB. Each case's peak is compared to it as a ratio, so the
    // sample's absolute level does not matter.
    const float reference = peakOfHit (p, 35);
    ASSERT_GT (reference, 0.01f);

    struct Case { double dB; double ratio; };
    // The ratio is 10^(dB/20): -6 dB gives about 0.501, -20 dB gives 0.1 and +3 dB gives about
    // 1.413. For -100 dB the formula gives 1e-5, which lies within the 1e-3 tolerance of 0.
    const Case cases[] = { { -6.0, std::pow (10.0, -6.0 / 20.0) }, { -20.0, 0.1 }, { 3.0, std::pow (10.0, 3.0 / 20.0) },
                           { -100.0, 0.0 }, { 0.0, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        // The FaderData node is looked up afresh on each pass, so the write always goes to the
        // tree the main view currently owns.
        auto fader = nodeOf (rig.main().mainTree, "Kick").getChildWithName ("FaderData");
        fader.setProperty ("faderVol", c.dB, nullptr);
        // Messages are pumped before the drum is read, giving the tree-to-drum propagation time to
        // run.
        pumpMessages (50);

        EXPECT_EQ ((double) rig.drum ("Kick")->volume.getValue(), c.dB);
        const float peak = peakOfHit (p, 35);
        EXPECT_NEAR (peak / reference, c.ratio, 1.0e-3);
        // The other drum is untouched.
        EXPECT_EQ ((double) rig.drum ("Snare")->volume.getValue(), 0.0);
        // Snare still peaks at the reference level, so the fader change affects only its own drum.
        EXPECT_NEAR (peakOfHit (p, 38) / reference, 1.0, 1.0e-3);
    }
}

TEST (MainView, FaderValuesSurviveRebuilds)
{
    EditorRig rig (plainDrums ({ { "Kick", 35 }, { "Snare", 38 } }));
    // Both helpers look the drum up by id on every call, so after a rebuild they address the new
    // tree rather than a held one.
    auto setFader = [&] (const char* drum, const char* key, double v)
    {
        nodeOf (rig.main().mainTree, drum).getChildWithName ("FaderData").setProperty (key, v, nullptr);
    };
    auto faderOf = [&] (const char* drum, const char* key)
    {
        return (double) nodeOf (rig.main().mainTree, drum).getChildWithName ("FaderData")[key];
    };

    setFader ("Kick", "faderVol", -6.0);
    setFader ("Kick", "faderPan", 40.0);
    pumpMessages (50);

    // A plain rebuild.
    const auto before = rig.main().mainTree;
    // This builds a new mainTree. The fader values must be carried into it from the drums and not
    // be lost with the old tree.
    rig.main().updateLoadDrumKit();
    ASSERT_NE (rig.main().mainTree, before);
    EXPECT_EQ (faderOf ("Kick", "faderVol"), -6.0);
    EXPECT_EQ (faderOf ("Kick", "faderPan"), 40.0);

    // The new tree drives the drum; the old one does not any more.
    setFader ("Kick", "faderVol", -12.0);
    // Writing 5 dB into the discarded tree checks that it no longer drives anything: the drum must
    // keep -12.
    before.getChild (0).getChildWithName ("FaderData").setProperty ("faderVol", 5.0, nullptr);
    pumpMessages (50);
    EXPECT_EQ ((double) rig.drum ("Kick")->volume.getValue(), -12.0);
    // volumeMirror is read as a float and must agree with volume, so both are fed from the same
    // tree change.
    EXPECT_EQ (rig.drum ("Kick")->volumeMirror.get(), -12.0f);

    // A piece load replaces the Snare: the Kick keeps its level, the new Snare starts at 0 dB.
    setFader ("Snare", "faderVol", -3.0);
    pumpMessages (50);
    // The Snare is replaced by Other Kit's Snare on note 38. waitForRebuild waits until the views
    // have picked up the new drum.
    rig.main().loadSelectedPiece ({ "Snare", writeOtherKit(), 38 });
    ASSERT_TRUE (rig.waitForRebuild());
    EXPECT_EQ (rig.drum ("Snare")->kitName, "Other Kit");
    EXPECT_EQ (faderOf ("Kick", "faderVol"), -12.0);
    // The old Snare was at -3 dB, but the new drum's level starts at 0, because the value comes
    // from the new drum and not from the old tree.
    EXPECT_EQ (faderOf ("Snare", "faderVol"), 0.0);

    // A state reload brings the stored levels back into the new drums and the new tree.
    juce::MemoryBlock state;
    // The saved state holds Kick at -12 dB with pan 40. Setting Kick to 0 afterwards shows that
    // the reload restores the stored value instead of keeping the current one.
    rig.processor->getStateInformation (state);
    setFader ("Kick", "faderVol", 0.0);
    pumpMessages (50);
    rig.processor->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (rig.waitForRebuild());
    EXPECT_EQ (faderOf ("Kick", "faderVol"), -12.0);
    EXPECT_EQ (faderOf ("Kick", "faderPan"), 40.0);
    EXPECT_EQ ((double) rig.drum ("Kick")->volume.getValue(), -12.0);
}

//==============================================================================
// Pages

TEST (MainView, PageVisibility)
{
    EditorRig rig;
    auto& m = rig.main();
    auto& e = *rig.editor;

    struct Case { int page; bool drum, fx, midi, pattern; };
    // Pages 0 to 3 each show one group of views, while 4 and -1 hide all of them. The final 0
    // checks a return to a page from that empty state.
    const Case cases[] = {
        { 0, true, false, false, false }, { 1, false, true, false, false }, { 2, false, false, true, false },
        { 3, false, false, false, true }, { 4, false, false, false, false }, { -1, false, false, false, false },
        { 0, true, false, false, false },
    };
    auto check = [&] (const Case& c)
    {
        auto& view = rig.main(); // the window may have been reopened
        for (auto* comp : { (juce::Component*) &view.drumEditControl, (juce::Component*) &view.drumVelocityControl,
                            (juce::Component*) &view.drumASDRControl, (juce::Component*) &view.drumView })
            EXPECT_EQ (comp->isVisible(), c.drum) << comp->getName();
        for (auto* comp : { (juce::Component*) &view.drumFXHolder, (juce::Component*) &view.drumFXControl,
                            (juce::Component*) &view.mixerView })
            EXPECT_EQ (comp->isVisible(), c.fx);
        EXPECT_EQ (view.midiMapScreen.isVisible(), c.midi);
        EXPECT_EQ (view.midiPlayerComponent.isVisible(), c.pattern);
        EXPECT_FALSE (view.spinner.isVisible());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("setView " + juce::String (c.page));
        // currentView is set to 2 and the spinner is shown before each call, which proves that
        // setView hides the spinner without touching the stored page.
        rig.processor->currentView = 2;
        m.spinner.setVisible (true);
        m.setView (c.page);
        check (c);
        EXPECT_EQ (rig.processor->currentView, 2); // setView does not store the page
    }

    // The window's page buttons store the page and show it, leaving the loading state.
    juce::Button* buttons[] = { &e.drumPageButton, &e.mixerPageButton, &e.midiPageButton, &e.patternPageButton };
    // The order 1, 3, 2, 0, 2 moves between pages in both directions and ends on page 2, the page
    // checked after reopening. cases[page] serves as the expectation because the first four cases
    // are pages 0 to 3 in order.
    for (int page : { 1, 3, 2, 0, 2 })
    {
        SCOPED_TRACE ("button " + juce::String (page));
        m.spinner.setVisible (true);
        buttons[page]->triggerClick();
        // Waits up to 5 s for the click to store the page before the views are checked.
        ASSERT_TRUE (pumpUntil ([&] { return rig.processor->currentView == page; }, 5000));
        check (cases[page]);
    }

    // The page survives closing and reopening the window.
    rig.closeEditor();
    // Closing keeps the stored page. Reopening builds a new main view that must show page 2, which
    // is why check reads rig.main() anew.
    EXPECT_EQ (rig.processor->currentView, 2);
    rig.openEditor();
    check (cases[2]);
    EXPECT_EQ (rig.processor->currentView, 2);
}

TEST (MainView, LayoutAtTheDefaultSize)
{
    EditorRig rig;
    auto& m = rig.main();
    ASSERT_EQ (m.getWidth(), 820);
    ASSERT_EQ (m.getHeight(), 502);
    // The main view sits 40 pixels below the top of its parent and fills the 820 by 502 area under
    // it.
    EXPECT_EQ (m.getBounds(), juce::Rectangle<int> (0, 40, 820, 502));
    EXPECT_EQ (m.drumEditControl.getBounds(), juce::Rectangle<int> (0, 0, 239, 160));
    // At 820 wide the two list panels are 286 each, starting at 241 and 531 with a 4-pixel gap
    // between them.
    EXPECT_EQ (m.drumVelocityControl.getBounds(), juce::Rectangle<int> (241, 0, 286, 160));
    EXPECT_EQ (m.drumASDRControl.getBounds(), juce::Rectangle<int> (531, 0, 286, 160));
    EXPECT_EQ (m.drumFXControl.getBounds(), juce::Rectangle<int> (2, 2, 239, 160));
    EXPECT_EQ (m.drumFXHolder.getBounds(), juce::Rectangle<int> (241, 2, 571, 160));
    EXPECT_EQ (m.drumView.getBounds(), juce::Rectangle<int> (0, 160, 820, 342));
    EXPECT_EQ (m.mixerView.getBounds(), juce::Rectangle<int> (0, 160, 820, 342));
    EXPECT_EQ (m.midiMapScreen.getBounds(), juce::Rectangle<int> (0, 0, 820, 502));
    EXPECT_EQ (m.midiPlayerComponent.getBounds(), juce::Rectangle<int> (0, 0, 820, 502));
    // The 32-pixel spinner is centred on the drum view's area: x = (820 - 32) / 2 = 394 and y =
    // 160 + (342 - 32) / 2 = 315.
    EXPECT_EQ (m.spinner.getBounds(), juce::Rectangle<int> (394, 315, 32, 32));

    // A larger window: the two list panels share the width right of the first panel.
    m.setSize (1021, 700);
    // At 1021 wide each list panel grows to 387, the second starting at 241 + 387 + 4 = 632.
    EXPECT_EQ (m.drumVelocityControl.getBounds(), juce::Rectangle<int> (241, 0, 387, 160));
    EXPECT_EQ (m.drumASDRControl.getBounds(), juce::Rectangle<int> (632, 0, 387, 160));
    EXPECT_EQ (m.drumView.getBounds(), juce::Rectangle<int> (0, 160, 1021, 540));
    // The spinner recentres on the taller drum area: y = 160 + (540 - 32) / 2 = 414, and x = (1021
    // - 32) / 2 rounded down to 494.
    EXPECT_EQ (m.spinner.getBounds(), juce::Rectangle<int> (494, 414, 32, 32));
}

//==============================================================================
// The loading state

TEST (MainView, LoadRunningWhenTheWindowOpensShowsTheSpinnerUntilItEnds)
{
    EditorRig rig (threeDrums (4096), false);
    // The editor is opened later, while the restored state's kit load is still held, so the window
    // starts in the middle of a load.
    rig.processor->currentView = 0;
    juce::MemoryBlock state;
    rig.processor->getStateInformation (state);

    {
        // While the blocker lives, the load that setStateInformation starts stays unfinished, as
        // the spinner checks inside this scope show.
        PoolBlocker blocker (rig.sampler());
        rig.processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (SamplerTestAccess (rig.sampler()).kitLoadStarted.load());
        rig.openEditor();
        auto& m = rig.main();
        EXPECT_TRUE (loadingShown (m));
        pumpMessages (100); // the timer sees kitLoadStarted; the load is still held
        EXPECT_TRUE (loadingShown (m));
        // The editor's timer has consumed kitLoadStarted and cleared it, yet the spinner stays
        // because the load has not ended.
        EXPECT_FALSE (SamplerTestAccess (rig.sampler()).kitLoadStarted.load());

        // The loading screen is written to a PNG so its look can be inspected.
        auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
        const auto file = writeSnapshot (image, "editor-loading.png");
        EXPECT_TRUE (file.existsAsFile());
    }

    auto& m = rig.main();
    // Once the blocker's scope has closed the load finishes. The stored page 0 comes back with the
    // drum view and the restored three pads.
    ASSERT_TRUE (pumpUntil ([&] { return ! m.spinner.isVisible(); }));
    EXPECT_TRUE (m.drumView.isVisible());
    EXPECT_TRUE (m.drumEditControl.isVisible());
    EXPECT_FALSE (m.mixerView.isVisible());
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));
}

TEST (MainView, LoadStartedFlagAtOpenShowsTheLoadingStateOnTheStoredPage)
{
    for (int page : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (page);
        // Each page gets its own rig, so no state from one pass leaks into the next.
        EditorRig rig (threeDrums (4096), false);
        rig.processor->currentView = page;
        // Setting the flag by hand stands for a load in progress without starting one. Setting
        // kitLoaded below stands for its end.
        SamplerTestAccess (rig.sampler()).kitLoadStarted = true;
        rig.openEditor();
        auto& m = rig.main();
        EXPECT_TRUE (loadingShown (m));
        EXPECT_TRUE (SamplerTestAccess (rig.sampler()).kitLoadStarted.load()); // read, not cleared, at construction

        // The load's end shows the stored page again.
        SamplerTestAccess (rig.sampler()).kitLoaded = true;
        ASSERT_TRUE (pumpUntil ([&] { return ! m.spinner.isVisible(); }));
        EXPECT_EQ (m.drumView.isVisible(), page == 0);
        EXPECT_EQ (m.mixerView.isVisible(), page == 1);
        EXPECT_EQ (m.midiMapScreen.isVisible(), page == 2);
        EXPECT_EQ (m.midiPlayerComponent.isVisible(), page == 3);
    }
}

//==============================================================================
// Kit and piece lists

TEST (MainView, KitDoubleClickLoadsAnotherKitAndRebuildsThePads)
{
    EditorRig rig;
    auto& m = rig.main();
    writeOtherKit();
    const int row = showKitInList (rig, "Other Kit");
    ASSERT_GE (row, 0);

    auto& list = m.drumVelocityControl.kitList;
    // A double-click, with click count 2, at a point inside the row. The loading state must show
    // at once, before any message is pumped.
    list.listBoxItemDoubleClicked (row, mouseEvent (list, {}, { 10.0f, 5.0f }, 2));
    EXPECT_TRUE (loadingShown (m));

    ASSERT_TRUE (pumpUntil ([&] { return ! m.spinner.isVisible(); }));
    EXPECT_EQ (rig.sampler().currentKitName, "Other Kit");
    // Other Kit's pads are Kick, Clap and Snare in that order, and after the load the first pad is
    // selected and shown in the edit control.
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Clap", "Snare" }));
    EXPECT_TRUE (m.drumView.buttons[0]->selected);
    EXPECT_EQ (m.drumEditControl.drumName, "Kick");
    EXPECT_EQ (m.mainTree.getNumChildren(), 4);
    EXPECT_TRUE (m.drumView.isVisible());
    // The mixer view must hold the rebuilt tree itself, not the one from before the load.
    EXPECT_EQ (m.mixerView.mainTree, m.mainTree);
}

TEST (MainView, DamagedKitKeepsTheCurrentOneAndLeavesTheLoadingState)
{
    EditorRig rig;
    auto& m = rig.main();
    // A kit file without drums: it is listed, but nothing loads from it.
    const auto broken = juce::File (getDrumkitsFolder()).getChildFile ("Broken.drm");
    // The kit body has a name but an empty drum list.
    KitFileBuilder::write (broken, KitFileBuilder::body ("Broken Kit", {}));
    const int row = showKitInList (rig, "Broken Kit");
    ASSERT_GE (row, 0);
    const auto kitBefore = rig.sampler().currentKitName;
    // Raw pointers are compared before and after, so the very same drum objects must remain, not
    // equivalent new ones.
    const juce::Array<DrumBrain*> drumsBefore (SamplerTestAccess (rig.sampler()).drums.begin(), SamplerTestAccess (rig.sampler()).drums.size());

    auto& list = m.drumVelocityControl.kitList;
    list.listBoxItemDoubleClicked (row, mouseEvent (list, {}, { 10.0f, 5.0f }, 2));
    EXPECT_TRUE (loadingShown (m));
    ASSERT_TRUE (pumpUntil ([&] { return ! m.spinner.isVisible(); }));

    EXPECT_EQ (rig.sampler().currentKitName, kitBefore);
    const juce::Array<DrumBrain*> drumsAfter (SamplerTestAccess (rig.sampler()).drums.begin(), SamplerTestAccess (rig.sampler()).drums.size());
    EXPECT_EQ (drumsAfter, drumsBefore);
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));
    EXPECT_TRUE (m.drumView.isVisible());

    // A file that is no kit at all, and one that vanished after the scan: the same.
    const auto junk = broken.getSiblingFile ("Junk.drm");
    KitFileBuilder::writeRaw (junk, juce::MemoryBlock ("not a kit at all", 16));
    // An entry added straight to the list skips the scan, so the file's content is first met by
    // the load itself.
    list.kits.add ({ "Junk", junk });
    list.listBoxItemDoubleClicked (list.kits.size() - 1, mouseEvent (list, {}, { 10.0f, 5.0f }, 2));
    EXPECT_TRUE (loadingShown (m));
    ASSERT_TRUE (pumpUntil ([&] { return ! m.spinner.isVisible(); }));
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));

    // Gone.drm is never created, so this entry points to a file that does not exist.
    list.kits.add ({ "Gone", broken.getSiblingFile ("Gone.drm") });
    list.listBoxItemDoubleClicked (list.kits.size() - 1, mouseEvent (list, {}, { 10.0f, 5.0f }, 2));
    EXPECT_TRUE (loadingShown (m));
    ASSERT_TRUE (pumpUntil ([&] { return ! m.spinner.isVisible(); }));
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));
}

TEST (MainView, KitClickListsItsPieces)
{
    EditorRig rig;
    auto& m = rig.main();
    writeOtherKit();
    const int row = showKitInList (rig, "Other Kit");
    ASSERT_GE (row, 0);
    auto& list = m.drumVelocityControl.kitList;
    auto& pieces = m.drumASDRControl.pieceList;
    // A leftover entry, used to show that a click empties the list at once.
    pieces.kitPieces.add ({ "Stale", {}, 1 });

    // A single click only lists the kit's pieces. It loads nothing, as the unchanged pads at the
    // end show.
    list.listBoxItemClicked (row, mouseEvent (list, {}, { 10.0f, 5.0f }));
    EXPECT_TRUE (pieces.kitPieces.isEmpty());
    EXPECT_EQ (pieces.list.getModel()->getNumRows(), 0);
    EXPECT_TRUE (m.drumASDRControl.pieceSpinner.isVisible());

    ASSERT_TRUE (pumpUntil ([&] { return ! m.drumASDRControl.pieceSpinner.isVisible(); }));
    EXPECT_EQ (pieceNames (pieces.kitPieces), juce::StringArray ({ "Kick@35", "Clap@39", "Snare@38" }));
    // Each piece keeps the kit file it came from, which is what a later piece load reads.
    EXPECT_EQ (pieces.kitPieces[1].kitFile.getFileName(), "Other.drm");
    EXPECT_EQ (pieces.list.getModel()->getNumRows(), 3);
    // Nothing was loaded.
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));
}

TEST (MainView, ScanAskedWhileThePoolIsBusyRunsLaterForTheLatestKit)
{
    EditorRig rig;
    auto& m = rig.main();
    writeOtherKit();
    writeOtherKit ("Third.drm", "Third Kit");
    const auto third = juce::File (getDrumkitsFolder()).getChildFile ("Third.drm");
    auto solo = KitFileBuilder::articulation ("Cowbell", 56, 1, 500);
    // Third.drm is first written like Other Kit and then overwritten with a body holding only a
    // Cowbell on 56, so its piece list differs from Other Kit's.
    KitFileBuilder::write (third, KitFileBuilder::body ("Third Kit", { TestRecord { { solo } } }));
    const int other = showKitInList (rig, "Other Kit");
    const int thirdRow = showKitInList (rig, "Third Kit");
    ASSERT_GE (other, 0);
    ASSERT_GE (thirdRow, 0);
    auto& list = m.drumVelocityControl.kitList;
    auto& pieces = m.drumASDRControl.pieceList;

    {
        PoolBlocker blocker (rig.sampler());
        // With the pool held, both clicks can only queue their scans. Nothing reports inside this
        // scope, and the spinner stays up.
        list.listBoxItemClicked (other, mouseEvent (list, {}, { 10.0f, 5.0f }));
        list.listBoxItemClicked (thirdRow, mouseEvent (list, {}, { 10.0f, 5.0f }));
        pumpMessages (100);
        EXPECT_TRUE (pieces.kitPieces.isEmpty());
        EXPECT_TRUE (m.drumASDRControl.pieceSpinner.isVisible());
    }

    ASSERT_TRUE (pumpUntil ([&] { return ! m.drumASDRControl.pieceSpinner.isVisible(); }));
    // Only the last click, Third Kit, is reported.
    EXPECT_EQ (pieceNames (pieces.kitPieces), juce::StringArray ({ "Cowbell@56" }));
    // After every job has finished and more messages have run, the list still shows Cowbell: no
    // late result for Other Kit replaces it.
    pumpUntil ([&] { return rig.sampler().loadPool.getNumJobs() == 0; });
    pumpMessages (100);
    EXPECT_EQ (pieceNames (pieces.kitPieces), juce::StringArray ({ "Cowbell@56" }));
    EXPECT_FALSE (m.drumASDRControl.pieceSpinner.isVisible());

    // A later single scan still reports.
    list.listBoxItemClicked (other, mouseEvent (list, {}, { 10.0f, 5.0f }));
    ASSERT_TRUE (pumpUntil ([&] { return ! m.drumASDRControl.pieceSpinner.isVisible(); }));
    EXPECT_EQ (pieceNames (pieces.kitPieces), juce::StringArray ({ "Kick@35", "Clap@39", "Snare@38" }));
}

TEST (MainView, PieceLoadKeepsEffectsOnlyWithKeepFx)
{
    for (bool keep : { true, false })
    {
        SCOPED_TRACE (keep ? "keep" : "fresh");
        EditorRig rig;
        auto& m = rig.main();
        // This decides whether the replaced Snare's channel strip settings carry over to the new
        // drum.
        SamplerTestAccess (rig.sampler()).keepFXOnLoad = keep;
        auto& strip = rig.drum ("Snare")->channelStrip;
        // Three kinds of strip state are moved off their defaults: a tree property, an atomic flag
        // and the output channel.
        setProperty (strip.compProcessor, strip.compProcessor.tree, "threshold", -17.0);
        strip.compProcessor.power = true;
        strip.outputChannel = 3;

        const auto other = writeOtherKit();
        m.drumASDRControl.pieceList.kitPieces.add ({ "Snare", other, 38 });
        auto& list = m.drumASDRControl.pieceList;
        list.listBoxItemDoubleClicked (0, mouseEvent (list, {}, { 10.0f, 5.0f }, 2));
        ASSERT_TRUE (rig.waitForRebuild());

        auto* fresh = rig.drum ("Snare");
        ASSERT_NE (fresh, nullptr);
        EXPECT_EQ (fresh->kitName, "Other Kit");
        // A newly built processor supplies the default compressor tree to compare with when
        // effects are not kept.
        DrumBrainProcessor defaults ("x");
        if (keep)
        {
            EXPECT_EQ ((double) fresh->channelStrip.compProcessor.tree["threshold"], -17.0);
            EXPECT_TRUE (fresh->channelStrip.compProcessor.power.load());
            EXPECT_EQ (fresh->channelStrip.outputChannel.load(), 3);
        }
        else
        {
            EXPECT_TRUE (fresh->channelStrip.compProcessor.tree.isEquivalentTo (defaults.compProcessor.tree));
            EXPECT_FALSE (fresh->channelStrip.compProcessor.power.load());
            EXPECT_EQ (fresh->channelStrip.outputChannel.load(), 0);
        }
        // The pads and the tree show the new drum in the old one's place.
        EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));
        EXPECT_EQ (nodeOf (m.mainTree, "Snare").getChildWithName ("DrumData")["drumPack"].toString(), "Other Kit");
        EXPECT_EQ (m.drumEditControl.drumName, "Kick"); // the first drum is selected after a load
    }
}

TEST (MainView, PieceOnANoteNoDrumHasOnlyRebuilds)
{
    EditorRig rig;
    auto& m = rig.main();
    const juce::Array<DrumBrain*> before (SamplerTestAccess (rig.sampler()).drums.begin(), SamplerTestAccess (rig.sampler()).drums.size());
    // The current kit has no drum on note 39, so loading Clap replaces nothing: the drum pointers,
    // the pads and the empty fxHistory all stay as before.
    m.loadSelectedPiece ({ "Clap", writeOtherKit(), 39 });
    ASSERT_TRUE (rig.waitForRebuild());
    const juce::Array<DrumBrain*> after (SamplerTestAccess (rig.sampler()).drums.begin(), SamplerTestAccess (rig.sampler()).drums.size());
    EXPECT_EQ (after, before);
    EXPECT_EQ (padNames (m), juce::StringArray ({ "Kick", "Snare", "Tom" }));
    EXPECT_EQ (rig.sampler().fxHistory.getNumChildren(), 0);
}

//==============================================================================
// Freeing the old drums

TEST (MainView, OldDrumsAreFreedAfterTheRebuildAndWhenTheWindowCloses)
{
    EditorRig rig;
    auto& s = rig.sampler();
    const auto other = writeOtherKit();
    // With a window open the sampler holds retired drums instead of freeing them at once.
    EXPECT_TRUE (SamplerTestAccess (s).holdRetiredDrums.load());

    struct Case { const char* what; std::function<void()> start; int retired; };
    // A kit load retires all four drums, Kick, Snare, Tom and Master, while a piece load retires
    // only the one drum it replaces.
    const Case cases[] = {
        { "kit load", [&] { rig.main().loadSelectedKit ({ "Other", other }); }, 4 },
        { "piece load", [&] { rig.main().loadSelectedPiece ({ "Snare", other, 38 }); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.start();
        // Until the views rebuilt, the old drums stay: the pads may still point at them.
        ASSERT_TRUE (waitWithoutMessages ([&]
                                          { return SamplerTestAccess (s).kitLoaded.load(); }));
        // kitLoaded is polled without running the message loop, because pumping would let the
        // rebuild run and free the drums before they could be counted.
        EXPECT_EQ (s.numRetiredDrums(), c.retired);
        ASSERT_TRUE (rig.waitForRebuild());
        // Once the views have rebuilt, nothing can point at the old drums and all of them are
        // freed.
        EXPECT_EQ (s.numRetiredDrums(), 0);
    }

    // A load that ends while the window is closing: the window's end frees them.
    rig.main().loadSelectedPiece ({ "Kick", other, 35 });
    ASSERT_TRUE (waitWithoutMessages ([&]
                                      { return SamplerTestAccess (s).kitLoaded.load(); }));
    // The load has ended but no rebuild has run, so the replaced Kick is still held.
    EXPECT_EQ (s.numRetiredDrums(), 1);
    rig.closeEditor();
    // Closing the window frees the held drum and stops holding, which the flag checked next
    // confirms.
    EXPECT_EQ (s.numRetiredDrums(), 0);
    EXPECT_FALSE (SamplerTestAccess (s).holdRetiredDrums.load());

    // Without a window the sampler frees them by itself.
    SamplerTestAccess (s).kitLoaded = false;
    s.mainKitLoad ({ "Other", other }, false);
    ASSERT_TRUE (waitForLoad (s));
    // With no window holding them, the sampler frees the drums on its own. Up to 5 s is allowed
    // for this.
    ASSERT_TRUE (pumpUntil ([&] { return s.numRetiredDrums() == 0; }, 5000));

    // Reopened, the window holds them again.
    rig.openEditor();
    EXPECT_TRUE (SamplerTestAccess (s).holdRetiredDrums.load());
}
