// The editor's way into the engine: its writes run under the drum list's lock and only
// while their drum is loaded, and views hold retired drums until the last one closes.
#include "ProcessorFixture.h"
#include "engine/EditorController.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantrel::test;

namespace
{
/** Whether another thread could take the drum list's lock right now. */
bool lockFreeElsewhere (Sampler& sampler)
{
    bool free = false;
    std::thread other ([&]
                       {
        auto& lock = SamplerTestAccess (sampler).drumListLock;
        free = lock.tryEnter();
        if (free)
            lock.exit(); });
    other.join();
    return free;
}

/** Loads a kit of one drum, "Clap" on 39, in place of the live one and waits for it. */
void replaceKit (Sampler& sampler)
{
    auto file = juce::File (getDrumkitsFolder()).getChildFile ("Clap.drm");
    auto clap = KitFileBuilder::articulation ("Clap", 39, 1, 2000);
    clap.kitName = "Clap Kit";
    KitFileBuilder::write (file, KitFileBuilder::body ("Clap Kit", { TestRecord { { clap } } }));
    sampler.mainKitLoad ({ "Clap Kit", file }, false);
    ASSERT_TRUE (sampler.waitForPendingLoads (30000));
}
} // namespace

TEST (EditorController, WritesRunUnderTheDrumListsLockOnlyWhileTheirDrumIsLoaded)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    auto& controller = sampler.getEditorController();
    controller.viewOpened(); // the old drums stay in memory after the load
    const auto kick = controller.findDrum ("Kick");
    ASSERT_FALSE (kick.isEmpty());
    EXPECT_TRUE (controller.findDrum ("No Such Drum").isEmpty());

    struct Case
    {
        const char* what;
        EditorController::Gate gate;
        bool runsAfterLoad;
    };
    const Case cases[] = { { "drum gate", controller.gateFor (kick), false },
                           { "locked gate", controller.lockedGate(), true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool ran = false, lockedMeanwhile = false;
        EXPECT_TRUE (c.gate ([&]
                             { ran = true; lockedMeanwhile = ! lockFreeElsewhere (sampler); }));
        EXPECT_TRUE (ran);
        EXPECT_TRUE (lockedMeanwhile);
        EXPECT_TRUE (lockFreeElsewhere (sampler));
    }
    EXPECT_TRUE (controller.setEffectOn (kick, "COMP", true));
    EXPECT_TRUE (controller.isEffectOn (kick, "COMP"));
    EXPECT_FALSE (controller.setEffectOn (kick, "FLANGER", true));
    juce::ValueTree bound;
    EXPECT_TRUE (controller.bindEffect (kick, "VERB", [&] (juce::ValueTree t, double)
                                        { bound = t; }));
    EXPECT_TRUE (bound.hasType ("ReverbData"));

    replaceKit (sampler);
    ASSERT_GT (sampler.numRetiredDrums(), 0);
    EXPECT_FALSE (controller.isLive (kick));
    EXPECT_FALSE (controller.findDrum ("Clap").isEmpty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool ran = false;
        EXPECT_EQ (c.gate ([&]
                           { ran = true; }),
                   c.runsAfterLoad);
        EXPECT_EQ (ran, c.runsAfterLoad);
    }
    EXPECT_FALSE (controller.setEffectOn (kick, "COMP", false));
    EXPECT_FALSE (controller.isEffectOn (kick, "COMP"));
    EXPECT_FALSE (controller.bindEffect (kick, "VERB", [] (juce::ValueTree, double)
                                         { FAIL(); }));
    EXPECT_FALSE (controller.withDrum (kick, [] (DrumBrain&)
                                       { FAIL(); }));
    controller.viewClosed();
}

TEST (EditorController, RetiredDrumsStayUntilTheLastViewClosesAndFlagsAreTakenOnce)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    auto& controller = sampler.getEditorController();
    controller.viewOpened();
    controller.viewOpened();
    replaceKit (sampler);
    pumpMessages (50); // the sampler's own release, which the views hold off
    EXPECT_GT (sampler.numRetiredDrums(), 0);

    // The load's flags: each taken once.
    EXPECT_TRUE (controller.takeKitLoaded());
    EXPECT_FALSE (controller.takeKitLoaded());

    controller.viewClosed();
    EXPECT_GT (sampler.numRetiredDrums(), 0);
    EXPECT_EQ (controller.numOpenViews(), 1);
    controller.viewClosed();
    EXPECT_EQ (sampler.numRetiredDrums(), 0);
    EXPECT_FALSE (SamplerTestAccess (sampler).holdRetiredDrums.load());

    // Unbalanced closing leaves the count at zero.
    controller.viewClosed();
    EXPECT_EQ (controller.numOpenViews(), 0);
}
