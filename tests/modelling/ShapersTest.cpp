// Scratcher and the one-line shapers SimpleScratch, PostBias and Atan.
#include "support/Measure.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using namespace vantrel::test;
using namespace DeruvivurIZE::KelvaneDSP;

TEST (Scratcher, DefaultsAreTransparent)
{
    // No reset is called, so the compensation of 1 is the value before any sample rate is known.
    Scratcher s;
    EXPECT_EQ (s.getAmount(), 0.0f);
    EXPECT_FALSE (s.isHighPass());
    EXPECT_EQ (s.getCompensation(), 1.0f);

    // ASSERT_EQ demands bit-exact pass-through at amount 0 in low-pass mode.
    for (auto x : noise (1000, 1.0f, 21))
        ASSERT_EQ (s.process (x), x);
}

TEST (Scratcher, AddsTheRectifiedFilteredCopyWithLoudnessCompensation)
{
    // A constant input settles the one-poles: the low-pass passes it whole (DC gain 1), the
    // high-pass removes it. out = x + |y amount sqrt (44100 / fs)|.
    struct Case
    {
        float fs, x, amount;
        bool highPass;
    };

    // Worked case fs = 96000, x = 0.3, amount -1.5: the compensation is sqrt (0.459375) = 0.67777,
    // so |0.3 × -1.5 × 0.67777| = 0.3050 is added, giving 0.6050. The absolute value means a
    // negative amount still adds.
    for (const auto& c : { Case { 44100.0f, -0.5f, 2.0f, false }, Case { 96000.0f, 0.3f, -1.5f, false },
                           Case { 22050.0f, -0.25f, 1.0f, false }, Case { 44100.0f, 0.7f, 3.0f, true } })
    {
        Scratcher s;
        s.setParameter (Scratcher::frequencyParameter, 2000.0f);
        s.setParameter (Scratcher::amountParameter, c.amount);
        s.setParameter (Scratcher::highPassParameter, c.highPass ? 1.0f : 0.0f);
        s.reset (c.fs);

        float y = 0.0f;

        // One second of constant input lets the 2 kHz one-pole settle.
        for (int n = 0; n < (int) c.fs; ++n)
            y = s.process (c.x);

        // At DC the high-pass output is 0, so in that case the output is just x.
        const auto filtered = c.highPass ? 0.0 : (double) c.x;
        const auto expected = c.x + std::abs (filtered * c.amount * std::sqrt (44100.0 / c.fs));
        EXPECT_NEAR (y, expected, 1e-4) << c.fs << " " << c.x;
        EXPECT_NEAR (s.getCompensation(), std::sqrt (44100.0 / c.fs), 1e-6);
    }
}

TEST (Scratcher, HighPassSwitchIsOnOnlyAtExactlyOne)
{
    Scratcher s;

    // Only exactly 1.0 turns the switch on. The second 1.0, after 2.0, shows the switch follows
    // the latest value rather than latching.
    for (const auto& [value, on] : { std::pair<float, bool> { 1.0f, true }, { 0.999f, false }, { 2.0f, false },
                                     { 1.0f, true }, { 0.0f, false }, { -1.0f, false } })
    {
        s.setParameter (Scratcher::highPassParameter, value);
        EXPECT_EQ (s.isHighPass(), on) << value;
    }
}

TEST (Scratcher, HighFrequenciesGoThroughTheHighPassBranch)
{
    // At 15 kHz with a 200 Hz corner: the high-pass branch passes the tone, the low-pass branch not.
    for (bool highPass : { false, true })
    {
        // Without a reset this runs at the processor's default rate, while the tone is built at
        // 44100 Hz.
        Scratcher s;
        s.setParameter (Scratcher::frequencyParameter, 200.0f);
        s.setParameter (Scratcher::amountParameter, 1.0f);
        s.setParameter (Scratcher::highPassParameter, highPass ? 1.0f : 0.0f);

        double added = 0.0;

        for (int n = 0; n < 44100; ++n)
        {
            const auto x = (float) (0.5 * std::sin (2.0 * pi * 15000.0 * n / 44100.0));
            added += s.process (x) - x;
        }

        const auto meanAdded = added / 44100.0;   // mean of |y| (the rectified copy)
        if (highPass)
            EXPECT_NEAR (meanAdded, 0.5 * 2.0 / pi, 0.01);   // mean of |0.5 sin| is 1 / pi
        else
            EXPECT_LT (meanAdded, 0.01);
    }
}

TEST (Scratcher, BadSettingsStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (float v : { nan, inf, -inf, 1e30f, -1e30f, 0.0f })
    {
        // A single Scratcher is reused across the three rates, so state left by bad settings and
        // bad input carries into the next reset. The rates include fs = 0.
        Scratcher s;
        s.setParameter (Scratcher::frequencyParameter, v);
        s.setParameter (Scratcher::amountParameter, v);
        s.setParameter (Scratcher::highPassParameter, v);
        // Index 7 names no parameter used above, and writing to it must not disturb anything.
        s.setParameter (7, v);

        for (float fs : { 0.0f, 22050.0f, 192000.0f })
        {
            s.reset (fs);

            for (float x : { 1.0f, -1.0f, nan, inf, 1e6f, -1e6f })
                ASSERT_TRUE (std::isfinite (s.process (x))) << v << " " << fs << " " << x;
        }
    }
}

TEST (OneLineShapers, SimpleScratchPostBiasAndAtan)
{
    SimpleScratch scratch;
    Atan atanShape;
    PostBias bias;
    EXPECT_EQ (bias.getBias(), 1.0f);

    for (double x : { -2.0, -0.5, 0.0, 0.01, 0.02, 0.0201, 0.3, 4.0 })
    {
        // SimpleScratch scales only x above 0.02 by 1.74078, then divides every sample by
        // 1.3926240310668945. For x = 0.3 this gives 0.522234 / 1.392624 = 0.375. 0.02 itself is
        // left unscaled while 0.0201 is scaled.
        const auto scratchExpected = (x > 0.02 ? x * 1.74078 : x) / 1.3926240310668945;
        EXPECT_NEAR (scratch.process ((float) x), scratchExpected, 1e-6 * std::max (1.0, std::abs (x))) << x;
        EXPECT_NEAR (atanShape.process ((float) x), std::atan (x) + x, 1e-6 * std::max (1.0, std::abs (x))) << x;
        EXPECT_EQ (bias.process ((float) x), (float) x) << x;   // bias 1: the identity
    }

    // Positive samples only are scaled by the bias.
    bias.setParameter (PostBias::biasParameter, 0.25f);

    // Negative and zero samples pass through unchanged. 0.1 becomes 0.025.
    for (const auto& [x, expected] : { std::pair<float, float> { 2.0f, 0.5f }, { -2.0f, -2.0f }, { 0.0f, 0.0f },
                                       { 0.1f, 0.025f } })
        EXPECT_FLOAT_EQ (bias.process (x), expected) << x;

    // The bias stays finite; other indices do nothing.
    bias.setParameter (PostBias::biasParameter, std::numeric_limits<float>::quiet_NaN());
    // A NaN bias is rejected, leaving the previous 0.25 in place.
    EXPECT_EQ (bias.getBias(), 0.25f);
    bias.setParameter (1, 9.0f);
    EXPECT_EQ (bias.getBias(), 0.25f);
    bias.setParameter (PostBias::biasParameter, std::numeric_limits<float>::infinity());
    // For an infinite bias only a finite output is required; the stored value is not checked.
    EXPECT_TRUE (std::isfinite (bias.process (1.0f)));
}
