/*
 * Checks decibelsToGain in double and float against 10^(dB/20), including the limits it applies.
 * It also checks how asFloat converts numbers, booleans, text and values that are not numbers from
 * a juce::var, with an optional fallback.
 */
#include "effects/modelling/DspMaths.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace DeruvivurIZE::KelvaneDSP;

TEST (DspMaths, DecibelsToGainInBothPrecisions)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double dB, gain;   // gain as 10^(dB/20) written out
    };
    // Levels at or below -100 dB, as well as +inf and NaN, give exactly 0, while -99.9 dB still
    // gives about 1e-5. Levels above +100 dB are held at 1e5.
    const Case cases[] {
        { 0.0, 1.0 },           { 20.0, 10.0 },       { -20.0, 0.1 },     { 6.0, 1.9952623149688795 },
        { -6.0, 0.5011872336272722 }, { -99.9, 1.0115794542598986e-5 }, { 100.0, 1.0e5 },
        { -100.0, 0.0 },        { -120.0, 0.0 },      { -inf, 0.0 },      // silence
        { 150.0, 1.0e5 },       { 1.0e30, 1.0e5 },                        // held at +100 dB
        { inf, 0.0 },           { std::nan (""), 0.0 },                   // no level at all
    };

    for (const auto& c : cases)
    {
        // The relative tolerance is zero when the expected gain is 0, so those cases must return
        // exactly 0.
        EXPECT_NEAR (DspMaths::decibelsToGain (c.dB), c.gain, c.gain * 1.0e-14) << c.dB;
        EXPECT_NEAR (DspMaths::decibelsToGain ((float) c.dB), (float) c.gain, (float) c.gain * 1.0e-6f) << c.dB;
    }
}

TEST (DspMaths, AsFloatReadsNumbersBooleansAndText)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        juce::var value;
        float expected;
    };
    juce::var array;
    array.append (3);
    // 2^40 is exactly representable in float. Text that does not parse, such as "x", reads as 0.
    // An empty var or an array gives the fallback instead.
    const Case cases[] {
        { 2.5, 2.5f },          { 7, 7.0f },          { (juce::int64) 1 << 40, 1099511627776.0f },
        { true, 1.0f },         { false, 0.0f },      { "-6.5", -6.5f },  { "x", 0.0f },
        { 1.0e300, inf },       { -1.0e300, -inf },   { "1e400", inf },   // beyond float's range
        { juce::var(), -3.0f }, { array, -3.0f },                         // not a number: the fallback
    };

    for (const auto& c : cases)
        EXPECT_EQ (DspMaths::asFloat (c.value, -3.0f), c.expected) << c.value.toString();

    // NaN passes through unchanged, and without an explicit fallback an empty var reads as 0.
    EXPECT_TRUE (std::isnan (DspMaths::asFloat (std::nan (""))));
    EXPECT_EQ (DspMaths::asFloat (juce::var()), 0.0f);
}
