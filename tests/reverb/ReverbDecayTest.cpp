#include "ReverbStability.h"

#include <gtest/gtest.h>

using namespace reverbtest;

namespace
{
/** RT60 of the left wet output for an impulse, default settings but the given mode and decay. */
double measureRt60 (int mode, float decay, double fs, float size = 0.0f)
{
    ZoziDazu::ZoziDazuProcessor p;
    p.parameterChanged ("mode", (float) mode);
    p.parameterChanged ("decay", decay);
    p.parameterChanged ("size", size);
    p.parameterChanged ("mix", 100.0f);
    p.prepare (spec (fs));

    const auto start = (size_t) (fs * 0.05);
    Stereo s (start + (size_t) (fs * 12));
    s.left[start] = s.right[start] = 1.0f;
    run (p, s);
    return rt60 (s.left, start, fs);
}
} // namespace

TEST (ReverbDecay, Rt60OfEachModeStaysInItsRangeAndGrowsWithDecay)
{
    // Measured at 48 kHz, size 0, damp 0, decay 50 (Schroeder integral, -5 to -35 dB fitted). A
    // change of any tank coefficient, delay or loop gain moves these.
    const double expected[13] { 0.505, 0.779, 0.957, 3.611, 2.133, 1.167, 1.627, 1.719, 0.945, 0.791, 0.930, 2.433, 2.939 };

    for (int mode = 0; mode < 13; ++mode)
    {
        const auto name = ZoziDazu::reverbModeSettings[(size_t) mode].name;
        const auto middle = measureRt60 (mode, 50.0f, 48000);
        EXPECT_NEAR (middle, expected[mode], 0.05 * expected[mode]) << name;

        EXPECT_LT (measureRt60 (mode, 0.0f, 48000), middle) << name;
        EXPECT_GT (measureRt60 (mode, 100.0f, 48000), middle) << name;
    }
}

TEST (ReverbDecay, TailLengthHardlyDependsOnTheSampleRate)
{
    // Every delay is rescaled to the rate, so the largest rooms ring as long at 32 kHz as at
    // 48 kHz; a delay line too short for the rate would cut their delays and their tails.
    for (int mode = 0; mode < 13; ++mode)
    {
        const auto at48 = measureRt60 (mode, 50.0f, 48000, 100.0f);
        EXPECT_NEAR (measureRt60 (mode, 50.0f, 32000, 100.0f), at48, 0.15 * at48) << ZoziDazu::reverbModeSettings[(size_t) mode].name;

        if (mode == 3 || mode == 12)
        {
            EXPECT_NEAR (measureRt60 (mode, 50.0f, 22050, 100.0f), at48, 0.15 * at48) << ZoziDazu::reverbModeSettings[(size_t) mode].name;
        }
    }
}

TEST (ReverbDecay, ImpulseDecaysInEveryModeRepresentativeSlice)
{
    // The slice of the long matrix run by default: every mode at its longest (decay 100, size 100)
    // and shortest settings at 48 kHz, and the cases that need the delay modulation at 32 kHz.
    for (int mode = 0; mode < 13; ++mode)
    {
        expectDecays ({ mode, 100, 100, 0, 48000 });
        expectDecays ({ mode, 0, -100, 100, 44100 });
    }

    for (int mode : { 2, 3, 11, 12 })
        for (float size : { -100.0f, 100.0f })
            expectDecays ({ mode, 100, size, 0, 32000 });

    expectDecays ({ 2, 100, 100, 0, 96000 });
    expectDecays ({ 11, 50, 0, 100, 96000 });
}

TEST (ReverbDecay, DelayModulationIsWhatKeepsTheLoopStable)
{
    // At 32 kHz the loop gain of these modes exceeds 1 where the stages' phases line up; the slow
    // modulation of the interpolated stages keeps moving those frequencies so no resonance builds
    // up. Without it the impulse grows until the guard clears the tank.
    for (int mode : { 3, 12 })
    {
        const DecayCase c { mode, 100, -100, 0, 32000 };
        const auto still = runImpulseDecay (c, 30.0, false);
        EXPECT_TRUE (still.guardResets > 0 || still.dropLeft > 0.0) << c.describe() << " drop " << still.dropLeft;

        expectDecays (c);
    }
}
