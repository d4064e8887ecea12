// States restored faster than they load (a host scrubbing its undo history, a control
// surface stepping through presets): a restore that has not started loading when a newer
// one arrives is dropped. What the host restored last is what plays and what the next
// save returns; kit-list loads queued in between keep their place.
#include "StateFixture.h"
#include "engine/StateBlob.h"
#include "engine/StateValues.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** Two states told apart by kit and mixer: 'A' the other kit with its kick at -3 dB,
    'B' the synthetic kit with its snare muted. */
struct MergeStates
{
    juce::MemoryBlock a, b;
};

MergeStates makeMergeStates (GorsettAudioProcessor& p)
{
    MergeStates states;
    auto tree = p.serializeDrums();
    tree.getChildWithName ("MIXERDATA").getChild (1).setProperty ("mute", true, nullptr);
    states.b = StateBlob::encode (tree);

    tree = p.serializeDrums();
    tree.setProperty ("drumPack", "Other Kit", nullptr);
    tree.getChildWithName ("MIXERDATA").getChild (0).setProperty ("faderVol", -3.0, nullptr);
    states.a = StateBlob::encode (tree);
    return states;
}

/** The kit, kick level and snare mute that the live drums (not a held state) show. */
juce::String liveMix (GorsettAudioProcessor& p)
{
    const auto tree = p.serializeDrums();
    const auto mixer = tree.getChildWithName ("MIXERDATA");
    return StateValues::asString (tree["drumPack"]) + " kick " + juce::String ((double) mixer.getChild (0)["faderVol"])
        + (StateValues::asBool (mixer.getChild (1)["mute"]) ? " second muted" : "");
}

/** The synthetic kit playing, the other kit in the library and the two states. */
struct MergeRig
{
    ProcessorRig rig;
    GorsettAudioProcessor& p = *rig.processor;
    juce::File other = writeOtherKit();
    MergeStates states;

    MergeRig()
    {
        p.sampler.findKits();
        states = makeMergeStates (p);
    }
};

constexpr const char* mixOfA = "Other Kit kick -3";
constexpr const char* mixOfB = "Synthetic kick 0 second muted";
constexpr const char* mixOfOtherKit = "Other Kit kick 0";
} // namespace

TEST (RestoreMerge, OnlyTheNewestOfTheStatesQueuedMeanwhileIsLoaded)
{
    // Everything is queued while the loader is busy; 'K' is a kit-list load of the other kit.
    struct Case
    {
        const char* queued;
        int kitsRead;
        const char* plays;
    };
    const Case cases[] = {
        { "ABABAB", 1, mixOfB },
        { "BA", 1, mixOfA },
        { "BAK", 2, mixOfOtherKit }, // B is overtaken by A; the kit load comes after A
        { "AKB", 2, mixOfB },        // A is overtaken by B, the kit load still runs before it
        { "AKBKA", 3, mixOfA },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.queued);
        MergeRig merge;
        auto& p = merge.p;
        const auto& states = merge.states;

        const int readBefore = p.sampler.kitBodiesRead.load();
        {
            PoolBlocker busy (p.sampler);
            for (auto* op = c.queued; *op != 0; ++op)
            {
                if (*op == 'K')
                    p.sampler.mainKitLoad ({ "Other Kit", merge.other }, false);
                else
                {
                    const auto& blob = *op == 'A' ? states.a : states.b;
                    p.setStateInformation (blob.getData(), (int) blob.getSize());
                }
            }
            EXPECT_EQ (p.sampler.pendingLoads.load(), (int) std::strlen (c.queued)) << "every request counts until it ends";
        }
        ASSERT_TRUE (p.sampler.waitForPendingLoads (30000));

        EXPECT_EQ (p.sampler.kitBodiesRead.load() - readBefore, c.kitsRead);
        EXPECT_EQ (liveMix (p), juce::String (c.plays));

        // The next save holds what plays.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_TRUE (StateBlob::decode (saved.getData(), saved.getSize()).isEquivalentTo (p.serializeDrums()));
    }
}

TEST (RestoreMerge, ARestoreAlreadyLoadingIsNotDroppedAndTheNewestFollowsIt)
{
    MergeRig merge;
    auto& p = merge.p;
    const auto& states = merge.states;

    // The first restore is held inside its swap while three more arrive.
    juce::WaitableEvent inSwap, release;
    std::atomic<bool> held { false };
    const auto original = p.sampler.suspendCallback;
    p.sampler.suspendCallback = [&, original] (bool suspend)
    {
        original (suspend);
        if (suspend && ! held.exchange (true))
        {
            inSwap.signal();
            release.wait (30000);
        }
    };
    const juce::ScopeGuard unwrap { [&p, original]
                                    { p.sampler.suspendCallback = original; } };

    const int readBefore = p.sampler.kitBodiesRead.load();
    p.setStateInformation (states.a.getData(), (int) states.a.getSize());
    ASSERT_TRUE (inSwap.wait (30000));
    for (const auto* blob : { &states.b, &states.a, &states.b })
        p.setStateInformation (blob->getData(), (int) blob->getSize());
    release.signal();
    ASSERT_TRUE (p.sampler.waitForPendingLoads (30000));

    EXPECT_EQ (p.sampler.kitBodiesRead.load() - readBefore, 2) << "the first, then only the newest";
    EXPECT_EQ (liveMix (p), juce::String (mixOfB));
}

TEST (RestoreMerge, ManyRestoresEndInTheNewestWithOneLoadAfterTheRunningOne)
{
    // A control surface steps through 100 states while the loader is busy with the first.
    MergeRig merge;
    auto& p = merge.p;
    const auto& states = merge.states;

    const int readBefore = p.sampler.kitBodiesRead.load();
    {
        PoolBlocker busy (p.sampler);
        for (int i = 0; i < 100; ++i)
        {
            const auto& blob = i % 2 == 0 ? states.b : states.a;
            p.setStateInformation (blob.getData(), (int) blob.getSize());
        }
    }
    ASSERT_TRUE (p.sampler.waitForPendingLoads (30000));
    EXPECT_EQ (p.sampler.kitBodiesRead.load() - readBefore, 1);
    EXPECT_EQ (liveMix (p), juce::String (mixOfA));
    EXPECT_TRUE (waitForLoad (p.sampler)) << "the views hear that the newest state is live";
}
