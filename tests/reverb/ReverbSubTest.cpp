/*
 * Drives a single ReverbSub stage one sample at a time and checks what comes out. It checks how a
 * delay given in 44.1 kHz samples is rescaled to the running rate, and that the stage's gain at
 * each frequency matches its closed-form transfer function. It also covers LFO-moved reads,
 * multitap reads, silence before prepare and clearState. Each test prepares the stage through
 * prepareStage and then calls process or processMultitapGains once per input sample. It reads
 * either the position of an impulse's echo or a gain measured with the ReverbMeasure.h helpers.
 */
#include "ReverbMeasure.h"

#include "effects/ReverbSub.h"

#include <gtest/gtest.h>

using namespace reverbtest;
using ZoziDazu::ReverbSub;

namespace
{
// The maximum delay defaults to 4096, which is larger than any delay these tests pass, including
// 1323 at 96 kHz (2880 samples after rescaling).
void prepareStage (ReverbSub& s, double fs, float maximumDelay = 4096.0f)
{
    s.prepare (spec (fs), maximumDelay);
}

/** Index of the single non-zero sample of the stage's impulse response (-1 if none or several). */
int pulsePosition (const std::vector<float>& y)
{
    // -1 means no pulse was found so far; a second non-zero sample also returns -1. So {0, 0, 1,
    // 0} gives 2, but {0, 1, 1} gives -1, and a smeared or doubled echo cannot pass.
    int at = -1;
    for (size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.0f)
        {
            if (at >= 0)
                return -1;
            at = (int) i;
        }
    return at;
}
} // namespace

TEST (ReverbSub, PlainDelayLastsTheRescaledTimePlusOneSample)
{
    // Worked example: at 48 kHz, 100 gives 4800000 / 44100 = 108.8, floored to 108, plus one is
    // 109. A delay of 0 still comes out one sample late.
    struct Case { double fs; float delay; int expected; };
    // floor (fs * delay / 44100) + 1, worked out by hand.
    for (auto c : { Case { 44100, 1323, 1324 }, Case { 48000, 1323, 1441 }, Case { 32000, 1323, 961 },
                    Case { 96000, 1323, 2881 }, Case { 48000, 441, 481 }, Case { 44100, 441, 442 },
                    Case { 22050, 1000, 501 }, Case { 48000, 100, 109 }, Case { 48000, 0, 1 } })
    {
        ReverbSub s;
        prepareStage (s, c.fs);
        std::vector<float> y (4000);
        // A unit impulse at n = 0 with g = 0 and depth 0, so the output is the delayed input
        // alone.
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = s.process (0.0f, n == 0 ? 1.0f : 0.0f, 0.0f, c.delay, 0.0f, 0.0f);

        EXPECT_EQ (pulsePosition (y), c.expected) << c.fs << " " << c.delay;
        // The echo must also keep unit gain: a plain delay neither scales nor spreads the sample.
        EXPECT_EQ (y[(size_t) c.expected], 1.0f);
    }
}

TEST (ReverbSub, StageMatchesItsTransferFunction)
{
    // With R = z^-(d+1): H(z) = ((1 - g^2) R - g) / (1 - g R), and with a one-pole D(z) on the
    // recirculated part, W = X (1 - 2 g^2 D) / (1 - g D R), Y = R W - g X.
    struct Case { double fs; float g; float delay; float dampingCutoff; };
    for (auto c : { Case { 48000, 0.5f, 100, 22000 }, Case { 48000, 0.6868f, 37, 22000 }, Case { 44100, 0.3682f, 500, 22000 },
                    Case { 96000, 0.45f, 250, 22000 }, Case { 48000, 0.5f, 100, 3000 } })
    {
        // The model uses the same floored rescaled delay as the stage, and R below adds the extra
        // sample of latency.
        const auto d = std::floor (c.fs * c.delay / 44100.0);
        const auto wc = 2.0 * pi * c.dampingCutoff;
        // b and cc give the one-pole damping D(z) = 2 cc / (1 - b z^-1). Since 1 - b = 2 wc / (3
        // fs + wc) = 2 cc, D is exactly 1 at DC whatever the cutoff.
        const auto b = (3.0 * c.fs - wc) / (3.0 * c.fs + wc), cc = wc / (3.0 * c.fs + wc);

        for (double nominal : { 50.0, 440.0, 1234.5, 5000.0, 15000.0 })
        {
            // The stage and the model both use the adjusted frequency f, so the nominal value only
            // picks roughly where to measure.
            const auto f = wholePeriodFrequency (nominal, c.fs);
            ReverbSub s;
            s.dampingCutoff = c.dampingCutoff;
            prepareStage (s, c.fs);

            const auto measured = measureGain ([&] (float x) { return s.process (0.0f, x, c.g, c.delay, 0.0f, 1.0f); }, f, c.fs);

            const auto z1 = std::polar (1.0, -2.0 * pi * f / c.fs);
            const auto R = std::pow (z1, d + 1.0);
            // A cutoff of 22000 or more counts as undamped, so the model takes D = 1.
            const std::complex<double> D = c.dampingCutoff < 22000 ? 2.0 * cc / (1.0 - b * z1) : std::complex<double> (1.0);
            const double g = c.g;
            const auto W = (1.0 - 2.0 * g * g * D) / (1.0 - g * D * R);
            const auto expected = R * W - g;

            EXPECT_NEAR (toDb (std::abs (measured)), toDb (std::abs (expected)), 0.01) << c.fs << " g " << c.g << " f " << f;
            // The complex comparison catches phase errors as well, which the dB check above cannot
            // see. The allowed error is 0.2 % of the expected magnitude.
            EXPECT_NEAR (std::abs (measured - expected), 0.0, 2e-3 * std::abs (expected)) << c.fs << " g " << c.g << " f " << f;
        }
    }
}

TEST (ReverbSub, ModulationMovesTheReadByDepthTimesLfo)
{
    // 30 samples at 44.1 kHz of depth: lfo 0.5 adds 15 samples, lfo 0.25 adds 7.5 (split between
    // two neighbours), lfo -1 takes 30 away. Ignored while lfoRate is 0.
    struct Case { float lfoRate, lfo; int first; float firstWeight; };
    // With lfoRate 0 a delay of 200 lands at 201. lfo 0.5 moves it by 15 to 216, and lfo -1 moves
    // it by 30 to 171. lfo 0.25 gives 208.5, split 0.5 / 0.5 over 208 and 209.
    for (auto c : { Case { 0.5f, 0.5f, 216, 1.0f }, Case { 0.5f, 0.25f, 208, 0.5f }, Case { 0.5f, -1.0f, 171, 1.0f },
                    Case { 0.0f, 0.5f, 201, 1.0f } })
    {
        ReverbSub s;
        prepareStage (s, 44100);
        s.lfoRate = c.lfoRate;
        std::vector<float> y (400);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = s.process (c.lfo, n == 0 ? 1.0f : 0.0f, 0.0f, 200.0f, 30.0f, 0.0f);

        EXPECT_FLOAT_EQ (y[(size_t) c.first], c.firstWeight) << c.lfo;
        EXPECT_FLOAT_EQ (y[(size_t) c.first + 1], 1.0f - c.firstWeight) << c.lfo;
    }
}

TEST (ReverbSub, MultitapReadsEachTapWithItsGainOverTheTapCount)
{
    ReverbSub s;
    prepareStage (s, 48000);

    juce::Array<float> times { 100.0f, 441.0f, 0.0f, 1000.0f };
    juce::Array<float> gains { 0.6f, 0.4f, 0.3f }; // the fourth tap has no gain and counts 0

    std::vector<float> y (1200);
    for (size_t n = 0; n < y.size(); ++n)
        y[n] = s.processMultitapGains (0.0f, n == 0 ? 1.0f : 0.0f, 0.0f, times, gains, 0.0f, 1.0f);

    // Tap positions floor (48000 t / 44100) + 1: 109, 481, 1 (a zero time reads the last write), 1089.
    for (size_t n = 0; n < y.size(); ++n)
    {
        // The divisor is 4, the number of times, even though only three gains exist. The fourth
        // tap therefore adds nothing but still lowers the other taps.
        const float expected = n == 109 ? 0.6f / 4 : n == 481 ? 0.4f / 4 : n == 1 ? 0.3f / 4 : 0.0f;
        ASSERT_FLOAT_EQ (y[n], expected) << n;
    }
}

TEST (ReverbSub, StageWithoutPrepareOutputsNothing)
{
    ReverbSub s;
    juce::Array<float> times { 10.0f }, gains { 1.0f };
    // Even with input, feedback, depth and LFO all non-zero, an unprepared stage returns exactly
    // 0.
    EXPECT_EQ (s.process (0.3f, 1.0f, 0.5f, 100.0f, 30.0f, 1.0f), 0.0f);
    EXPECT_EQ (s.processMultitapGains (0.3f, 1.0f, 0.0f, times, gains, 0.0f, 1.0f), 0.0f);
}

TEST (ReverbSub, ClearStateSilencesTheLine)
{
    ReverbSub s;
    prepareStage (s, 48000);
    // 300 samples of constant input with feedback 0.5 fill the 109-sample line and its loop.
    for (int n = 0; n < 300; ++n)
        s.process (0.0f, 1.0f, 0.5f, 100.0f, 0.0f, 1.0f);

    s.clearState();
    // 3000 samples is many times the line length, so any value left in the line or the feedback
    // path would show up before the end.
    for (int n = 0; n < 3000; ++n)
        ASSERT_EQ (s.process (0.0f, 0.0f, 0.5f, 100.0f, 0.0f, 1.0f), 0.0f) << n;
}
