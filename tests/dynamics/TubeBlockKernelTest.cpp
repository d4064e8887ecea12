// The tubes' block kernel against the per-sample kernel it replaced, kept here as the reference:
// both channels in the two lanes of one vector, one sample at a time through drive, both stages,
// DC blocker and soft clip, in double precision. The block kernel runs the same model in single
// precision, four samples of both channels per vector, so the two agree within a stated
// tolerance; its wide and baseline builds agree to the bit.
#include "DynamicsTestSupport.h"
#include "effects/modelling/FastMath.h"
#include "effects/modelling/NonLinearBasicStereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace DeruvivurIZE::KelvaneDSP;

namespace tubeSampleReference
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


/** The per-sample kernel over a block of tube-mode channels (right null: mono). */
static void processPair (NonLinearBasic& left, NonLinearBasic* right, float* leftSamples, float* rightSamples, int n)
{
    if (leftSamples == nullptr || n <= 0)
        return;

    const bool stereo = right != nullptr && rightSamples != nullptr;
    const auto sl = read (left, true);
    const auto sr = stereo ? read (*right, true) : sl;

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
} // namespace tubeSampleReference

namespace
{
/** One channel's settings; the right channel gets slightly different ones, to catch mixed lanes. */
struct TubeSetting
{
    double fs;
    float driveDb, bias, grid, tubeGain, clipPos, clipNeg;
    bool smooth, softClip;
    float softClipDrive;
};

void applyTubeSetting (NonLinearBasic& t, const TubeSetting& s, float skew)
{
    t.bias = s.bias * skew;
    t.grid = s.grid * skew;
    t.tubegain = s.tubeGain;
    t.clippos = s.clipPos;
    t.clipneg = s.clipNeg;
    t.smoothBias = s.smooth;
    t.softClip = s.softClip;
    t.softClipDrive = s.softClipDrive;
    t.gainTarget = std::pow (10.0f, s.driveDb * skew / 20.0f);
}

void prepareTubes (NonLinearBasicStereo& tubes, const TubeSetting& s)
{
    applyTubeSetting (tubes.left, s, 1.0f);
    applyTubeSetting (tubes.right, s, 1.1f);
    for (auto* t : { &tubes.left, &tubes.right })
        t->dcBlocker.setTime (3.0f);
    tubes.reset ((float) s.fs);
}

/** Drum-like hits over a low tone, different per channel, with non-finite, huge and tiny values
    planted when `extremes` is set. */
juce::AudioBuffer<float> tubeTestSignal (double fs, int n, double level, bool extremes)
{
    const auto left = dyntest::noise (n, level, 41), right = dyntest::noise (n, level, 42);
    const auto tone = dyntest::sine (55.0, fs, n, 0.3 * level);
    juce::AudioBuffer<float> b (2, n);
    const int period = std::max (1, (int) (0.1 * fs));
    for (int i = 0; i < n; ++i)
    {
        const auto envelope = (float) std::exp (-(double) (i % period) / (0.02 * fs));
        b.setSample (0, i, left[(size_t) i] * envelope + tone[(size_t) i]);
        b.setSample (1, i, right[(size_t) i] * envelope - tone[(size_t) i]);
    }
    if (extremes)
    {
        const float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 3.0e38f, 1.0e-40f,
                            -1.0e-42f, 0.0f, 1.0e4f, -1.0e4f };
        int k = 0;
        for (int i = 97; i < n; i += 331, ++k)
            b.setSample ((k % 3) == 1 ? 1 : 0, i, odd[(size_t) (k % (int) std::size (odd))]);
    }
    return b;
}

bool sameTubeBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

bool sameTubeBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** Index of the first sample that differs in any bit, or -1. */
int firstTubeDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int& channel)
{
    for (channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! sameTubeBits (a.getSample (channel, i), b.getSample (channel, i)))
                return i;
    return -1;
}

/** Largest difference allowed between the single-precision block kernel and the double-precision
    reference, per sample, relative to the reference's peak over the run: 2e-5 (-94 dB). The
    model's state runs in single precision as the grid filters already did, and the tube's
    arithmetic rounds to single precision at every step, so the kernel sits a few single-
    precision steps (6e-8 each) from the reference; the second stage's gain of about 900 and the
    makeup of up to 1e5 scale the signal, not the relative error. The largest errors come where
    the second stage's large values (up to a few thousand) and the bias times the grid current
    nearly cancel, in hard saturation. Measured: 7.3e-6 of the peak at worst over the panel's
    range (8 kHz, gain 32, bias 100, input 12 dB over full scale), 5.4e-6 at full drive and bias
    in the table below, 2.2e-6 or less at the others; the single-precision tubes of earlier
    versions sat 3.8e-6 from this reference at full drive. An error more than 90 dB under the
    peak of a saturated signal is inaudible. */
constexpr double tubeKernelTolerance = 2.0e-5;

/** The same with a negative bias and grid, which no panel setting gives: every positive sample
    conducts and the grid current adds to the signal, so more cancels. 1e-4 (-80 dB) of the
    peak; measured 4.1e-5. */
constexpr double tubeKernelToleranceNegativeGrid = 1.0e-4;

/** The states the kernel hands back, within 1e-4 of the reference's, relative to the state's
    own size; the smoothers, stepped alike, agree to the bit. */
bool closeTubeState (const NonLinearBasic& a, const NonLinearBasic& b, double peak)
{
    auto close = [peak] (double x, double y)
    { return std::abs (x - y) <= tubeKernelToleranceNegativeGrid * std::abs (y) + 1.0e-20 * peak; };
    return close (a.lastOutput, b.lastOutput) && close (a.gridFilter1.state, b.gridFilter1.state)
        && close (a.gridFilter1.lastOutput, b.gridFilter1.lastOutput) && close (a.gridFilter2.state, b.gridFilter2.state)
        && close (a.gridFilter2.lastOutput, b.gridFilter2.lastOutput) && close (a.dcBlocker.x1, b.dcBlocker.x1)
        && close (a.dcBlocker.y1, b.dcBlocker.y1)
        && sameTubeBits (a.gridSmoother.getCurrentValue(), b.gridSmoother.getCurrentValue())
        && sameTubeBits (a.biasSmoother.getCurrentValue(), b.biasSmoother.getCurrentValue())
        && sameTubeBits (a.gainSmoother.getCurrentValue(), b.gainSmoother.getCurrentValue());
}

struct TubeKernelComparison
{
    double worst = 0.0, peak = 0.0;
    int channel = 0, at = -1;
};

/** Worst difference of a against the reference b, and b's peak. */
TubeKernelComparison compareTubeOutputs (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    TubeKernelComparison c;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            c.peak = std::max (c.peak, (double) std::abs (b.getSample (ch, i)));
            const auto d = std::abs ((double) a.getSample (ch, i) - (double) b.getSample (ch, i));
            if (! (d <= c.worst))   // NaN counts as worst
                c.worst = d, c.channel = ch, c.at = i;
        }
    return c;
}

bool sameTubeState (const NonLinearBasic& a, const NonLinearBasic& b)
{
    return sameTubeBits (a.lastOutput, b.lastOutput) && sameTubeBits (a.gridFilter1.state, b.gridFilter1.state)
        && sameTubeBits (a.gridFilter1.lastOutput, b.gridFilter1.lastOutput)
        && sameTubeBits (a.gridFilter2.state, b.gridFilter2.state)
        && sameTubeBits (a.gridFilter2.lastOutput, b.gridFilter2.lastOutput)
        && sameTubeBits (a.dcBlocker.x1, b.dcBlocker.x1) && sameTubeBits (a.dcBlocker.y1, b.dcBlocker.y1)
        && sameTubeBits (a.gridSmoother.getCurrentValue(), b.gridSmoother.getCurrentValue())
        && sameTubeBits (a.biasSmoother.getCurrentValue(), b.biasSmoother.getCurrentValue())
        && sameTubeBits (a.gainSmoother.getCurrentValue(), b.gainSmoother.getCurrentValue());
}
} // namespace

TEST (TubeBlockKernel, StaysWithinToleranceOfThePerSampleKernel)
{
    const TubeSetting settings[] {
        // fs, drive, bias, grid, tube gain, clip +, clip -, smooth, soft clip, its drive
        { 48000.0, 12.0f, 4.01f, 0.85f, 1.0f, 4.0f, -3.8f, true, true, 1.0f },     // the tape stage's own
        { 44100.0, 0.0f, 0.02f, 1.5f, 1.0f, 4.0f, -3.8f, true, true, 1.0f },
        { 44100.0, 24.0f, 8.0f, 0.2f, 1.0f, 4.0f, -3.8f, true, true, 1.0f },       // full drive and bias
        { 96000.0, 18.0f, 2.0f, 1.2f, 0.0f, 0.8f, -0.5f, false, false, 1.0f },     // tanh norm 0, no division
        { 22050.0, 6.0f, 1.0f, 0.5f, 3.0f, 1.0f, -1.0f, true, true, 2.5f },
        { 192000.0, -100.0f, 0.5f, 1.0f, 1.0f, 4.0f, -3.8f, true, true, 1.0f },    // minimum drive
        { 8000.0, 30.0f, -3.0f, -0.5f, 0.3f, 2.0f, -6.0f, false, true, 0.5f },     // odd signs
        { 48000.0, 30.0f, 1.0f, 0.5f, 1.0f, 1.0e38f, -1.0e38f, true, true, 1.0f }, // clips out of reach:
                                                                                    // grid filters and DC
                                                                                    // blocker overflow
    };
    const double levels[] { 0.001, 0.3, 1.0, 4.0 };
    const std::vector<std::vector<int>> splits { { 128 }, { 1, 7, 64, 65, 200, 0, 513, 3 }, { 31 } };

    // Both builds of the block kernel: the wide one (where the processor has it) and the baseline.
    for (const bool narrow : { false, true })
        for (const auto& s : settings)
            for (const auto level : levels)
                for (const auto& split : splits)
                    for (const bool stereo : { true, false })
                        for (const bool extremes : { false, true })
                        {
                            NonLinearBasic::narrowKernelForTests = narrow;
                            NonLinearBasicStereo ours, reference;
                            prepareTubes (ours, s);
                            prepareTubes (reference, s);

                            const int n = std::max (2000, (int) (0.15 * s.fs));
                            auto a = tubeTestSignal (s.fs, n, level, extremes);
                            auto b = a;
                            int blockIndex = 0;
                            // Every few blocks the settings move (smoothers glide inside the next
                            // blocks) and the grid filters get a new design.
                            auto change = [&] (NonLinearBasicStereo& t)
                            {
                                if (blockIndex % 9 != 4)
                                    return;
                                const auto k = (float) (blockIndex % 4);
                                for (auto* c : { &t.left, &t.right })
                                {
                                    c->gainTarget = std::pow (10.0f, (s.driveDb + 3.0f * k) / 20.0f);
                                    c->bias = s.bias + 0.5f * k;
                                    c->grid = s.grid * (1.0f + 0.1f * k);
                                    c->gridFilter1.reset ((float) s.fs, 10.0f + k);
                                }
                            };
                            dyntest::processInBlocks (a, split, [&] (juce::dsp::AudioBlock<float>& block)
                                                      {
                                                          change (ours);
                                                          ++blockIndex;
                                                          ours.left.takeTargets();
                                                          ours.right.takeTargets();
                                                          ours.process (block.getChannelPointer (0),
                                                                        stereo ? block.getChannelPointer (1) : nullptr,
                                                                        (int) block.getNumSamples());
                                                      });
                            blockIndex = 0;
                            dyntest::processInBlocks (b, split, [&] (juce::dsp::AudioBlock<float>& block)
                                                      {
                                                          change (reference);
                                                          ++blockIndex;
                                                          reference.left.takeTargets();
                                                          reference.right.takeTargets();
                                                          tubeSampleReference::processPair (
                                                              reference.left, stereo ? &reference.right : nullptr,
                                                              block.getChannelPointer (0),
                                                              stereo ? block.getChannelPointer (1) : nullptr,
                                                              (int) block.getNumSamples());
                                                      });

                            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
                                EXPECT_TRUE (dyntest::allFinite (a.getReadPointer (ch), (size_t) n));
                            // Clips out of reach take single precision past its range: there the
                            // kernel only has to stay finite.
                            if (s.clipPos > 1.0e30f)
                                continue;

                            const auto r = compareTubeOutputs (a, b, stereo ? 2 : 1);
                            const auto tolerance = s.bias < 0.0f || s.grid < 0.0f ? tubeKernelToleranceNegativeGrid
                                                                                  : tubeKernelTolerance;
                            EXPECT_LE (r.worst, tolerance * r.peak)
                                << s.fs << " Hz, drive " << s.driveDb << ", bias " << s.bias << ", level " << level
                                << ", split " << split.size() << (stereo ? " stereo" : " mono")
                                << (narrow ? ", baseline build" : "") << (extremes ? " with extremes" : "") << ": channel "
                                << r.channel << " at " << r.at << ": " << (r.at >= 0 ? a.getSample (r.channel, r.at) : 0.0f)
                                << " vs " << (r.at >= 0 ? b.getSample (r.channel, r.at) : 0.0f) << ", worst "
                                << r.worst / r.peak << " of the peak";
                            EXPECT_TRUE (closeTubeState (ours.left, reference.left, r.peak));
                            if (stereo)
                                EXPECT_TRUE (closeTubeState (ours.right, reference.right, r.peak));
                            else
                                EXPECT_TRUE (sameTubeState (ours.right, reference.right));   // untouched
                        }
    NonLinearBasic::narrowKernelForTests = false;
}

TEST (TubeBlockKernel, StaysWithinToleranceOverThePanelsRange)
{
    // The tape panel's gain (0 to 32, a drive of three quarters of it in decibels) and bias (0 to
    // 100: bias 0.02 to 8, grid 1.5 to 0.2) with the tape's fixed tube settings, over rates and
    // levels from quiet to far over full scale.
    for (const double fs : { 8000.0, 44100.0, 96000.0, 192000.0 })
        for (const float gain : { 0.0f, 8.0f, 16.0f, 24.0f, 32.0f })
            for (const float panelBias : { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f })
                for (const double level : { 0.01, 0.5, 4.0 })
                {
                    const auto b = panelBias / 100.0f;
                    const TubeSetting s { fs, gain * 0.75f, b * 7.98f + 0.02f, std::abs (b * 1.3f - 1.5f), 1.0f, 4.0f, -3.8f,
                                          true, true, 1.0f };
                    NonLinearBasicStereo ours, reference;
                    prepareTubes (ours, s);
                    prepareTubes (reference, s);
                    const int n = std::max (2000, (int) (0.05 * fs));
                    auto a = tubeTestSignal (fs, n, level, false);
                    auto r = a;
                    dyntest::processInBlocks (a, { 128 }, [&] (juce::dsp::AudioBlock<float>& block)
                                              {
                                                  ours.left.takeTargets();
                                                  ours.right.takeTargets();
                                                  ours.process (block.getChannelPointer (0), block.getChannelPointer (1),
                                                                (int) block.getNumSamples());
                                              });
                    dyntest::processInBlocks (r, { 128 }, [&] (juce::dsp::AudioBlock<float>& block)
                                              {
                                                  reference.left.takeTargets();
                                                  reference.right.takeTargets();
                                                  tubeSampleReference::processPair (reference.left, &reference.right,
                                                                                    block.getChannelPointer (0),
                                                                                    block.getChannelPointer (1),
                                                                                    (int) block.getNumSamples());
                                              });
                    const auto c = compareTubeOutputs (a, r, 2);
                    EXPECT_LE (c.worst, tubeKernelTolerance * c.peak)
                        << fs << " Hz, gain " << gain << ", bias " << panelBias << ", level " << level << ": worst "
                        << c.worst / c.peak << " of the peak";
                }
}

TEST (TubeBlockKernel, WideAndBaselineBuildsGiveTheSameBits)
{
    const TubeSetting settings[] {
        { 48000.0, 12.0f, 4.01f, 0.85f, 1.0f, 4.0f, -3.8f, true, true, 1.0f },
        { 44100.0, 24.0f, 8.0f, 0.2f, 1.0f, 4.0f, -3.8f, true, true, 1.0f },
        { 96000.0, 18.0f, 2.0f, 1.2f, 0.0f, 0.8f, -0.5f, false, false, 1.0f },
        { 8000.0, 30.0f, -3.0f, -0.5f, 0.3f, 2.0f, -6.0f, false, true, 0.5f },
        { 48000.0, 30.0f, 1.0f, 0.5f, 1.0f, 1.0e38f, -1.0e38f, true, true, 1.0f },
    };
    for (const auto& s : settings)
        for (const auto level : { 0.01, 1.0, 4.0 })
            for (const bool stereo : { true, false })
            {
                NonLinearBasicStereo builds[2];
                juce::AudioBuffer<float> outputs[2];
                for (int narrow = 0; narrow < 2; ++narrow)
                {
                    NonLinearBasic::narrowKernelForTests = narrow == 1;
                    auto& tubes = builds[narrow];
                    prepareTubes (tubes, s);
                    outputs[narrow] = tubeTestSignal (s.fs, 3000, level, true);
                    int blockIndex = 0;
                    dyntest::processInBlocks (outputs[narrow], { 1, 7, 64, 65, 200, 513, 3 },
                                              [&] (juce::dsp::AudioBlock<float>& block)
                                              {
                                                  if (blockIndex++ == 3)   // a glide inside the next blocks
                                                      for (auto* c : { &tubes.left, &tubes.right })
                                                          c->gainTarget = 2.0f * c->gainTarget.load();
                                                  tubes.left.takeTargets();
                                                  tubes.right.takeTargets();
                                                  tubes.process (block.getChannelPointer (0),
                                                                 stereo ? block.getChannelPointer (1) : nullptr,
                                                                 (int) block.getNumSamples());
                                              });
                }
                NonLinearBasic::narrowKernelForTests = false;
                int channel = 0;
                EXPECT_EQ (firstTubeDifference (outputs[0], outputs[1], channel), -1)
                    << s.fs << " Hz, level " << level << (stereo ? " stereo" : " mono") << ", channel " << channel;
                EXPECT_TRUE (sameTubeState (builds[0].left, builds[1].left));
                EXPECT_TRUE (sameTubeState (builds[0].right, builds[1].right));
            }
}
