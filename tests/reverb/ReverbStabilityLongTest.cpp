// The full stability matrix: every mode x decay {0, 50, 100} x size {-100, 0, 100} x damp {0, 100}
// at 32, 44.1, 48 and 96 kHz. Runs for minutes, so it carries the "long" label; the default test
// program runs a representative slice (ReverbDecayTest.cpp).
#include "ReverbStability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace reverbtest;

TEST (ReverbStabilityLong, ImpulseDecaysForEveryModeDecaySizeDampAndRate)
{
    std::vector<DecayCase> cases;
    for (double fs : { 32000.0, 44100.0, 48000.0, 96000.0 })
        for (int mode = 0; mode < 13; ++mode)
            for (float decay : { 0.0f, 50.0f, 100.0f })
                for (float size : { -100.0f, 0.0f, 100.0f })
                    for (float damp : { 0.0f, 100.0f })
                        cases.push_back ({ mode, decay, size, damp, fs });

    // Cases are independent: spread them over the machine's cores, check on this thread.
    std::vector<DecayResult> results (cases.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    const auto numThreads = std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned t = 0; t < numThreads; ++t)
        workers.emplace_back ([&]
        {
            juce::ScopedNoDenormals noDenormals;
            for (size_t i = next++; i < cases.size(); i = next++)
                results[i] = runImpulseDecay (cases[i]);
        });
    for (auto& w : workers)
        w.join();

    double longest = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& r = results[i];
        const auto what = cases[i].describe();
        EXPECT_TRUE (r.finite) << what;
        EXPECT_EQ (r.guardResets, 0u) << what;
        EXPECT_LE (r.dropLeft, -100.0) << what << " after " << r.seconds << " s";
        EXPECT_LE (r.dropRight, -100.0) << what << " after " << r.seconds << " s";
        EXPECT_LT (r.peak, 4.0) << what;
        longest = std::max (longest, r.seconds);
    }
    std::printf ("%zu impulse runs, the slowest needed %.0f s to fall 100 dB\n", cases.size(), longest);
}
