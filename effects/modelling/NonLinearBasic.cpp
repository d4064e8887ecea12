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

// The eight-float vectors below go by reference between functions: by value they would change
// the calling convention between code built with and without wide registers.

/** Eight floats: four consecutive samples of both channels, left and right interleaved
    (lanes 2j and 2j + 1 hold sample j). */
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = int __attribute__ ((vector_size (32)));
using Floats4 = float __attribute__ ((vector_size (16)));

/** Per-sample settings of a chunk while a smoother moves, interleaved as the samples: the drive
    (with the input scaling) and makeup, and the grid, bias and clip span each stage reads (the
    grid and bias smoothers step once per stage). The tail up to a whole vector repeats the last
    sample's values. */
struct Ramps
{
    alignas (32) float drive[2 * chunkSize + 8], scale[2 * chunkSize + 8];
    alignas (32) float grid[2][2 * chunkSize + 8], bias[2][2 * chunkSize + 8], span[2][2 * chunkSize + 8];
};

/** What the block passes read and carry for both lanes: the settings as pairs and the state. */
struct Block
{
    Pair clipPos, clipNeg, absNeg, tubeGain, grid, bias;
    Pair dividePos, normUsable;
    // Factors for the block: the clip span's reciprocal when clipPos > 1 (while the grid holds
    // still), 1 / |clipNeg| when clipNeg < -1, 1 / tanh (tg), the soft clip's 1 / (tanh (1) drive)
    // and the makeup (while the drive holds); 1 where the rule divides by nothing.
    Pair spanScale, negScale, normScale, softClipScale, makeup;
    Pair driveGain;   // the drive while it holds, of which makeup is the reciprocal
    Pair drive, softClip;
    bool gridMoves, gainMoves, shapeBelow, clipBoth;
    Pair last {};   // the last stage's output before the inversion
    // DC blockers of both channels, run here in the lanes and handed back at the end.
    Pair dcR, dcX1, dcY1;
};

/** The input scaling before the first stage (0.0007161 x 0.82 x 1.2) and each stage's 1.6 x 1.5. */
constexpr double inputScale = 0.0007161 * 0.82 * 1.2 * 1.6 * 1.5;
/** The first stage's inversion (0.38) and the second stage's input scaling (1000 x 1.6 x 1.5). */
constexpr double betweenStages = -0.38 * 1000.0 * 1.6 * 1.5;

/** A pair setting in all four samples of a vector. */
forcedinline void spread (float l, float r, Floats8& out) noexcept { out = Floats8 { l, r, l, r, l, r, l, r }; }

forcedinline void spread (const Pair& p, Floats8& out) noexcept { spread ((float) p[0], (float) p[1], out); }

/** x where it is finite, else 0 (x * 0 is 0 only for finite x). */
forcedinline void finiteOrZero8 (Floats8& x) noexcept
{
    const Floats8 zero {};
    x = x * zero == zero ? x : zero;
}

/** True when any lane of the mask is set. */
forcedinline bool anyLane (const Ints8& mask) noexcept
{
   #if defined(__SSE2__)
    __m128i lo, hi;
    std::memcpy (&lo, &mask, sizeof lo);
    std::memcpy (&hi, reinterpret_cast<const char*> (&mask) + sizeof lo, sizeof hi);
    return _mm_movemask_epi8 (_mm_or_si128 (lo, hi)) != 0;
   #else
    bool any = false;
    for (int lane = 0; lane < 8; ++lane)
        any = any || mask[lane] != 0;
    return any;
   #endif
}

/** Sample pair j (0 to 3) of a vector in every pair. */
forcedinline void pairEverywhere (const Floats8& x, int j, Floats8& out) noexcept
{
    switch (j)
    {
        case 0: out = __builtin_shufflevector (x, x, 0, 1, 0, 1, 0, 1, 0, 1); break;
        case 1: out = __builtin_shufflevector (x, x, 2, 3, 2, 3, 2, 3, 2, 3); break;
        case 2: out = __builtin_shufflevector (x, x, 4, 5, 4, 5, 4, 5, 4, 5); break;
        default: out = __builtin_shufflevector (x, x, 6, 7, 6, 7, 6, 7, 6, 7); break;
    }
}

/** tanh (x) in single precision: FastMath's rational form (relative error below 2.1e-8) with
    its coefficients rounded to single precision, x held in [-9, 9]; odd, exact at 0, within a
    few single-precision steps of tanh throughout (no separate form near 0 is needed: x P / Q
    keeps tanh's relative accuracy there). */
forcedinline void tanh8 (const Floats8& in, Floats8& out) noexcept
{
    const Floats8 limit = Floats8 {} + 9.0f;
    auto x = in < -limit ? -limit : in;
    x = x > limit ? limit : x;
    const auto t = x * x;
    const auto p = 0.99999997964430940958f
                 + t * (0.13380974332550763116f
                 + t * (0.003495526105066220852f
                 + t * (0.000020608034282435936558f
                 + t * 1.3353186509193364715e-8f)));
    const auto q = 1.0f
                 + t * (0.46714290000839379609f
                 + t * (0.02587674886263131234f
                 + t * (0.00032855320024900842659f
                 + t * 7.7759580164239124212e-7f)));
    out = x * p / q;
}

/** tanh (x) in single precision for |x| < 1/4: the odd series to x^9, whose first omitted term
    is below 8.7e-9 relative there (as FastMath's series). */
forcedinline void tanhSeries8 (const Floats8& x, Floats8& out) noexcept
{
    const auto t = x * x;
    out = x * (1.0f + t * (-1.0f / 3.0f + t * (2.0f / 15.0f + t * (-17.0f / 315.0f + t * (62.0f / 2835.0f)))));
}

/** exp (a) in single precision for a <= 0 (the grid compression): 2^n e^r with
    n = round (a / ln 2), |r| <= ln 2 / 2, e^r by its Taylor series to r^7 (remainder below
    5e-9 relative); a is held at -87 or above, so the result stays a normal float, and exp (0)
    is exactly 1. */
forcedinline void expNonPositive8 (const Floats8& in, Floats8& out) noexcept
{
    const Floats8 low = Floats8 {} - 87.0f;
    const auto a = in < low ? low : in;
    // Adding 1.5 x 2^23 rounds to an integer that sits in the low bits of the mantissa.
    const Floats8 magic = Floats8 {} + 12582912.0f;
    const auto k = a * 1.44269504f + magic;
    const auto n = k - magic;
    // ln 2 split so that n x ln2High is exact for |n| < 2^8.
    const auto r = (a - n * 0.693145751953125f) - n * 1.428606765330187e-6f;
    const auto er = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f
                  + r * (1.0f / 120.0f + r * (1.0f / 720.0f + r * (1.0f / 5040.0f)))))));
    Ints8 bitsK, bitsMagic;
    std::memcpy (&bitsK, &k, sizeof k);
    std::memcpy (&bitsMagic, &magic, sizeof magic);
    const Ints8 scaleBits = (bitsK - bitsMagic + 127) << 23;
    Floats8 scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    out = er * scale;
}

/** The one-pole low-pass of one grid filter for both lanes, y = b y1 + c (v + v) as
    `OnePole::processSampleLP` runs it (the same operations in the same order, so the same bits
    however a block is cut): the inputs' terms four samples at a time, the recursion sample by
    sample on the two lanes. A state that stops being finite restarts from 0 with no current.
    A mono block leaves lane 1 at 0 (no coefficients). */
struct GridLowPass
{
    Floats8 c;                   // c in every pair
    Floats4 b, held;             // lanes 0 and 1: b and the state
    float coefficientB[2] {}, coefficientC[2] {};

    GridLowPass (OnePole& left, OnePole& right, bool stereo) noexcept
    {
        float lb, lc, rb = 0.0f, rc = 0.0f, rs = 0.0f;
        std::tie (lb, lc) = left.takeCoefficients();
        if (stereo)
        {
            std::tie (rb, rc) = right.takeCoefficients();
            rs = right.state;
        }
        coefficientB[0] = lb, coefficientB[1] = rb, coefficientC[0] = lc, coefficientC[1] = rc;
        spread (lc, rc, c);
        b = Floats4 { lb, rb, 0.0f, 0.0f };
        held = Floats4 { left.state, rs, 0.0f, 0.0f };
    }

    /** The grid currents (the low-pass's negative part) of the four samples of v; `last`: the
        index of the last sample that belongs to the block (its state is carried). */
    forcedinline void currents (const Floats8& v, int last, Floats8& out) noexcept
    {
        const Floats8 zero {};
        const Floats8 u = c * (v + v);
        const Floats4 lo = __builtin_shufflevector (u, u, 0, 1, 2, 3), hi = __builtin_shufflevector (u, u, 4, 5, 6, 7);
        const Floats4 y0 = b * held + lo;
        const Floats4 y1 = b * y0 + __builtin_shufflevector (lo, lo, 2, 3, 2, 3);
        const Floats4 y2 = b * y1 + hi;
        const Floats4 y3 = b * y2 + __builtin_shufflevector (hi, hi, 2, 3, 2, 3);
        const Floats8 y = __builtin_shufflevector (__builtin_shufflevector (y0, y1, 0, 1, 4, 5),
                                                   __builtin_shufflevector (y2, y3, 0, 1, 4, 5),
                                                   0, 1, 2, 3, 4, 5, 6, 7);
        if (anyLane (y * zero != zero))
        {
            currentsOneByOne (v, last, out);
            return;
        }
        switch (last)
        {
            case 0: held = y0; break;
            case 1: held = y1; break;
            case 2: held = y2; break;
            default: held = y3; break;
        }
        out = y < zero ? y : zero;
    }

    /** The same, one sample at a time, for a vector where some state is not finite. */
    void currentsOneByOne (const Floats8& v, int last, Floats8& out) noexcept
    {
        out = Floats8 {};
        float state[2] { held[0], held[1] };
        for (int j = 0; j < 4; ++j)
            for (int lane = 0; lane < 2; ++lane)
            {
                const auto x = v[2 * j + lane];
                const auto y = coefficientB[lane] * state[lane] + coefficientC[lane] * (x + x);
                const bool finite = std::isfinite (y);
                if (j <= last)
                    state[lane] = finite ? y : 0.0f;
                out[2 * j + lane] = finite ? std::min (y, 0.0f) : 0.0f;
            }
        held = Floats4 { state[0], state[1], 0.0f, 0.0f };
    }

    void store (OnePole& left, OnePole& right, bool stereo) const noexcept
    {
        left.state = left.lastOutput = held[0];
        if (stereo)
            right.state = right.lastOutput = held[1];
    }
};

/** The settings of a block in single precision, four samples of both lanes per vector. */
struct FloatBlock
{
    Floats8 clipPos, clipNeg, absNeg, tubeGain, grid, bias, spanScale, negScale, normScale, normUsable;
    Floats8 softClipScale, makeup, inputGain, drive, softClip, cubicSpan;
    bool shapeBelow, clipBoth;

    explicit FloatBlock (const Block& k) noexcept
    {
        spread (k.clipPos, clipPos);
        spread (k.clipNeg, clipNeg);
        spread (k.absNeg, absNeg);
        spread (k.tubeGain, tubeGain);
        spread (k.grid, grid);
        spread (k.bias, bias);
        spread (k.spanScale, spanScale);
        spread (k.negScale, negScale);
        spread (k.normScale, normScale);
        spread (k.normUsable, normUsable);
        spread (k.softClipScale, softClipScale);
        spread (k.makeup, makeup);
        spread (k.driveGain * inputScale, inputGain);   // as the ramps give it once the drive holds
        spread (k.drive, drive);
        spread (k.softClip, softClip);
        cubicSpan = (clipPos - grid) * 1.5f;
        shapeBelow = k.shapeBelow;
        clipBoth = k.clipBoth;
    }
};

/** One chunk of up to `chunkSize` samples of both lanes, in four passes over an interleaved
    buffer so that samples overlap in the processor: input, drive and the first stage's
    compression; the first stage's grid current and shape, the second stage's scaling and
    compression; the second stage's grid current and shape; DC blocker, soft clip and makeup. */
template <bool moves, bool stereo>
struct Passes
{
    Block& k;
    const FloatBlock& f;
    const Ramps& ramps;
    GridLowPass& grid1;
    GridLowPass& grid2;

    static forcedinline void load (const float* p, Floats8& x) noexcept { std::memcpy (&x, p, sizeof x); }

    static forcedinline void save (const Floats8& x, float* p) noexcept { std::memcpy (p, &x, sizeof x); }

    /** x * 2.4 compressed above the grid, v (0.5451584 exp (-0.3241584 (v - g)) + 0.4473253);
        at or below the grid the exponential is 1, so a vector with no lane above it skips it. */
    static forcedinline void compress (Floats8& v, const Floats8& g) noexcept
    {
        const Floats8 zero {};
        const auto over = v - g;
        auto factor = Floats8 {} + (0.5451584f + 0.4473253f);
        if (anyLane (over > zero))
        {
            Floats8 e;
            expNonPositive8 (-0.3241584f * (over > zero ? over : zero), e);
            factor = e * 0.5451584f + 0.4473253f;
        }
        v = v > zero ? v * factor : v;
    }

    /** The rest of a stage after the grid current: the tanh below 0, the cubic above the grid,
        the clips. Each sample's result depends on its own values only; work that no sample of
        the vector picks is skipped (the cubic while none is above the grid, and in the first
        stage, which works around 1e-4, the rational tanh while every argument is small). */
    template <bool smallArguments>
    forcedinline void shape (const Floats8& w, const Floats8& g, const Floats8& span, Floats8& out) const noexcept
    {
        const Floats8 zero {};
        const auto wn = w * f.negScale;
        const auto arg = wn * f.tubeGain;
        Floats8 shaped;
        if (smallArguments)
        {
            const Floats8 quarter = Floats8 {} + 0.25f;
            const Ints8 small = (arg < quarter) & (arg > -quarter);
            tanhSeries8 (arg, shaped);
            if (anyLane (~small))
            {
                Floats8 rational;
                tanh8 (arg, rational);
                shaped = small != 0 ? shaped : rational;
            }
        }
        else
        {
            tanh8 (arg, shaped);
        }
        shaped = shaped * f.normScale;
        if (! f.shapeBelow)
            shaped = f.normUsable != zero ? shaped : wn;
        const auto below = w < f.clipNeg ? f.clipNeg : f.absNeg * shaped;
        out = w <= zero ? below : w;

        const Ints8 aboveGrid = w > g;
        if (anyLane (aboveGrid))
        {
            const auto t = (w - g) * span;
            const auto cubicSpan = moves ? (f.clipPos - g) * 1.5f : f.cubicSpan;
            const auto cubic = g + cubicSpan * t * (1.0f - t * t * (1.0f / 3.0f));
            const auto above = w > f.clipPos ? f.clipPos : cubic;
            out = aboveGrid != 0 ? above : out;
        }
        finiteOrZero8 (out);
    }

    forcedinline void input (const float* left, const float* right, int m, float* v) const noexcept
    {
        const int vectors = (m + 3) / 4;
        for (int q = 0; q < vectors; ++q)
        {
            const int i = 4 * q;
            Floats8 x;
            if (stereo && i + 4 <= m)
            {
                Floats4 l, r;
                std::memcpy (&l, left + i, sizeof l);
                std::memcpy (&r, right + i, sizeof r);
                x = __builtin_shufflevector (l, r, 0, 4, 1, 5, 2, 6, 3, 7);
            }
            else
            {
                x = Floats8 {};
                for (int j = 0; j < 4 && i + j < m; ++j)
                {
                    x[2 * j] = left[i + j];
                    x[2 * j + 1] = stereo ? right[i + j] : 0.0f;
                }
            }
            finiteOrZero8 (x);
            auto drive = f.inputGain, g = f.grid;
            if (moves)
            {
                load (ramps.drive + 2 * i, drive);
                load (ramps.grid[0] + 2 * i, g);
            }
            x = x * drive;
            compress (x, g);
            save (x, v + 2 * i);
        }
    }

    forcedinline void firstStage (float* v, int m) const noexcept
    {
        auto lowPass = grid1;   // a copy nothing else points to: its state stays in registers
        const int vectors = (m + 3) / 4;
        for (int q = 0; q < vectors; ++q)
        {
            const int i = 4 * q;
            Floats8 x, c, out, b = f.bias, g = f.grid, span = f.spanScale, nextGrid = f.grid;
            load (v + 2 * i, x);
            lowPass.currents (x, std::min (3, m - 1 - i), c);
            if (moves)
            {
                load (ramps.bias[0] + 2 * i, b);
                load (ramps.grid[0] + 2 * i, g);
                load (ramps.span[0] + 2 * i, span);
                load (ramps.grid[1] + 2 * i, nextGrid);
            }
            shape<true> (b * c + x, g, span, out);
            x = out * (float) betweenStages;
            compress (x, nextGrid);
            save (x, v + 2 * i);
        }
        grid1 = lowPass;
    }

    forcedinline void secondStage (float* v, int m) noexcept
    {
        auto lowPass = grid2;
        Floats8 out {};
        const int vectors = (m + 3) / 4;
        for (int q = 0; q < vectors; ++q)
        {
            const int i = 4 * q;
            Floats8 x, c, b = f.bias, g = f.grid, span = f.spanScale;
            load (v + 2 * i, x);
            lowPass.currents (x, std::min (3, m - 1 - i), c);
            if (moves)
            {
                load (ramps.bias[1] + 2 * i, b);
                load (ramps.grid[1] + 2 * i, g);
                load (ramps.span[1] + 2 * i, span);
            }
            shape<false> (b * c + x, g, span, out);
            save (out * -0.38f, v + 2 * i);
        }
        grid2 = lowPass;
        Floats8 lastOut;
        pairEverywhere (out, (m - 1) % 4, lastOut);
        k.last = Pair { (double) lastOut[0], (double) lastOut[1] };
    }

    forcedinline void output (float* v, int m, float* left, float* right) noexcept
    {
        // DC blocker, y = R y1 + (x - x1), sample by sample in double precision; a state out
        // of range restarts from silence. The usual case takes y as it is, so the next sample
        // does not wait for the check.
        const Pair zero {};
        const auto dcR = k.dcR;
        auto dcX1 = k.dcX1, dcY1 = k.dcY1;   // copies nothing else points to, kept in registers
        for (int i = 0; i < m; ++i)
        {
            const Pair x { (double) v[2 * i], (double) v[2 * i + 1] };
            auto d = dcR * dcY1 + (x - dcX1);
            const PairMask usable = (d < 1.0e30) & (d > -1.0e30);
            if ((usable[0] & usable[1]) != 0)
            {
                dcX1 = x;
            }
            else
            {
                d = usable ? d : zero;
                dcX1 = usable ? x : zero;
            }
            dcY1 = d;
            v[2 * i] = (float) d[0];
            v[2 * i + 1] = (float) d[1];
        }
        k.dcX1 = dcX1;
        k.dcY1 = dcY1;

        const int vectors = (m + 3) / 4;
        for (int q = 0; q < vectors; ++q)
        {
            const int i = 4 * q;
            Floats8 y, clipped, scale = f.makeup;
            load (v + 2 * i, y);
            tanh8 (y * f.drive, clipped);
            clipped = clipped * f.softClipScale;
            auto u = f.clipBoth ? clipped : (f.softClip != 0.0f ? clipped : y);
            if (moves)
                load (ramps.scale + 2 * i, scale);
            u = u * scale;
            finiteOrZero8 (u);

            if (stereo && i + 4 <= m)
            {
                const Floats4 l = __builtin_shufflevector (u, u, 0, 2, 4, 6), r = __builtin_shufflevector (u, u, 1, 3, 5, 7);
                std::memcpy (left + i, &l, sizeof l);
                std::memcpy (right + i, &r, sizeof r);
            }
            else
            {
                for (int j = 0; j < 4 && i + j < m; ++j)
                {
                    left[i + j] = u[2 * j];
                    if (stereo)
                        right[i + j] = u[2 * j + 1];
                }
            }
        }
    }

    forcedinline void run (float* left, float* right, int m) noexcept
    {
        alignas (32) float v[2 * chunkSize + 8];
        input (left, right, m, v);
        firstStage (v, m);
        secondStage (v, m);
        output (v, m, left, right);
    }
};

template <bool moves, bool stereo>
forcedinline void runPassesIn (Block& k, const FloatBlock& f, GridLowPass& grid1, GridLowPass& grid2,
                               const Ramps& ramps, float* left, float* right, int m) noexcept
{
    Passes<moves, stereo> { k, f, ramps, grid1, grid2 }.run (left, right, m);
}

forcedinline void runPassesAny (Block& k, const FloatBlock& f, GridLowPass& grid1, GridLowPass& grid2,
                                const Ramps& ramps, float* left, float* right, int m) noexcept
{
    const bool moves = k.gridMoves || k.gainMoves;
    if (right != nullptr)
        moves ? runPassesIn<true, true> (k, f, grid1, grid2, ramps, left, right, m)
              : runPassesIn<false, true> (k, f, grid1, grid2, ramps, left, right, m);
    else
        moves ? runPassesIn<true, false> (k, f, grid1, grid2, ramps, left, right, m)
              : runPassesIn<false, false> (k, f, grid1, grid2, ramps, left, right, m);
}

/** One chunk of up to `chunkSize` samples (right null: mono). Where the build can choose by
    processor, this is built twice, once for wide registers (four samples of both channels per
    instruction) and once for the baseline (two instructions each), and the loader picks one;
    both give the same bits. */
VANTREL_KERNEL_CLONES
static void runPasses (Block& k, const FloatBlock& f, GridLowPass& grid1, GridLowPass& grid2, const Ramps& ramps,
                       float* left, float* right, int m) noexcept
{
    runPassesAny (k, f, grid1, grid2, ramps, left, right, m);
}

/** The same chunk in the baseline build only. */
static void runPassesNarrow (Block& k, const FloatBlock& f, GridLowPass& grid1, GridLowPass& grid2, const Ramps& ramps,
                             float* left, float* right, int m) noexcept
{
    runPassesAny (k, f, grid1, grid2, ramps, left, right, m);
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
        driveGain = Pair { (double) gainOf (l), stereo ? (double) gainOf (r) : 1.0 };
        makeup = one / driveGain;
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
        auto put = [] (float* ramp, int i, const Pair& p)
        {
            ramp[2 * i] = (float) p[0];
            ramp[2 * i + 1] = (float) p[1];
        };
        for (int i = 0; i < m; ++i)
        {
            Pair gain = driveGain, scale = makeup;
            if (gainMoves)
            {
                gain[0] = std::max (l.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
                if (stereo)
                    gain[1] = std::max (r.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
                scale = 1.0 / gain;
            }
            put (ramps.drive, i, gain * inputScale);
            put (ramps.scale, i, scale);

            for (int stage = 0; stage < 2; ++stage)
            {
                Pair g, b, span;
                nextStageSettings (g, b, span);
                put (ramps.grid[stage], i, g);
                put (ramps.bias[stage], i, b);
                put (ramps.span[stage], i, span);
            }
        }

        for (int i = 2 * m; i < 2 * (m + 4) && i < 2 * chunkSize + 8; ++i)
        {
            for (auto* ramp : { ramps.drive, ramps.scale, ramps.grid[0], ramps.grid[1], ramps.bias[0], ramps.bias[1],
                                ramps.span[0], ramps.span[1] })
                ramp[i] = ramp[i - 2];
        }
    }

    /** n samples of each lane (right unused when not stereo) through drive, tubes, DC blocker,
        soft clip and makeup, then the state handed back. [audio] no allocation. */
    void run (float* left, float* right, int n) noexcept
    {
        GridLowPass grid1 (l.gridFilter1, r.gridFilter1, stereo), grid2 (l.gridFilter2, r.gridFilter2, stereo);
        const FloatBlock settings (*this);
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
                runPassesNarrow (*this, settings, grid1, grid2, ramps, left + start, rightChunk, m);
            else
                runPasses (*this, settings, grid1, grid2, ramps, left + start, rightChunk, m);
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
