#include "NonLinearBasic.h"
#include "FastMath.h"
#include "KernelClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
NonLinearBasic::NonLinearBasic()
{
    reset (44100.0f);
}

void NonLinearBasic::reset (float newSampleRate)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    if (newSampleRate != sampleRate)
    {
        gridFilter1.clearState();
        gridFilter2.clearState();
        lastOutput = 0.0f;
    }
    sampleRate = newSampleRate;
    dcBlocker.reset (newSampleRate);
    gridFilter1.reset (newSampleRate, dcOff1);
    gridFilter2.reset (newSampleRate, dcOff2);

    takeTargets();
    const auto steps = (int) std::floor (newSampleRate * 0.02f);
    gridSmoother.reset (steps);
    biasSmoother.reset (steps);
    gainSmoother.reset (steps);
}

void NonLinearBasic::takeTargets() noexcept
{
    gridSmoother.setTargetValue (grid.load (std::memory_order_relaxed));
    biasSmoother.setTargetValue (bias.load (std::memory_order_relaxed));
    gainSmoother.setTargetValue (gainTarget.load (std::memory_order_relaxed));
}

namespace TubeKernel
{
using FastMath::Pair;
using FastMath::PairMask;
using FastMath::Quad;
using FastMath::QuadMask;
using FastMath::splat;

/** One channel's settings, read once per block. */
struct Settings
{
    bool smooth;
    float grid, bias, clipPos, clipNeg, tubeGain, tubeNorm, softClipDrive;
    bool softClip;
    double dcR;
};

static Settings read (NonLinearBasic& t, bool takeDcDesign) noexcept
{
    Settings s;
    s.smooth = t.smoothBias.load (std::memory_order_relaxed);
    s.grid = t.grid.load (std::memory_order_relaxed);
    s.bias = t.bias.load (std::memory_order_relaxed);
    s.clipPos = t.clippos.load (std::memory_order_relaxed);
    s.clipNeg = t.clipneg.load (std::memory_order_relaxed);
    s.tubeGain = t.tubegain.load (std::memory_order_relaxed);
    s.tubeNorm = (float) FastMath::tanh ((double) s.tubeGain);
    s.softClip = t.softClip;
    s.softClipDrive = t.softClipDrive;
    s.dcR = takeDcDesign ? t.dcBlocker.beginBlock() : 0.0;
    return s;
}

/** The same setting of both lanes as a pair. */
template <typename Field>
Pair both (const Settings& l, const Settings& r, Field field) noexcept
{
    return Pair { (double) (l.*field), (double) (r.*field) };
}

/** x where it is finite, else 0 (x * 0 is 0 only for finite x). */
inline Pair finiteOrZero (Pair x) noexcept
{
    const auto zero = splat (0.0);
    return x * zero == zero ? x : zero;
}

/** Samples per pass of the block kernel: its buffers stay in the first-level cache. */
constexpr int chunkSize = 64;

/** The grid filters of one stage for both lanes over a block: the one-pole low-pass in single
    precision as `OnePole::processSampleLP` runs it, its negative part as the grid current; a
    state that stops being finite restarts from 0 with no current. A mono block leaves lane 1 at
    0 (no coefficients). */
struct GridLowPass
{
   #if defined(__SSE2__)
    __m128 coefficientB, coefficientC, held;   // lanes 0 and 1: left and right
   #else
    float b[2] {}, c[2] {}, state[2] {};
   #endif

    GridLowPass (OnePole& left, OnePole& right, bool stereo) noexcept
    {
        float lb, lc, rb = 0.0f, rc = 0.0f, rs = 0.0f;
        std::tie (lb, lc) = left.takeCoefficients();
        if (stereo)
        {
            std::tie (rb, rc) = right.takeCoefficients();
            rs = right.state;
        }
       #if defined(__SSE2__)
        coefficientB = _mm_setr_ps (lb, rb, 0.0f, 0.0f);
        coefficientC = _mm_setr_ps (lc, rc, 0.0f, 0.0f);
        held = _mm_setr_ps (left.state, rs, 0.0f, 0.0f);
       #else
        b[0] = lb, b[1] = rb, c[0] = lc, c[1] = rc, state[0] = left.state, state[1] = rs;
       #endif
    }

    forcedinline Pair current (const Pair& v) noexcept
    {
       #if defined(__SSE2__)
        // Both lanes in single precision at once; the same operations, in the same order.
        const auto x = _mm_cvtpd_ps ((__m128d) v);
        const auto y = _mm_add_ps (_mm_mul_ps (coefficientB, held), _mm_mul_ps (coefficientC, _mm_add_ps (x, x)));
        const auto zero = _mm_setzero_ps();
        const auto finite = _mm_cmpeq_ps (_mm_mul_ps (y, zero), zero);   // y * 0 is 0 only for finite y
        // The usual case takes y as it is, so the next sample does not wait for the check.
        held = _mm_movemask_ps (finite) == 0xf ? y : _mm_and_ps (y, finite);
        return (Pair) _mm_cvtps_pd (_mm_and_ps (_mm_min_ps (zero, y), finite));
       #else
        Pair out {};
        for (int lane = 0; lane < 2; ++lane)
        {
            const auto x = (float) v[lane];
            const auto y = b[lane] * state[lane] + c[lane] * (x + x);
            const bool finite = std::isfinite (y);
            state[lane] = finite ? y : 0.0f;
            out[lane] = finite ? (double) std::min (y, 0.0f) : 0.0;
        }
        return out;
       #endif
    }

    void store (OnePole& left, OnePole& right, bool stereo) noexcept
    {
       #if defined(__SSE2__)
        float state[4];
        _mm_storeu_ps (state, held);
       #endif
        left.state = left.lastOutput = state[0];
        if (stereo)
            right.state = right.lastOutput = state[1];
    }
};

/** Per-sample settings of a chunk while a smoother moves: drive and makeup, and the grid, bias
    and clip span each stage reads (the grid and bias smoothers step once per stage). One entry
    beyond the chunk keeps a two-sample step over an odd count defined. */
struct Ramps
{
    alignas (32) Pair gain[chunkSize + 1], scale[chunkSize + 1];
    alignas (32) Pair grid[2][chunkSize + 1], bias[2][chunkSize + 1], span[2][chunkSize + 1];
};

/** What the block passes read and carry for both lanes: the settings as pairs and the state. */
struct Block
{
    Pair clipPos, clipNeg, absNeg, tubeGain, grid, bias;
    Pair dividePos, normUsable;
    // Factors for the block: the clip span's reciprocal when clipPos > 1 (while the grid holds
    // still), 1 / |clipNeg| when clipNeg < -1, 1 / tanh (tg), the soft clip's 1 / (tanh (1) drive)
    // and the makeup (while the drive holds); 1 where the rule divides by nothing.
    Pair spanScale, negScale, normScale, softClipScale, makeup, fixedGain;
    Pair drive, softClip;
    bool gridMoves, gainMoves, shapeBelow, clipBoth, biasNonNegative;
    Pair last {};   // the last stage's output before the inversion
    // DC blockers of both channels, run here in the lanes and handed back at the end.
    Pair dcR, dcX1, dcY1;
};

/** Two pairs as one vector of the pass type (the second dropped for a Pair), in registers. */
forcedinline void join (const Pair& a, const Pair&, Pair& out) noexcept { out = a; }
forcedinline void join (const Pair& a, const Pair& b, Quad& out) noexcept { out = Quad { a[0], a[1], b[0], b[1] }; }
/** Pair j of a vector of the pass type. */
forcedinline Pair half (const Pair& x, int) noexcept { return x; }
forcedinline Pair half (const Quad& x, int j) noexcept { return j == 0 ? Pair { x[0], x[1] } : Pair { x[2], x[3] }; }

/** Single-precision vectors of the channels' samples. */
using Floats2 = float __attribute__ ((vector_size (8)));
using Floats4 = float __attribute__ ((vector_size (16)));

/** Sample i (and i + 1 for a Quad) of both channels. */
forcedinline void loadBoth (const float* left, const float* right, Pair& out) noexcept
{
    out = Pair { (double) *left, (double) *right };
}

forcedinline void loadBoth (const float* left, const float* right, Quad& out) noexcept
{
    Floats2 l, r;
    std::memcpy (&l, left, sizeof l);
    std::memcpy (&r, right, sizeof r);
    const Floats4 interleaved = __builtin_shufflevector (l, r, 0, 2, 1, 3);
    out = __builtin_convertvector (interleaved, Quad);
}

/** The samples of `loadBoth` back into the channels, rounded to single precision. */
forcedinline void storeBoth (const Pair& x, float* left, float* right) noexcept
{
    *left = (float) x[0];
    *right = (float) x[1];
}

forcedinline void storeBoth (const Quad& x, float* left, float* right) noexcept
{
    const auto rounded = __builtin_convertvector (x, Floats4);
    const Floats2 l = __builtin_shufflevector (rounded, rounded, 0, 2), r = __builtin_shufflevector (rounded, rounded, 1, 3);
    std::memcpy (left, &l, sizeof l);
    std::memcpy (right, &r, sizeof r);
}

/** A pair setting in both pairs of a Quad (or as it is). */
forcedinline void widen (const Pair& p, Pair& out) noexcept { out = p; }
forcedinline void widen (const Pair& p, Quad& out) noexcept { out = Quad { p[0], p[1], p[0], p[1] }; }

/** The steps of one chunk in vectors of type V: a Pair holds one sample of both lanes, a Quad
    two consecutive samples. The grid filters and the DC blocker run sample by sample on pairs
    in between. */
template <typename V, typename M>
struct Passes
{
    static constexpr int step = (int) (sizeof (V) / sizeof (Pair));
    static constexpr size_t pairsPerStep = sizeof (V) / sizeof (Pair);

    Block& k;
    V clipPos, clipNeg, absNeg, tubeGain, grid, bias, spanScale, negScale, normScale, normUsable;
    V softClipScale, makeup, fixedGain, drive, softClip;

    explicit Passes (Block& block) noexcept : k (block)
    {
        widen (k.clipPos, clipPos);
        widen (k.clipNeg, clipNeg);
        widen (k.absNeg, absNeg);
        widen (k.tubeGain, tubeGain);
        widen (k.grid, grid);
        widen (k.bias, bias);
        widen (k.spanScale, spanScale);
        widen (k.negScale, negScale);
        widen (k.normScale, normScale);
        widen (k.normUsable, normUsable);
        widen (k.softClipScale, softClipScale);
        widen (k.makeup, makeup);
        widen (k.fixedGain, fixedGain);
        widen (k.drive, drive);
        widen (k.softClip, softClip);
    }

    static forcedinline void load (const Pair* p, V& out) noexcept { std::memcpy (&out, p, sizeof out); }
    static forcedinline void save (const V& x, Pair* p) noexcept { std::memcpy (p, &x, sizeof x); }

    static forcedinline void finiteOrZero (V& x) noexcept
    {
        const auto zero = V {};
        x = x * zero == zero ? x : zero;
    }

    /** x * 2.4 compressed above the grid (`anyOver`: some v of the chunk is above it; else the
        exponential is 1 throughout). */
    template <bool moves>
    forcedinline void compress (Pair* v, int m, int stage, const Ramps& ramps, bool anyOver) noexcept
    {
        const auto zero = V {};
        V x, g = grid, e;
        if (anyOver)
        {
            for (int i = 0; i < m; i += step)
            {
                load (v + i, x);
                if (moves)
                    load (ramps.grid[stage] + i, g);
                const auto over = x - g;
                const V a = -0.3241584 * (over > zero ? over : zero);
                FastMath::exp<V, M> (a, e);
                x = x > zero ? x * (e * 0.5451584 + 0.4473253) : x;
                save (x, v + i);
            }
        }
        else
        {
            const auto factor = (V {} + 1.0) * 0.5451584 + 0.4473253;
            for (int i = 0; i < m; i += step)
            {
                load (v + i, x);
                x = x > zero ? x * factor : x;
                save (x, v + i);
            }
        }
    }

    /** The rest of a stage after the grid current: the tanh below 0, the cubic above the grid,
        the clips. `steadyTanh`: the tanh's choice of form rarely changes (the first stage).
        `reachesGrid` false: no w of the chunk is above the grid, so the cubic is never picked. */
    template <bool steadyTanh, bool reachesGrid>
    forcedinline void shape (const V& w, const V& g, const V& span, V& out) noexcept
    {
        const auto zero = V {};
        const V wn = w * negScale;
        const V arg = wn * tubeGain;
        V shaped;
        if (steadyTanh)
        {
            M small;
            FastMath::bothSmall (arg, small);
            bool allSmall = true, noneSmall = true;
            for (int lane = 0; lane < 2 * step; lane += 2)
            {
                allSmall = allSmall && small[lane] != 0;
                noneSmall = noneSmall && small[lane] == 0;
            }
            if (allSmall)
                FastMath::tanhSeries (arg, shaped);
            else if (noneSmall)
                FastMath::tanhRational (arg, shaped);
            else
                FastMath::tanhNoBranch<V, M> (arg, shaped);
        }
        else
        {
            FastMath::tanhNoBranch<V, M> (arg, shaped);
        }
        shaped = shaped * normScale;
        if (! k.shapeBelow)
            shaped = normUsable != zero ? shaped : wn;
        const auto below = w < clipNeg ? clipNeg : absNeg * shaped;
        out = w <= zero ? below : w;

        if (reachesGrid)
        {
            const auto t = (w - g) * span;
            const auto cubic = g + (clipPos - g) * 1.5 * t * (1.0 - t * t * (1.0 / 3.0));
            const auto above = w > clipPos ? clipPos : cubic;
            out = w > g ? above : out;
        }
        finiteOrZero (out);
    }

    /** The grid currents of the samples at i (and i + 1 in a Quad, unless beyond m). */
    static forcedinline void currents (GridLowPass& lowPass, const Pair* v, int i, int m, V& c) noexcept
    {
        const auto first = lowPass.current (v[i]);
        const auto second = step == 2 && i + 1 < m ? lowPass.current (v[i + 1]) : Pair {};
        join (first, second, c);
    }

    /** Input and drive, then the first stage's scaling; `over`: some v above the grid. */
    template <bool moves, bool stereo>
    forcedinline bool input (const float* left, const float* right, int m, Pair* v, const Ramps& ramps) noexcept
    {
        M over {};
        V x, gain = fixedGain, g = grid;
        for (int i = 0; i < m; i += step)
        {
            if (stereo && i + step <= m)
                loadBoth (left + i, right + i, x);
            else
            {
                const Pair first { (double) left[i], stereo ? (double) right[i] : 0.0 };
                const auto second = step == 2 && i + 1 < m ? Pair { (double) left[i + 1], stereo ? (double) right[i + 1] : 0.0 } : Pair {};
                join (first, second, x);
            }
            finiteOrZero (x);
            if (moves)
            {
                load (ramps.gain + i, gain);
                load (ramps.grid[0] + i, g);
            }
            auto u = x * gain * 0.0007161;
            u = u * 0.82 * 1.2;
            x = u * 1.6 * 1.5;
            over |= x - g > 0.0;
            save (x, v + i);
        }
        return any (over);
    }

    static forcedinline bool any (const M& mask) noexcept
    {
        bool result = false;
        for (int lane = 0; lane < 2 * step; ++lane)
            result = result || mask[lane] != 0;
        return result;
    }

    /** The first stage after its compression, then the second stage's scaling. */
    template <bool moves, bool reachesGrid>
    forcedinline bool firstStage (Pair* v, int m, GridLowPass& shared, const Ramps& ramps) noexcept
    {
        // A copy nothing else points to: its state stays in registers through the loop.
        auto lowPass = shared;
        M over {};
        V x, c, w, out, b = bias, g = grid, span = spanScale, g1 = grid;
        for (int i = 0; i < m; i += step)
        {
            load (v + i, x);
            currents (lowPass, v, i, m, c);
            if (moves)
            {
                load (ramps.bias[0] + i, b);
                load (ramps.grid[0] + i, g);
                load (ramps.span[0] + i, span);
                load (ramps.grid[1] + i, g1);
            }
            w = b * c + x;
            shape<true, reachesGrid> (w, g, span, out);
            const auto u = out * -0.38 * 1000.0;
            x = u * 1.6 * 1.5;
            over |= x - g1 > 0.0;
            save (x, v + i);
        }
        shared = lowPass;
        return any (over);
    }

    /** The second stage after its compression, inverted; keeps the last sample's stage output. */
    template <bool moves, bool reachesGrid>
    forcedinline void secondStage (Pair* v, int m, GridLowPass& shared, const Ramps& ramps) noexcept
    {
        auto lowPass = shared;
        auto lastOut = k.last;
        V x, c, w, out, b = bias, g = grid, span = spanScale;
        for (int i = 0; i < m; i += step)
        {
            load (v + i, x);
            currents (lowPass, v, i, m, c);
            if (moves)
            {
                load (ramps.bias[1] + i, b);
                load (ramps.grid[1] + i, g);
                load (ramps.span[1] + i, span);
            }
            w = b * c + x;
            shape<false, reachesGrid> (w, g, span, out);
            save (out * -0.38, v + i);
            lastOut = half (out, std::min (step, m - i) - 1);
        }
        shared = lowPass;
        k.last = lastOut;
    }

    /** DC blocker, soft clip and makeup, into the channels. */
    template <bool moves, bool stereo>
    forcedinline void output (Pair* v, int m, float* left, float* right, const Ramps& ramps) noexcept
    {
        const auto zero = splat (0.0);
        const auto dcR = k.dcR;
        auto dcX1 = k.dcX1, dcY1 = k.dcY1;   // copies nothing else points to, kept in registers
        V y, clipped, scale = makeup;
        for (int i = 0; i < m; i += step)
        {
            Pair ys[pairsPerStep] {};
            for (int j = 0; j < step && i + j < m; ++j)
            {
                // DC blocker, y = R y1 + (x - x1); a state out of range restarts from silence.
                // The usual case takes y as it is, so the next sample does not wait for the check.
                auto d = dcR * dcY1 + (v[i + j] - dcX1);
                const PairMask usable = (d < 1.0e30) & (d > -1.0e30);
                if ((usable[0] & usable[1]) != 0)
                {
                    dcX1 = v[i + j];
                }
                else
                {
                    d = usable ? d : zero;
                    dcX1 = usable ? v[i + j] : zero;
                }
                dcY1 = d;
                ys[j] = d;
            }
            join (ys[0], ys[pairsPerStep - 1], y);

            const V a = y * drive;
            FastMath::tanhNoBranch<V, M> (a, clipped);
            clipped = clipped * softClipScale;
            auto u = k.clipBoth ? clipped : (softClip != 0.0 ? clipped : y);
            if (moves)
                load (ramps.scale + i, scale);
            u = u * scale;
            finiteOrZero (u);

            if (stereo && i + step <= m)
                storeBoth (u, left + i, right + i);
            else
            {
                for (int j = 0; j < step && i + j < m; ++j)
                {
                    const auto out = half (u, j);
                    left[i + j] = (float) out[0];
                    if (stereo)
                        right[i + j] = (float) out[1];
                }
            }
        }
        k.dcX1 = dcX1;
        k.dcY1 = dcY1;
    }

    template <bool moves, bool stereo>
    forcedinline void run (float* left, float* right, int m, GridLowPass& grid1, GridLowPass& grid2, const Ramps& ramps) noexcept
    {
        alignas (32) Pair v[chunkSize + 1];
        v[m] = Pair {};

        // With a bias of 0 or more the grid current only lowers w (c <= 0), and the compression
        // only lowers v, so a chunk whose v stays at or below the grid never takes the cubic.
        bool over = input<moves, stereo> (left, right, m, v, ramps);
        bool reaches = moves || ! k.biasNonNegative || over;
        compress<moves> (v, m, 0, ramps, over);
        over = reaches ? firstStage<moves, true> (v, m, grid1, ramps) : firstStage<moves, false> (v, m, grid1, ramps);

        reaches = moves || ! k.biasNonNegative || over;
        compress<moves> (v, m, 1, ramps, over);
        if (reaches)
            secondStage<moves, true> (v, m, grid2, ramps);
        else
            secondStage<moves, false> (v, m, grid2, ramps);

        output<moves, stereo> (v, m, left, right, ramps);
    }
};

template <typename V, typename M>
forcedinline void runPassesIn (Block& k, GridLowPass& grid1, GridLowPass& grid2, const Ramps& ramps,
                               float* left, float* right, int m) noexcept
{
    Passes<V, M> passes (k);
    const bool moves = k.gridMoves || k.gainMoves;
    if (right != nullptr)
        moves ? passes.template run<true, true> (left, right, m, grid1, grid2, ramps)
              : passes.template run<false, true> (left, right, m, grid1, grid2, ramps);
    else
        moves ? passes.template run<true, false> (left, right, m, grid1, grid2, ramps)
              : passes.template run<false, false> (left, right, m, grid1, grid2, ramps);
}

/** One chunk of up to `chunkSize` samples (right null: mono). Where the build can choose by
    processor, this is built twice, once for wide registers (two samples per instruction) and
    once for the baseline, and the loader picks one; both give the same bits. */
VANTREL_KERNEL_CLONES
static void runPasses (Block& k, GridLowPass& grid1, GridLowPass& grid2, const Ramps& ramps,
                       float* left, float* right, int m) noexcept
{
    runPassesIn<Quad, QuadMask> (k, grid1, grid2, ramps, left, right, m);
}

/** The same chunk in pairs only, one sample per instruction. */
static void runPassesNarrow (Block& k, GridLowPass& grid1, GridLowPass& grid2, const Ramps& ramps,
                             float* left, float* right, int m) noexcept
{
    runPassesIn<Pair, PairMask> (k, grid1, grid2, ramps, left, right, m);
}

/** Both channels of a block, lane 0 the left, lane 1 the right (a dummy lane when `stereo` is
    false, whose channel state is never touched). */
template <bool stereo>
struct Lanes : Block
{
    NonLinearBasic& l;
    NonLinearBasic& r;
    const Settings& sl;
    const Settings& sr;

    /** Leaves the negated output of the last stage in each channel's `lastOutput` and hands back
        the DC blockers' state. */
    void finish() noexcept
    {
        l.lastOutput = (float) -last[0];
        l.dcBlocker.x1 = dcX1[0];
        l.dcBlocker.y1 = dcY1[0];
        if (stereo)
        {
            r.lastOutput = (float) -last[1];
            r.dcBlocker.x1 = dcX1[1];
            r.dcBlocker.y1 = dcY1[1];
        }
    }

    Lanes (NonLinearBasic& left, NonLinearBasic& right, const Settings& leftSettings, const Settings& rightSettings)
        : l (left), r (right), sl (leftSettings), sr (rightSettings)
    {
        const auto zero = splat (0.0), one = splat (1.0);
        clipPos = both (sl, sr, &Settings::clipPos);
        clipNeg = both (sl, sr, &Settings::clipNeg);
        absNeg = clipNeg < zero ? -clipNeg : clipNeg;
        tubeGain = both (sl, sr, &Settings::tubeGain);
        const auto tubeNorm = both (sl, sr, &Settings::tubeNorm);

        // With the smoothers at rest, their values are their targets for the whole block.
        auto smoothed = [] (const Settings& s, float raw, const auto& smoother)
        {
            return (double) (s.smooth ? smoother.getTargetValue() : raw);
        };
        grid = Pair { smoothed (sl, sl.grid, l.gridSmoother), smoothed (sr, sr.grid, r.gridSmoother) };
        bias = Pair { smoothed (sl, sl.bias, l.biasSmoother), smoothed (sr, sr.bias, r.biasSmoother) };
        biasNonNegative = bias[0] >= 0.0 && bias[1] >= 0.0;
        gridMoves = (sl.smooth && (l.gridSmoother.isSmoothing() || l.biasSmoother.isSmoothing()))
                 || (stereo && sr.smooth && (r.gridSmoother.isSmoothing() || r.biasSmoother.isSmoothing()));

        dividePos = clipPos > one ? one : zero;
        normUsable = tubeNorm != zero ? one : zero;
        shapeBelow = normUsable[0] != 0.0 && normUsable[1] != 0.0;
        spanScale = dividePos != zero ? one / (clipPos - grid) : one;
        negScale = clipNeg < -one ? one / absNeg : one;
        normScale = one / tubeNorm;

        drive = both (sl, sr, &Settings::softClipDrive);
        softClipScale = one / (0.7615942 * drive);   // 0.7615942 = tanh 1
        softClip = Pair { sl.softClip ? 1.0 : 0.0, sr.softClip ? 1.0 : 0.0 };
        clipBoth = sl.softClip && sr.softClip;

        dcR = Pair { sl.dcR, sr.dcR };
        dcX1 = Pair { l.dcBlocker.x1, stereo ? r.dcBlocker.x1 : 0.0 };
        dcY1 = Pair { l.dcBlocker.y1, stereo ? r.dcBlocker.y1 : 0.0 };

        gainMoves = l.gainSmoother.isSmoothing() || (stereo && r.gainSmoother.isSmoothing());
        makeup = one / Pair { (double) gainOf (l), stereo ? (double) gainOf (r) : 1.0 };
        fixedGain = 1.0 / makeup;
    }

    static float gainOf (const NonLinearBasic& t) noexcept
    {
        return std::max (t.gainSmoother.getTargetValue(), NonLinearBasic::minimumGain);
    }

    /** The grid, bias and span a stage reads next: steps the smoothers while they glide. */
    forcedinline void nextStageSettings (Pair& g, Pair& b, Pair& span) noexcept
    {
        g = grid;
        b = bias;
        span = spanScale;
        if (! gridMoves)
            return;
        if (sl.smooth)
        {
            g[0] = l.gridSmoother.getNextValue();
            b[0] = l.biasSmoother.getNextValue();
        }
        if (stereo && sr.smooth)
        {
            g[1] = r.gridSmoother.getNextValue();
            b[1] = r.biasSmoother.getNextValue();
        }
        span = dividePos != 0.0 ? 1.0 / (clipPos - g) : splat (1.0);
    }

    /** One tube stage on both lanes. */
    forcedinline Pair tube (Pair x, int stage) noexcept
    {
        Pair g, b, span;
        nextStageSettings (g, b, span);

        const auto zero = splat (0.0);
        auto v = x * 1.6 * 1.5;

        // Grid conduction compresses the positive half-wave above the grid voltage (at or below
        // it the exponential is exactly 1).
        const auto over = v - g;
        const auto overGrid = over > zero;
        auto e = splat (1.0);
        if (overGrid[0] | overGrid[1])   // quiet passages never reach the grid
            e = FastMath::exp (-0.3241584 * (overGrid ? over : zero));
        v = v > zero ? v * (e * 0.5451584 + 0.4473253) : v;

        // Grid current: only the negative part of the low-passed signal shifts the bias.
        Pair c = zero;
        c[0] = gridCurrent (l, stage, (float) v[0]);
        if (stereo)
            c[1] = gridCurrent (r, stage, (float) v[1]);

        const auto w = b * c + v;

        // Above the grid: a cubic from the grid voltage up to the positive clip.
        const auto aboveGrid = w > g;
        auto above = zero;
        if (aboveGrid[0] | aboveGrid[1])
        {
            const auto t = (w - g) * span;
            const auto cubic = g + (clipPos - g) * 1.5 * t * (1.0 - t * t * (1.0 / 3.0));
            above = w > clipPos ? clipPos : cubic;
        }

        // Below 0: tanh (w tg) / tanh (tg) up to the negative clip; it tends to w as tg goes to 0.
        const auto wn = w * negScale;
        auto shaped = FastMath::tanh (wn * tubeGain) * normScale;
        if (! shapeBelow)
            shaped = normUsable != zero ? shaped : wn;
        const auto below = w < clipNeg ? clipNeg : absNeg * shaped;

        auto out = aboveGrid ? above : (w <= zero ? below : w);
        out = finiteOrZero (out);

        last = out;
        return out * -0.38;
    }

    static float gridCurrent (NonLinearBasic& t, int stage, float v) noexcept
    {
        auto& gridFilter = stage == 0 ? t.gridFilter1 : t.gridFilter2;
        const auto c = std::min (gridFilter.processSampleLP (v), 0.0f);
        if (! std::isfinite (gridFilter.state))
        {
            gridFilter.state = gridFilter.lastOutput = 0.0f;
            return 0.0f;
        }
        return c;
    }

    /** Steps the smoothers through m samples in the order the stages read them. */
    void fillRamps (Ramps& ramps, int m) noexcept
    {
        for (int i = 0; i < m; ++i)
        {
            Pair gain = fixedGain, scale = makeup;
            if (gainMoves)
            {
                gain[0] = std::max (l.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
                if (stereo)
                    gain[1] = std::max (r.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
                scale = 1.0 / gain;
            }
            ramps.gain[i] = gain;
            ramps.scale[i] = scale;

            for (int stage = 0; stage < 2; ++stage)
            {
                Pair g, b, span;
                nextStageSettings (g, b, span);
                ramps.grid[stage][i] = g;
                ramps.bias[stage][i] = b;
                ramps.span[stage][i] = span;
            }
        }

        ramps.gain[m] = ramps.gain[m - 1];
        ramps.scale[m] = ramps.scale[m - 1];
        for (int stage = 0; stage < 2; ++stage)
        {
            ramps.grid[stage][m] = ramps.grid[stage][m - 1];
            ramps.bias[stage][m] = ramps.bias[stage][m - 1];
            ramps.span[stage][m] = ramps.span[stage][m - 1];
        }
    }

    /** n samples of each lane (right unused when not stereo) through drive, tubes, DC blocker,
        soft clip and makeup, then the state handed back. [audio] no allocation. */
    void run (float* left, float* right, int n) noexcept
    {
        GridLowPass grid1 (l.gridFilter1, r.gridFilter1, stereo), grid2 (l.gridFilter2, r.gridFilter2, stereo);
        Ramps ramps;
        const bool moves = gridMoves || gainMoves;
        const bool narrow = NonLinearBasic::narrowKernelForTests.load (std::memory_order_relaxed);
        for (int start = 0; start < n; start += chunkSize)
        {
            const auto m = std::min (chunkSize, n - start);
            if (moves)
                fillRamps (ramps, m);
            auto* rightChunk = stereo ? right + start : nullptr;
            if (narrow)
                runPassesNarrow (*this, grid1, grid2, ramps, left + start, rightChunk, m);
            else
                runPasses (*this, grid1, grid2, ramps, left + start, rightChunk, m);
        }
        grid1.store (l.gridFilter1, r.gridFilter1, stereo);
        grid2.store (l.gridFilter2, r.gridFilter2, stereo);
        finish();
    }
};

/** The alternative path (no tubes) of one channel, sample by sample. */
static float simplePath (NonLinearBasic& t, const Settings& s, float x) noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;

    const auto gain = std::max (t.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
    auto u = t.simpleDist (x * gain * 0.0007161f * 1000.0f);
    u = t.dcBlocker.processWith (u, s.dcR);

    if (s.softClip)
        u = (float) FastMath::tanh ((double) (u * s.softClipDrive)) / 0.7615942f / s.softClipDrive;

    const auto y = u * (1.0f / gain);
    return std::isfinite (y) ? y : 0.0f;
}
} // namespace TubeKernel

void NonLinearBasic::processPair (NonLinearBasic& left, NonLinearBasic* right,
                                  float* leftSamples, float* rightSamples, int n) noexcept
{
    using namespace TubeKernel;

    if (leftSamples == nullptr || n <= 0)
        return;

    const bool stereo = right != nullptr && rightSamples != nullptr;
    const auto sl = read (left, true);
    const auto sr = stereo ? read (*right, true) : sl;

    if (! left.tubeMode || (stereo && ! right->tubeMode))
    {
        // Without tubes on a channel, each channel runs alone.
        auto runAlone = [] (NonLinearBasic& t, const Settings& s, float* samples, int count)
        {
            if (t.tubeMode)
                Lanes<false> (t, t, s, s).run (samples, nullptr, count);
            else
            {
                for (int i = 0; i < count; ++i)
                    samples[i] = simplePath (t, s, samples[i]);
            }
        };

        runAlone (left, sl, leftSamples, n);
        if (stereo)
            runAlone (*right, sr, rightSamples, n);
        return;
    }

    if (stereo)
        Lanes<true> (left, *right, sl, sr).run (leftSamples, rightSamples, n);
    else
        Lanes<false> (left, left, sl, sl).run (leftSamples, nullptr, n);
}

float NonLinearBasic::process (float x)
{
    processPair (*this, nullptr, &x, nullptr, 1);
    return x;
}

void NonLinearBasic::processBlock (float* samples, int n) noexcept
{
    processPair (*this, nullptr, samples, nullptr, n);
}

float NonLinearBasic::tube (float x, int stage)
{
    using namespace TubeKernel;
    const auto s = read (*this, false);
    Lanes<false> lanes (*this, *this, s, s);
    const auto y = lanes.tube (Pair { (double) x, 0.0 }, stage);
    lanes.finish();
    return (float) y[0];
}

float NonLinearBasic::simpleDist (float x)
{
    const auto v = x * 1.25f;

    if (v >= distHigh)
    {
        const auto th = std::tanh (distHigh);
        return std::tanh (v) - std::tanh (v * distHighSlope - distHigh) * (th * th - 1.0f) / distHighSlope;
    }

    if (v <= -distLow)
    {
        const auto tl = std::tanh (distLow);
        return -std::tanh (v) - std::tanh (v * distLowSlope + distLow) * (tl * tl - 1.0f) / distLowSlope;
    }

    return std::tanh (v);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
