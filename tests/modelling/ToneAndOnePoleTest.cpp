// SimpleToneControl and the one-pole processors OnePoleLP / OnePoleHP.
#include "support/Measure.h"
#include "support/TestSupport.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using namespace vantrel::test;
using DeruvivurIZE::KelvaneDSP::OnePoleHP;
using DeruvivurIZE::KelvaneDSP::OnePoleLP;
using DeruvivurIZE::KelvaneDSP::SimpleToneControl;

namespace
{
// The one-pole y = b y[n-1] + 2 c x: pole b = (3 fs - w) / (3 fs + w), gain 2c = 2w / (3 fs + w),
// so H(z) = 2c / (1 - b z^-1) (DC gain 1).
std::complex<double> onePoleLP (double fc, double f, double fs)
{
    const auto w = 2.0 * pi * fc;
    const auto b = (3.0 * fs - w) / (3.0 * fs + w);
    const auto c2 = 2.0 * w / (3.0 * fs + w);
    // Since 1 - b = 2w / (3 fs + w), at f = 0 the denominator equals c2 and the reference gives
    // exactly 1; toward Nyquist z^-1 tends to -1 and the gain falls to c2 / (1 + b).
    return c2 / (1.0 - b * zInv (f, fs));
}
} // namespace

TEST (SimpleToneControl, HalfToneIsTheIdentity)
{
    for (float fs : { 22050.0f, 44100.0f, 96000.0f })
    {
        SimpleToneControl tone;
        tone.reset (fs);
        tone.setParameter (SimpleToneControl::toneParameter, 0.5f);

        // ASSERT_EQ wants bit-exact equality, so at tone 0.5 the process has to hand back x
        // itself, with no filter rounding, for noise of amplitude 2 at each rate.
        for (auto x : noise (5000, 2.0f, 8))
            ASSERT_EQ (tone.process (x), x);
    }
}

TEST (SimpleToneControl, ExtremesTiltAroundAOnePoleAt600Hz)
{
    // tone 1: out = 2 (x - lp); tone 0: out = 2 lp.
    for (const auto& [toneValue, fs] : { std::pair<float, double> { 1.0f, 44100.0 }, { 0.0f, 44100.0 },
                                         { 1.0f, 48000.0 }, { 0.0f, 96000.0 }, { 0.75f, 44100.0 } })
    {
        for (double f : { 30.0, 200.0, 600.0, 2000.0, 9000.0 })
        {
            SimpleToneControl tone;
            // Setting the tone before reset means the measurement starts at the target, with no 20
            // ms ramp mixed into the settling time.
            tone.setParameter (SimpleToneControl::toneParameter, toneValue);
            tone.reset ((float) fs);   // the tone jumps to its target

            const auto measured = std::abs (measureResponse ([&] (double x) { return tone.process ((float) x); }, f, fs, (int) (0.2 * fs)));
            const auto lp = onePoleLP (600.0, f, fs);
            // t maps tone 0..1 to -1..1, so the expected gain is 2 (1 - lp) at tone 1, 2 lp at
            // tone 0 and 1.5 - lp at tone 0.75, a blend halfway toward the bright extreme.
            const auto t = 2.0 * (toneValue - 0.5);
            const auto expected = std::abs (1.0 + t * (1.0 - 2.0 * lp));

            // The tolerance is absolute below unit gain and relative above it: an expected 1.9
            // allows 3.8e-3.
            EXPECT_NEAR (measured, expected, 2e-3 * std::max (1.0, expected)) << toneValue << " " << fs << " " << f;
        }
    }
}

TEST (SimpleToneControl, ToneRampsLinearlyOver20ms)
{
    // floor (0.02 fs) with the float 0.02 (0.0199999996) widened: just under 20 ms.
    for (const auto& [fs, steps] : { std::pair<float, int> { 44100.0f, 881 }, { 48000.0f, 959 }, { 22050.0f, 440 },
                                     { 192000.0f, 3839 }, { 44100.5f, 882 } })
    {
        SimpleToneControl tone;
        tone.reset (fs);
        // For example 48000 times the widened 0.02 gives 959.99998, which floors to 959, and
        // 44100.5 gives about 882.00998, which floors to 882.
        EXPECT_EQ (tone.getRampLength(), steps);

        tone.setParameter (SimpleToneControl::toneParameter, 1.0f);

        for (int n = 1; n < steps; ++n)
        {
            tone.process (0.0f);
            ASSERT_NEAR (tone.getCurrentTone(), 0.5f + 0.5f * (float) n / (float) steps, 2e-4f) << fs << " " << n;
        }

        EXPECT_LT (tone.getCurrentTone(), 1.0f);
        // EXPECT_EQ needs the last step of the ramp to land on exactly 1.0, not merely near it.
        tone.process (0.0f);
        EXPECT_EQ (tone.getCurrentTone(), 1.0f);
    }
}

TEST (SimpleToneControl, BadValuesAreKeptInRangeAndOutputStaysFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SimpleToneControl tone;

    for (const auto& [value, expected] : { std::pair<float, float> { 5.0f, 1.0f }, { -3.0f, 0.0f }, { nan, 0.0f },
                                           { std::numeric_limits<float>::infinity(), 1.0f } })
    {
        tone.setParameter (SimpleToneControl::toneParameter, value);
        tone.reset (44100.0f);
        // Calling reset after setParameter makes getCurrentTone show the clamped target at once:
        // values above 1, including infinity, become 1, while those below 0 and NaN become 0.
        EXPECT_EQ (tone.getCurrentTone(), expected) << value;
    }

    // The tone is still 1 from the infinity case above; each rate, including zero, negative, NaN
    // and 1 Hz, must still give finite output for NaN, infinite and huge inputs.
    for (float fs : { 0.0f, -1.0f, nan, 1.0f, 192000.0f })
    {
        tone.reset (fs);

        for (float x : { 1.0f, nan, std::numeric_limits<float>::infinity(), -1e30f, 0.5f })
            ASSERT_TRUE (std::isfinite (tone.process (x))) << fs << " " << x;
    }
}

TEST (SimpleToneControl, ProcessDoesNotAllocate)
{
    SimpleToneControl tone;
    tone.reset (48000.0f);
    // The counter starts after reset, so setParameter and all 2000 process calls, which cover the
    // whole 959-sample ramp at 48 kHz, are counted.
    vantrel::test::ScopedAllocationCounter counter;
    tone.setParameter (SimpleToneControl::toneParameter, 0.9f);

    for (int n = 0; n < 2000; ++n)
        tone.process (0.1f);

    EXPECT_EQ (counter.count(), 0u);
}

TEST (OnePoleProcessors, LowPassMatchesTheOnePoleAndHighPassIsItsComplement)
{
    for (const auto& [fc, fs] : { std::pair<float, double> { 100.0f, 44100.0 }, { 1000.0f, 48000.0 },
                                  { 5000.0f, 96000.0 }, { 15000.0f, 32000.0 } })
    {
        for (double f : { 20.0, 0.5 * fc, (double) fc, 2.0 * fc, 0.4 * fs })
        {
            OnePoleLP lp;
            OnePoleHP hp;
            lp.setParameter (OnePoleLP::frequencyParameter, fc);
            hp.setParameter (OnePoleHP::frequencyParameter, fc);
            lp.reset ((float) fs);
            hp.reset ((float) fs);

            const auto measured = measureResponse ([&] (double x) { return lp.process ((float) x); }, f, fs, (int) (0.2 * fs));
            const auto measuredHP = measureResponse ([&] (double x) { return hp.process ((float) x); }, f, fs, (int) (0.2 * fs));
            const auto expected = onePoleLP (fc, f, fs);

            EXPECT_NEAR (std::abs (measured), std::abs (expected), 1e-3) << fc << " " << fs << " " << f;
            // Comparing the high-pass with |1 - H_lp| checks that it equals the input minus the
            // same one-pole low-pass.
            EXPECT_NEAR (std::abs (measuredHP), std::abs (1.0 - expected), 1e-3) << fc << " " << fs << " " << f;
        }
    }

    // Sample by sample, low-pass plus high-pass at the same corner give back the input.
    OnePoleLP lp;
    OnePoleHP hp;
    // Neither filter is reset here, so this part runs them straight from construction; the sum
    // must match x to 1e-6 on every noise sample, not just in magnitude.
    lp.setParameter (OnePoleLP::frequencyParameter, 1000.0f);
    hp.setParameter (OnePoleHP::frequencyParameter, 1000.0f);

    for (auto x : noise (1000, 1.0f, 12))
        ASSERT_NEAR (lp.process (x) + hp.process (x), x, 1e-6f);
}

TEST (OnePoleProcessors, DefaultsAndParameterHandling)
{
    OnePoleLP lp;
    OnePoleHP hp;
    EXPECT_EQ (lp.getFrequency(), 20000.0f);
    EXPECT_EQ (hp.getFrequency(), 20.0f);
    EXPECT_EQ (lp.getSampleRate(), 44100.0f);

    for (const auto& [value, expected] : { std::pair<float, float> { 30000.0f, 20000.0f }, { 0.0f, 1.0f },
                                           { -50.0f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 1.0f },
                                           { 440.0f, 440.0f } })
    {
        // The loop leaves the low-pass at 440 Hz, which the later checks rely on; frequencies
        // above 20000 are clamped to 20000, and 0, negative and NaN to 1 Hz.
        lp.setParameter (OnePoleLP::frequencyParameter, value);
        EXPECT_EQ (lp.getFrequency(), expected) << value;
    }

    // Any other index only redesigns at the stored rate.
    lp.reset (48000.0f);
    lp.setParameter (3, 123.0f);
    EXPECT_EQ (lp.getFrequency(), 440.0f);
    // Index 3 is not the frequency parameter, so the stored 440 Hz and 48 kHz both stay.
    EXPECT_EQ (lp.getSampleRate(), 48000.0f);

    for (float fs : { 0.0f, -1.0f, std::numeric_limits<float>::infinity() })
    {
        lp.reset (fs);
        hp.reset (fs);
        // Zero, negative and infinite rates are ignored, leaving the 48 kHz from the earlier
        // reset.
        EXPECT_EQ (lp.getSampleRate(), 48000.0f);

        for (float x : { 1.0f, std::numeric_limits<float>::quiet_NaN(), -1e30f })
        {
            ASSERT_TRUE (std::isfinite (lp.process (x)));
            ASSERT_TRUE (std::isfinite (hp.process (x)));
        }
    }
}
