// A whole-kit swap while audio runs: the old kit's voices fade out in 8 ms before the
// swap instead of stopping in one sample, with nothing allocated on the audio thread,
// also when the host switches to offline rendering while the swap is pending; and the
// loader's wait for that fade ends with whatever makes it pointless (blocks that stop,
// a restart of processing, offline rendering, the processor's end).
#include "StateFixture.h"
#include "engine/StateBlob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace vantrel::test;

namespace
{
/** An audio thread paced like a sound card: one block per block length of real time,
    through the client's gate (callback lock, the rendering mode set before every block,
    nothing while suspended). Records the main bus's left channel and counts allocations
    of every block after the first few. Once goOffline() is called it renders the blocks
    after the next `realTimeBlocks` as a host's export does: offline, unpaced. */
class PacedDevice
{
public:
    /** Runs until finish(), at most maxSeconds; beforeBlock, when set, is called with each
        block's index before it is rendered. */
    PacedDevice (GorsettAudioProcessor& p, int blockSize, double rate, double maxSeconds, juce::MidiBuffer firstBlockMidi,
                 std::function<void (int)> beforeBlock = {}, bool startOffline = false)
        : processor (p), block (blockSize), sampleRate (rate), firstMidi (std::move (firstBlockMidi)),
          hook (std::move (beforeBlock))
    {
        if (startOffline)
            goOffline();
        recorded.reserve ((size_t) (maxSeconds * rate) + (size_t) blockSize);
        thread = std::thread ([this, maxSeconds] { run (maxSeconds); });
    }

    ~PacedDevice() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    /** Keeps the thread from rendering (it stays alive) while set. */
    std::atomic<bool> paused { false };

    /** Renders realTimeBlocks more blocks in real time, the rest offline. [any] */
    void goOffline (int realTimeBlocks = 0) { realTimeBlocksLeft = realTimeBlocks; }
    std::vector<float> recorded;
    std::size_t allocations = 0, heapCalls = 0;
    std::atomic<int> blocks { 0 };
    /** Set once the thread has rendered its last block. */
    std::atomic<bool> ended { false };

private:
    void run (double seconds)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const auto start = std::chrono::steady_clock::now();
        const int total = (int) (seconds * sampleRate / block);
        bool offline = false;
        for (int b = 0; b < total && ! stop.load(); ++b)
        {
            if (! offline)
                std::this_thread::sleep_until (start + std::chrono::duration<double> (b * block / sampleRate));
            while (paused.load() && ! stop.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (hook)
                hook (b);
            if (! offline && realTimeBlocksLeft.load() >= 0)
                offline = realTimeBlocksLeft.fetch_sub (1) <= 0;

            midi.clear();
            if (b == 0)
                midi.addEvents (firstMidi, 0, block, 0);
            buffer.clear();
            // The first blocks may set up the voices' rate; from the fifth on, everything on
            // this thread counts (the recording has its room already).
            if (b == 4)
            {
                countedAllocations.emplace();
                countedHeap.emplace();
            }
            {
                const juce::ScopedLock gate (processor.getCallbackLock());
                processor.setNonRealtime (offline);
                if (! processor.isSuspended())
                    processor.processBlock (buffer, midi);
            }
            recorded.insert (recorded.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            ++blocks;
        }
        if (countedAllocations.has_value())
        {
            allocations = countedAllocations->count();
            heapCalls = countedHeap->count();
        }
        countedAllocations.reset();
        countedHeap.reset();
        ended = true;
    }

    GorsettAudioProcessor& processor;
    const int block;
    const double sampleRate;
    juce::MidiBuffer firstMidi;
    std::function<void (int)> hook;
    std::atomic<bool> stop { false };
    std::atomic<int> realTimeBlocksLeft { -1 };
    std::thread thread;
    std::optional<ScopedAllocationCounter> countedAllocations;
    std::optional<ScopedHeapCounter> countedHeap;
};

/** The recording ends in a fade: the last ramp samples before the final silence fall on a
    straight line from a steady level (checked 100 samples earlier) to silence, the last of
    them silent; rampStart is where it starts. Fails on a recording that never sounded or
    never stopped, or stops in a step. */
void expectEightMillisecondFadeAtTheEnd (const std::vector<float>& out, double rate, int blockSize)
{
    const int ramp = OutputFade::rampSamples (rate);
    int end = (int) out.size();
    while (end > 0 && out[(size_t) end - 1] == 0.0f)
        --end;
    ASSERT_GT (end, ramp + (int) (0.05 * rate)) << "the kick never sounded, or the swap came too soon";
    ASSERT_LT (end, (int) out.size() - blockSize) << "the old kit never stopped";
    const float level = out[(size_t) (end - ramp)];
    ASSERT_GT (std::abs (level), 0.01f);
    EXPECT_NEAR (out[(size_t) (end - ramp - 100)], level, 1.0e-4f) << "steady before the fade";
    for (int j = 0; j < ramp; ++j)
    {
        // Sample end - 1 - j has gain (j + 1) / ramp.
        const float expected = level * (float) (j + 1) / (float) ramp;
        ASSERT_NEAR (out[(size_t) (end - 1 - j)], expected, 2.0e-3f * std::abs (level) + 1.0e-6f) << "sample " << j;
    }
}
} // namespace

TEST (KitSwapFade, AStateRestoredWhileAudioRunsFadesTheOldKitOutInEightMilliseconds)
{
    // A kick of one constant sample rings on (eight seconds, small enough to reload fast
    // under a sanitizer); 0.1 s in, a state is restored.
    constexpr double rate = 44100.0;
    ProcessorRig rig ({ TestRecord { { KitFileBuilder::articulation ("Kick", 35, 1, 8 * 44100) } } }, 1, rate, 256);
    auto& p = *rig.processor;
    juce::MemoryBlock state;
    p.getStateInformation (state);

    PacedDevice device (p, 256, rate, 8.0, ProcessorRig::noteOn (35, 1.0f));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitForLoad (p.sampler));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    device.finish();

    // The restored kit plays nothing: after the swap the output is silent, and before it
    // the kick's level falls on a straight line to silence in round (0.008 x 44100) = 353
    // samples, the last of them silent.
    ASSERT_EQ (OutputFade::rampSamples (rate), 353);
    const auto& out = device.recorded;
    int end = (int) out.size();
    while (end > 0 && out[(size_t) end - 1] == 0.0f)
        --end;
    ASSERT_LT (end, (int) (7.5 * rate)) << "the swap came only after the kick ended";
    expectEightMillisecondFadeAtTheEnd (out, rate, 256);

    if (allocationsAreCounted)
    {
        EXPECT_EQ (device.allocations, 0u) << "operator new on the audio thread";
        EXPECT_EQ (device.heapCalls, 0u) << "malloc or free on the audio thread";
    }
}

TEST (KitSwapFade, OfflineRenderingFadesTheOldKitOutToo)
{
    // Offline no block runs while a load is pending, so the swap itself renders the rest of
    // the fade, and the next blocks add it on top of the new kit. Each case rings the kick,
    // swaps in the same kit (which then plays nothing) at block 20 and goes on offline.
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    enum class When
    {
        loading,   // the host switches to offline rendering while the restored kit loads
        fading,    // ... while the real-time fade runs (one more real-time block, then offline)
        exporting, // a kit-list load queued during an export
        twoInARow  // two of them: the second swap comes before any block could play the first's fade
    };
    struct Case
    {
        const char* what;
        When when;
    };
    for (const auto& c : { Case { "offline while loading", When::loading }, Case { "offline while fading", When::fading },
                           Case { "kit loaded during an export", When::exporting },
                           Case { "two kits loaded during an export", When::twoInARow } })
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig ({ TestRecord { { KitFileBuilder::articulation ("Kick", 35, 1, 8 * 44100) } } }, 1, rate, blockSize);
        auto& p = *rig.processor;
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const KitInfo sameKit { "Synthetic", juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm") };

        std::atomic<PacedDevice*> running { nullptr };
        const auto original = p.sampler.kitSwapFadeCallback;
        const juce::ScopeGuard unwrap { [&p, original]
                                        { p.sampler.kitSwapFadeCallback = original; } };
        if (c.when == When::fading)
            p.sampler.kitSwapFadeCallback = [&running, original] (bool fadeOut)
            {
                if (fadeOut)
                    running.load()->goOffline (1);
                original (fadeOut);
            };

        PacedDevice device (
            p, blockSize, rate, 4.0, ProcessorRig::noteOn (35, 1.0f), [&] (int b)
            {
            if (b != 20)
                return;
            if (c.when == When::exporting || c.when == When::twoInARow)
                p.sampler.mainKitLoad (sameKit, false);
            if (c.when == When::twoInARow)
                p.sampler.mainKitLoad (sameKit, false);
            else
                p.setStateInformation (state.getData(), (int) state.getSize());
            if (c.when == When::loading)
                running.load()->goOffline(); },
            c.when == When::exporting || c.when == When::twoInARow);
        running = &device; // long before block 20, which comes 0.1 s in where it is needed (real time)

        ASSERT_TRUE (waitForLoad (p.sampler));
        ASSERT_TRUE (p.sampler.waitForPendingLoads (30000));
        // Blocks after the swap: the fade it rendered, then silence.
        const int swappedAt = device.blocks.load();
        while (device.blocks.load() < swappedAt + 20 && ! device.ended.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        device.finish();
        expectEightMillisecondFadeAtTheEnd (device.recorded, rate, blockSize);
    }
}

TEST (KitSwapFade, TheWaitForTheFadeEndsWithWhateverMakesItPointless)
{
    // Blocks of 32768 samples at 44.1 kHz: the loader waits for them (and for the fade) up
    // to a second after the last one. Each case stops the audio thread once the loader waits,
    // then does one thing that must let the swap go ahead at once.
    constexpr double rate = 44100.0;
    constexpr int bigBlock = 32768;
    struct Case
    {
        const char* what;
        std::function<void (ProcessorRig&)> act;
        bool swapsAtOnce;
    };
    const Case cases[] = {
        { "nothing: the blocks just stop", [] (ProcessorRig&) {}, false },
        { "prepareToPlay", [] (ProcessorRig& r) { r.prepare (rate, bigBlock); }, true },
        { "releaseResources", [] (ProcessorRig& r) { r.processor->releaseResources(); }, true },
        { "offline rendering", [] (ProcessorRig& r) { r.processor->setNonRealtime (true); }, true },
        { "the processor's end", [] (ProcessorRig& r) { r.processor.reset(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig (threeDrums (4096), 1, rate, bigBlock);
        auto& sampler = rig.processor->sampler;
        const auto other = writeOtherKit();

        juce::WaitableEvent fading;
        auto original = sampler.kitSwapFadeCallback;
        sampler.kitSwapFadeCallback = [&fading, original] (bool fadeOut)
        {
            if (fadeOut)
                fading.signal();
            original (fadeOut);
        };

        rig.run (512, ProcessorRig::noteOn (35)); // blocks are coming
        const auto lastBlock = juce::Time::getMillisecondCounterHiRes();
        sampler.mainKitLoad ({ "Other Kit", other }, false);
        ASSERT_TRUE (fading.wait (30000));
        std::this_thread::sleep_for (std::chrono::milliseconds (50)); // no block comes meanwhile

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        c.act (rig);
        if (rig.processor == nullptr)
        {
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 500.0) << "the processor's end waited";
            continue;
        }
        ASSERT_TRUE (waitForLoad (sampler));
        const auto swapped = juce::Time::getMillisecondCounterHiRes();
        if (c.swapsAtOnce)
            EXPECT_LT (swapped - t0, 500.0);
        else
            EXPECT_GT (swapped - lastBlock, 900.0) << "the loader should have waited for blocks that might still come";
        EXPECT_EQ (drumNames (sampler), (juce::StringArray { "Kick", "Clap", "Snare", "Master" }));
    }
}

TEST (KitSwapFade, WithoutBlocksTheSwapDoesNotWaitAndNeitherDoesAPieceLoad)
{
    struct Case
    {
        const char* what;
        bool prepared, blockJustNow;
    };
    for (const auto& c : { Case { "never prepared", false, false }, Case { "prepared, no block yet", true, false },
                           Case { "released after a block", true, true } })
    {
        SCOPED_TRACE (c.what);
        ScopedFreshHome home;
        installAsFactoryKit (threeDrums (4096));
        auto p = std::make_unique<GorsettAudioProcessor>();
        if (c.prepared)
        {
            p->setRateAndBufferSizeDetails (44100.0, 32768);
            p->prepareToPlay (44100.0, 32768);
        }
        if (c.blockJustNow)
        {
            juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), 512);
            juce::MidiBuffer midi;
            p->processBlock (buffer, midi);
            p->releaseResources();
        }

        std::atomic<int> fadesAsked { 0 };
        std::atomic<double> longestFade { 0.0 };
        auto original = p->sampler.kitSwapFadeCallback;
        p->sampler.kitSwapFadeCallback = [&, original] (bool fadeOut)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            original (fadeOut);
            if (fadeOut)
            {
                ++fadesAsked;
                longestFade = std::max (longestFade.load(), juce::Time::getMillisecondCounterHiRes() - t0);
            }
        };

        const auto other = writeOtherKit();
        p->sampler.mainKitLoad ({ "Other Kit", other }, false);
        ASSERT_TRUE (waitForLoad (p->sampler));
        EXPECT_EQ (drumNames (p->sampler), (juce::StringArray { "Kick", "Clap", "Snare", "Master" }));
        EXPECT_EQ (fadesAsked.load(), 1);
        EXPECT_LT (longestFade.load(), 500.0) << "nothing to fade, nothing to wait for";

        // A piece load swaps one drum without asking for a fade.
        p->sampler.mainKitPieceLoad ({ "Snare", juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm"), 38 }, false);
        ASSERT_TRUE (waitForLoad (p->sampler));
        EXPECT_EQ (fadesAsked.load(), 1);
    }
}
