// The drum compressor and its core: static curve, ballistics, link, mix, meter, parameter faults.
#include "DynamicsTestSupport.h"
#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
using Core = AnalogCompressorV2;

// The drum compressor's wrapper set-up: feed-forward, tcm 0, peak detector, no sidechain filter, linked.
void setUpDrumCompressor (AnalogCompressorModel& m, float threshold, float ratio, float attack, float release,
                          float knee)
{
    // Keys go in through parameterChanged before prepare, one at a time; hold 0, makeup 1 and mix
    // 1 leave the output as the input times the gain reduction alone, which is what the
    // steady-state tests divide back out. Keys are case-sensitive (see KeysAreCaseSensitive…), so
    // these lowercase spellings matter.
    m.parameterChanged ("model", 0.0f);
    m.parameterChanged ("tcm", 0.0f);
    m.parameterChanged ("pdm", 0.0f);
    m.parameterChanged ("filter", 0.0f);
    m.parameterChanged ("linked", 1.0f);
    m.parameterChanged ("threshold", threshold);
    m.parameterChanged ("ratio", ratio);
    m.parameterChanged ("attack", attack);
    m.parameterChanged ("release", release);
    m.parameterChanged ("hold", 0.0f);
    m.parameterChanged ("knee", knee);
    m.parameterChanged ("makeup", 1.0f);
    m.parameterChanged ("mix", 1.0f);
}

void processModel (AnalogCompressorModel& m, juce::AudioBuffer<float>& buffer)
{
    // The block views the buffer's own channels and the context is replacing, so after the call
    // the buffer holds the processed output that the tests read back.
    juce::dsp::AudioBlock<float> block (buffer);
    m.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// The standard soft-knee gain computer, written out independently for the expected values.
double softKnee (double level, double threshold, double ratio, double knee)
{
    // Worked example at threshold -20, ratio 4, knee 1: slope is 1/4 - 1 = -0.75; a level of -20
    // gives over 0, inside the knee, so -0.75 x 0.5^2 / 2 = -0.09375 dB; a level of -10 gives over
    // 10, above the knee, so -7.5 dB.
    const double over = level - threshold;
    const double slope = 1.0 / ratio - 1.0;
    // Below the lower knee edge there is no gain change; at -20.5 dB, 2 x over is exactly -1,
    // which is not below -1, so that level falls to the knee branch and gives -0.75 x 0^2 = 0.
    if (2.0 * over < -knee)
        return 0.0;
    // Inside the knee the gain is a parabola that joins 0 at the lower edge and the straight slope
    // at the upper edge.
    if (2.0 * std::abs (over) <= knee)
        return slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    return slope * over;
}
} // namespace

TEST (Compressor, SoftKneeCurveMatchesTheStandardGainComputer)
{
    // Threshold -20 dB, ratio 4, knee 1 dB.
    struct Case { double level, expectedDb; };
    // The -19.8 entry's 0.0 is not used: it is replaced below by the curve's own value, -0.75 x
    // 0.7^2 / 2 = -0.18375 dB.
    const Case cases[] { { -30.0, 0.0 }, { -20.5, 0.0 }, { -20.0, -0.09375 }, { -19.8, 0.0 }, { -10.0, -7.5 }, { 0.0, -15.0 } };

    // The same steady-state curve must hold at every sample rate, so the rate must not leak into
    // the static gain.
    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
    {
        AnalogCompressorModel m;
        setUpDrumCompressor (m, -20.0f, 4.0f, 1.0f, 20.0f, 1.0f);
        m.prepare ({ fs, 512, 2 });

        for (const auto& c : cases)
        {
            // Only the -19.8 case takes its expectation from softKnee; every other case takes it
            // from the table, which the next line checks against the helper.
            const double expected = c.level == -19.8 ? softKnee (-19.8, -20.0, 4.0, 1.0) : c.expectedDb;
            EXPECT_NEAR (expected, softKnee (c.level, -20.0, 4.0, 1.0), 1e-12);

            // A steady input: the peak envelope settles on the input level.
            const auto amplitude = (float) std::pow (10.0, c.level / 20.0);
            // One second of a constant level per case; the model is reused across cases, so each
            // second must also release or attack away from the previous case's state before the
            // last sample is read.
            juce::AudioBuffer<float> buffer (2, (int) fs);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), amplitude, buffer.getNumSamples());
            processModel (m, buffer);

            for (int ch = 0; ch < 2; ++ch)
            {
                // Dividing the last output sample by the input amplitude leaves just the applied
                // gain; both channels get the same value because the set-up is linked and the
                // inputs are equal.
                const auto gainDb = dyntest::toDb (buffer.getSample (ch, buffer.getNumSamples() - 1) / amplitude);
                EXPECT_NEAR (expected, gainDb, 1e-3) << "level " << c.level << " dB at " << fs << " Hz";
            }
        }
    }
}

TEST (Compressor, RatioSlopesIncludingTheLimiterCurve)
{
    // Hard knee, threshold 0: a level 10 dB over gives slope x 10 dB.
    struct Case { float ratio; double slope; };
    // The expected slope is 1/ratio - 1 below 24, e.g. 23.9 gives -0.958159; from 24 upward the
    // slope is pinned at -1.000001; ratios at or below 1, including 0 and 0.25, give no slope.
    const Case cases[] {
        { 4.0f, -0.75 },          { 2.0f, -0.5 },          { 23.9f, -0.95815897 },
        { 24.0f, -1.0000010 },    { 30.0f, -1.0000010 },   { 1000.0f, -1.0000010 },
        { -30.0f, -1.0920 },      { 1.0f, 0.0 },
        { 0.0f, 0.0 },            // ratio 0 would be an infinite slope: taken as 1
        { 0.25f, 0.0 },           // expansion ratios are taken as 1
    };

    for (const auto& c : cases)
    {
        AnalogCompressorV2 core;
        core.applyParameter (Core::kneeParameter, 0.0f);
        core.applyParameter (Core::ratioParameter, 1.5f); // move away from the constructed ratio first
        core.applyParameter (Core::ratioParameter, c.ratio);
        EXPECT_NEAR (c.slope, core.slope, 2e-4) << "ratio " << c.ratio;
        // With a hard knee and threshold 0, a level 10 dB over gives slope x 10, e.g. -7.5 dB for
        // ratio 4.
        EXPECT_NEAR (c.slope * 10.0, core.computeGain (10.0f), 2e-3) << "ratio " << c.ratio;
        // A level under the threshold must give exactly 0 dB for every ratio, the negative one
        // included.
        EXPECT_EQ (0.0f, core.computeGain (-10.0f));
    }
}

TEST (Compressor, AttackReachesOneMinusEToTheMinusTwoAfterTheAttackTime)
{
    struct Case { double fs; float attackMs; };
    const Case cases[] { { 44100.0, 10.0f }, { 48000.0, 10.0f }, { 96000.0, 1.0f }, { 32000.0, 25.0f }, { 22050.0, 20.0f } };

    for (const auto& c : cases)
    {
        AnalogCompressorModel m;
        setUpDrumCompressor (m, -40.0f, 4.0f, c.attackMs, 100.0f, 1.0f);
        m.prepare ({ c.fs, 512, 2 });

        // The attack time in samples, e.g. 10 ms at 44100 Hz is 441 samples.
        const int n = (int) std::lround (c.attackMs * c.fs / 1000.0);
        const float level = 0.5f;
        juce::AudioBuffer<float> buffer (2, n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, n);
        processModel (m, buffer);

        // After exactly the attack time the envelope is at 1 - e^-2, about 0.8647 of the level, so
        // 0.5 gives about 0.4323: the time constant is half the attack time.
        const auto expected = level * (1.0 - std::exp (-2.0));
        for (auto* core : m.stereoCompressor.compressors)
            EXPECT_NEAR (expected, core->envelope.state, 1e-4 * expected) << c.fs << " Hz, " << c.attackMs << " ms";

        // One sample later it has moved on by one more step of the same exponential.
        juce::AudioBuffer<float> one (2, 1);
        one.setSample (0, 0, level);
        one.setSample (1, 0, level);
        processModel (m, one);
        // For 441 samples the next value is 0.5 x (1 - e^(-2 x 442 / 441)); only channel 0 is
        // checked since both cores see the same input.
        const auto next = level * (1.0 - std::exp (-2.0 * (n + 1) / n));
        EXPECT_NEAR (next, m.stereoCompressor.compressors[0]->envelope.state, 1e-5 * expected);
        // Makes sure the one-sample step is larger than the tolerance, so a frozen envelope could
        // not pass the previous check.
        EXPECT_GT (next - expected, 2e-5 * expected);
    }
}

TEST (Compressor, HoldFreezesTheEnvelopeForItsLength)
{
    const double fs = 48000.0;
    AnalogCompressorModel m;
    setUpDrumCompressor (m, -40.0f, 4.0f, 10.0f, 10.0f, 1.0f);
    // 5 ms at 48000 Hz is 240 samples.
    m.parameterChanged ("hold", 5.0f);   // 240 samples
    m.prepare ({ fs, 512, 2 });

    // A short burst: every sample of it is still in the attack, which (re)starts the hold.
    juce::AudioBuffer<float> burst (2, 20);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (burst.getWritePointer (ch), 0.5f, burst.getNumSamples());
    processModel (m, burst);

    auto& core = *m.stereoCompressor.compressors[0];
    const auto held = core.envelope.state;
    // With a 10 ms attack (480 samples), 20 samples reach 0.5 x (1 - e^(-1/12)), about 0.040.
    ASSERT_NEAR (0.5 * (1.0 - std::exp (-2.0 * 20.0 / 480.0)), held, 1e-5);

    juce::AudioBuffer<float> silence (2, 1);
    // Each of the 240 held samples must leave the state bit-identical, checked one single-sample
    // block at a time.
    for (int i = 0; i < 240; ++i)
    {
        silence.clear();
        processModel (m, silence);
        ASSERT_EQ (held, core.envelope.state) << "sample " << i;
    }

    silence.clear();
    processModel (m, silence);
    // The sample after the hold takes one release step: the state is multiplied by e^(-2 / 480)
    // for a 10 ms release.
    EXPECT_NEAR (held * std::exp (-2.0 / (10.0 * fs / 1000.0)), core.envelope.state, 1e-6);
}

TEST (Compressor, ReleaseFollowsItsTimeConstant)
{
    const double fs = 44100.0;
    AnalogCompressorModel m;
    // Attack 0.1 ms lets the envelope sit on 0.5 well before the 4410-sample (100 ms) block ends,
    // so the release starts from a known value.
    setUpDrumCompressor (m, -40.0f, 4.0f, 0.1f, 50.0f, 1.0f);
    m.prepare ({ fs, 512, 2 });

    juce::AudioBuffer<float> buffer (2, 4410);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, buffer.getNumSamples());
    processModel (m, buffer);

    // 0.05 x 44100 = 2205 samples.
    const int n = (int) std::lround (0.05 * fs);   // the release time
    juce::AudioBuffer<float> silence (2, n);
    silence.clear();
    processModel (m, silence);
    // After the release time the envelope has fallen to e^-2 of its start, 0.5 x 0.1353, about
    // 0.0677.
    EXPECT_NEAR (0.5 * std::exp (-2.0), m.stereoCompressor.compressors[1]->envelope.state, 1e-4);
}

TEST (Compressor, LinkedChannelsShareOneKeyUnlinkedDoNot)
{
    for (const bool linked : { true, false })
    {
        AnalogCompressorModel m;
        setUpDrumCompressor (m, -20.0f, 4.0f, 1.0f, 50.0f, 1.0f);
        m.parameterChanged ("linked", linked ? 1.0f : 0.0f);
        m.prepare ({ 48000.0, 512, 2 });

        // Left at about -1.9 dBFS, right at -40 dBFS, far apart so linking makes a large
        // difference on the right.
        const float loud = 0.8f, quiet = 0.01f;
        juce::AudioBuffer<float> buffer (2, 48000);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), loud, buffer.getNumSamples());
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), quiet, buffer.getNumSamples());
        processModel (m, buffer);

        const auto last = buffer.getNumSamples() - 1;
        const auto leftDb = dyntest::toDb (buffer.getSample (0, last) / loud);
        const auto rightDb = dyntest::toDb (buffer.getSample (1, last) / quiet);

        if (linked)
        {
            // Linked, the key is the mean of the two levels: (0.8 + 0.01) / 2 = 0.405, about -7.85
            // dB, 12.15 dB over the threshold, so about -9.11 dB on both channels.
            const auto expected = softKnee (dyntest::toDb ((loud + quiet) / 2.0), -20.0, 4.0, 1.0);
            EXPECT_NEAR (expected, leftDb, 1e-3);
            EXPECT_NEAR (expected, rightDb, 1e-3);
        }
        else
        {
            EXPECT_NEAR (softKnee (dyntest::toDb (loud), -20.0, 4.0, 1.0), leftDb, 1e-3);
            // Unlinked, the right channel at -40 dB is under the -20 dB threshold and passes with
            // no gain change.
            EXPECT_NEAR (0.0, rightDb, 1e-4);
        }
    }
}

TEST (Compressor, MixZeroIsBitExactDry)
{
    // The stereo processor is set up by parameter index directly, without the model wrapper, and
    // each core is reset at 48000 Hz after its parameters.
    StereoCompressorModelling stereo;
    for (auto* c : stereo.compressors)
    {
        for (const auto& [i, v] : {
                 std::pair<int, float> { Core::modelParameter, 0.0f },
                 { Core::tcmParameter, 0.0f },
                 { Core::pdmParameter, 0.0f },
                 { Core::thresholdParameter, -40.0f },
                 { Core::ratioParameter, 10.0f },
                 { Core::makeupParameter, 3.0f },
                 { Core::mixParameter, 0.0f },
             })
            c->setParameter (i, v);
        c->reset (48000.0f);
    }
    stereo.linked = true;

    const auto left = dyntest::noise (4096, 1.0, 3), right = dyntest::noise (4096, 1.0, 4);
    auto buffer = dyntest::makeBuffer ({ left, right });
    juce::dsp::AudioBlock<float> block (buffer);
    stereo.processBlock (juce::dsp::ProcessContextReplacing<float> (block), nullptr);

    for (int n = 0; n < 4096; ++n)
    {
        // Mix 0 must give the dry input bit for bit even with makeup 3 and a 10:1 ratio 40 dB
        // below full scale.
        ASSERT_EQ (left[(size_t) n], buffer.getSample (0, n));
        ASSERT_EQ (right[(size_t) n], buffer.getSample (1, n));
    }
    // The meter still reports reduction, so a dry mix does not skip the detector.
    EXPECT_GT (stereo.gainReductionMeter.load(), 0.1f);   // the detector still ran
}

TEST (Compressor, MixChangeRampsOverTwentyMillisecondsAfterReset)
{
    for (const auto fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        AnalogCompressorV2 core;
        core.applyParameter (Core::modelParameter, 0.0f);
        core.applyParameter (Core::thresholdParameter, 0.0f);
        core.applyParameter (Core::makeupParameter, 2.0f); // makeup x2, no reduction for small inputs: out = (1 + mix) x
        // reset sets the ramp length; setParameter afterwards starts the ramp from the mix of 1
        // that the core holds to 0.
        core.reset (fs);
        core.setParameter (Core::mixParameter, 0.0f);

        // Ramp length in samples: 882 at 44100 Hz, 960 at 48000 Hz, 1920 at 96000 Hz.
        const int steps = (int) std::floor (fs * 0.02f);
        for (int n = 1; n <= steps + 10; ++n)
        {
            const auto y = core.process (0.01f);
            // With out = (1 + mix) x and x = 0.01, the current mix is y / 0.01 - 1.
            const auto mix = y / 0.01f - 1.0f;
            // The ramp is linear: at 48000 Hz step 480 the mix is 1 - 480 / 960 = 0.5, so the
            // output is 0.015; from step 960 on it stays at 0.
            const auto expected = n < steps ? 1.0f - (float) n / (float) steps : 0.0f;
            ASSERT_NEAR (expected, mix, 2e-4) << "step " << n << " at " << fs;
        }
    }

    // Before the first reset the ramp length is 0: the mix jumps.
    AnalogCompressorV2 fresh;
    fresh.applyParameter (Core::modelParameter, 0.0f);
    fresh.applyParameter (Core::thresholdParameter, 0.0f);
    fresh.applyParameter (Core::makeupParameter, 2.0f);
    fresh.setParameter (Core::mixParameter, 0.0f);
    // Without a reset the new mix takes effect on the first sample, so makeup 2 with mix 0 gives
    // the input unchanged.
    EXPECT_FLOAT_EQ (0.01f, fresh.process (0.01f));
}

TEST (Compressor, MeterShowsTheReductionAndFallsWithTheReleaseOnSilence)
{
    const double fs = 48000.0;
    AnalogCompressorModel m;
    setUpDrumCompressor (m, -20.0f, 4.0f, 1.0f, 50.0f, 1.0f);
    m.prepare ({ fs, 128, 2 });

    juce::AudioBuffer<float> loud (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loud.getWritePointer (ch), 1.0f, loud.getNumSamples());
    processModel (m, loud);

    // 0 dBFS is 20 dB over the threshold at ratio 4, so -15 dB; the meter shows 1 minus the linear
    // gain, 1 - 0.1778 = 0.822.
    const auto reduction = 1.0 - std::pow (10.0, -15.0 / 20.0);   // -15 dB at 0 dBFS
    EXPECT_NEAR (reduction, m.stereoCompressor.gainReductionMeter.load(), 1e-3);

    // Silence: the held value drops to 0 at the next 2 ms update, the meter falls with 200 ms.
    const int n = (int) (0.2 * fs);
    juce::AudioBuffer<float> silence (2, n);
    silence.clear();
    processModel (m, silence);
    // The fall starts 96 samples (2 ms) in, so the meter is 0.822 x e^(-9504 / 9600), about 0.305;
    // the tolerance of 0.01 allows for the update grid.
    const auto expected = reduction * std::exp (-1.0 * (n - 0.002 * fs) / (0.2 * fs));
    EXPECT_NEAR (expected, m.stereoCompressor.gainReductionMeter.load(), 0.01);

    // The meter is what the cores show at the end of the block.
    auto& cs = m.stereoCompressor.compressors;
    // With two channels the meter is the mean of the two cores' reductions, not the larger one.
    EXPECT_FLOAT_EQ ((cs[0]->gainReduction + cs[1]->gainReduction) * 0.5f, m.stereoCompressor.gainReductionMeter.load());
}

TEST (Compressor, MonoBlockRunsOnlyTheFirstCore)
{
    AnalogCompressorModel m;
    setUpDrumCompressor (m, -20.0f, 4.0f, 1.0f, 50.0f, 1.0f);
    // Prepared for one channel, so the stereo processor sees a one-channel block.
    m.prepare ({ 48000.0, 512, 1 });

    juce::AudioBuffer<float> mono (1, 4800);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 1.0f, mono.getNumSamples());
    processModel (m, mono);

    auto& cs = m.stereoCompressor.compressors;
    EXPECT_GT (cs[0]->envelope.state, 0.9f);
    // The second core never processes a sample, so its envelope keeps its initial 0.
    EXPECT_EQ (0.0f, cs[1]->envelope.state);
    // With one channel the meter is the first core's reduction alone, not averaged with the idle
    // core.
    EXPECT_FLOAT_EQ (cs[0]->gainReduction, m.stereoCompressor.gainReductionMeter.load());
}

TEST (Compressor, KeysAreCaseSensitiveAndUnknownKeysChangeNothing)
{
    AnalogCompressorModel m;
    // Wrong case and unknown keys; the one-sample block afterwards runs the model so that any
    // applied change would reach the core.
    m.parameterChanged ("Ratio", 2.0f);
    m.parameterChanged ("THRESHOLD", -30.0f);
    m.parameterChanged ("nothing", 1.0f);
    juce::AudioBuffer<float> b (2, 1);
    b.clear();
    processModel (m, b);

    auto& core = *m.stereoCompressor.compressors[0];
    // The core keeps ratio 24 and threshold 0, so none of the three calls changed anything.
    EXPECT_EQ (24.0f, core.ratio);
    EXPECT_EQ (0.0f, core.threshold);
    // indexOfKey returns -1 for a key it does not know; the lowercase keys map to their indexes.
    EXPECT_EQ (-1, AnalogCompressorModel::indexOfKey ("Ratio"));
    EXPECT_EQ (1, AnalogCompressorModel::indexOfKey ("ratio"));
    EXPECT_EQ (37, AnalogCompressorModel::indexOfKey ("makeup"));
}

TEST (Compressor, ZeroOrNegativeTimesAreInstantNeverDiverging)
{
    // Zero, negative and hugely negative times must all give instant coefficients, not values
    // above 1 that would make the followers grow.
    for (const auto t : { 0.0f, -1.0f, -1000.0f, -1.0e30f })
    {
        AnalogCompressorV2 core;
        core.reset (48000.0f);
        core.applyParameter (Core::attackParameter, t);
        core.applyParameter (Core::releaseParameter, t);
        // A coefficient of 0 means the follower moves straight onto its target each sample.
        EXPECT_EQ (0.0f, core.envelope.attackCoef) << t;
        EXPECT_EQ (0.0f, core.envelope.releaseCoef) << t;
        EXPECT_EQ (0.0, core.reductionSmoother.attackCoef) << t;
        EXPECT_EQ (0.0, core.reductionSmoother.releaseCoef) << t;
        EXPECT_EQ (0, core.envelope.holdSamples);
    }

    // Attack 0: the envelope is on the input at once (drum set-up: tcm 0, peak detector).
    AnalogCompressorModel m;
    // Attack 0 and release -5 ms, so both directions are instant.
    setUpDrumCompressor (m, -20.0f, 4.0f, 0.0f, -5.0f, 1.0f);
    m.prepare ({ 48000.0, 512, 2 });
    juce::AudioBuffer<float> b (2, 64);
    auto noise = dyntest::noise (64, 1.0, 9);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 64; ++n)
            b.setSample (ch, n, noise[(size_t) n]);
    processModel (m, b);
    // With instant attack and release the peak envelope equals the magnitude of the last input
    // sample.
    EXPECT_NEAR (std::abs (noise.back()), m.stereoCompressor.compressors[0]->envelope.state, 1e-5);
    // Random input with zero times must leave only finite samples.
    EXPECT_TRUE (dyntest::allFinite (b));
}

TEST (Compressor, BlockSplitsGiveTheSameOutput)
{
    const auto left = dyntest::noise (6000, 0.9, 11), right = dyntest::noise (6000, 0.7, 12);

    auto make = []
    {
        // Each call builds a freshly prepared model, so every block split starts from the same
        // state; hold 2 ms and knee 4 dB give the hold counter and knee branch state to carry
        // across block edges.
        auto m = std::make_unique<AnalogCompressorModel>();
        setUpDrumCompressor (*m, -24.0f, 6.0f, 3.0f, 80.0f, 4.0f);
        m->parameterChanged ("hold", 2.0f);
        m->prepare ({ 48000.0, 512, 2 });
        return m;
    };
    auto process = [] (AnalogCompressorModel& m, juce::dsp::AudioBlock<float>& block)
    { m.process (juce::dsp::ProcessContextReplacing<float> (block)); };

    // The output for each way of cutting the 6000 samples into blocks is expected to match
    // processing them in one block.
    EXPECT_TRUE (vantrel::test::splitsMatchOneBlock (dyntest::makeBuffer ({ left, right }),
                                                     vantrel::test::blockSplits (6000), make, process));
}

TEST (Compressor, LimiterModelInTheDecibelDomainReachesTheCurve)
{
    // Model 1 (gain computer first, then a dB-domain envelope): a steady 6 dB over a 0 dB threshold
    // settles at -6 dB x 1.0000010 with the limiter ratio and a hard knee.
    AnalogCompressorV2 core;
    for (const auto& [i, v] : {
             std::pair<int, float> { Core::thresholdParameter, 0.0f },
             { Core::ratioParameter, 1000.0f },
             { Core::kneeParameter, 0.0f },
             { Core::modelParameter, 1.0f },
             { Core::tcmParameter, 2.0f },
             { Core::pdmParameter, 0.0f },
             { Core::attackParameter, 1.0f },
             { Core::releaseParameter, 50.0f },
         })
        core.applyParameter (i, v);
    core.reset (44100.0f);
    core.envelope.state = 1.0f;   // start without reduction (a reset core starts at -100 dB)

    float y = 0.0f;
    // One second at 2.0, which is 6.02 dB over the 0 dB threshold.
    for (int n = 0; n < 44100; ++n)
        y = core.process (2.0f);
    // The limiter slope of -1.000001 times 6.0206 dB over gives -6.0206 x 1.000001 dB.
    EXPECT_NEAR (-6.0206 * 1.000001, dyntest::toDb (y / 2.0f), 1e-3);
}

TEST (Compressor, DrumCompressorWithMixZeroIsBitExactDry)
{
    for (const auto fs : { 44100.0, 48000.0, 32000.0 })
    {
        AnalogCompressorModel m;
        // Threshold -40 dB, ratio 10 and makeup 2 would change every sample if any wet signal
        // leaked into a mix of 0.
        setUpDrumCompressor (m, -40.0f, 10.0f, 1.0f, 50.0f, 1.0f);
        m.parameterChanged ("makeup", 2.0f);
        m.parameterChanged ("mix", 0.0f);
        m.prepare ({ fs, 512, 2 });

        const auto left = dyntest::noise (8192, 1.0, 13), right = dyntest::noise (8192, 0.5, 14);
        auto buffer = dyntest::makeBuffer ({ left, right });
        processModel (m, buffer);
        for (int n = 0; n < 8192; ++n)
        {
            // Compared with ASSERT_EQ, so any rounding difference from the wet path counts as a
            // failure.
            ASSERT_EQ (left[(size_t) n], buffer.getSample (0, n)) << n << " at " << fs;
            ASSERT_EQ (right[(size_t) n], buffer.getSample (1, n)) << n << " at " << fs;
        }
    }
}

TEST (Compressor, EmphasisBandsFollowThePeakPrototypeAndFlatBandsPassExactly)
{
    const double fs = 48000.0;
    EQ4band eq;
    eq.reset ((float) fs);
    // The band set here at 1000 Hz, 1.5 and 6 dB is the one the prototype below is evaluated with.
    eq.setBandParameter (2, 0, 1000.0f);
    eq.setBandParameter (2, 1, 1.5f);
    eq.setBandParameter (2, 3, 6.0f);
    // A non-zero gain clears band 1's flat flag while band 0 stays flat.
    EXPECT_FALSE (eq.bandFlat[1].load());
    EXPECT_TRUE (eq.bandFlat[0].load());

    for (const auto f : { 250.0, 1000.0, 3000.0 })
    {
        // One second of sine per frequency, run through the same equaliser state in turn.
        const int n = (int) fs;
        auto x = dyntest::sine (f, fs, n, 0.25);
        auto buffer = dyntest::makeBuffer ({ x, x });
        juce::dsp::AudioBlock<float> block (buffer);
        eq.process (juce::dsp::ProcessContextReplacing<float> (block));
        // Measurement uses whole periods taken from the last half, so the start transient is
        // excluded and the projection has no partial-cycle error.
        const int count = dyntest::wholePeriods (f, fs, n / 2);
        // Projecting on the test frequency and dividing by the 0.25 amplitude gives the band's
        // magnitude response at that frequency.
        const auto measured = std::abs (dyntest::projection (dyntest::channelOf (buffer, 1), n - count, count, f, fs)) / 0.25;
        // The expected response is the peak prototype at the bilinear-prewarped frequency, so the
        // comparison to 0.01 dB includes the warping near 3000 Hz.
        const auto expected = std::abs (dyntest::prototype (dyntest::Response::peak, dyntest::prewarpedS (f, 1000.0, fs), 1.5, 6.0));
        EXPECT_NEAR (dyntest::toDb (expected), dyntest::toDb (measured), 0.01) << f;
    }

    // Back at 0 dB the band is skipped: the block passes bit for bit.
    eq.setBandParameter (2, 3, 0.0f);
    // A gain of 0 dB sets the flat flag again.
    EXPECT_TRUE (eq.bandFlat[1].load());
    auto x = dyntest::noise (1000, 1.0, 17);
    auto buffer = dyntest::makeBuffer ({ x, x });
    juce::dsp::AudioBlock<float> block (buffer);
    eq.process (juce::dsp::ProcessContextReplacing<float> (block));
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (x[(size_t) n], buffer.getSample (0, n));
}

TEST (Compressor, DecibelFollowerReleasesFromTheMinus100DecibelFloor)
{
    // Model 1 keeps its follower's state as a linear gain between samples, and a gain change of
    // -100 dB or less is a gain of 0: after a reduction deeper than -100 dB the release starts at
    // -100 dB. Silence then gives 0 dB to follow: state (n) = -100 rc^n dB, rc = e^(-0.43533394 / (T fs)).
    const float fs = 48000.0f, releaseMs = 20.0f;
    AnalogCompressorV2 core;
    core.applyParameter (Core::modelParameter, 1.0f);
    core.applyParameter (Core::thresholdParameter, -80.0f);
    core.applyParameter (Core::ratioParameter, 24.0f); // limiter curve
    core.applyParameter (Core::kneeParameter, 0.0f);   // hard
    core.applyParameter (Core::attackParameter, 0.0f); // instant
    core.applyParameter (Core::releaseParameter, releaseMs);
    core.applyParameter (Core::tcmParameter, 2.0f);
    core.applyParameter (Core::pdmParameter, 0.0f);
    core.reset (fs);

    // 100 is +40 dBFS, 120 dB over the -80 dB threshold; the limiter slope gives about -120 dB,
    // below the -100 dB floor, so the stored gain is 0.
    core.process (100.0f);                // +40 dB: about -120 dB of reduction
    EXPECT_EQ (0.0f, core.envelope.state);

    // The coefficient is single precision.
    const double rc = (float) std::exp (-0.43533394 / (releaseMs * 0.001 * fs));
    int n = 0;
    for (const int check : { 1, 10, 100, 1000, 4000 })
    {
        for (; n < check; ++n)
            core.process (0.0f);
        // After 1000 samples: -100 x rc^1000, about -63.5 dB.
        const double expectedDb = -100.0 * std::pow (rc, n);
        // The 1e-30 floor keeps log10 away from a state of 0.
        EXPECT_NEAR (expectedDb, 20.0 * std::log10 (std::max (1.0e-30, (double) core.envelope.state)), 2.0e-4)
            << n;
    }
}

TEST (Compressor, SecondFollowerTakesANegativeKeyAsTheMinus100DecibelFloor)
{
    // Model 1's second follower reads the key with its sign: a level of 0 or below is -100 dB.
    // Threshold -110 dB, ratio 2, hard knee: -100 dB is 10 dB over, so -5 dB; with instant times
    // and the second follower alone in the mix, the gain is 10^(-5/20).
    AnalogCompressorV2 core;
    const std::pair<int, float> settings[] {
        { Core::modelParameter, 1.0f },
        { Core::thresholdParameter, -110.0f },
        { Core::ratioParameter, 2.0f },
        { Core::kneeParameter, 0.0f },
        { Core::attackParameter, 0.0f },
        { Core::env2EnabledParameter, 1.0f },
        { Core::env2MixParameter, 1.0f },
        { Core::env2AttackParameter, 0.0f },
        { Core::env2ReleaseParameter, 0.0f },
        { Core::env2PDMParameter, 0.0f },
    };
    for (const auto& [index, value] : settings)
        core.applyParameter (index, value);
    core.reset (48000.0f);

    for (int n = 0; n < 8; ++n)
    {
        // A negative input every sample; the second follower reads it as the -100 dB floor.
        const auto y = core.process (-2.0f);
        // The first three outputs are skipped; from the fourth on the output must be steady.
        if (n > 2)
        {
            // -2 x 10^(-5/20) = -2 x 0.5623, about -1.1247.
            EXPECT_NEAR (-2.0 * std::pow (10.0, -5.0 / 20.0), y, 1.0e-5) << n;
        }
    }
}

TEST (Compressor, FollowerReleaseRetunesOnlyTheMainFollower)
{
    // Default core: tcm 2, so the release coefficient is exp (-0.43533394 / (ms fs / 1000)).
    struct Case
    {
        float ms;
        double expected;
    };
    // 50 ms at 48000 Hz is 2400 samples, giving about 0.999819.
    const Case cases[] {
        { 1.0f, std::exp (-0.43533394 / 48.0) },
        { 50.0f, std::exp (-0.43533394 / 2400.0) },
        { 1234.5f, std::exp (-0.43533394 / (1234.5 * 48.0)) },
        { 0.0f, 0.0 },                                     // instant
        { -5.0f, 0.0 },                                    // instant, never diverging
        { std::numeric_limits<float>::infinity(), 1.0 },   // taken as 1e30 ms
    };

    for (const auto& c : cases)
    {
        AnalogCompressorV2 core;
        core.reset (48000.0f);
        // Captured so the check below shows setFollowerRelease leaves the reduction smoother
        // alone.
        const auto smootherBefore = core.reductionSmoother.releaseCoef;
        core.setFollowerRelease (c.ms);
        EXPECT_NEAR (c.expected, (double) core.envelope.releaseCoef, 1.0e-7) << c.ms;
        EXPECT_EQ (smootherBefore, core.reductionSmoother.releaseCoef) << c.ms;

        // The same follower coefficient as the full parameter path.
        AnalogCompressorV2 reference;
        reference.reset (48000.0f);
        reference.applyParameter (Core::releaseParameter, c.ms);
        // Exact equality: the short path and applyParameter must compute the same float.
        EXPECT_EQ (reference.envelope.releaseCoef, core.envelope.releaseCoef) << c.ms;
    }

    AnalogCompressorV2 core;
    core.reset (48000.0f);
    core.setFollowerRelease (80.0f);
    const auto kept = core.envelope.releaseCoef;
    // A NaN time is ignored: the stored time stays 80 ms and the coefficient is unchanged.
    core.setFollowerRelease (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (80.0f, core.envelope.releaseMs);
    EXPECT_EQ (kept, core.envelope.releaseCoef);
}

TEST (Compressor, OutputFeedbackAndReleaseModulationScaleWithTheRate)
{
    // Model 0 with instant attack and release, a peak detector and a hard knee, simulated here in
    // double: the detector hears v = fgs y[-1] + (1 - fgs) x with fgs = (44100 / fs) fgain, and the
    // release coefficient is relcastAmount (44100 / fs) g[-1] / 1000. The rate is the last reset's.
    struct Case
    {
        float firstRate, rate, fgain;
        bool relcast;
    };
    const Case cases[] { { 44100.0f, 44100.0f, 0.5f, false }, { 44100.0f, 88200.0f, 0.5f, false },
                         { 48000.0f, 22050.0f, 0.4f, false }, { 96000.0f, 48000.0f, 0.3f, true },
                         { 48000.0f, 96000.0f, 0.0f, true },  { 192000.0f, 32000.0f, 0.2f, true } };
    // relcastAmount 300 gives a release coefficient of 0.3 x g at 44100 Hz.
    const double threshold = -20.0, ratio = 4.0, relcastAmount = 300.0;

    for (const auto& c : cases)
    {
        AnalogCompressorV2 core;
        const std::pair<int, float> settings[] {
            { Core::modelParameter, 0.0f },
            { Core::thresholdParameter, (float) threshold },
            { Core::ratioParameter, (float) ratio },
            { Core::kneeParameter, 0.0f },
            { Core::attackParameter, 0.0f },
            { Core::releaseParameter, 0.0f },
            { Core::holdParameter, 0.0f },
            { Core::pdmParameter, 0.0f },
            { Core::fgainParameter, c.fgain },
            { Core::isRelcastParameter, c.relcast ? 1.0f : 0.0f },
            { Core::relcastAmountParameter, (float) relcastAmount },
        };
        for (const auto& [index, value] : settings)
            core.applyParameter (index, value);
        core.reset (c.firstRate);
        // Two resets in a row: only the second rate may set the scaling.
        core.reset (c.rate);

        // q is 1 at 44100 Hz; at 88200 Hz it is 0.5, so fgain 0.5 feeds back a quarter of the last
        // output.
        const double q = 44100.0 / c.rate;
        double state = 0.0, lastGain = 0.0, lastOutput = 0.0;
        for (int n = 0; n < 48; ++n)
        {
            // Five loud samples of 0.6 then seven of 0.06 in every twelve, alternating sign each
            // sample, so both the rise and the release are exercised.
            const double x = (n % 12 < 5 ? 0.6 : 0.06) * (n % 2 == 0 ? 1.0 : -1.0);
            const double fgs = q * c.fgain;
            // The detector hears the last output and the current input mixed by fgs, and takes the
            // magnitude.
            const double v = std::abs (fgs * lastOutput + (1.0 - fgs) * x);
            // The release coefficient follows the last gain: at q 1 and gain 1 it is 300 x 0.001 =
            // 0.3; without relcast it is 0, an instant release.
            const double rc = c.relcast ? relcastAmount * q * lastGain * 0.001 : 0.0;
            // Rises to a higher level at once; otherwise moves toward v by the release
            // coefficient.
            state = v > state ? v : (state - v) * rc + v;
            // The -100 dB floor also covers a state of 0, where log10 would give minus infinity.
            const double level = std::max (-100.0, 20.0 * std::log10 (state));
            const double over = level - threshold;
            // Hard-knee gain clamped to at most 1: a state of 0.6 is -4.44 dB, 15.56 dB over, so
            // -11.67 dB, a gain of about 0.261.
            const double gain = std::min (1.0, std::pow (10.0, (over > 0.0 ? (1.0 / ratio - 1.0) * over : 0.0) / 20.0));
            lastGain = gain;
            lastOutput = gain * x;

            // The float core must track this double model within 1e-5 on every sample.
            ASSERT_NEAR (lastOutput, core.process ((float) x), 1.0e-5)
                << n << " at " << c.rate << " after " << c.firstRate << ", fgain " << c.fgain;
        }
    }
}
