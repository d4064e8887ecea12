// CalcMicMove: normalisation that never reads past the buffer, the move and amount shapes, bad input.
#include "support/Measure.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using DeruvivurIZE::CalcMicMove;
using vantrel::test::pi;

namespace
{
// Noise decaying with a 200-sample time constant. Channel ch takes the ch-th length-long stretch
// of one noise vector, and the seed picks the noise.
juce::AudioBuffer<float> makeIR (int channels, int length, unsigned seed = 2)
{
    juce::AudioBuffer<float> b (channels, length);
    const auto n = vantrel::test::noise (channels * length, 0.3f, seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, n[(size_t) (ch * length + i)] * std::exp (-(float) i / 200.0f));

    return b;
}
} // namespace

TEST (CalcMicMove, ShortBufferIsNormalisedByItsOwnPeakOnly)
{
    // 100 samples in a larger allocation whose tail holds a big value: scanning 512 samples
    // regardless of the length would find 1000 and scale by it.
    std::vector<float> memory (1024, 1000.0f);

    for (int i = 0; i < 100; ++i)
        memory[(size_t) i] = 0.5f * std::sin ((float) i);

    // Integer sines stay below 1 in magnitude, so every other sample is below 0.5 and this -0.5
    // makes the peak exactly 0.5.
    memory[10] = -0.5f;
    float* channels[] = { memory.data() };
    // The buffer refers to the first 100 values of memory without owning it. The tail stays 1000,
    // so any read or write past the length would show.
    juce::AudioBuffer<float> ir (channels, 1, 100);

    CalcMicMove().process (ir, 0.0f, 0.0f, 0.0f, 0, 44100.0);   // move 0, amount 0: only normalises

    for (int i = 0; i < 100; ++i)
    {
        // Dividing by the 0.5 peak doubles every sample, so sample 10 becomes -1.
        const auto expected = (i == 10 ? -0.5f : 0.5f * std::sin ((float) i)) / 0.5f;
        ASSERT_NEAR (ir.getSample (0, i), expected, 1e-6f) << i;
    }

    for (size_t i = 100; i < memory.size(); ++i)
        ASSERT_EQ (memory[i], 1000.0f) << "wrote past the buffer at " << i;
}

TEST (CalcMicMove, PeakComesFromTheFirst512SamplesOfAnyChannel)
{
    juce::AudioBuffer<float> ir (2, 2000);
    ir.clear();
    ir.setSample (0, 3, 0.1f);
    ir.setSample (1, 511, -0.25f);    // the peak: last scanned sample, second channel
    ir.setSample (0, 512, 0.9f);      // not scanned
    ir.setSample (1, 1500, 0.6f);

    CalcMicMove().process (ir, 0.0f, 0.0f, 0.0f, 0, 48000.0);

    // The peak magnitude 0.25 gives a gain of 4, which applies to every sample: 0.1 becomes 0.4,
    // and even the unscanned 0.9 becomes 3.6.
    EXPECT_NEAR (ir.getSample (0, 3), 0.4f, 1e-6f);
    EXPECT_NEAR (ir.getSample (1, 511), -1.0f, 1e-6f);
    EXPECT_NEAR (ir.getSample (0, 512), 3.6f, 1e-5f);
    EXPECT_NEAR (ir.getSample (1, 1500), 2.4f, 1e-5f);
}

TEST (CalcMicMove, BufferMarkedClearIsNotNormalisedAndSilenceStaysSilent)
{
    juce::AudioBuffer<float> ir (2, 300);
    ir.clear();

    for (float move : { -50.0f, 0.0f, 50.0f })
    {
        // The same zeroed buffer is used for every move; neither the move shapes nor amount 30 may
        // create signal from silence.
        CalcMicMove().process (ir, move, 30.0f, 0.0f, 0, 44100.0);

        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (ir.getSample (0, i), 0.0f);
    }
}

TEST (CalcMicMove, AmountModulatesBy1417HzCosine)
{
    // move 0 leaves the shape alone (d = 0); then y = x (1 + a cos (2 pi 1417 n / fs)),
    // a = amount / 50, doubled when positive.
    for (const auto& [amount, a] : { std::pair<float, double> { 25.0f, 1.0 }, { -25.0f, -0.5 }, { 50.0f, 2.0 },
                                    { -50.0f, -1.0 } })
    {
        const double fs = 44100.0;
        juce::AudioBuffer<float> ir (1, 4000);

        // The peak of 1 is at sample 0, within the first 512, so normalising scales by 1 and x is
        // unchanged.
        for (int i = 0; i < 4000; ++i)
            ir.setSample (0, i, i == 0 ? 1.0f : 0.5f);

        CalcMicMove().process (ir, 0.0f, amount, 0.0f, 0, fs);

        for (int i = 0; i < 4000; ++i)
        {
            const auto x = i == 0 ? 1.0 : 0.5;
            ASSERT_NEAR (ir.getSample (0, i), x * (1.0 + a * std::cos (2.0 * pi * 1417.0 * i / fs)), 2e-5)
                << amount << " " << i;
        }
    }
}

TEST (CalcMicMove, MovingInLeavesTheResidualOfTheFollower)
{
    // move -50: d = 1, attack 0.07, release 0.05; the output is x - follower.
    const double fs = 44100.0;
    // Per-sample rise of the follower: 1e-5^0.07 ≈ 0.4467 and 10000 / 44100 ≈ 0.2268, so rise ≈
    // 0.1013. The output drops by about 0.1 per sample and is held at 0 from sample 9 on.
    const auto rise = 10000.0 / fs * std::pow (1e-5, 0.07);
    juce::AudioBuffer<float> ir (1, 50);

    for (int i = 0; i < 50; ++i)
        ir.setSample (0, i, 1.0f);

    CalcMicMove().process (ir, -50.0f, 0.0f, 0.0f, 0, fs);

    for (int i = 0; i < 50; ++i)
        ASSERT_NEAR (ir.getSample (0, i), std::max (0.0, 1.0 - rise * (i + 1)), 1e-5) << i;
}

TEST (CalcMicMove, MovingAwayBlendsTowardsTheFollowerWithSineFeedback)
{
    // move 50: d = 1, e = 1, attack 0.17; y[n] = follower[n] + sin (0.6 y[n-1]).
    const double fs = 48000.0;
    // 1e-5^0.17 ≈ 0.1413 and 10000 / 48000 ≈ 0.2083, so rise ≈ 0.0294 and the follower reaches 1
    // after about 34 samples.
    const auto rise = 10000.0 / fs * std::pow (1e-5, 0.17);
    juce::AudioBuffer<float> ir (1, 40);

    for (int i = 0; i < 40; ++i)
        ir.setSample (0, i, 1.0f);

    CalcMicMove().process (ir, 50.0f, 0.0f, 0.0f, 0, fs);

    double follower = 0.0, previous = 0.0;

    for (int i = 0; i < 40; ++i)
    {
        // The follower cannot go above the input level 1.
        follower = std::min (1.0, follower + rise);
        // Each output feeds back into the next one through sin(0.6 y).
        const auto y = follower + std::sin (0.6 * previous);
        ASSERT_NEAR (ir.getSample (0, i), y, 1e-4) << i;
        previous = y;
    }
}

TEST (CalcMicMove, OutOfRangeMoveAndAmountActAsTheirLimits)
{
    const auto reference = [] (float move, float amount)
    {
        auto ir = makeIR (1, 3000);
        CalcMicMove().process (ir, move, amount, 0.0f, 0, 44100.0);
        return ir;
    };

    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float move, amount, limitMove, limitAmount;
    };

    // 1e9 behaves like 50, -inf like -50, and NaN like 0 for both settings.
    for (const auto& c : { Case { 1e9f, 1e9f, 50.0f, 50.0f }, Case { -inf, -inf, -50.0f, -50.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f } })
    {
        const auto got = reference (c.move, c.amount);
        const auto want = reference (c.limitMove, c.limitAmount);

        // Exact equality: the out-of-range settings must give bit-identical results to their
        // limits.
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (got.getSample (0, i), want.getSample (0, i)) << c.move << " " << i;
    }
}

TEST (CalcMicMove, AnySettingRateAndBufferGivesFiniteOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The rates include 1 Hz, far below any audio rate.
    for (double fs : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0, 1.0 })
        for (float move : { -50.0f, -20.0f, 0.0f, 10.0f, 25.0f, 50.0f })
            for (float amount : { -50.0f, 0.0f, 50.0f })
            {
                auto ir = makeIR (2, 1500, (unsigned) (move + 100));
                // A NaN and an infinity in the input must still give finite output on both
                // channels.
                ir.setSample (0, 700, nan);
                ir.setSample (1, 20, std::numeric_limits<float>::infinity());
                CalcMicMove().process (ir, move, amount, 3.0f, 7, fs);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 1500; ++i)
                        ASSERT_TRUE (std::isfinite (ir.getSample (ch, i))) << fs << " " << move << " " << amount;
            }

    // Nothing to do: no samples, no channels, no usable rate.
    juce::AudioBuffer<float> empty (1, 0);
    // No samples or no channels: these calls only have to return.
    CalcMicMove().process (empty, 10.0f, 10.0f, 0.0f, 0, 44100.0);
    juce::AudioBuffer<float> none (0, 100);
    CalcMicMove().process (none, 10.0f, 10.0f, 0.0f, 0, 44100.0);

    auto ir = makeIR (1, 100);
    const auto before = ir;

    // Zero, negative and NaN rates leave the buffer bit-identical to how it was.
    for (double fs : { 0.0, -48000.0, (double) nan })
    {
        CalcMicMove().process (ir, 30.0f, 30.0f, 0.0f, 0, fs);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (ir.getSample (0, i), before.getSample (0, i));
    }

    // A denormal peak still divides to finite values.
    juce::AudioBuffer<float> tiny (1, 600);
    tiny.clear();
    // The tiny denormal value is the only nonzero sample in the scanned first 512, so it is the
    // peak; the 1.0 at 550 lies outside the scan.
    tiny.setSample (0, 0, 1e-42f);
    tiny.setSample (0, 550, 1.0f);
    CalcMicMove().process (tiny, 0.0f, 0.0f, 0.0f, 0, 44100.0);
    // The peak divided by itself gives exactly 1, and the test expects every sample, including the
    // one at 550, to stay finite.
    EXPECT_EQ (tiny.getSample (0, 0), 1.0f);

    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE (std::isfinite (tiny.getSample (0, i)));

    // 2 + 0.25 × (6 - 2) = 3.
    EXPECT_EQ (CalcMicMove::lin_interp (2.0f, 6.0f, 0.25f), 3.0f);
}
