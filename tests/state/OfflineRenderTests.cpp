// Restored states and kit loads against the block loop, driven the way the
// framework's VST3 client drives the processor: under the callback lock, with the
// rendering mode set before every block, and no processBlock while suspended.
#include "StateFixture.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantrel::test;

namespace
{
/** One block as the VST3 client runs it: a suspended processor outputs silence and
    its MIDI is dropped. Returns false for such a dropped block. */
bool clientBlock (GorsettAudioProcessor& p, bool offline, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock callback (p.getCallbackLock());
    p.setNonRealtime (offline);
    const bool suspended = p.isSuspended();
    if (suspended)
        buffer.clear();
    else
        p.processBlock (buffer, midi);
    midi.clear();
    return ! suspended;
}

/** The live state with the snare muted and the kick routed to "Stereo 1". */
juce::MemoryBlock editedState (GorsettAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    auto tree = StateBlob::decode (blob.getData(), blob.getSize());
    auto mixer = tree.getChildWithName ("MIXERDATA");
    EXPECT_EQ (mixer.getChild (0).getType().toString(), "Kick");
    EXPECT_EQ (mixer.getChild (1).getType().toString(), "Snare");
    mixer.getChild (0).setProperty ("channel", 1, nullptr);
    mixer.getChild (1).setProperty ("mute", true, nullptr);
    return StateBlob::encode (tree);
}

float peakOf (const juce::AudioBuffer<float>& b, int firstChannel)
{
    return juce::jmax (b.getMagnitude (firstChannel, 0, b.getNumSamples()),
                       b.getMagnitude (firstChannel + 1, 0, b.getNumSamples()));
}

/** Where the loader is held while the first block arrives. */
enum class Hold
{
    beforeTheLoad, // another job occupies the loader: the restored state is still queued
    insideTheSwap  // the load has suspended processing (or taken the swap lock) and stands still
};

struct Outcome
{
    bool blockEndedWhileHeld = false;
    float mainBus = -1.0f, stereo1 = -1.0f;
};

/** Restores the edited state, holds the loader, renders one block with a kick and a
    snare at sample 0 on an audio thread, releases the loader and lets the block end. */
Outcome restoreAndRenderAtOnce (ProcessorRig& rig, bool offline, Hold hold)
{
    auto& p = *rig.processor;
    auto& sampler = p.sampler;
    const auto blob = editedState (p);
    juce::WaitableEvent release, inSwap, blockEnded;

    const auto unwrapped = sampler.suspendCallback;
    const juce::ScopeGuard restoreCallback { [&sampler, unwrapped] { sampler.suspendCallback = unwrapped; } };

    if (hold == Hold::beforeTheLoad)
        sampler.loadPool.addJob ([&] { release.wait (-1); });
    else
    {
        auto original = sampler.suspendCallback;
        sampler.suspendCallback = [&release, &inSwap, original] (bool suspend)
        {
            original (suspend);
            if (suspend)
            {
                inSwap.signal();
                release.wait (-1);
            }
        };
    }

    p.setNonRealtime (offline); // as the host's setupProcessing does
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (sampler.pendingLoads.load(), 1);
    if (hold == Hold::insideTheSwap)
    {
        EXPECT_TRUE (inSwap.wait (30000)) << "the load never reached its swap";
    }

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 35, 0.8f), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 38, 0.8f), 0);
        buffer.clear();
        clientBlock (p, offline, buffer, midi);
        blockEnded.signal();
    });

    Outcome outcome;
    // A real-time block never waits; an offline one must still be waiting after this.
    outcome.blockEndedWhileHeld = blockEnded.wait (offline ? 300 : 30000);
    release.signal();
    audio.join();
    EXPECT_TRUE (sampler.waitForPendingLoads (30000));
    EXPECT_TRUE (waitForLoad (sampler));
    outcome.mainBus = peakOf (buffer, 0);
    outcome.stereo1 = peakOf (buffer, 2);
    return outcome;
}
} // namespace

TEST (PendingLoads, CountFollowsEveryQueuedLoadToItsEnd)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();
    const juce::File missing (juce::File (getDrumkitsFolder()).getChildFile ("Gone.drm"));

    struct Case
    {
        const char* what;
        std::function<void()> queue;
    };
    const Case cases[] = {
        { "kit-list load", [&] { sampler.mainKitLoad ({ "Other Kit", other }, true); } },
        { "kit-list load of a vanished file", [&] { sampler.mainKitLoad ({ "Gone", missing }, false); } },
        { "state load", [&] { sampler.mainKitLoadWithData ({ "Other Kit", other }, {}, {}, {}); } },
        { "state load of a vanished file", [&] { sampler.mainKitLoadWithData ({ "Gone", missing }, {}, {}, {}); } },
        { "any queued job", [&] { sampler.queueLoad ([] {}); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::WaitableEvent release;
        sampler.loadPool.addJob ([&] { release.wait (-1); }); // not a load: not counted
        EXPECT_EQ (sampler.pendingLoads.load(), 0);

        c.queue();
        c.queue();
        EXPECT_EQ (sampler.pendingLoads.load(), 2);
        EXPECT_FALSE (sampler.waitForPendingLoads (20));

        release.signal();
        EXPECT_TRUE (sampler.waitForPendingLoads (30000));
        EXPECT_EQ (sampler.pendingLoads.load(), 0);
        SamplerTestAccess (sampler).kitLoaded = false;
    }
}

TEST (PendingLoads, LoadsDroppedUnrunNoLongerCount)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();

    juce::WaitableEvent release;
    sampler.loadPool.addJob ([&] { release.wait (-1); });
    sampler.mainKitLoad ({ "Other Kit", other }, true);
    sampler.mainKitLoadWithData ({ "Other Kit", other }, {}, {}, {});
    EXPECT_EQ (sampler.pendingLoads.load(), 2);

    sampler.loadPool.removeAllJobs (false, 0); // the two loads have not started: they go unrun
    EXPECT_EQ (sampler.pendingLoads.load(), 0);
    EXPECT_TRUE (sampler.waitForPendingLoads (0));
    release.signal();
    while (sampler.loadPool.getNumJobs() > 0) // the blocking job is done with `release`
        juce::Thread::sleep (1);
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "Master" }));
}

TEST (OfflineRendering, TheFirstBlockPlaysTheRestoredState)
{
    struct Case
    {
        bool offline;
        Hold hold;
        bool blockEndsWhileHeld;
        bool mainSounds, stereo1Sounds;
    };
    const Case cases[] = {
        // Offline: the block waits for the load and plays the restored mix, whenever it arrives.
        { true, Hold::beforeTheLoad, false, false, true },
        { true, Hold::insideTheSwap, false, false, true },
        // Real time never waits: a block before the swap plays the old mix (kick and snare on
        // the main bus), one during the swap is dropped with its notes.
        { false, Hold::beforeTheLoad, true, true, false },
        { false, Hold::insideTheSwap, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.offline ? "offline, " : "real time, ")
                      + (c.hold == Hold::beforeTheLoad ? "state still queued" : "loader inside the swap"));
        ProcessorRig rig (threeDrums(), 2);
        const auto outcome = restoreAndRenderAtOnce (rig, c.offline, c.hold);

        EXPECT_EQ (outcome.blockEndedWhileHeld, c.blockEndsWhileHeld);
        EXPECT_EQ (outcome.mainBus > 0.01f, c.mainSounds) << outcome.mainBus;
        EXPECT_EQ (outcome.stereo1 > 0.01f, c.stereo1Sounds) << outcome.stereo1;
        if (! c.mainSounds)
        {
            EXPECT_EQ (outcome.mainBus, 0.0f);
        }
        if (! c.stereo1Sounds)
        {
            EXPECT_EQ (outcome.stereo1, 0.0f);
        }

        // Afterwards both modes play the restored mix.
        auto& after = rig.run (512, ProcessorRig::noteOn (38));
        EXPECT_EQ (rig.busPeak (0), 0.0f);
        rig.run (512, ProcessorRig::noteOn (35));
        EXPECT_GT (rig.busPeak (1), 0.01f);
        EXPECT_EQ (rig.busPeak (0), 0.0f);
        EXPECT_EQ (after.getNumChannels(), 4);
    }
}

TEST (OfflineRendering, OfflineBlocksRenderEveryNoteAcrossBackToBackLoads)
{
    // Kit loads queued one after another while an offline render runs: every block
    // sounds (no block is dropped for a swap) and only the final state is heard once
    // all loads have ended.
    ProcessorRig rig (threeDrums(), 2);
    auto& p = *rig.processor;
    const auto other = writeOtherKit();
    const auto blob = editedState (p);
    p.setNonRealtime (true);

    // A hit right after a swap may still sit in its start delay (up to about 540 samples)
    // with nothing else ringing: one or two quiet blocks can happen, three in a row cannot.
    int droppedBlocks = 0, silentRun = 0, longestSilentRun = 0;
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
    std::thread audio ([&]
    {
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 35, 0.8f), 0);
            buffer.clear();
            if (! clientBlock (p, true, buffer, midi))
                ++droppedBlocks;
            const bool silent = peakOf (buffer, 0) == 0.0f && peakOf (buffer, 2) == 0.0f;
            silentRun = silent ? silentRun + 1 : 0;
            longestSilentRun = juce::jmax (longestSilentRun, silentRun);
        }
    });
    for (int i = 0; i < 4; ++i)
        p.sampler.mainKitLoad ({ "Other Kit", other }, true);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    audio.join();

    EXPECT_EQ (droppedBlocks, 0);
    EXPECT_LT (longestSilentRun, 3);
    EXPECT_TRUE (p.sampler.waitForPendingLoads (30000));
    // The state's kit is the synthetic one again, with the kick on "Stereo 1".
    EXPECT_EQ (drumNames (p.sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "Master" }));
    // Should the last swap have come after the audio thread's blocks, the old kit's kicks on
    // the main bus fade out over the next 8 ms: let that pass.
    rig.run (512);
    // Eight blocks: the hit's random start delay and fade-in can keep its first block quiet.
    float peaks[2] {};
    for (int block = 0; block < 8; ++block)
    {
        rig.run (256, block == 0 ? ProcessorRig::noteOn (35) : juce::MidiBuffer {});
        for (int bus = 0; bus < 2; ++bus)
            peaks[bus] = juce::jmax (peaks[bus], rig.busPeak (bus));
    }
    EXPECT_EQ (peaks[0], 0.0f);
    EXPECT_GT (peaks[1], 0.01f);
}
