// The block forms of the fast level conversions against their per-value forms, bit for bit.
#include "effects/modelling/DynamicsMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
bool identicalFloats (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (DynamicsMathBlock, DecibelsToGainsMatchTheSingleValueForm)
{
    // A million steps over -200..120 dB, every float within 2000 ulps of -100, 0 and 100 dB.
    std::vector<float> values;
    for (int k = 0; k < 1000000; ++k)
        values.push_back ((float) (-200.0 + 320.0 * k / 1000000.0));
    for (const auto centre : { -100.0f, 0.0f, 100.0f })
    {
        auto down = centre, up = centre;
        for (int k = 0; k < 2000; ++k)
        {
            values.push_back (down = std::nextafter (down, -1000.0f));
            values.push_back (up = std::nextafter (up, 1000.0f));
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto v : { 0.0f, -0.0f, -100.0f, std::nextafter (-100.0f, 0.0f), std::nextafter (-100.0f, -200.0f),
                          100.0f, std::nextafter (100.0f, 200.0f), 1.0e30f, -1.0e30f, 3.0e38f, -3.0e38f, nan, -nan, inf,
                          -inf, 1.0e-40f, -1.0e-40f, 0.05f, -0.05f })
        values.push_back (v);
    ASSERT_GT (values.size(), 100000u);

    // Every length up to 9 at every offset (odd ones end in the single-value form), then all at once.
    std::vector<float> gains (values.size());
    for (size_t count = 1; count <= 9; ++count)
        for (size_t start = 0; start + count <= 200; ++start)
        {
            DynamicsMath::fastDecibelsToGains (values.data() + values.size() - 200 + start, gains.data(), (int) count);
            for (size_t i = 0; i < count; ++i)
            {
                const auto v = values[values.size() - 200 + start + i];
                ASSERT_TRUE (identicalFloats (DynamicsMath::fastDecibelsToGain (v), gains[i])) << v;
            }
        }

    DynamicsMath::fastDecibelsToGains (values.data(), gains.data(), (int) values.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE (identicalFloats (DynamicsMath::fastDecibelsToGain (values[i]), gains[i]))
            << values[i] << " gives " << gains[i] << ", expected " << DynamicsMath::fastDecibelsToGain (values[i]);

    // Nothing is written past the end.
    std::vector<float> guarded (6, 7.0f);
    DynamicsMath::fastDecibelsToGains (values.data(), guarded.data(), 5);
    EXPECT_EQ (7.0f, guarded[5]);
}

TEST (DynamicsMathBlock, GainsToDecibelsMatchTheSingleValueForm)
{
    // Levels from 1e-7 to 1e32 in a million steps, every float within 2000 ulps of the -100 dB
    // floor, 1 and the 1e30 switch, and odd values next to each other in every order.
    std::vector<float> values;
    for (int k = 0; k < 1000000; ++k)
        values.push_back ((float) std::pow (10.0, -7.0 + 39.0 * k / 1000000.0));
    for (const auto centre : { 1.0e-5f, 1.0f, 1.0e30f })
    {
        auto down = centre, up = centre;
        for (int k = 0; k < 2000; ++k)
        {
            values.push_back (down = std::nextafter (down, 0.0f));
            values.push_back (up = std::nextafter (up, 2.0e30f));
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] { 0.0f, -0.0f, -1.0f, -1.0e-3f, nan, -nan, inf, -inf, 3.0e38f, 1.0e-40f, 1.0e-38f,
                        0.5f, 0.7071f, 2.0f, 1.9999999f, 8.0e6f };
    for (const auto a : odd)
        for (const auto b : odd)
        {
            values.push_back (a);
            values.push_back (b);
        }
    ASSERT_GT (values.size(), 100000u);

    // Every length up to 9 at every offset (odd ones end in the single-value form), then all at once.
    std::vector<float> dB (values.size());
    for (size_t count = 1; count <= 9; ++count)
        for (size_t start = 0; start + count <= 600; ++start)
        {
            DynamicsMath::fastGainsToDecibels (values.data() + values.size() - 600 + start, dB.data(), (int) count);
            for (size_t i = 0; i < count; ++i)
            {
                const auto v = values[values.size() - 600 + start + i];
                ASSERT_TRUE (identicalFloats (DynamicsMath::fastGainToDecibels (v), dB[i])) << v;
            }
        }

    DynamicsMath::fastGainsToDecibels (values.data(), dB.data(), (int) values.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE (identicalFloats (DynamicsMath::fastGainToDecibels (values[i]), dB[i]))
            << values[i] << " gives " << dB[i] << ", expected " << DynamicsMath::fastGainToDecibels (values[i]);

    // Nothing is written past the end.
    std::vector<float> guarded (6, 7.0f);
    DynamicsMath::fastGainsToDecibels (values.data(), guarded.data(), 5);
    EXPECT_EQ (7.0f, guarded[5]);
}

TEST (DynamicsMathBlock, TimeCoefficientsMatchTheSingleValueForm)
{
    // Times from far below a sample (exponents beyond -700 take the single form) to absurd ones,
    // zero, negative and non-finite times, next to each other in every order.
    std::vector<float> times;
    for (int k = 0; k < 20000; ++k)
        times.push_back ((float) std::pow (10.0, -7.0 + 12.0 * k / 20000.0));   // 1e-7 .. 1e5 ms
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] { 0.0f, -0.0f, -5.0f, nan, inf, -inf, 1.0e30f, 1.0e-6f, 100.0f, 1.0e-30f, 3.0f, 0.001f };
    for (const auto a : odd)
        for (const auto b : odd)
        {
            times.push_back (a);
            times.push_back (b);
        }
    times.push_back (7.0f);   // an odd count

    for (const auto factor : { -2.0f, -1.0f, -0.43533394f, 0.0f, -0.0f, 0.5f, -1.0e30f })
        for (const auto rate : { 22050.0f, 48000.0f, 192000.0f, 1.0f, 0.0f })
        {
            std::vector<float> coefficients (times.size());
            DynamicsMath::fastTimeCoefficients (factor, times.data(), rate, coefficients.data(), (int) times.size());
            for (size_t i = 0; i < times.size(); ++i)
            {
                const auto expected = DynamicsMath::fastTimeCoefficient (factor, times[i], rate);
                ASSERT_TRUE (identicalFloats (expected, coefficients[i]))
                    << times[i] << " ms, factor " << factor << " at " << rate << ": " << coefficients[i]
                    << ", expected " << expected;
            }
        }
}
