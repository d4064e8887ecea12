// The tape stage against the earlier per-sample implementation, kept here as the reference: curve
// through the per-sample filter cascade, emphasis through the per-sample equalisers, tubes in
// single precision with std::exp and std::tanh, then the trim. The block version keeps its filters
// in double precision between sections and uses its own tanh and exp, so it is not bit-exact;
// the tolerance below is stated against the reference's peak level.
#include "DynamicsTestSupport.h"
#include "effects/SturerProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
/** Largest difference allowed between the block stage and the reference, relative to the
    reference's peak: -80 dB. Measured: 3.3e-5 in the worst case below (speed "30" at 44100 Hz,
    bias 80, a quiet signal), 4e-6 or less in the others. The tubes alone agree far closer (see
    below); the rest is the filters, where the reference rounds to single precision between
    sections and the de-emphasis lifts the highs by 12 dB. */
constexpr double relativeTolerance = 1.0e-4;

/** The tubes alone against the reference tubes: within 1e-5 of the peak (-100 dB). Measured:
    3.4e-6 at full drive and bias, where the makeup leaves a small peak; 4e-7 (a few
    single-precision steps) at moderate settings. (The block tubes run in single precision too,
    with their own rational tanh and exp.) */
constexpr double tubeTolerance = 1.0e-5;

/** One channel of the earlier tube model, sample by sample in single precision. */
struct ReferenceTube
{
    float bias = 0.02f, grid = 1.5f, tubegain = 1.0f, clippos = 4.0f, clipneg = -3.8f, gainTarget = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gridSmoother { 1.5f }, biasSmoother { 0.02f },
        gainSmoother { 1.0f };
    OnePole gridFilter1, gridFilter2;
    DCBlocker dcBlocker;

    void reset (float fs)
    {
        dcBlocker.setTime (3.0f);
        dcBlocker.reset (fs);
        gridFilter1.reset (fs, 10.0f);
        gridFilter2.reset (fs, 5.0f);
        takeTargets();
        const auto steps = (int) std::floor (fs * 0.02f);
        gridSmoother.reset (steps);
        biasSmoother.reset (steps);
        gainSmoother.reset (steps);
    }

    void takeTargets()
    {
        gridSmoother.setTargetValue (grid);
        biasSmoother.setTargetValue (bias);
        gainSmoother.setTargetValue (gainTarget);
    }

    float tube (float x, int stage)
    {
        const float g = gridSmoother.getNextValue(), b = biasSmoother.getNextValue();
        auto v = x * 1.6f * 1.5f;
        if (v > 0.0f)
            v = v * (std::exp (-0.3241584f * std::max (v - g, 0.0f)) * 0.5451584f + 0.4473253f);

        auto& gridFilter = stage == 0 ? gridFilter1 : gridFilter2;
        auto c = std::min (gridFilter.processSampleLP (v), 0.0f);
        if (! std::isfinite (gridFilter.state))
        {
            gridFilter.state = gridFilter.lastOutput = 0.0f;
            c = 0.0f;
        }

        auto w = b * c + v;
        if (w > g)
        {
            if (w > clippos)
                w = clippos;
            else
            {
                auto t = w - g;
                if (clippos > 1.0f)
                    t = t / (clippos - g);
                w = g + (clippos - g) * 1.5f * t * (1.0f - t * t / 3.0f);
            }
        }
        else if (w <= 0.0f)
        {
            if (w < clipneg)
                w = clipneg;
            else
            {
                if (clipneg < -1.0f)
                    w = w / std::abs (clipneg);
                const auto norm = std::tanh (tubegain);
                w = std::abs (clipneg) * (norm != 0.0f ? std::tanh (w * tubegain) / norm : w);
            }
        }
        if (! std::isfinite (w))
            w = 0.0f;
        return w * -0.38f;
    }

    float process (float x)
    {
        if (! std::isfinite (x))
            x = 0.0f;
        const auto gain = std::max (gainSmoother.getNextValue(), 1.0e-5f);
        auto u = x * gain * 0.0007161f;
        u = tube (u * 0.82f * 1.2f, 0);
        u = tube (u * 1000.0f, 1);
        u = dcBlocker.process (u);
        u = std::tanh (u) / 0.7615942f;
        const auto y = u * (1.0f / gain);
        return std::isfinite (y) ? y : 0.0f;
    }
};

/** The earlier stage at a fixed speed: cascade, emphasis, tubes, de-emphasis, trim. */
struct ReferenceStage
{
    IIRCascade curve;
    EQ4band pre, de;
    ReferenceTube tubes[2];
    juce::dsp::Gain<float> trim;

    explicit ReferenceStage (int speed) : curve (SturerProcessor::speedCurveGroups (speed))
    {
        const float emphasis[4][3] { { 26.7f, 0.3f, -2.0f }, { 600.0f, 0.7f, 0.0f }, { 3999.9998f, 0.7f, 0.0f },
                                     { 6409.07f, 0.5f, -12.0f } };
        for (int band = 1; band <= 4; ++band)
        {
            const auto* e = emphasis[band - 1];
            for (auto* eq : { &pre, &de })
            {
                eq->setBandParameter (band, 0, e[0]);
                eq->setBandParameter (band, 1, e[1]);
                eq->setBandParameter (band, 3, eq == &pre ? e[2] : -e[2]);
            }
        }
    }

    void setDrive (float drive)
    {
        for (auto& t : tubes)
            t.gainTarget = std::pow (10.0f, drive * 0.75f / 20.0f);
    }

    void setBias (float value)
    {
        const auto b = std::clamp (value / 100.0f, 0.0f, 1.0f);
        for (auto& t : tubes)
        {
            t.bias = b * 7.98f + 0.02f;
            t.grid = std::abs (b * 1.3f - 1.5f);
        }
    }

    void prepare (juce::dsp::ProcessSpec spec)
    {
        const auto fs = (float) spec.sampleRate;
        curve.prepare (fs);
        for (auto* eq : { &pre, &de })
        {
            eq->reset (fs);
            eq->clear();
        }
        for (auto& t : tubes)
            t.reset (fs);
        trim.setGainLinear (1.0f);
        trim.setRampDurationSeconds (0.02);
        trim.prepare (spec);
    }

    void process (juce::dsp::AudioBlock<float>& block)
    {
        const auto channels = std::min ((size_t) 2, block.getNumChannels());
        for (size_t ch = 0; ch < channels; ++ch)
        {
            auto* x = block.getChannelPointer (ch);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                x[i] = ch == 0 ? curve.processLeft (x[i]) : curve.processRight (x[i]);
        }

        juce::dsp::ProcessContextReplacing<float> context (block);
        for (auto& t : tubes)
            t.takeTargets();
        pre.process (context);
        for (size_t ch = 0; ch < channels; ++ch)
        {
            auto* x = block.getChannelPointer (ch);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                x[i] = tubes[ch].process (x[i]);
        }
        de.process (context);
        trim.process (context);
    }
};

/** Decaying noise hits with a low tone under them, different on each channel, peak about `level`. */
juce::AudioBuffer<float> drumSignal (double fs, int n, double level)
{
    const auto left = dyntest::noise (n, level, 31), right = dyntest::noise (n, level, 32);
    const auto tone = dyntest::sine (55.0, fs, n, 0.3 * level);
    juce::AudioBuffer<float> b (2, n);
    const int period = (int) (0.25 * fs);
    for (int i = 0; i < n; ++i)
    {
        const auto envelope = (float) std::exp (-(double) (i % period) / (0.05 * fs));
        b.setSample (0, i, left[(size_t) i] * envelope + tone[(size_t) i]);
        b.setSample (1, i, right[(size_t) i] * envelope - tone[(size_t) i]);
    }
    return b;
}

struct Comparison
{
    double worst = 0.0, peak = 0.0;
    int worstAt = -1;
};

Comparison compare (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Comparison c;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            c.peak = std::max (c.peak, (double) std::abs (b.getSample (ch, n)));
            const auto d = std::abs ((double) a.getSample (ch, n) - (double) b.getSample (ch, n));
            if (d > c.worst)
                c.worst = d, c.worstAt = n;
        }
    return c;
}
} // namespace

TEST (TapeBeforeAfter, BlockStageStaysWithinToleranceOfThePerSampleStage)
{
    struct Case
    {
        double fs;
        int speed;
        float drive, bias;
        double level;
    };
    const Case cases[] {
        { 48000.0, 2, 0.0f, 0.0f, 0.5 },    { 48000.0, 2, 16.0f, 50.0f, 0.5 }, { 48000.0, 0, 32.0f, 100.0f, 1.0 },
        { 44100.0, 1, 24.0f, 20.0f, 0.9 },  { 44100.0, 3, 8.0f, 80.0f, 0.05 }, { 96000.0, 3, 32.0f, 0.0f, 2.0 },
        { 22050.0, 1, 12.0f, 100.0f, 0.3 }, { 48000.0, 2, 32.0f, 100.0f, 4.0 },
    };

    for (const auto& c : cases)
    {
        const int n = (int) c.fs;
        const juce::dsp::ProcessSpec spec { c.fs, 128, 2 };

        SturerProcessor stage;
        stage.tapeSpeed = c.speed;
        stage.pendingTapeSpeed = c.speed;
        stage.parameterChanged ("gain", c.drive);
        stage.parameterChanged ("bias", c.bias);
        stage.prepareToPlay (spec);

        ReferenceStage reference (c.speed);
        reference.setDrive (c.drive);
        reference.setBias (c.bias);
        reference.prepare (spec);

        auto ours = drumSignal (c.fs, n, c.level);
        auto theirs = ours;
        dyntest::processInBlocks (ours, { 128 }, [&] (juce::dsp::AudioBlock<float>& b)
                                  { stage.process (juce::dsp::ProcessContextReplacing<float> (b)); });
        dyntest::processInBlocks (theirs, { 128 }, [&] (juce::dsp::AudioBlock<float>& b) { reference.process (b); });

        const auto r = compare (ours, theirs);
        ASSERT_GT (r.peak, 0.01 * c.level);
        EXPECT_LT (r.worst, relativeTolerance * r.peak)
            << c.fs << " Hz, speed " << c.speed << ", drive " << c.drive << ", bias " << c.bias << ", level " << c.level
            << ": worst " << r.worst << " at " << r.worstAt << ", peak " << r.peak;
    }
}

TEST (TapeBeforeAfter, SettingChangesGlideAsBefore)
{
    // Drive and bias change between blocks, so the smoothers move inside the following blocks.
    const double fs = 48000.0;
    const juce::dsp::ProcessSpec spec { fs, 128, 2 };
    SturerProcessor stage;
    stage.prepareToPlay (spec);
    ReferenceStage reference (2);
    reference.prepare (spec);

    auto ours = drumSignal (fs, 48000, 0.7);
    auto theirs = ours;
    int block = 0;
    dyntest::processInBlocks (ours, { 128 }, [&] (juce::dsp::AudioBlock<float>& b)
                              {
                                  if (block == 40 || block == 200)
                                  {
                                      stage.parameterChanged ("gain", block == 40 ? 24.0f : 4.0f);
                                      stage.parameterChanged ("bias", block == 40 ? 70.0f : 10.0f);
                                  }
                                  stage.process (juce::dsp::ProcessContextReplacing<float> (b));
                                  ++block;
                              });
    block = 0;
    dyntest::processInBlocks (theirs, { 128 }, [&] (juce::dsp::AudioBlock<float>& b)
                              {
                                  if (block == 40 || block == 200)
                                  {
                                      reference.setDrive (block == 40 ? 24.0f : 4.0f);
                                      reference.setBias (block == 40 ? 70.0f : 10.0f);
                                  }
                                  reference.process (b);
                                  ++block;
                              });

    const auto r = compare (ours, theirs);
    EXPECT_LT (r.worst, relativeTolerance * r.peak) << "worst " << r.worst << " at " << r.worstAt << ", peak " << r.peak;
}

TEST (TapeBeforeAfter, MonoBlocksStayWithinTolerance)
{
    const double fs = 44100.0;
    const juce::dsp::ProcessSpec spec { fs, 128, 1 };
    SturerProcessor stage;
    stage.parameterChanged ("gain", 20.0f);
    stage.parameterChanged ("bias", 40.0f);
    stage.prepareToPlay (spec);
    ReferenceStage reference (2);
    reference.setDrive (20.0f);
    reference.setBias (40.0f);
    reference.prepare (spec);

    const auto stereo = drumSignal (fs, 22050, 0.8);
    juce::AudioBuffer<float> ours (1, stereo.getNumSamples());
    ours.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    auto theirs = ours;
    dyntest::processInBlocks (ours, { 100, 1, 77 }, [&] (juce::dsp::AudioBlock<float>& b)
                              { stage.process (juce::dsp::ProcessContextReplacing<float> (b)); });
    dyntest::processInBlocks (theirs, { 100, 1, 77 }, [&] (juce::dsp::AudioBlock<float>& b) { reference.process (b); });

    const auto r = compare (ours, theirs);
    EXPECT_LT (r.worst, relativeTolerance * r.peak) << "worst " << r.worst << " at " << r.worstAt << ", peak " << r.peak;
}

TEST (TapeBeforeAfter, TubesAloneStayWithinAFewSinglePrecisionSteps)
{
    // The two-lane double-precision tubes with FastMath against the single-precision per-sample
    // tubes with std::exp and std::tanh, on the same input (no filters around them).
    struct Case
    {
        double fs;
        float drive, bias;
        double level;
    };
    const Case cases[] { { 44100.0, 8.0f, 0.0f, 0.05 },  { 44100.0, 8.0f, 80.0f, 0.5 }, { 48000.0, 32.0f, 100.0f, 1.0 },
                         { 96000.0, 24.0f, 50.0f, 2.0 }, { 22050.0, 0.0f, 30.0f, 0.2 } };

    for (const auto& c : cases)
    {
        ReferenceStage reference (2);
        reference.setDrive (c.drive);
        reference.setBias (c.bias);
        reference.prepare ({ c.fs, 128, 2 });
        SturerProcessor stage;
        stage.parameterChanged ("gain", c.drive);
        stage.parameterChanged ("bias", c.bias);
        stage.prepareToPlay ({ c.fs, 128, 2 });

        auto ours = drumSignal (c.fs, (int) c.fs, c.level);
        auto theirs = ours;
        auto& tubes = stage.preamp.tubes;
        dyntest::processInBlocks (ours, { 128 }, [&] (juce::dsp::AudioBlock<float>& b)
                                  {
                                      tubes.left.takeTargets();
                                      tubes.right.takeTargets();
                                      tubes.process (b.getChannelPointer (0), b.getChannelPointer (1), (int) b.getNumSamples());
                                  });
        dyntest::processInBlocks (theirs, { 128 }, [&] (juce::dsp::AudioBlock<float>& b)
                                  {
                                      for (size_t ch = 0; ch < 2; ++ch)
                                      {
                                          reference.tubes[ch].takeTargets();
                                          auto* x = b.getChannelPointer (ch);
                                          for (size_t i = 0; i < b.getNumSamples(); ++i)
                                              x[i] = reference.tubes[ch].process (x[i]);
                                      }
                                  });

        const auto r = compare (ours, theirs);
        EXPECT_LT (r.worst, tubeTolerance * r.peak) << c.fs << " Hz, drive " << c.drive << ", bias " << c.bias
                                                    << ": worst " << r.worst << " at " << r.worstAt << ", peak " << r.peak;
    }
}

namespace
{
/** Largest difference allowed between the tape with the pre-emphasis inside the curve's cascade
    and the tape with the two apart, relative to the peak: 1e-5 (-100 dB). The only difference is
    that the curve's output no longer rounds to single precision before the pre-emphasis (an
    error of 6e-8 of the signal), which the tubes pass on at about unity, and by a few times that
    in hard saturation. Measured: 2.5e-6 at full drive and bias with an input 12 dB over full
    scale, 5e-7 or less at the others below. Damaged input (infinities, 1e30) is not compared:
    apart, the curve's output overflowed single precision and the pre-emphasis took it as 0;
    inside, the cascade restarts from silence. Both stay finite and bounded. */
constexpr double emphasisTolerance = 1.0e-5;

/** The stage at a speed, drive and bias, prepared at fs (and first at `firstRate` when it differs). */
std::unique_ptr<SturerProcessor> emphasisTestStage (int speed, float drive, float bias, double firstRate, double fs,
                                                    int channels, int oversampling)
{
    auto stage = std::make_unique<SturerProcessor>();
    stage->tapeSpeed = speed;
    stage->pendingTapeSpeed = speed;
    stage->parameterChanged ("gain", drive);
    stage->parameterChanged ("bias", bias);
    stage->parameterChanged ("mloversampling", (float) oversampling);
    if (firstRate != fs)
        stage->prepareToPlay ({ firstRate, 512, (juce::uint32) channels });
    stage->prepareToPlay ({ fs, 512, (juce::uint32) channels });
    return stage;
}
} // namespace

TEST (TapeBeforeAfter, PreEmphasisInsideTheCurvesCascadeStaysWithinToleranceOfTheTwoApart)
{
    struct Case
    {
        double firstRate, fs;
        int speed;
        float drive, bias;
        double level;
        int channels, oversampling;
        std::vector<int> split;
        bool damaged;
    };
    const Case cases[] {
        { 48000.0, 48000.0, 2, 0.0f, 0.0f, 0.5, 2, 0, { 128 }, false },
        { 48000.0, 48000.0, 2, 32.0f, 100.0f, 4.0, 2, 0, { 1, 7, 64, 65, 200, 513, 3 }, false },
        { 44100.0, 44100.0, 1, 16.0f, 50.0f, 1.0, 2, 0, { 31 }, true },
        { 96000.0, 96000.0, 3, 24.0f, 20.0f, 0.9, 1, 0, { 100, 1, 77 }, false },
        { 22050.0, 22050.0, 0, 8.0f, 80.0f, 0.05, 2, 0, { 4096 }, true },
        { 44100.0, 192000.0, 2, 12.0f, 40.0f, 0.3, 2, 0, { 128 }, false },   // designs follow the new rate
        { 8000.0, 8000.0, 3, 32.0f, 0.0f, 2.0, 2, 0, { 128 }, false },
        { 48000.0, 48000.0, 2, 16.0f, 50.0f, 0.7, 2, 1, { 128 }, true },   // oversampled: the two apart
    };

    for (const auto& c : cases)
    {
        auto inside = emphasisTestStage (c.speed, c.drive, c.bias, c.firstRate, c.fs, c.channels, c.oversampling);
        auto apart = emphasisTestStage (c.speed, c.drive, c.bias, c.firstRate, c.fs, c.channels, c.oversampling);

        const int n = (int) (0.5 * c.fs);
        auto signal = drumSignal (c.fs, n, c.level);
        const int firstDamaged = c.damaged ? n / 2 : n;
        if (c.damaged)
        {
            const float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f,
                                -3.0e38f, 1.0e-40f };
            for (int i = firstDamaged, k = 0; i < n; i += 1777, ++k)
                signal.setSample (k % 2, i, odd[k % 5]);
        }
        juce::AudioBuffer<float> ours (c.channels, n), theirs (c.channels, n);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            ours.copyFrom (ch, 0, signal, ch, 0, n);
            theirs.copyFrom (ch, 0, signal, ch, 0, n);
        }
        dyntest::processInBlocks (ours, c.split, [&] (juce::dsp::AudioBlock<float>& b)
                                  { inside->process (juce::dsp::ProcessContextReplacing<float> (b)); });
        SturerProcessor::separateEmphasisForTests = true;
        dyntest::processInBlocks (theirs, c.split, [&] (juce::dsp::AudioBlock<float>& b)
                                  { apart->process (juce::dsp::ProcessContextReplacing<float> (b)); });
        SturerProcessor::separateEmphasisForTests = false;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_TRUE (dyntest::allFinite (ours.getReadPointer (ch), (size_t) n));
            EXPECT_LT (ours.getMagnitude (ch, 0, n), 20.0f);
        }
        juce::AudioBuffer<float> oursBefore (ours.getArrayOfWritePointers(), c.channels, firstDamaged),
            theirsBefore (theirs.getArrayOfWritePointers(), c.channels, firstDamaged);
        const auto r = compare (oursBefore, theirsBefore);
        const auto trace = ::testing::Message() << c.fs << " Hz, speed " << c.speed << ", drive " << c.drive << ", bias "
                                                << c.bias << ", level " << c.level << ", " << c.channels
                                                << " channel(s), oversampling " << c.oversampling << ": worst " << r.worst
                                                << " at " << r.worstAt << ", peak " << r.peak;
        ASSERT_GT (r.peak, 0.01 * c.level) << trace;
        if (c.oversampling > 0)
            EXPECT_EQ (r.worst, 0.0) << trace;   // the preamp runs its own pre-emphasis, as before
        else
            EXPECT_LE (r.worst, emphasisTolerance * r.peak) << trace;
    }
}
