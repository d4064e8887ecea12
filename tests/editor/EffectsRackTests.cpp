// The effects rack on a running processor: slots, power buttons and opacity, binding a
// drum (and "Master"), what reaches a drum a load has retired, two hits whose sound the
// panels change, and panel edits while kits load and audio runs.
#include "EffectsPageFixture.h"
#include "state/StateFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantrel::test;

namespace
{
std::atomic<bool>& powerOf (DrumBrain& d, const juce::String& kind)
{
    auto& s = d.channelStrip;
    return kind == "EQ" ? s.eqProcessor.power : kind == "COMP" ? s.compProcessor.power
                                              : kind == "VERB" ? s.verbProcessor.power
                                                               : s.dynProcessor.power;
}

juce::Component& panelOf (DrumFXHolder& h, const juce::String& kind)
{
    return kind == "EQ" ? (juce::Component&) h.eqPanel : kind == "COMP" ? (juce::Component&) h.compPanel
                                                       : kind == "VERB" ? (juce::Component&) h.verbPanel
                                                                        : (juce::Component&) h.dynPanel;
}

const juce::StringArray kinds { "COMP", "EQ", "VERB", "DYN" };

/** Waits on the message thread without running its loop (the views see nothing meanwhile). */
bool waitUnpumped (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (condition())
            return true;
        juce::Thread::sleep (2);
    }
    return condition();
}
} // namespace

TEST (EffectsRack, StartsWithTheCompressorShownAndOutlinedAndEveryPanelDimmed)
{
    DrumFXHolder holder;
    DrumFXControl rack (holder);
    rack.setSize (239, 160);
    holder.setSize (571, 160);

    ASSERT_EQ (rack.fxLists.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto* slot = rack.fxLists[i];
        EXPECT_EQ (slot->name, kinds[i]);
        EXPECT_EQ (slot->nameButton.text, kinds[i]);
        EXPECT_EQ (slot->selected, kinds[i] == "COMP");
        EXPECT_FALSE (slot->powerButton.getToggleState());
        EXPECT_NEAR (panelOf (holder, kinds[i]).getAlpha(), 0.5f, 0.005f);
        EXPECT_EQ (panelOf (holder, kinds[i]).isVisible(), kinds[i] == "COMP");
    }

    // Layout of the rack and its slots.
    EXPECT_EQ (rack.imageArea, juce::Rectangle<int> (10, 21, 87, 87));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rack.fxLists[i]->getBounds(), juce::Rectangle<int> (105, 17 + 32 * i, 126, 30));
    EXPECT_EQ (rack.fxLists[0]->powerButton.getBounds(), juce::Rectangle<int> (0, 0, 26, 30));
    EXPECT_EQ (rack.fxLists[0]->nameButton.getBounds(), juce::Rectangle<int> (28, 0, 98, 30));
    EXPECT_EQ (holder.dynPanel.getBounds(), juce::Rectangle<int> (0, 0, 571, 160));

    // Before any binding a power click only changes the opacity.
    auto* dyn = rack.slotFor ("DYN");
    click (dyn->powerButton);
    EXPECT_TRUE (dyn->powerButton.getToggleState());
    EXPECT_EQ (holder.dynPanel.getAlpha(), 1.0f);
    EXPECT_FALSE (dyn->onPowerChanged);
    // A binding without a sampler takes the name and nothing else.
    juce::ValueTree node ("MainData");
    juce::ValueTree drumData ("DrumData");
    drumData.setProperty ("drumName", "Kick", nullptr);
    node.appendChild (drumData, nullptr);
    rack.setDrumData (node);
    EXPECT_EQ (rack.drumName, "Kick");
    EXPECT_FALSE (rack.image.isValid());
    EXPECT_FALSE (holder.compPanel.tree.isValid());
    EXPECT_FALSE (holder.isBoundDrumLive());

    // Unknown kinds do nothing.
    rack.setAlpha ("eq", true);
    EXPECT_NEAR (holder.eqPanel.getAlpha(), 0.5f, 0.005f);
    EXPECT_EQ (rack.slotFor ("eq"), nullptr);
}

TEST (EffectsRack, PanelKnobsShareTheHoldersBubbleInTheWindowBody)
{
    EditorRig rig;
    auto& m = rig.main();
    auto& bubble = m.drumFXHolder.popupManager;
    EXPECT_EQ (bubble.getParentComponent(), &m);
    auto& knob = m.drumFXHolder.compPanel.attackKnob;
    knob.mouseEnter (mouseEvent (knob, {}, { 5, 5 }));
    ASSERT_TRUE (bubble.isVisible());
    // Holder at (241, 2), knob at (123, 82) in it: the bubble hangs from the knob's bottom.
    EXPECT_EQ (bubble.getBounds().getCentreX(), 241 + 123 + 16);
    EXPECT_EQ (bubble.getY(), 2 + 82 + 36);
    EXPECT_EQ (bubble.bubbleText, "10.00 ms");
    knob.mouseExit (mouseEvent (knob, {}, { 5, 5 }));
    EXPECT_FALSE (bubble.isVisible());
    for (auto* k : { &m.drumFXHolder.eqPanel.qKnob, &m.drumFXHolder.verbPanel.mixKnob,
                     &m.drumFXHolder.dynPanel.levelKnob })
        EXPECT_EQ (k->valueBubble.getComponent(), &bubble);
}

TEST (EffectsRack, ASlotClickShowsOnePanelAndOutlinesOneName)
{
    EditorRig rig;
    rig.processor->currentView = 1;
    auto& m = rig.main();
    m.setView (1);
    auto& rack = m.drumFXControl;
    const auto unselected = paintComponent (*rack.slotFor ("VERB"));
    click (rack.slotFor ("VERB")->nameButton);
    const auto outlined = paintComponent (*rack.slotFor ("VERB"));
    EXPECT_FALSE (sameImages (outlined, unselected));

    for (const auto& kind : { "VERB", "VERB", "EQ", "DYN", "COMP" })
    {
        SCOPED_TRACE (kind);
        click (rack.slotFor (kind)->nameButton);
        for (auto k : kinds)
        {
            EXPECT_EQ (panelOf (m.drumFXHolder, k).isVisible(), k == kind) << k;
            EXPECT_EQ (rack.slotFor (k)->selected, k == kind) << k;
        }
    }
    // The outline is drawn only on the selected slot.
    EXPECT_TRUE (sameImages (paintComponent (*rack.slotFor ("VERB")), unselected));
    click (rack.slotFor ("VERB")->nameButton);
    EXPECT_TRUE (sameImages (paintComponent (*rack.slotFor ("VERB")), outlined));
}

TEST (EffectsRack, PowerButtonsSetTheFlagAndTheOpacityAndHoveringWritesNothing)
{
    EditorRig rig;
    auto& m = rig.main();
    auto& rack = m.drumFXControl;
    auto* kick = rig.drum ("Kick");
    ASSERT_EQ (rack.drumName, "Kick");

    for (auto kind : kinds)
    {
        SCOPED_TRACE (kind);
        auto* slot = rack.slotFor (kind);
        click (slot->powerButton);
        EXPECT_TRUE (powerOf (*kick, kind).load());
        EXPECT_EQ (panelOf (m.drumFXHolder, kind).getAlpha(), 1.0f);
        for (auto other : kinds)
            if (other != kind)
            {
                EXPECT_FALSE (powerOf (*rig.drum ("Snare"), other).load());
            }
        click (slot->powerButton);
        EXPECT_FALSE (powerOf (*kick, kind).load());
        EXPECT_NEAR (panelOf (m.drumFXHolder, kind).getAlpha(), 0.5f, 0.005f);
    }

    // The DYN power works whether or not its panel is shown.
    click (rack.slotFor ("VERB")->nameButton);
    click (rack.slotFor ("DYN")->powerButton);
    EXPECT_TRUE (kick->channelStrip.dynProcessor.power.load());
    EXPECT_EQ (m.drumFXHolder.dynPanel.getAlpha(), 1.0f);
    EXPECT_FALSE (m.drumFXHolder.dynPanel.isVisible());

    // Hovering re-applies the opacity from the button's state and writes no flag.
    auto* eq = rack.slotFor ("EQ");
    m.drumFXHolder.eqPanel.setAlpha (0.8f);
    eq->powerButton.setState (juce::Button::buttonOver);
    EXPECT_NEAR (m.drumFXHolder.eqPanel.getAlpha(), 0.5f, 0.005f);
    eq->powerButton.setState (juce::Button::buttonNormal);
    EXPECT_FALSE (kick->channelStrip.eqProcessor.power.load());
    EXPECT_TRUE (kick->channelStrip.dynProcessor.power.load());
    EXPECT_FALSE ((bool) kick->channelStrip.eqProcessor.tree["power"]); // flags, never the trees
}

TEST (EffectsRack, BindingADrumShowsItsValuesFlagsAndPicture)
{
    EditorRig rig;
    auto& m = rig.main();
    auto& rack = m.drumFXControl;
    auto& holder = m.drumFXHolder;
    auto* kick = rig.drum ("Kick");
    auto* snare = rig.drum ("Snare");
    kick->channelStrip.compProcessor.tree.setProperty ("attack", 40.0, nullptr);
    snare->channelStrip.compProcessor.tree.setProperty ("attack", 80.0, nullptr);
    snare->channelStrip.dynProcessor.tree.setProperty ("attack", 4.0, nullptr);
    snare->channelStrip.dynProcessor.tree.setProperty ("sustain", -2.0, nullptr);
    snare->channelStrip.verbProcessor.tree.setProperty ("mode", 7, nullptr);
    snare->channelStrip.eqProcessor.tree.getChild (2).setProperty ("gain", 6.0, nullptr);
    snare->channelStrip.compProcessor.power = true;

    clickStrip (*stripNamed (m, "Snare"));
    settle();
    EXPECT_EQ (rack.drumName, "Snare");
    EXPECT_EQ (holder.compPanel.tree, snare->channelStrip.compProcessor.tree); // the drum's own tree
    EXPECT_EQ (holder.compPanel.attackKnob.getValue(), 80.0);
    EXPECT_EQ (holder.dynPanel.attackKnob.getValue(), 4.0);
    EXPECT_EQ (holder.dynPanel.sustainKnob.getValue(), -2.0);
    EXPECT_EQ (holder.verbPanel.modeBox.getShownName(), "Plate");
    EXPECT_NEAR (holder.eqPanel.graph.draggers[2]->gain, 6.0f, 1e-4f);
    // The flag shows on the button and the panel; nothing was written by binding.
    EXPECT_TRUE (rack.slotFor ("COMP")->powerButton.getToggleState());
    EXPECT_EQ (holder.compPanel.getAlpha(), 1.0f);
    EXPECT_NEAR (holder.eqPanel.getAlpha(), 0.5f, 0.005f);
    EXPECT_TRUE (snare->channelStrip.compProcessor.power.load());
    EXPECT_FALSE ((bool) snare->channelStrip.compProcessor.tree["power"]);

    // Edits reach the snare's processor now (it listens to its tree).
    holder.compPanel.attackKnob.setValue (120.0, juce::sendNotificationSync);
    EXPECT_EQ ((double) snare->channelStrip.compProcessor.tree["attack"], 120.0);
    EXPECT_EQ ((double) kick->channelStrip.compProcessor.tree["attack"], 40.0);
    click (holder.dynPanel.limiterButton);
    EXPECT_TRUE (snare->channelStrip.dynProcessor.powerLimiter.load());

    // Back to the kick and to the snare again.
    clickStrip (*stripNamed (m, "Kick"));
    settle();
    EXPECT_EQ (holder.compPanel.attackKnob.getValue(), 40.0);
    EXPECT_FALSE (holder.dynPanel.limiterButton.getToggleState());
    EXPECT_FALSE (rack.slotFor ("COMP")->powerButton.getToggleState());
    EXPECT_NEAR (holder.compPanel.getAlpha(), 0.5f, 0.005f);
    clickStrip (*stripNamed (m, "Snare"));
    EXPECT_TRUE (holder.dynPanel.limiterButton.getToggleState());
    EXPECT_EQ (holder.compPanel.attackKnob.getValue(), 120.0);

    // "Master": the master strip's effects and the picture the window keeps for it.
    auto* master = rig.drum ("Master");
    clickStrip (*m.mixerView.strips.getLast());
    settle();
    EXPECT_EQ (rack.drumName, "Master");
    EXPECT_TRUE (rack.image.isValid());
    EXPECT_TRUE (sameImages (rack.image, rig.editor->masterImage));
    EXPECT_EQ (holder.verbPanel.tree, master->channelStrip.verbProcessor.tree);
    EXPECT_EQ (holder.eqPanel.eqData, master->channelStrip.eqProcessor.tree);
    click (rack.slotFor ("VERB")->powerButton);
    EXPECT_TRUE (master->channelStrip.verbProcessor.power.load());
    EXPECT_FALSE (snare->channelStrip.verbProcessor.power.load());
}

TEST (EffectsRack, TheEQCurveIsDrawnForTheRateTheDrumsEQRunsAt)
{
    EditorRig rig;
    auto& m = rig.main();
    auto& eq = m.drumFXHolder.eqPanel;
    auto drawnRates = [&eq]
    {
        std::vector<double> rates;
        for (auto* d : eq.graph.draggers)
            rates.push_back (d->sampleRate);
        return rates;
    };
    const std::vector<double> atStart (5, 44100.0);
    EXPECT_EQ (drawnRates(), atStart); // the band filters' rate before the host prepares

    for (const double fs : { 96000.0, 48000.0, 22050.0 })
    {
        rig.processor->prepareToPlay (fs, 512);
        ASSERT_EQ (rig.drum ("Snare")->channelStrip.eqProcessor.getSampleRate(), fs);
        clickStrip (*stripNamed (m, "Snare"));
        settle();
        EXPECT_EQ (drawnRates(), std::vector<double> (5, fs)) << fs;
    }

    // A rate the filters cannot take leaves them, and the curve, at the last one.
    rig.processor->prepareToPlay (0.0, 512);
    EXPECT_EQ (rig.drum ("Kick")->channelStrip.eqProcessor.getSampleRate(), 22050.0);
    clickStrip (*stripNamed (m, "Kick"));
    settle();
    EXPECT_EQ (drawnRates(), std::vector<double> (5, 22050.0));
}

TEST (EffectsRack, TwoDrumsOfOneNameBindTheFirst)
{
    auto records = toneDrums ({ { "Tom", 45 }, { "Tom", 43 }, { "Kick", 35 } });
    EditorRig rig (records);
    auto& m = rig.main();
    ASSERT_EQ (m.mixerView.strips.size(), 4);
    DrumBrain* first = nullptr;
    for (auto* d : SamplerTestAccess (rig.sampler()).drums)
        if (d->name == "Tom" && first == nullptr)
            first = d;
    ASSERT_NE (first, nullptr);
    clickStrip (*m.mixerView.strips[1]);
    EXPECT_EQ (m.drumFXHolder.compPanel.tree, first->channelStrip.compProcessor.tree);
    click (m.drumFXControl.slotFor ("EQ")->powerButton);
    EXPECT_TRUE (first->channelStrip.eqProcessor.power.load());
}

TEST (EffectsRack, NothingReachesADrumALoadHasRetired)
{
    EditorRig rig;
    auto& m = rig.main();
    auto& holder = m.drumFXHolder;
    auto& rack = m.drumFXControl;
    auto& menus = rig.menus;
    const auto other = writeOtherKit();
    ASSERT_EQ (rack.drumName, "Kick");

    auto* old = rig.drum ("Kick");
    auto oldComp = old->channelStrip.compProcessor.tree;
    auto* kickStrip = stripNamed (m, "Kick");
    clickOutputBox (*kickStrip);
    ASSERT_EQ (menus.shown.size(), 1u);
    auto staleMenu = menus.shown.back().menu;

    // The loader swaps the kit while the message thread does not look.
    rig.sampler().mainKitLoad ({ "Other Kit", other }, false);
    ASSERT_TRUE (waitUnpumped ([&]
                               { return SamplerTestAccess (rig.sampler()).kitLoaded.load(); }));
    ASSERT_EQ (rig.sampler().numRetiredDrums(), 4); // kept until the views rebuild
    auto* fresh = rig.drum ("Kick");
    ASSERT_NE (fresh, old);

    // Power, knobs, boxes and buttons of the old binding write nothing anywhere.
    EXPECT_FALSE (holder.isBoundDrumLive());
    rack.slotFor ("COMP")->powerButton.setToggleState (true, juce::dontSendNotification);
    rack.slotFor ("COMP")->powerButton.onClick();
    EXPECT_FALSE (old->channelStrip.compProcessor.power.load());
    EXPECT_FALSE (fresh->channelStrip.compProcessor.power.load());
    holder.compPanel.attackKnob.setValue (300.0, juce::sendNotificationSync);
    holder.eqPanel.gainKnob.setValue (9.0, juce::sendNotificationSync);
    holder.verbPanel.modeBox.setSelectedId (5, juce::sendNotificationSync);
    holder.dynPanel.tapeButton.setToggleState (true, juce::dontSendNotification);
    holder.dynPanel.tapeButton.onClick();
    EXPECT_EQ ((double) oldComp["attack"], 10.0);
    EXPECT_EQ ((double) old->channelStrip.eqProcessor.tree.getChild (0)["gain"], 0.0);
    EXPECT_EQ ((int) old->channelStrip.verbProcessor.tree["mode"], 0);
    EXPECT_FALSE ((bool) old->channelStrip.dynProcessor.tree["powerTape"]);
    EXPECT_FALSE (old->channelStrip.dynProcessor.powerTape.load());

    // The mixer finds drums by name in the live list: the old kick is never reached.
    kickStrip->widthKnob.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (old->channelStrip.width.load(), 100.0f);
    EXPECT_EQ (fresh->channelStrip.width.load(), 20.0f);

    // Once rebuilt, the rack is bound to the new kick and a menu of the old strips does nothing.
    pumpUntil ([&]
               { return ! SamplerTestAccess (rig.sampler()).kitLoaded.load(); });
    settle();
    EXPECT_TRUE (holder.isBoundDrumLive());
    EXPECT_EQ (holder.compPanel.tree, fresh->channelStrip.compProcessor.tree);
    EXPECT_TRUE (chooseItem (staleMenu, "Stereo 3"));
    for (auto* d : SamplerTestAccess (rig.sampler()).drums)
        EXPECT_EQ (d->channelStrip.outputChannel.load(), 0) << d->name;
    EXPECT_FALSE (rack.slotFor ("COMP")->powerButton.getToggleState()); // the new kick's flag
    click (rack.slotFor ("COMP")->powerButton);
    EXPECT_TRUE (fresh->channelStrip.compProcessor.power.load());
    EXPECT_EQ (rig.sampler().numRetiredDrums(), 0);
}

TEST (EffectsRack, APieceLoadRebindsTheRackToTheNewDrum)
{
    EditorRig rig;
    auto& m = rig.main();
    const auto other = writeOtherKit();
    clickStrip (*stripNamed (m, "Snare"));
    click (m.drumFXControl.slotFor ("DYN")->powerButton);
    auto* before = rig.drum ("Snare");
    ASSERT_TRUE (before->channelStrip.dynProcessor.power.load());

    m.loadSelectedPiece ({ "Snare", other, 38 });
    ASSERT_TRUE (rig.waitForRebuild());
    settle();
    auto* after = rig.drum ("Snare");
    ASSERT_NE (after, before);
    // The mixer selects its first strip after the rebuild.
    EXPECT_EQ (m.drumFXControl.drumName, "Kick");
    clickStrip (*stripNamed (m, "Snare"));
    EXPECT_EQ (m.drumFXHolder.dynPanel.tree, after->channelStrip.dynProcessor.tree);
    // The effects followed the piece (keep FX is on by default), and so does the button.
    EXPECT_TRUE (after->channelStrip.dynProcessor.power.load());
    EXPECT_TRUE (m.drumFXControl.slotFor ("DYN")->powerButton.getToggleState());
}

//==============================================================================
// The sound

TEST (EffectsRack, AnEQBoostThroughThePanelRaisesTheHitByItsGain)
{
    EditorRig rig (toneDrums ({ { "Tone", 60 } }, 500.0, 0.25));
    auto& p = *rig.processor;
    auto& m = rig.main();
    const int start = 4096, length = 8820; // whole periods of 500 Hz, inside the sustained part

    const auto dry = renderHit (p, 60);
    const double dryLevel = amplitudeAt (dry, 500.0, 44100.0, start, length);
    ASSERT_GT (dryLevel, 0.05);

    // Band 3 sits at 500 Hz; its gain knob is +12 dB. Power off: no change at all.
    auto& eq = m.drumFXHolder.eqPanel;
    auto& band3 = *eq.graph.draggers[2];
    band3.mouseDown (mouseEvent (band3, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 7, 7 }));
    settle();
    eq.gainKnob.setValue (12.0, juce::sendNotificationSync);
    flush (p);
    EXPECT_LT (largestDifference (renderHit (p, 60), dry), 1e-6f);

    click (m.drumFXControl.slotFor ("EQ")->powerButton);
    ASSERT_TRUE (rig.drum ("Tone")->channelStrip.eqProcessor.power.load());
    flush (p);
    const auto wet = renderHit (p, 60);
    const double gainDb = 20.0 * std::log10 (amplitudeAt (wet, 500.0, 44100.0, start, length) / dryLevel);
    // A peaking band gives its full gain at its centre frequency.
    EXPECT_NEAR (gainDb, 12.0, 0.3);

    // Switching band 3 off in the panel gives the dry hit back.
    click (eq.powerButton);
    flush (p);
    EXPECT_NEAR (amplitudeAt (renderHit (p, 60), 500.0, 44100.0, start, length), dryLevel, dryLevel * 0.01);
}

TEST (EffectsRack, ACompressorPowerClickCompressesTheHit)
{
    EditorRig rig (toneDrums ({ { "Tone", 60 } }, 500.0, 0.5));
    auto& p = *rig.processor;
    auto& m = rig.main();
    const int start = 11025, length = 8820; // after the attack, whole periods

    const auto dry = renderHit (p, 60);
    const double dryLevel = amplitudeAt (dry, 500.0, 44100.0, start, length);
    ASSERT_GT (dryLevel, 0.2);

    // The knobs write the compressor's settings while it is off: no change.
    auto& comp = m.drumFXHolder.compPanel;
    comp.thresholdKnob.setValue (-40.0, juce::sendNotificationSync);
    comp.ratioKnob.setValue (10.0, juce::sendNotificationSync);
    flush (p);
    EXPECT_LT (largestDifference (renderHit (p, 60), dry), 1e-6f);

    click (m.drumFXControl.slotFor ("COMP")->powerButton);
    ASSERT_TRUE (rig.drum ("Tone")->channelStrip.compProcessor.power.load());
    flush (p);
    const double reduction = 20.0 * std::log10 (amplitudeAt (renderHit (p, 60), 500.0, 44100.0, start, length) / dryLevel);
    // The input lies about 31 dB (peak) above the threshold. Whatever its detector, the
    // compressor takes off a good part of that excess and never pushes the level below
    // the threshold.
    const double inputDb = 20.0 * std::log10 (dryLevel);
    std::cout << "[ compressor ] input " << inputDb << " dB, reduction " << reduction << " dB\n";
    EXPECT_LT (reduction, -10.0);
    EXPECT_GT (inputDb + reduction, -40.0 - 1.0);

    // Off again: the dry hit.
    click (m.drumFXControl.slotFor ("COMP")->powerButton);
    flush (p);
    EXPECT_NEAR (amplitudeAt (renderHit (p, 60), 500.0, 44100.0, start, length), dryLevel, dryLevel * 0.01);
}

//==============================================================================
// Threads

// The message thread edits every panel, the rack and the mixer while the loader swaps
// kits and pieces back to back and the audio thread renders through the suspension
// gate; ThreadSanitizer runs this in CI.
TEST (EffectsRack, PanelEditsDuringKitLoadsWithAudioRunning)
{
    EditorRig rig (threeDrums (4000));
    auto& p = *rig.processor;
    auto& m = rig.main();
    const auto other = writeOtherKit();
    const auto factory = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");

    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        for (int step = 0; ! stop.load(); ++step)
        {
            // Paced like a host's audio thread, so the loader gets the callback lock in between.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            midi.clear();
            const int notes[] = { 35, 38, 45, 39 };
            midi.addEvent (juce::MidiMessage::noteOn (1, notes[step % 4], 0.9f), step % 200);
            const juce::ScopedLock gate (p.getCallbackLock());
            if (p.isSuspended())
                continue;
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
        }
    });

    juce::Random r (11);
    int loads = 0, rebuilds = 0;
    auto tree = m.mainTree;
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    for (int step = 0; juce::Time::getMillisecondCounter() < until; ++step)
    {
        pumpMessages (3);
        if (m.mainTree != tree)
        {
            tree = m.mainTree;
            ++rebuilds;
        }

        auto& h = m.drumFXHolder;
        switch (r.nextInt (12))
        {
            case 0: h.compPanel.attackKnob.setValue (r.nextDouble() * 500.0, juce::sendNotificationSync); break;
            case 1: h.eqPanel.gainKnob.setValue (r.nextDouble() * 36.0 - 18.0, juce::sendNotificationSync); break;
            case 2: h.eqPanel.frequencyKnob.setValue (22.0 + r.nextDouble() * 20000.0, juce::sendNotificationSync); break;
            case 3: h.verbPanel.modeBox.setSelectedId (1 + r.nextInt (13), juce::sendNotificationSync); break;
            case 4: h.verbPanel.decayKnob.setValue (r.nextDouble() * 100.0, juce::sendNotificationSync); break;
            case 5: h.dynPanel.limiterButton.triggerClick(); break;
            case 6: h.dynPanel.levelKnob.setValue (-r.nextDouble() * 32.0, juce::sendNotificationSync); break;
            case 7: m.drumFXControl.fxLists[r.nextInt (4)]->powerButton.triggerClick(); break;
            case 8:
                if (! m.mixerView.strips.isEmpty())
                    clickStrip (*m.mixerView.strips[r.nextInt (m.mixerView.strips.size())]);
                break;
            case 9:
                if (auto* s = m.mixerView.strips.getFirst())
                {
                    s->widthKnob.setValue (r.nextDouble() * 200.0, juce::sendNotificationSync);
                    s->soloButton.triggerClick();
                    s->onOutputChosen (r.nextInt (3));
                }
                break;
            case 10: h.eqPanel.graph.draggers[r.nextInt (5)]->chooseKind (r.nextBool() ? 6 : 7); break;
            default:
                if (step % 4 == 0)
                {
                    if (r.nextBool())
                        m.loadSelectedKit (r.nextBool() ? KitInfo { "Other Kit", other } : KitInfo { "Synthetic", factory });
                    else
                        m.loadSelectedPiece ({ "Snare", other, 38 });
                    ++loads;
                }
                break;
        }
    }

    stop = true;
    audio.join();
    rig.sampler().loadPool.removeAllJobs (false, 60000);
    pumpMessages (100);

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (loads, 3);
    EXPECT_GT (rebuilds, 0);
    std::cout << "[ stress ] " << blocks.load() << " blocks, " << loads << " loads, " << rebuilds << " rebuilds\n";
}
