#include "NonLinearBasic.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>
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

/** Both channels of a block, lane 0 the left, lane 1 the right (a dummy lane when `stereo` is
    false, whose channel state is never touched). */
template <bool stereo>
struct Lanes
{
    NonLinearBasic& l;
    NonLinearBasic& r;
    const Settings& sl;
    const Settings& sr;
    Pair clipPos, clipNeg, absNeg, tubeGain, grid, bias;
    Pair dividePos, normUsable;
    // Factors for the block: the clip span's reciprocal when clipPos > 1 (while the grid holds
    // still), 1 / |clipNeg| when clipNeg < -1, 1 / tanh (tg), the soft clip's 1 / (tanh (1) drive)
    // and the makeup (while the drive holds); 1 where the rule divides by nothing.
    Pair spanScale, negScale, normScale, softClipScale, makeup, fixedGain;
    Pair drive, softClip;
    bool gridMoves, gainMoves, shapeBelow, clipBoth, biasNonNegative;
    Pair last {};   // the last stage's output before the inversion
    // DC blockers of both channels, run here in the lanes and handed back by `finish`.
    Pair dcR, dcX1, dcY1;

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

    /** One tube stage on both lanes. */
    forcedinline Pair tube (Pair x, int stage) noexcept
    {
        Pair g = grid, b = bias, span = spanScale;
        if (gridMoves)
        {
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

    /** The grid filters of one stage for both lanes over a block: the one-pole low-pass in
        single precision as `OnePole::processSampleLP` runs it, its negative part as the grid
        current; a state that stops being finite restarts from 0 with no current. */
    struct GridLowPass
    {
        float b[2] {}, c[2] {}, state[2] {};
       #if defined(__SSE2__)
        __m128 coefficientB, coefficientC, held;   // lanes 0 and 1: left and right
       #endif

        GridLowPass (OnePole& left, OnePole& right) noexcept
        {
            std::tie (b[0], c[0]) = left.takeCoefficients();
            state[0] = left.state;
            if (stereo)
            {
                std::tie (b[1], c[1]) = right.takeCoefficients();
                state[1] = right.state;
            }
           #if defined(__SSE2__)
            coefficientB = _mm_setr_ps (b[0], b[1], 0.0f, 0.0f);
            coefficientC = _mm_setr_ps (c[0], c[1], 0.0f, 0.0f);
            held = _mm_setr_ps (state[0], state[1], 0.0f, 0.0f);
           #endif
        }

        forcedinline Pair current (Pair v) noexcept
        {
           #if defined(__SSE2__)
            // Both lanes in single precision at once; the same operations, in the same order.
            const auto x = _mm_cvtpd_ps ((__m128d) v);
            const auto y = _mm_add_ps (_mm_mul_ps (coefficientB, held), _mm_mul_ps (coefficientC, _mm_add_ps (x, x)));
            const auto zero = _mm_setzero_ps();
            const auto finite = _mm_cmpeq_ps (_mm_mul_ps (y, zero), zero);   // y * 0 is 0 only for finite y
            held = _mm_and_ps (y, finite);
            return (Pair) _mm_cvtps_pd (_mm_and_ps (_mm_min_ps (zero, y), finite));
           #else
            Pair out {};
            for (int lane = 0; lane < (stereo ? 2 : 1); ++lane)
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

        void store (OnePole& left, OnePole& right) noexcept
        {
           #if defined(__SSE2__)
            _mm_storel_pi ((__m64*) state, held);
           #endif
            left.state = left.lastOutput = state[0];
            if (stereo)
                right.state = right.lastOutput = state[1];
        }
    };

    /** Per-sample settings of a chunk while a smoother moves: drive and makeup, and the grid,
        bias and clip span each stage reads (the grid and bias smoothers step once per stage). */
    struct Ramps
    {
        Pair gain[chunkSize], scale[chunkSize];
        Pair grid[2][chunkSize], bias[2][chunkSize], span[2][chunkSize];
    };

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
                Pair g = grid, b = bias, span = spanScale;
                if (gridMoves)
                {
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
                ramps.grid[stage][i] = g;
                ramps.bias[stage][i] = b;
                ramps.span[stage][i] = span;
            }
        }
    }

    /** A stage's input scaled by 2.4 and compressed above the grid; `anyOver` tells whether any
        sample of the chunk reaches the grid (else the exponential is 1 throughout). */
    template <bool moves>
    void compress (Pair* v, int m, int stage, const Ramps& ramps, bool anyOver) noexcept
    {
        const auto zero = splat (0.0);
        if (anyOver)
        {
            for (int i = 0; i < m; ++i)
            {
                const auto over = v[i] - (moves ? ramps.grid[stage][i] : grid);
                const auto e = FastMath::exp (-0.3241584 * (over > zero ? over : zero));
                v[i] = v[i] > zero ? v[i] * (e * 0.5451584 + 0.4473253) : v[i];
            }
        }
        else
        {
            const auto factor = splat (1.0) * 0.5451584 + 0.4473253;
            for (int i = 0; i < m; ++i)
                v[i] = v[i] > zero ? v[i] * factor : v[i];
        }
    }

    /** The rest of a stage after the grid current: the cubic above the grid, the tanh below 0,
        the clips. `steadyTanh`: the tanh's choice of form rarely changes (the first stage).
        `reachesGrid` false: no w of the chunk is above the grid, so the cubic is never picked. */
    template <bool steadyTanh, bool reachesGrid>
    forcedinline Pair shape (Pair w, Pair g, Pair span) noexcept
    {
        const auto zero = splat (0.0);
        const auto wn = w * negScale;
        auto shaped = (steadyTanh ? FastMath::tanh (wn * tubeGain) : FastMath::tanhNoBranch (wn * tubeGain)) * normScale;
        if (! shapeBelow)
            shaped = normUsable != zero ? shaped : wn;
        const auto below = w < clipNeg ? clipNeg : absNeg * shaped;
        auto out = w <= zero ? below : w;

        if (reachesGrid)
        {
            const auto t = (w - g) * span;
            const auto cubic = g + (clipPos - g) * 1.5 * t * (1.0 - t * t * (1.0 / 3.0));
            const auto above = w > clipPos ? clipPos : cubic;
            out = w > g ? above : out;
        }
        return finiteOrZero (out);
    }

    /** One stage after its compression, over a chunk: w = bias x grid current + v, shaped; each
        result goes to `next` with its index. */
    template <bool moves, bool steadyTanh, bool reachesGrid, typename Next>
    forcedinline void finishStage (const Pair* v, int m, int stage, GridLowPass& lowPass, const Ramps& ramps, Next&& next) noexcept
    {
        for (int i = 0; i < m; ++i)
        {
            const auto w = (moves ? ramps.bias[stage][i] : bias) * lowPass.current (v[i]) + v[i];
            next (i, shape<steadyTanh, reachesGrid> (w, moves ? ramps.grid[stage][i] : grid,
                                                     moves ? ramps.span[stage][i] : spanScale));
        }
    }

    /** Up to `chunkSize` samples of both lanes, each pass over the whole chunk: input and drive,
        first stage, second stage, DC blocker with soft clip and makeup. The passes keep the
        per-sample order of every operation, so the result is that of one sample at a time. */
    template <bool moves>
    void runChunk (float* left, float* right, int m, GridLowPass& grid1, GridLowPass& grid2, Ramps& ramps) noexcept
    {
        const auto zero = splat (0.0);
        Pair v[chunkSize];
        auto gridAt = [&] (int stage, int i) { return moves ? ramps.grid[stage][i] : grid; };

        if (moves)
            fillRamps (ramps, m);

        PairMask over {};
        for (int i = 0; i < m; ++i)
        {
            auto x = finiteOrZero (Pair { (double) left[i], stereo ? (double) right[i] : 0.0 });
            auto u = x * (moves ? ramps.gain[i] : fixedGain) * 0.0007161;
            u = u * 0.82 * 1.2;
            v[i] = u * 1.6 * 1.5;
            over |= v[i] - gridAt (0, i) > zero;
        }
        // With a bias of 0 or more the grid current only lowers w (c <= 0), and the compression
        // only lowers v, so a chunk whose v stays at or below the grid never takes the cubic.
        bool reaches = moves || ! biasNonNegative || (over[0] | over[1]) != 0;
        compress<moves> (v, m, 0, ramps, (over[0] | over[1]) != 0);

        over = PairMask {};
        auto toSecondStage = [&] (int i, Pair out)
        {
            const auto u = out * -0.38 * 1000.0;
            v[i] = u * 1.6 * 1.5;
            over |= v[i] - gridAt (1, i) > zero;
        };
        if (reaches)
            finishStage<moves, true, true> (v, m, 0, grid1, ramps, toSecondStage);
        else
            finishStage<moves, true, false> (v, m, 0, grid1, ramps, toSecondStage);

        reaches = moves || ! biasNonNegative || (over[0] | over[1]) != 0;
        compress<moves> (v, m, 1, ramps, (over[0] | over[1]) != 0);

        auto toOutput = [&] (int i, Pair out)
        {
            last = out;
            v[i] = out * -0.38;
        };
        if (reaches)
            finishStage<moves, false, true> (v, m, 1, grid2, ramps, toOutput);
        else
            finishStage<moves, false, false> (v, m, 1, grid2, ramps, toOutput);

        for (int i = 0; i < m; ++i)
        {
            // DC blocker, y = R y1 + (x - x1); a state out of range restarts from silence.
            auto y = dcR * dcY1 + (v[i] - dcX1);
            const auto usable = (y < 1.0e30) & (y > -1.0e30);
            y = usable ? y : zero;
            dcX1 = usable ? v[i] : zero;
            dcY1 = y;

            const auto clipped = FastMath::tanhNoBranch (y * drive) * softClipScale;
            const auto u = clipBoth ? clipped : (softClip != 0.0 ? clipped : y);
            const auto out = finiteOrZero (u * (moves ? ramps.scale[i] : makeup));
            left[i] = (float) out[0];
            if (stereo)
                right[i] = (float) out[1];
        }
    }

    /** n samples of each lane (right unused when not stereo) through drive, tubes, DC blocker,
        soft clip and makeup, then the state handed back. [audio] no allocation. */
    void run (float* left, float* right, int n) noexcept
    {
        GridLowPass grid1 (l.gridFilter1, r.gridFilter1), grid2 (l.gridFilter2, r.gridFilter2);
        Ramps ramps;
        const bool moves = gridMoves || gainMoves;
        for (int start = 0; start < n; start += chunkSize)
        {
            const auto m = std::min (chunkSize, n - start);
            auto* rightChunk = stereo ? right + start : nullptr;
            if (moves)
                runChunk<true> (left + start, rightChunk, m, grid1, grid2, ramps);
            else
                runChunk<false> (left + start, rightChunk, m, grid1, grid2, ramps);
        }
        grid1.store (l.gridFilter1, r.gridFilter1);
        grid2.store (l.gridFilter2, r.gridFilter2);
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
