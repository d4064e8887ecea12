// Phaser: triangle LFO, all-pass chain against its analog prototype, feedback, bad settings.
#include "support/Measure.h"
#include "support/TestSupport.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using namespace vantrel::test;
using DeruvivurIZE::KelvaneDSP::Phaser;

template <typename T>
class PhaserTyped : public ::testing::Test
{
};

using PhaserSampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (PhaserTyped, PhaserSampleTypes, ::testing::internal::DefaultNameGenerator);

namespace
{

// Runs a mono signal through a phaser in blocks of the given lengths.
template <typename T>
std::vector<T> runMono (Phaser<T>& phaser, const std::vector<T>& input, const std::vector<int>& blocks)
{
    std::vector<T> out (input);
    size_t pos = 0;

    for (auto len : blocks)
    {
        T* ch[] = { out.data() + pos };
        juce::dsp::AudioBlock<T> block (ch, 1, (size_t) len);
        phaser.process (juce::dsp::ProcessContextReplacing<T> (block));
        pos += (size_t) len;
    }

    return out;
}

template <typename T>
std::vector<T> runMono (Phaser<T>& phaser, const std::vector<T>& input)
{
    return runMono (phaser, input, { (int) input.size() });
}

// First sample of the impulse response of one first-order all-pass (1 - s) / (1 + s), prewarped at fc:
// H(z) = ((g - 1) + (g + 1) z^-1) / ((g + 1) + (g - 1) z^-1), so h[0] = (g - 1) / (g + 1).
double allpassFirstSample (double fc, double fs)
{
    const auto g = std::tan (pi * fc / fs);
    return (g - 1.0) / (g + 1.0);
}

std::complex<double> allpass (double fc, double f, double fs)
{
    const auto s = prewarpedS (f, fc, fs);
    return (1.0 - s) / (1.0 + s);
}
} // namespace

TYPED_TEST (PhaserTyped, TriangleIsMinusOneAtPhaseZeroAndPlusOneAtPi)
{
    using T = TypeParam;
    const T tol = std::is_same<T, float>::value ? T (1e-6) : T (1e-12);

    EXPECT_NEAR (Phaser<T>::triangle (T (0)), T (-1), tol);
    EXPECT_NEAR (Phaser<T>::triangle (juce::MathConstants<T>::pi), T (1), tol);

    // Closed form over one period: -1 + 2 |x| / pi on [-pi, pi], then periodic with 2 pi.
    for (int i = -40; i <= 40; ++i)
    {
        const auto x = (double) i / 40.0 * pi;
        const auto expected = -1.0 + 2.0 * std::abs (x) / pi;

        for (int k : { -3, -1, 0, 1, 2, 5 })
        {
            const auto tolerance = std::is_same<T, float>::value ? 2e-5 : 1e-9;
            EXPECT_NEAR ((double) Phaser<T>::triangle ((T) (x + 2.0 * pi * k)), expected, tolerance)
                << "x " << x << " period " << k;
        }
    }
}

TYPED_TEST (PhaserTyped, RunningLfoStartsAtTopAndReachesBottomAtHalfPeriod)
{
    // The oscillator hands the wave phase - pi: the first LFO value is triangle (-pi) = +1, which puts
    // the sweep at its top (20 kHz); half an LFO period later triangle (0) = -1 puts it at 20 Hz.
    // With a sine LFO both points would sit at the centre. Depth 1 and a centre in the middle of the
    // log range make the sweep span 20 Hz .. 20 kHz exactly.
    using T = TypeParam;
    const double fs = 44100.0;
    const double rate = 2.5;                 // LFO runs at fs / 4 = 11025 Hz: half a period = 2205 ticks
    const int halfPeriodSample = 4 * 2205;   // one LFO tick per four samples

    for (const auto& [impulseAt, cutoff] : { std::pair<int, double> { 0, 20000.0 },
                                            std::pair<int, double> { halfPeriodSample, 20.0 } })
    {
        Phaser<T> phaser;
        phaser.setRate ((T) rate);
        phaser.setDepth (T (1));
        phaser.setCentreFrequency ((T) std::sqrt (20.0 * 20000.0));
        phaser.setMix (T (1));
        phaser.setFeedback (T (0));
        phaser.prepare ({ fs, 512, 1 });

        std::vector<T> in ((size_t) impulseAt + 8, T (0));
        in[(size_t) impulseAt] = T (1);
        const auto out = runMono (phaser, in);

        const auto expected = std::pow (allpassFirstSample (cutoff, fs), 6.0);
        EXPECT_NEAR ((double) out[(size_t) impulseAt], expected, 2e-3) << "impulse at " << impulseAt;

        const auto centreValue = std::pow (allpassFirstSample (std::sqrt (20.0 * 20000.0), fs), 6.0);
        EXPECT_GT (std::abs ((double) out[(size_t) impulseAt] - centreValue), 0.05);
    }
}

TYPED_TEST (PhaserTyped, DepthZeroIsSixAllPassesAtTheCentreMixedWithDry)
{
    using T = TypeParam;

    struct Case
    {
        double fs, centre, feedback, mix;
    };

    for (const auto& c : { Case { 48000.0, 1300.0, 0.0, 0.5 },
                           Case { 44100.0, 800.0, 0.0, 1.0 },
                           Case { 96000.0, 3000.0, 0.5, 0.5 },
                           Case { 44100.0, 1300.0, -0.7, 0.7 } })
    {
        for (double f : { 100.0, 500.0, 1300.0, 3000.0, 9000.0 })
        {
            Phaser<T> phaser;
            phaser.setDepth (T (0));
            phaser.setCentreFrequency ((T) c.centre);
            phaser.setFeedback ((T) c.feedback);
            phaser.setMix ((T) c.mix);
            phaser.prepare ({ c.fs, 256, 1 });

            const auto measured = measureResponse ([&] (double x)
                                            {
                                                T v = (T) x;
                                                T* ch[] = { &v };
                                                juce::dsp::AudioBlock<T> b (ch, 1, 1);
                                                phaser.process (juce::dsp::ProcessContextReplacing<T> (b));
                                                return (double) v;
                                            },
                                            f, c.fs, (int) (0.3 * c.fs));

            // Wet path: w = A^6 (x - fb z^-1 w)  =>  W = A^6 / (1 + fb z^-1 A^6).
            const auto a6 = std::pow (allpass (c.centre, f, c.fs), 6);
            const auto wet = a6 / (1.0 + c.feedback * zInv (f, c.fs) * a6);
            const auto expected = (1.0 - c.mix) + c.mix * wet;

            EXPECT_NEAR (std::abs (measured), std::abs (expected), 2e-3)
                << "fs " << c.fs << " centre " << c.centre << " fb " << c.feedback << " f " << f;
        }
    }
}

TYPED_TEST (PhaserTyped, CentreFrequencyIsANotchAtHalfMix)
{
    // Six quarter-turn all-passes give -540 degrees at the centre: equal dry and wet cancel.
    using T = TypeParam;
    Phaser<T> phaser;
    phaser.setDepth (T (0));
    phaser.prepare ({ 48000.0, 64, 1 });

    const auto g = std::abs (measureResponse ([&] (double x)
                                       {
                                           T v = (T) x;
                                           T* ch[] = { &v };
                                           juce::dsp::AudioBlock<T> b (ch, 1, 1);
                                           phaser.process (juce::dsp::ProcessContextReplacing<T> (b));
                                           return (double) v;
                                       },
                                       1300.0, 48000.0, 9600));
    EXPECT_LT (toDb (g), -40.0);
}

TYPED_TEST (PhaserTyped, RandomBlockSplitsMatchOneLongBlock)
{
    using T = TypeParam;
    const auto sig = noise (20000, 0.8f, 3);
    std::vector<T> in (sig.begin(), sig.end());

    auto make = []
    {
        Phaser<T> p;
        p.setRate (T (3.7));
        p.setDepth (T (0.9));
        p.setFeedback (T (0.6));
        p.setMix (T (0.6));
        p.prepare ({ 44100.0, 97, 1 });   // longer blocks than this are worked in pieces
        return p;
    };

    auto one = make();
    auto split = make();
    const auto a = runMono (one, in);
    const auto b = runMono (split, in, randomSplits ((int) in.size(), 300, 11));

    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
}

TYPED_TEST (PhaserTyped, ExtremeAndInvalidSettingsStayFiniteAndBounded)
{
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();

    struct Case
    {
        T rate, depth, feedback, mix, centre;
    };

    const Case cases[] = {
        { T (0), T (1), T (1), T (1), T (20) },
        { T (99), T (1), T (-1), T (1), T (21000) },
        { T (1e9), T (1e9), T (1e9), T (1e9), T (1e9) },
        { T (-1e9), T (-1e9), T (-1e9), T (-1e9), T (-1e9) },
        { nan, nan, nan, nan, nan },
        { inf, -inf, inf, -inf, inf },
        { T (0), T (0), T (1), T (1), T (0) },
    };

    for (double fs : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
    {
        for (const auto& c : cases)
        {
            Phaser<T> phaser;
            phaser.setRate (c.rate);
            phaser.setDepth (c.depth);
            phaser.setFeedback (c.feedback);
            phaser.setMix (c.mix);
            phaser.setCentreFrequency (c.centre);
            phaser.prepare ({ fs, 63, 2 });

            EXPECT_TRUE (std::isfinite (phaser.getRate()) && std::isfinite (phaser.getCentreFrequency()));
            EXPECT_LE (std::abs (phaser.getFeedback()), T (0.99));   // a loop gain of 1 grows without bound

            // Noise plus a loud sine near the centre for one second, in odd blocks.
            std::vector<T> left ((size_t) fs), right ((size_t) fs);
            const auto n = noise ((int) fs, 1.0f, 5);

            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = (T) n[i];
                right[i] = (T) std::sin (2.0 * pi * 1300.0 * (double) i / fs);
            }

            T maxAbs = 0;
            size_t pos = 0;

            for (auto len : randomSplits ((int) left.size(), 200, 9))
            {
                T* ch[] = { left.data() + pos, right.data() + pos };
                juce::dsp::AudioBlock<T> block (ch, 2, (size_t) len);
                phaser.process (juce::dsp::ProcessContextReplacing<T> (block));
                pos += (size_t) len;
            }

            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "fs " << fs << " i " << i;
                maxAbs = std::max ({ maxAbs, std::abs (left[i]), std::abs (right[i]) });
            }

            EXPECT_LT (maxAbs, T (1000)) << "fs " << fs;
        }
    }
}

TYPED_TEST (PhaserTyped, ChannelsBeyondThePreparedOnesPassThroughAndProcessDoesNotAllocate)
{
    using T = TypeParam;
    Phaser<T> phaser;
    phaser.setMix (T (1));
    phaser.prepare ({ 44100.0, 128, 1 });

    std::vector<T> a (1000, T (0.25)), b (1000, T (0.5));
    T* ch[] = { a.data(), b.data() };
    juce::dsp::AudioBlock<T> block (ch, 2, a.size());

    // Also separate input and output.
    std::vector<T> oa (1000), ob (1000);
    T* och[] = { oa.data(), ob.data() };
    juce::dsp::AudioBlock<T> outBlock (och, 2, a.size());

    {
        vantrel::test::ScopedAllocationCounter counter;
        phaser.process (juce::dsp::ProcessContextReplacing<T> (block));
        phaser.process (juce::dsp::ProcessContextNonReplacing<T> (juce::dsp::AudioBlock<const T> (block), outBlock));
        auto empty = block.getSubBlock (0, 0);
        phaser.process (juce::dsp::ProcessContextReplacing<T> (empty));
        EXPECT_EQ (counter.count(), 0u);
    }

    for (size_t i = 0; i < b.size(); ++i)
    {
        ASSERT_EQ (b[i], T (0.5));
        ASSERT_EQ (ob[i], T (0.5));
    }

    EXPECT_NE (a[999], T (0.25));
}
