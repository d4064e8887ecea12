// NonLinear: the piecewise arctangent curve, its DC blocker and dry mix, and division-safe settings.
#include "support/Measure.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using DeruvivurIZE::KelvaneDSP::NonLinear;

namespace
{
// The curve written out independently: atan inside [-lo, hi], soft arctangent continuation outside.
double curve (double x, double lo, double hi, double kLo, double kHi)
{
    // Above the high knee the curve starts at atan(hi) and continues as a scaled arctangent. With
    // all four settings at 1, x = 1 gives atan(1) ≈ 0.785 from both sides. As x grows the output
    // tends to 0.785 + (pi/2)(1 - 0.617) ≈ 1.387, so it stays bounded.
    if (x > hi)
        return std::atan (hi) - std::atan (kHi * x - hi) * (std::pow (std::atan (hi), 2) - 1.0) / kHi;

    // This mirrors the branch above for x below -lo. With lo = 0 it reduces to atan(kLo x) / kLo,
    // because atan(0) is 0.
    if (x < -lo)
        return -std::atan (lo) - std::atan (kLo * x + lo) * (std::pow (std::atan (lo), 2) - 1.0) / kLo;

    return std::atan (x);
}
} // namespace

TEST (NonLinear, DefaultsGiveAContinuousMonotonicCurve)
{
    NonLinear nl;
    EXPECT_EQ (nl.getLo(), 1.0f);
    EXPECT_EQ (nl.getHi(), 1.0f);
    EXPECT_EQ (nl.getKLo(), 1.0f);
    EXPECT_EQ (nl.getKHi(), 1.0f);
    EXPECT_EQ (nl.getDryMix(), 0.0f);

    // Starting from shape(-20) makes the first comparison with itself. The sweep covers -20 to 20
    // in 4001 steps of 0.01, and the 1e-7 allowance absorbs float rounding.
    float previous = nl.shape (-20.0f);

    for (int i = -2000; i <= 2000; ++i)
    {
        const auto x = (double) i / 100.0;
        const auto y = nl.shape ((float) x);
        ASSERT_NEAR (y, curve (x, 1, 1, 1, 1), 1e-6) << x;
        ASSERT_GE (y, previous - 1e-7f) << x;   // never falls
        previous = y;
    }

    // Odd symmetry with equal knees, and continuity at both knees.
    EXPECT_NEAR (nl.shape (3.0f), -nl.shape (-3.0f), 1e-6f);
    EXPECT_NEAR (nl.shape (1.0001f), nl.shape (0.9999f), 1e-4f);
    EXPECT_NEAR (nl.shape (-1.0001f), nl.shape (-0.9999f), 1e-4f);
}

TEST (NonLinear, CurveFollowsItsKneesAndSlopes)
{
    struct Case
    {
        float lo, hi, kLo, kHi;
    };

    // The third case puts both knees at 0, so every x is handled by a continuation branch. The
    // 2e-5 tolerance covers the gap between the float curve and the double reference.
    for (const auto& c : { Case { 0.5f, 2.0f, 1.0f, 1.0f }, Case { 1.0f, 0.3f, 3.0f, 0.5f },
                           Case { 0.0f, 0.0f, 2.0f, 2.0f }, Case { 1.5f, 1.5f, 0.2f, 7.0f } })
    {
        NonLinear nl;
        nl.setParameter (NonLinear::lowKnee, c.lo);
        nl.setParameter (NonLinear::highKnee, c.hi);
        nl.setParameter (NonLinear::lowSlope, c.kLo);
        nl.setParameter (NonLinear::highSlope, c.kHi);

        for (double x : { -10.0, -2.0, -1.2, -0.4, 0.0, 0.25, 0.9, 1.7, 4.0, 50.0 })
            EXPECT_NEAR (nl.shape ((float) x), curve (x, c.lo, c.hi, c.kLo, c.kHi), 2e-5) << x;
    }
}

TEST (NonLinear, DcBlockerRemovesAConstantAndDryMixPassesTheInput)
{
    NonLinear wet;
    wet.reset (48000.0f);
    float y = 0.0f;

    for (int n = 0; n < 48000; ++n)
        y = wet.process (0.5f);

    EXPECT_LT (std::abs (y), 1e-6f);

    // A 5 Hz one-pole DC blocker: a 1 kHz tone passes at (nearly) the curve's small-signal gain.
    const auto g = std::abs (vantrel::test::measureResponse ([&] (double x) { return wet.process ((float) (0.01 * x)); },
                                                          1000.0, 48000.0, 9600));
    // The sine is scaled to 0.01, where atan has a slope of nearly 1, so about 0.01 comes out. The
    // first 9600 samples (0.2 s) let the blocker settle.
    EXPECT_NEAR (g, 0.01, 1e-4);

    NonLinear dry;
    dry.setParameter (NonLinear::dryMix, 1.0f);

    // With dryMix at 1 the output equals the input exactly, without any reset. This holds even at
    // 12 and -3, which the curve would compress.
    for (float x : { -3.0f, -0.2f, 0.0f, 0.7f, 12.0f })
        EXPECT_EQ (dry.process (x), x);
}

TEST (NonLinear, SlopesNeverReachZeroAndBadValuesAreIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Each bad value is written to all five settings. The slopes must end up at 0.01 or more, the
    // knees finite and the dry mix within 0 to 1.
    for (float v : { 0.0f, -0.0f, 1e-30f, -5.0f, -inf, inf, nan, 1e30f })
    {
        NonLinear nl;
        nl.setParameter (NonLinear::lowSlope, v);
        nl.setParameter (NonLinear::highSlope, v);
        nl.setParameter (NonLinear::lowKnee, v);
        nl.setParameter (NonLinear::highKnee, v);
        nl.setParameter (NonLinear::dryMix, v);

        EXPECT_GE (nl.getKLo(), 0.01f) << v;
        EXPECT_GE (nl.getKHi(), 0.01f) << v;
        EXPECT_TRUE (std::isfinite (nl.getLo()) && std::isfinite (nl.getHi())) << v;
        EXPECT_TRUE (nl.getDryMix() >= 0.0f && nl.getDryMix() <= 1.0f) << v;

        for (float x : { -1e30f, -1e6f, -3.0f, -1.0f, 0.0f, 1.0f, 3.0f, 1e6f, 1e30f })
            ASSERT_TRUE (std::isfinite (nl.shape (x))) << v << " " << x;
    }
}

TEST (NonLinear, ProcessStaysFiniteForBadInputAndRates)
{
    for (float fs : { 0.0f, -1.0f, 22050.0f, 32000.0f, 192000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        NonLinear nl;
        nl.reset (fs);
        // Bad rates, including 0, -1 and NaN, are combined with zero slopes and then fed NaN,
        // infinity and -1e20.
        nl.setParameter (NonLinear::lowSlope, 0.0f);
        nl.setParameter (NonLinear::highSlope, 0.0f);

        for (float x : { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -1e20f, 0.25f })
            ASSERT_TRUE (std::isfinite (nl.process (x))) << fs << " " << x;

        ASSERT_TRUE (std::isfinite (nl.getEnvelope()));
    }
}

TEST (NonLinear, EnvelopeFollowsTheRectifiedLevel)
{
    NonLinear nl;
    nl.reset (44100.0f);

    // An alternating ±0.4 input for one second. A rectified envelope settles near 0.4 rather than
    // averaging to 0.
    for (int n = 0; n < 44100; ++n)
        nl.process ((n % 2) ? 0.4f : -0.4f);

    EXPECT_NEAR (nl.getEnvelope(), 0.4f, 1e-3f);
}
