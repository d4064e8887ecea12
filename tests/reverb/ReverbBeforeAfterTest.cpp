// The block-wise reverb against the per-sample computation it replaced (ReverbReference.h), for
// every mode, rate, block size, glide, mode switch, mono block, skipped stretch and guard reset
// below. The engine now sums the reflections with each tap's weight worked out once and runs its
// damping one-poles and the post filters' one-poles four steps at a time (FourStepOnePole), which
// changes only rounding. Tolerance: every output sample within 1e-5 (-100 dBFS) of the
// reference and the error's energy at least 100 dB below the output's (measured: about 1e-6 and
// 130 dB), far under anything audible.
#include "ReverbMeasure.h"
#include "ReverbReference.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace reverbtest;

namespace
{
// The tolerance (see the top of the file).
constexpr double maximumSampleError = 1.0e-5;
// The check below needs 10·log10(errorEnergy / signalEnergy) at or under this, so the error's
// energy may be at most 1e-10 of the reference output's energy.
constexpr double errorBelowSignalDb = -100.0;

// One parameter change, given to both the processor and the reference in the same loop turn. With
// block 31, a change at 4000 lands at pos 4030, the first multiple of 31 not below 4000.
struct Change
{
    // Changes must be listed in order of this position, because compare stops at the first entry
    // that is not yet due.
    size_t at; // sample position; applied at the first block boundary at or after it
    const char* key;
    float value;
};

using ParameterList = std::vector<std::pair<const char*, float>>;

// One compare run. The constructor fills the common settings. The fields below it start at zero or
// false, which turns each feature off, and single tests set them after construction.
struct Scenario
{
    Scenario (std::string name, double rate, size_t blockSize, bool monoBlocks, ParameterList initial,
              std::vector<Change> later = {}, double length = 1.0)
        : what (std::move (name)), fs (rate), block (blockSize), mono (monoBlocks), settings (std::move (initial)),
          changes (std::move (later)), seconds (length)
    {
    }

    std::string what;
    double fs;
    size_t block;
    bool mono;
    ParameterList settings;
    std::vector<Change> changes;
    double seconds;
    size_t skipAt = 0, skipLength = 0;  // silence skipped on both (strip asleep) at a block boundary
    // Zero means off, because compare only tests these positions when they are above 0, so neither
    // fault can be planted at sample 0.
    size_t runawayAt = 0;               // the loop sample forced to infinity at a block boundary
    size_t poisonAt = 0;                // a huge sample planted for the first reflection to read 20 samples later
    bool modulationOff = false;
    bool someMonoBlocks = false;        // every third block mono: the right reverb falls behind
    bool oneBuffer = false;             // both channels point at the left samples
    float sineHz = 0.0f;                // above 0: a loud sine in both channels instead of the bursts
};

/** Noise bursts with silent gaps and a few single impulses. */
Stereo drumLikeInput (size_t n, int seed)
{
    Stereo s (n);
    juce::Random random (seed);
    for (size_t i = 0; i < n; ++i)
    {
        // Bursts fill the first 1500 of every 6000 samples, because (i / 1500) % 4 is 0 only
        // there, for example 0–1499 and 6000–7499. The other 4500 samples are gaps.
        const auto inBurst = (i / 1500) % 4 == 0;
        // The envelope falls by a factor of e every 300 samples, from 1 at a burst's start to
        // about 0.0067 at its last sample.
        const auto env = std::exp (-(float) (i % 1500) / 300.0f);
        if (inBurst)
        {
            s.left[i] = (random.nextFloat() * 2.0f - 1.0f) * env * 0.8f;
            s.right[i] = (random.nextFloat() * 2.0f - 1.0f) * env * 0.8f;
        }
        // Impulses hit the left channel only, at 3000, 10001, 17002, and so on. One can land
        // inside a burst and overwrite its noise sample, for example 24005, which falls in the
        // burst 24000–25499.
        if (i % 7001 == 3000)
            s.left[i] = 1.0f;
    }
    return s;
}

// Runs the processor and the reference side by side, block by block, on identical input. It then
// checks the per-sample error, the error energy and the guard reset counts. Settings reach both
// engines before prepare, so both prepare with the same values.
void compare (const Scenario& c)
{
    auto engine = std::make_unique<ZoziDazu::ZoziDazuProcessor>();
    auto before = std::make_unique<reference::Reverb>();

    for (auto& [key, value] : c.settings)
    {
        engine->parameterChanged (key, value);
        before->set (key, value);
    }

    engine->prepare (spec (c.fs, (juce::uint32) c.block));
    before->prepare (c.fs);
    // An ASSERT inside a void function returns at once on failure, so nothing below runs with an
    // engine that was not prepared.
    ASSERT_TRUE (engine->isPrepared()) << c.what;

    // The LFO rates are zeroed after prepare, in all four stage sets, so both engines run with the
    // same unmodulated stages.
    if (c.modulationOff)
    {
        for (auto& stage : engine->left.stages) stage.lfoRate = 0.0f;
        for (auto& stage : engine->right.stages) stage.lfoRate = 0.0f;
        for (auto& stage : before->left.stages) stage.lfoRate = 0.0f;
        for (auto& stage : before->right.stages) stage.lfoRate = 0.0f;
    }

    // The length is truncated, for example 48000 · 0.6 = 28800 samples.
    const auto n = (size_t) (c.fs * c.seconds);
    auto a = drumLikeInput (n, 17);
    // The sine replaces the bursts in both channels before the copy is made, so the processor and
    // the reference still see identical input.
    if (c.sineHz > 0.0f)
        for (size_t i = 0; i < n; ++i)
            a.left[i] = a.right[i] = 0.9f * (float) std::sin (2.0 * pi * c.sineHz * (double) i / c.fs);
    // The processor works on a in place and the reference works on b, so after the loop each holds
    // its own engine's output.
    auto b = a;
    size_t nextChange = 0;
    bool skipped = false, forced = false;

    for (size_t pos = 0; pos < n; pos += c.block)
    {
        // The last block may be short. With n = 28800 and block 333, 86 full blocks cover 28638
        // samples and the last block holds 162.
        const auto count = std::min (c.block, n - pos);

        // Every change that is due is applied before this block. Changes listed at the same
        // position, such as hp and lp at 22000, take effect together.
        for (; nextChange < c.changes.size() && c.changes[nextChange].at <= pos; ++nextChange)
        {
            engine->parameterChanged (c.changes[nextChange].key, c.changes[nextChange].value);
            before->set (c.changes[nextChange].key, c.changes[nextChange].value);
        }

        // The skip happens once, at the first block boundary at or after skipAt. The processor
        // skips as a whole, while the reference skips each channel's reverb separately by the same
        // length.
        if (c.skipLength > 0 && ! skipped && pos >= c.skipAt)
        {
            skipped = true;
            engine->skipSilence ((juce::int64) c.skipLength);
            before->left.skip ((juce::int64) c.skipLength);
            before->right.skip ((juce::int64) c.skipLength);
        }

        // Only the left loop output of each engine is forced, once. compare then expects exactly
        // one left guard reset.
        if (c.runawayAt > 0 && ! forced && pos >= c.runawayAt)
        {
            forced = true;
            engine->left.loopOutput = before->left.loopOutput = std::numeric_limits<float>::infinity();
        }

        // The fault is planted only in the block whose start lies in [poisonAt, poisonAt + block).
        // When poisonAt is a multiple of the block size, that is exactly the block starting there.
        if (c.poisonAt > 0 && pos >= c.poisonAt && pos < c.poisonAt + c.block)
        {
            // Both engines' reflection lines hold the same samples at the same places.
            const auto behind = (size_t) engine->left.stages[9].toSamples (engine->left.tapTimes[0]);
            for (auto* line : { &engine->left.stages[9].delay.selectedLine(), &before->left.stages[9].delay.selectedLine() })
                line->buffer[(line->write + 20 - 1 - behind) & line->mask] = 1.0e30f;
        }

        // Blocks whose index gives remainder 1 when divided by 3 (1, 4, 7, …) go out as one
        // channel. The reference gets nullptr for its right input in those blocks.
        const auto mono = c.mono || (c.someMonoBlocks && (pos / c.block) % 3 == 1);
        // With oneBuffer, both channel pointers alias the left samples. The reference below is
        // handed b.left twice in the same way.
        float* chans[] { a.left.data() + pos, (c.oneBuffer ? a.left : a.right).data() + pos };
        juce::dsp::AudioBlock<float> block (chans, mono ? 1 : 2, count);
        engine->process (juce::dsp::ProcessContextReplacing<float> (block));
        before->process (b.left.data() + pos, mono ? nullptr : (c.oneBuffer ? b.left : b.right).data() + pos, count);
    }

    double level = 0.0, signalEnergy = 0.0, errorEnergy = 0.0, largestError = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // The output must stay finite even in the runaway and poison runs, where the guard has to
        // catch the fault. The first bad sample stops the check.
        ASSERT_TRUE (std::isfinite (a.left[i]) && std::isfinite (a.right[i])) << c.what << ": sample " << i;
        for (auto [x, y] : { std::pair { a.left[i], b.left[i] }, std::pair { a.right[i], b.right[i] } })
        {
            const auto e = (double) x - (double) y;
            errorEnergy += e * e;
            // Signal energy is taken from the reference output, so the dB ratio measures the
            // processor's deviation from it.
            signalEnergy += (double) y * y;
            largestError = std::max (largestError, std::abs (e));
        }
        // The level sums the processor's left output. EXPECT_GT below fails if the run compared
        // only near-silence.
        level += std::abs (a.left[i]);
    }

    EXPECT_GT (level, 1.0) << c.what; // a real signal was compared
    EXPECT_LE (largestError, maximumSampleError) << c.what;
    // The floor of 1e-300 keeps log10 finite when both outputs match exactly.
    EXPECT_LE (10.0 * std::log10 (std::max (errorEnergy, 1.0e-300) / signalEnergy), errorBelowSignalDb) << c.what;
    EXPECT_EQ (engine->left.guardResets, before->left.guardResets) << c.what;
    EXPECT_EQ (engine->right.guardResets, before->right.guardResets) << c.what;
    // A planted fault must trip the left guard exactly once, on top of matching the reference's
    // count.
    if (c.runawayAt > 0 || c.poisonAt > 0)
    {
        EXPECT_EQ (engine->left.guardResets, 1u) << c.what;
    }
}
} // namespace

// All 13 modes (0–12) at three common rates, with 128-sample blocks and mix 100, so only the wet
// signal is compared.
TEST (ReverbBeforeAfter, EveryModeAtEveryCommonRate)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int mode = 0; mode < 13; ++mode)
            compare ({ "mode " + std::to_string (mode) + " fs " + std::to_string ((int) fs), fs, 128, false,
                       { { "mode", (float) mode }, { "mix", 100 } } });
}

TEST (ReverbBeforeAfter, PostFiltersPredelayAndMixedSettings)
{
    const ParameterList full { { "mode", 6 }, { "mix", 35 }, { "tone", -40 }, { "hp", 180 },
                                                            { "lp", 7000 }, { "predelay", 12 }, { "width", 80 },
                                                            { "decay", 70 }, { "damp", 30 }, { "size", 40 }, { "er", 60 } };
    compare ({ "every setting", 48000, 128, false, full });
    compare ({ "spring with a long tail", 48000, 128, false,
               { { "mode", 11 }, { "decay", 0 }, { "size", -100 }, { "mix", 100 }, { "tone", 100 } } });
    compare ({ "largest room, shortest decay", 44100, 128, false,
               { { "mode", 3 }, { "decay", 100 }, { "size", 100 }, { "damp", 100 }, { "mix", 100 }, { "width", 0 } } });
    // A mode past the last one must be handled the same way by both engines.
    compare ({ "mode beyond the table", 48000, 128, false, { { "mode", 13 }, { "mix", 100 } } });
}

// Block sizes such as 1, 3, 7, 65 and 333 are not multiples of four, so the four-step one-poles
// also meet leftovers at block ends. Each run lasts 0.6 s.
TEST (ReverbBeforeAfter, OddRatesAndBlockSizes)
{
    struct Case { double fs; size_t block; int mode; };
    for (auto c : { Case { 8000, 64, 9 }, Case { 22050, 7, 2 }, Case { 32000, 333, 12 }, Case { 48000, 1, 0 },
                    Case { 48000, 4096, 4 }, Case { 192000, 500, 11 }, Case { 44100, 65, 7 }, Case { 8000, 3, 11 } })
        compare ({ "fs " + std::to_string ((int) c.fs) + " block " + std::to_string (c.block), c.fs, c.block, false,
                   { { "mode", (float) c.mode }, { "mix", 60 }, { "predelay", 3 }, { "size", -100 } }, {}, 0.6 });
}

// Mode 3 is set twice, at 14000 and 17000, so the second switch repeats the current value. Mix
// also drops to 0 and returns to 100.
TEST (ReverbBeforeAfter, GlidesAndModeSwitchesWhileRunning)
{
    const std::vector<Change> changes {
        { 4000, "size", 100 },     { 9000, "predelay", 25 }, { 14000, "mode", 3 },   { 17000, "mode", 3 },
        { 20000, "tone", 60 },     { 22000, "hp", 400 },     { 22000, "lp", 3000 },  { 26000, "predelay", 0 },
        { 30000, "er", 10 },       { 31000, "decay", 90 },   { 33000, "damp", 70 },  { 36000, "width", 100 },
        { 38000, "mix", 10 },      { 40000, "size", -100 },  { 42000, "mode", 11 },  { 44000, "mix", 0 },
        { 46000, "mix", 100 },
    };

    // With block 1, each change lands on its own sample. With block 1000, all the positions are
    // multiples of 1000, so they land exactly too. With block 31 or 128, they move to the next
    // boundary.
    for (size_t block : { 1u, 31u, 128u, 1000u })
        compare ({ "changes, block " + std::to_string (block), 48000, block, false, { { "mode", 5 }, { "mix", 50 } }, changes });

    compare ({ "changes, mono blocks", 48000, 100, true, { { "mode", 5 }, { "mix", 50 } }, changes });

    Scenario mixed { "changes, some mono blocks", 48000, 100, false, { { "mode", 5 }, { "mix", 50 } }, changes };
    mixed.someMonoBlocks = true;
    compare (mixed);
}

TEST (ReverbBeforeAfter, SkippedSilenceModulationOffAndAGuardReset)
{
    // 12800 is 100 · 128, so the skip starts exactly on a boundary. The length of 30011 is not a
    // multiple of the block size.
    Scenario skip { "skipped stretch", 48000, 128, false, { { "mode", 12 }, { "mix", 100 } } };
    skip.skipAt = 12800;
    skip.skipLength = 30011;
    compare (skip);

    // With 100-sample blocks at 44100, the skip lands at block 150, a stereo block. It follows
    // mono blocks that left the right reverb behind, and its length runs past the 44100-sample
    // input.
    Scenario behind { "skipped stretch, right reverb behind", 44100, 100, false, { { "mode", 6 }, { "mix", 100 } } };
    behind.someMonoBlocks = true;
    behind.skipAt = 15000;
    behind.skipLength = 777777;
    compare (behind);

    Scenario still { "modulation off", 48000, 128, false, { { "mode", 3 }, { "mix", 100 } } };
    still.modulationOff = true;
    compare (still);

    // 20064 is 209 · 96, a block boundary, so the loop output is forced at exactly that sample.
    Scenario runaway { "guard reset", 48000, 96, false, { { "mode", 4 }, { "mix", 70 }, { "hp", 300 } } };
    runaway.runawayAt = 20064;
    compare (runaway);

    // 20096 is 157 · 128, so exactly the block starting there receives the planted sample.
    Scenario poisoned { "guard reset inside a still stretch", 48000, 128, false, { { "mode", 4 }, { "mix", 70 } } };
    poisoned.poisonAt = 20096;
    compare (poisoned);
}

TEST (ReverbBeforeAfter, TiltLeavingAndReachingFlatOnALoudSignal)
{
    // While the tilt is flat its split stands still; leaving flat it is worked out again from the
    // recent samples, which must give what running it all along gave.
    const std::vector<Change> changes { { 20000, "tone", -100 }, { 40000, "tone", 0 }, { 60000, "tone", 100 },
                                        { 80000, "tone", 0 },    { 90000, "mode", 2 }, { 90500, "tone", -50 } };
    // Each run lasts 2 s, or 96000 samples, so the last change at 90500 is covered for every block
    // size.
    for (size_t block : { 1u, 128u, 777u })
    {
        Scenario loud { "loud sine, block " + std::to_string (block), 48000, block, false, { { "mode", 3 }, { "mix", 100 } }, changes, 2.0 };
        loud.sineHz = 150.0f;
        compare (loud);
    }

    // 2.2 s at 44100 gives 97020 samples, which again covers every change.
    Scenario mono { "loud sine, mono blocks", 44100, 100, true, { { "mode", 7 }, { "mix", 100 }, { "lp", 5000 } }, changes, 2.2 };
    mono.sineHz = 90.0f;
    compare (mono);
}

TEST (ReverbBeforeAfter, BothChannelsOnOneBuffer)
{
    // The mix changes at 20000 while both channels share one buffer, so wet and dry both pass
    // through aliased memory.
    Scenario shared { "one buffer", 48000, 128, false, { { "mode", 6 }, { "mix", 40 }, { "width", 80 } },
                      { { 20000, "mix", 70 } } };
    shared.oneBuffer = true;
    compare (shared);
}

namespace
{
// Sets the static kernel flag for one scope. The destructor writes false whatever the constructor
// wrote, so the flag is cleared when the scope ends.
struct NarrowReverbKernels
{
    explicit NarrowReverbKernels (bool on) { ZoziDazu::KVMonoReverb::narrowKernelForTests = on; }
    ~NarrowReverbKernels() { ZoziDazu::KVMonoReverb::narrowKernelForTests = false; }
};

/** The processor's output for a scenario's settings and changes (no skips or planted faults). */
Stereo render (const Scenario& c)
{
    // Only the processor runs here. The skip and fault fields of the scenario are ignored, and so
    // is c.mono.
    auto engine = std::make_unique<ZoziDazu::ZoziDazuProcessor>();
    for (auto& [key, value] : c.settings)
        engine->parameterChanged (key, value);
    engine->prepare (spec (c.fs, (juce::uint32) c.block));

    const auto n = (size_t) (c.fs * c.seconds);
    auto s = drumLikeInput (n, 23);
    // Every 997th right sample is damaged: NaN when i is even and 1e30 when i is odd. For example,
    // 0 gets NaN, 997 gets 1e30 and 1994 gets NaN.
    for (size_t i = 0; i < n; i += 997)
        s.right[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1.0e30f; // damaged samples
    size_t nextChange = 0;

    for (size_t pos = 0; pos < n; pos += c.block)
    {
        for (; nextChange < c.changes.size() && c.changes[nextChange].at <= pos; ++nextChange)
            engine->parameterChanged (c.changes[nextChange].key, c.changes[nextChange].value);

        const auto count = std::min (c.block, n - pos);
        const auto mono = c.someMonoBlocks && (pos / c.block) % 3 == 1;
        float* chans[] { s.left.data() + pos, s.right.data() + pos };
        juce::dsp::AudioBlock<float> block (chans, mono ? 1 : 2, count);
        engine->process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    return s;
}
} // namespace

// Both kernel choices render the same scenarios from identical input, and their outputs must match
// bit for bit.
TEST (ReverbBeforeAfter, WideAndBaselineKernelsGiveTheSameBits)
{
    const std::vector<Change> changes { { 3000, "size", 100 }, { 8000, "damp", 60 }, { 12000, "mode", 3 },
                                        { 16000, "predelay", 20 }, { 20000, "er", 10 }, { 24000, "decay", 90 } };
    std::vector<Scenario> cases {
        { "every setting", 48000, 128, false,
          { { "mode", 6 }, { "mix", 35 }, { "tone", -40 }, { "hp", 180 }, { "lp", 7000 }, { "predelay", 12 },
            { "width", 80 }, { "decay", 70 }, { "damp", 30 }, { "size", 40 }, { "er", 60 } } },
        { "glides", 44100, 61, false, { { "mode", 5 }, { "mix", 100 } }, changes },
        { "high rate, long blocks", 192000, 4096, false, { { "mode", 11 }, { "mix", 100 }, { "size", -100 } }, {}, 0.3 },
        { "low rate, single samples", 8000, 1, false, { { "mode", 9 }, { "mix", 100 } } },
    };
    Scenario mixed { "some mono blocks", 48000, 100, false, { { "mode", 2 }, { "mix", 50 } }, changes };
    mixed.someMonoBlocks = true;
    cases.push_back (mixed);

    for (const auto& c : cases)
    {
        // Each render sits in its own scope, so the flag is reset before the next render starts.
        Stereo wide, narrow;
        {
            NarrowReverbKernels kernels (false);
            wide = render (c);
        }
        {
            NarrowReverbKernels kernels (true);
            narrow = render (c);
        }

        double level = 0.0;
        for (size_t i = 0; i < wide.size(); ++i)
        {
            ASSERT_EQ (wide.left[i], narrow.left[i]) << c.what << ": left sample " << i;
            // NaN never compares equal, so a NaN in the right channel only needs a NaN at the same
            // place in the other output.
            if (std::isnan (wide.right[i]))
                ASSERT_TRUE (std::isnan (narrow.right[i])) << c.what << ": right sample " << i;
            else
                ASSERT_EQ (wide.right[i], narrow.right[i]) << c.what << ": right sample " << i;
            level += std::abs (wide.left[i]);
        }
        EXPECT_GT (level, 1.0) << c.what;
    }
}

namespace
{
/** The wet impulse response (mix 100) of the processor or the reference, `seconds` long, the
    impulse at sample `at` on the left input. */
template <typename Engine, typename Process>
Stereo wetImpulseResponse (Engine& engine, Process&& process, double fs, double seconds, size_t at)
{
    // The impulse goes into both channels at the same sample, and processing runs in 128-sample
    // blocks. The final block may be shorter.
    const auto n = (size_t) (fs * seconds);
    Stereo s (n);
    s.left[at] = s.right[at] = 1.0f;
    for (size_t pos = 0; pos < n; pos += 128)
        process (engine, s, pos, std::min ((size_t) 128, n - pos));
    return s;
}

/** Energy of x in the octave bands around 63 Hz .. 16 kHz (one FFT over the whole response). */
std::vector<double> octaveBandEnergies (const std::vector<float>& x, double fs)
{
    // 2^19 is 524288 points. A 5 s response at 96000 is 480000 samples, so it fits, and shorter
    // responses are zero padded.
    constexpr int order = 19;
    constexpr size_t size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's frequency-only transform works in place on 2 · size floats, and the magnitudes end up
    // in the first half.
    std::vector<float> data (2 * size, 0.0f);
    std::copy (x.begin(), x.begin() + (std::ptrdiff_t) std::min (x.size(), size), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::vector<double> bands;
    // The centres are 62.5, 125, … 16000, which makes nine bands. Each band spans centre/√2 to
    // centre·√2, half-open, so neighbouring bands share an edge but no bin.
    for (double centre = 62.5; centre < 17000.0; centre *= 2.0)
    {
        double e = 0.0;
        for (size_t k = 1; k < size / 2; ++k)
        {
            // Bin k lies at k · fs / size. At 48000 that is about 0.092 Hz per bin.
            const auto f = (double) k * fs / (double) size;
            if (f >= centre / std::sqrt (2.0) && f < centre * std::sqrt (2.0))
                e += (double) data[k] * data[k];
        }
        bands.push_back (e);
    }
    return bands;
}
} // namespace

TEST (ReverbBeforeAfter, DecayTimeBandEnergiesAndTailMatchTheOldComputation)
{
    // Tolerance: RT60 within 0.5 %, every octave band's energy within 0.05 dB, and the error's
    // energy over the whole five-second tail at least 100 dB below the wet signal's.
    for (double fs : { 48000.0, 96000.0 })
        for (int mode = 0; mode < 13; ++mode)
        {
            // At 96000, only modes 0, 4, 8 and 12 run.
            if (fs > 48000.0 && mode % 4 != 0)
                continue; // a few modes at the high rate

            // The post filters vary with the mode. The tilt is -30 when mode % 3 is 0, lp is 9000
            // for even modes, and hp is 120 when mode % 5 is 0.
            const ParameterList settings { { "mode", (float) mode }, { "mix", 100 }, { "tone", mode % 3 == 0 ? -30.0f : 0.0f },
                                           { "lp", mode % 2 == 0 ? 9000.0f : 22000.0f }, { "hp", mode % 5 == 0 ? 120.0f : 22.0f } };
            auto engine = std::make_unique<ZoziDazu::ZoziDazuProcessor>();
            auto before = std::make_unique<reference::Reverb>();
            for (auto& [key, value] : settings)
            {
                engine->parameterChanged (key, value);
                before->set (key, value);
            }
            engine->prepare (spec (fs, 128));
            before->prepare (fs);

            // The impulse starts at 50 ms, which is 2400 samples at 48000.
            const auto at = (size_t) (fs * 0.05); // after the fade-in
            const auto now = wetImpulseResponse (*engine, [] (ZoziDazu::ZoziDazuProcessor& p, Stereo& s, size_t pos, size_t count)
                                                 {
                                                     float* chans[] { s.left.data() + pos, s.right.data() + pos };
                                                     juce::dsp::AudioBlock<float> block (chans, 2, count);
                                                     p.process (juce::dsp::ProcessContextReplacing<float> (block));
                                                 }, fs, 5.0, at);
            const auto old = wetImpulseResponse (*before, [] (reference::Reverb& r, Stereo& s, size_t pos, size_t count)
                                                 { r.process (s.left.data() + pos, s.right.data() + pos, count); }, fs, 5.0, at);
            const auto what = "mode " + std::to_string (mode) + " fs " + std::to_string ((int) fs);

            for (auto channel : { &Stereo::left, &Stereo::right })
            {
                const auto& a = now.*channel;
                const auto& b = old.*channel;
                // The reference's RT60 must be positive. The processor's RT60 must then lie within
                // 0.5 % of it.
                const auto t60 = rt60 (b, at, fs);
                ASSERT_GT (t60, 0.0) << what;
                EXPECT_NEAR (rt60 (a, at, fs), t60, 0.005 * t60) << what;

                const auto bandsNow = octaveBandEnergies (a, fs), bandsOld = octaveBandEnergies (b, fs);
                for (size_t k = 0; k < bandsOld.size(); ++k)
                {
                    // A band with no reference energy would make the dB ratio undefined, so it
                    // stops the check.
                    ASSERT_GT (bandsOld[k], 0.0) << what << " band " << k;
                    EXPECT_NEAR (10.0 * std::log10 (bandsNow[k] / bandsOld[k]), 0.0, 0.05) << what << " band " << k;
                }

                double error = 0.0;
                for (size_t i = 0; i < a.size(); ++i)
                    error += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
                // The error energy is compared with the reference's whole-response energy, and the
                // floor keeps log10 finite.
                EXPECT_LE (10.0 * std::log10 (std::max (error, 1.0e-300) / energy (b, 0, b.size())), -100.0) << what;
            }
        }
}

TEST (ReverbBeforeAfter, BlockSplitsDoNotChangeTheOutputAcrossAFlatTilt)
{
    // The tilt goes flat and leaves it again at the same samples whatever the blocks; the split
    // left behind while it is flat must come back the same way every time.
    const std::vector<std::pair<size_t, float>> tones { { 0, 0.0f }, { 9000, -80.0f }, { 16000, 0.0f }, { 30000, 60.0f }, { 41000, 0.0f } };
    const size_t n = 60000;
    const auto input = drumLikeInput (n, 5);

    // Each tone segment is processed on its own, so the tone changes land on the same samples for
    // every seed. Only the cuts between blocks inside a segment differ.
    auto renderSplit = [&] (int seed)
    {
        ZoziDazu::ZoziDazuProcessor p;
        p.parameterChanged ("mode", 4);
        p.parameterChanged ("mix", 100);
        p.prepare (spec (48000, 4096));
        auto s = input;
        juce::Random random (seed);

        for (size_t t = 0; t < tones.size(); ++t)
        {
            p.parameterChanged ("tone", tones[t].second);
            const auto end = t + 1 < tones.size() ? tones[t + 1].first : n;
            for (size_t pos = tones[t].first; pos < end;)
            {
                // Seed 0 uses blocks of up to 4096 that are cut at segment ends, so 0–9000 runs as
                // 4096, 4096 and 808. Other seeds draw lengths of 1 to 300.
                const auto count = seed == 0 ? std::min ((size_t) 4096, end - pos)
                                             : std::min ((size_t) random.nextInt (300) + 1, end - pos);
                float* chans[] { s.left.data() + pos, s.right.data() + pos };
                juce::dsp::AudioBlock<float> block (chans, 2, count);
                p.process (juce::dsp::ProcessContextReplacing<float> (block));
                pos += count;
            }
        }
        return s;
    };

    const auto whole = renderSplit (0);
    for (int seed : { 1, 2, 3 })
    {
        const auto split = renderSplit (seed);
        // Whole vectors must be equal, so every sample has to be bit-identical to the 4096-block
        // run.
        ASSERT_EQ (split.left, whole.left) << seed;
        ASSERT_EQ (split.right, whole.right) << seed;
    }
}
