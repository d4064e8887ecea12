// The tape stage: speed curves against their analog prototypes, the speed switch, trim and bias.
#include "DynamicsTestSupport.h"
#include "effects/SturerProcessor.h"

#include <gtest/gtest.h>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
// One filter group as this test writes it out: a type code, corner frequency, q, gain in dB and an
// on flag. Only codes 0, 5, 6 and 10 are understood, by expectedResponse.
struct Group
{
    int type;
    double frequency, q, gainDb;
    bool on;
};

// The curves written out independently of the stage's own table.
std::vector<Group> curveOf (int speed)
{
    // Speed 0 is the all-pass alone. Speeds 1 and 2, and every other value through the default
    // branch, add six more groups. At speed 2 the low-pass group is listed but switched off.
    switch (speed)
    {
        case 0: return { { 5, 50.0, 0.8, 0.0, true } };
        case 1: return { { 5, 50.0, 0.8, 0.0, true },        { 6, 16.0, 0.66723, 3.871502, true },
                         { 10, 4.0, 0.7, 0.0, true },         { 6, 82.386, 0.711603, -0.672423, true },
                         { 6, 2248.18, 0.7, -0.259358, true }, { 0, 14718.76, 0.7, 0.0, true },
                         { 6, 7692.482, 0.7, 0.7, true } };
        case 2: return { { 5, 50.0, 0.8, 0.0, true },        { 6, 31.062, 0.66723, 3.388505, true },
                         { 10, 8.324, 0.7, 0.0, true },       { 6, 92.103, 0.514995, -0.402531, true },
                         { 6, 407.923, 1.002646, 0.408651, true }, { 0, 14718.76, 0.7, 0.0, false },
                         { 6, 5578.77, 0.7, -0.358987, true } };
        default: return { { 5, 50.0, 0.8, 0.0, true },       { 6, 55.401, 0.66723, 2.9, true },
                          { 10, 16.834, 0.7, 0.0, true },     { 6, 228.941, 0.514995, -0.650351, true },
                          { 6, 2312.248, 0.614842, -0.341329, true }, { 0, 21132.86, 0.5, 0.0, true },
                          { 6, 831.556, 1.0, 0.155113, true } };
    }
}

// Product of the groups' analog prototypes under the bilinear transform prewarped at each corner.
std::complex<double> expectedResponse (int speed, double f, double fs)
{
    // The response starts at unity and is multiplied by each enabled group's prototype. A group
    // that is off therefore contributes a factor of 1, just as it passes audio unchanged in the
    // cascade.
    std::complex<double> h { 1.0, 0.0 };
    for (const auto& g : curveOf (speed))
    {
        if (! g.on)
            continue;
        // Each group gets its own s, prewarped at its own corner. This makes the analog prototype
        // and the bilinear design agree exactly at that group's frequency.
        const auto s = dyntest::prewarpedS (f, g.frequency, fs);
        switch (g.type)
        {
            case 0: h *= dyntest::prototype (dyntest::Response::lowPass, s, g.q); break;
            case 5: h *= dyntest::prototype (dyntest::Response::allPass, s, g.q); break;
            case 6: h *= dyntest::prototype (dyntest::Response::peak, s, g.q, g.gainDb); break;
            case 10: h *= dyntest::prototype (dyntest::Response::highPass, s, g.q); break;
            // An unknown type code fails the test instead of being skipped, so a new code in the
            // curves cannot quietly drop out of the expected product.
            default: ADD_FAILURE(); break;
        }
    }
    return h;
}

// Returns the cascade's complex gain at f on one channel. A sine of amplitude 0.5 goes through
// processLeft or processRight, and the projection of the output is divided by that same 0.5.
std::complex<double> measureCascade (IIRCascade& cascade, double f, double fs, bool right)
{
    // Settle for a second (the 4 Hz high-pass is slow), then project over whole periods.
    const int n = (int) fs + dyntest::wholePeriods (f, fs, (int) (fs / 4));
    const auto x = dyntest::sine (f, fs, n, 0.5);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = right ? cascade.processRight (x[i]) : cascade.processLeft (x[i]);
    // The count recovers exactly the whole-period span, starting at sample fs, so the projection
    // sees no partial cycle.
    const int count = n - (int) fs;
    return dyntest::projection (y, (int) fs, count, f, fs) / 0.5;
}

// Runs the stage over the buffer in consecutive blocks of blockSize samples, 128 unless given,
// through dyntest::processInBlocks.
void processStage (SturerProcessor& stage, juce::AudioBuffer<float>& buffer, int blockSize = 128)
{
    dyntest::processInBlocks (buffer, { blockSize }, [&] (juce::dsp::AudioBlock<float>& block)
                              { stage.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}
} // namespace

// Three rates × four speeds × ten frequencies × two channels. Magnitude must agree within 0.01 dB
// and phase within 0.01 rad.
TEST (TapeStage, EachSpeedCurveMatchesTheProductOfItsAnalogPrototypes)
{
    const double frequencies[] { 20.0, 45.0, 100.0, 300.0, 1000.0, 3000.0, 7000.0, 12000.0, 16000.0, 19000.0 };

    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (int speed = 0; speed < 4; ++speed)
        {
            IIRCascade cascade (SturerProcessor::speedCurveGroups (speed));
            cascade.prepare ((float) fs);
            // The cascade must build exactly as many groups as the independent list holds, so a
            // missing or extra group fails before any tone is measured.
            ASSERT_EQ ((int) curveOf (speed).size(), cascade.left.size());

            for (const auto f : frequencies)
            {
                const auto expected = expectedResponse (speed, f, fs);
                for (const bool right : { false, true })
                {
                    const auto measured = measureCascade (cascade, f, fs, right);
                    EXPECT_NEAR (dyntest::toDb (std::abs (expected)), dyntest::toDb (std::abs (measured)), 0.01)
                        << "speed " << speed << ", " << f << " Hz at " << fs;
                    // Taking the argument of the ratio compares the phases without having to
                    // unwrap either one separately.
                    EXPECT_NEAR (0.0, std::arg (measured / expected), 0.01)
                        << "speed " << speed << ", " << f << " Hz at " << fs;
                }
            }
        }
    }
}

// A lone all-pass must be flat within 0.002 dB at every frequency tested, both near its 50 Hz
// corner and far from it.
TEST (TapeStage, SpeedOffIsTheAllPassAloneFlatWithItsPhase)
{
    IIRCascade off (SturerProcessor::speedCurveGroups (0));
    off.prepare (48000.0f);
    ASSERT_EQ (1, off.left.size());

    for (const auto f : { 10.0, 25.0, 50.0, 100.0, 1000.0, 15000.0 })
    {
        const auto h = measureCascade (off, f, 48000.0, false);
        EXPECT_NEAR (0.0, dyntest::toDb (std::abs (h)), 0.002) << f;
    }

    // At the corner the all-pass turns the phase by half a turn; a decade below, little.
    EXPECT_NEAR (juce::MathConstants<double>::pi, std::abs (std::arg (measureCascade (off, 50.0, 48000.0, false))), 0.01);
    EXPECT_LT (std::abs (std::arg (measureCascade (off, 1000.0, 48000.0, false))), 0.2);
}

TEST (TapeStage, ATrailingIncompleteGroupBuildsNothing)
{
    // Groups are read five floats at a time: type, frequency, q, gain, on. Here 6, 1000, 0.7, 3, 1
    // is one enabled peak. The trailing 0, 5000, 0.7 is three values short of a group, so no
    // second group is built on either channel.
    IIRCascade cascade (juce::Array<float> { 6, 1000.0f, 0.7f, 3.0f, 1, 0, 5000.0f, 0.7f });
    EXPECT_EQ (1, cascade.left.size());
    EXPECT_EQ (1, cascade.right.size());
    EXPECT_TRUE (cascade.left[0]->enabled.load());

    // With the on value at 0, the group is still built but disabled, and a sample passes through
    // it bit for bit.
    IIRCascade off (juce::Array<float> { 6, 1000.0f, 0.7f, 3.0f, 0 });
    EXPECT_FALSE (off.left[0]->enabled.load());
    EXPECT_EQ (0.25f, off.processLeft (0.25f));
}

TEST (TapeStage, FreshStageDefaults)
{
    SturerProcessor stage;
    EXPECT_EQ (2, stage.tapeSpeed);
    EXPECT_EQ (2, stage.pendingTapeSpeed.load());
    EXPECT_FLOAT_EQ (1.0f, stage.trimTarget.load());
    EXPECT_FLOAT_EQ (1.0f, stage.preamp.tubes.left.gainTarget.load());
    EXPECT_FLOAT_EQ (0.02f, stage.preamp.tubes.left.bias.load());
    EXPECT_FLOAT_EQ (1.5f, stage.preamp.tubes.right.grid.load());
    EXPECT_TRUE (stage.preamp.tubes.left.smoothBias.load());
    EXPECT_EQ (4, SturerProcessor::numSpeeds);
}

// Steps is floor(fs × 0.08); at 22050 Hz that is 1764. The buffer of ones shows the gain directly.
// It falls as 1 − (n+1)/steps to exactly 0 at steps − 1, where the callback fires once. It then
// rises as (n − steps + 1)/steps and stays at 1 after 2·steps samples.
TEST (QuickSwitch, FadesOutOverEightyMillisecondsSwitchesAndFadesBackIn)
{
    for (const auto fs : { 44100.0f, 48000.0f, 22050.0f })
    {
        QuickSwitch sw;
        int calls = 0;
        sw.callback = [&] { ++calls; };
        sw.prepare (fs);
        sw.requestSwitch();

        const int steps = (int) std::floor (fs * 0.08f);
        juce::AudioBuffer<float> ones (2, 2 * steps + 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, ones.getNumSamples());
        juce::dsp::AudioBlock<float> block (ones);
        sw.process (juce::dsp::ProcessContextReplacing<float> (block));

        EXPECT_EQ (1, calls);
        for (int n = 0; n < steps; ++n)
            ASSERT_NEAR (1.0 - (n + 1.0) / steps, ones.getSample (1, n), 1e-4) << n;
        EXPECT_EQ (0.0f, ones.getSample (0, steps - 1));
        for (int n = steps; n < 2 * steps; ++n)
            ASSERT_NEAR ((n - steps + 1.0) / steps, ones.getSample (0, n), 1e-4) << n;
        EXPECT_EQ (1.0f, ones.getSample (0, 2 * steps + 10));
    }
}

// A speed request only arms the fade. The stage's tapeSpeed changes when the fade-out reaches
// silence, and the fade then comes back in on the new curve.
TEST (TapeStage, IpsChangeFadesSwitchesAtSilenceAndReturns)
{
    const double fs = 48000.0;
    SturerProcessor stage;
    stage.prepareToPlay ({ fs, 128, 2 });

    // Let the stage settle on a steady tone.
    const int total = (int) fs * 2;
    auto tone = dyntest::sine (1000.0, fs, total, 0.1);
    auto buffer = dyntest::makeBuffer ({ tone, tone });
    juce::dsp::AudioBlock<float> whole (buffer);
    auto first = whole.getSubBlock (0, 48000);
    stage.process (juce::dsp::ProcessContextReplacing<float> (first));

    stage.parameterChanged ("ips", 1.0f);
    EXPECT_EQ (2, stage.tapeSpeed);   // nothing changes until the fade reaches silence

    const int steps = (int) std::floor (fs * 0.08);   // 3840
    int switchedAt = -1;
    // The loop records the last sample of the first 128-sample block after which tapeSpeed reads
    // 1. At 48 kHz the fade is 3840 samples, exactly 30 blocks, so that block ends at 48000 +
    // 3839.
    for (int start = 48000; start < total; start += 128)
    {
        auto block = whole.getSubBlock ((size_t) start, 128);
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
        if (switchedAt < 0 && stage.tapeSpeed == 1)
            switchedAt = start + 127;
    }

    // The fade reaches 0 on the 3840th sample after the request: the end of the 30th block.
    EXPECT_EQ (48000 + steps - 1, switchedAt);
    // The sample where the switch happens is the silent end of the fade-out.
    EXPECT_NEAR (0.0f, buffer.getSample (0, 48000 + steps - 1), 1e-6f);

    // Halfway through the fade-out the tone is at about half its level; after the fade-in, full.
    const auto before = std::abs (dyntest::projection (dyntest::channelOf (buffer, 0), 24000, 24000, 1000.0, fs));
    const auto after = std::abs (dyntest::projection (dyntest::channelOf (buffer, 1), 48000 + 2 * steps + 480, 9600, 1000.0, fs));
    EXPECT_NEAR (before, after, 0.05 * before);   // speeds 2 and 1 differ by less than 0.5 dB at 1 kHz
    // A 480-sample window centred on 48000 + 1920, the middle of the fade-out, where the ramp's
    // gain is about 0.5.
    const auto middle = std::abs (dyntest::projection (dyntest::channelOf (buffer, 0), 48000 + steps / 2 - 240, 480, 1000.0, fs));
    EXPECT_NEAR (0.5 * before, middle, 0.05 * before);

    // "ips" 1 again while already 1 still fades out and back in.
    stage.parameterChanged ("ips", 1.0f);
    // 2·3840 + 256 = 7936 samples of the same tone from its start, enough for the whole fade-out,
    // switch and fade-in.
    juce::AudioBuffer<float> more (2, 2 * steps + 256);
    for (int ch = 0; ch < 2; ++ch)
        more.copyFrom (ch, 0, tone.data(), more.getNumSamples());
    processStage (stage, more);
    EXPECT_EQ (1, stage.tapeSpeed);
    float minimum = 1.0f;
    for (int n = 0; n < 2 * steps; ++n)
        minimum = std::min (minimum, std::abs (more.getSample (0, n)));
    EXPECT_EQ (0.0f, minimum);
}

// The out-of-range value is set before prepareToPlay. The stage keeps the truncated value as
// tapeSpeed, yet applies no speed curve. The tone must come back finite and within 0.01 of 0.1,
// measured over the second half second.
TEST (TapeStage, IpsOutsideTheRangeSelectsNoCurveAndNeverIndexesOut)
{
    for (const auto ips : { 7.0f, -1.0f, 4.0f, 1.0e30f, -1.0e30f })
    {
        SturerProcessor stage;
        stage.parameterChanged ("ips", ips);
        stage.prepareToPlay ({ 44100.0, 128, 2 });

        auto tone = dyntest::sine (1000.0, 44100.0, 44100, 0.1);
        auto buffer = dyntest::makeBuffer ({ tone, tone });
        processStage (stage, buffer);

        EXPECT_EQ (DynamicsMath::truncToInt (ips), stage.tapeSpeed);
        EXPECT_TRUE (dyntest::allFinite (buffer));
        // Preamp and trim only: the tone comes back at about its level.
        const auto a = std::abs (dyntest::projection (dyntest::channelOf (buffer, 0), 22050, 22050, 1000.0, 44100.0));
        EXPECT_NEAR (0.1, a, 0.01) << ips;
    }
}

// Trim is in dB, and only values at or below −100 give exact silence. At −99 the expected level is
// 0.05 × 10^(−4.95) ≈ 5.6e−7, held to within 5 %.
TEST (TapeStage, TrimMinusOneHundredSilencesMinusNinetyNineDoesNot)
{
    for (const auto trim : { -100.0f, -99.0f, -1000.0f })
    {
        SturerProcessor stage;
        stage.parameterChanged ("trim", trim);
        stage.prepareToPlay ({ 48000.0, 128, 2 });
        auto tone = dyntest::sine (1000.0, 48000.0, 9600, 0.05);
        auto buffer = dyntest::makeBuffer ({ tone, tone });
        processStage (stage, buffer);

        const auto a = std::abs (dyntest::projection (dyntest::channelOf (buffer, 0), 4800, 4800, 1000.0, 48000.0));
        const auto expected = 0.05 * std::pow (10.0, trim / 20.0);
        if (trim <= -100.0f)
            EXPECT_EQ (0.0, a) << trim;
        else
            EXPECT_NEAR (expected, a, 0.05 * expected);
    }
}

// Speed 0 leaves only the all-pass in the path, and a second of silence settles every state before
// trim jumps to −100.
TEST (TapeStage, TrimChangeRampsOverTwentyMilliseconds)
{
    SturerProcessor stage;
    stage.parameterChanged ("ips", 0.0f);
    stage.prepareToPlay ({ 48000.0, 128, 1 });

    juce::AudioBuffer<float> settle (1, 48000);
    settle.clear();
    processStage (stage, settle);

    stage.parameterChanged ("trim", -100.0f);
    auto tone = dyntest::sine (1000.0, 48000.0, 2048, 0.1);
    auto buffer = dyntest::makeBuffer ({ tone });
    processStage (stage, buffer);
    // Still sounding in the first 2 ms (gain above 0.9), silent from 960 samples (20 ms) on.
    const auto early = std::abs (dyntest::projection (dyntest::channelOf (buffer, 0), 0, 96, 1000.0, 48000.0));
    EXPECT_GT (early, 0.08);
    // Sample 950 is 10 samples before the ramp's end. The bound allows a gain of 11/960 at the
    // tone's full 0.1 amplitude, about 0.00115.
    EXPECT_LT (std::abs (buffer.getSample (0, 950)), 0.1f * 11.0f / 960.0f);
    for (int n = 960; n < 2048; ++n)
        ASSERT_EQ (0.0f, buffer.getSample (0, n)) << n;
}

TEST (TapeStage, BiasPanelRangeMapsOntoPreampBiasAndGrid)
{
    // The stored "bias" runs 0..100 (the panel); the preamp mapping x 7.98 + 0.02 and
    // |x 1.3 - 1.5| is made for 0..1. Out-of-range stored values are held at the ends.
    struct Case { float bias, preampBias, grid; };
    // Worked mapping, with x the stored value over 100 held to 0..1. For 50, x is 0.5, giving 0.5
    // × 7.98 + 0.02 = 4.01 and |0.65 − 1.5| = 0.85. For 1, x is 0.01, giving 0.0998 and 1.487.
    // Values of 1000, −5 and 1e30 land on the ends.
    const Case cases[] { { 0.0f, 0.02f, 1.5f },   { 100.0f, 8.0f, 0.2f }, { 50.0f, 4.01f, 0.85f },
                         { 1.0f, 0.0998f, 1.487f }, { 1000.0f, 8.0f, 0.2f }, { -5.0f, 0.02f, 1.5f },
                         { 1.0e30f, 8.0f, 0.2f } };

    for (const auto& c : cases)
    {
        SturerProcessor stage;
        stage.parameterChanged ("bias", c.bias);
        EXPECT_NEAR (c.preampBias, stage.preamp.tubes.left.bias.load(), 1e-5f) << c.bias;
        EXPECT_NEAR (c.grid, stage.preamp.tubes.right.grid.load(), 1e-5f) << c.bias;
    }
}

TEST (TapeStage, FullBiasColoursWithoutRunningAway)
{
    // At the panel's top bias a decaying hit keeps its level (within a factor of 2) at every
    // amplitude, instead of becoming a square wave of fixed height.
    const double fs = 48000.0;
    // Each bias and amplitude pair gets a fresh stage at speed 0, settled on silence for half a
    // second. The level is the RMS over the second half of the 100 Hz tone, divided by the sine's
    // RMS, amplitude/√2.
    for (const auto bias : { 0.0f, 50.0f, 100.0f })
    {
        for (const auto amplitude : { 0.004, 0.04, 0.4 })
        {
            SturerProcessor stage;
            stage.parameterChanged ("bias", bias);
            stage.parameterChanged ("ips", 0.0f);
            stage.prepareToPlay ({ fs, 128, 1 });

            juce::AudioBuffer<float> settle (1, 24000);
            settle.clear();
            processStage (stage, settle);

            const auto tone = dyntest::sine (100.0, fs, 9600, amplitude);
            auto buffer = dyntest::makeBuffer ({ tone });
            processStage (stage, buffer);
            const auto ratio = buffer.getRMSLevel (0, 4800, 4800) / (amplitude / std::sqrt (2.0));
            EXPECT_GT (ratio, 0.5) << "bias " << bias << ", amplitude " << amplitude;
            EXPECT_LT (ratio, 2.0) << "bias " << bias << ", amplitude " << amplitude;
            EXPECT_TRUE (dyntest::allFinite (buffer));
        }
    }
}

TEST (TapeStage, DriveIsThreeQuartersOfTheGainInDecibels)
{
    SturerProcessor stage;
    stage.parameterChanged ("gain", 32.0f);
    // A gain of 32 gives a drive of 24 dB, so the tubes' gain target is 10^(24/20) ≈ 15.85.
    EXPECT_NEAR (std::pow (10.0, 24.0 / 20.0), stage.preamp.tubes.left.gainTarget.load(), 1e-3);
    // The key "Gain" differs from "gain" only in case and leaves the target unchanged, so keys are
    // matched as written.
    stage.parameterChanged ("Gain", 0.0f);
    EXPECT_NEAR (std::pow (10.0, 24.0 / 20.0), stage.preamp.tubes.left.gainTarget.load(), 1e-3);
}

// "power" sets and clears the stage's enabled flag with 0 and 1.
TEST (TapeStage, PowerKeyOnlyChangesTheInnerFlag)
{
    SturerProcessor stage;
    stage.parameterChanged ("power", 0.0f);
    EXPECT_FALSE (stage.enabled.load());
    stage.parameterChanged ("power", 1.0f);
    EXPECT_TRUE (stage.enabled.load());
}

TEST (TapeStage, BlockSplitsGiveTheSameOutput)
{
    const auto left = dyntest::noise (9000, 0.8, 21), right = dyntest::noise (9000, 0.6, 22);
    // Each split gets a fresh stage with the same gain, bias and preparation, so every way of
    // cutting the 9000 samples starts from the same state and must give the output of one block.
    auto make = []
    {
        auto stage = std::make_unique<SturerProcessor>();
        stage->parameterChanged ("gain", 20.0f);
        stage->parameterChanged ("bias", 0.4f);
        stage->prepareToPlay ({ 48000.0, 512, 2 });
        return stage;
    };
    auto process = [] (SturerProcessor& stage, juce::dsp::AudioBlock<float>& block)
    { stage.process (juce::dsp::ProcessContextReplacing<float> (block)); };

    EXPECT_TRUE (vantrel::test::splitsMatchOneBlock (dyntest::makeBuffer ({ left, right }),
                                                     vantrel::test::blockSplits (9000), make, process));
}
