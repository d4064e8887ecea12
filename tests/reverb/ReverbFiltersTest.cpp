#include "ReverbMeasure.h"

#include "effects/HPLP.h"
#include "effects/ToneTilt.h"

#include <gtest/gtest.h>

using namespace reverbtest;

namespace
{
/** One-pole low-pass of the product: y = b y[n-1] + 2 c x, b = (3 fs - w) / (3 fs + w),
    c = w / (3 fs + w), w = 2 pi f (a bilinear-style design with its zero at DC removed). */
std::complex<double> onePoleLowPass (double fc, double fs, double f)
{
    const auto w = 2.0 * pi * fc;
    const auto b = (3.0 * fs - w) / (3.0 * fs + w);
    const auto c = w / (3.0 * fs + w);
    const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return 2.0 * c / (1.0 - b * z1);
}
} // namespace

TEST (HPLP, AtItsRangeEndsItPassesTheSignalUntouched)
{
    ZoziDazu::HPLP filter;
    filter.prepare (48000.0f);
    juce::Random random (3);
    for (int n = 0; n < 10000; ++n)
    {
        const auto x = random.nextFloat() * 2.0f - 1.0f;
        ASSERT_EQ (filter.process (x), x) << n;
    }
}

TEST (HPLP, ThresholdsOfBothFilters)
{
    // The low-pass runs below 19999 Hz, the high-pass above 22.9 Hz.
    struct Case { float lp, hp; bool touched; };
    for (auto c : { Case { 19999.0f, 22.0f, false }, Case { 19998.0f, 22.0f, true }, Case { 22000.0f, 22.9f, false },
                    Case { 22000.0f, 23.0f, true } })
    {
        ZoziDazu::HPLP filter;
        filter.lowPassCutoff.setCurrentAndTargetValue (c.lp);
        filter.highPassCutoff.setCurrentAndTargetValue (c.hp);
        filter.prepare (48000.0f);

        bool touched = false;
        for (int n = 0; n < 1000; ++n)
        {
            const auto x = (n % 7 == 0) ? 1.0f : -0.25f;
            touched = touched || filter.process (x) != x;
        }
        EXPECT_EQ (touched, c.touched) << c.lp << " " << c.hp;
    }
}

TEST (HPLP, CascadeMatchesTheOnePoleResponses)
{
    struct Case { double fs; float lp, hp; };
    for (auto c : { Case { 48000, 1000, 200 }, Case { 44100, 8000, 50 }, Case { 96000, 15000, 2000 }, Case { 32000, 5000, 22.0f } })
    {
        for (double nominal : { 30.0, 200.0, 1000.0, 4000.0, 12000.0 })
        {
            const auto f = wholePeriodFrequency (nominal, c.fs);
            ZoziDazu::HPLP filter;
            filter.lowPassCutoff.setCurrentAndTargetValue (c.lp);
            filter.highPassCutoff.setCurrentAndTargetValue (c.hp);
            filter.prepare ((float) c.fs);

            const auto measured = measureGain ([&] (float x) { return filter.process (x); }, f, c.fs);
            auto expected = onePoleLowPass (c.lp, c.fs, f);
            if (c.hp > 22.9f)
                expected *= 1.0 - onePoleLowPass (c.hp, c.fs, f);

            EXPECT_NEAR (toDb (std::abs (measured)), toDb (std::abs (expected)), 0.01) << c.fs << " " << c.lp << " " << c.hp << " f " << f;
            EXPECT_NEAR (std::arg (measured / expected), 0.0, 1e-3) << c.fs << " f " << f;
        }
    }
}

TEST (HPLP, CutoffsGlideOver20MillisecondsAndTheFiltersFollow)
{
    ZoziDazu::HPLP filter;
    filter.prepare (48000.0f);
    filter.lowPassCutoff.setTargetValue (1000.0f);
    filter.highPassCutoff.setTargetValue (300.0f);

    // 960 steps at 48 kHz.
    for (int n = 1; n <= 960; ++n)
    {
        filter.process (0.0f);
        const auto lp = filter.lowPassCutoff.getCurrentValue();
        ASSERT_NEAR (lp, 22000.0f + (1000.0f - 22000.0f) * (float) n / 960.0f, 0.05f) << n;
        ASSERT_EQ (filter.lowPass.frequency, std::min (lp, 20000.0f)) << n;
        ASSERT_EQ (filter.highPass.frequency, filter.highPassCutoff.getCurrentValue()) << n;
    }
    EXPECT_EQ (filter.lowPassCutoff.getCurrentValue(), 1000.0f);
    EXPECT_EQ (filter.highPassCutoff.getCurrentValue(), 300.0f);
}

TEST (HPLP, CutoffSetWithoutARampStillRedesigns)
{
    // Before prepare no ramp is configured, so a new target is reached at once.
    ZoziDazu::HPLP filter;
    filter.lowPassCutoff.setTargetValue (2000.0f);
    filter.process (0.0f);
    EXPECT_EQ (filter.lowPass.frequency, 2000.0f);
}

TEST (ToneTilt, ZeroTiltPassesTheSignalUntouched)
{
    ZoziDazu::ToneTilt tone;
    tone.prepare (48000.0f);
    juce::Random random (5);
    for (int n = 0; n < 10000; ++n)
    {
        const auto x = random.nextFloat() * 2.0f - 1.0f;
        ASSERT_EQ (tone.process (x), x) << n;
    }
}

TEST (ToneTilt, ShelvesFollowTheTiltInDecibels)
{
    // Gains as powers of two: 2^(g / 6) is g x 1.0034 dB. For t > 0 the bottom is cut by 5t and the
    // top raised by t; for t < 0 the bottom is raised by -t and the top cut by -5t.
    for (double t : { 6.0, -6.0, 3.0, -1.5, 0.6 })
    {
        const auto lowDb = t > 0 ? -5.0 * t : -t;
        const auto highDb = t > 0 ? t : 5.0 * t;
        const auto lowGain = std::pow (2.0, lowDb / 6.0) - 1.0;
        const auto highGain = std::pow (2.0, highDb / 6.0) - 1.0;

        for (double fs : { 44100.0, 96000.0 })
        {
            for (double nominal : { 20.0, 300.0, 600.0, 2000.0, 16000.0 })
            {
                const auto f = wholePeriodFrequency (nominal, fs);
                ZoziDazu::ToneTilt tone;
                tone.toneSmoother.setCurrentAndTargetValue ((float) t);
                tone.prepare ((float) fs);

                const auto measured = measureGain ([&] (float x) { return tone.process (x); }, f, fs);
                // The split: one-pole low-pass at 600 Hz (pi taken as 22/7).
                const auto lp = onePoleLowPass (600.0 * (22.0 / 7.0) / pi, fs, f);
                const auto expected = 1.0 + lowGain * lp + highGain * (1.0 - lp);
                EXPECT_NEAR (toDb (std::abs (measured)), toDb (std::abs (expected)), 0.01) << "t " << t << " fs " << fs << " f " << f;
            }
        }

        // At DC the split passes everything: the gain is the low shelf's.
        ZoziDazu::ToneTilt tone;
        tone.toneSmoother.setCurrentAndTargetValue ((float) t);
        tone.prepare (48000.0f);
        float y = 0.0f;
        for (int n = 0; n < 20000; ++n)
            y = tone.process (1.0f);
        EXPECT_NEAR (toDb (y), lowDb * 20.0 * std::log10 (2.0) / 6.0, 0.01) << t;
    }
}

TEST (ToneTilt, TiltRampsOver40Milliseconds)
{
    ZoziDazu::ToneTilt tone;
    tone.prepare (48000.0f);
    tone.toneSmoother.setTargetValue (6.0f);
    for (int n = 1; n <= 1920; ++n)
    {
        tone.process (0.0f);
        ASSERT_NEAR (tone.appliedTone, 6.0f * (float) n / 1920.0f, 1e-4f) << n;
    }
    EXPECT_NEAR (tone.highGain, 1.0f, 1e-4f);
}

TEST (ToneTilt, TiltSetWithoutARampIsStillApplied)
{
    // No ramp configured (before prepare, or prepared at rate 0): the target is reached at once and
    // the gains must follow it.
    ZoziDazu::ToneTilt tone;
    tone.toneSmoother.setTargetValue (-6.0f);
    tone.process (0.0f);
    EXPECT_NEAR (tone.lowGain, 1.0f, 1e-4f);
    EXPECT_NEAR (tone.highGain, std::pow (2.0f, -5.0f) - 1.0f, 1e-5f);
}
