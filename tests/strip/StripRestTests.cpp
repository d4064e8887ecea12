// When a strip's stages count as at rest: the limiter's onset gate and the compressor's detector
// are held only to what their gains can feel. A strip stopped there (as a sleeping strip stops)
// and one that ran on through the silence answer the next hit alike.
#include "support/TestSupport.h"
#include "effects/DrumBrainProcessor.h"
#include "effects/MonoLimiterV1.h"
#include "StripTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using vantrel::test::sendSetting;

/** Input of one sample of one channel. */
using Source = std::function<float (int channel, int index)>;

/** Two strips with the same settings and input: `frozen` stops once told to (only the reverb's
    LFO moves on, as in a sleeping strip), `running` runs on. */
struct RestPair
{
    static constexpr int block = 128;
    DrumBrainProcessor frozen { "Tom" }, running { "Tom" };
    double rate;
    int index = 0;

    RestPair (double sampleRate, const std::function<void (DrumBrainProcessor&)>& setUp) : rate (sampleRate)
    {
        for (auto* s : { &frozen, &running })
        {
            s->reset ({ rate, (juce::uint32) block, 2 });
            setUp (*s);
        }
    }

    static void runOne (DrumBrainProcessor& s, const Source& source, int start)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                s.renderBuffer.setSample (ch, i, source (ch, start + i));
        juce::dsp::AudioBlock<float> b (s.renderBuffer);
        s.process (juce::dsp::ProcessContextReplacing<float> (b));
    }

    /** One block into both; returns the largest difference of their outputs. */
    double both (const Source& source)
    {
        runOne (frozen, source, index);
        runOne (running, source, index);
        index += block;
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                worst = std::max (worst, (double) std::abs (frozen.renderBuffer.getSample (ch, i)
                                                            - running.renderBuffer.getSample (ch, i)));
        return worst;
    }

    /** Silence into both until the frozen strip's stages are at rest (at most `limitSeconds`);
        returns the seconds that took, or -1. */
    double silenceUntilRest (double limitSeconds)
    {
        const Source silence = [] (int, int) { return 0.0f; };
        for (int b = 0; b * block < limitSeconds * rate; ++b)
        {
            if (frozen.stagesAtRest())
                return b * block / rate;
            both (silence);
        }
        return -1.0;
    }

    /** `seconds` of silence the running strip processes and the frozen one skips. */
    void gap (double seconds)
    {
        for (int b = 0; b * block < seconds * rate; ++b)
        {
            running.renderBuffer.clear();
            juce::dsp::AudioBlock<float> bl (running.renderBuffer);
            running.process (juce::dsp::ProcessContextReplacing<float> (bl));
            frozen.skipAsleep (block);
            index += block;
        }
    }
};

/** Noise from a fixed seed per channel, `level` at its peak, starting at `start`: faded in over
    `fadeSamples` (0: a sharp onset) and decaying with a 1/12 s time constant. */
Source burst (float level, int start, double rate, int fadeSamples, int seed)
{
    return [=] (int ch, int i)
    {
        if (i < start)
            return 0.0f;
        const auto t = i - start;
        // A hash of the sample and channel: the same value whichever strip asks, in any order.
        auto h = (juce::uint32) (t * 2 + ch) * 2654435761u + (juce::uint32) seed * 40503u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        const auto u = (float) (h & 0xffffff) / (float) 0xffffff * 2.0f - 1.0f;
        const auto fade = fadeSamples > 0 ? std::min (1.0f, (float) t / (float) fadeSamples) : 1.0f;
        return level * u * fade * (float) std::exp (-t / (rate / 12.0));
    };
}
} // namespace

TEST (StripRest, TheLimiterRestsOnceItsOnsetGateCanNoLongerMoveItsGain)
{
    // The onset gate lowers the key by sqrt (slow / fast). A hit from rest makes the gated key
    // reach the knee K first when slow >= K sqrt ((1 - p)(1 - q)) (p, q its poles), so a slow
    // state left at s moves the gain by at most s / (2 K sqrt ((1 - p)(1 - q))): the rest level
    // holds that under 1e-7. Here the limiter never reduces (the first hit stays under the
    // knee), so the gate alone decides when the strip may stop.
    // Tolerance: 5e-7 of full scale (-126 dBFS, inside the strip's -120 dB promise): the gate's
    // share is under 1e-7 by its rest level, the rest is rounding (outputs near full scale step
    // by 6e-8).
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int soft : { 0, 1 })
            for (double inputDb : { 0.0, 30.0 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, soft " + juce::String (soft) + ", input " + juce::String (inputDb) + " dB");
                RestPair pair (rate, [&] (DrumBrainProcessor& s)
                               {
                                   sendSetting (s.dynProcessor, s.dynProcessor.tree, "input", inputDb);
                                   sendSetting (s.dynProcessor, s.dynProcessor.tree, "soft", soft);
                                   sendSetting (s.dynProcessor, s.dynProcessor.tree, "powerLimiter", true);
                                   s.dynProcessor.power = true;
                               });
                // A prepared limiter's follower starts from full reduction: let it settle first.
                ASSERT_GE (pair.silenceUntilRest (20.0), 0.0);
                const auto gainIn = (float) std::pow (10.0, inputDb / 20.0);
                // Peak 0.5 at the key: no gain reduction, the core stays at rest throughout.
                const auto hit = burst (0.5f / gainIn, pair.index, rate, (int) (rate * 0.005), 1);
                for (int b = 0; b * RestPair::block < rate * 0.1; ++b)
                    pair.both (hit);
                EXPECT_FALSE (pair.frozen.stagesAtRest());

                ASSERT_GT (pair.silenceUntilRest (5.0), 0.0);
                // Sooner than a gate held to 1e-14: the tail it followed stands 40 dB higher.
                EXPECT_GT (pair.frozen.dynProcessor.limiter.left.transientGate.slowState, 1.0e-12f);

                pair.gap (2.0);

                // Sharp onsets at key levels from the knee up, where the gate's residue weighs most.
                double worst = 0.0;
                int seed = 10;
                for (float key : { 1.0f, 3.0f, 6.5f, 20.0f })
                {
                    const auto probe = burst (key / gainIn, pair.index, rate, 0, seed++);
                    for (int b = 0; b * RestPair::block < rate * 0.15; ++b)
                        worst = std::max (worst, pair.both (probe));
                    const Source silence = [] (int, int) { return 0.0f; };
                    for (int b = 0; b * RestPair::block < rate * 0.05; ++b)
                        worst = std::max (worst, pair.both (silence));
                }
                EXPECT_LT (worst, 5.0e-7);
            }
}

TEST (StripRest, TheLimiterCallsItsGateAtRestOnlyWhereNoKeyAtTheKneeCanFeelIt)
{
    // The gate worked out independently in double precision: slow and fast followers of |k| with
    // poles p = e^(-30/fs), q = e^(-1250/fs), gated key k min (1, sqrt (slow / fast)). From the
    // largest state the limiter accepts as at rest, against one from zero, keys stepping up to
    // levels from the knee to +34 dB must give gated keys at or above the knee within 1e-7 of
    // each other (-140 dB).
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int soft : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, soft " + juce::String (soft));
            MonoLimiterV1 limiter;
            limiter.setParameter (MonoLimiterV1::softParameter, (float) soft);
            limiter.prepare ((float) rate);
            std::vector<float> silence (256, 0.0f);
            for (int b = 0; b < (int) (rate * 20.0 / 256) && ! limiter.isAtRest(); ++b)
                limiter.processBlock (silence.data(), 256);
            ASSERT_TRUE (limiter.isAtRest());

            // The largest slow (then fast) state taken as at rest, to 1 %.
            auto largestAtRest = [&] (float& state)
            {
                float v = 1.0f;
                for (; v > 1.0e-30f; v *= 0.99f)
                {
                    state = v;
                    if (limiter.isAtRest())
                        break;
                }
                state = 0.0f;
                return (double) v;
            };
            const auto slowRest = largestAtRest (limiter.transientGate.slowState);
            const auto fastRest = largestAtRest (limiter.transientGate.fastState);
            // Sooner than the fixed 1e-14 the gate was once held to.
            EXPECT_GT (slowRest, 1.0e-12);

            const double p = std::exp (-30.0 / rate), q = std::exp (-1250.0 / rate);
            const double knee = std::pow (10.0, (soft != 0 ? -1.5 : 0.0) / 20.0);
            double worst = 0.0;
            for (double key = knee; key < 50.0 * knee; key *= 1.03)
                for (auto [slow0, fast0] : { std::pair<double, double> { slowRest, 0.0 }, { 0.0, fastRest } })
                {
                    double s[2] = { slow0, 0.0 }, f[2] = { fast0, 0.0 };
                    for (int i = 0; i < (int) (rate * 0.1); ++i)
                    {
                        double gated[2];
                        for (int k = 0; k < 2; ++k)
                        {
                            s[k] = p * s[k] + (1.0 - p) * key;
                            f[k] = q * f[k] + (1.0 - q) * key;
                            gated[k] = key * std::min (1.0, std::sqrt (s[k] / f[k]));
                        }
                        if (std::max (gated[0], gated[1]) >= knee)
                            worst = std::max (worst, std::abs (gated[0] - gated[1]) / gated[1]);
                    }
                }
            EXPECT_LT (worst, 1.0e-7) << "slow rest " << slowRest << ", fast rest " << fastRest;
        }
}

TEST (StripRest, TheCompressorRestsOnceItsDetectorIsFarBelowTheKnee)
{
    // A level detector changes the gain only above the knee's start K = 10^((threshold - knee / 2)
    // / 20): a residue r moves a level there by at most r / K of itself. At rest r <= 3e-7 K, so a
    // strip stopped there answers hits from the knee up as one that ran on, within 3e-7 of their
    // level; measured against full-scale probes (and float rounding near full scale).
    // Tolerance: 4e-7 of full scale (-128 dBFS).
    struct Case
    {
        double threshold, knee;
    };
    for (double rate : { 44100.0, 96000.0 })
        for (const auto& c : { Case { 0.0, 1.0 }, Case { -20.0, 1.0 }, Case { -20.0, 20.0 }, Case { -40.0, 10.0 },
                               Case { -60.0, 20.0 } })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, threshold " + juce::String (c.threshold) + ", knee " + juce::String (c.knee));
            RestPair pair (rate, [&] (DrumBrainProcessor& s)
                           {
                               sendSetting (s.compProcessor, s.compProcessor.tree, "threshold", c.threshold);
                               sendSetting (s.compProcessor, s.compProcessor.tree, "knee", c.knee);
                               s.compProcessor.power = true;
                           });
            ASSERT_GE (pair.silenceUntilRest (20.0), 0.0);
            const auto hit = burst (1.0f, pair.index, rate, (int) (rate * 0.005), 3);
            for (int b = 0; b * RestPair::block < rate * 0.1; ++b)
                pair.both (hit);
            EXPECT_FALSE (pair.frozen.stagesAtRest());

            ASSERT_GT (pair.silenceUntilRest (60.0), 0.0);
            const auto state = (double) pair.frozen.compProcessor.compressor.stereoCompressor.compressors[0]->envelope.state;
            const auto kneeStart = std::pow (10.0, (c.threshold - c.knee / 2.0) / 20.0);
            EXPECT_LE (state, std::max (1.0e-10, 3.0e-7 * kneeStart) * 1.0001);
            // Sooner than the 1e-10 the lowest knee needs.
            EXPECT_TRUE (kneeStart < 1.0e-3 || state > 1.0e-9) << state;

            pair.gap (2.0);
            double worst = 0.0;
            int seed = 20;
            for (double level : { 1.05 * kneeStart, 3.0 * kneeStart, 1.0 })
            {
                const auto probe = burst ((float) std::min (1.0, level), pair.index, rate, 0, seed++);
                for (int b = 0; b * RestPair::block < rate * 0.15; ++b)
                    worst = std::max (worst, pair.both (probe));
            }
            EXPECT_LT (worst, 4.0e-7);
        }
}

namespace
{
/** A strip that may sleep and one that never does, fed alike through processUnlessAsleep: a
    silent input block is one of zeros, as the block loop gives a drum without voices. */
struct SleepPair
{
    static constexpr int block = 128;
    DrumBrainProcessor sleeping { "Tom" }, awake { "Tom" };
    double rate;
    int index = 0;

    SleepPair (double sampleRate, const std::function<void (DrumBrainProcessor&)>& setUp) : rate (sampleRate)
    {
        for (auto* s : { &sleeping, &awake })
        {
            s->reset ({ rate, (juce::uint32) block, 2 });
            setUp (*s);
        }
        awake.sleepAllowed = false;
    }

    /** `seconds` of input from `source`; returns the largest difference of the two outputs. */
    double run (const Source& source, double seconds)
    {
        double worst = 0.0;
        for (int b = 0; b * block < seconds * rate; ++b, index += block)
        {
            bool silent = true;
            for (auto* s : { &sleeping, &awake })
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        const auto x = source (ch, index + i);
                        silent = silent && x == 0.0f;
                        s->renderBuffer.setSample (ch, i, x);
                    }
                juce::dsp::AudioBlock<float> audio (s->renderBuffer);
                s->processUnlessAsleep (juce::dsp::ProcessContextReplacing<float> (audio), silent);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    worst = std::max (worst, (double) std::abs (sleeping.renderBuffer.getSample (ch, i)
                                                                - awake.renderBuffer.getSample (ch, i)));
        }
        return worst;
    }

    /** Silence until the sleeping strip sleeps (at most `limitSeconds`); the seconds it took, or -1. */
    double untilAsleep (double limitSeconds, double& worst)
    {
        const Source silence = [] (int, int) { return 0.0f; };
        for (int b = 0; b * block < limitSeconds * rate; ++b)
        {
            if (sleeping.isAsleep())
                return b * block / rate;
            worst = std::max (worst, run (silence, block / rate));
        }
        return -1.0;
    }
};
} // namespace

TEST (StripRest, AStripThatSleepsSoonerWakesWithTheOutputOfOneThatNeverSlept)
{
    // Through processUnlessAsleep, as the block loop drives it: a hit, the tail, the sleep and a
    // second hit, every sample of a strip that may sleep against one that never does. Each case
    // falls asleep sooner than when the gate was held to 1e-14 and the compressor's detector to
    // 1e-10 (then 2.8 s, 3.1 s and 1.6 s after the hit).
    // Tolerance: 1e-6 of full scale (-120 dBFS); with the limiter reducing the hit to full scale,
    // 1.2e-6 (-118 dBFS): its follower stops within 1e-6 of no gain change, its gate moves the
    // gain by under 1e-7, and outputs near full scale round by 6e-8.
    struct Case
    {
        const char* name;
        std::function<void (DrumBrainProcessor&)> setUp;
        double sleepsWithinSeconds, tolerance;
    };
    const auto everyEffect = vantrel::test::configureGrooveEffects;
    const Case cases[] {
        { "every effect", everyEffect, 2.0, 1.0e-6 },
        { "every effect, limiter 20 dB in", [&] (DrumBrainProcessor& s)
          {
              everyEffect (s);
              sendSetting (s.dynProcessor, s.dynProcessor.tree, "input", 20.0);
          }, 2.9, 1.2e-6 },
        { "compressor and limiter", [] (DrumBrainProcessor& s)
          {
              sendSetting (s.compProcessor, s.compProcessor.tree, "threshold", -30.0);
              s.compProcessor.power = true;
              sendSetting (s.dynProcessor, s.dynProcessor.tree, "powerLimiter", true);
              s.dynProcessor.power = true;
          }, 1.5, 1.0e-6 },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (rate) + " Hz");
            SleepPair pair (rate, c.setUp);
            const Source silence = [] (int, int) { return 0.0f; };
            // The limiter's follower starts from full reduction: the strips settle first.
            double worst = 0.0;
            ASSERT_GT (pair.untilAsleep (20.0, worst), 0.0);

            // A short hit: 20 ms of noise.
            const auto start = pair.index;
            const auto hitSource = burst (0.8f, start, rate, 0, 5);
            const Source hit = [=] (int ch, int i) { return i - start < (int) (rate * 0.02) ? hitSource (ch, i) : 0.0f; };
            worst = std::max (worst, pair.run (hit, 0.02));
            EXPECT_FALSE (pair.sleeping.isAsleep());
            const auto seconds = pair.untilAsleep (c.sleepsWithinSeconds, worst);
            EXPECT_GT (seconds, 0.0) << "not asleep within " << c.sleepsWithinSeconds << " s";
            worst = std::max (worst, pair.run (silence, 1.0));

            const auto again = pair.index;
            worst = std::max (worst, pair.run (burst (0.5f, again, rate, 0, 6), 0.5));
            EXPECT_LT (worst, c.tolerance);
        }
}
