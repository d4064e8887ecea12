#include "StateFixture.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** Gives a strip recognisable settings on every effect. */
void customise (DrumBrainProcessor& s, double amount)
{
    setProperty (s.compProcessor, s.compProcessor.tree, "threshold", -amount);
    setProperty (s.eqProcessor, s.eqProcessor.tree.getChild (1), "gain", amount / 10.0);
    setProperty (s.verbProcessor, s.verbProcessor.tree, "decay", amount);
    setProperty (s.dynProcessor, s.dynProcessor.tree, "bias", amount);
    s.compProcessor.power = true;
    s.verbProcessor.power = true;
    s.dynProcessor.power = true;
    s.eqProcessor.power = false;
    s.outputChannel = 5;
}

void expectCustomised (DrumBrainProcessor& s, double amount)
{
    EXPECT_EQ ((double) s.compProcessor.tree["threshold"], -amount);
    EXPECT_EQ ((double) s.eqProcessor.tree.getChild (1)["gain"], amount / 10.0);
    EXPECT_EQ ((double) s.verbProcessor.tree["decay"], amount);
    EXPECT_EQ ((double) s.dynProcessor.tree["bias"], amount);
    EXPECT_TRUE (s.compProcessor.power.load());
    EXPECT_TRUE (s.verbProcessor.power.load());
    EXPECT_TRUE (s.dynProcessor.power.load());
    EXPECT_FALSE (s.eqProcessor.power.load());
    EXPECT_EQ (s.outputChannel.load(), 5);
}

/** Runs look on the loader each time processing resumes after a swap, when the new drums
    have just gone live, while it is installed. */
struct AtEachResume
{
    AtEachResume (Sampler& s, std::function<void()> look) : sampler (s), previous (s.suspendCallback)
    {
        sampler.suspendCallback = [this, look = std::move (look)] (bool suspend)
        {
            if (! suspend)
                look();
            if (previous)
                previous (suspend);
        };
    }
    ~AtEachResume() { sampler.suspendCallback = previous; }

    Sampler& sampler;
    std::function<void (bool)> previous;
};

/** How many of the live drums' effect trees have a parent. */
int parentedEffectTrees (Sampler& s)
{
    int parented = 0;
    for (auto* d : SamplerTestAccess (s).drums)
    {
        auto& c = d->channelStrip;
        for (auto* t : { &c.compProcessor.tree, &c.eqProcessor.tree, &c.verbProcessor.tree, &c.dynProcessor.tree })
            parented += t->getParent().isValid() ? 1 : 0;
    }
    return parented;
}

void expectDefaults (DrumBrainProcessor& s)
{
    DrumBrainProcessor fresh ("x");
    EXPECT_TRUE (s.compProcessor.tree.isEquivalentTo (fresh.compProcessor.tree));
    EXPECT_TRUE (s.verbProcessor.tree.isEquivalentTo (fresh.verbProcessor.tree));
    EXPECT_FALSE (s.compProcessor.power.load());
    EXPECT_EQ (s.outputChannel.load(), 0);
}
} // namespace

TEST (KitLoad, KeepFxCarriesEffectsByKitNoteButNotFaders)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();
    customise (rig.drum ("Kick").channelStrip, 12.0);
    rig.drum ("Kick").volume = -9.0;
    rig.drum ("Kick").channelStrip.pan = 40.0;

    sampler.mainKitLoad ({ "Other Kit", other }, true);
    ASSERT_TRUE (waitForLoad (sampler));
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Clap", "Snare", "Master" }));
    EXPECT_EQ (sampler.currentKitName, "Other Kit");

    auto& kick = *SamplerTestAccess (sampler).drums[0];
    expectCustomised (kick.channelStrip, 12.0);
    EXPECT_EQ ((double) kick.volume.getValue(), 0.0);              // faders are not kept
    EXPECT_EQ ((double) kick.channelStrip.pan.getValue(), 0.0);
    expectDefaults (SamplerTestAccess (sampler).drums[1]->channelStrip); // a new note starts clean
    EXPECT_EQ (sampler.fxHistory.getNumChildren(), 4);

    // The kept settings also reach the engines: the reverb of the kick is on and sounds.
    EXPECT_TRUE (kick.channelStrip.verbProcessor.power.load());
}

TEST (KitLoad, WithoutKeepFxEveryDrumStartsClean)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();
    const auto factory = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");
    customise (rig.drum ("Kick").channelStrip, 20.0);

    sampler.mainKitLoad ({ "Other Kit", other }, true); // stores the kick's snapshot
    ASSERT_TRUE (waitForLoad (sampler));
    sampler.mainKitLoad ({ "Synthetic", factory }, false);
    ASSERT_TRUE (waitForLoad (sampler));
    expectDefaults (SamplerTestAccess (sampler).drums[0]->channelStrip);
    EXPECT_EQ (sampler.fxHistory.getNumChildren(), 4); // what the last keep-FX load stored
    EXPECT_EQ (SamplerTestAccess (sampler).drums.getLast()->name, "Master");
}

TEST (KitLoad, VanishedKitKeepsTheCurrentDrums)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto before = drumNames (sampler);
    sampler.mainKitLoad ({ "Gone", juce::File (getDrumkitsFolder()).getChildFile ("Gone.drm") }, true);
    ASSERT_TRUE (waitForLoad (sampler));
    EXPECT_EQ (drumNames (sampler), before);
    sampler.mainKitLoadWithData ({ "Gone", juce::File() }, {}, {}, {});
    ASSERT_TRUE (waitForLoad (sampler));
    EXPECT_EQ (drumNames (sampler), before);
}

TEST (KitLoad, PieceLoadsFollowTheNoteAndKeepTheNewestSnapshot)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();

    // As the piece-load job does with keep FX: snapshot, replace, restore.
    customise (rig.drum ("Snare").channelStrip, 7.0);
    sampler.saveFXForDB (&rig.drum ("Snare"));
    sampler.loadKitPiece (other, SamplerTestAccess (sampler).drums, 38, "Snare");
    auto* replaced = SamplerTestAccess (sampler).drums[1];
    EXPECT_EQ (replaced->kitName, "Other Kit");
    sampler.loadFXForDB (replaced);
    expectCustomised (replaced->channelStrip, 7.0);

    // A second piece load on the same note stores the newer settings.
    customise (replaced->channelStrip, 30.0);
    sampler.saveFXForDB (replaced);
    sampler.loadKitPiece (other, SamplerTestAccess (sampler).drums, 38, "Snare");
    sampler.loadFXForDB (SamplerTestAccess (sampler).drums[1]);
    expectCustomised (SamplerTestAccess (sampler).drums[1]->channelStrip, 30.0);
    EXPECT_EQ (sampler.fxHistory.getNumChildren(), 1);

    // One entry per note; a piece whose note no drum has is still recorded.
    ASSERT_EQ (sampler.replacements.size(), 1);
    sampler.loadKitPiece (other, SamplerTestAccess (sampler).drums, 39, "Clap");
    EXPECT_EQ (sampler.replacements.size(), 2);
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "Master" }));

    // Missing file, missing record, wrong name: nothing changes.
    sampler.loadKitPiece (juce::File (getDrumkitsFolder()).getChildFile ("none.drm"), SamplerTestAccess (sampler).drums, 35, "Kick");
    sampler.loadKitPiece (other, SamplerTestAccess (sampler).drums, 35, "Not There");
    EXPECT_EQ (SamplerTestAccess (sampler).drums[0]->kitName, "Test Kit");
    EXPECT_EQ (sampler.replacements.size(), 2);
}

TEST (KitLoad, RetiredDrumsLiveUntilTheMessageThreadReleasesThem)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    SamplerTestAccess (sampler).holdRetiredDrums = true;
    auto* old = SamplerTestAccess (sampler).drums[0];
    sampler.mainKitLoad ({ "Other Kit", writeOtherKit() }, false);
    ASSERT_TRUE (waitForLoad (sampler));
    pumpMessages (50);

    // Still a valid object after the swap and the message loop: the views may hold it.
    EXPECT_EQ (old->name, "Kick");
    EXPECT_FALSE (SamplerTestAccess (sampler).drums.contains (old));
    sampler.releaseRetiredDrums();

    // Without the hold, the message thread frees them by itself after the swap.
    SamplerTestAccess (sampler).holdRetiredDrums = false;
    sampler.mainKitLoad ({ "Synthetic", juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm") }, false);
    ASSERT_TRUE (waitForLoad (sampler));
    pumpMessages (50);
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "Master" }));
}

// A live drum's effect trees are its own from the moment it goes live: copies with no
// parent outside the drum, so nothing on the loader releases or notifies them later.
TEST (KitLoad, ARestoredStateGivesEveryDrumEffectTreesOfItsOwnBeforeTheSwap)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    auto& sampler = p.sampler;
    writeOtherKit();
    sampler.findKits();
    customise (rig.drum ("Snare").channelStrip, 9.0);
    auto state = p.serializeDrums();
    state.setProperty ("drumPack", "Other Kit", nullptr);
    const auto blob = StateBlob::encode (state);

    int swaps = 0, parentedAtSwap = -1;
    {
        // Seen while the job that holds the state still runs.
        AtEachResume watch (sampler, [&]
                            {
                                ++swaps;
                                parentedAtSwap = parentedEffectTrees (sampler); });
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_TRUE (waitForLoad (sampler));
        ASSERT_TRUE (sampler.waitForPendingLoads (30000));
    }
    EXPECT_EQ (swaps, 1);
    EXPECT_EQ (parentedAtSwap, 0);
    EXPECT_EQ (parentedEffectTrees (sampler), 0);
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Clap", "Snare", "Master" }));
    expectCustomised (SamplerTestAccess (sampler).drums[1]->channelStrip, 9.0); // the state's second drum
}

TEST (KitLoad, APieceLoadGivesTheKeptEffectsToTheNewDrumBeforeTheSwap)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    SamplerTestAccess (sampler).holdRetiredDrums = true;
    const auto other = writeOtherKit();
    auto* oldSnare = &rig.drum ("Snare");
    customise (oldSnare->channelStrip, 7.0);

    // What the drum on the snare's note has as processing resumes after the swap.
    int swaps = 0, parentedAtSwap = -1;
    double thresholdAtSwap = 0.0;
    bool reverbOnAtSwap = false;
    {
        AtEachResume watch (sampler, [&]
                            {
                                ++swaps;
                                parentedAtSwap = parentedEffectTrees (sampler);
                                auto& strip = SamplerTestAccess (sampler).drums[1]->channelStrip;
                                thresholdAtSwap = strip.compProcessor.tree["threshold"];
                                reverbOnAtSwap = strip.verbProcessor.power.load(); });
        sampler.mainKitPieceLoad ({ "Snare", other, 38 }, true);
        ASSERT_TRUE (waitForLoad (sampler));
        ASSERT_TRUE (sampler.waitForPendingLoads (30000));
    }
    EXPECT_EQ (swaps, 1);
    EXPECT_EQ (thresholdAtSwap, -7.0);
    EXPECT_TRUE (reverbOnAtSwap);
    EXPECT_EQ (parentedAtSwap, 0);

    auto* fresh = SamplerTestAccess (sampler).drums[1];
    ASSERT_NE (fresh, oldSnare);
    EXPECT_EQ (fresh->kitName, "Other Kit");
    expectCustomised (fresh->channelStrip, 7.0);
    EXPECT_EQ (parentedEffectTrees (sampler), 0);
    sampler.releaseRetiredDrums();
}

TEST (KitLoad, EffectSnapshotsOnlyReadTheLiveTrees)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    auto& strip = rig.drum ("Snare").channelStrip;
    customise (strip, 5.0); // power flags that the trees' own "power" keys do not hold

    struct ChangeCount : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int changes = 0;
    } count;
    juce::Array<juce::ValueTree> before;
    for (auto* t : { &strip.compProcessor.tree, &strip.eqProcessor.tree, &strip.verbProcessor.tree, &strip.dynProcessor.tree })
    {
        before.add (t->createCopy());
        t->addListener (&count);
    }

    const auto snapshot = Sampler::makeFXSnapshot (rig.drum ("Snare"));
    sampler.saveFXForDB (&rig.drum ("Snare"));

    int i = 0;
    for (auto* t : { &strip.compProcessor.tree, &strip.eqProcessor.tree, &strip.verbProcessor.tree, &strip.dynProcessor.tree })
    {
        t->removeListener (&count);
        EXPECT_TRUE (t->isEquivalentTo (before[i++])) << t->getType().toString();
    }
    EXPECT_EQ (count.changes, 0);

    // The copies carry the flags.
    for (const auto& taken : { snapshot, sampler.fxHistory.getChildWithName ("38") })
    {
        ASSERT_EQ (taken.getNumChildren(), 4);
        EXPECT_TRUE ((bool) taken.getChild (0)["power"]);  // compressor
        EXPECT_FALSE ((bool) taken.getChild (1)["power"]); // EQ
        EXPECT_TRUE ((bool) taken.getChild (2)["power"]);  // reverb
        EXPECT_TRUE ((bool) taken.getChild (3)["power"]);  // dynamics
        EXPECT_EQ ((double) taken.getChild (0)["threshold"], -5.0);
    }
}
