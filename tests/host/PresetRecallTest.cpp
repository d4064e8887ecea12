// A preset recalled during playback, as a DAW does it: the audio runs on its own thread,
// paced like a sound card, while the host restores a state from its message thread. The
// ringing crash of the old kit fades to silence in a few milliseconds before the swap,
// never in one sample, and the audio thread allocates nothing meanwhile.
#include "AllocationCounter.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
constexpr double recallRate = 48000.0;
constexpr int recallBlock = 512;

/** Renders at least `seconds` in real time on a thread of its own, a crash at velocity 127
    in the first block; records the main bus (left and right summed into the louder one) and
    counts the heap calls of every block from the fifth on. On a slow machine it goes on,
    up to a minute, until whileRunning has returned and the output has been silent for
    `quietSeconds`. */
struct DeviceRun
{
    std::vector<float> recorded;
    std::size_t heapCalls = 0;
    bool finite = true;

    DeviceRun (PluginHost& host, double seconds, double quietSeconds, std::function<void()> whileRunning)
    {
        const int blocks = (int) (seconds * recallRate / recallBlock);
        const int maxBlocks = (int) (60.0 * recallRate / recallBlock);
        const int quietSamples = (int) (quietSeconds * recallRate);
        std::atomic<bool> returned { false };
        recorded.reserve ((size_t) (maxBlocks * recallBlock));
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (host.getNumOutputChannels(), recallBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            std::optional<ScopedHeapCallCounter> counter;
            const auto start = std::chrono::steady_clock::now();
            int quiet = 0;
            for (int b = 0; b < maxBlocks && (b < blocks || ! returned.load() || quiet < quietSamples); ++b)
            {
                std::this_thread::sleep_until (start + std::chrono::duration<double> (b * recallBlock / recallRate));
                if (b == 4)
                    counter.emplace();
                midi.clear();
                if (b == 0)
                    midi.addEvent (noteOn (49, 127), 0);
                buffer.clear();
                host.processBlock (buffer, midi);
                for (int i = 0; i < recallBlock; ++i)
                {
                    const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
                    finite = finite && std::isfinite (l) && std::isfinite (r);
                    recorded.push_back (std::abs (l) > std::abs (r) ? l : r);
                    quiet = (l == 0.0f && r == 0.0f) ? quiet + 1 : 0;
                }
            }
            if (counter.has_value())
                heapCalls = counter->count();
        });
        whileRunning();
        returned = true;
        audio.join();
    }

    float peakIn (int from, int to) const
    {
        float p = 0.0f;
        for (int i = std::max (0, from); i < std::min (to, (int) recorded.size()); ++i)
            p = std::max (p, std::abs (recorded[(size_t) i]));
        return p;
    }
};

int recallMs (double ms) { return (int) std::lround (ms * recallRate / 1000.0); }
} // namespace

TEST (PresetRecall, TheRingingCrashFadesOutBeforeTheSwapAndTheAudioThreadAllocatesNothing)
{
    ScopedFreshHome fresh;
    PluginHost host;
    ASSERT_TRUE (host.load (vantrelBundle(), recallRate, recallBlock).wasOk());
    host.prepare (recallRate, recallBlock);
    const auto state = host.getState();

    // The state is restored 0.1 s after the crash; its kit then loads in the background
    // (about 0.3 s here; the crash rings for four seconds, longer than the 3.5 s run, which
    // a slow machine stretches until the swap is done).
    DeviceRun run (host, 3.5, 0.1, [&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        host.setState (state);
    });
    host.release();
    ASSERT_TRUE (run.finite);

    // The restored kit plays nothing, so after the swap the output is digital silence.
    const auto& out = run.recorded;
    int silentFrom = (int) out.size();
    while (silentFrom > 0 && out[(size_t) silentFrom - 1] == 0.0f)
        --silentFrom;
    ASSERT_LT (silentFrom, (int) out.size() - recallMs (50)) << "the old kit never stopped";
    ASSERT_GT (silentFrom, recallMs (100)) << "silent before the recall";

    // The crash's level just before the fade (which takes 8 ms), then how it ends.
    const float level = run.peakIn (silentFrom - recallMs (25), silentFrom - recallMs (9));
    const float lastQuarterMs = run.peakIn (silentFrom - recallMs (0.25), silentFrom);
    const float twoToThreeMsBefore = run.peakIn (silentFrom - recallMs (3), silentFrom - recallMs (2));
    const auto dB = [] (float v) { return juce::Decibels::gainToDecibels (v, -200.0f); };
    std::printf ("crash at %.1f dBFS before the fade; 2-3 ms before silence %.1f dBFS, last 0.25 ms %.1f dBFS\n",
                 dB (level), dB (twoToThreeMsBefore), dB (lastQuarterMs));
    EXPECT_GT (level, 0.003f) << "the crash rings when the swap comes";
    EXPECT_LT (lastQuarterMs, 0.1f * level) << "cut from its level within a quarter millisecond";
    EXPECT_GT (twoToThreeMsBefore, 0.05f * level) << "the fall to silence takes less than 3 ms";

    EXPECT_EQ (run.heapCalls, 0u) << "malloc, calloc, realloc or free on the audio thread";
}
