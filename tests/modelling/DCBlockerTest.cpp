/*
 * Checks DCBlocker, a one-pole high-pass y = x - x1 + R·y1, against the rule R = 1 - 1/n that
 * expectedR rebuilds. It covers the defaults, step and sine responses, the magnitude at several
 * frequencies, state clearing by setTime and setParameter, inputs that are out of range or NaN,
 * and allocation in process. Each test calls setTime before reset.
 */
#include "support/Measure.h"
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

using DeruvivurIZE::KelvaneDSP::DCBlocker;
using namespace vantrel::test;

namespace
{
/** R from the blocker's time constant: n = 200 x time samples at 44100 Hz, scaled with the rate
    (the factor 200 / 44.1 held in single precision), R = 1 - 1/n. */
double expectedR (double fs, double time)
{
    // At 44100 Hz and time 3, n = 44.1 × 3 × 4.5351… ≈ 600, so R ≈ 0.998333. At 48000 Hz, n ≈
    // 653.06 and R ≈ 0.998469. The factor is cast through float so that the 1e-12 comparisons
    // match a factor held in single precision.
    const auto n = fs / 1000.0 * time * (double) (float) (200.0 / 44.1);
    return 1.0 - 1.0 / n;
}
} // namespace

TEST (DCBlocker, DefaultsAndTheCoefficientRule)
{
    DCBlocker d;
    EXPECT_DOUBLE_EQ (d.sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (d.time, 3.0);
    // The default R is 0.995 in single precision, not the 1 - 1/600 that reset gives at the same
    // rate and time. The rule only applies once reset or setTime runs.
    EXPECT_DOUBLE_EQ (d.R, 0.9950000047683716);
    EXPECT_EQ (d.x1, 0.0);
    EXPECT_EQ (d.y1, 0.0);

    d.reset (44100.0f);
    EXPECT_NEAR (d.R, 1.0 - 1.0 / 600.0, 1e-9);
    d.reset (48000.0f);
    EXPECT_NEAR (d.R, 0.998469, 1e-6);
    EXPECT_NEAR (d.R, expectedR (48000.0, 3.0), 1e-12);
}

TEST (DCBlocker, StepResponseIsAPowerOfRAndDcIsRemoved)
{
    // Step through (1 - z^-1) / (1 - R z^-1): y[n] = R^n.
    for (auto [fs, time] : { std::pair { 44100.0f, 3.0f }, { 48000.0f, 3.0f }, { 96000.0f, 1.0f }, { 22050.0f, 10.0f } })
    {
        DCBlocker d;
        d.setTime (time);
        d.reset (fs);
        // For 96000 Hz and time 1, n ≈ 435.4 and R ≈ 0.997703. For 22050 Hz and time 10, n ≈ 1000
        // and R ≈ 0.999.
        const auto R = expectedR (fs, time);
        for (int n = 0; n < 5000; ++n)
            ASSERT_NEAR (d.process (1.0f), std::pow (R, n), 1e-6) << fs << " " << time << " n " << n;
    }

    DCBlocker d;
    d.reset (44100.0f);
    float y = 1;
    // After one second the 0.3 offset has decayed by R^44100 ≈ e^-73.5. What remains is the 0.1
    // tone, so the bound is 0.11.
    for (int n = 0; n < 44100; ++n)
        y = d.process (0.3f + 0.1f * (float) std::sin (2 * pi * 1000 * n / 44100.0));
    // What is left is the 1 kHz tone alone.
    EXPECT_LT (std::abs (y), 0.11f);
}

TEST (DCBlocker, MagnitudeMatchesTheClosedForm)
{
    DCBlocker d;
    d.reset (48000.0f);
    const auto R = expectedR (48000.0, 3.0);
    for (double f : { 5.0, 20.0, 100.0, 1000.0 })
    {
        const auto z1 = std::polar (1.0, -2 * pi * f / 48000.0);
        // This is the transfer function evaluated at z^-1 = e^{-jω} for ω = 2π f / 48000.
        const auto expected = std::abs ((1.0 - z1) / (1.0 - R * z1));
        const auto measured = std::abs (measureResponse ([&] (double x) { return (double) d.process ((float) x); },
                                                         f, 48000.0, 48000));
        // The tolerance is 0.1 % of the expected value plus a fixed floor of 1e-5.
        EXPECT_NEAR (measured, expected, 1e-3 * expected + 1e-5) << f;
    }
}

TEST (DCBlocker, SetTimeAndResetClearTheState)
{
    DCBlocker d;
    // These 100 unit samples leave x1 and y1 non-zero, so the step that later returns 1.0 shows
    // that setTime cleared them.
    for (int n = 0; n < 100; ++n)
        d.process (1.0f);
    d.setTime (1.0f);
    EXPECT_DOUBLE_EQ (d.time, 1.0);
    EXPECT_NEAR (d.R, expectedR (44100.0, 1.0), 1e-12);
    // Fresh state: a step starts at 1 again.
    EXPECT_FLOAT_EQ (d.process (1.0f), 1.0f);

    d.setParameter (DCBlocker::timeParameter, 2.0f);
    EXPECT_DOUBLE_EQ (d.time, 2.0);
    // Index 1 and the name "time" are both ignored, so time stays 2.
    d.setParameter (1, 9.0f);
    d.setParameter (juce::String ("time"), 9.0f);
    EXPECT_DOUBLE_EQ (d.time, 2.0);
    EXPECT_FLOAT_EQ (d.process (1.0f), 1.0f);
    // The second output of the step is 1 - 1 + R·1 = R.
    EXPECT_FLOAT_EQ (d.process (1.0f), (float) expectedR (44100.0, 2.0));
}

TEST (DCBlocker, BadTimesAndRatesStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float t : { 0.0f, -1.0f, 1e-6f, nan, inf, -inf, 1e9f })
        for (float fs : { 44100.0f, 0.0f, -1.0f, nan, 192000.0f })
        {
            DCBlocker d;
            d.setTime (t);
            d.reset (fs);
            // Keeping R in [0, 1) keeps the pole inside the unit circle for all 35 combinations of
            // time and rate.
            EXPECT_GE (d.R, 0.0) << t << " " << fs;
            EXPECT_LT (d.R, 1.0) << t << " " << fs;
            for (int n = 0; n < 2000; ++n)
                ASSERT_TRUE (std::isfinite (d.process ((n & 1) ? 1.0f : -1.0f))) << t << " " << fs;
        }

    DCBlocker d;
    // A finite output after a NaN input shows the NaN is not kept in x1 or y1.
    d.process (nan);
    EXPECT_TRUE (std::isfinite (d.process (0.5f)));
}

TEST (DCBlocker, ProcessDoesNotAllocate)
{
    DCBlocker d;
    d.reset (48000.0f);
    // The counter spans the retune with setTime as well as the process calls.
    ScopedAllocationCounter counter;
    float sum = 0;
    for (int n = 0; n < 1000; ++n)
        sum += d.process (1.0f);
    d.setTime (2.0f);
    sum += d.process (1.0f);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
