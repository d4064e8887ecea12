/*
 * Tests ZoziDazuProcessor, a stereo reverb engine configured through string-keyed parameterChanged
 * calls and run with prepare and then process. Settings take effect at the start of the next
 * process block, so most tests run an empty block (applyPending) before inspecting fields. The
 * helpers build seeded noise or bursts, create a processor whose settings are sent before prepare,
 * and run mono blocks. A snapshot of every setting-dependent target shows whether a call changed
 * anything. The tests cover key-to-field mappings and limits, exact dry output at mix 0, the width
 * mid/side math, the predelay shift and fades on mode switches. They also cover harmless behaviour
 * when unprepared, output that does not depend on block splits, no allocation while processing,
 * and settings arriving from another thread or from DrumVerbProcessor's value tree.
 */
#include "ReverbMeasure.h"
#include "effects/DrumVerbProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace reverbtest;
using ZoziDazu::ZoziDazuProcessor;

namespace
{
Stereo noise (size_t n, int seed, float level = 0.5f)
{
    Stereo s (n);
    juce::Random random (seed);
    for (size_t i = 0; i < n; ++i)
    {
        // Uniform in [-level, level) on each channel, from a seeded juce::Random, so the same seed
        // always gives the same signal.
        s.left[i] = (random.nextFloat() * 2.0f - 1.0f) * level;
        s.right[i] = (random.nextFloat() * 2.0f - 1.0f) * level;
    }
    return s;
}

/** Bursts of noise with gaps, so the reverb keeps both a tail and fresh input. */
Stereo bursts (size_t n, int seed)
{
    auto s = noise (n, seed);
    for (size_t i = 0; i < n; ++i)
        if ((i / 2000) % 3 != 0)
            s.left[i] = s.right[i] = 0.0f;
    return s;
}

std::unique_ptr<ZoziDazuProcessor> makeProcessor (double fs, std::initializer_list<std::pair<const char*, float>> settings, juce::uint32 block = 128)
{
    auto p = std::make_unique<ZoziDazuProcessor>();
    // Settings are sent before prepare, so the tests also check that values set on an unprepared
    // processor are kept.
    for (auto& [key, value] : settings)
        p->parameterChanged (key, value);
    p->prepare (spec (fs, block));
    return p;
}

void processMono (ZoziDazuProcessor& p, std::vector<float>& x, size_t blockSize = 128)
{
    for (size_t pos = 0; pos < x.size(); pos += blockSize)
    {
        float* chans[] { x.data() + pos };
        // The last block is shorter when the length is not a multiple of the block size. For
        // example, 1000 samples run as seven blocks of 128 and one of 104.
        juce::dsp::AudioBlock<float> block (chans, 1, std::min (blockSize, x.size() - pos));
        p.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

/** A snapshot of every setting-dependent field, to show that a call changed nothing. */
std::vector<float> snapshot (ZoziDazuProcessor& p)
{
    // Records target values, not current ones, so a setting that was only started (a smoother
    // given a new target) still shows as a change.
    std::vector<float> v { p.width, p.mixSmoother.getTargetValue(), p.decay, p.toneLeft.toneSmoother.getTargetValue(),
                           p.toneRight.toneSmoother.getTargetValue(), p.hplpLeft.highPassCutoff.getTargetValue(),
                           p.hplpLeft.lowPassCutoff.getTargetValue(), p.hplpRight.highPassCutoff.getTargetValue(),
                           p.hplpRight.lowPassCutoff.getTargetValue() };
    for (auto* r : { &p.left, &p.right })
        for (float f : { r->decayOffset, r->dampAmount, r->dampingCutoff, (float) r->mode, r->modeFade.getTargetValue(),
                         r->sizeOffset.getTargetValue(), r->predelaySmoother.getTargetValue(), r->earlyLevel.getTargetValue(),
                         r->stereoSpread.getTargetValue() })
            v.push_back (f);
    return v;
}

void applyPending (ZoziDazuProcessor& p)
{
    // Settings reach the engine at the start of the next block (an empty one will do).
    float* chans[] { nullptr, nullptr };
    // A block with zero samples and null channel pointers; process must accept it and still apply
    // pending settings.
    juce::dsp::AudioBlock<float> block (chans, 2, 0);
    p.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

TEST (ZoziDazuProcessor, ConstructorSendsItsDefaults)
{
    ZoziDazuProcessor p;
    EXPECT_TRUE (p.name.isEmpty());
    // Before prepare the rate is 44100, the rate that the 44.1 kHz delay values are written in.
    EXPECT_EQ (p.sampleRate, 44100.0f);
    EXPECT_FLOAT_EQ (p.width, 1.0f);
    EXPECT_FLOAT_EQ (p.mixSmoother.getCurrentValue(), 0.2f);
    EXPECT_FLOAT_EQ (p.decay, 0.0f);
    EXPECT_FLOAT_EQ (p.left.decayOffset, 0.0f);
    EXPECT_EQ (p.toneLeft.toneSmoother.getTargetValue(), 0.0f);
    EXPECT_EQ (p.left.stereoSpread.getCurrentValue(), 0.0f);
    // The two reverbs start with different stereo spreads, 0 and 0.5.
    EXPECT_EQ (p.right.stereoSpread.getCurrentValue(), 0.5f);
    EXPECT_EQ (p.left.mode, 0);
    EXPECT_EQ (p.left.earlyLevel.getCurrentValue(), 1.0f);
    EXPECT_EQ (p.hplpLeft.highPassCutoff.getCurrentValue(), 22.0f);
    EXPECT_EQ (p.hplpLeft.lowPassCutoff.getCurrentValue(), 22000.0f);
    EXPECT_FALSE (p.isPrepared());
}

TEST (ZoziDazuProcessor, EachKeyReachesItsField)
{
    struct Case { const char* key; float value; std::function<bool (ZoziDazuProcessor&)> check; };
    // Worked mappings: decay 0 and 100 give offsets 2.5 and -1, and mode 6.7 truncates to 6,
    // starting a fade-out (target 0). Width 25 gives 25 / 50 = 0.5, mix 100 gives 1, and tone -50
    // gives -3. Predelay 10 ms gives 441 samples in 44.1 kHz terms even at 48 kHz, er 40 gives
    // 0.4, and size -100 gives -0.12.
    const std::vector<Case> cases {
        { "decay", 0.0f, [] (auto& p) { return p.left.decayOffset == 2.5f && p.right.decayOffset == 2.5f && p.decay == 2.5f; } },
        { "decay", 100.0f, [] (auto& p) { return p.left.decayOffset == -1.0f && p.right.decayOffset == -1.0f; } },
        { "damp", 50.0f, [] (auto& p) { return p.left.dampAmount == 0.5f && p.right.dampAmount == 0.5f; } },
        { "mode", 6.7f, [] (auto& p) { return p.left.mode == 6 && p.right.mode == 6 && p.left.modeFade.getTargetValue() == 0.0f; } },
        { "width", 25.0f, [] (auto& p) { return p.width == 0.5f; } },
        { "mix", 100.0f, [] (auto& p) { return p.mixSmoother.getTargetValue() == 1.0f; } },
        { "tone", -50.0f, [] (auto& p) { return p.toneLeft.toneSmoother.getTargetValue() == -3.0f && p.toneRight.toneSmoother.getTargetValue() == -3.0f; } },
        { "predelay", 10.0f, [] (auto& p) { return std::abs (p.left.predelaySmoother.getTargetValue() - 441.0f) < 1e-3f && p.right.predelaySmoother.getTargetValue() == p.left.predelaySmoother.getTargetValue(); } },
        { "er", 40.0f, [] (auto& p) { return p.left.earlyLevel.getTargetValue() == 0.4f && p.right.earlyLevel.getTargetValue() == 0.4f; } },
        { "hp", 300.0f, [] (auto& p) { return p.hplpLeft.highPassCutoff.getTargetValue() == 300.0f && p.hplpRight.highPassCutoff.getTargetValue() == 300.0f; } },
        { "lp", 5000.0f, [] (auto& p) { return p.hplpLeft.lowPassCutoff.getTargetValue() == 5000.0f && p.hplpRight.lowPassCutoff.getTargetValue() == 5000.0f; } },
        { "size", -100.0f, [] (auto& p) { return std::abs (p.left.sizeOffset.getTargetValue() + 0.12f) < 1e-7f && p.right.sizeOffset.getTargetValue() == p.left.sizeOffset.getTargetValue(); } },
    };

    for (auto& c : cases)
    {
        auto p = makeProcessor (48000, {});
        // Four empty blocks first, so the checked value follows from this one call and not from
        // anything left pending after prepare.
        for (int n = 0; n < 4; ++n)
            applyPending (*p);
        p->parameterChanged (c.key, c.value);
        applyPending (*p);
        EXPECT_TRUE (c.check (*p)) << c.key << " " << c.value;
    }
}

TEST (ZoziDazuProcessor, UnknownNamesAndNonFiniteValuesChangeNothing)
{
    auto p = makeProcessor (48000, { { "mode", 3 }, { "tone", 20 } });
    applyPending (*p);
    const auto before = snapshot (*p);

    // Key matching is exact: a different case ("Mix"), a trailing space ("mix "), a suffix, or an
    // empty name are all ignored.
    for (const char* name : { "damping", "model", "power", "output", "Mix", "mix ", "", "decayx" })
        p->parameterChanged (name, 77.0f);
    for (const char* name : { "decay", "mode", "mix", "size", "lp" })
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
            p->parameterChanged (name, bad);

    applyPending (*p);
    // Two applyPending runs bracket the bad calls, so both an immediate change and a deferred one
    // would show in the snapshot.
    EXPECT_EQ (snapshot (*p), before);
}

TEST (ZoziDazuProcessor, ValuesBeyondThePanelRangesAreLimitedToThem)
{
    struct Case { const char* key; float value; std::function<bool (ZoziDazuProcessor&)> check; };
    // Each value is limited to its range before use. Decay maps to 2.5 .. -1, size to ±0.12 and
    // predelay to 4410 samples (100 ms at 44.1 kHz). hp is limited below at 22 and lp above at
    // 22000, tone to ±6 and width to 2 (100 / 50). Mix, damp and er are limited to 0 .. 1. Mode is
    // truncated toward zero (-0.5 gives 0) and held between -1 and 13.
    const std::vector<Case> cases {
        { "decay", -1000.0f, [] (auto& p) { return p.left.decayOffset == 2.5f; } },
        { "decay", 1.0e30f, [] (auto& p) { return p.left.decayOffset == -1.0f; } },
        { "mode", 1.0e30f, [] (auto& p) { return p.left.mode == 13; } },
        { "mode", -1.0e30f, [] (auto& p) { return p.left.mode == -1; } },
        { "mode", -0.5f, [] (auto& p) { return p.left.mode == 0; } },
        { "size", 500.0f, [] (auto& p) { return std::abs (p.left.sizeOffset.getTargetValue() - 0.12f) < 1e-7f; } },
        { "predelay", 1000.0f, [] (auto& p) { return std::abs (p.left.predelaySmoother.getTargetValue() - 4410.0f) < 1e-2f; } },
        { "hp", -5.0f, [] (auto& p) { return p.hplpLeft.highPassCutoff.getTargetValue() == 22.0f; } },
        { "lp", 1.0e9f, [] (auto& p) { return p.hplpLeft.lowPassCutoff.getTargetValue() == 22000.0f; } },
        { "tone", 1000.0f, [] (auto& p) { return p.toneLeft.toneSmoother.getTargetValue() == 6.0f; } },
        { "width", 1.0e6f, [] (auto& p) { return p.width == 2.0f; } },
        { "mix", -20.0f, [] (auto& p) { return p.mixSmoother.getTargetValue() == 0.0f; } },
        { "damp", 300.0f, [] (auto& p) { return p.left.dampAmount == 1.0f; } },
        { "er", 1.0e6f, [] (auto& p) { return p.left.earlyLevel.getTargetValue() == 1.0f; } },
    };

    for (auto& c : cases)
    {
        auto p = makeProcessor (48000, {});
        p->parameterChanged (c.key, c.value);
        applyPending (*p);
        EXPECT_TRUE (c.check (*p)) << c.key << " " << c.value;
    }
}

TEST (ZoziDazuProcessor, MixZeroIsTheDryInputBitForBit)
{
    for (int mode : { 0, 3, 11 })
    {
        for (juce::uint32 channels : { 1u, 2u })
        {
            auto p = makeProcessor (48000, { { "mix", 0 }, { "mode", (float) mode }, { "tone", 80 }, { "hp", 400 }, { "width", 100 } });
            auto input = noise (48000, mode);
            // A negative zero is put in the input: adding even a +0 wet term gives +0. memcmp
            // would catch that, while a float == comparison would not.
            input.left[100] = -0.0f;
            auto s = input;

            // Both paths are checked, the stereo run and processMono with one channel, since mix 0
            // must pass the dry signal through either way.
            if (channels == 2)
                run (*p, s);
            else
                processMono (*p, s.left);

            for (size_t i = 0; i < s.size(); ++i)
            {
                ASSERT_EQ (std::memcmp (&s.left[i], &input.left[i], sizeof (float)), 0) << mode << " " << i;
                ASSERT_EQ (std::memcmp (&s.right[i], &input.right[i], sizeof (float)), 0) << mode << " " << i;
            }
        }
    }
}

TEST (ZoziDazuProcessor, WidthZeroGivesIdenticalWetChannels)
{
    auto p = makeProcessor (48000, { { "mix", 100 }, { "width", 0 }, { "mode", 6 } });
    auto s = noise (48000, 4);
    run (*p, s);

    double energyLeft = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Exact equality: at width 0 the side is zero and both outputs are the mid alone.
        ASSERT_EQ (s.left[i], s.right[i]) << i;
        energyLeft += s.left[i] * s.left[i];
    }
    // The energy bound makes sure the wet signal is really there, so equal channels do not just
    // mean silence.
    EXPECT_GT (energyLeft, 1.0);
}

TEST (ZoziDazuProcessor, WidthScalesTheSideOfTheWetSignal)
{
    // mid = (hL + hR) / 2 and side = (hL - hR) / 2 * width / 50: the mid does not depend on width,
    // the side grows in proportion.
    auto runWidth = [] (float width)
    {
        auto p = makeProcessor (48000, { { "mix", 100 }, { "width", width }, { "mode", 4 } });
        auto s = noise (24000, 9);
        run (*p, s);
        return s;
    };

    const auto a = runWidth (25), b = runWidth (100);
    double sideA = 0, sideB = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // L + R is twice the mid, so it must not depend on width.
        ASSERT_NEAR (a.left[i] + a.right[i], b.left[i] + b.right[i], 1e-5f) << i;
        sideA += std::abs (a.left[i] - a.right[i]);
        sideB += std::abs (b.left[i] - b.right[i]);
    }
    // Width 100 against 25 gives a side gain of 2 against 0.5, a ratio of 4.
    EXPECT_NEAR (sideB / sideA, 4.0, 1e-3);
}

TEST (ZoziDazuProcessor, WidthFiftyKeepsTheWetImage)
{
    // With mix 100 the left reverb hears only the left input. At width 50 each output channel is
    // its own reverb (hL, hR): the left output must not change when only the right input does.
    auto render = [] (float width, int rightSeed)
    {
        auto p = makeProcessor (48000, { { "mix", 100 }, { "width", width }, { "mode", 6 } });
        auto s = noise (48000, 21);
        const auto other = noise (48000, rightSeed);
        // Only the right input differs between renders: seed 21 on the left, and a right channel
        // taken from another seed.
        s.right = other.right;
        run (*p, s);
        return s;
    };

    const auto h = render (50, 22);
    const auto h2 = render (50, 23);
    double level = 0.0, dotLR = 0.0, left2 = 0.0, right2 = 0.0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        // At width 50 the left output is hL alone, so changing the right input must not reach it.
        ASSERT_NEAR (h.left[i], h2.left[i], 1e-6f) << i;
        level += std::abs (h.left[i]);
        dotLR += (double) h.left[i] * h.right[i];
        left2 += (double) h.left[i] * h.left[i];
        right2 += (double) h.right[i] * h.right[i];
    }
    // A level bound, so a silent left output cannot pass the comparisons.
    EXPECT_GT (level, 100.0);
    // Two reverbs of independent noise: nearly uncorrelated, not pushed apart.
    EXPECT_LT (std::abs (dotLR / std::sqrt (left2 * right2)), 0.2);

    // From hL and hR: mid = (hL + hR) / 2, side = (hL - hR) / 2 x width / 50.
    struct Case { float width; float sideGain; };
    // sideGain is width / 50: 0 gives 0, 25 gives 0.5 and 100 gives 2.
    for (auto c : { Case { 0, 0.0f }, Case { 25, 0.5f }, Case { 100, 2.0f } })
    {
        const auto w = render (c.width, 22);
        for (size_t i = 0; i < w.size(); ++i)
        {
            const float mid = (h.left[i] + h.right[i]) * 0.5f, side = (h.left[i] - h.right[i]) * 0.5f * c.sideGain;
            ASSERT_NEAR (w.left[i], mid + side, 1e-5f) << c.width << " " << i;
            ASSERT_NEAR (w.right[i], mid - side, 1e-5f) << c.width << " " << i;
        }
    }
}

TEST (ZoziDazuProcessor, MonoBlockUsesTheLeftReverbOnly)
{
    auto mono = makeProcessor (48000, { { "mix", 100 }, { "mode", 8 } });
    // In stereo, width 50 (side gain 1) gives outL = (hL + hR) / 2 + (hL - hR) / 2 = hL: the left
    // path alone, whatever the right channel carries.
    auto stereo = makeProcessor (48000, { { "mix", 100 }, { "mode", 8 }, { "width", 50 } });

    auto s = noise (24000, 5);
    auto m = s.left;
    processMono (*mono, m);
    run (*stereo, s);

    // The right reverb never ran: it still waits to load its first mode.
    EXPECT_EQ (mono->right.modeFade.getCurrentValue(), 0.0f);
    // The right reverb still holds its constructed sizeBase of 0.6, while the left has loaded mode
    // 8's 0.2511.
    EXPECT_EQ (mono->right.sizeBase, 0.6f);
    EXPECT_EQ (mono->left.sizeBase, 0.2511f);

    double level = 0;
    for (size_t i = 0; i < m.size(); ++i)
    {
        // The mono output must equal the stereo left output, which at width 50 is hL.
        ASSERT_NEAR (m[i], s.left[i], 1e-5f) << i;
        level += std::abs (m[i]);
    }
    EXPECT_GT (level, 10.0);
}

TEST (ZoziDazuProcessor, ChannelsBeyondTheSecondAreUntouched)
{
    auto p = makeProcessor (48000, { { "mix", 60 } });
    auto s = noise (4096, 6);
    // A third channel with a constant value; any write to it would break the exact comparison
    // below.
    std::vector<float> third (4096, 0.25f);
    for (size_t pos = 0; pos < 4096; pos += 128)
    {
        float* chans[] { s.left.data() + pos, s.right.data() + pos, third.data() + pos };
        juce::dsp::AudioBlock<float> block (chans, 3, 128);
        p->process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    for (auto v : third)
        ASSERT_EQ (v, 0.25f);
}

TEST (ZoziDazuProcessor, PredelayOf10MsShiftsTheWetSignalByItsSampleCount)
{
    // 10 ms is 441 samples at 44.1 kHz; the stage rescales to floor (fs * 441 / 44100) and a delay
    // value d is heard d + 1 samples later: 442 samples at 44.1 kHz, 481 at 48 kHz, 961 at 96 kHz.
    struct Case { double fs; size_t shift; };
    for (auto c : { Case { 44100, 442 }, Case { 48000, 481 }, Case { 96000, 961 }, Case { 32000, 321 } })
    {
        auto with = makeProcessor (c.fs, { { "mix", 100 }, { "mode", 7 }, { "predelay", 10 }, { "tone", 30 }, { "hp", 100 } });
        auto without = makeProcessor (c.fs, { { "mix", 100 }, { "mode", 7 }, { "tone", 30 }, { "hp", 100 } });

        // Silence until fades and glides are done, then noise.
        const auto start = (size_t) (c.fs * 0.1);
        // start is 4410 samples at 44.1 kHz and 9600 at 96 kHz. The sine and cosine run at
        // different rates, so a mix-up between the channels would show.
        Stereo a (start + 20000);
        for (size_t i = start; i < a.size(); ++i)
        {
            a.left[i] = std::sin (0.01f * (float) i) * 0.5f;
            a.right[i] = std::cos (0.013f * (float) i) * 0.5f;
        }
        auto b = a;
        run (*with, a);
        run (*without, b);

        for (size_t i = start; i + c.shift < a.size(); ++i)
        {
            // Exact equality: predelay is a whole-sample shift, so the delayed run must match the
            // undelayed one bit for bit. For example, at 32 kHz 441 rescales to 320, heard 321
            // samples later.
            ASSERT_EQ (a.left[i + c.shift], b.left[i]) << c.fs << " " << i;
            ASSERT_EQ (a.right[i + c.shift], b.right[i]) << c.fs << " " << i;
        }
        // With mix 100 and silent input before start, nothing may come out until the delayed wet
        // signal arrives.
        for (size_t i = 0; i < start + c.shift; ++i)
            ASSERT_EQ (a.left[i], 0.0f) << c.fs << " " << i;
    }
}

TEST (ZoziDazuProcessor, ModeChangeLeavesExactSilenceForSilentInput)
{
    // With the post filters active (tone, high-pass, low-pass) as well: once the fade-out ends
    // nothing of the old tail remains anywhere, while an unswitched twin still rings.
    for (float mode : { 2.0f, 3.0f, 11.0f })
    {
        std::initializer_list<std::pair<const char*, float>> settings { { "mix", 100 }, { "mode", mode }, { "tone", -60 },
                                                                       { "hp", 150 }, { "lp", 6000 }, { "predelay", 20 } };
        auto a = makeProcessor (48000, settings);
        auto b = makeProcessor (48000, settings);

        auto sa = noise (24000, 8);
        auto sb = sa;
        run (*a, sa);
        run (*b, sb);

        // The mode is sent again unchanged, and it still starts a switch: a fade-out, then a
        // cleared tail.
        a->parameterChanged ("mode", mode);
        Stereo ta (96000), tb (96000);
        run (*a, ta);
        run (*b, tb);

        // 960 samples of fade-out (the switch sample itself is silent), then nothing.
        EXPECT_NE (ta.left[500], 0.0f);
        double ringing = 0.0;
        for (size_t i = 959; i < ta.size(); ++i)
        {
            ASSERT_EQ (ta.left[i], 0.0f) << mode << " " << i;
            ASSERT_EQ (ta.right[i], 0.0f) << mode << " " << i;
            ringing += std::abs (tb.left[i]);
        }
        // The twin that was not switched still rings, so the silence above comes from the switch
        // and not from the tail dying out.
        EXPECT_GT (ringing, 1.0);
    }
}

TEST (ZoziDazuProcessor, ToneSentBeforePrepareIsApplied)
{
    // A restored preset's tone arrives before the first prepare.
    ZoziDazuProcessor p;
    p.parameterChanged ("tone", 100.0f);
    p.prepare (spec (48000));

    // The gains are stored as linear gain minus one: +6 dB is about 2, giving 1, and -30 dB is
    // about 2^-5.
    EXPECT_NEAR (p.toneLeft.highGain, 1.0f, 1e-4f);                         // +6 dB at the top
    EXPECT_NEAR (p.toneLeft.lowGain, std::pow (2.0f, -5.0f) - 1.0f, 1e-5f);  // -30 dB at the bottom
    EXPECT_NEAR (p.toneRight.highGain, 1.0f, 1e-4f);
}

TEST (ZoziDazuProcessor, ToneSentAfterAResetAtRateZeroIsAppliedOnTheNextPrepare)
{
    auto p = makeProcessor (48000, {});
    // A rate of 0 leaves the processor unprepared even though it was prepared before.
    p->prepare (spec (0.0));
    EXPECT_FALSE (p->isPrepared());

    p->parameterChanged ("tone", -100.0f);
    auto s = noise (1024, 1);
    const auto dry = s;
    run (*p, s);
    EXPECT_EQ (s.left, dry.left); // unprepared: untouched

    // Tone -100 mirrors the +100 case: +6 dB at the bottom and -30 dB at the top.
    p->prepare (spec (48000));
    EXPECT_TRUE (p->isPrepared());
    EXPECT_NEAR (p->toneLeft.lowGain, 1.0f, 1e-4f);
    EXPECT_NEAR (p->toneRight.highGain, std::pow (2.0f, -5.0f) - 1.0f, 1e-5f);

    // And the wet signal really is tilted: low frequencies come out far louder than high ones
    // compared with an untilted twin.
    auto flat = makeProcessor (48000, { { "mix", 100 } });
    // This mix is sent after prepare and takes effect at the next block, inside measure.
    p->parameterChanged ("mix", 100.0f);
    auto measure = [] (ZoziDazuProcessor& proc, double f)
    {
        Stereo tone (48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone.left[i] = tone.right[i] = (float) std::sin (2.0 * pi * f * (double) i / 48000.0);
        run (proc, tone);
        // Only the second half is measured, after the tail has built up.
        return std::sqrt (energy (tone.left, 24000, 48000));
    };
    const auto tiltLow = measure (*p, 100.0) / measure (*flat, 100.0);
    const auto tiltHigh = measure (*p, 10000.0) / measure (*flat, 10000.0);
    // The tilted run's low-to-high level ratio, compared with the flat twin's, must exceed 25 dB.
    EXPECT_GT (toDb (tiltLow / tiltHigh), 25.0);
}

TEST (ZoziDazuProcessor, ProcessBeforePrepareLeavesTheAudioAlone)
{
    // Covers zero channels and zero samples as well as more channels than the processor uses.
    for (size_t channels : { 0u, 1u, 2u, 5u })
    {
        for (size_t n : { 0u, 1u, 333u })
        {
            ZoziDazuProcessor p;
            p.parameterChanged ("mix", 100.0f);
            std::vector<std::vector<float>> data (channels, std::vector<float> (n, 0.5f));
            std::vector<float*> chans;
            for (auto& c : data)
                chans.push_back (c.data());
            juce::dsp::AudioBlock<float> block (chans.data(), channels, n);
            p.process (juce::dsp::ProcessContextReplacing<float> (block));
            for (auto& c : data)
                for (auto v : c)
                    ASSERT_EQ (v, 0.5f);
        }
    }
}

TEST (ZoziDazuProcessor, UnusableRatesLeaveItUnpreparedAndHarmless)
{
    // Unusable rates: zero, negative, too low (4000), too high (1e7) and NaN. Each one leaves the
    // processor unprepared, and the audio passes through untouched.
    for (double fs : { 0.0, -44100.0, 4000.0, 1.0e7, std::numeric_limits<double>::quiet_NaN() })
    {
        auto p = makeProcessor (fs, { { "mix", 100 } });
        EXPECT_FALSE (p->isPrepared()) << fs;
        auto s = noise (512, 3);
        const auto dry = s;
        run (*p, s);
        EXPECT_EQ (s.left, dry.left) << fs;
        EXPECT_EQ (s.right, dry.right) << fs;
    }
}

TEST (ZoziDazuProcessor, ExtremeSettingsOddRatesAndBlockSizesStayFiniteAndBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The first two presets push every value past both ends of its range, including infinity for
    // width. The last two pair long decay and large size with damping and filters at their
    // extremes.
    const std::vector<std::vector<std::pair<const char*, float>>> presets {
        { { "decay", -1.0e30f }, { "size", 1.0e30f }, { "tone", 1.0e30f }, { "width", inf }, { "mix", 1.0e9f }, { "er", 1.0e9f } },
        { { "decay", 1.0e30f }, { "size", -1.0e30f }, { "tone", -1.0e30f }, { "hp", -1.0e9f }, { "lp", -5.0f }, { "predelay", 1.0e9f } },
        { { "mode", 11 }, { "decay", 0 }, { "size", 100 }, { "damp", 0 }, { "predelay", -5 }, { "mix", 100 }, { "width", 100 } },
        { { "mode", 2 }, { "decay", 100 }, { "size", 100 }, { "damp", 1.0e30f }, { "hp", 1.0e30f }, { "lp", 0 }, { "mix", 100 } },
    };

    for (double fs : { 22050.0, 32000.0, 96000.0, 192000.0 })
    {
        for (size_t blockSize : { 1u, 7u, 333u })
        {
            for (auto& preset : presets)
            {
                auto p = std::make_unique<ZoziDazuProcessor>();
                for (auto& [k, v] : preset)
                    p->parameterChanged (k, v);
                // The block size given to prepare matches the block size used below, including 1
                // and 7.
                p->prepare (spec (fs, (juce::uint32) blockSize));
                ASSERT_TRUE (p->isPrepared());

                auto s = bursts ((size_t) (fs * 0.5), 12);
                run (*p, s, blockSize);
                // An empty block after the run must not disturb anything either.
                applyPending (*p); // an empty block is fine too
                for (size_t i = 0; i < s.size(); ++i)
                {
                    ASSERT_TRUE (std::abs (s.left[i]) < 100.0f) << fs << " " << blockSize << " " << i << " " << s.left[i];
                    ASSERT_TRUE (std::abs (s.right[i]) < 100.0f) << fs << " " << blockSize << " " << i;
                }
                // The guard never had to reset a reverb, so the bounds above held without it.
                EXPECT_EQ (p->left.guardResets + p->right.guardResets, 0u);
            }
        }
    }
}

TEST (ZoziDazuProcessor, NonFiniteInputSamplesPassOnlyThroughTheDryPath)
{
    auto p = makeProcessor (48000, { { "mix", 50 }, { "mode", 3 } });
    auto s = noise (48000, 13);
    // NaN on the left at sample 1000 and infinity on the right at 2000. Only those two samples are
    // exempt below, so neither value may reach the reverb's state or the other channel.
    s.left[1000] = std::numeric_limits<float>::quiet_NaN();
    s.right[2000] = std::numeric_limits<float>::infinity();
    run (*p, s);

    for (size_t i = 0; i < s.size(); ++i)
    {
        if (i != 1000 && i != 2000)
        {
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << i;
        }
    }
}

TEST (ZoziDazuProcessor, BlockSplitsDoNotChangeTheOutput)
{
    auto reference = makeProcessor (48000, { { "mix", 70 }, { "mode", 10 }, { "predelay", 15 }, { "tone", -20 }, { "hp", 80 }, { "lp", 12000 } }, 4096);
    auto input = bursts (48000, 21);
    auto whole = input;
    run (*reference, whole, 4096);

    juce::Random random (77);
    for (int trial = 0; trial < 3; ++trial)
    {
        auto p = makeProcessor (48000, { { "mix", 70 }, { "mode", 10 }, { "predelay", 15 }, { "tone", -20 }, { "hp", 80 }, { "lp", 12000 } }, 4096);
        auto split = input;
        size_t pos = 0;
        while (pos < split.size())
        {
            // Block lengths from 0 to 699. A length of 0 becomes an empty block, which must still
            // leave the result unchanged.
            const auto n = std::min ((size_t) random.nextInt (700), split.size() - pos); // 0 .. 699
            if (n == 0)
                applyPending (*p); // empty blocks too
            else
                run (*p, split, n, pos, pos + n);
            pos += n;
        }
        // Exact equality: any dependence on where blocks start or end would show up here.
        ASSERT_EQ (split.left, whole.left) << trial;
        ASSERT_EQ (split.right, whole.right) << trial;
    }
}

TEST (ZoziDazuProcessor, ProcessAllocatesNothingAfterPrepare)
{
    auto p = makeProcessor (48000, { { "mix", 50 } }, 256);
    auto s = bursts (48000 * 2, 4);
    // The first two blocks run outside the counter, as a warm-up.
    run (*p, s, 256, 0, 512); // warm-up

    const char* keys[] { "decay", "damp", "mode", "width", "mix", "tone", "predelay", "er", "hp", "lp", "size" };
    juce::Random random (5);
    size_t allocations = 0;
    for (size_t pos = 512; pos < s.size(); pos += 256)
    {
        // A new value for some key every block, a mode change every 20 blocks.
        p->parameterChanged (keys[random.nextInt (11)], random.nextFloat() * 100.0f);
        // Every twentieth block also gets a mode change, so the switch path runs under the counter
        // too.
        if ((pos / 256) % 20 == 0)
            p->parameterChanged ("mode", (float) random.nextInt (13));

        // The counter covers only the process calls; parameterChanged happens before it is
        // created.
        vantrel::test::ScopedAllocationCounter counter;
        run (*p, s, 256, pos, pos + 256);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (ZoziDazuProcessor, SettingsFromAnotherThreadWhileProcessing)
{
    auto p = makeProcessor (48000, { { "mix", 50 } }, 64);
    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        const char* keys[] { "decay", "damp", "mode", "width", "mix", "tone", "predelay", "er", "hp", "lp", "size" };
        juce::Random random (9);
        while (! done.load())
            p->parameterChanged (keys[random.nextInt (11)], random.nextFloat() * 100.0f);
        // These two writes come after done is set and before join, so they are the last values the
        // writer sends.
        p->parameterChanged ("mix", 100.0f);
        p->parameterChanged ("width", 10.0f);
    });

    auto s = bursts (48000 * 3, 31);
    run (*p, s, 64);
    done.store (true);
    writer.join();

    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE (std::isfinite (s.left[i]) && std::abs (s.left[i]) < 100.0f) << i;

    // The final mix and width reach the engine only at the next block. Width 10 gives 10 / 50 =
    // 0.2.
    applyPending (*p);
    EXPECT_EQ (p->mixSmoother.getTargetValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->width, 0.2f);
}

TEST (ZoziDazuProcessor, StoredModeBeyondTheTableKeepsTheLoadedRow)
{
    // The tree keeps a "mode" the panel cannot show; the reverb processor passes it on and the
    // engine keeps the row it has loaded, with the output gain 3.17. A value inside the table is
    // truncated to its mode.
    struct Case { double stored; int mode; float sizeBase; bool spring; float outputGain; };
    // 13 and 40 both come out as 13, and -3 as -1, with mode 11's sizeBase still loaded but the
    // output gain at 3.17. A value of 12.9 truncates to 12 and loads its own row (0.672). Mode 11
    // itself keeps the spring flag and gain 0.5.
    for (auto c : { Case { 13.0, 13, 0.0981f, false, 3.17f }, Case { 40.0, 13, 0.0981f, false, 3.17f },
                    Case { -3.0, -1, 0.0981f, false, 3.17f }, Case { 12.9, 12, 0.672f, false, 3.17f },
                    Case { 11.0, 11, 0.0981f, true, 0.5f } })
    {
        DrumVerbProcessor verb;
        verb.tree.setProperty ("mode", 11, nullptr);
        verb.tree.setProperty ("mix", 100.0, nullptr);
        // Every tree property is sent through the listener callback by hand, so the engine starts
        // from the tree's mode 11 and mix 100 without a registered listener.
        for (int i = 0; i < verb.tree.getNumProperties(); ++i)
            verb.valueTreePropertyChanged (verb.tree, verb.tree.getPropertyName (i));
        verb.reverb.prepare (spec (48000));

        auto s = noise (4800, 2);
        run (verb.reverb, s);
        // Running a block loads mode 11, whose row sets the spring flag. This is the row the later
        // cases must keep.
        ASSERT_TRUE (verb.reverb.left.springFlag);

        verb.tree.setProperty ("mode", c.stored, nullptr);
        // The new mode is sent the same way and takes effect during the next run.
        verb.valueTreePropertyChanged (verb.tree, "mode");
        auto t = noise (4800, 3);
        run (verb.reverb, t);

        EXPECT_EQ (verb.reverb.left.mode, c.mode) << c.stored;
        EXPECT_EQ (verb.reverb.right.mode, c.mode) << c.stored;
        EXPECT_FLOAT_EQ (verb.reverb.left.sizeBase, c.sizeBase) << c.stored;
        EXPECT_EQ (verb.reverb.left.springFlag, c.spring) << c.stored;
        EXPECT_FLOAT_EQ (verb.reverb.left.outputGain, c.outputGain) << c.stored;
        EXPECT_EQ ((double) verb.tree["mode"], c.stored); // the tree keeps what was stored
    }
}
