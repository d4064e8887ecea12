// The per-sample logarithm and power of the dynamics engines against the exact values.
#include "effects/modelling/DynamicsMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace DeruvivurIZE::KelvaneDSP::DynamicsMath;

namespace
{
// Distance between a float and an exact value, in units of the float spacing at the exact value.
double ulpsFrom (float value, double exact)
{
    const auto e = (float) exact;
    const double spacing = (double) std::nextafter (std::abs (e), std::numeric_limits<float>::infinity()) - std::abs (e);
    return std::abs ((double) value - exact) / spacing;
}

float fromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}
} // namespace

TEST (DynamicsMath, DecibelsOfALevelWithinOneUlp)
{
    // Every 97th float from 1e-5 to 1e30: all 64 slices of every octave.
    double worst = 0.0;
    std::uint32_t start, stop;
    const float lo = 1.0e-5f, hi = 1.0e30f;
    std::memcpy (&start, &lo, 4);
    std::memcpy (&stop, &hi, 4);
    for (std::uint32_t b = start; b <= stop; b += 97)
    {
        const auto x = fromBits (b);
        const double exact = std::max (-100.0, 20.0 * std::log10 ((double) x));
        worst = std::max (worst, ulpsFrom (fastGainToDecibels (x), exact));
    }
    EXPECT_LE (worst, 1.0);

    // Exact points and the floor.
    struct Case { float x; float dB; };
    const Case cases[] { { 1.0f, 0.0f }, { 10.0f, 20.0f }, { 0.1f, -20.0f }, { 100.0f, 40.0f }, { 1.0e-5f, -100.0f },
                         { 9.0e-6f, -100.0f }, { 0.0f, -100.0f }, { -1.0f, -100.0f },
                         { std::numeric_limits<float>::quiet_NaN(), -100.0f },
                         { std::numeric_limits<float>::denorm_min(), -100.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (c.dB, fastGainToDecibels (c.x), 2.0e-6f) << c.x;

    EXPECT_EQ (gainToDecibels (3.0e35f), fastGainToDecibels (3.0e35f));
    EXPECT_TRUE (std::isinf (fastGainToDecibels (std::numeric_limits<float>::infinity())));
}

TEST (DynamicsMath, GainOfDecibelsWithinOneUlp)
{
    // Every 101st float of either sign from 1e-6 dB to 100 dB (all table entries of every power of
    // two), through the same float product dB x 0.05.
    double worst = 0.0;
    std::uint32_t start, stop;
    const float lo = 1.0e-6f, hi = 99.99f;
    std::memcpy (&start, &lo, 4);
    std::memcpy (&stop, &hi, 4);
    for (std::uint32_t b = start; b <= stop; b += 101)
        for (const auto dB : { fromBits (b), -fromBits (b) })
        {
            const double exact = std::pow (10.0, (double) (dB * 0.05f));
            worst = std::max (worst, ulpsFrom (fastDecibelsToGain (dB), exact));
        }
    EXPECT_LE (worst, 1.0);

    struct Case { float dB; float gain; };
    const Case cases[] { { 0.0f, 1.0f }, { 20.0f, 10.0f }, { -20.0f, 0.1f }, { -40.0f, 0.01f }, { 6.0f, 1.9952623f },
                         { -100.0f, 0.0f }, { -1000.0f, 0.0f }, { 100.0f, 1.0e5f }, { 1000.0f, 1.0e5f },
                         { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (c.gain, fastDecibelsToGain (c.dB), 2.0e-7f * c.gain) << c.dB;
}

TEST (DynamicsMath, FastFormsAgreeWithTheLibraryForms)
{
    // Within about one ulp of the library's forms, in both directions.
    for (float x = 1.0e-5f; x < 1.0e6f; x *= 1.0007f)
    {
        const auto a = gainToDecibels (x), b = fastGainToDecibels (x);
        ASSERT_NEAR (a, b, 2.0 * std::abs ((double) std::nextafter (a, 1000.0f) - a) + 1.0e-9) << x;
        const auto g = decibelsToGain (a), h = fastDecibelsToGain (a);
        ASSERT_NEAR (g, h, 2.0 * ((double) std::nextafter (g, 1.0e30f) - g)) << a;
    }
}

TEST (DynamicsMath, ExponentialOfTimeConstantsWithinTwoDoubleUlps)
{
    // Arguments of the coefficients: factor / samples from -700 to 0, dense near 0 where the
    // coefficients of long times sit.
    double worst = 0.0;
    for (double x = -700.0; x <= 0.0; x += 0.0137)
        worst = std::max (worst, std::abs (fastExp (x) - std::exp (x)) / std::exp (x));
    for (double x = -1.0e-9; x > -1.0; x *= 1.01)
        worst = std::max (worst, std::abs (fastExp (x) - std::exp (x)) / std::exp (x));
    EXPECT_LE (worst, 4.5e-16);

    EXPECT_EQ (1.0, fastExp (0.0));
    EXPECT_EQ (std::exp (-800.0), fastExp (-800.0));
    EXPECT_EQ (std::exp (3.0), fastExp (3.0));
    EXPECT_TRUE (std::isnan (fastExp (std::numeric_limits<double>::quiet_NaN())));

    // The float coefficients come out as the library's.
    int differing = 0;
    for (float ms = 0.01f; ms < 5000.0f; ms *= 1.003f)
        for (const auto fs : { 44100.0f, 48000.0f, 96000.0f })
            for (const auto factor : { -2.0f, -1.0f, -0.43533394f })
                differing += timeCoefficient (factor, ms, fs) != fastTimeCoefficient (factor, ms, fs) ? 1 : 0;
    EXPECT_EQ (0, differing);
    EXPECT_EQ (0.0f, fastTimeCoefficient (-2.0f, 0.0f, 48000.0f));
    EXPECT_EQ (0.0f, fastTimeCoefficient (1.0f, 10.0f, 48000.0f));
}
