// The transient shaper against its earlier form, kept here as the reference: each channel runs two
// complete stages sample by sample (own audio and key filters, two followers each, the amount read
// on every sample). The block form shares one key chain and one slow follower between the stages
// and runs left and right side by side; it must give the same bits.
#include "DynamicsTestSupport.h"
#include "effects/TransientPlusStereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

using namespace DeruvivurIZE::KelvaneDSP;

namespace transient_reference
{
/** The earlier stage, as it was. */
struct Stage
{
    struct Follower
    {
        double time, minusP = 0.0, oneMinusP = 1.0;

        void setSampleRate (double fs)
        {
            const double samples = time * fs / 1000.0;
            const double p = samples > 0.0 ? std::exp (-1.0 / samples) : 0.0;
            minusP = -p;
            oneMinusP = 1.0 - p;
        }
    };

    explicit Stage (double fastTime) : fastFollower { fastTime } { reset (44100.0); }

    void reset (double fs)
    {
        if (! (std::isfinite (fs) && fs > 0.0))
            return;
        slowFollower.setSampleRate (fs);
        fastFollower.setSampleRate (fs);
        amountSmoother.reset ((int) std::floor (fs * 0.02));
        settleAmount = true;
        lowPassActive = 22000.0 < 0.499 * fs;
        for (auto* f : { &hpAudio, &lpAudio, &hpKey, &lpKey })
            f->reset (fs);
    }

    void clearState()
    {
        slowState = fastState = 0.0;
        for (auto* f : { &hpAudio, &lpAudio, &hpKey, &lpKey })
            f->clearState();
    }

    double process (double input, bool returnGain, bool useKey, double key)
    {
        if (! std::isfinite (input))
            input = 0.0;
        if (! useKey || ! std::isfinite (key))
            key = input;

        auto y = hpAudio.filter (input);
        auto k = hpKey.filter (key);
        if (lowPassActive)
        {
            y = lpAudio.filter (y);
            k = lpKey.filter (k);
        }

        const auto a = std::abs (k);
        slowState = slowFollower.oneMinusP * a - slowFollower.minusP * slowState;
        fastState = fastFollower.oneMinusP * a - fastFollower.minusP * fastState;
        const auto slow = std::sqrt (slowState);
        const auto fast = std::sqrt (fastState);
        const auto r = fast / (slow + 0.000001);

        const auto target = amount;
        if (std::exchange (settleAmount, false))
            amountSmoother.setCurrentAndTargetValue (std::isfinite (target) ? target : 0.0);
        amountSmoother.setTargetValue (std::isfinite (target) ? target : 0.0);
        const auto amt = amountSmoother.getNextValue();
        auto g = (amt == 0.0 || ! (r > 1.0)) ? 1.0 : std::exp (std::log (r) * amt);
        if (squareGain)
            g = g * g;
        if (curve != 1.0)
            g = std::pow (g, curve);
        g = std::isnan (g) ? 1.0 : (g < 0.0 ? 0.0 : std::min (g, 10.0));

        if (returnGain)
            return g;
        return g * y + (input - y);
    }

    bool squareGain = false;
    double amount = 0.0;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> amountSmoother { 0.0 };
    double curve = 1.0;
    Follower slowFollower { 33.3 };
    double slowState = 0.0;
    Follower fastFollower;
    double fastState = 0.0;
    RBJFilterSample hpAudio { 1, 22.0, 0.7, 0.0, 44100.0 };
    RBJFilterSample lpAudio { 0, 22000.0, 0.7, 0.0, 44100.0 };
    RBJFilterSample hpKey { 1, 22.0, 0.7, 0.0, 44100.0 };
    RBJFilterSample lpKey { 0, 22000.0, 0.7, 0.0, 44100.0 };
    bool lowPassActive = true;
    bool settleAmount = true;
};

/** The earlier channel: attack stage, then the sustain stage keyed by the input. */
struct Channel
{
    Channel() { reset (44100.0f); }

    void reset (float fs)
    {
        if (! (std::isfinite (fs) && fs > 0.0f))
            return;
        attackStage.reset (fs);
        sustainStage.reset (fs);
        if (fs != preparedRate)
        {
            attackStage.clearState();
            sustainStage.clearState();
            preparedRate = fs;
        }
        outputGain.reset ((int) std::floor (fs * 0.02f));
    }

    void process (float* samples, size_t numSamples)
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            double x = samples[i];
            if (! std::isfinite (x))
                x = 0.0;
            const auto a = (float) attackStage.process (x, false, true, x);
            auto y = (float) sustainStage.process (a, false, true, x);
            if (clip)
                y = std::clamp (y, -1.0f, 1.0f);
            const auto g = outputGain.getNextValue();
            samples[i] = (float) ((1.0 - (double) mix) * x + (double) (y * g * mix));
        }
    }

    bool clip = true;
    float mix = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f };
    Stage attackStage { 0.8 };
    Stage sustainStage { 333.3 };
    float preparedRate = 44100.0f;
};
} // namespace transient_reference

namespace
{
/** Drum-like material: decaying noise bursts at random spacing and level, with the odd
    unusable sample (NaN, infinities, values far beyond full scale) when asked. */
std::vector<float> transientTestSignal (size_t length, unsigned seed, bool withDamage)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_real_distribution<double> level (0.05, 2.0);
    std::uniform_int_distribution<int> spacing (200, 9000);
    std::uniform_int_distribution<int> damage (0, 2999);

    std::vector<float> x (length);
    double amplitude = 0.0, decay = 0.999;
    int untilNext = 0;
    for (size_t n = 0; n < length; ++n)
    {
        if (--untilNext <= 0)
        {
            amplitude = level (rng);
            decay = 1.0 - 1.0 / (50.0 + 40.0 * (double) spacing (rng));
            untilNext = spacing (rng);
        }
        amplitude *= decay;
        x[n] = (float) (amplitude * unit (rng));

        if (withDamage)
        {
            switch (damage (rng))
            {
                case 0: x[n] = std::numeric_limits<float>::quiet_NaN(); break;
                case 1: x[n] = std::numeric_limits<float>::infinity(); break;
                case 2: x[n] = -std::numeric_limits<float>::infinity(); break;
                case 3: x[n] = 3.0e35f; break;   // finite, but the filters' guard restarts them
                case 4: x[n] = 1.0e-40f; break;  // subnormal
                default: break;
            }
        }
    }
    return x;
}

/** How far the output may stand from the reference once a stretch without an amount has run:
    there the shaper hands the input on instead of the stages' rounding of it (which moves a
    sample by at most an ulp of the band's level), and the sustain stage's filters take the key
    chain's state. 1e-6 of full scale (-120 dBFS), far below hearing; the differences measured
    here stay below 1e-8. */
constexpr float amountZeroTolerance = 1.0e-6f;

/** Index of the first sample whose bits differ, or -1. */
long firstDifference (const float* a, const float* b, size_t n, float tolerance = 0.0f)
{
    for (size_t i = 0; i < n; ++i)
        if (tolerance == 0.0f ? std::memcmp (a + i, b + i, sizeof (float)) != 0
                              : ! (std::abs (a[i] - b[i]) <= tolerance))
            return (long) i;
    return -1;
}

/** One setting of the comparison. */
struct TransientCase
{
    const char* name;
    double sampleRate;
    int channels;
    bool squareGain;
    double curve;
    bool clip;
    float mix;
    bool damage;
};

/** The block shaper and the reference side by side over the same material. */
struct TransientPair
{
    TransientPlusMono shaper[2];
    transient_reference::Channel reference[2];

    void setAmounts (double attack, double sustain)
    {
        for (int c = 0; c < 2; ++c)
        {
            shaper[c].attackStage.amount = reference[c].attackStage.amount = attack;
            shaper[c].sustainStage.amount = reference[c].sustainStage.amount = sustain;
        }
    }

    void reset (float fs)
    {
        for (int c = 0; c < 2; ++c)
        {
            shaper[c].reset (fs);
            reference[c].reset (fs);
        }
    }

    void apply (const TransientCase& t)
    {
        for (int c = 0; c < 2; ++c)
        {
            shaper[c].attackStage.squareGain = reference[c].attackStage.squareGain = t.squareGain;
            shaper[c].sustainStage.squareGain = reference[c].sustainStage.squareGain = ! t.squareGain;
            shaper[c].attackStage.curve = reference[c].attackStage.curve = t.curve;
            shaper[c].sustainStage.curve = reference[c].sustainStage.curve = 2.0 - t.curve;
            shaper[c].clip = reference[c].clip = t.clip;
            shaper[c].mix = reference[c].mix = t.mix;
        }
    }

    /** One block through both; false (with a message) at the first sample that differs in any
        bit (or by more than `tolerance`, when given). */
    ::testing::AssertionResult block (std::vector<float>* channels, int numChannels, size_t start, size_t n,
                                      float tolerance = 0.0f)
    {
        float* ours[2] {};
        std::vector<float> theirs[2];
        for (int c = 0; c < numChannels; ++c)
        {
            ours[c] = channels[c].data() + start;
            theirs[c].assign (ours[c], ours[c] + n);
        }

        juce::dsp::AudioBlock<float> audio (ours, (size_t) numChannels, n);
        TransientPlusStereo (shaper[0], shaper[1]).process (juce::dsp::ProcessContextReplacing<float> (audio));
        for (int c = 0; c < numChannels; ++c)
            reference[c].process (theirs[c].data(), n);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto at = firstDifference (ours[c], theirs[c].data(), n, tolerance);
            if (at >= 0)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << start + (size_t) at << ": "
                                                     << ours[c][at] << " against " << theirs[c][(size_t) at];
        }
        return ::testing::AssertionSuccess();
    }
};
} // namespace

TEST (TransientBeforeAfter, SameBitsAsTheTwoStageReference)
{
    const TransientCase cases[] {
        { "44.1 kHz stereo", 44100.0, 2, false, 1.0, true, 1.0f, false },
        { "48 kHz stereo, damaged input", 48000.0, 2, false, 1.0, true, 1.0f, true },
        { "96 kHz stereo, squared, curved", 96000.0, 2, true, 1.5, true, 1.0f, false },
        { "192 kHz stereo, no clip, half mix", 192000.0, 2, false, 0.7, false, 0.5f, true },
        { "8 kHz stereo (no low-pass)", 8000.0, 2, false, 1.0, true, 0.8f, true },
        { "32 kHz stereo (no low-pass), no clip", 32000.0, 2, true, 1.0, false, 1.0f, false },
        { "44.1 kHz stereo, damaged input, no clip", 44100.0, 2, false, 1.0, false, 1.0f, true },
        { "48 kHz mono, damaged input", 48000.0, 1, false, 1.0, true, 1.0f, true },
        { "8 kHz mono, curved, no clip", 8000.0, 1, false, 0.5, false, 0.3f, false },
        { "96 kHz mono, squared", 96000.0, 1, true, 1.0, true, 1.0f, false },
    };

    unsigned seed = 1;
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        const auto length = (size_t) (t.sampleRate * 1.5);
        std::vector<float> channels[2] { transientTestSignal (length, seed, t.damage),
                                         transientTestSignal (length, seed + 100, t.damage) };
        std::mt19937 rng (seed++);
        std::uniform_int_distribution<int> smallBlock (1, 16), largeBlock (17, 4096), pick (0, 9);
        std::uniform_real_distribution<double> amount (-3.0, 5.0);

        TransientPair pair;
        pair.apply (t);
        pair.setAmounts (0.0, 0.0);
        pair.reset ((float) t.sampleRate);

        size_t start = 0;
        int blockIndex = 0;
        while (start < length)
        {
            const auto roll = pick (rng);
            // New amounts every few blocks (the stages glide to them); now and then back to 0.
            if (roll == 0)
                pair.setAmounts (amount (rng), amount (rng));
            else if (roll == 1)
                pair.setAmounts (0.0, 0.0);
            else if (roll == 2 && blockIndex % 3 == 0)
                pair.setAmounts (0.0, amount (rng));
            // A reset at the running rate keeps the states; the output ramp gets a new target.
            if (blockIndex == 40)
                pair.reset ((float) t.sampleRate);
            if (blockIndex == 25)
                for (int c = 0; c < 2; ++c)
                {
                    pair.shaper[c].outputGain.setTargetValue (0.5f);
                    pair.reference[c].outputGain.setTargetValue (0.5f);
                }

            const auto n = std::min (length - start, (size_t) (roll < 5 ? smallBlock (rng) : largeBlock (rng)));
            // The amounts start at 0 and return there: within the tolerance of that shortcut.
            ASSERT_TRUE (pair.block (channels, t.channels, start, n, amountZeroTolerance))
                << "block " << blockIndex << " of " << n;
            start += n;
            ++blockIndex;
        }
    }
}

TEST (TransientBeforeAfter, SameBitsAcrossAChangeOfRate)
{
    // A reset at a new rate clears every state; the block form must start again from silence too.
    // An empty block after the reset must not take the amount: the first sample does.
    TransientPair pair;
    std::vector<float> channels[2] { transientTestSignal (60000, 7, true), transientTestSignal (60000, 8, true) };
    size_t start = 0;
    for (const auto fs : { 48000.0f, 8000.0f, 192000.0f, 44100.0f })
    {
        pair.setAmounts (1.2, -0.8);
        pair.reset (fs);
        for (const int numChannels : { 1, 2 })
            ASSERT_TRUE (pair.block (channels, numChannels, start, 0));
        pair.setAmounts (-0.5, 2.5);
        for (const size_t n : { (size_t) 1, (size_t) 4096, (size_t) 333, (size_t) 2 })
        {
            ASSERT_TRUE (pair.block (channels, 2, start, std::min (n, 60000 - start))) << fs;
            start += n;
        }
        ASSERT_TRUE (pair.block (channels, 2, start, 10000)) << fs;
        start += 10000;
    }
}

TEST (TransientBeforeAfter, SameBitsWhenTheChannelsDifferOrAStageWasDrivenAlone)
{
    // Left at 96 kHz (with the low-pass) and right at 32 kHz (without): the channels cannot share
    // a pass. Left at 48 kHz and right at 96 kHz: they can, each with its own designs. Then a stage
    // driven on its own with another key leaves its filters out of step with the other stage's:
    // from there that channel must still match the reference.
    TransientPair pair;
    pair.setAmounts (0.7, 0.4);
    std::vector<float> channels[2] { transientTestSignal (50000, 11, false), transientTestSignal (50000, 12, false) };

    size_t start = 0;
    for (const auto& [leftRate, rightRate] : { std::pair (96000.0f, 32000.0f), std::pair (48000.0f, 96000.0f) })
    {
        pair.shaper[0].reset (leftRate);
        pair.reference[0].reset (leftRate);
        pair.shaper[1].reset (rightRate);
        pair.reference[1].reset (rightRate);
        ASSERT_TRUE (pair.block (channels, 2, start, 10000)) << leftRate << " and " << rightRate;
        start += 10000;
    }

    pair.reset (48000.0f);
    ASSERT_TRUE (pair.block (channels, 2, start, 5000));
    start += 5000;

    const auto key = dyntest::noise (300, 0.9, 13);
    for (size_t n = 0; n < key.size(); ++n)
    {
        const auto x = (double) channels[1][start + n];
        const auto ours = pair.shaper[1].attackStage.process (x, n % 2 == 0, true, (double) key[n]);
        const auto theirs = pair.reference[1].attackStage.process (x, n % 2 == 0, true, (double) key[n]);
        ASSERT_EQ (0, std::memcmp (&ours, &theirs, sizeof (double))) << n;
    }

    start += key.size();
    for (const size_t n : { (size_t) 5000, (size_t) 1, (size_t) 9999, (size_t) 5000 })
    {
        ASSERT_TRUE (pair.block (channels, 2, start, n));
        start += n;
    }
}

TEST (TransientBeforeAfter, StagesAloneMatchTheReferenceStage)
{
    // Other callers drive a single stage with their own key, or ask for its gain.
    for (const auto fs : { 8000.0, 44100.0, 192000.0 })
    {
        TransientDSP ours;
        transient_reference::Stage theirs (0.8);
        ours.reset (fs);
        theirs.reset (fs);
        const auto input = transientTestSignal (20000, 21, true);
        const auto key = transientTestSignal (20000, 22, true);
        for (size_t n = 0; n < input.size(); ++n)
        {
            if (n % 5000 == 0)
                ours.amount = theirs.amount = 0.5 * (double) (n / 5000) - 0.5;
            const bool returnGain = n % 3 == 0, useKey = n % 7 != 0;
            const auto a = ours.process (input[n], returnGain, useKey, key[n]);
            const auto b = theirs.process (input[n], returnGain, useKey, key[n]);
            ASSERT_EQ (0, std::memcmp (&a, &b, sizeof (double))) << fs << " sample " << n << ": " << a << " against " << b;
        }
    }
}

TEST (TransientBeforeAfter, SameBitsWhenTheInputIsTinyAgainstTheBand)
{
    // Right after a hit the band still rings while the input may already be tiny, signed zero or
    // subnormal: then even a unit attack gain does not hand the sustain stage its input back bit
    // for bit, and its filters part from the key chain's. Long stretches at amounts 0 (or with
    // only the sustain stage shaping), then amounts that make any filter state difference heard.
    // Without tiny tails the filters stay in step; unusable samples must still come out as 0.
    struct TinyCase
    {
        const char* name;
        double sampleRate;
        double attack, sustain;
        size_t blockSize;
        bool clip, tinyTails, unusable;
        float mix;
    };
    const TinyCase cases[] {
        { "44.1 kHz, both at 0", 44100.0, 0.0, 0.0, 128, true, true, false, 1.0f },
        { "48 kHz, both at 0, odd blocks, unusable samples", 48000.0, 0.0, 0.0, 97, true, true, true, 1.0f },
        { "48 kHz, sustain shaping alone", 48000.0, 0.0, -1.5, 128, true, true, false, 1.0f },
        { "8 kHz (no low-pass), both at 0", 8000.0, 0.0, 0.0, 64, true, true, false, 1.0f },
        { "96 kHz, attack shaping, no clip", 96000.0, 2.0, 0.0, 300, false, true, true, 1.0f },
        { "48 kHz, both at 0, no tails, unusable samples", 48000.0, 0.0, 0.0, 128, true, false, true, 1.0f },
        { "48 kHz, both at 0, no tails, no clip, unusable samples", 48000.0, 0.0, 0.0, 100, false, false, true, 1.0f },
        { "44.1 kHz, both at 0, no tails, half mix", 44100.0, 0.0, 0.0, 128, true, false, true, 0.5f },
    };

    unsigned seed = 40;
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        const size_t length = 120000;
        std::vector<float> channels[2] { transientTestSignal (length, seed, false),
                                         transientTestSignal (length, seed + 1, false) };
        std::mt19937 rng (seed);
        seed += 2;
        std::uniform_int_distribution<int> pick (0, 5);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

        // Every 1000 samples the second half fades to nothing but tiny values; every 701st sample
        // is unusable or the largest a float holds.
        const float unusable[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), 3.0e35f, std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max() };
        for (auto& x : channels)
            for (size_t n = 0; n < length; ++n)
                if (t.unusable && n % 701 == 700)
                    x[n] = unusable[(n / 701) % std::size (unusable)];
                else if (t.tinyTails && n % 1000 >= 500)
                {
                    switch (pick (rng))
                    {
                        case 0: x[n] = 0.0f; break;
                        case 1: x[n] = -0.0f; break;
                        case 2: x[n] = 1.0e-40f * unit (rng); break;
                        case 3: x[n] = 1.0e-30f * unit (rng); break;
                        default: x[n] = 1.0e-12f * unit (rng); break;
                    }
                }

        TransientPair pair;
        for (int c = 0; c < 2; ++c)
        {
            pair.shaper[c].clip = pair.reference[c].clip = t.clip;
            pair.shaper[c].mix = pair.reference[c].mix = t.mix;
        }
        pair.setAmounts (t.attack, t.sustain);
        pair.reset ((float) t.sampleRate);

        // With a stage shaping all along the same bits; after a stretch without amounts within
        // the tolerance of that shortcut.
        const auto tolerance = t.attack == 0.0 && t.sustain == 0.0 ? amountZeroTolerance : 0.0f;
        size_t start = 0;
        for (; start + t.blockSize <= length / 2; start += t.blockSize)
            ASSERT_TRUE (pair.block (channels, 2, start, t.blockSize, tolerance)) << "first half";

        pair.setAmounts (3.0, -2.0);
        for (; start < length; start += t.blockSize)
            ASSERT_TRUE (pair.block (channels, 2, start, std::min (t.blockSize, length - start), tolerance))
                << "second half";
    }
}

TEST (TransientBeforeAfter, WithoutAmountsTheFollowersKeepTheReferenceStates)
{
    // Without amounts the output is the input, but the key chain and every follower run on, bit
    // for bit as the stages' own: an amount set later starts from the states it would have had.
    for (const auto fs : { 8000.0f, 48000.0f, 192000.0f })
    {
        TransientPair pair;
        pair.setAmounts (0.0, 0.0);
        pair.reset (fs);
        std::vector<float> channels[2] { transientTestSignal (30000, 51, true), transientTestSignal (30000, 52, false) };
        for (size_t start = 0; start < 30000; start += 300)
            ASSERT_TRUE (pair.block (channels, 2, start, 300, amountZeroTolerance)) << fs;

        for (int c = 0; c < 2; ++c)
        {
            const auto& ours = pair.shaper[c];
            const auto& theirs = pair.reference[c];
            for (const auto& [a, b] : { std::pair (ours.attackStage.slowState, theirs.attackStage.slowState),
                                        std::pair (ours.attackStage.fastState, theirs.attackStage.fastState),
                                        std::pair (ours.sustainStage.slowState, theirs.sustainStage.slowState),
                                        std::pair (ours.sustainStage.fastState, theirs.sustainStage.fastState) })
            {
                EXPECT_EQ (0, std::memcmp (&a, &b, sizeof (double))) << fs << " channel " << c << ": " << a << " against " << b;
                EXPECT_GT (a, 0.0) << fs;
            }
        }

        // And from there a shaping amount gives the reference's bits.
        pair.setAmounts (2.0, -1.0);
        for (size_t start = 0; start < 30000; start += 300)
            ASSERT_TRUE (pair.block (channels, 2, start, 300)) << fs;
    }
}
