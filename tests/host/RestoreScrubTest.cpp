// A host restoring states faster than the plug-in loads them, as when a user scrubs the
// undo history or a control surface steps through presets during playback: 101 restores
// in 5 s. Only the newest restore still waiting is loaded, so the last swap comes soon
// after the last restore and an export started right then renders at once; no swap cuts
// the sound, also when the host switches to offline rendering while one is pending.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
constexpr double scrubRate = 48000.0;
constexpr int scrubBlock = 512;
constexpr int scrubRestores = 101;
constexpr int scrubIntervalMs = 50;

int scrubSamples (double ms) { return (int) std::lround (ms * scrubRate / 1000.0); }

/** Plays on a thread of its own, paced like a sound card, a ride at every fourth block so
    the output never rests (it is exactly silent only around a kit swap), until told to go
    offline: from then on it renders unpaced for offlineSeconds, then ends. Records the
    main bus (the louder of left and right per sample). */
struct ScrubDevice
{
    explicit ScrubDevice (PluginHost& h) : host (h)
    {
        recorded.reserve ((size_t) (60.0 * scrubRate));
        thread = std::thread ([this]
                              { run(); });
    }
    ~ScrubDevice() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    /** Samples rendered so far. [any] */
    int position() const { return rendered.load(); }

    void goOffline (double seconds)
    {
        offlineSeconds = seconds;
        offline = true;
    }

    PluginHost& host;
    std::vector<float> recorded;
    std::atomic<int> rendered { 0 };
    std::atomic<bool> stop { false }, offline { false }, finite { true }, ended { false };
    std::atomic<double> offlineSeconds { 0.0 };
    int offlineFrom = -1;       // the first offline sample
    double offlineWallMs = 0.0; // how long the offline part took

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (host.getNumOutputChannels(), scrubBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point offlineStart;
        int offlineBlocks = -1;
        for (int b = 0; ! stop.load() && offlineBlocks != 0; ++b)
        {
            if (offlineBlocks < 0 && offline.load())
            {
                offlineBlocks = (int) (offlineSeconds.load() * scrubRate / scrubBlock);
                offlineFrom = (int) recorded.size();
                offlineStart = std::chrono::steady_clock::now();
                host.getInstance().setNonRealtime (true);
            }
            if (offlineBlocks < 0)
                std::this_thread::sleep_until (start + std::chrono::duration<double> (b * scrubBlock / scrubRate));
            else
                --offlineBlocks;

            midi.clear();
            if (b % 4 == 0)
                midi.addEvent (noteOn (51, 100), 0);
            buffer.clear();
            host.processBlock (buffer, midi);
            for (int i = 0; i < scrubBlock; ++i)
            {
                const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
                if (! std::isfinite (l) || ! std::isfinite (r))
                    finite = false;
                recorded.push_back (std::abs (l) > std::abs (r) ? std::abs (l) : std::abs (r));
            }
            rendered += scrubBlock;
            if ((int) recorded.size() + scrubBlock > (int) recorded.capacity())
                break;
        }
        if (offlineFrom >= 0)
            offlineWallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - offlineStart).count();
        ended = true;
    }

    std::thread thread;
};

/** Restores the state scrubRestores times, one every scrubIntervalMs; returns the device
    position at the last one. */
int scrub (PluginHost& host, const ScrubDevice& device, const juce::MemoryBlock& state)
{
    const auto start = std::chrono::steady_clock::now();
    int last = 0;
    for (int i = 0; i < scrubRestores; ++i)
    {
        std::this_thread::sleep_until (start + std::chrono::milliseconds (i * scrubIntervalMs));
        host.setState (state);
        last = device.position();
    }
    return last;
}

float scrubPeak (const std::vector<float>& out, int from, int to)
{
    float p = 0.0f;
    for (int i = std::max (0, from); i < std::min (to, (int) out.size()); ++i)
        p = std::max (p, out[(size_t) i]);
    return p;
}

struct Silences
{
    std::vector<int> starts; // where the output fell to exact silence, from a sounding level
    int cuts = 0;            // of those, the ones reached without a fade
};

/** The places from `from` on where the output falls to exact silence for at least a
    millisecond. The ride never rests, so each is a kit swap (the fade, the exchange, the
    new kit's first hit still to come); a fade shows as a fall over milliseconds, a cut as
    a level that still stands in the last quarter millisecond. */
Silences findSilences (const std::vector<float>& out, int from)
{
    Silences found;
    const int minimum = scrubSamples (1.0);
    for (int i = std::max (1, from); i < (int) out.size(); ++i)
    {
        if (out[(size_t) i] != 0.0f || out[(size_t) i - 1] == 0.0f)
            continue;
        int end = i;
        while (end < (int) out.size() && out[(size_t) end] == 0.0f)
            ++end;
        if (end - i < minimum || end == (int) out.size())
            continue;
        found.starts.push_back (i);
        const float level = scrubPeak (out, i - scrubSamples (25.0), i - scrubSamples (9.0));
        if (level > 0.003f && scrubPeak (out, i - scrubSamples (0.25), i) > 0.1f * level)
            ++found.cuts;
        i = end;
    }
    return found;
}

/** The plug-in loaded in a fresh home and playing on a ScrubDevice, 0.3 s in, then
    scrubbed: its own state restored scrubRestores times. */
struct ScrubSession
{
    ScopedFreshHome fresh;
    PluginHost host;
    std::unique_ptr<ScrubDevice> device;
    int firstRestore = 0, lastRestore = 0;

    ScrubSession()
    {
        EXPECT_TRUE (host.load (vantrelBundle(), scrubRate, scrubBlock).wasOk());
        if (! host.isLoaded())
            return;
        host.prepare (scrubRate, scrubBlock);
        const auto state = host.getState();
        device = std::make_unique<ScrubDevice> (host);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        firstRestore = device->position();
        lastRestore = scrub (host, *device, state);
    }
};
} // namespace

TEST (RestoreScrub, TheLastSwapComesSoonAfterTheLastRestoreAndNoneCuts)
{
    ScrubSession session;
    ASSERT_NE (session.device, nullptr);
    auto& device = *session.device;
    const int firstRestore = session.firstRestore, lastRestore = session.lastRestore;
    // Plays on until the queue has certainly run dry (or, were every restore loaded, long
    // enough to show that it has not).
    std::this_thread::sleep_for (std::chrono::milliseconds (4000));
    device.finish();
    session.host.release();
    ASSERT_TRUE (device.finite.load());

    const auto silences = findSilences (device.recorded, firstRestore);
    ASSERT_FALSE (silences.starts.empty()) << "no swap was heard";
    const double lastSwapMs = (silences.starts.back() - lastRestore) * 1000.0 / scrubRate;
    std::printf ("%d restores in %.1f s during playback: %d swaps heard, the last %.0f ms after the last restore; "
                 "%d cut without a fade\n",
                 scrubRestores, (lastRestore - firstRestore) / scrubRate, (int) silences.starts.size(), lastSwapMs,
                 silences.cuts);
    EXPECT_EQ (silences.cuts, 0);
    EXPECT_LT ((int) silences.starts.size(), scrubRestores) << "every restore was loaded";
    // About 0.3 s here (the load running at the last restore, then the newest); loading all
    // of them took another 10 s. Bounded loosely for a busy machine.
    EXPECT_LT (lastSwapMs, 3000.0);
}

TEST (RestoreScrub, AnExportStartedRightAfterTheScrubRendersAtOnceAndTheSwitchCutsNothing)
{
    ScrubSession session;
    ASSERT_NE (session.device, nullptr);
    auto& device = *session.device;
    // The export: offline from the next block on, one second of audio, while the newest
    // restore (and maybe the one before it) still loads.
    device.goOffline (1.0);
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (! device.ended.load() && juce::Time::getMillisecondCounter() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    device.finish();
    session.host.release();
    ASSERT_TRUE (device.finite.load());
    ASSERT_GE (device.offlineFrom, 0);

    const auto silences = findSilences (device.recorded, session.firstRestore);
    std::printf ("the export's first second took %.0f ms of wall time after %d restores in 5 s; "
                 "%d swaps heard, %d cut without a fade\n",
                 device.offlineWallMs, scrubRestores, (int) silences.starts.size(), silences.cuts);
    EXPECT_EQ (silences.cuts, 0);
    // About 0.3 s here; waiting for every restore took 50 s and more. Bounded loosely.
    EXPECT_LT (device.offlineWallMs, 15000.0);
}
