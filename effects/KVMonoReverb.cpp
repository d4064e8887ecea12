#include "KVMonoReverb.h"

#include "modelling/KernelClones.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace ZoziDazu
{
namespace
{
// Tank stages 1..8: delay as a multiple of the base size, whether the stereo factor k applies,
// modulation depth (44.1 kHz samples; 0 = integer read).
struct TankStage
{
    float sizeMultiple;
    bool spread;
    float modulation;
};

constexpr std::array<TankStage, 8> tankStages { {
    { 1.0f, true, 0.0f },
    { 1.2f, false, 30.0f },
    { 1.3f, true, 0.0f },
    { 1.5f, false, 20.0f },
    { 1.8f, false, 10.0f },
    { 2.3f, true, 0.0f },
    { 2.5f, false, 10.0f },
    { 2.8f, true, 0.0f },
} };

constexpr float loopDelay = 1323.0f;     // stage 9, 30 ms at 44.1 kHz
constexpr float loopModulation = 10.0f;
constexpr float sizeScale = 2249.1f;      // tank base in samples per unit of size
constexpr float maximumSizeOffset = 0.12f; // "size" 100
constexpr float springMinimumSize = -0.078684f;
constexpr float maximumStereoFactor = 1.1f; // k of the right channel
constexpr float maximumPredelayMs = 100.0f;
constexpr float tapSpacingUnit = 4.0f * 441.0f;
constexpr std::array<float, 6> tapMultiples { 1.1f, 1.778f, 1.954f, 2.08f, 3.477f, 3.687f };

float largestSizeBase() noexcept
{
    float m = 0.0f;
    for (const auto& row : reverbModeSettings)
        m = std::max (m, row.sizeBase);
    return m;
}

float largestReflectionSpacing() noexcept
{
    float m = 0.0f;
    for (const auto& row : reverbModeSettings)
        m = std::max (m, row.reflectionSpacing);
    return m;
}

int rampSteps (double sampleRate, double seconds) noexcept
{
    return (int) std::floor (sampleRate * seconds);
}
} // namespace

KVMonoReverb::KVMonoReverb (int)
{
    tapTimes.insertMultiple (0, 0.0f, (int) tapMultiples.size());
    tapGains.addArray ({ 0.6f, 0.4f, 0.3f, 0.3f, 0.1f, 0.1f });

    // A fresh reverb stands at fade 0, so its first sample loads the mode.
    modeFade.setCurrentAndTargetValue (0.0f);

    for (size_t i = 0; i < tankStages.size(); ++i)
        stages[i].delay.interpolated = tankStages[i].modulation != 0.0f;
}

float KVMonoReverb::maximumStageDelay (int index) noexcept
{
    const auto base = (maximumSizeOffset + largestSizeBase()) * sizeScale;

    if (index >= 0 && index < (int) tankStages.size())
    {
        const auto& s = tankStages[(size_t) index];
        return base * s.sizeMultiple * (s.spread ? maximumStereoFactor : 1.0f);
    }

    if (index == 8)
        return loopDelay;
    if (index == 9)
        return largestReflectionSpacing() * tapSpacingUnit * maximumStereoFactor * tapMultiples.back();
    if (index == 10)
        return maximumPredelayMs * 44.1f;
    return 0.0f;
}

float KVMonoReverb::stageModulation (int index) noexcept
{
    if (index >= 0 && index < (int) tankStages.size())
        return tankStages[(size_t) index].modulation;
    return index == 8 ? loopModulation : 0.0f;
}

void KVMonoReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;

    if (! (std::isfinite (fs) && fs >= 8000.0 && fs <= 384000.0))
    {
        prepared = false;
        return;
    }

    sampleRate = (float) fs;

    for (int i = 0; i < numStages; ++i)
    {
        // Longest read at this rate, its modulation swing, the interpolation's second sample and
        // one sample of margin.
        const auto scale = fs / 44100.0;
        const auto longest = std::floor (maximumStageDelay (i) * scale) + std::floor (stageModulation (i) * scale) + 3.0;

        auto& stage = stages[(size_t) i];
        stage.prepare (spec, (float) longest);
        stage.lfoRate = 0.5f;
        stage.osc.setFrequency (stage.lfoRate, true);
    }

    osc.prepare (0.5f, (float) fs);

    stereoSpread.reset (rampSteps (fs, 0.05));
    predelaySmoother.reset (rampSteps (fs, 0.05));
    earlyLevel.reset (rampSteps (fs, 0.05));
    sizeOffset.reset (rampSteps (fs, 0.02));
    modeFade.reset (rampSteps (fs, 0.02));

    updateDamping();
    clearTail();
    tailCleared = false;
    frame.stale = true;
    prepared = true;
}

void KVMonoReverb::updateDamping() noexcept
{
    dampingCutoff = std::max (100.0f, dampingBase - 19000.0f * dampAmount);
    tankDamping.reset (sampleRate, dampingCutoff);
    loopDamping.reset (sampleRate, dampingCutoff);
}

void KVMonoReverb::clearTail() noexcept
{
    for (auto& stage : stages)
        stage.clearState();

    loopOutput = 0.0f;
    tankHistory = {};
    loopHistory = {};
    tankDamping.state = tankDamping.lastOutput = 0.0f;
    loopDamping.state = loopDamping.lastOutput = 0.0f;
    tailCleared = true;
}

void KVMonoReverb::_setReverb() noexcept
{
    outputGain = 3.17f;
    springFlag = false;

    if (mode >= 0 && mode < numReverbModes)
    {
        const auto& row = reverbModeSettings[(size_t) mode];
        allpassBase = row.allpassBase;
        sizeBase = row.sizeBase;
        loopGain = row.loopGain;
        dampingBase = row.dampingBase;
        reflectionSpacing = row.reflectionSpacing;
        reflectionLevel = row.reflectionLevel;

        if (mode == springishMode)
        {
            springFlag = true;
            outputGain = 0.5f;
        }
    }

    updateDamping();
    frame.stale = true;
    // Delay lines, the loop sample and the damping states all go, so nothing of the old tail
    // survives the switch.
    clearTail();
}

void KVMonoReverb::setDecay (float value) noexcept
{
    const auto f = 1.0f - value / 50.0f;
    decayOffset = f > 0.0f ? 2.5f * f : f;
}

void KVMonoReverb::setDamp (float value) noexcept
{
    dampAmount = value / 100.0f;
    updateDamping();
}

void KVMonoReverb::setMode (float value) noexcept
{
    mode = (int) value;
    modeFade.setTargetValue (0.0f);
}

void KVMonoReverb::setPredelay (float milliseconds) noexcept
{
    predelaySmoother.setTargetValue (milliseconds * 44.1f);
}

void KVMonoReverb::setEarlyLevel (float value) noexcept
{
    earlyLevel.setTargetValue (value / 100.0f);
}

void KVMonoReverb::setSize (float value) noexcept
{
    sizeOffset.setTargetValue (value / 100.0f * 0.3f * 0.4f);
}

float KVMonoReverb::process (float x) noexcept
{
    float y = 0.0f;
    processBlock (&x, &y, 1);
    return y;
}

void KVMonoReverb::updateFrame (float fade, float size, float spread, float early, float predelay) noexcept
{
    auto& f = frame;
    f.fade = fade;
    f.earlyLevel = early;
    f.g = allpassBase + decayOffset * (springFlag ? 0.01f : 0.05f);
    f.loopDamped = dampingCutoff < 22000.0f;

    for (size_t s = 0; s < stages.size(); ++s)
        f.stageDamped[s] = stages[s].dampingCutoff < 22000.0f;

    if (springFlag && size < springMinimumSize)
        size = springMinimumSize;

    const auto base = (float) ((double) (size + sizeBase) * 2249.1);
    const auto spacing = reflectionSpacing * tapSpacingUnit;

    // Each group is worked out again only when what it depends on moved (a size glide touches
    // the tank delays alone).
    auto tankUnchanged = ! f.stale && base == f.base && spread == f.spread;
    for (size_t s = 0; s < f.lfoRates.size() && tankUnchanged; ++s)
        tankUnchanged = stages[s].lfoRate == f.lfoRates[s];

    if (! tankUnchanged)
    {
        for (size_t s = 0; s < f.delays.size(); ++s)
        {
            auto& stage = stages[s];
            f.lfoRates[s] = stage.lfoRate;

            if (s < tankStages.size())
            {
                auto time = base * tankStages[s].sizeMultiple;
                if (tankStages[s].spread)
                    time *= spread;
                f.delays[s] = stage.toSamples (time);
            }
            else
            {
                f.delays[s] = stage.toSamples (loopDelay);
            }

            f.depths[s] = stage.lfoRate != 0.0f ? stage.toSamples (stageModulation ((int) s)) : 0.0f;
        }
    }

    if (f.stale || spacing != f.spacing || spread != f.spread)
    {
        auto* times = tapTimes.getRawDataPointer();
        for (size_t j = 0; j < tapMultiples.size(); ++j)
        {
            times[j] = spacing * spread * tapMultiples[j];
            f.taps[j] = stages[9].toSamples (times[j]);
        }
    }

    if (f.stale || predelay != f.predelay)
        f.predelaySamples = stages[10].toSamples (predelay);

    f.stale = false;
    f.base = base;
    f.spread = spread;
    f.predelay = predelay;
    f.spacing = spacing;
}

namespace
{
/** A delay line's samples as a block sees them: the reads and writes of SwitchableDelay. */
struct Line
{
    float* samples;
    size_t mask, write;
    float longest; // the longest read the line allows

    size_t size() const noexcept { return mask + 1; }
};

float limitRead (float t, float longest) noexcept
{
    return t > 0.0f ? std::min (t, longest) : 0.0f; // also maps NaN to 0
}

/** The sample `behind` + 1 writes before the write position `now`. */
float readAt (const Line& line, size_t now, size_t behind) noexcept
{
    return line.samples[(now - 1 - behind) & line.mask];
}

/** a + (b - a) r with a, b the samples t and t + 1 behind `now`. */
float interpolateAt (const Line& line, size_t now, float t) noexcept
{
    // t is limited to the line (far below 2^31), so the signed conversion truncates as the
    // unsigned one would, without its extra steps.
    const auto i = (int) t;
    const auto r = t - (float) i;
    const auto a = line.samples[(now - 1 - (size_t) i) & line.mask];
    const auto b = line.samples[(now - 2 - (size_t) i) & line.mask];
    return a + (b - a) * r;
}

void write (Line& line, float value) noexcept
{
    line.samples[line.write] = value;
    line.write = (line.write + 1) & line.mask;
}

/** True when n reads `behind` + 1 samples before n writes (all at consecutive positions) touch
    no sample in common: the reads neither reach into the stretch's writes nor wrap round the line
    onto them from behind. */
bool apart (const Line& line, size_t behind, int n) noexcept
{
    return behind + 1 >= (size_t) n && behind + (size_t) n < line.size();
}

/** The n samples from index `start` on: in place when they do not wrap round the line, else
    copied into `spare`. */
forcedinline const float* runAt (const Line& line, size_t start, float* spare, int n) noexcept
{
    if (start + (size_t) n <= line.size())
        return line.samples + start;

    for (int j = 0; j < n; ++j)
        spare[j] = line.samples[(start + (size_t) j) & line.mask];
    return spare;
}

/** Where the next n writes go: in place when they do not wrap, else `spare` (`commit` then
    copies them into the line). */
float* writeSpace (Line& line, float* spare, int n) noexcept
{
    return line.write + (size_t) n <= line.size() ? line.samples + line.write : spare;
}

/** Completes n writes made at writeSpace's answer `written`. */
forcedinline void commit (Line& line, const float* written, int n) noexcept
{
    if (written != line.samples + line.write)
        for (int j = 0; j < n; ++j)
            line.samples[(line.write + (size_t) j) & line.mask] = written[j];

    line.write = (line.write + (size_t) n) & line.mask;
}

/** Read positions limitRead (delay + depth * lfo[j]) of a stretch, split into whole samples and
    fractions, with the nearest and farthest whole parts. */
struct Positions
{
    int whole[KVMonoReverb::maximumBlockSize];
    float fraction[KVMonoReverb::maximumBlockSize];
    int nearest, farthest;

    forcedinline Positions (float delay, float depth, const float* lfo, float longest, int n) noexcept
    {
        float t[KVMonoReverb::maximumBlockSize];
        for (int j = 0; j < n; ++j)
            t[j] = limitRead (delay + depth * lfo[j], longest);

        for (int j = 0; j < n; ++j)
            whole[j] = (int) t[j];

        nearest = farthest = whole[0];
        for (int j = 1; j < n; ++j)
        {
            nearest = std::min (nearest, whole[j]);
            farthest = std::max (farthest, whole[j]);
        }

        for (int j = 0; j < n; ++j)
            fraction[j] = t[j] - (float) whole[j];
    }
};

/** The lowest and highest modulation values of a stretch, and whether all are finite. */
struct LfoRange
{
    float low = 0.0f, high = 0.0f;
    bool finite = false;

    forcedinline void measure (const float* lfo, int n) noexcept
    {
        auto lowest = lfo[0], highest = lfo[0];
        auto check = 0.0f; // stays 0 unless a value is infinite or NaN
        int j = 0;
#if defined(__SSE2__)
        if (n >= 4)
        {
            auto lows = _mm_loadu_ps (lfo), highs = lows, checks = _mm_setzero_ps();
            for (; j + 4 <= n; j += 4)
            {
                const auto v = _mm_loadu_ps (lfo + j);
                lows = _mm_min_ps (lows, v);
                highs = _mm_max_ps (highs, v);
                checks = _mm_add_ps (checks, _mm_sub_ps (v, v));
            }

            float l[4], h[4], c[4];
            _mm_storeu_ps (l, lows);
            _mm_storeu_ps (h, highs);
            _mm_storeu_ps (c, checks);
            lowest = std::min (std::min (l[0], l[1]), std::min (l[2], l[3]));
            highest = std::max (std::max (h[0], h[1]), std::max (h[2], h[3]));
            check = (c[0] + c[1]) + (c[2] + c[3]);
        }
#endif
        for (; j < n; ++j)
        {
            lowest = std::min (lowest, lfo[j]);
            highest = std::max (highest, lfo[j]);
            check += lfo[j] - lfo[j];
        }

        low = lowest;
        high = highest;
        finite = check == 0.0f;
    }
};

constexpr auto noRun = std::numeric_limits<size_t>::max();

/** Where every interpolated read of a stretch at limitRead (delay + depth * lfo[j]) lies in one
    run (a = p[j + 1], b = p[j] from its first index): when all the reads share one whole part,
    lie behind the stretch's writes and do not wrap; else noRun. For depth >= 0 and finite values
    the read position never falls as the modulation rises (each rounding step keeps the order),
    so the two ends of the modulation's range decide. */
size_t steadyRun (const Line& line, size_t now, float delay, float depth, const LfoRange& range, int n, int& whole) noexcept
{
    if (! range.finite || ! (depth >= 0.0f))
        return noRun;

    whole = (int) limitRead (delay + depth * range.low, line.longest);
    if (whole != (int) limitRead (delay + depth * range.high, line.longest) || whole + 1 < n)
        return noRun;

    const auto first = (now - 2 - (size_t) whole) & line.mask;
    return first + (size_t) n + 1 <= line.size() ? first : noRun;
}

/** interpolateAt over a steady run: every read's whole part is `whole`. */
forcedinline void steadyReads (const float* p, float delay, float depth, const float* lfo, float longest, int whole,
                  float* __restrict out, int n) noexcept
{
    const auto w = (float) whole;
    for (int j = 0; j < n; ++j)
    {
        const auto fraction = limitRead (delay + depth * lfo[j], longest) - w;
        out[j] = p[j + 1] + (p[j] - p[j + 1]) * fraction;
    }
}

/** a + (b - a) r over one contiguous run: a = p[j + 1], b = p[j]. */
forcedinline void interpolateContiguous (const float* p, const float* fraction, float* __restrict out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        out[j] = p[j + 1] + (p[j] - p[j + 1]) * fraction[j];
}

/** interpolateAt for the write positions now, now + 1, ... of a stretch whose reads all lie
    behind its writes. */
forcedinline void interpolateRun (const Line& line, size_t now, const Positions& at, float* out, int n) noexcept
{
    // The slow modulation mostly keeps the whole part for a stretch: then the reads are one run.
    const auto first = (now - 2 - (size_t) at.nearest) & line.mask;
    if (at.nearest == at.farthest && first + (size_t) n + 1 <= line.size())
    {
        interpolateContiguous (line.samples + first, at.fraction, out, n);
        return;
    }

    float a[KVMonoReverb::maximumBlockSize], b[KVMonoReverb::maximumBlockSize];
    for (int j = 0; j < n; ++j)
    {
        const auto index = now + (size_t) j - 1 - (size_t) at.whole[j];
        a[j] = line.samples[index & line.mask];
        b[j] = line.samples[(index - 1) & line.mask];
    }

    for (int j = 0; j < n; ++j)
        out[j] = a[j] + (b[j] - a[j]) * at.fraction[j];
}

/** er[j] = the six runs' samples j weighted and summed, in the order tick sums them. */
forcedinline void sumReflectionsBody (const float* const* in, const float* weight, float* er, int n) noexcept
{
    const auto w0 = weight[0], w1 = weight[1], w2 = weight[2], w3 = weight[3], w4 = weight[4], w5 = weight[5];
    for (int j = 0; j < n; ++j)
        er[j] = 0.0f + in[0][j] * w0 + in[1][j] * w1 + in[2][j] * w2 + in[3][j] * w3 + in[4][j] * w4 + in[5][j] * w5;
}

// Built twice where the build can choose by processor (wide registers and the baseline); both
// give the same bits.
VANTREL_KERNEL_CLONES
void sumReflectionsWide (const float* const* in, const float* weight, float* er, int n) noexcept
{
    sumReflectionsBody (in, weight, er, n);
}

void sumReflectionsNarrow (const float* const* in, const float* weight, float* er, int n) noexcept
{
    sumReflectionsBody (in, weight, er, n);
}

void sumReflections (const float* const* in, const float* weight, float* er, int n) noexcept
{
    if (KVMonoReverb::narrowKernelForTests.load (std::memory_order_relaxed))
        sumReflectionsNarrow (in, weight, er, n);
    else
        sumReflectionsWide (in, weight, er, n);
}

/** Writes n samples from the write position on. */
void scatter (Line& line, const float* in, int n) noexcept
{
    const auto start = line.write;

    if (start + (size_t) n <= line.size())
        std::copy (in, in + n, line.samples + start);
    else
        for (int j = 0; j < n; ++j)
            line.samples[(start + (size_t) j) & line.mask] = in[j];

    line.write = (start + (size_t) n) & line.mask;
}
} // namespace

/** A damping one-pole, y[k] = b y[k-1] + c (x[k] + x[k]) as OnePole's low-pass, run in its
    four-step form (FourStepOnePole). */
struct Damper
{
    FourStepOnePole pole;
    float c;

    Damper (FourStepOnePole::History& h, float coefficientB, float coefficientC) noexcept
        : pole (h, coefficientB, coefficientC), c (coefficientC)
    {
    }

    float step (float x) noexcept { return pole.step (c * (x + x)); }

    /** n samples of x in place (n <= maximumBlockSize). */
    void over (float* x, int n) noexcept
    {
        float u[KVMonoReverb::maximumBlockSize];
        scaled (x, u, n);
        pole.run (u, x, n);
    }

    /** over on two filters at once; their recursions overlap. */
    static void overPair (Damper& p, float* xp, Damper& q, float* xq, int n) noexcept
    {
        float up[KVMonoReverb::maximumBlockSize], uq[KVMonoReverb::maximumBlockSize];
        p.scaled (xp, up, n);
        q.scaled (xq, uq, n);
        FourStepOnePole::runPair (p.pole, up, xp, q.pole, uq, xq, n);
    }

private:
    void scaled (const float* x, float* u, int n) const noexcept
    {
        for (int j = 0; j < n; ++j)
            u[j] = c * (x[j] + x[j]);
    }
};

/**
    One processBlock call. The running state (write positions, loop sample, damping states) lives
    here and goes back to the reverb at the end and around anything that clears the tail.

    Two ways through, with the same arithmetic for every sample: `tick` runs one sample through all
    stages (while settings glide or a fade runs); `runStill` runs a stretch with every setting
    still stage by stage, each stage over the whole stretch in sample order, which is the order
    that stage sees sample by sample too. The one exception is the long loop: stage 1 needs its
    reads for the whole stretch before stage 9 writes, so they must lie behind the stretch (the
    loop is far longer than a piece; otherwise the stretch runs sample by sample). A stage whose
    reads all lie behind the stretch never reads what the stretch writes, so it reads every
    sample first, works on whole runs and writes them after (a damped stage, or one with a read
    inside the stretch, goes sample by sample).

        stretch:  loop reads -> stage 1 -> 2 -> 3 -> damping -> 4 -> ... -> 8 -> loop writes
                  -> reflections -> pre-delay -> guard check (a runaway clears the tail and the
                  rest of the stretch runs sample by sample from silence)
*/
struct KVMonoReverb::Runner
{
    KVMonoReverb& reverb;
    const float* input;
    float* output;
    const float* lfo;

    std::array<Line, numStages> lines; // filled by load
    float loop = 0.0f;
    Damper tank { reverb.tankHistory, reverb.tankDamping.b, reverb.tankDamping.c };
    Damper loopDamper { reverb.loopHistory, reverb.loopDamping.b, reverb.loopDamping.c };
    std::uint64_t cleared = 0;
    float tapWeight[6] {}; // each tap's gain over the number of taps

    Runner (KVMonoReverb& r, const float* in, float* out, const float* l) noexcept
        : reverb (r), input (in), output (out), lfo (l)
    {
        const auto numTaps = (float) reverb.tapTimes.size();
        for (int j = 0; j < 6; ++j)
            tapWeight[j] = j < reverb.tapGains.size() ? reverb.tapGains.getUnchecked (j) / numTaps : 0.0f;
        load();
    }

    void load() noexcept
    {
        for (size_t s = 0; s < lines.size(); ++s)
        {
            auto& delay = reverb.stages[s].delay;
            auto& line = delay.selectedLine();
            lines[s] = { line.buffer.data(), line.mask, line.write, (float) (line.buffer.size() - (delay.interpolated ? 2 : 1)) };
        }

        loop = reverb.loopOutput;
        tank = Damper (reverb.tankHistory, reverb.tankDamping.b, reverb.tankDamping.c);
        loopDamper = Damper (reverb.loopHistory, reverb.loopDamping.b, reverb.loopDamping.c);
    }

    void store() noexcept
    {
        for (size_t s = 0; s < lines.size(); ++s)
            reverb.stages[s].delay.selectedLine().write = lines[s].write;

        reverb.loopOutput = loop;
        reverb.tankDamping.state = reverb.tankDamping.lastOutput = reverb.tankHistory.last();
        reverb.loopDamping.state = reverb.loopDamping.lastOutput = reverb.loopHistory.last();
    }

    /** Guard: should the loop ever run away (it must not for any setting), start again from
        silence instead of sending infinities or NaN on. Written so that NaN fails the test too. */
    static bool runaway (float loopValue, float y) noexcept
    {
        return ! (std::abs (loopValue) < instabilityLimit && std::abs (y) < instabilityLimit);
    }

    void clearAfterRunaway (int i) noexcept
    {
        store();
        reverb.clearTail();
        ++reverb.guardResets;
        load();
        cleared |= std::uint64_t { 1 } << i;
        output[i] = 0.0f;
    }

    /** True when every |x[j]| < instabilityLimit (NaN is not). */
    static bool allBelowLimit (const float* x, int n) noexcept
    {
        int j = 0;
#if defined(__SSE2__)
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto limit = _mm_set1_ps (instabilityLimit);
        auto below = _mm_castsi128_ps (_mm_set1_epi32 (-1));

        for (; j + 4 <= n; j += 4)
            below = _mm_and_ps (below, _mm_cmplt_ps (_mm_and_ps (_mm_loadu_ps (x + j), magnitude), limit));

        if (_mm_movemask_ps (below) != 0xf)
            return false;
#endif
        for (; j < n; ++j)
            if (! (std::abs (x[j]) < instabilityLimit))
                return false;

        return true;
    }

    /** A non-finite or absurd input must not poison the tank (the dry path still carries it). */
    static float guardInput (float x) noexcept { return std::abs (x) < instabilityLimit ? x : 0.0f; }

    // One lossy allpass step of ReverbSub (feed-forward 1) on a value already read.
    float allpass (size_t s, float readValue, float x) noexcept
    {
        const auto g = reverb.frame.g;
        const auto direct = g * x;
        auto w = g * (readValue - 2.0f * direct);

        if (reverb.frame.stageDamped[s])
            w = reverb.stages[s].damping.processSampleLP (w, 0.0f);

        write (lines[s], w + x);
        return readValue - direct;
    }

    float fixedStage (size_t s, float x) noexcept
    {
        auto& line = lines[s];
        return allpass (s, readAt (line, line.write, (size_t) limitRead (reverb.frame.delays[s], line.longest)), x);
    }

    float movingStage (size_t s, float x, float l) noexcept
    {
        auto& line = lines[s];
        const auto& f = reverb.frame;
        return allpass (s, interpolateAt (line, line.write, limitRead (f.delays[s] + f.depths[s] * l, line.longest)), x);
    }

    /** One sample through everything. */
    void tick (int i) noexcept
    {
        const auto& f = reverb.frame;
        const auto l = lfo[i];
        const auto faded = guardInput (input[i]) * f.fade;

        auto v = fixedStage (0, loop * reverb.loopGain + faded);
        v = movingStage (1, v, l);
        v = fixedStage (2, v);
        v = movingStage (3, tank.step (v), l);
        v = movingStage (4, v, l);
        v = fixedStage (5, v);
        v = movingStage (6, -v, l);
        const auto tankOut = fixedStage (7, v);

        // Stage 9, the loop: a plain delay.
        auto& loopLine = lines[8];
        loop = interpolateAt (loopLine, loopLine.write, limitRead (f.delays[8] + f.depths[8] * l, loopLine.longest));
        write (loopLine, tankOut);

        if (f.loopDamped)
        {
            loop = loopDamper.step (loop);
        }

        // Stage 10, the early reflections: taps on a plain delay of the input.
        auto& tapLine = lines[9];
        auto er = 0.0f;
        for (size_t j = 0; j < 6; ++j)
            er += readAt (tapLine, tapLine.write, (size_t) limitRead (f.taps[j], tapLine.longest)) * tapWeight[j];
        write (tapLine, faded);

        auto y = (tankOut + er * reverb.reflectionLevel * f.earlyLevel) * reverb.outputGain;

        // Stage 11, the pre-delay, engaged only while it is above 0.
        if (f.predelay > 0.0f)
        {
            auto& line = lines[10];
            const auto delayed = readAt (line, line.write, (size_t) limitRead (f.predelaySamples, line.longest));
            write (line, y);
            y = delayed;
        }

        if (runaway (loop, y))
            clearAfterRunaway (i);
        else
            output[i] = f.fade * y;
    }

    // Stage by stage over a still stretch of n samples (n <= maximumBlockSize); `signal` carries
    // the signal from stage to stage.

    /** The lossy allpass of `allpass` (undamped) over a stretch: r the values read, sig in and
        out, w what the line stores. */
    forcedinline static void allpassOver (float g, const float* __restrict r, float* __restrict sig, float* __restrict w, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const auto x = sig[j];
            const auto direct = g * x;
            w[j] = g * (r[j] - 2.0f * direct) + x;
            sig[j] = r[j] - direct;
        }
    }

    /** steadyReads and allpassOver in one pass. The reads lie behind the writes (steadyRun), and
        each sample's reads come before its write, so `w` never feeds a read of the same pass. */
    forcedinline static void steadyAllpass (const float* p, float delay, float depth, const float* lfo, float longest, int whole,
                               float g, float* __restrict sig, float* w, int n) noexcept
    {
        const auto wholePart = (float) whole;
        for (int j = 0; j < n; ++j)
        {
            const auto fraction = limitRead (delay + depth * lfo[j], longest) - wholePart;
            const auto r = p[j + 1] + (p[j] - p[j + 1]) * fraction;
            const auto x = sig[j];
            const auto direct = g * x;
            w[j] = g * (r - 2.0f * direct) + x;
            sig[j] = r - direct;
        }
    }

    void fixedStageOver (size_t s, float* signal, int n) noexcept
    {
        if (narrowKernelForTests.load (std::memory_order_relaxed))
            fixedStageOverNarrow (s, signal, n);
        else
            fixedStageOverWide (s, signal, n);
    }

    // Built twice where the build can choose by processor (wide registers and the baseline);
    // both give the same bits.
    VANTREL_KERNEL_CLONES void fixedStageOverWide (size_t s, float* signal, int n) noexcept { fixedStageOverBody (s, signal, n); }
    void fixedStageOverNarrow (size_t s, float* signal, int n) noexcept { fixedStageOverBody (s, signal, n); }

    forcedinline void fixedStageOverBody (size_t s, float* signal, int n) noexcept
    {
        auto& line = lines[s];
        const auto behind = (size_t) limitRead (reverb.frame.delays[s], line.longest);

        if (reverb.frame.stageDamped[s] || ! apart (line, behind, n))
        {
            for (int j = 0; j < n; ++j)
                signal[j] = fixedStage (s, signal[j]);
            return;
        }

        // The read run and the write run share no sample: read all, work, write all.
        float spareRead[maximumBlockSize], spareWrite[maximumBlockSize];
        const auto* r = runAt (line, (line.write - 1 - behind) & line.mask, spareRead, n);
        auto* w = writeSpace (line, spareWrite, n);
        allpassOver (reverb.frame.g, r, signal, w, n);
        commit (line, w, n);
    }

    void movingStageOver (size_t s, float* signal, int n, int from) noexcept
    {
        if (narrowKernelForTests.load (std::memory_order_relaxed))
            movingStageOverNarrow (s, signal, n, from);
        else
            movingStageOverWide (s, signal, n, from);
    }

    // Built twice where the build can choose by processor (wide registers and the baseline);
    // both give the same bits.
    VANTREL_KERNEL_CLONES void movingStageOverWide (size_t s, float* signal, int n, int from) noexcept { movingStageOverBody (s, signal, n, from); }
    void movingStageOverNarrow (size_t s, float* signal, int n, int from) noexcept { movingStageOverBody (s, signal, n, from); }

    forcedinline void movingStageOverBody (size_t s, float* signal, int n, int from) noexcept
    {
        auto& line = lines[s];
        const auto& f = reverb.frame;
        float r[maximumBlockSize], spareWrite[maximumBlockSize];
        int whole = 0;
        const auto first = f.stageDamped[s] ? noRun : steadyRun (line, line.write, f.delays[s], f.depths[s], lfoRange, n, whole);

        if (first != noRun)
        {
            auto* w = writeSpace (line, spareWrite, n);
            steadyAllpass (line.samples + first, f.delays[s], f.depths[s], lfo + from, line.longest, whole, f.g, signal, w, n);
            commit (line, w, n);
            return;
        }

        const Positions at (f.delays[s], f.depths[s], lfo + from, line.longest, n);

        if (f.stageDamped[s] || at.nearest + 1 < n)
        {
            for (int j = 0; j < n; ++j)
                signal[j] = allpass (s, interpolateAt (line, line.write, limitRead (f.delays[s] + f.depths[s] * lfo[from + j], line.longest)), signal[j]);
            return;
        }

        interpolateRun (line, line.write, at, r, n);
        auto* w = writeSpace (line, spareWrite, n);
        allpassOver (f.g, r, signal, w, n);
        commit (line, w, n);
    }

    // A still stretch in four steps, so that two reverbs can run their one-pole recursions
    // together (runStillPair); the signal waits in loopOut, xf and sig between them.
    float loopOut[maximumBlockSize], xf[maximumBlockSize], sig[maximumBlockSize];
    LfoRange lfoRange; // of the stretch, measured by readLoop

    /** The loop's reads come first: stage 1 needs them. They must lie behind the stretch; false
        (nothing done) when they do not. `measured`: lfoRange already holds the stretch's range. */
    bool readLoop (int from, int n, bool measured = false) noexcept
    {
        if (narrowKernelForTests.load (std::memory_order_relaxed))
            return readLoopNarrow (from, n, measured);
        return readLoopWide (from, n, measured);
    }

    // Built twice where the build can choose by processor (wide registers and the baseline);
    // both give the same bits.
    VANTREL_KERNEL_CLONES bool readLoopWide (int from, int n, bool measured) noexcept { return readLoopBody (from, n, measured); }
    bool readLoopNarrow (int from, int n, bool measured) noexcept { return readLoopBody (from, n, measured); }

    forcedinline bool readLoopBody (int from, int n, bool measured) noexcept
    {
        const auto& f = reverb.frame;
        auto& loopLine = lines[8];
        if (! measured)
            lfoRange.measure (lfo + from, n);

        int whole = 0;
        const auto first = steadyRun (loopLine, loopLine.write, f.delays[8], f.depths[8], lfoRange, n, whole);
        if (first != noRun)
        {
            steadyReads (loopLine.samples + first, f.delays[8], f.depths[8], lfo + from, loopLine.longest, whole, loopOut, n);
            return true;
        }

        const Positions at (f.delays[8], f.depths[8], lfo + from, loopLine.longest, n);

        if (at.nearest + 1 < n)
            return false;

        interpolateRun (loopLine, loopLine.write, at, loopOut, n);
        return true;
    }

    /** The damped loop into stages 1 to 3 (leaves sig before the tank damping). */
    void frontStages (int from, int n) noexcept
    {
        const auto& f = reverb.frame;

        for (int j = 0; j < n; ++j)
            xf[j] = guardInput (input[from + j]) * f.fade;

        const auto feedback = reverb.loopGain;
        sig[0] = loop * feedback + xf[0];
        for (int j = 1; j < n; ++j)
            sig[j] = loopOut[j - 1] * feedback + xf[j];

        fixedStageOver (0, sig, n);
        movingStageOver (1, sig, n, from);
        fixedStageOver (2, sig, n);
    }

    /** Asks for every line sample the still stretch will read or write, all at once: a kit's
        reverbs together far exceed the caches, and their misses then overlap instead of coming
        one stage after another. Changes no result. */
    void prefetchStill (int from, int n) noexcept
    {
        const auto& f = reverb.frame;
        const auto l = lfo[from];

        for (const auto& line : lines)
            touch (line, line.write, n);

        for (size_t s = 0; s < 9; ++s)
        {
            const auto& line = lines[s];
            const auto behind = (size_t) limitRead (f.delays[s] + f.depths[s] * l, line.longest);
            touch (line, line.write - 2 - behind, n + 1);
        }

        const auto& tapLine = lines[9];
        for (size_t k = 0; k < 6; ++k)
            touch (tapLine, tapLine.write - 1 - (size_t) limitRead (f.taps[k], tapLine.longest), n);

        if (f.predelay > 0.0f)
        {
            const auto& line = lines[10];
            touch (line, line.write - 1 - (size_t) limitRead (f.predelaySamples, line.longest), n);
        }
    }

    /** Prefetches the `count` samples of `line` from index `start` on (wrapping round). */
    static void touch (const Line& line, size_t start, int count) noexcept
    {
        constexpr int perCacheLine = 16;
        for (int j = 0; j < count; j += perCacheLine)
            __builtin_prefetch (line.samples + ((start + (size_t) j) & line.mask));
        __builtin_prefetch (line.samples + ((start + (size_t) count - 1) & line.mask));
    }

    void runStill (int from, int to) noexcept
    {
        const auto n = to - from;
        prefetchStill (from, n);

        if (! readLoop (from, n))
        {
            for (int i = from; i < to; ++i)
                tick (i);
            return;
        }

        if (reverb.frame.loopDamped)
            loopDamper.over (loopOut, n);

        frontStages (from, n);
        tank.over (sig, n);
        backStages (from, to);
    }

    /** runStill of two reverbs over the same stretch. */
    static void runStillPair (Runner& a, Runner& b, int from, int to) noexcept
    {
        const auto n = to - from;
        a.prefetchStill (from, n);
        b.prefetchStill (from, n);

        // Both read the same modulation: one measure serves both.
        const auto sameLfo = a.lfo == b.lfo;
        if (sameLfo)
        {
            a.lfoRange.measure (a.lfo + from, n);
            b.lfoRange = a.lfoRange;
        }

        if (! (a.readLoop (from, n, sameLfo) && b.readLoop (from, n, sameLfo)))
        {
            a.runStill (from, to);
            b.runStill (from, to);
            return;
        }

        const auto loopDampedA = a.reverb.frame.loopDamped, loopDampedB = b.reverb.frame.loopDamped;
        if (loopDampedA && loopDampedB)
        {
            Damper::overPair (a.loopDamper, a.loopOut, b.loopDamper, b.loopOut, n);
        }
        else
        {
            if (loopDampedA)
                a.loopDamper.over (a.loopOut, n);
            if (loopDampedB)
                b.loopDamper.over (b.loopOut, n);
        }

        a.frontStages (from, n);
        b.frontStages (from, n);
        Damper::overPair (a.tank, a.sig, b.tank, b.sig, n);
        a.backStages (from, to);
        b.backStages (from, to);
    }

    /** Stages 4 to 11 and the guard, after the tank damping. */
    void backStages (int from, int to) noexcept
    {
        const auto& f = reverb.frame;
        const auto n = to - from;
        auto& loopLine = lines[8];

        movingStageOver (3, sig, n, from);
        movingStageOver (4, sig, n, from);
        fixedStageOver (5, sig, n);

        for (int j = 0; j < n; ++j)
            sig[j] = -sig[j];

        movingStageOver (6, sig, n, from);
        fixedStageOver (7, sig, n);

        scatter (loopLine, sig, n);
        loop = loopOut[n - 1];

        // Early reflections: every tap of a sample is read before that sample is written.
        auto& tapLine = lines[9];
        float er[maximumBlockSize];
        size_t tapBehind[6];
        auto nearestTap = tapLine.size();

        for (size_t k = 0; k < 6; ++k)
        {
            tapBehind[k] = (size_t) limitRead (f.taps[k], tapLine.longest);
            nearestTap = std::min (nearestTap, tapBehind[k]);
        }

        if (nearestTap + 1 < (size_t) n)
        {
            for (int j = 0; j < n; ++j)
            {
                auto sum = 0.0f;
                for (size_t k = 0; k < 6; ++k)
                    sum += readAt (tapLine, tapLine.write, tapBehind[k]) * tapWeight[k];
                er[j] = sum;
                write (tapLine, xf[j]);
            }
        }
        else
        {
            // All six runs read first, then summed in one pass in the order tick sums them.
            float spare[6][maximumBlockSize];
            const float* in[6];
            for (size_t k = 0; k < 6; ++k)
                in[k] = runAt (tapLine, (tapLine.write - 1 - tapBehind[k]) & tapLine.mask, spare[k], n);

            sumReflections (in, tapWeight, er, n);
            scatter (tapLine, xf, n);
        }

        float y[maximumBlockSize];
        const auto level = reverb.reflectionLevel, early = f.earlyLevel, gain = reverb.outputGain;
        for (int j = 0; j < n; ++j)
            y[j] = (sig[j] + er[j] * level * early) * gain;

        if (f.predelay > 0.0f)
        {
            auto& line = lines[10];
            const auto behind = (size_t) limitRead (f.predelaySamples, line.longest);

            if (! apart (line, behind, n))
            {
                for (int j = 0; j < n; ++j)
                {
                    const auto delayed = readAt (line, line.write, behind);
                    write (line, y[j]);
                    y[j] = delayed;
                }
            }
            else
            {
                float spare[maximumBlockSize];
                const auto* delayed = runAt (line, (line.write - 1 - behind) & line.mask, spare, n);
                scatter (line, y, n);
                for (int j = 0; j < n; ++j)
                    y[j] = delayed[j];
            }
        }

        // The guard's test over the whole stretch first; the common case then writes it at once.
        if (allBelowLimit (loopOut, n) && allBelowLimit (y, n))
        {
            const auto fade = f.fade;
            for (int j = 0; j < n; ++j)
                output[from + j] = fade * y[j];
            return;
        }

        for (int j = 0; j < n; ++j)
        {
            if (runaway (loopOut[j], y[j]))
            {
                // As sample by sample: everything clears and the rest of the stretch starts from
                // silence. (Where the write positions stand no longer matters: every line is 0.)
                clearAfterRunaway (from + j);

                for (int i = from + j + 1; i < to; ++i)
                    tick (i);
                return;
            }

            output[from + j] = f.fade * y[j];
        }
    }
};

std::uint64_t KVMonoReverb::processBlock (const float* input, float* output, int numSamples) noexcept
{
    return processBlock (input, output, numSamples, nullptr);
}

std::uint64_t KVMonoReverb::processBlock (const float* input, float* output, int numSamples, const float* lfo) noexcept
{
    jassert (numSamples <= maximumBlockSize);
    numSamples = std::clamp (numSamples, 0, maximumBlockSize);
    const std::uint64_t clearedBefore = tailCleared ? 1u : 0u;

    if (! prepared)
    {
        std::fill (output, output + numSamples, 0.0f);
        return clearedBefore;
    }

    if (numSamples == 0)
        return clearedBefore;

    float ownLfo[maximumBlockSize];
    if (lfo == nullptr)
    {
        osc.render (ownLfo, numSamples);
        lfo = ownLfo;
    }

    Runner run (*this, input, output, lfo);
    run.cleared = clearedBefore;
    const auto i = runGlide (run, numSamples);

    if (i < numSamples)
    {
        updateStillFrame();
        run.runStill (i, numSamples);
    }

    return finishBlock (run);
}

std::array<std::uint64_t, 2> KVMonoReverb::processPair (KVMonoReverb& a, const float* inputA, float* outputA,
                                                         KVMonoReverb& b, const float* inputB, float* outputB,
                                                         int numSamples, const float* lfo) noexcept
{
    jassert (numSamples <= maximumBlockSize);
    numSamples = std::clamp (numSamples, 0, maximumBlockSize);

    if (! (a.prepared && b.prepared) || numSamples == 0 || &a == &b || lfo == nullptr)
        return { a.processBlock (inputA, outputA, numSamples, lfo), b.processBlock (inputB, outputB, numSamples, lfo) };

    Runner runA (a, inputA, outputA, lfo), runB (b, inputB, outputB, lfo);
    runA.cleared = a.tailCleared ? 1u : 0u;
    runB.cleared = b.tailCleared ? 1u : 0u;
    const auto i = a.runGlide (runA, numSamples);
    const auto j = b.runGlide (runB, numSamples);

    if (i < numSamples)
        a.updateStillFrame();
    if (j < numSamples)
        b.updateStillFrame();

    if (i == j && i < numSamples)
    {
        Runner::runStillPair (runA, runB, i, numSamples);
    }
    else
    {
        if (i < numSamples)
            runA.runStill (i, numSamples);
        if (j < numSamples)
            runB.runStill (j, numSamples);
    }

    return { a.finishBlock (runA), b.finishBlock (runB) };
}

int KVMonoReverb::runGlide (Runner& run, int numSamples) noexcept
{
    auto gliding = [this] () noexcept
    {
        return modeFade.isSmoothing() || modeFade.getTargetValue() == 0.0f || sizeOffset.isSmoothing()
               || stereoSpread.isSmoothing() || earlyLevel.isSmoothing() || predelaySmoother.isSmoothing();
    };

    int i = 0;

    // Sample by sample while a fade, a glide or a mode switch is under way.
    for (; i < numSamples && gliding(); ++i)
    {
        const auto fade = modeFade.getNextValue();
        if (fade == 0.0f)
        {
            run.store();
            _setReverb();
            modeFade.setTargetValue (1.0f);
            run.load();
            run.cleared |= std::uint64_t { 1 } << i;
        }

        const auto size = sizeOffset.getNextValue();
        const auto spread = std::max (1.0f, 1.0f + 0.2f * stereoSpread.getNextValue());
        const auto early = earlyLevel.getNextValue();
        updateFrame (fade, size, spread, early, predelaySmoother.getNextValue());
        run.tick (i);
    }

    return i;
}

void KVMonoReverb::updateStillFrame() noexcept
{
    updateFrame (modeFade.getTargetValue(), sizeOffset.getTargetValue(),
                 std::max (1.0f, 1.0f + 0.2f * stereoSpread.getTargetValue()), earlyLevel.getTargetValue(),
                 predelaySmoother.getTargetValue());
}

std::uint64_t KVMonoReverb::finishBlock (Runner& run) noexcept
{
    run.store();

    if (run.cleared != 0)
        tailCleared = true;

    return run.cleared;
}

void KVMonoReverb::skipSilence (juce::int64 numSamples) noexcept
{
    osc.skip (numSamples);
}

namespace
{
/** processSample's sine for each phase. */
forcedinline void lfoSines (const float* phases, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f + (float) juce::dsp::FastMathApproximations::sin ((double) (phases[i] - juce::MathConstants<float>::pi));
}

/** lfoSines built twice where the build can choose by processor; both give the same bits. */
VANTREL_KERNEL_CLONES
void lfoSinesWide (const float* phases, float* out, int n) noexcept { lfoSines (phases, out, n); }

void lfoSinesNarrow (const float* phases, float* out, int n) noexcept { lfoSines (phases, out, n); }
} // namespace

juce::int64 KVMonoReverb::TankLfo::evenSteps (float from, float increment, juce::int64 limit, double& step) noexcept
{
    // Inside one binade [2^(e-1), 2^e) normal floats lie on a grid of 2^(e-24). A phase on that grid plus
    // the increment rounds to the phase plus the increment rounded to the grid, as long as the sum
    // stays below the binade's top (less a grid step) and no tie makes the rounding depend on the
    // phase's last bit. Below 2 pi nothing wraps either.
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    step = 0.0;

    if (! (limit > 0 && from >= std::numeric_limits<float>::min() && from < twoPi && increment > 0.0f && increment < twoPi))
        return 0;

    int e = 0;
    std::frexp (from, &e);
    const auto grid = std::ldexp (1.0, e - 24);
    const auto units = (double) increment / grid; // exact: a float over a power of two
    const auto below = std::floor (units);

    if (units - below == 0.5)
        return 0;

    step = (units - below < 0.5 ? below : below + 1.0) * grid;
    const auto last = std::min (std::ldexp (1.0, e) - grid, (double) twoPi - grid) - (double) from;

    if (step == 0.0)
        return limit; // the increment vanishes against the phase: it never moves

    if (last < step)
        return 0;

    // Whole multiples of the grid over each other: the quotient is far from rounding across an
    // integer.
    return std::min (limit, (juce::int64) std::floor (last / step));
}

void KVMonoReverb::TankLfo::render (float* out, int numSamples) noexcept
{
    // The phases exactly as processSample steps them (runs of even steps in one go); the sines
    // then run as one loop the compiler can vectorise.
    float phases[maximumBlockSize];
    numSamples = std::min (numSamples, maximumBlockSize);

    auto p = phase;
    for (int i = 0; i < numSamples;)
    {
        double step = 0.0;
        const auto even = (int) evenSteps (p, increment, numSamples - i, step);

        if (even > 0)
        {
            const auto start = (double) p;
            for (int k = 0; k < even; ++k)
                phases[i + k] = (float) (start + (double) k * step);
            p = (float) (start + (double) even * step);
            i += even;
            continue;
        }

        phases[i++] = p;
        p += increment;
        while (p >= juce::MathConstants<float>::twoPi)
            p -= juce::MathConstants<float>::twoPi;
    }
    phase = p;

    if (narrowKernelForTests.load (std::memory_order_relaxed))
        lfoSinesNarrow (phases, out, numSamples);
    else
        lfoSinesWide (phases, out, numSamples);
}

void KVMonoReverb::TankLfo::skip (juce::int64 numSamples) noexcept
{
    // Runs of even steps in one jump each, the steps between them one by one: the phase lands
    // exactly where processSample would have left it.
    while (numSamples > 0)
    {
        double step = 0.0;
        const auto even = evenSteps (phase, increment, numSamples, step);

        if (even > 0)
        {
            phase = (float) ((double) phase + (double) even * step);
            numSamples -= even;
            continue;
        }

        phase += increment;
        while (phase >= juce::MathConstants<float>::twoPi)
            phase -= juce::MathConstants<float>::twoPi;
        --numSamples;
    }
}

} // namespace ZoziDazu
