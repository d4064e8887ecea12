// Restored states swapped in back to back while the message thread binds the effects page
// to one mixer strip after another and the editor releases the retired drums (run under
// ThreadSanitizer too): the loader never releases or notifies a live drum's effect trees.
#include "EffectsPageFixture.h"
#include "engine/StateBlob.h"
#include "state/StateFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

TEST (RestoreBindRace, StatesRestoredBackToBackWhileTheEffectsPageBindsStripAfterStrip)
{
    EditorRig rig (threeDrums (4000));
    auto& p = *rig.processor;
    auto& m = rig.main();
    writeOtherKit();
    rig.sampler().findKits();

    // Two states of two kits, with settings of their own on every effect.
    auto stateOf = [&p] (const juce::String& kit, double amount)
    {
        auto t = p.serializeDrums();
        t.setProperty ("drumPack", kit, nullptr);
        for (auto drum : t.getChildWithName ("FXDATA"))
        {
            drum.getChildWithName ("CompressorData").setProperty ("threshold", -amount, nullptr);
            drum.getChildWithName ("ReverbData").setProperty ("decay", amount, nullptr);
        }
        return StateBlob::encode (t);
    };
    const juce::MemoryBlock states[] = { stateOf ("Other Kit", 11.0), stateOf (p.sampler.currentKitName, 22.0) };

    // Each restore is queued as the host's message thread calls it, shortly after the one
    // before has swapped its drums in; meanwhile the strips are clicked in turn, each click
    // binding the rack and panels to that drum's live trees (the new drum's, when the kit has
    // the name), and the compressor's attack is turned. Between two restores every strip is
    // bound and edited on two turns of the message loop. The editor's clock rebuilds after
    // each swap and then releases the retired drums.
    constexpr int restores = 40;
    int queued = 0, binds = 0, rebuilds = 0, idleTurns = 0;
    auto tree = m.mainTree;
    const auto until = juce::Time::getMillisecondCounter() + 4000;
    while (juce::Time::getMillisecondCounter() < until && queued < restores)
    {
        idleTurns = rig.sampler().pendingLoads.load() == 0 ? idleTurns + 1 : 0;
        const int n = m.mixerView.strips.size();
        for (int i = 0; i < (idleTurns > 0 ? n : juce::jmin (1, n)); ++i)
        {
            clickStrip (*m.mixerView.strips[binds++ % n]);
            m.drumFXHolder.compPanel.attackKnob.setValue (1.0 + binds % 100, juce::sendNotificationSync);
        }
        if (idleTurns >= 2)
        {
            const auto& state = states[queued++ % 2];
            p.setStateInformation (state.getData(), (int) state.getSize());
        }
        pumpMessages (1);
        if (m.mainTree != tree)
        {
            tree = m.mainTree;
            ++rebuilds;
        }
    }
    rig.sampler().loadPool.removeAllJobs (false, 60000);
    pumpUntil ([&]
               { return rig.sampler().numRetiredDrums() == 0; });

    std::cout << "[ race ] " << queued << " restores, " << rebuilds << " rebuilds, " << binds << " bindings\n";
    EXPECT_GE (queued, 10);
    EXPECT_GE (rebuilds, 5);
    EXPECT_EQ (rig.sampler().numRetiredDrums(), 0);
}
