// The look-ahead limiter: latency, ceiling, release adaptation, channel handling, unprepared use.
#include "DynamicsTestSupport.h"
#include "effects/Limiter101Processor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Runs the whole processor over the buffer in place, in fixed blocks of blockSize samples (128 by
// default), the way a host would feed it.
void processLimiter (Limiter101Processor& l, juce::AudioBuffer<float>& buffer, int blockSize = 128)
{
    dyntest::processInBlocks (buffer, { blockSize }, [&] (juce::dsp::AudioBlock<float>& block)
                              { l.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

// Mean of the release the channel computes over a steady tone (after one second of settling).
double meanRelease (MonoLimiterV1& limiter, double f, double fs, double amplitude)
{
    // Two seconds of tone: the first second only lets the release settle, and the second is
    // averaged.
    const auto x = dyntest::sine (f, fs, (int) (2 * fs), amplitude);
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        limiter.processSample (x[i], x[i]);
        // Reads every third step of the second half, so at 44100 Hz the mean covers 14700
        // readings; count is never zero because the tone lasts 2 fs samples.
        if (i >= (size_t) fs && i % 3 == 0)
        {
            sum += limiter.computedRelease;
            ++count;
        }
    }
    return sum / count;
}
} // namespace

TEST (Limiter, LatencyIsAWholeNumberOfSamples)
{
    struct Case { double fs; int delay; };
    // Each rate is paired with the whole-sample look-ahead that prepare must produce; for example,
    // 44.1 kHz gives 512 and 96 kHz gives 1115.
    const Case cases[] { { 44100.0, 512 }, { 48000.0, 557 }, { 96000.0, 1115 }, { 22050.0, 256 }, { 32000.0, 372 } };

    for (const auto& c : cases)
    {
        Limiter101Processor l;
        l.prepare ({ c.fs, 128, 2 });
        // The look-ahead is stored as a float but must hold an exact integer, so the delay needs
        // no fractional interpolation.
        EXPECT_EQ ((float) c.delay, l.left.lookahead);

        // A small click (far below the 0 dB threshold) comes out once, exactly `delay` samples late.
        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        // The same click goes into both channels at sample 0, so each channel must show it at the
        // same index.
        buffer.setSample (0, 0, 0.1f);
        buffer.setSample (1, 0, 0.1f);
        processLimiter (l, buffer);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int n = 0; n < buffer.getNumSamples(); ++n)
            {
                // Only index delay may be nonzero, and there the click comes out scaled to about
                // 0.937 of its input, within 0.01; any other nonzero sample in either channel
                // fails at once through ASSERT.
                if (n == c.delay)
                    EXPECT_NEAR (0.1 * 0.937, buffer.getSample (ch, n), 0.01) << c.fs;
                else
                    ASSERT_EQ (0.0f, buffer.getSample (ch, n)) << "sample " << n << " at " << c.fs;
            }
        }
    }
}

TEST (Limiter, HighFrequenciesPassFlatBelowTheThreshold)
{
    // A fractional linear-interpolated delay would cut about 7 dB near Nyquist at 48 kHz.
    for (const auto fs : { 48000.0, 44100.0, 96000.0 })
    {
        Limiter101Processor l;
        l.prepare ({ fs, 128, 1 });
        // The tone sits at 0.45 of the rate, for example 21600 Hz at 48 kHz, close to Nyquist,
        // where a fractional delay would show its loss.
        const double f = fs * 0.45;
        const int n = (int) fs * 2;
        auto x = dyntest::sine (f, fs, n, 0.1);
        auto buffer = dyntest::makeBuffer ({ x });
        processLimiter (l, buffer);
        // Measures over whole periods that fit in the final half second, after the look-ahead has
        // settled; the projection starts count samples before the end.
        const int count = dyntest::wholePeriods (f, fs, (int) fs / 2);
        const auto a = std::abs (dyntest::projection (dyntest::channelOf (buffer, 0), n - count, count, f, fs));
        // The 0.1 tone must come out within 0.05 dB of its input level.
        EXPECT_NEAR (0.0, dyntest::toDb (a / 0.1), 0.05) << fs;
    }
}

TEST (Limiter, PeaksNeverExceedTheCeiling)
{
    struct Case { float ceilingDb; double amplitude; float inputDb; };
    // Each case drives the limiter well above its ceiling, either through the raw amplitude (10)
    // or through input gain (+20 or +40 dB on an amplitude of 1).
    const Case cases[] { { 0.0f, 10.0, 0.0f }, { -6.0f, 10.0, 0.0f }, { 0.0f, 1.0, 20.0f }, { -20.0f, 1.0, 40.0f } };

    for (const auto fs : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            Limiter101Processor l;
            // These parameters are set before prepare, so prepare has to keep them.
            l.parameterChanged ("ceiling", c.ceilingDb);
            l.parameterChanged ("input", c.inputDb);
            l.prepare ({ fs, 128, 2 });

            auto x = dyntest::sine (1000.0, fs, (int) fs, c.amplitude);
            // Channel 1 gets seeded noise, so the test covers a tone and a noisy channel together.
            auto drums = dyntest::noise ((int) fs, c.amplitude, 3);
            auto buffer = dyntest::makeBuffer ({ x, drums });
            processLimiter (l, buffer);

            // Converts the ceiling from dB to linear: -6 dB gives about 0.501 and -20 dB gives
            // 0.1.
            const auto limit = std::pow (10.0, c.ceilingDb / 20.0);
            // This magnitude spans both channels and the whole buffer, look-ahead start included,
            // and allows only a relative 1e-6 of overshoot.
            EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), limit * (1.0 + 1e-6)) << c.ceilingDb;
            // And it is limiting, not muting: the tone stays near the ceiling.
            EXPECT_GT (buffer.getMagnitude (0, (int) fs / 2, (int) fs / 2), 0.7 * limit);
        }
    }
}

TEST (Limiter, CeilingScalesTheLimitedOutput)
{
    auto run = [] (float ceilingDb)
    {
        Limiter101Processor l;
        l.parameterChanged ("ceiling", ceilingDb);
        l.prepare ({ 44100.0, 128, 2 });
        auto x = dyntest::noise (20000, 3.0, 7);
        auto buffer = dyntest::makeBuffer ({ x, x });
        processLimiter (l, buffer);
        return buffer;
    };

    // The -100 dB and -1000 dB runs both set a ceiling low enough that the output must be exactly
    // zero.
    const auto unity = run (0.0f), six = run (-6.0f), off = run (-100.0f), below = run (-1000.0f);
    for (int n = 0; n < 20000; n += 7)
    {
        // At every checked sample, the -6 dB run must equal the 0 dB run times 0.501187, so the
        // ceiling acts as a plain output gain applied after the limiting.
        ASSERT_NEAR (unity.getSample (0, n) * 0.501187f, six.getSample (0, n), 1e-6f);
        ASSERT_EQ (0.0f, off.getSample (1, n));
        ASSERT_EQ (0.0f, below.getSample (1, n));
    }
}

TEST (Limiter, CeilingChangeRampsOverTwentyMilliseconds)
{
    Limiter101Processor l;
    l.prepare ({ 48000.0, 128, 1 });
    // The ceiling is set after prepare, so the output glides from 0 dB toward silence instead of
    // jumping.
    l.parameterChanged ("ceiling", -100.0f);

    juce::AudioBuffer<float> buffer (1, 4096);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);      // comes out after the 557-sample look-ahead
    // 960 samples is 20 ms at 48 kHz, so this click leaves the delay at 1057, after the ramp has
    // ended.
    buffer.setSample (0, 500, 0.5f);    // comes out at 1057, after the 960-sample ramp
    processLimiter (l, buffer);
    // The first click leaves at 557, when 558 of the 960 ramp steps have passed: 0.5 x 0.937 x (1
    // - 558/960) is about 0.196.
    EXPECT_NEAR (0.5 * 0.937 * (1.0 - 558.0 / 960.0), buffer.getSample (0, 557), 0.02);
    EXPECT_EQ (0.0f, buffer.getSample (0, 1057));
}

TEST (Limiter, ReleaseLengthensWithLowFrequencyContent)
{
    const double fs = 44100.0;
    MonoLimiterV1 low, high;
    for (auto* l : { &low, &high })
    {
        l->setParameter (MonoLimiterV1::sensitivityParameter, 0.5f);
        // A low sensitivity of 0.225 weights the low-passed RMS by 4000 x 0.225 = 900 in the
        // release, as the full-scan test writes out.
        l->setParameter (MonoLimiterV1::lowSensitivityParameter, 0.225f); // sensitivity 50
        l->prepare ((float) fs);
    }

    const auto at50 = meanRelease (low, 50.0, fs, 0.5);
    const auto at5k = meanRelease (high, 5000.0, fs, 0.5);

    // 100 + 900 x the low-passed RMS: a 50 Hz tone passes the 60 Hz one-pole, 5 kHz barely does.
    EXPECT_GT (at50, 220.0);
    // The upper bound is the release if the 50 Hz tone passed the low-pass untouched: 100 + 900 x
    // 0.354 (the RMS of a 0.5 sine), about 418.
    EXPECT_LT (at50, 100.0 + 900.0 * 0.5 / std::sqrt (2.0));
    EXPECT_GT (at5k, 100.0);
    // A 5 kHz tone lifts the release only slightly above its base of 100.
    EXPECT_LT (at5k, 105.0);

    // After a long silence the release is back at the base, doubled when soft.
    for (int n = 0; n < (int) fs * 3; ++n)
        low.processSample (0.0f, 0.0f);
    // Three seconds of zeros flush the window, so the release falls back to the base of 100.
    EXPECT_NEAR (100.0, low.computedRelease, 0.5);

    low.setParameter (MonoLimiterV1::softParameter, 1.0f);
    // A dozen samples guarantee at least one analysis with soft on, since analysis runs on every
    // third call.
    for (int n = 0; n < 12; ++n)
        low.processSample (0.0f, 0.0f);
    EXPECT_NEAR (200.0, low.computedRelease, 1.0);
    // Soft mode also sets the envelope's attack coefficient to zero.
    EXPECT_EQ (0.0f, low.core.envelope.attackCoef);   // soft: instant attack
}

TEST (Limiter, HandlerKeys)
{
    Limiter101Processor l;
    // Before any parameter arrives, the channels start with a sensitivity of 0.5 and a low
    // sensitivity of 0.225.
    EXPECT_FLOAT_EQ (0.5f, l.left.sensitivity.load());
    EXPECT_FLOAT_EQ (0.225f, l.right.lowSensitivity.load());

    l.parameterChanged ("input", 6.0f);
    // An input of +6 dB maps to a linear 1.995262, and -100 dB maps to exactly 0.
    EXPECT_NEAR (1.995262f, l.left.inputGain.load(), 1e-5f);
    l.parameterChanged ("input", -100.0f);
    EXPECT_EQ (0.0f, l.right.inputGain.load());
    l.parameterChanged ("release", 250.0f);
    EXPECT_EQ (250.0f, l.left.release.load());
    // An unknown key (here a capitalised one) and a NaN value are both ignored, so both channels
    // keep the release of 250.
    l.parameterChanged ("Release", 10.0f);
    l.parameterChanged ("release", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (250.0f, l.right.release.load());
    // A power value of 0 turns the processor off.
    l.parameterChanged ("power", 0.0f);
    EXPECT_FALSE (l.enabled.load());
    l.parameterChanged ("ceiling", -6.0f);
    // The ceiling is stored as a linear target (0.501187 for -6 dB), which the output then ramps
    // toward.
    EXPECT_NEAR (0.501187f, l.ceilingTarget.load(), 1e-6f);
}

TEST (Limiter, CoreIsAHardKneeLimiterAtZeroDecibels)
{
    MonoLimiterV1 l;
    EXPECT_TRUE (l.core.sidechainFilterEnabled);
    EXPECT_EQ (1, l.core.model);
    EXPECT_EQ (0.0f, l.core.threshold);
    EXPECT_EQ (24.0f, l.core.ratio);
    EXPECT_NEAR (-1.000001f, l.core.slope, 1e-6f);
    EXPECT_EQ (0.0f, l.core.knee);
    EXPECT_EQ (7, l.core.sidechainFilter.type);
    EXPECT_EQ (80.0f, l.core.sidechainFilter.frequency);
    EXPECT_EQ (6.0f, l.core.sidechainFilter.gain);

    l.prepare (44100.0f);
    // At 44.1 kHz the analysis window is 256 samples, and the RMS buffer holds twice that, 512.
    EXPECT_EQ (256, l.windowLength);
    EXPECT_EQ (512, l.rmsBuffer.getNumSamples());
    EXPECT_FLOAT_EQ (0.93703604f, l.core.envelope.state);
}

TEST (Limiter, FirstAnalysisOnTheFourthCallThenEveryThird)
{
    MonoLimiterV1 l;
    l.prepare (44100.0f);
    // The counter steps 1, 2, 3 and wraps to 1; the call made while it reads 3 is the one that
    // analyses, and the scan tests rely on this.
    const int expected[] { 1, 2, 3, 1, 2, 3, 1 };
    for (const auto e : expected)
    {
        l.processSample (0.1f, 0.1f);
        EXPECT_EQ (e, l.analysisCounter);
    }
}

TEST (Limiter, MonoBlockRunsOnlyTheLeftChannel)
{
    Limiter101Processor l;
    l.prepare ({ 48000.0, 128, 1 });
    auto x = dyntest::noise (1000, 2.0, 8);
    auto buffer = dyntest::makeBuffer ({ x });
    processLimiter (l, buffer);
    // With a one-channel block only the left limiter advances; the right one keeps its counter and
    // write position at zero.
    EXPECT_GT (l.left.analysisCounter, 0);
    EXPECT_EQ (0, l.right.analysisCounter);
    EXPECT_EQ (0, l.right.writePos);
    EXPECT_EQ (1, l.numChannels);
}

TEST (Limiter, ProcessSampleBeforePrepareStaysInsideItsBuffers)
{
    MonoLimiterV1 l;
    EXPECT_FALSE (l.isPrepared());
    // Before prepare, every output is exactly zero and the write position never moves.
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (0.0f, l.processSample (0.9f, 0.9f));
    EXPECT_EQ (0, l.writePos);

    // A zero, negative, NaN or 10 Hz rate must each leave the limiter unprepared and silent.
    for (const auto bad : { 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), 10.0f })
    {
        MonoLimiterV1 u;
        u.prepare (bad);
        EXPECT_FALSE (u.isPrepared()) << bad;
        EXPECT_EQ (0.0f, u.processSample (0.5f, 0.5f));
    }
}

TEST (Limiter, ALowerRateAfterAHigherOneKeepsTheWritePositionInRange)
{
    MonoLimiterV1 l;
    l.prepare (96000.0f);
    for (int n = 0; n < 500; ++n)
        l.processSample (0.3f, 0.3f);
    // After 500 samples at 96 kHz, the write position sits at 128 or later, past where a 22.05 kHz
    // window may end.
    ASSERT_GE (l.writePos, 128);

    // Preparing at the lower rate must pull the write position back inside the shorter window, and
    // the loop below checks that it stays there.
    l.prepare (22050.0f);
    EXPECT_LT (l.writePos, l.windowLength);
    for (int n = 0; n < 2000; ++n)
    {
        ASSERT_TRUE (std::isfinite (l.processSample (0.3f, 0.3f)));
        ASSERT_LT (l.writePos, l.windowLength);
    }
}

TEST (Limiter, BlockSplitsGiveTheSameOutput)
{
    const auto left = dyntest::noise (8000, 3.0, 31), right = dyntest::noise (8000, 2.0, 32);
    auto make = []
    {
        auto l = std::make_unique<Limiter101Processor>();
        l->parameterChanged ("input", 6.0f);
        l->prepare ({ 48000.0, 512, 2 });
        return l;
    };
    auto process = [] (Limiter101Processor& l, juce::dsp::AudioBlock<float>& block)
    { l.process (juce::dsp::ProcessContextReplacing<float> (block)); };

    // The output from one whole block must match the output from every split that blockSplits
    // gives, so no state may depend on block boundaries.
    EXPECT_TRUE (vantrel::test::splitsMatchOneBlock (dyntest::makeBuffer ({ left, right }),
                                                     vantrel::test::blockSplits (8000), make, process));
}

TEST (Limiter, ReleaseFollowsAFullScanOfTheWindow)
{
    // The release from a plain scan of the three buffers' first `windowLength` samples, in double.
    auto scanned = [] (MonoLimiterV1& l)
    {
        double squares = 0.0, lows = 0.0, peak = 0.0;
        for (int i = 0; i < l.windowLength; ++i)
        {
            squares += (double) l.rmsBuffer.getSample (0, i) * l.rmsBuffer.getSample (0, i);
            lows += (double) l.lowBuffer.getSample (0, i) * l.lowBuffer.getSample (0, i);
            peak = std::max (peak, (double) std::abs (l.peakBuffer.getSample (0, i)));
        }
        const double rms = std::sqrt (squares / l.windowLength);
        // Crest is rms/peak, taken as 0 on an all-zero window to avoid dividing by zero.
        const double crest = peak > 0.0 ? rms / peak : 0.0;
        const double base = l.release.load();
        // With a base of 100, a crest of 0.5 and a weight of 0.5, this adds 3.2 x 100 x 0.5 x 0.5
        // x 10 = 800, giving 900 before the soft doubling and the low term.
        double release = base + 3.2 * base * crest * l.crestAmount.load() * 10.0;
        if (l.soft.load())
            release *= 2.0;
        return release + 4000.0 * std::sqrt (lows / l.windowLength) * l.lowSensitivity.load();
    };

    // Loud bursts (the running sums must not keep their rounding), near-silence, a bass tone, a
    // single spike (the peak must leave the window on time), and a rate change in between.
    std::vector<std::vector<float>> pieces;
    // Noise at amplitude 1000 followed by noise at 1e-4, so any rounding left over from the loud
    // part would show against the small values.
    pieces.push_back (dyntest::noise (3000, 1000.0, 41));
    pieces.push_back (dyntest::noise (3000, 1.0e-4, 42));
    pieces.push_back (dyntest::sine (40.0, 48000.0, 5000, 0.8));
    // A low floor with a single 0.9 spike, so the peak must drop out exactly when the spike leaves
    // the window.
    std::vector<float> spike (2000, 0.01f);
    spike[100] = 0.9f;
    pieces.push_back (spike);

    // Crest weights per piece: the peak and the sum of squares are kept only while a weight is set.
    struct Case { std::vector<float> crest; float low; bool soft; };
    // The last case cycles five crest weights over twelve pieces (four pieces at each of three
    // rates), turning the weight on and off mid-stream.
    const Case cases[] { { { 0.0f }, 0.225f, false }, { { 0.5f }, 0.45f, false }, { { 2.0f }, 0.0f, true },
                         { { 0.0f, 0.5f, 0.0f, 2.0f, 1.0f }, 0.225f, false } };

    for (const auto& c : cases)
    {
        MonoLimiterV1 l;
        l.setParameter (MonoLimiterV1::lowSensitivityParameter, c.low);
        l.setParameter (MonoLimiterV1::softParameter, c.soft ? 1.0f : 0.0f);
        l.prepare (96000.0f);

        int checked = 0;
        size_t pieceCount = 0;
        for (const auto rate : { 96000.0f, 22050.0f, 48000.0f })
        {
            // Re-preparing mid-run at 22.05 kHz and 48 kHz checks that rate changes keep the
            // buffers consistent with the scan.
            l.prepare (rate);
            for (const auto& piece : pieces)
            {
                l.setParameter (MonoLimiterV1::crestAmountParameter, c.crest[pieceCount++ % c.crest.size()]);
                for (const auto x : piece)
                {
                    // The counter is read before the call, because only calls made while it reads
                    // 3 analyse; computedRelease is compared right after those calls.
                    const bool analyses = l.analysisCounter >= 3;
                    l.processSample (x, x);
                    if (! analyses)
                        continue;
                    const auto expected = scanned (l);
                    // The tolerance is relative 1e-5 plus an absolute 1e-4.
                    ASSERT_NEAR (expected, l.computedRelease, 1.0e-5 * expected + 1.0e-4)
                        << "crest " << l.crestAmount.load() << " at " << rate << ", check " << checked;
                    ++checked;
                }
            }
        }
        // About 13000 samples per rate, analysed one call in three, over three rates, give roughly
        // 13000 checks.
        EXPECT_GT (checked, 10000);
    }
}

TEST (Limiter, ReleaseAfterAHugeBurstFollowsTheQuietWindow)
{
    // A loud bass stops at once (a sample whose doubling overflows restarts the 60 Hz low-pass) and
    // leaves the window before it wraps: the release of the quiet window after it must come from
    // the quiet samples alone (a running sum would keep the loud squares' rounding, about 1e-16 of
    // them). Checked at every analysis against a scan in double.
    struct Case
    {
        float rate, loud;
    };
    const Case cases[] { { 48000.0f, 1.0e3f }, { 48000.0f, 1.0e6f }, { 96000.0f, 1.0e9f }, { 22050.0f, 1.0e12f },
                         { 192000.0f, 3.0e4f } };

    for (const auto& c : cases)
    {
        MonoLimiterV1 l;
        l.setParameter (MonoLimiterV1::lowSensitivityParameter, 0.225f);
        l.prepare (c.rate);
        const auto window = l.windowLength;
        // Three and a third windows of loud 40 Hz bass, so the burst ends partway into a window.
        auto loud = dyntest::sine (40.0, c.rate, window * 3 + window / 3, c.loud);
        auto quiet = dyntest::noise (window * 4, 1.0e-3, 43);
        // The first quiet sample is close to the float maximum, so doubling it overflows, which
        // the note above says restarts the low-pass.
        quiet[0] = 3.0e38f;
        for (const auto x : loud)
            l.processSample (x, x);

        int checked = 0;
        for (const auto x : quiet)
        {
            // Same rule as before: only a call made while the counter reads 3 produces a new
            // release.
            const bool analyses = l.analysisCounter >= 3;
            l.processSample (x, x);
            if (! analyses)
                continue;
            double lows = 0.0;
            for (int i = 0; i < window; ++i)
                lows += (double) l.lowBuffer.getSample (0, i) * l.lowBuffer.getSample (0, i);
            // The expected value has no crest term, so the release must be the base of 100 plus
            // 900 times the RMS of the low buffer.
            const double expected = 100.0 + 900.0 * std::sqrt (lows / window);
            ASSERT_NEAR (expected, l.computedRelease, 2.0e-6 * expected)
                << "at " << c.rate << " after " << c.loud << ", check " << checked;
            ++checked;
        }
        // Four windows of quiet, analysed every third sample, give about 4/3 of a window's worth
        // of checks.
        EXPECT_GT (checked, window);
    }
}

TEST (Limiter, OnsetGainIsThePowerOfTheEnvelopeRatios)
{
    // gain = max (1, fast / slow)^slowPower x max (1, long / slow)^longPower, from the envelopes the
    // detector exposes; the limiter's (-1, 0) is min (1, slow / fast).
    struct Case { float slowPower, longPower; };
    // The first case is the limiter's (-1, 0); (0, 0) must give a gain of exactly 1, and the rest
    // cover both signs of each power.
    const Case cases[] { { -1.0f, 0.0f }, { -0.5f, 0.3f }, { 1.0f, -1.0f }, { 0.0f, 0.0f }, { -2.0f, 1.0f } };
    auto x = dyntest::noise (20000, 1.0, 77);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] *= (float) std::exp (-(double) (n % 4000) / 500.0);   // onsets every 4000 samples

    for (const auto& c : cases)
    {
        LimiterTransProcessorSample gate;
        gate.prepare (48000.0f);
        int onsets = 0;
        for (const auto v : x)
        {
            const auto y = gate.process (v, c.slowPower, c.longPower, 1.0f);
            const double slow = gate.slowEnvelope, fast = gate.fastEnvelope, slowLong = gate.longEnvelope;
            // A zero slow envelope makes both ratios 0, which max(1, ...) turns into 1, so the
            // expected gain is then 1.
            const double r1 = slow > 0.0 ? fast / slow : 0.0, r2 = slow > 0.0 ? slowLong / slow : 0.0;
            const double expected = std::pow (std::max (1.0, r1), (double) c.slowPower)
                                  * std::pow (std::max (1.0, r2), (double) c.longPower);
            ASSERT_NEAR (expected, gate.gain, 2.0e-6 * expected) << c.slowPower << " " << c.longPower;
            // The output must be the input times the gain, with a tiny absolute floor for products
            // near zero.
            ASSERT_NEAR (expected * v, y, 2.0e-6 * std::abs (expected * v) + 1.0e-30);
            if (c.slowPower == -1.0f && c.longPower == 0.0f)
            {
                ASSERT_NEAR (std::min (1.0, slow / fast), gate.gain, 2.0e-6);
            }
            // For the (-1, 0) case, a gain below 0.5 means the fast envelope exceeds twice the
            // slow one.
            onsets += gate.gain < 0.5f ? 1 : 0;
        }
        if (c.slowPower == -1.0f)
        {
            EXPECT_GT (onsets, 10);   // the onsets lower the key
        }
    }
}

TEST (Limiter, OnsetKeysInBlocksMatchTheOnsetGateSampleBySample)
{
    // The split form (states per sample, square roots and divisions over the block) against
    // `process` with the limiter's powers, bit for bit: decaying noise with onsets, silence,
    // non-finite and absurd samples, at several rates and before any prepare.
    auto x = dyntest::noise (5000, 2.0, 91);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] *= (float) std::exp (-(double) (n % 1200) / 300.0);
    std::fill (x.begin() + 3000, x.begin() + 3500, 0.0f);
    const float specials[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3.0e38f, -1.0e30f, 1.0e-40f };
    for (size_t k = 0; k < std::size (specials); ++k)
        x[4000 + 37 * k] = specials[k];
    // From zero states, inputs so small that the slow state stays 0 while the fast one does not.
    x[0] = 1.0e-42f;
    x[1] = 3.0e-41f;
    x[2] = 2.0e-40f;

    // Compares bit patterns, so NaN matches NaN and +0 differs from -0, which == would not give.
    auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    for (const auto fs : { 0.0f, 22050.0f, 48000.0f, 192000.0f })
    {
        LimiterTransProcessorSample single, split;
        single.prepare (fs);   // 0: left unprepared
        split.prepare (fs);
        for (auto* g : { &single, &split })
            g->slowState = g->fastState = g->longState = 0.0f;

        // Block lengths cycle through these seven sizes (102 samples per cycle), covering a length
        // of 1 and uneven sizes.
        const int lengths[] { 4, 1, 3, 5, 64, 17, 8 };
        size_t start = 0;
        for (int b = 0; start < x.size(); ++b)
        {
            const auto n = std::min ((size_t) lengths[b % 7], x.size() - start);
            std::vector<float> slow (n), fast (n), keys (n);
            for (size_t i = 0; i < n; ++i)
            {
                // The split form first advances the states one sample at a time and records them,
                // then computes every key of the block in one call.
                split.stepStates (x[start + i]);
                slow[i] = split.slowState;
                fast[i] = split.fastState;
            }
            LimiterTransProcessorSample::onsetKeys (slow.data(), fast.data(), x.data() + start, keys.data(), (int) n);
            // Envelopes are settled once per block, after the keys.
            split.settleEnvelopes();

            for (size_t i = 0; i < n; ++i)
            {
                // The single form runs with the limiter's powers (-1, 0) and a last argument of 1.
                const auto expected = single.process (x[start + i], -1.0f, 0.0f, 1.0f);
                ASSERT_TRUE (sameBits (expected, keys[i])) << "sample " << start + i << " at " << fs << ": "
                                                           << expected << " against " << keys[i];
            }
            // After each block, the exposed envelopes and gain of both forms must also match bit
            // for bit.
            for (const auto& [a, b2] : { std::pair { single.slowEnvelope, split.slowEnvelope },
                                        std::pair { single.fastEnvelope, split.fastEnvelope },
                                        std::pair { single.longEnvelope, split.longEnvelope },
                                        std::pair { single.gain, split.gain } })
                ASSERT_TRUE (sameBits (a, b2)) << fs;
            start += n;
        }
    }
}
