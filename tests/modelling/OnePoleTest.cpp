/*
 * Checks OnePole against a pole derived by hand in expectedPole. The tests cover default values,
 * the closed-form step response, unity DC gain, magnitude, the 20 kHz limit, clearing and bad
 * settings. The high-pass must equal the input minus a matching low-pass. A one-argument reset
 * redesigns at the new rate from the stored frequency, and clear leaves the filter silent until
 * the next reset.
 */
#include "support/Measure.h"
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

using DeruvivurIZE::KelvaneDSP::OnePole;
using namespace vantrel::test;

namespace
{
/** Pole of the one-pole as derived by hand: b = (3 fs - w) / (3 fs + w), w = 2 pi f. */
double expectedPole (double fs, double f)
{
    // For 81 Hz at 44100 Hz, w ≈ 508.94 and the pole is (132300 - 508.94) / (132300 + 508.94) ≈
    // 0.99234. For any positive f and fs it lies strictly between -1 and 1; at 20000 Hz and 22050
    // Hz it is about -0.310.
    const auto w = 2.0 * pi * f;
    return (3.0 * fs - w) / (3.0 * fs + w);
}
} // namespace

TEST (OnePole, DefaultsAreThoseOfA44100And81HzDesign)
{
    OnePole p;
    EXPECT_FLOAT_EQ (p.frequency, 81.0f);
    EXPECT_FLOAT_EQ (p.sampleRate, 44100.0f);
    EXPECT_NEAR (p.omega, 508.938, 1e-3);
    EXPECT_NEAR (p.a, 7.5296e-6, 1e-9);
    EXPECT_NEAR (p.b, 0.99233580, 1e-7);
    EXPECT_NEAR (p.c, 0.0038321067, 1e-9);
    EXPECT_EQ (p.state, 0.0f);
    EXPECT_EQ (p.lastOutput, 0.0f);
}

TEST (OnePole, StepResponseFollowsTheClosedForm)
{
    struct Case { float fs, f; };
    for (auto c : { Case { 44100, 81 }, Case { 48000, 1000 }, Case { 96000, 5000 }, Case { 22050, 20000 },
                    Case { 32000, 300 }, Case { 192000, 12000 } })
    {
        OnePole p;
        p.reset (c.fs, c.f);
        const auto b = expectedPole (c.fs, c.f);
        for (int n = 0; n < 2000; ++n)
        {
            // Unit step through y = b y[n-1] + (1 - b) x gives 1 - b^(n+1).
            const auto y = p.processSampleLP (1.0f, 0.0f);
            // For the 81 Hz design, after 100 samples this gives 1 - 0.99234^101 ≈ 0.540.
            ASSERT_NEAR (y, 1.0 - std::pow (b, n + 1), 2e-5) << c.fs << " " << c.f << " n " << n;
            ASSERT_EQ (p.lastOutput, y);
        }
    }
}

TEST (OnePole, DcGainIsOneAndHighPassIsTheComplement)
{
    OnePole lp, hp;
    lp.reset (48000.0f, 200.0f);
    hp.reset (48000.0f, 200.0f);
    float y = 0, h = 0;
    // One second at a 200 Hz corner is ample time to settle, so the low-pass holds 0.5 and the
    // high-pass has fallen to 0.
    for (int n = 0; n < 48000; ++n)
    {
        y = lp.processSampleLP (0.5f, 0.0f);
        h = hp.processSampleHP (0.5f, 0.0f);
    }
    EXPECT_NEAR (y, 0.5f, 1e-5);
    EXPECT_NEAR (h, 0.0f, 1e-5);

    OnePole a, b;
    a.reset (44100.0f, 700.0f);
    b.reset (44100.0f, 700.0f);
    for (int n = 0; n < 500; ++n)
    {
        const auto x = (float) std::sin (0.05 * n) + ((n % 7) == 0 ? 0.3f : 0.0f);
        // With two instances of the same design, the high-pass must equal the input minus the
        // low-pass within 4 ULPs. The input is a sine with a spike added every seventh sample.
        EXPECT_FLOAT_EQ (b.processSampleHP (x), x - a.processSampleLP (x));
    }
}

TEST (OnePole, MagnitudeMatchesTheFirstOrderSection)
{
    // |H| = (1 - b) / |1 - b e^{-jw}| for the difference equation y = b y[n-1] + (1 - b) x.
    for (auto f : { 50.0, 500.0, 3000.0, 12000.0 })
    {
        OnePole p;
        p.reset (44100.0f, 1000.0f);
        const auto b = expectedPole (44100.0, 1000.0);
        const auto expected = (1.0 - b) / std::abs (1.0 - b * std::polar (1.0, -2.0 * pi * f / 44100.0));
        // Uses a fresh filter per frequency, settled for 4410 samples (0.1 s), with a 0.01 dB
        // tolerance.
        const auto g = std::abs (measureResponse ([&] (double x) { return (double) p.processSampleLP ((float) x); },
                                                  f, 44100.0, 4410));
        EXPECT_NEAR (toDb (g), toDb (expected), 0.01) << f;
    }
}

TEST (OnePole, FrequencyIsLimitedTo20kHzAndResetKeepsIt)
{
    OnePole p;
    // 30000 Hz is below the 48000 Hz Nyquist yet is still capped at 20000. The one-argument reset
    // then keeps that capped frequency.
    p.reset (96000.0f, 30000.0f);
    EXPECT_FLOAT_EQ (p.frequency, 20000.0f);
    EXPECT_NEAR (p.b, expectedPole (96000.0, 20000.0), 1e-6);
    p.reset (48000.0f);
    EXPECT_FLOAT_EQ (p.frequency, 20000.0f);
    EXPECT_FLOAT_EQ (p.sampleRate, 48000.0f);
    EXPECT_NEAR (p.b, expectedPole (48000.0, 20000.0), 1e-6);
}

TEST (OnePole, ClearedFilterOutputsZeroUntilReset)
{
    OnePole p;
    for (int n = 0; n < 100; ++n)
        p.processSampleLP (1.0f);
    // clear keeps the rate and frequency, so a unit input gives 0 until the one-argument reset
    // redesigns from them.
    p.clear();
    EXPECT_EQ (p.omega, 0.0f);
    EXPECT_EQ (p.a, 0.0f);
    EXPECT_EQ (p.b, 0.0f);
    EXPECT_EQ (p.c, 0.0f);
    EXPECT_EQ (p.sampleRate, 44100.0f);
    EXPECT_FLOAT_EQ (p.frequency, 81.0f);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (p.processSampleLP (1.0f), 0.0f);
    p.reset (44100.0f);
    EXPECT_GT (p.processSampleLP (1.0f), 0.0f);
}

TEST (OnePole, BadInputYieldsFiniteOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float fs, f; };
    // An alternating ±1 input must stay finite and within ±10, including for a 20000 Hz request at
    // an 8000 Hz rate.
    for (auto c : { Case { 0, 100 }, Case { -44100, 100 }, Case { nan, 100 }, Case { inf, 100 },
                    Case { 44100, nan }, Case { 44100, -500 }, Case { 44100, -inf }, Case { 8000, 20000 } })
    {
        OnePole p;
        p.reset (c.fs, c.f);
        for (int n = 0; n < 10000; ++n)
        {
            const auto y = p.processSampleLP ((n & 1) ? 1.0f : -1.0f);
            ASSERT_TRUE (std::isfinite (y)) << c.fs << " " << c.f;
            ASSERT_LE (std::abs (y), 10.0f);
        }
    }
}

TEST (OnePole, ProcessDoesNotAllocate)
{
    OnePole p;
    p.reset (48000.0f, 1000.0f);
    // Counting starts after the first design, so only the retune to 2000 Hz and the processing are
    // checked.
    ScopedAllocationCounter counter;
    float sum = 0;
    for (int n = 0; n < 1000; ++n)
        sum += p.processSampleLP (1.0f) + p.processSampleHP (0.5f);
    p.reset (48000.0f, 2000.0f);
    sum += p.processSampleLP (1.0f);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
