// The tube preamp with the tape stage's settings: small-signal gain, bounds, silence, polarity.
#include "DynamicsTestSupport.h"
#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
// The tape stage's preamp settings.
void setUpTapePreamp (AnalogPreamp& p)
{
    const std::pair<const char*, float> settings[] {
        { "B1Freq", 26.7f },      { "B1Q", 0.3f },   { "B1Gain", -2.0f },
        { "B2Freq", 600.0f },     { "B2Q", 0.7f },   { "B2Gain", 0.0f },
        { "B3Freq", 3999.9998f }, { "B3Q", 0.7f },   { "B3Gain", 0.0f },
        { "HSFreq", 6409.07f },   { "HSQ", 0.5f },   { "HSGain", -12.0f },
        { "bias", 0.02f },        { "grid", 1.5f },  { "tubegain", 1.0f },
        { "clippos", 4.0f },      { "clipneg", -3.8f },
        { "dcOff1", 10.0f },      { "dcOff2", 5.0f }, { "dcBlock", 3.0f }, { "smoothBias", 1.0f },
    };
    for (const auto& [name, value] : settings)
        p.parameterChanged (name, value);
}

std::vector<float> runPreamp (AnalogPreamp& p, std::vector<float> x, int blockSize = 128)
{
    juce::AudioBuffer<float> buffer (1, (int) x.size());
    buffer.copyFrom (0, 0, x.data(), (int) x.size());
    dyntest::processInBlocks (buffer, { blockSize }, [&] (juce::dsp::AudioBlock<float>& block)
                              { p.process (juce::dsp::ProcessContextReplacing<float> (block)); });
    return dyntest::channelOf (buffer, 0);
}

// Small-signal gain of the chain, from its constants: input scale 0.0007161 x 0.82 x 1.2, each
// stage x 2.4 x 0.38 (and x 1000 between them); each half-wave is compressed once by
// 0.5451584 + 0.4473253 (positive grid) and expanded once by 1 / tanh (1) (the negative tanh);
// the soft clip adds 1 / tanh (1). The emphasis filters are exact inverses.
double expectedSmallSignalGain()
{
    const double t1 = std::tanh (1.0);
    return 0.0007161 * 0.82 * 1.2 * 2.4 * 0.38 * 1000.0 * 2.4 * 0.38 * (0.5451584 + 0.4473253) / (t1 * t1);
}

// The DC blocker between the tubes and the soft clip, (1 - z^-1) / (1 - R z^-1) with a time of 3:
// n = fs / 1000 x 3 x 200 / 44.1, R = (n - 1) / n. It lifts high frequencies by up to 2 / (1 + R).
double dcBlockerGain (double f, double fs)
{
    const double n = fs / 1000.0 * 3.0 * 200.0 / 44.1;
    const double R = (n - 1.0) / n;
    const auto z1 = std::polar (1.0, -2.0 * dyntest::pi * f / fs);
    return std::abs ((1.0 - z1) / (1.0 - R * z1));
}
} // namespace

TEST (Preamp, SmallSignalGainIsCloseToUnity)
{
    ASSERT_NEAR (0.025, dyntest::toDb (expectedSmallSignalGain()), 0.01);

    for (const auto fs : { 44100.0, 48000.0, 96000.0, 32000.0 })
    {
        for (const auto f : { 500.0, 1000.0, 3000.0 })
        {
            AnalogPreamp p;
            setUpTapePreamp (p);
            p.prepare ({ fs, 128, 1 });

            const int n = (int) fs;
            const auto y = runPreamp (p, dyntest::sine (f, fs, n, 0.001));
            const int count = dyntest::wholePeriods (f, fs, n / 2);
            const auto a = std::abs (dyntest::projection (y, n - count, count, f, fs));
            const auto expectedDb = dyntest::toDb (expectedSmallSignalGain() * dcBlockerGain (f, fs));
            EXPECT_NEAR (expectedDb, dyntest::toDb (a / 0.001), 0.002) << f << " Hz at " << fs;
            EXPECT_NEAR (0.03, dyntest::toDb (a / 0.001), 0.01);
        }
    }
}

TEST (Preamp, SilenceInGivesSilenceOut)
{
    AnalogPreamp p;
    setUpTapePreamp (p);
    p.prepare ({ 48000.0, 128, 2 });
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    p.process (juce::dsp::ProcessContextReplacing<float> (block));
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            ASSERT_EQ (0.0f, buffer.getSample (ch, n));
}

TEST (Preamp, PolarityIsKept)
{
    for (const auto level : { 0.01, 0.5, 1.0 })
    {
        AnalogPreamp p;
        setUpTapePreamp (p);
        p.parameterChanged ("gain", 12.0f);
        p.prepare ({ 48000.0, 128, 1 });
        const auto y = runPreamp (p, dyntest::sine (1000.0, 48000.0, 48000, level));
        const auto c = dyntest::projection (y, 24000, 24000, 1000.0, 48000.0);
        // In phase with the input (a phase near 0, not near 180 degrees).
        EXPECT_GT (c.real(), 0.0) << level;
        EXPECT_LT (std::abs (std::arg (c)), 0.5) << level;
    }

    // A positive step comes out positive.
    AnalogPreamp p;
    setUpTapePreamp (p);
    p.prepare ({ 48000.0, 128, 1 });
    const auto y = runPreamp (p, std::vector<float> (64, 0.3f));
    EXPECT_GT (y[10], 0.0f);
}

TEST (Preamp, EachTubeStageInvertsAndClipsAtItsLimits)
{
    AnalogPreamp p;
    setUpTapePreamp (p);
    p.prepare ({ 44100.0, 128, 1 });
    auto& tube = p.tubes.left;

    EXPECT_FLOAT_EQ (4.0f * -0.38f, tube.tube (1.0e6f, 0));    // clippos
    EXPECT_FLOAT_EQ (-3.8f * -0.38f, tube.tube (-1.0e6f, 1));  // clipneg
    EXPECT_LT (tube.tube (0.01f, 0), 0.0f);
    EXPECT_GT (tube.tube (-0.01f, 0), 0.0f);
}

TEST (Preamp, OutputIsBoundedForAnyInput)
{
    for (const auto drive : { 0.0f, 12.0f, 24.0f })
    {
        AnalogPreamp p;
        setUpTapePreamp (p);
        p.parameterChanged ("gain", drive);
        p.prepare ({ 48000.0, 128, 2 });

        for (const auto amplitude : { 1.0, 100.0, 1.0e6, 1.0e30 })
        {
            auto x = dyntest::noise (9600, amplitude, 5);
            auto s = dyntest::sine (60.0, 48000.0, 9600, amplitude);
            for (size_t i = 0; i < s.size(); ++i)
                x[i] = i < 4800 ? x[i] : s[i];
            const auto y = runPreamp (p, x);
            for (const auto v : y)
                ASSERT_LT (std::abs (v), 20.0f) << "drive " << drive << ", amplitude " << amplitude;
        }
    }
}

TEST (Preamp, DriveAtOrBelowMinusOneHundredStaysFinite)
{
    for (const auto drive : { -100.0f, -200.0f, -1.0e30f })
    {
        AnalogPreamp p;
        setUpTapePreamp (p);
        p.parameterChanged ("gain", drive);
        p.prepare ({ 48000.0, 128, 1 });

        const auto y = runPreamp (p, dyntest::sine (1000.0, 48000.0, 48000, 0.5));
        for (const auto v : y)
            ASSERT_TRUE (std::isfinite (v)) << drive;

        // With the drive floored at -100 dB the tubes are linear: about unity.
        const auto a = std::abs (dyntest::projection (y, 24000, 24000, 1000.0, 48000.0));
        EXPECT_NEAR (dyntest::toDb (expectedSmallSignalGain()), dyntest::toDb (a / 0.5), 0.05) << drive;
    }
}

TEST (Preamp, DriveSaturatesLoudSignals)
{
    AnalogPreamp p;
    setUpTapePreamp (p);
    p.parameterChanged ("gain", 24.0f);
    p.prepare ({ 48000.0, 128, 1 });
    const auto y = runPreamp (p, dyntest::sine (1000.0, 48000.0, 48000, 0.8));

    // Energy moves into harmonics: the third harmonic is well above the noise floor.
    const auto h1 = std::abs (dyntest::projection (y, 24000, 24000, 1000.0, 48000.0));
    const auto h3 = std::abs (dyntest::projection (y, 24000, 24000, 3000.0, 48000.0));
    const auto h2 = std::abs (dyntest::projection (y, 24000, 24000, 2000.0, 48000.0));
    EXPECT_GT (h2 + h3, 0.01 * h1);
    EXPECT_LT (h1, 0.8 * 1.2);
}

TEST (Preamp, UnknownKeysAndNaNChangeNothing)
{
    AnalogPreamp p;
    setUpTapePreamp (p);
    p.parameterChanged ("Bias", 5.0f);
    p.parameterChanged ("bias", std::numeric_limits<float>::quiet_NaN());
    p.parameterChanged ("clippos", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (0.02f, p.tubes.left.bias.load());
    EXPECT_FLOAT_EQ (4.0f, p.tubes.right.clippos.load());
}

TEST (Preamp, EmphasisChangesFromAnotherThreadAreTakenWhole)
{
    // The message thread redesigns the emphasis while the audio thread processes: every block
    // sees a complete design (old or new), so the output stays finite and bounded throughout.
    // (Under the thread sanitizer this is also the race check of the hand-over.)
    AnalogPreamp p;
    setUpTapePreamp (p);
    p.prepare ({ 48000.0, 128, 2 });

    std::atomic<bool> running { true };
    std::thread designer ([&]
                          {
                              for (int i = 0; running.load(); ++i)
                              {
                                  p.parameterChanged ("B1Gain", (float) (i % 7) - 3.0f);
                                  p.parameterChanged ("HSGain", -12.0f + (float) (i % 5));
                                  p.parameterChanged ("B2Gain", (float) (i % 3));
                                  p.parameterChanged ("gain", (float) (i % 13));
                              }
                          });

    const auto x = dyntest::noise (128, 0.5, 9);
    juce::AudioBuffer<float> buffer (2, 128);
    bool bounded = true;
    float peak = 0.0f;
    for (int block = 0; block < 3000; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, x.data(), 128);
        juce::dsp::AudioBlock<float> b (buffer);
        p.process (juce::dsp::ProcessContextReplacing<float> (b));
        bounded = bounded && dyntest::allFinite (buffer);
        peak = std::max (peak, buffer.getMagnitude (0, 128));
    }
    running = false;
    designer.join();
    EXPECT_TRUE (bounded);
    // Emphasis and drive jump every block (pre and de-emphasis a block apart, the +12 dB shelf
    // ringing), so the level swings; a torn design would grow without bound instead.
    EXPECT_LT (peak, 100.0f);
}
