#include "NonLinearBasic.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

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
    Pair spanScale, negScale, normScale, softClipScale, makeup;
    Pair drive, softClip;
    bool gridMoves, gainMoves, shapeBelow, clipBoth;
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

    /** One sample of each lane through drive, tubes, DC blocker, soft clip and makeup. */
    forcedinline Pair process (Pair x) noexcept
    {
        x = finiteOrZero (x);

        Pair gain = 1.0 / makeup, scale = makeup;
        if (gainMoves)
        {
            gain[0] = std::max (l.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
            if (stereo)
                gain[1] = std::max (r.gainSmoother.getNextValue(), NonLinearBasic::minimumGain);
            scale = 1.0 / gain;
        }

        auto u = x * gain * 0.0007161;
        u = tube (u * 0.82 * 1.2, 0);
        u = tube (u * 1000.0, 1);

        // DC blocker, y = R y1 + (x - x1); a state out of range restarts from silence.
        auto y = dcR * dcY1 + (u - dcX1);
        const auto usable = (y < 1.0e30) & (y > -1.0e30);
        y = usable ? y : splat (0.0);
        dcX1 = usable ? u : splat (0.0);
        dcY1 = y;
        u = y;

        const auto clipped = FastMath::tanh (u * drive) * softClipScale;
        u = clipBoth ? clipped : (softClip != 0.0 ? clipped : u);

        return finiteOrZero (u * scale);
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
            {
                Lanes<false> lanes (t, t, s, s);
                for (int i = 0; i < count; ++i)
                    samples[i] = (float) lanes.process (Pair { (double) samples[i], 0.0 })[0];
                if (count > 0)
                    lanes.finish();
            }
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
    {
        Lanes<true> lanes (left, *right, sl, sr);
        for (int i = 0; i < n; ++i)
        {
            const auto y = lanes.process (Pair { (double) leftSamples[i], (double) rightSamples[i] });
            leftSamples[i] = (float) y[0];
            rightSamples[i] = (float) y[1];
        }
        lanes.finish();
    }
    else
    {
        Lanes<false> lanes (left, left, sl, sl);
        for (int i = 0; i < n; ++i)
            leftSamples[i] = (float) lanes.process (Pair { (double) leftSamples[i], 0.0 })[0];
        lanes.finish();
    }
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
