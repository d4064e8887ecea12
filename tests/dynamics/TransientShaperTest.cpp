// The transient shaper: transparency at amount 0, envelope-ratio gains, cap, DC, low rates.
#include "DynamicsTestSupport.h"
#include "effects/TransientPlusStereo.h"

#include <gtest/gtest.h>

namespace
{
// Runs the buffer through a stereo shaper in blocks of blockSize. Each block builds a new
// TransientPlusStereo over the same two mono shapers, so follower state held in left and right
// carries from one block to the next.
void processShaper (TransientPlusMono& left, TransientPlusMono& right, juce::AudioBuffer<float>& buffer,
                    int blockSize = 128)
{
    dyntest::processInBlocks (buffer, { blockSize }, [&] (juce::dsp::AudioBlock<float>& block)
                              { TransientPlusStereo (left, right).process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

// One-pole follower state after n samples of a steady rectified input, as a share of its mean.
double rise (double timeMs, double fs, int n)
{
    // The pole for a time constant of timeMs. For 0.8 ms at 48 kHz that is 38.4 samples, so p =
    // exp(-1/38.4) ≈ 0.9743.
    const double p = std::exp (-1.0 / (timeMs * fs / 1000.0));
    // Share of the steady mean reached after n samples. With p = 0.9743 and n = 48: 1 - 0.9743^48
    // ≈ 0.713.
    return 1.0 - std::pow (p, n);
}
} // namespace

TEST (TransientShaper, AmountZeroIsTransparentWithinPlusMinusOne)
{
    for (const auto fs : { 22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f })
    {
        TransientPlusMono l, r;
        l.reset (fs);
        r.reset (fs);

        // Noise at level 1.0 and a 0.9 sine stay inside ±1, so the clip never acts. Any deviation
        // beyond 2e-6 comes from the shaper itself.
        auto x = dyntest::noise (20000, 1.0, 41);
        auto y = dyntest::sine (3000.0, fs, 20000, 0.9);
        auto buffer = dyntest::makeBuffer ({ x, y });
        processShaper (l, r, buffer);

        for (int n = 0; n < 20000; ++n)
        {
            ASSERT_NEAR (x[(size_t) n], buffer.getSample (0, n), 2e-6) << fs;
            ASSERT_NEAR (y[(size_t) n], buffer.getSample (1, n), 2e-6) << fs;
        }
    }

    // Beyond +-1 the stage clips.
    TransientPlusMono l, r;
    // These shapers are not reset before use. Two of the samples lie past full scale and should
    // clip to ±1; 0.25 should pass almost unchanged.
    juce::AudioBuffer<float> loud (1, 4);
    loud.setSample (0, 0, 1.5f);
    loud.setSample (0, 1, -3.0f);
    loud.setSample (0, 2, 0.25f);
    loud.setSample (0, 3, 1.0f);
    processShaper (l, r, loud);
    EXPECT_FLOAT_EQ (1.0f, loud.getSample (0, 0));
    EXPECT_FLOAT_EQ (-1.0f, loud.getSample (0, 1));
    EXPECT_NEAR (0.25f, loud.getSample (0, 2), 1e-5f);
}

TEST (TransientShaper, AttackGainIsTheRatioOfItsOnePoleEnvelopes)
{
    // A 10 kHz burst from silence: both followers rise as 1 - p^n towards the same mean, so the
    // gain is ((1 - p_fast^n) / (1 - p_slow^n))^(amount / 2).
    const double fs = 48000.0;
    // A negative amount inverts the power, so a boost ratio becomes a cut below 1.
    for (const auto amount : { 1.0, 0.5, -1.0 })
    {
        TransientDSP stage;
        stage.reset (fs);
        stage.amount = amount;

        const auto x = dyntest::sine (10000.0, fs, 4800, 0.5);
        for (int n = 0; n < (int) x.size(); ++n)
        {
            const auto g = stage.process (x[(size_t) n], true, true, x[(size_t) n]);
            const int count = n + 1;
            if (count == 48 || count == 96 || count == 240 || count == 480 || count == 1440)
            {
                // Worked example at count 48: the fast rise is 0.713 and the slow one (33.3 ms,
                // 1598.4 samples) is 0.0296. The ratio is 24.1 and its root is 4.91. That gives
                // expected gains of 4.91, 2.22 and 0.204 for amounts 1, 0.5 and -1.
                const double ratio = std::sqrt (rise (0.8, fs, count) / rise (33.3, fs, count));
                // The model clamps the ratio at 1 from below before the power, and caps the gain
                // at 10.
                const double expected = std::min (10.0, std::pow (std::max (1.0, ratio), amount));
                EXPECT_NEAR (expected, g, 0.03 * expected) << "amount " << amount << " after " << count;
            }
        }
    }
}

TEST (TransientShaper, SustainGainIsTheRatioOfItsOnePoleEnvelopesOnTheDecay)
{
    // 500 ms of tone, then silence: after m silent samples the states are M (1 - p^N) p^m.
    const double fs = 48000.0;
    const int burst = 24000;
    TransientPlusMono mono;
    mono.reset ((float) fs);
    auto& stage = mono.sustainStage;
    stage.amount = 1.0;

    auto x = dyntest::sine (10000.0, fs, burst, 0.5);
    x.resize ((size_t) burst + 9600, 0.0f);
    // Poles of the slow (33.3 ms) and long (333.3 ms) followers compared on the decay.
    const double pSlow = std::exp (-1.0 / (33.3 * fs / 1000.0));
    const double pLong = std::exp (-1.0 / (333.3 * fs / 1000.0));

    for (int n = 0; n < (int) x.size(); ++n)
    {
        const auto g = stage.process (x[(size_t) n], true, true, x[(size_t) n]);
        // m counts silent samples, starting at 1 for the first zero after the burst.
        const int m = n + 1 - burst;
        if (m == 960 || m == 2400 || m == 4800)
        {
            // The long follower held 1 - exp(-24000/15998.4) ≈ 0.777 of the mean; the slow one
            // held almost all of it. Per sample the ratio grows by pLong/pSlow = exp(0.000563). At
            // m = 4800 that is 14.9 × 0.777 ≈ 11.6, so the expected gain is about 3.40.
            const double ratio2 = rise (333.3, fs, burst) / rise (33.3, fs, burst) * std::pow (pLong / pSlow, m);
            const double expected = std::min (10.0, std::max (1.0, std::sqrt (ratio2)));
            EXPECT_NEAR (expected, g, 0.03 * expected) << "after " << m;
        }
    }
}

TEST (TransientShaper, GainIsCappedAtTen)
{
    TransientDSP stage;
    // Raising the ratio to the fifth power passes 10 within the burst, so the cap must be hit
    // exactly. The stage is used without reset.
    stage.amount = 5.0;   // "attack" 50
    double highest = 0.0;
    const auto x = dyntest::sine (5000.0, 44100.0, 2000, 0.5);
    for (const auto v : x)
        highest = std::max (highest, stage.process (v, true, true, v));
    EXPECT_EQ (10.0, highest);

    // Huge, infinite and NaN amounts must still give gains in [0, 10]. A NaN gain fails the check,
    // because both comparisons are false for NaN.
    for (const auto amount : { 1.0e30, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        TransientDSP s;
        s.amount = amount;
        for (const auto v : x)
        {
            const auto g = s.process (v, true, true, v);
            ASSERT_TRUE (g >= 0.0 && g <= 10.0) << amount;
        }
    }
}

TEST (TransientShaper, DCPassesWithoutGainChange)
{
    TransientPlusMono l, r;
    // Amounts are set before reset, with the attack boosted and the sustain cut.
    l.attackStage.amount = r.attackStage.amount = 1.0;
    l.sustainStage.amount = r.sustainStage.amount = -1.0;
    l.reset (48000.0f);
    r.reset (48000.0f);

    juce::AudioBuffer<float> buffer (2, 96000);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 96000);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, 96000);
    processShaper (l, r, buffer);
    // After two seconds both followers sit at the same steady level. Their ratio is 1, so constant
    // input leaves unchanged.
    EXPECT_NEAR (0.5f, buffer.getSample (0, 95999), 1e-4f);
    EXPECT_NEAR (-0.25f, buffer.getSample (1, 95999), 1e-4f);
}

TEST (TransientShaper, AttackBoostsOnsetsAndLeavesTheTail)
{
    const double fs = 48000.0;
    // unused is the right shaper in both runs. The buffers are mono, so it never sees a sample.
    TransientPlusMono boosted, plain, unused;
    boosted.attackStage.amount = 1.0;
    for (auto* m : { &boosted, &plain })
        m->reset ((float) fs);

    // A decaying 200 Hz drum hit.
    std::vector<float> hit (24000);
    for (size_t n = 0; n < hit.size(); ++n)
        hit[n] = (float) (0.3 * std::exp (-(double) n / (0.05 * fs)) * std::sin (2.0 * dyntest::pi * 200.0 * (double) n / fs));

    auto a = dyntest::makeBuffer ({ hit });
    auto b = dyntest::makeBuffer ({ hit });
    processShaper (boosted, unused, a);
    processShaper (plain, unused, b);

    // Over the first 240 samples (5 ms), the boosted peak must exceed 1.5 times the plain one.
    EXPECT_GT (a.getMagnitude (0, 0, 240), 1.5f * b.getMagnitude (0, 0, 240));         // onset raised
    // From 250 ms to 350 ms the hit has decayed. There the tail's RMS must stay within 5% of the
    // unprocessed one.
    EXPECT_NEAR (b.getRMSLevel (0, 12000, 4800), a.getRMSLevel (0, 12000, 4800), 0.05f * b.getRMSLevel (0, 12000, 4800));
}

TEST (TransientShaper, LowRatesLeaveOutTheLowPassInsteadOfGoingUnstable)
{
    for (const auto fs : { 22050.0f, 32000.0f, 44000.0f, 44100.0f, 48000.0f })
    {
        TransientPlusMono l, r;
        l.attackStage.amount = r.attackStage.amount = 1.0;
        l.sustainStage.amount = r.sustainStage.amount = 1.0;
        l.reset (fs);
        r.reset (fs);
        // The low-pass is switched in only above 44000 Hz; at 44000 Hz itself it stays off.
        EXPECT_EQ (fs > 44000.0f, l.attackStage.isLowPassActive()) << fs;

        // One second of noise, run with both stages boosting.
        auto x = dyntest::noise ((int) fs, 0.8, 43);
        auto buffer = dyntest::makeBuffer ({ x, x });
        processShaper (l, r, buffer);
        EXPECT_TRUE (dyntest::allFinite (buffer)) << fs;
        EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 1.0f);
    }
}

TEST (TransientShaper, MonoBlockRunsOnlyTheLeftChannel)
{
    TransientPlusMono l, r;
    auto x = dyntest::noise (1000, 0.5, 44);
    auto buffer = dyntest::makeBuffer ({ x });
    processShaper (l, r, buffer);
    // Only the left shaper's follower moved away from zero.
    EXPECT_GT (l.attackStage.slowState, 0.0);
    EXPECT_EQ (0.0, r.attackStage.slowState);
}

TEST (TransientShaper, FollowersAndOutputRampFollowTheRate)
{
    TransientPlusMono m;
    // These are the follower times before any reset.
    EXPECT_DOUBLE_EQ (333.3, m.sustainStage.fastFollower.time);
    EXPECT_DOUBLE_EQ (0.8, m.attackStage.fastFollower.time);
    m.reset (96000.0f);
    // The stored value is the negated pole. At 96 kHz, 33.3 ms spans 3196.8 samples.
    EXPECT_NEAR (-std::exp (-1.0 / (33.3 * 96.0)), m.attackStage.slowFollower.minusP, 1e-15);
    // For 0.8 ms, which is 76.8 samples at 96 kHz, the stored value is 1 minus the pole.
    EXPECT_NEAR (1.0 - std::exp (-1.0 / (0.8 * 96.0)), m.attackStage.fastFollower.oneMinusP, 1e-15);
}
