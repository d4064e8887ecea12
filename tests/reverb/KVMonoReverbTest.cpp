#include "ReverbMeasure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace reverbtest;
using ZoziDazu::KVMonoReverb;

namespace
{
// The mode table as the product documents it, typed independently of the code.
struct Row
{
    const char* name;
    float allpassBase, sizeBase, loopGain, dampingBase, reflectionSpacing, reflectionLevel;
};

const Row table[13] {
    { "Ambience", 0.5618f, 0.1864f, 2.4916f, 16036.56f, 0.1688f, 0.3234f },
    { "Attic", 0.5f, 0.2319f, -1.9868f, 8155.97f, 0.0581f, 0.2038f },
    { "Bathroom", 0.5f, 0.1461f, 3.5307f, 17049.7f, 0.0711f, 0.1739f },
    { "Canyon", 0.5f, 0.8213f, 3.2311f, 22000.0f, 1.0f, 0.184f },
    { "Church", 0.5f, 0.5918f, 2.5135f, 22000.0f, 0.8726f, 0.3212f },
    { "Garage", 0.5f, 0.3058f, -2.4839f, 14473.91f, 0.2761f, 0.3212f },
    { "Hall", 0.5f, 0.3419f, 3.2781f, 8828.49f, 1.0f, 0.2892f },
    { "Plate", 0.5f, 0.3897f, 3.0406f, 22000.0f, 0.3084f, 0.2821f },
    { "Room", 0.5f, 0.2511f, 2.275f, 22000.0f, 0.2048f, 0.2451f },
    { "Room Small", 0.5f, 0.2083f, 2.275f, 22000.0f, 0.2483f, 0.2451f },
    { "Small Hall", 0.5f, 0.266f, 2.1703f, 9561.38f, 1.0f, 0.2892f },
    { "Springish", 0.3682f, 0.0981f, -2.2393f, 22000.0f, 1.0f, 0.0f },
    { "Warehouse", 0.5f, 0.672f, 3.2116f, 22000.0f, 1.0f, 0.2106f },
};

double outputGainOf (int mode) { return mode == 11 ? 0.5 : 3.17; }

struct Settings
{
    int mode = 0;
    float decay = 50, size = 0, damp = 0, predelay = 0, er = 100;
    bool right = false; // the right channel's reverb (stereo spread 0.5)
};

std::unique_ptr<KVMonoReverb> makeReverb (const Settings& s, double fs)
{
    auto r = std::make_unique<KVMonoReverb> (0);
    r->setMode ((float) s.mode);
    r->setDecay (s.decay);
    r->setSize (s.size);
    r->setDamp (s.damp);
    r->setPredelay (s.predelay);
    r->setEarlyLevel (s.er);
    if (s.right)
        r->stereoSpread.setCurrentAndTargetValue (0.5f);
    r->prepare (spec (fs));
    return r;
}

/** Feeds `settle` zeros (mode loaded, fades and glides done), then a unit impulse, and returns the
    `length` output samples from the impulse on. With settle = fs, the 0.5 Hz modulation passes
    through zero at the impulse. */
std::vector<float> impulseResponse (KVMonoReverb& r, size_t settle, size_t length)
{
    juce::ScopedNoDenormals noDenormals;
    for (size_t n = 0; n < settle; ++n)
        r.process (0.0f);

    std::vector<float> y (length);
    for (size_t n = 0; n < length; ++n)
        y[n] = r.process (n == 0 ? 1.0f : 0.0f);
    return y;
}

/** First output sample of the one-pole low-pass for a unit impulse: 2c = 2w / (3 fs + w); the
    filter limits its cutoff to 20 kHz. */
double onePoleFirstSample (double cutoff, double fs)
{
    const auto w = 2.0 * pi * std::min (cutoff, 20000.0);
    return 2.0 * w / (3.0 * fs + w);
}
} // namespace

TEST (KVMonoReverb, EachModeLoadsItsRowOfTheTable)
{
    for (int mode = 0; mode < 13; ++mode)
    {
        EXPECT_STREQ (ZoziDazu::reverbModeSettings[(size_t) mode].name, table[mode].name);

        auto r = makeReverb ({ mode }, 48000);
        r->process (0.0f);

        const auto& row = table[mode];
        EXPECT_EQ (r->mode, mode);
        EXPECT_FLOAT_EQ (r->allpassBase, row.allpassBase) << row.name;
        EXPECT_FLOAT_EQ (r->sizeBase, row.sizeBase) << row.name;
        EXPECT_FLOAT_EQ (r->loopGain, row.loopGain) << row.name;
        EXPECT_FLOAT_EQ (r->dampingBase, row.dampingBase) << row.name;
        EXPECT_FLOAT_EQ (r->reflectionSpacing, row.reflectionSpacing) << row.name;
        EXPECT_FLOAT_EQ (r->reflectionLevel, row.reflectionLevel) << row.name;
        EXPECT_EQ (r->springFlag, mode == 11) << row.name;
        EXPECT_FLOAT_EQ (r->outputGain, (float) outputGainOf (mode)) << row.name;
    }
}

TEST (KVMonoReverb, ModeOutsideTheTableKeepsTheRowButRestoresTheOutputGain)
{
    for (float outside : { 13.0f, -1.0f })
    {
        auto r = makeReverb ({ 11 }, 48000);
        r->process (0.0f);
        ASSERT_TRUE (r->springFlag);

        r->setMode (outside);
        for (int n = 0; n < 2000; ++n)
            r->process (0.0f);

        EXPECT_FLOAT_EQ (r->allpassBase, table[11].allpassBase);
        EXPECT_FLOAT_EQ (r->sizeBase, table[11].sizeBase);
        EXPECT_FLOAT_EQ (r->loopGain, table[11].loopGain);
        EXPECT_FALSE (r->springFlag);
        EXPECT_FLOAT_EQ (r->outputGain, 3.17f);
    }
}

TEST (KVMonoReverb, DecayMapsToTheAllpassOffset)
{
    struct Case { float decay, offset; };
    for (auto c : { Case { 0, 2.5f }, Case { 25, 1.25f }, Case { 50, 0.0f }, Case { 75, -0.5f }, Case { 100, -1.0f } })
    {
        KVMonoReverb r;
        r.setDecay (c.decay);
        EXPECT_FLOAT_EQ (r.decayOffset, c.offset) << c.decay;
    }
}

TEST (KVMonoReverb, FirstOutputSampleRevealsTheCoefficientAndTheOutputGain)
{
    // For an impulse into a silent tank only the direct path answers at once: each of the eight
    // stages gives -g, the damping low-pass its first sample 2c and stage 7's input is negated, so
    // y[0] = -outputGain * 2c * g^8. Decay 50 gives g = allpassBase; decay 0 adds 0.125 (0.025 for
    // "Springish"), decay 100 takes 0.05 away (0.01).
    struct Case { int mode; float decay; double g; };
    std::vector<Case> cases;
    for (int mode = 0; mode < 13; ++mode)
        cases.push_back ({ mode, 50, table[mode].allpassBase });
    for (auto c : { Case { 0, 0, 0.6868 }, Case { 0, 100, 0.5118 }, Case { 3, 0, 0.625 }, Case { 3, 100, 0.45 },
                    Case { 3, 25, 0.5625 }, Case { 11, 0, 0.3932 }, Case { 11, 100, 0.3582 }, Case { 11, 75, 0.3632 } })
        cases.push_back (c);

    for (double fs : { 44100.0, 48000.0 })
    {
        for (auto c : cases)
        {
            auto r = makeReverb ({ c.mode, c.decay }, fs);
            const auto y = impulseResponse (*r, (size_t) (fs * 0.1), 4);
            const auto scale = outputGainOf (c.mode) * onePoleFirstSample (table[c.mode].dampingBase, fs);

            ASSERT_LT (y[0], 0.0f) << table[c.mode].name;
            EXPECT_NEAR (std::pow (-y[0] / scale, 1.0 / 8.0), c.g, 2e-5) << table[c.mode].name << " decay " << c.decay << " fs " << fs;
        }
    }
}

TEST (KVMonoReverb, FirstEchoComesFromStageOneAtTheModeSize)
{
    // With the early reflections off, the first echo after the direct sound is stage 1's:
    // d1 = floor (fs / 44100 * (sizeBase + size / 100 * 0.12) * 2249.1 * k), heard d1 + 1 samples
    // later; k = 1 on the left, 1.1 on the right. "Springish" never shrinks below -0.078684.
    for (double fs : { 44100.0, 48000.0, 32000.0 })
    {
        for (int mode = 0; mode < 13; ++mode)
        {
            for (float size : { -100.0f, 0.0f, 100.0f })
            {
                for (bool right : { false, true })
                {
                    Settings s { mode };
                    s.size = size;
                    s.er = 0;
                    s.right = right;
                    auto r = makeReverb (s, fs);
                    const auto y = impulseResponse (*r, (size_t) fs, 4000);

                    auto offset = size / 100.0 * 0.12;
                    if (mode == 11)
                        offset = std::max (offset, -0.078684);
                    const auto k = right ? 1.1 : 1.0;
                    const auto d1 = std::floor (fs / 44100.0 * (table[mode].sizeBase + offset) * 2249.1 * k);

                    // In the largest rooms the long loop (stage 9, 1323 samples at 44.1 kHz, read one
                    // sample later) comes round first.
                    const auto loopFirst = std::floor (fs / 44100.0 * 1323.0) + 2;

                    size_t first = 0;
                    for (size_t n = 25; n < y.size() && first == 0; ++n)
                        if (std::abs (y[n]) > 1e-6f * std::abs (y[0]))
                            first = n;

                    EXPECT_EQ ((double) first, std::min (d1 + 1, loopFirst)) << table[mode].name << " size " << size << " right " << right << " fs " << fs;
                }
            }
        }
    }
}

TEST (KVMonoReverb, EarlyReflectionsTapTheInputAtTheModeSpacing)
{
    // The reflections add (gain_j / 6) * reflectionLevel * outputGain at
    // floor (fs / 44100 * spacing * 1764 * k * m_j) + 1, m = 1.1 1.778 1.954 2.08 3.477 3.687.
    // Taken as the difference between "er" 100 and "er" 0, which leaves the tank out. At 32 kHz
    // and 22.05 kHz the longest taps lie beyond a tenth of a second of buffer.
    const double multiples[] { 1.1, 1.778, 1.954, 2.08, 3.477, 3.687 };
    const double gains[] { 0.6, 0.4, 0.3, 0.3, 0.1, 0.1 };

    for (double fs : { 48000.0, 32000.0, 22050.0, 96000.0 })
    {
        for (int mode = 0; mode < 13; ++mode)
        {
            for (bool right : { false, true })
            {
                Settings with { mode }, without { mode };
                with.right = without.right = right;
                without.er = 0;
                auto a = makeReverb (with, fs);
                auto b = makeReverb (without, fs);
                const auto length = (size_t) (fs * 0.2);
                const auto ya = impulseResponse (*a, (size_t) (fs * 0.1), length);
                const auto yb = impulseResponse (*b, (size_t) (fs * 0.1), length);

                std::vector<double> expected (length, 0.0);
                const auto k = right ? 1.1 : 1.0;
                for (int j = 0; j < 6; ++j)
                {
                    const auto at = (size_t) std::floor (fs / 44100.0 * table[mode].reflectionSpacing * 1764.0 * k * multiples[j]) + 1;
                    ASSERT_LT (at, length);
                    expected[at] += gains[j] / 6.0 * table[mode].reflectionLevel * outputGainOf (mode);
                }

                double worst = 0.0;
                size_t worstAt = 0;
                for (size_t n = 0; n < length; ++n)
                {
                    const auto err = std::abs ((double) ya[n] - (double) yb[n] - expected[n]);
                    if (err > worst)
                    {
                        worst = err;
                        worstAt = n;
                    }
                }
                EXPECT_LT (worst, 1e-5) << table[mode].name << " right " << right << " fs " << fs << " at " << worstAt;
            }
        }
    }
}

TEST (KVMonoReverb, ResponseSumsToTheClosedLoopDcGain)
{
    // At DC every delay is 1: a stage gives G = (1 - g - g^2) / (1 - g), the tank -G^8, the loop
    // closes through loopGain L, and the reflections add reflectionLevel * (sum of gains) / 6:
    // sum of y = outputGain * (-G^8 / (1 + L G^8) + 0.3 reflectionLevel). The delay modulation
    // is switched off for this: a moving read stretches time and so the sum a little.
    for (int mode = 0; mode < 13; ++mode)
    {
        const auto fs = 48000.0;
        auto r = makeReverb ({ mode }, fs);
        for (auto& stage : r->stages)
            stage.lfoRate = 0.0f;
        const auto y = impulseResponse (*r, (size_t) fs, (size_t) (fs * 12));

        double sum = 0.0;
        for (auto v : y)
            sum += v;

        const double g = table[mode].allpassBase;
        const auto G8 = std::pow ((1.0 - g - g * g) / (1.0 - g), 8.0);
        const auto expected = outputGainOf (mode) * (-G8 / (1.0 + table[mode].loopGain * G8) + 0.3 * table[mode].reflectionLevel);
        EXPECT_NEAR (sum, expected, 1e-4 * std::abs (expected)) << table[mode].name;
    }
}

TEST (KVMonoReverb, DampingCutoffFollowsModeAndDampNeverBelow100Hz)
{
    struct Case { int mode; float damp; float cutoff; };
    for (auto c : { Case { 3, 0, 22000 }, Case { 3, 50, 12500 }, Case { 3, 100, 3000 }, Case { 1, 0, 8155.97f },
                    Case { 1, 40, 555.97f }, Case { 1, 50, 100 }, Case { 6, 100, 100 }, Case { 0, 10, 14136.56f } })
    {
        Settings s { c.mode };
        s.damp = c.damp;
        auto r = makeReverb (s, 48000);
        r->process (0.0f);
        EXPECT_NEAR (r->dampingCutoff, c.cutoff, 0.01f) << c.mode << " " << c.damp;
        EXPECT_NEAR (r->tankDamping.frequency, std::min (c.cutoff, 20000.0f), 0.01f);
        EXPECT_NEAR (r->loopDamping.frequency, std::min (c.cutoff, 20000.0f), 0.01f);
    }
}

TEST (KVMonoReverb, FreshReverbLoadsItsModeOnTheFirstSampleAndFadesInOver20Milliseconds)
{
    auto r = makeReverb ({ 6 }, 48000);
    EXPECT_EQ (r->modeFade.getCurrentValue(), 0.0f);

    // A constant input shows the fade: the first sample is silent, then the input ramps in.
    EXPECT_EQ (r->process (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (r->allpassBase, table[6].allpassBase);
    for (int n = 1; n <= 960; ++n)
    {
        r->process (0.0f);
        ASSERT_NEAR (r->modeFade.getCurrentValue(), (float) n / 960.0f, 1e-5f) << n;
    }
    EXPECT_FALSE (r->modeFade.isSmoothing());
}

TEST (KVMonoReverb, ModeChangeFadesOutClearsTheTailAndFadesBackIn)
{
    // Two identical reverbs carry the same tail; one is told its own mode again. It follows the
    // other times a fade falling linearly over 960 samples, then stays exactly silent for silent
    // input while the other still rings.
    const double fs = 48000;
    Settings s { 4 };
    s.predelay = 12;
    auto a = makeReverb (s, fs);
    auto b = makeReverb (s, fs);

    juce::ScopedNoDenormals noDenormals;
    juce::Random random (11);
    for (int n = 0; n < 24000; ++n)
    {
        const auto x = random.nextFloat() - 0.5f;
        ASSERT_EQ (a->process (x), b->process (x));
    }

    a->setMode (4.0f);
    for (int n = 1; n <= 960; ++n)
    {
        const auto ya = a->process (0.0f);
        const auto yb = b->process (0.0f);
        const auto fade = 1.0f - (float) n / 960.0f;
        ASSERT_NEAR (ya, fade * yb, 1e-6f + 1e-5f * std::abs (yb)) << n;
    }
    EXPECT_EQ (a->modeFade.getCurrentValue(), 0.0f);
    EXPECT_EQ (a->modeFade.getTargetValue(), 1.0f); // switched: fading back in

    double ringing = 0.0;
    for (int n = 0; n < 96000; ++n)
    {
        ASSERT_EQ (a->process (0.0f), 0.0f) << n;
        ringing += std::abs (b->process (0.0f));
    }
    EXPECT_GT (ringing, 1.0);

    // And it fades back in: 960 samples after the switch it runs at full level again.
    EXPECT_EQ (a->modeFade.getCurrentValue(), 1.0f);
}

TEST (KVMonoReverb, NewModeTakesOverOnlyWhenTheFadeReachesZero)
{
    auto r = makeReverb ({ 3 }, 48000);
    for (int n = 0; n < 2000; ++n)
        r->process (0.1f);

    r->setMode (11.0f);
    for (int n = 1; n < 960; ++n)
    {
        r->process (0.1f);
        ASSERT_FLOAT_EQ (r->sizeBase, table[3].sizeBase) << n;
        ASSERT_FALSE (r->springFlag) << n;
    }

    r->process (0.1f);
    EXPECT_FLOAT_EQ (r->sizeBase, table[11].sizeBase);
    EXPECT_TRUE (r->springFlag);
    EXPECT_FLOAT_EQ (r->outputGain, 0.5f);
}

TEST (KVMonoReverb, ModulationIsAHalfHertzSineFromTheStart)
{
    // lfo = sin (phase - pi) with the phase before the step: -sin (2 pi 0.5 n / fs) for the n-th call
    // (n from 0), at 0.5 Hz straight after prepare. The oscillator keeps its phase in single
    // precision, so small steps drift by up to about 0.01 rad over three seconds.
    for (double fs : { 44100.0, 96000.0 })
    {
        KVMonoReverb r;
        r.prepare (spec (fs));
        double worst = 0.0;
        for (int n = 0; n < (int) (fs * 3); ++n)
        {
            const auto lfo = r.osc.processSample (0.0f);
            worst = std::max (worst, std::abs (lfo + std::sin (pi * n / fs)));
        }
        EXPECT_LT (worst, 0.02) << fs;
    }
}

TEST (KVMonoReverb, PrepareStartsFromSilenceAtAnyNewRate)
{
    auto r = makeReverb ({ 12 }, 48000);
    juce::Random random (3);
    for (int n = 0; n < 48000; ++n)
        r->process (random.nextFloat() - 0.5f);

    for (double fs : { 48000.0, 96000.0, 22050.0 })
    {
        r->prepare (spec (fs));
        for (int n = 0; n < 96000; ++n)
            ASSERT_EQ (r->process (0.0f), 0.0f) << fs << " " << n;

        // And it still reverberates afterwards.
        float last = 0.0f;
        for (int n = 0; n < 4800; ++n)
            last += std::abs (r->process (n == 0 ? 1.0f : 0.0f));
        EXPECT_GT (last, 0.01f) << fs;
    }
}

TEST (KVMonoReverb, PredelayOfZeroNeverTouchesTheLastStage)
{
    auto r = makeReverb ({ 7 }, 48000);
    juce::Random random (2);
    for (int n = 0; n < 20000; ++n)
        r->process (random.nextFloat() - 0.5f);

    for (float t = 0; t < 8000; t += 1.0f)
        ASSERT_EQ (r->stages[10].delay.read (t), 0.0f);
}

TEST (KVMonoReverb, RisingPredelayEngagesAtOnce)
{
    // As soon as the glide leaves 0 the output comes from the (still empty) pre-delay line.
    auto r = makeReverb ({ 7 }, 48000);
    juce::Random random (2);
    float y = 0.0f;
    for (int n = 0; n < 20000; ++n)
        y = r->process (random.nextFloat() - 0.5f);
    ASSERT_NE (y, 0.0f);

    r->setPredelay (10.0f);
    EXPECT_EQ (r->process (0.3f), 0.0f);
}

TEST (KVMonoReverb, DelayLinesHoldTheLongestDelayAtEveryRate)
{
    // Longest request per stage in 44.1 kHz samples (largest size "Canyon" at size 100, right
    // channel k = 1.1; reflections at spacing 1; pre-delay 100 ms), plus the modulation swing and
    // the interpolation's second sample, rescaled to the rate.
    const double base = (0.8213 + 0.12) * 2249.1;
    const double longest[11] { base * 1.1, base * 1.2, base * 1.3 * 1.1, base * 1.5, base * 1.8, base * 2.3 * 1.1,
                               base * 2.5, base * 2.8 * 1.1, 1323, 1764 * 1.1 * 3.687, 4410 };
    const double swing[11] { 0, 30, 0, 20, 10, 0, 10, 0, 10, 0, 0 };

    for (double fs : { 8000.0, 22050.0, 32000.0, 40000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        KVMonoReverb r;
        r.prepare (spec (fs));
        ASSERT_TRUE (r.isPrepared());
        for (int i = 0; i < 11; ++i)
        {
            const auto needed = std::floor (longest[i] * fs / 44100.0) + std::floor (swing[i] * fs / 44100.0) + 2.0;
            EXPECT_GE ((double) r.stages[(size_t) i].delay.getSize(), needed) << "stage " << i + 1 << " fs " << fs;
        }
    }
}

TEST (KVMonoReverb, UnpreparedOrBadRateGivesSilenceWithoutHarm)
{
    KVMonoReverb fresh;
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (fresh.process (1.0f), 0.0f);

    for (double fs : { 0.0, -48000.0, 100.0, 1.0e9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        KVMonoReverb r;
        r.prepare (spec (fs));
        EXPECT_FALSE (r.isPrepared()) << fs;
        EXPECT_EQ (r.process (1.0f), 0.0f);
    }
}

TEST (KVMonoReverb, NonFiniteInputLeavesNoLastingTrace)
{
    auto r = makeReverb ({ 3 }, 48000);
    juce::ScopedNoDenormals noDenormals;
    for (int n = 0; n < 4800; ++n)
        r->process (0.0f);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e30f })
        ASSERT_TRUE (std::isfinite (r->process (bad)));

    for (int n = 0; n < 48000; ++n)
        ASSERT_EQ (r->process (0.0f), 0.0f) << n; // nothing entered the tank
    EXPECT_EQ (r->guardResets, 0u);
}

TEST (KVMonoReverb, GuardClearsARunawayLoop)
{
    // Force a runaway by poking the loop sample; the guard must clear it rather than pass it on.
    auto r = makeReverb ({ 3 }, 48000);
    for (int n = 0; n < 4800; ++n)
        r->process (0.0f);

    r->loopOutput = std::numeric_limits<float>::infinity();
    EXPECT_EQ (r->process (0.0f), 0.0f);
    EXPECT_EQ (r->guardResets, 1u);
    for (int n = 0; n < 48000; ++n)
        ASSERT_EQ (r->process (0.0f), 0.0f) << n;
}

TEST (KVMonoReverb, PairRunsExactlyAsTwoSingleCalls)
{
    // processPair runs two reverbs side by side; every output sample and cleared mask must equal
    // two processBlock calls on twins with the same settings and modulation.
    struct Case
    {
        const char* what;
        Settings a, b;
        double fs;
        int block;
        size_t sizeChangeAt = 0;   // b's size moves here, so b glides while a stays still
        size_t runawayAt = 0;      // b's loop sample forced to infinity here
        size_t modeChangeAt = 0;   // both switch to Canyon here
        bool bUnprepared = false;
    };

    Settings right;
    right.right = true;
    Settings canyonRight;
    canyonRight.mode = 3;
    canyonRight.right = true;
    Settings tinySpring;
    tinySpring.mode = 11;
    tinySpring.size = -100;
    Settings busy;
    busy.mode = 6;
    busy.predelay = 7;
    busy.damp = 40;
    busy.decay = 80;

    Case cases[] {
        { "left and right, damped loop", {}, right, 48000, 64 },
        { "undamped loop", { 3 }, canyonRight, 44100, 64 },
        { "one loop damped, one not", {}, canyonRight, 48000, 64 },
        { "one gliding, one still", {}, right, 48000, 64, 9000 },
        { "odd stretches", busy, right, 96000, 37 },
        { "short stages read inside the stretch", tinySpring, tinySpring, 8000, 64 },
        { "a guard reset on one", {}, right, 48000, 64, 0, 12000 },
        { "a mode switch on both", {}, right, 48000, 50, 0, 0, 7000 },
        { "one unprepared", {}, right, 48000, 64, 0, 0, 0, true },
    };

    for (const auto& c : cases)
    {
        auto pairA = makeReverb (c.a, c.fs), pairB = makeReverb (c.b, c.fs);
        auto soloA = makeReverb (c.a, c.fs), soloB = makeReverb (c.b, c.fs);
        if (c.bUnprepared)
        {
            pairB = std::make_unique<KVMonoReverb>();
            soloB = std::make_unique<KVMonoReverb>();
        }

        KVMonoReverb::TankLfo lfoSource;
        lfoSource.prepare (0.5f, (float) c.fs);
        juce::Random random (5);
        juce::ScopedNoDenormals noDenormals;
        const auto length = (size_t) (c.fs * 0.5);
        const auto block = (size_t) c.block;
        double level = 0.0;

        for (size_t pos = 0; pos < length; pos += block)
        {
            const auto n = (int) std::min (block, length - pos);
            float inA[64], inB[64], lfo[64], outPairA[64], outPairB[64], outSoloA[64], outSoloB[64];
            for (int j = 0; j < n; ++j)
            {
                const auto burst = ((pos + (size_t) j) / 2000) % 3 == 0;
                inA[j] = burst ? random.nextFloat() - 0.5f : 0.0f;
                inB[j] = burst ? random.nextFloat() - 0.5f : 0.0f;
            }
            lfoSource.render (lfo, n);

            if (c.sizeChangeAt > 0 && pos <= c.sizeChangeAt && c.sizeChangeAt < pos + block)
            {
                pairB->setSize (60.0f);
                soloB->setSize (60.0f);
            }
            if (c.runawayAt > 0 && pos <= c.runawayAt && c.runawayAt < pos + block)
                pairB->loopOutput = soloB->loopOutput = std::numeric_limits<float>::infinity();
            if (c.modeChangeAt > 0 && pos <= c.modeChangeAt && c.modeChangeAt < pos + block)
                for (auto* r : { pairA.get(), pairB.get(), soloA.get(), soloB.get() })
                    r->setMode (3.0f);

            const auto masks = KVMonoReverb::processPair (*pairA, inA, outPairA, *pairB, inB, outPairB, n, lfo);
            const auto maskA = soloA->processBlock (inA, outSoloA, n, lfo);
            const auto maskB = soloB->processBlock (inB, outSoloB, n, lfo);
            ASSERT_EQ (masks[0], maskA) << c.what << " at " << pos;
            ASSERT_EQ (masks[1], maskB) << c.what << " at " << pos;

            for (auto* r : { pairA.get(), pairB.get(), soloA.get(), soloB.get() })
                r->tailCleared = false;

            for (int j = 0; j < n; ++j)
            {
                ASSERT_EQ (outPairA[j], outSoloA[j]) << c.what << ": a, sample " << pos + (size_t) j;
                ASSERT_EQ (outPairB[j], outSoloB[j]) << c.what << ": b, sample " << pos + (size_t) j;
                level += std::abs (outPairA[j]) + std::abs (outPairB[j]);
            }
        }

        EXPECT_GT (level, 1.0) << c.what; // a real signal was compared
        EXPECT_EQ (pairB->guardResets, soloB->guardResets) << c.what;
        if (c.runawayAt > 0)
        {
            EXPECT_EQ (pairB->guardResets, 1u) << c.what;
        }
    }
}

TEST (KVMonoReverb, BlockGivesWhatSingleSamplesGiveForAnyModulationValues)
{
    // processBlock with modulation values handed in must equal one-sample calls with the same
    // values, whatever those values are (a block takes shortcuts from their range).
    struct Case
    {
        const char* what;
        float special; // planted at sample 20 of every block
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto& c : { Case { "NaN", nan }, Case { "infinity", inf }, Case { "minus infinity", -inf },
                           Case { "huge", 1.0e30f }, Case { "past the swing", 3.0f }, Case { "ordinary", 0.25f } })
    {
        auto block = makeReverb ({ 6 }, 48000), single = makeReverb ({ 6 }, 48000);
        juce::Random random (9);
        juce::ScopedNoDenormals noDenormals;
        double level = 0.0;

        for (int b = 0; b < 300; ++b)
        {
            float in[64], lfo[64], outBlock[64];
            for (int j = 0; j < 64; ++j)
            {
                in[j] = b % 40 < 10 ? random.nextFloat() - 0.5f : 0.0f;
                lfo[j] = std::sin ((float) (b * 64 + j) * 0.0004f);
            }
            if (b % 3 == 1)
                lfo[20] = c.special;

            block->processBlock (in, outBlock, 64, lfo);

            for (int j = 0; j < 64; ++j)
            {
                float y = 0.0f;
                single->processBlock (in + j, &y, 1, lfo + j);
                ASSERT_EQ (outBlock[j], y) << c.what << ": block " << b << ", sample " << j;
                level += std::abs (y);
            }
        }

        EXPECT_GT (level, 1.0) << c.what;
    }
}

TEST (KVMonoReverb, BlockGivesWhatSingleSamplesGiveWithReadsAtTheEndOfTheLines)
{
    // Settings far past their ranges clamp reads to the oldest samples a line holds, which are the
    // very samples the block is about to overwrite.
    struct Case
    {
        const char* what;
        float size, predelay;
        double fs;
    };

    for (const auto& c : { Case { "pre-delay past the line", 0.0f, 1.0e6f, 48000 }, Case { "size past the lines", 5000.0f, 0.0f, 44100 },
                           Case { "both", 5000.0f, 1.0e6f, 96000 } })
    {
        Settings s;
        s.mode = 3;
        s.size = c.size;
        s.predelay = c.predelay;
        auto block = makeReverb (s, c.fs), single = makeReverb (s, c.fs);
        juce::Random random (4);
        juce::ScopedNoDenormals noDenormals;
        KVMonoReverb::TankLfo lfoSource;
        lfoSource.prepare (0.5f, (float) c.fs);
        double level = 0.0;

        for (int b = 0; b < 1500; ++b)
        {
            float in[64], lfo[64], outBlock[64];
            for (int j = 0; j < 64; ++j)
                in[j] = b % 200 < 20 ? random.nextFloat() - 0.5f : 0.0f;
            lfoSource.render (lfo, 64);

            block->processBlock (in, outBlock, 64, lfo);

            for (int j = 0; j < 64; ++j)
            {
                float y = 0.0f;
                single->processBlock (in + j, &y, 1, lfo + j);
                ASSERT_EQ (outBlock[j], y) << c.what << ": block " << b << ", sample " << j;
                level += std::abs (y);
            }
        }

        EXPECT_GT (level, 1.0) << c.what;
    }
}

namespace
{
std::uint32_t lfoBits (float x)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The oscillator's phase as it always stepped: one float addition a sample, wrapped at 2 pi.
float lfoStepped (float phase, float increment, juce::int64 steps)
{
    for (juce::int64 i = 0; i < steps; ++i)
    {
        phase += increment;
        while (phase >= juce::MathConstants<float>::twoPi)
            phase -= juce::MathConstants<float>::twoPi;
    }
    return phase;
}

struct LfoCase
{
    const char* what;
    float phase, increment;
};

std::vector<LfoCase> lfoCases()
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    std::vector<LfoCase> cases {
        { "fresh", 0.0f, 0.001f },
        { "below a binade's top", std::nextafter (2.0f, 0.0f), 0.0003f },
        { "just below 2 pi", std::nextafter (twoPi, 0.0f), 0.0001f },
        { "increment half a grid step at the phase (a tie)", 4.0f, 3.0f * std::ldexp (1.0f, -22) },
        { "tie at an odd phase", std::nextafter (4.0f, 8.0f), 5.0f * std::ldexp (1.0f, -22) },
        { "increment vanishing against the phase", 5.0f, std::ldexp (1.0f, -24) },
        { "increment just below half the grid", 5.0f, std::nextafter (std::ldexp (1.0f, -22), 0.0f) },
        { "large increment", 1.0f, 3.0f },
        { "increment just below 2 pi", 0.5f, std::nextafter (twoPi, 0.0f) },
        { "increment of 2 pi", 1.0f, twoPi },
        { "phase at 2 pi or above", 7.0f, 0.01f },
        { "negative phase", -0.75f, 0.001f },
        { "tiny phase", 1.0e-30f, 0.0001f },
        { "subnormal phase", std::numeric_limits<float>::denorm_min() * 3.0f, 0.0001f },
        { "subnormal increment", 1.0f, std::numeric_limits<float>::denorm_min() },
        { "zero increment", 3.0f, 0.0f },
    };

    for (const auto fs : { 8000.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 384000.0f })
        for (const auto hz : { 0.5f, 0.1f, 7.3f })
            cases.push_back ({ "rate", 0.0f, twoPi * hz / fs });

    juce::Random random (29);
    for (int k = 0; k < 40; ++k)
        cases.push_back ({ "random", random.nextFloat() * twoPi, std::ldexp (random.nextFloat() + 0.5f, -random.nextInt (20)) });

    return cases;
}
} // namespace

TEST (KVMonoReverb, LfoSkipLandsExactlyWhereSteppingLands)
{
    for (const auto& c : lfoCases())
    {
        // Consecutive skips of assorted lengths, each checked against plain stepping from the
        // same phase.
        KVMonoReverb::TankLfo lfo;
        lfo.phase = c.phase;
        lfo.increment = c.increment;

        for (const juce::int64 n : { 0, 1, 2, 63, 64, 127, 128, 1000, 30011, 0, -5, 1 << 20, 3 })
        {
            const auto expected = lfoStepped (lfo.phase, c.increment, n);
            lfo.skip (n);
            ASSERT_EQ (lfoBits (lfo.phase), lfoBits (expected))
                << c.what << ": phase " << c.phase << ", increment " << c.increment << ", skip " << n;
        }
    }
}

TEST (KVMonoReverb, LfoRenderGivesEveryStepsSineAndPhase)
{
    for (const auto& c : lfoCases())
    {
        KVMonoReverb::TankLfo rendered, stepped;
        rendered.phase = stepped.phase = c.phase;
        rendered.increment = stepped.increment = c.increment;

        for (int n = 1; n <= 64; n += (n < 8 ? 1 : 9))
        {
            float out[64];
            rendered.render (out, n);

            for (int j = 0; j < n; ++j)
            {
                const auto expected = stepped.processSample (0.0f);
                ASSERT_EQ (lfoBits (out[j]), lfoBits (expected))
                    << c.what << ": phase " << c.phase << ", increment " << c.increment << ", block " << n << ", sample " << j;
            }

            ASSERT_EQ (lfoBits (rendered.phase), lfoBits (stepped.phase)) << c.what;
        }
    }
}
