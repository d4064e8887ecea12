/*
 * Tests of DrumBrainProcessor as a channel strip, driven through its own renderBuffer: reset sizes
 * that buffer from a process spec, tests write samples into it, and run processes its first n
 * samples in place. The cases check construction defaults, the mid-side width formula, balanced
 * and ramped pan, finite output from non-finite settings, and buffer reuse and zero allocation
 * while processing. They also check that stagesAtRest is reported only once a strip frozen with
 * skipAsleep answers a new hit as a running one does, and that alignOutput gives the same bits as
 * a per-sample ring delay. Pan is a juce::Value read through panMirror, so each test calls
 * panMirror.refresh after setting it.
 */
#include "support/TestSupport.h"
#include "effects/DrumBrainProcessor.h"
#include "StripTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Always two channels, because the width and pan tests read both sides of the render buffer.
juce::dsp::ProcessSpec spec (double rate = 44100.0, juce::uint32 block = 256) { return { rate, block, 2 }; }

/** Fills the strip's render buffer with a known stereo signal. */
void fill (DrumBrainProcessor& s, int n, float (*left) (int), float (*right) (int))
{
    // Writes samples 0 to n-1 only, so the strip must already have been reset to a block of at
    // least n samples.
    for (int i = 0; i < n; ++i)
    {
        s.renderBuffer.setSample (0, i, left (i));
        s.renderBuffer.setSample (1, i, right (i));
    }
}

void run (DrumBrainProcessor& s, int n)
{
    juce::dsp::AudioBlock<float> block (s.renderBuffer);
    // Only the first n samples are processed; n of 0 gives an empty block, which the reset test
    // runs to check that nothing fails.
    auto part = block.getSubBlock (0, (size_t) n);
    s.process (juce::dsp::ProcessContextReplacing<float> (part));
}

// Two different, deterministic signals; R's -0.2 offset keeps both mid and side away from zero, so
// a wrong sign or scale shows up.
float L (int i) { return std::sin (0.01f * (float) i); }
float R (int i) { return 0.5f * std::cos (0.023f * (float) i) - 0.2f; }
} // namespace

TEST (ChannelStrip, ConstructionDefaults)
{
    DrumBrainProcessor s ("Snare");
    EXPECT_EQ (s.name, "Snare");
    EXPECT_EQ (s.renderBuffer.getNumSamples(), 0);
    EXPECT_EQ ((double) s.pan.getValue(), 0.0);
    EXPECT_EQ (s.width.load(), 100.0f);
    EXPECT_EQ (s.meterLevel.load(), 0.0f);
    EXPECT_EQ (s.meterDecay, 0.95f);
    EXPECT_EQ (s.outputChannel.load(), 0);
    EXPECT_FALSE (s.mute.load());
    EXPECT_FALSE (s.solo.load());
}

TEST (ChannelStrip, WidthFollowsTheMidSideFormula)
{
    // L' = (L+R)/2 + w(L-R)/2, R' = (L+R)/2 - w(L-R)/2
    for (float widthPercent : { 0.0f, 50.0f, 100.0f, 150.0f, 200.0f })
    {
        DrumBrainProcessor s ("Tom");
        s.reset (spec());
        s.width = widthPercent;
        fill (s, 256, L, R);
        run (s, 256);
        // For example 50% gives w = 0.5 and halves the side part; 0% sends mid to both channels,
        // and 200% doubles the side part.
        const float w = widthPercent / 100.0f;
        for (int i = 0; i < 256; ++i)
        {
            const float mid = 0.5f * (L (i) + R (i)), side = 0.5f * w * (L (i) - R (i));
            ASSERT_NEAR (s.renderBuffer.getSample (0, i), mid + side, 2e-6f) << widthPercent;
            ASSERT_NEAR (s.renderBuffer.getSample (1, i), mid - side, 2e-6f) << widthPercent;
        }
    }
}

TEST (ChannelStrip, MonoBlockPassesWidthUnchanged)
{
    DrumBrainProcessor s ("Kick");
    s.reset (spec());
    juce::AudioBuffer<float> mono (1, 64);
    for (int i = 0; i < 64; ++i)
        mono.setSample (0, i, L (i));
    juce::dsp::AudioBlock<float> block (mono);
    // Width 0 would collapse a stereo block to mid, so an unchanged mono block shows that a block
    // needs two channels before width is applied.
    s.processWidth (juce::dsp::ProcessContextReplacing<float> (block), 0.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (mono.getSample (0, i), L (i));
}

TEST (ChannelStrip, PanIsBalancedAndSmoothed)
{
    struct Case { double pan; float left, right; };
    // The balance law only turns down the far side: pan 50 leaves right at 1 and halves left.
    // Values of 1000 and -1e9 must behave as the ±100 ends.
    const Case cases[] = { { 0.0, 1.0f, 1.0f }, { 100.0, 0.0f, 1.0f }, { -100.0, 1.0f, 0.0f }, { 50.0, 0.5f, 1.0f },
                           { 1000.0, 0.0f, 1.0f }, { -1e9, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        DrumBrainProcessor s ("Ride");
        s.reset (spec (44100.0, 4096));
        s.pan = c.pan;
        // Without this refresh the strip would keep the centre pan, because these tests never pump
        // the message loop.
        s.panMirror.refresh();
        // The first block ramps from centre to the new gains over 50 ms; measure after it.
        for (int pass = 0; pass < 2; ++pass)
        {
            s.renderBuffer.clear();
            for (int i = 0; i < 4096; ++i)
                s.renderBuffer.setSample (0, i, 1.0f), s.renderBuffer.setSample (1, i, 1.0f);
            // Width 100 gives w = 1, where L' = L and R' = R, so the output shows the pan gains
            // alone.
            s.width = 100.0f;
            run (s, 4096);
        }
        // The last sample of the second pass, well after the 50 ms ramp has finished.
        EXPECT_NEAR (s.renderBuffer.getSample (0, 4095), c.left, 1e-4f) << c.pan;
        EXPECT_NEAR (s.renderBuffer.getSample (1, 4095), c.right, 1e-4f) << c.pan;
    }
}

TEST (ChannelStrip, PanChangeRampsRatherThanJumps)
{
    DrumBrainProcessor s ("Ride");
    s.reset (spec (44100.0, 512));
    s.renderBuffer.clear();
    s.pan = 100.0;
    s.panMirror.refresh();
    for (int i = 0; i < 512; ++i)
        s.renderBuffer.setSample (0, i, 1.0f), s.renderBuffer.setSample (1, i, 1.0f);
    // 50 ms at 44.1 kHz is 2205 samples, so the whole 512-sample block lies inside the ramp from
    // gain 1 toward 0.
    run (s, 512);
    // 512 samples into a 2205-sample ramp: well between 1 and 0, and falling.
    EXPECT_GT (s.renderBuffer.getSample (0, 10), s.renderBuffer.getSample (0, 500));
    EXPECT_GT (s.renderBuffer.getSample (0, 500), 0.5f);
    EXPECT_LT (s.renderBuffer.getSample (0, 500), 0.95f);
}

TEST (ChannelStrip, NonFinitePanAndWidthGiveFiniteOutput)
{
    DrumBrainProcessor s ("Crash");
    s.reset (spec());
    // A NaN pan together with an infinite width: every output sample must still be finite.
    s.pan = std::nan ("");
    s.panMirror.refresh();
    s.width = std::numeric_limits<float>::infinity();
    fill (s, 256, L, R);
    run (s, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (s.renderBuffer.getSample (c, i)));
}

TEST (ChannelStrip, ResetSizesBuffersOnlyWhenNeeded)
{
    DrumBrainProcessor s ("Kick");
    s.reset (spec (48000.0, 256));
    ASSERT_EQ (s.renderBuffer.getNumSamples(), 256);
    ASSERT_EQ (s.midSideBuffer.getNumChannels(), 2);
    // A second reset with the same block size must keep the same storage, which the pointer check
    // below confirms.
    const auto* before = s.renderBuffer.getReadPointer (0);
    {
        vantrel::test::ScopedAllocationCounter counter;
        s.reset (spec (96000.0, 256));
        EXPECT_EQ (s.renderBuffer.getReadPointer (0), before);
    }
    // meterDecay brings the meter to 0.001 after 8 ms. At 96 kHz that is 768 samples, so the decay
    // is 0.001^(1/768), about 0.99105.
    EXPECT_NEAR (s.meterDecay, (float) std::pow ((double) 0.001f, 1.0 / (96000.0 * 0.008)), 1e-7f);

    // A zero rate would make the exponent 1/0; meterDecay must still come out finite, and an empty
    // run must not fail.
    s.reset (spec (0.0, 0));
    EXPECT_EQ (s.renderBuffer.getNumSamples(), 0);
    EXPECT_TRUE (std::isfinite (s.meterDecay));
    run (s, 0);
}

TEST (ChannelStrip, ProcessAllocatesNothing)
{
    DrumBrainProcessor s ("Kick");
    s.reset (spec (44100.0, 512));
    fill (s, 512, L, R);
    // One block before counting, so any work done on first use falls outside the counter.
    run (s, 512);
    vantrel::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        // Width sweeps 0 to 196 in steps of 4, so the width path is exercised at many settings
        // while allocations are counted.
        s.width = (float) (i * 4);
        run (s, 512);
    }
    EXPECT_EQ (counter.count(), 0u);
}

namespace
{
/** A strip at 48 kHz in 128-sample blocks with the effects a case switches on. */
struct RestRig
{
    // Each rig owns its strip, reset at 48 kHz in 128-sample blocks.
    DrumBrainProcessor strip { "Tom" };
    static constexpr int block = 128;

    explicit RestRig (const std::function<void (DrumBrainProcessor&)>& setUp)
    {
        strip.reset (spec (48000.0, block));
        setUp (strip);
    }

    /** One block: noise from a fixed seed when loud (peak `level`, faded in over 5 ms and decaying
        with a 1/12 s time constant, as a drum hit), else silence. */
    void runBlock (bool loud, juce::Random& noise, int& sampleIndex, float level = 1.0f)
    {
        for (int i = 0; i < block; ++i, ++sampleIndex)
        {
            // 240 samples is 5 ms at 48 kHz, and 4000 samples is 1/12 s. At sample 120, for
            // example, the envelope is about level × 0.5 × 0.97.
            const float envelope = level * juce::jmin (1.0f, (float) sampleIndex / 240.0f) * std::exp (-(float) sampleIndex / 4000.0f);
            for (int ch = 0; ch < 2; ++ch)
                strip.renderBuffer.setSample (ch, i, loud ? (noise.nextFloat() * 2.0f - 1.0f) * envelope : 0.0f);
        }
        run (strip, block);
    }
};

using vantrel::test::sendSetting;

void switchOnDynamics (DrumBrainProcessor& s, std::initializer_list<const char*> stages)
{
    // Each named stage is switched on through the tree, and then the dynamics processor as a whole
    // is powered.
    for (auto key : stages)
        sendSetting (s.dynProcessor, s.dynProcessor.tree, key, true);
    s.dynProcessor.power = true;
}
} // namespace

TEST (ChannelStrip, StagesComeToRestOnlyWhenAFrozenStripAnswersAsARunningOne)
{
    // Two identical strips take a hit and silence until their stages are at rest; then one stops
    // (as a sleeping strip does: only the reverb's LFO moves) while the other runs on through ten
    // seconds of silence, and both take the same second hit. A stage taken as settled too early
    // answers it differently.
    struct Case
    {
        const char* name;
        std::function<void (DrumBrainProcessor&)> setUp;
        // How long a case is allowed to take to come to rest after the first hit.
        double settlesWithinSeconds;
    };
    const Case cases[] {
        { "compressor, long release and hold", [] (DrumBrainProcessor& s)
          {
              for (auto [key, v] : { std::pair<const char*, double> { "threshold", -40.0 }, { "release", 2000.0 },
                                     { "hold", 10.0 } })
                  sendSetting (s.compProcessor, s.compProcessor.tree, key, v);
              s.compProcessor.power = true;
          }, 40.0 },
        { "limiter, 30 dB in, long release", [] (DrumBrainProcessor& s)
          {
              sendSetting (s.dynProcessor, s.dynProcessor.tree, "input", 30.0);
              sendSetting (s.dynProcessor, s.dynProcessor.tree, "release", 1000.0);
              switchOnDynamics (s, { "powerLimiter" });
          }, 60.0 },
        { "transient sustain", [] (DrumBrainProcessor& s)
          {
              sendSetting (s.dynProcessor, s.dynProcessor.tree, "sustain", 10.0);
              switchOnDynamics (s, { "powerTransient" });
          }, 40.0 },
        { "transient attack cut", [] (DrumBrainProcessor& s)
          {
              sendSetting (s.dynProcessor, s.dynProcessor.tree, "attack", -10.0);
              switchOnDynamics (s, { "powerTransient" });
          }, 40.0 },
        { "every effect, defaults", vantrel::test::configureGrooveEffects, 6.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both rigs are built with the same setUp and fed from Randoms with the same seed, so
        // until one is frozen their outputs stay equal.
        RestRig frozen (c.setUp), running (c.setUp);
        juce::Random noiseA (11), noiseB (11);
        int indexA = 0, indexB = 0;

        // 75 blocks × 128 samples = 9600 samples, which is 0.2 s at 48 kHz.
        for (int b = 0; b < 75; ++b) // 0.2 s of a hit
        {
            frozen.runBlock (true, noiseA, indexA);
            running.runBlock (true, noiseB, indexB);
        }
        EXPECT_FALSE (frozen.strip.stagesAtRest());

        // For example 40 s gives 40 × 48000 / 128 = 15000 blocks at most.
        const int limit = (int) (c.settlesWithinSeconds * 48000.0 / RestRig::block);
        int blocks = 0;
        for (; blocks < limit && ! frozen.strip.stagesAtRest(); ++blocks)
        {
            frozen.runBlock (false, noiseA, indexA);
            running.runBlock (false, noiseB, indexB);
        }
        ASSERT_TRUE (frozen.strip.stagesAtRest()) << "not settled after " << c.settlesWithinSeconds << " s";
        ASSERT_TRUE (running.strip.stagesAtRest());

        // 3750 blocks of 128 samples, which is ten seconds at 48 kHz.
        const int more = (int) (10.0 * 48000.0 / RestRig::block);
        for (int b = 0; b < more; ++b)
        {
            running.runBlock (false, noiseB, indexB);
            // The frozen strip is only advanced by skipAsleep, never processed, as a sleeping
            // strip would be.
            frozen.strip.skipAsleep (RestRig::block);
        }

        // The second hit, the same in both, softer: the residue of a slow state weighs more.
        juce::Random hitA (5), hitB (5);
        int at = 0, bt = 0;
        double worst = 0.0;
        for (int b = 0; b < 150; ++b)
        {
            // The indices restart at 0, so the envelope fades in again. The hit lasts 40 blocks
            // (about 0.107 s), followed by 110 blocks of silence, at 0.3 of full scale.
            frozen.runBlock (b < 40, hitA, at, 0.3f);
            running.runBlock (b < 40, hitB, bt, 0.3f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < RestRig::block; ++i)
                    worst = std::max (worst, (double) std::abs (frozen.strip.renderBuffer.getSample (ch, i)
                                                                - running.strip.renderBuffer.getSample (ch, i)));
        }
        // Well within -100 dBFS, the level under which a strip counts as quiet.
        EXPECT_LT (worst, 1.0e-6) << "settled after " << blocks * RestRig::block / 48000.0 << " s";
    }
}

TEST (ChannelStrip, AMovingSettingRampKeepsTheStagesAwake)
{
    DrumBrainProcessor s ("Kick");
    s.reset (spec (48000.0, 128));
    switchOnDynamics (s, { "powerClipper" });
    // Clearing the buffer each time makes sure any change in stagesAtRest comes from the stage's
    // own state, not from input.
    auto runSilence = [&] { s.renderBuffer.clear(); run (s, 128); };
    runSilence();
    EXPECT_TRUE (s.stagesAtRest()); // a clipper without a level change holds no state

    // A 20 ms glide at 48 kHz is 960 samples, or 7.5 blocks, so the ten blocks below (1280
    // samples) outlast it.
    sendSetting (s.dynProcessor, s.dynProcessor.tree, "level", -12.0);
    runSilence();
    EXPECT_FALSE (s.stagesAtRest()); // the clip level glides over 20 ms
    for (int b = 0; b < 10; ++b)
        runSilence();
    EXPECT_TRUE (s.stagesAtRest());
}

TEST (ChannelStrip, AlignmentGivesTheSamplesOfAPerSampleRing)
{
    // The reference: the per-sample ring the alignment started as, every sample stored and then
    // the one `delay` samples back read out, over random delays (some beyond the limits), block
    // lengths (some longer than the strip's) and contents (NaN and infinities among them).
    for (const auto& [rate, block] : { std::pair<double, juce::uint32> { 48000.0, 128 }, { 44100.0, 512 }, { 96000.0, 37 } })
    {
        DrumBrainProcessor s ("Snare");
        s.reset (spec (rate, block));
        const int maximum = s.getMaximumAlignment();
        // The ring length must be a power of two, because the index wraps with a mask of
        // ringLength - 1.
        const int ringLength = maximum + (int) block;
        ASSERT_TRUE (juce::isPowerOfTwo (ringLength));

        std::vector<float> ring[2] = { std::vector<float> ((size_t) ringLength), std::vector<float> ((size_t) ringLength) };
        int write = 0;
        juce::Random random (17);
        for (int call = 0; call < 3000; ++call)
        {
            // n runs from 0 to block + 9, so some calls ask for more samples than the buffer
            // holds; m clamps them.
            const int n = random.nextInt ((int) block + 10);
            // One call in four asks for -10 to maximum + 49, outside the allowed range; the rest
            // ask for 0 to 39.
            const int wanted = random.nextInt (4) == 0 ? random.nextInt (maximum + 60) - 10 : random.nextInt (40);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < (int) block; ++i)
                {
                    const int kind = random.nextInt (200);
                    s.renderBuffer.setSample (ch, i, kind == 0   ? std::numeric_limits<float>::quiet_NaN()
                                                     : kind == 1 ? std::numeric_limits<float>::infinity()
                                                                 : random.nextFloat() * 2.0f - 1.0f);
                }

            juce::AudioBuffer<float> expected (s.renderBuffer);
            const int m = juce::jmin (n, (int) block);
            // The reference clamps the delay to 0 to maximum, so out-of-range requests must act as
            // the nearest limit.
            const int delay = juce::jlimit (0, maximum, wanted);
            for (int ch = 0; ch < 2 && m > 0; ++ch)
            {
                auto* x = expected.getWritePointer (ch);
                int w = write;
                for (int i = 0; i < m; ++i)
                {
                    ring[ch][(size_t) w] = x[i];
                    // Storing before reading makes a delay of 0 return the sample itself. A
                    // negative index wraps through the mask: with w = 3, delay 5 and ringLength
                    // 256, -2 & 255 = 254.
                    x[i] = ring[ch][(size_t) ((w - delay) & (ringLength - 1))];
                    w = (w + 1) & (ringLength - 1);
                }
            }
            // Both channels start at the same write position, which then advances by the number of
            // samples actually processed.
            write = (write + juce::jmax (0, m)) & (ringLength - 1);

            // The strip receives the unclamped request and count. The expected copy covers the
            // whole block, so samples past m must come out unchanged.
            s.alignOutput (wanted, n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), s.renderBuffer.getReadPointer (ch), sizeof (float) * block), 0)
                    << "call " << call << ", delay " << wanted << ", " << n << " samples";
        }
    }
}
