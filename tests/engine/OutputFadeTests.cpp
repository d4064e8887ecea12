// The fade of the whole output around a whole-kit swap, on its own: a linear ramp from
// full gain to silence in 8 ms of samples at any rate and for any block size, silence
// held and reported for the request that asked for it, and the way back.
#include "engine/OutputFade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Runs a constant 1.0 through the fade in blocks of blockSize on two channels; returns
    the first channel (the second must equal it). */
std::vector<float> fadeRun (OutputFade& fade, int numSamples, int blockSize, double rate)
{
    std::vector<float> left ((size_t) numSamples, 1.0f), right ((size_t) numSamples, 1.0f);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        float* channels[] = { left.data() + start, right.data() + start };
        fade.process (channels, 2, n, rate);
    }
    EXPECT_EQ (left, right);
    return left;
}
} // namespace

TEST (OutputFade, RampsLinearlyToSilenceInEightMillisecondsAtAnyRateAndBlockSize)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int blockSize : { 1, 7, 64, 512, 1000, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            // 8 ms of samples, rounded: 64 at 8 kHz, 353 at 44.1 kHz, 1536 at 192 kHz.
            const int ramp = (int) std::lround (0.008 * rate);
            OutputFade fade;
            EXPECT_EQ (fadeRun (fade, blockSize, blockSize, rate), std::vector<float> ((size_t) blockSize, 1.0f))
                << "untouched without a request";

            fade.requestFadeOut();
            EXPECT_FALSE (fade.isSilent());
            const int length = ramp + 2 * blockSize;
            auto out = fadeRun (fade, length, blockSize, rate);
            for (int k = 0; k < length; ++k)
            {
                // Sample k of the ramp has gain 1 - (k + 1) / ramp: the last one is silent.
                const float expected = (float) std::max (0.0, 1.0 - (k + 1.0) / ramp);
                ASSERT_NEAR (out[(size_t) k], expected, 2.0e-4) << "sample " << k;
                if (k >= ramp - 1)
                {
                    ASSERT_EQ (out[(size_t) k], 0.0f) << "sample " << k;
                }
            }
            EXPECT_TRUE (fade.isSilent());

            // Held there, then back up at the same pace once the request ends.
            EXPECT_EQ (fadeRun (fade, 3 * blockSize, blockSize, rate), std::vector<float> ((size_t) (3 * blockSize), 0.0f));
            fade.endFadeOut();
            EXPECT_FALSE (fade.isSilent());
            out = fadeRun (fade, length, blockSize, rate);
            for (int k = 0; k < length; ++k)
            {
                ASSERT_NEAR (out[(size_t) k], (float) std::min (1.0, (k + 1.0) / ramp), 2.0e-4) << "sample " << k;
                if (k >= ramp - 1)
                {
                    ASSERT_EQ (out[(size_t) k], 1.0f) << "sample " << k;
                }
            }
        }
}

TEST (OutputFade, NeverJumpsWhateverTheRequestsAndBlocksDo)
{
    // Requests come and go at random points of random blocks: the gain never moves by more
    // than one step from one sample to the next.
    constexpr double rate = 44100.0;
    const float step = 1.0f / (float) OutputFade::rampSamples (rate);
    juce::Random random (27);
    OutputFade fade;
    float previous = 1.0f;
    for (int block = 0; block < 4000; ++block)
    {
        if (random.nextInt (6) == 0)
        {
            if (random.nextBool())
                fade.requestFadeOut();
            else
                fade.endFadeOut();
        }
        const int n = 1 + random.nextInt (300);
        const auto out = fadeRun (fade, n, n, rate);
        for (float v : out)
        {
            ASSERT_LE (std::abs (v - previous), step * 1.001f);
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
            previous = v;
        }
    }
}

TEST (OutputFade, RatesThatAreNoRateStepAtOnceAndGiveNoNaN)
{
    const double nan = std::nan ("");
    for (double rate : { 0.0, -44100.0, nan, (double) INFINITY, 1.0e-300 })
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (OutputFade::rampSamples (rate), 1);
        OutputFade fade;
        fade.requestFadeOut();
        auto out = fadeRun (fade, 64, 16, rate);
        for (float v : out)
            ASSERT_EQ (v, 0.0f);
        EXPECT_TRUE (fade.isSilent());
        fade.endFadeOut();
        out = fadeRun (fade, 64, 16, rate);
        for (float v : out)
            ASSERT_EQ (v, 1.0f);
    }
    EXPECT_EQ (OutputFade::rampSamples (1.0e12), 10000000) << "bounded";

    // Held silence is silence whatever comes in.
    OutputFade fade;
    fade.requestFadeOut();
    fadeRun (fade, 1000, 1000, 48000.0);
    std::vector<float> bad { (float) nan, (float) INFINITY, -1.0e30f, 0.5f };
    float* channels[] = { bad.data() };
    fade.process (channels, 1, (int) bad.size(), 48000.0);
    EXPECT_EQ (bad, std::vector<float> (4, 0.0f));
}

TEST (OutputFade, SilenceIsReportedForTheRequestThatAskedForIt)
{
    OutputFade fade;
    EXPECT_FALSE (fade.isSilent()) << "no request, nothing to report";
    fade.requestFadeOut();
    fadeRun (fade, 1000, 1000, 44100.0);
    EXPECT_TRUE (fade.isSilent());

    // A new request after the swap is not answered by the silence of the last one.
    fade.endFadeOut();
    fade.requestFadeOut();
    EXPECT_FALSE (fade.isSilent());
    fadeRun (fade, 1, 1, 44100.0); // already silent: the first block answers it
    EXPECT_TRUE (fade.isSilent());

    // A restart of processing jumps to where the request leads.
    OutputFade restarted;
    restarted.requestFadeOut();
    restarted.jumpToTarget();
    EXPECT_TRUE (restarted.isSilent());
    EXPECT_EQ (restarted.currentGain(), 0.0f);
    restarted.endFadeOut();
    restarted.jumpToTarget();
    EXPECT_EQ (restarted.currentGain(), 1.0f);
    EXPECT_EQ (fadeRun (restarted, 8, 8, 44100.0), std::vector<float> (8, 1.0f));
}
