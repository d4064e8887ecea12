// ScreamerDistortion: grid, drive, bias, clip modes, positive-half gain, mix of dry v, tone, bad settings.
#include "support/Measure.h"
#include "support/TestSupport.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using namespace vantrel::test;
using DeruvivurIZE::KelvaneDSP::Filter;
using DeruvivurIZE::KelvaneDSP::ScreamerDistortion;

namespace
{
// Mode 0 reference shape: the input is clamped to [-1, 1] before the cubic, so the result never
// leaves ±0.6666667. For example, s = 3 clamps to 1 and gives 1 - 0.3333333 = 0.6666667, which is
// why the mode 0 peak stays under the 0.75 bound in the clip-mode test.
double cubicClip (double s)
{
    s = std::clamp (s, -1.0, 1.0);
    return s - 0.3333333 * s * s * s;
}

// The magnitude of the measured response at f is divided by the sine's amplitude to give a gain.
// sd is taken by reference, so its filter state carries over from one call to the next on the same
// object.
double gainAt (ScreamerDistortion& sd, double f, double fs, double amplitude)
{
    return std::abs (measureResponse ([&] (double x) { return (double) sd.process ((float) (amplitude * x)); }, f, fs, (int) (0.3 * fs)))
           / amplitude;
}
} // namespace

// calculateGrid returns x unchanged unless both x and g are positive. Otherwise it scales x by a
// factor that depends only on the excess x - g, floored at 0. For x = 0.3 and g = 0.5 the excess
// is 0, the factor is 0.5451584 + 0.4473253 = 0.9924837, and the result is 0.2977451.
TEST (ScreamerDistortion, GridCompressesPositiveSamplesAboveTheThreshold)
{
    for (const auto& [x, g] : { std::pair<float, float> { -1.0f, 0.5f }, { 0.3f, 0.0f }, { 0.3f, -1.0f },
                                { 0.3f, 0.5f }, { 0.5f, 0.5f }, { 2.0f, 0.5f }, { 10.0f, 1.0f } })
    {
        double expected = x;

        if (x > 0.0f && g > 0.0f)
            expected = x * (0.5451584 * std::exp (-0.3241584 * std::max (0.0, (double) x - g)) + 0.4473253);

        // The tolerance grows with x, so the x = 10 case is allowed 1e-5 of error.
        EXPECT_NEAR (ScreamerDistortion::calculateGrid (x, g), expected, 1e-6 * std::max (1.0f, x)) << x << " " << g;
    }
}

TEST (ScreamerDistortion, DefaultsDriveTwiceIntoACubicSoftClip)
{
    ScreamerDistortion sd;

    // Index 10 defaults to 22000, the setting the tone test treats as the tone filter being off.
    for (const auto& [index, value] : { std::pair<int, float> { 0, 1.0f }, { 1, 1.0f }, { 2, 0.0f }, { 3, 1.0f },
                                        { 4, 0.0f }, { 5, 1.0f }, { 6, 720.0f }, { 7, 0.0f }, { 8, 0.0f },
                                        { 9, 0.0f }, { 10, 22000.0f } })
        EXPECT_NEAR (sd.getParameter (index), value, 1e-3f) << index;

    // Small signals: gain d = p0 p1 + 1 = 2 (the DC blocker sits near 12 Hz).
    sd.reset (44100.0f);
    // An amplitude of 1e-3 reaches the cubic as 2e-3, where the cubic term is about 2.7e-9 and so
    // does not move the measured gain.
    EXPECT_NEAR (gainAt (sd, 1000.0, 44100.0, 1e-3), 2.0, 2e-3);

    // Drive set through p0 and p1: d = 3 * 2 + 1.
    sd.setParameter (ScreamerDistortion::p0Parameter, 3.0f);
    sd.setParameter (ScreamerDistortion::p1Parameter, 2.0f);
    // The amplitude is lowered to 1e-4 because the drive of 7 raises the signal entering the clip
    // by that factor.
    EXPECT_NEAR (gainAt (sd, 1000.0, 44100.0, 1e-4), 7.0, 7e-3);
}

TEST (ScreamerDistortion, FirstSampleShowsShapeBiasAndPositiveGain)
{
    // On the first sample the DC blocker passes its input unchanged and the tone filter is off, so
    // out = y p5 + 10 p4 v with y = shape ((x + b) d) - shape (b d), positive y times p3.
    struct Case
    {
        float x, p0, p2, p3;
        int mode;
    };

    // Worked case x = 0.3, p0 = 4, p2 = 1, mode 0: b = 0.1 and d = 5. shape (2.0) clamps to
    // 0.6666667 and shape (0.5) = 0.4583333, so y = 0.2083334, and p3 = 1 keeps it. Mode 7 falls
    // through to the identity, giving 0.6 × 3 × 2 = 3.6.
    for (const auto& c : { Case { 0.1f, 1.0f, 0.0f, 0.5f, 0 }, Case { -0.1f, 1.0f, 0.0f, 0.5f, 0 },
                           Case { 0.3f, 4.0f, 1.0f, 1.0f, 0 }, Case { -0.8f, 2.0f, -2.0f, 3.0f, 1 },
                           Case { 0.4f, 9.0f, 0.5f, 0.25f, 1 }, Case { 0.6f, 2.0f, 1.0f, 2.0f, 7 } })
    {
        ScreamerDistortion sd;
        sd.setParameter (ScreamerDistortion::p0Parameter, c.p0);
        sd.setParameter (ScreamerDistortion::p2Parameter, c.p2);
        sd.setParameter (ScreamerDistortion::p3Parameter, c.p3);
        sd.setParameter (ScreamerDistortion::clipModeParameter, (float) c.mode);
        sd.reset (48000.0f);

        const auto shape = [&] (double s) { return c.mode == 0 ? cubicClip (s) : (c.mode == 1 ? std::atan (s) : s); };
        const auto b = 0.1 * c.p2;
        // The trailing 1.0 is p1 at its default of 1, so d = p0 p1 + 1.
        const auto d = c.p0 * 1.0 + 1.0;
        // Subtracting shape (b d) makes an input of zero give an output of zero, whatever the
        // bias.
        auto y = shape ((c.x + b) * d) - shape (b * d);

        if (y > 0.0)
            y *= c.p3;

        EXPECT_NEAR (sd.process (c.x), y, 1e-5) << c.x << " mode " << c.mode;
    }
}

TEST (ScreamerDistortion, ClipModesBoundTheOutput)
{
    // A 10-amplitude sine with p0 = 10 (d = 11) drives every mode hard. atan stays below π/2 ≈
    // 1.571, inside the 1.8 bound. The lower check (> 0.3) proves the output is not silent.
    for (const auto& [mode, bound] : { std::pair<float, double> { 0.0f, 0.75 }, { 1.0f, 1.8 }, { 2.0f, 3.0 } })
    {
        ScreamerDistortion sd;
        sd.setParameter (ScreamerDistortion::clipModeParameter, mode);
        sd.setParameter (ScreamerDistortion::p0Parameter, 10.0f);
        sd.reset (44100.0f);

        double peak = 0.0;

        for (int n = 0; n < 44100; ++n)
            peak = std::max (peak, (double) std::abs (sd.process ((float) (10.0 * std::sin (2.0 * pi * 500.0 * n / 44100.0)))));

        EXPECT_LT (peak, bound) << mode;
        EXPECT_GT (peak, 0.3) << mode;
    }

    // Any other mode is the identity: no clipping, gain d.
    ScreamerDistortion linear;
    linear.setParameter (ScreamerDistortion::clipModeParameter, 5.0f);
    linear.reset (44100.0f);
    // Even at amplitude 10 the gain stays 2, so mode 5 does no clipping at all.
    EXPECT_NEAR (gainAt (linear, 1000.0, 44100.0, 10.0), 2.0, 2e-3);

    // The mode is truncated.
    linear.setParameter (ScreamerDistortion::clipModeParameter, 1.9f);
    EXPECT_EQ (linear.getClipMode(), 1);
}

TEST (ScreamerDistortion, DryPathAddsTenTimesP4OfTheFeedbackSignal)
{
    // p5 = 0 leaves only 10 p4 v, with v = x + |min (pre-filter (x), 0) k|.
    const float fs = 44100.0f;

    // k = 0 reduces v to x. With p4 = 0.1 the dry gain is 10 × 0.1 = 1, so the whole output must
    // equal v sample by sample.
    for (float k : { 0.0f, 0.5f, 2.0f })
    {
        ScreamerDistortion sd;
        sd.setParameter (ScreamerDistortion::p5Parameter, 0.0f);
        sd.setParameter (ScreamerDistortion::p4Parameter, 0.1f);
        sd.setParameter (ScreamerDistortion::filterFeedbackParameter, k);
        sd.setParameter (ScreamerDistortion::preFilterFrequencyParameter, 1500.0f);
        sd.reset (fs);

        // Type 1 at 1500 Hz with Q 0.70710678 stands in for the pre-filter. ASSERT stops at the
        // first sample that differs.
        Filter reference (1, 1500.0f, 0.70710678f, 0.0f);
        reference.reset (fs);

        for (auto x : noise (2000, 0.8f, 31))
        {
            const auto f = reference.process (x);
            const auto v = x + std::abs (std::min (f, 0.0f) * k);
            ASSERT_NEAR (sd.process (x), v, 1e-5f) << k;
        }
    }
}

TEST (ScreamerDistortion, ToneFilterCutsHighsBelow22kHz)
{
    ScreamerDistortion open, dark;
    dark.setParameter (ScreamerDistortion::toneFrequencyParameter, 1000.0f);
    open.reset (44100.0f);
    dark.reset (44100.0f);

    // open and dark keep their state across gainAt calls. The 1 kHz tone setting must cut 10 kHz
    // by more than a factor of 5 while leaving 50 Hz within 1 %.
    const auto ratio = gainAt (dark, 10000.0, 44100.0, 1e-3) / gainAt (open, 10000.0, 44100.0, 1e-3);
    EXPECT_LT (ratio, 0.2);
    EXPECT_NEAR (gainAt (dark, 50.0, 44100.0, 1e-3) / gainAt (open, 50.0, 44100.0, 1e-3), 1.0, 0.01);

    // 22 kHz and above: off again.
    dark.setParameter (ScreamerDistortion::toneFrequencyParameter, 30000.0f);
    // 30000 reads back as 22000, which turns the filter off again.
    EXPECT_EQ (dark.getParameter (10), 22000.0f);
    EXPECT_NEAR (gainAt (dark, 10000.0, 44100.0, 1e-3), gainAt (open, 10000.0, 44100.0, 1e-3), 1e-3);
}

TEST (ScreamerDistortion, ExtremeSettingsGiveFiniteOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // 6 values × 4 modes × 3 rates give 72 fresh processors, each with every parameter from p0 to
    // the tone frequency set to the same extreme.
    for (float v : { 1e30f, -1e30f, inf, -inf, nan, 0.0f })
        for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
            for (float fs : { 22050.0f, 32000.0f, 192000.0f })
            {
                ScreamerDistortion sd;

                for (int i = ScreamerDistortion::p0Parameter; i <= ScreamerDistortion::toneFrequencyParameter; ++i)
                    sd.setParameter (i, v);

                // The clip mode is set after the sweep, so each of the four modes is actually
                // exercised.
                sd.setParameter (ScreamerDistortion::clipModeParameter, mode);
                sd.reset (fs);

                for (auto x : noise (3000, 10.0f, 41))
                    ASSERT_TRUE (std::isfinite (sd.process (x))) << v << " mode " << mode << " fs " << fs;

                // Non-finite and huge samples come after the noise, into a state that has already
                // been driven.
                for (float x : { nan, inf, -inf, 1e6f })
                    ASSERT_TRUE (std::isfinite (sd.process (x)));

                for (int i = 0; i <= 10; ++i)
                    ASSERT_TRUE (std::isfinite (sd.getParameter (i)));
            }
}

TEST (ScreamerDistortion, ProcessDoesNotAllocate)
{
    ScreamerDistortion sd;
    // These settings switch on clip mode 2, the tone filter and the feedback path, so the counted
    // loop runs through all three.
    sd.setParameter (ScreamerDistortion::clipModeParameter, 2.0f);
    sd.setParameter (ScreamerDistortion::toneFrequencyParameter, 3000.0f);
    sd.setParameter (ScreamerDistortion::filterFeedbackParameter, 1.0f);
    sd.reset (48000.0f);
    sd.process (0.1f);

    // Only calls made while the counter lives are counted, so the single process call above falls
    // outside it.
    vantrel::test::ScopedAllocationCounter counter;

    for (int n = 0; n < 4000; ++n)
        sd.process (0.5f * std::sin (0.01f * (float) n));

    EXPECT_EQ (counter.count(), 0u);
}
