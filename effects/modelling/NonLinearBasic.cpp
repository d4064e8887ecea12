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

NonLinearBasic::BlockSettings NonLinearBasic::tubeSettings() const noexcept
{
    BlockSettings s;
    s.smooth = smoothBias.load (std::memory_order_relaxed);
    s.grid = grid.load (std::memory_order_relaxed);
    s.bias = bias.load (std::memory_order_relaxed);
    s.clipPos = clippos.load (std::memory_order_relaxed);
    s.clipNeg = clipneg.load (std::memory_order_relaxed);
    s.tubeGain = tubegain.load (std::memory_order_relaxed);
    s.tubeNorm = FastMath::tanh (s.tubeGain);
    return s;
}

NonLinearBasic::BlockSettings NonLinearBasic::beginBlock() noexcept
{
    auto s = tubeSettings();
    s.dcR = dcBlocker.beginBlock();
    return s;
}

float NonLinearBasic::process (float x)
{
    return processWith (x, beginBlock());
}

void NonLinearBasic::processBlock (float* samples, int n) noexcept
{
    const auto settings = beginBlock();
    for (int i = 0; i < n; ++i)
        samples[i] = processWith (samples[i], settings);
}

float NonLinearBasic::processWith (float x, const BlockSettings& settings) noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;

    const auto gain = std::max (gainSmoother.getNextValue(), minimumGain);
    auto u = x * gain * 0.0007161f;

    if (tubeMode)
    {
        u = tubeWith (u * 0.82f * 1.2f, 0, settings);
        u = tubeWith (u * 1000.0f, 1, settings);
    }
    else
    {
        u = simpleDist (u * 1000.0f);
    }

    u = dcBlocker.processWith (u, settings.dcR);

    if (softClip)
        u = FastMath::tanh (u * softClipDrive) / 0.7615942f / softClipDrive;   // 0.7615942 = tanh 1

    const auto y = u * (1.0f / gain);
    return std::isfinite (y) ? y : 0.0f;
}

float NonLinearBasic::tube (float x, int stage)
{
    return tubeWith (x, stage, tubeSettings());
}

float NonLinearBasic::tubeWith (float x, int stage, const BlockSettings& settings) noexcept
{
    float g, b;
    if (settings.smooth)
    {
        g = gridSmoother.getNextValue();
        b = biasSmoother.getNextValue();
    }
    else
    {
        g = settings.grid;
        b = settings.bias;
    }

    auto v = x * 1.6f * 1.5f;

    // Grid conduction compresses the positive half-wave above the grid voltage; at or below it
    // the exponential is 1.
    if (v > 0.0f)
    {
        if (v > g)
            v = v * (std::exp (-0.3241584f * (v - g)) * 0.5451584f + 0.4473253f);
        else
            v = v * (0.5451584f + 0.4473253f);
    }

    // Grid current: only the negative part of the low-passed signal shifts the bias.
    auto& gridFilter = stage == 0 ? gridFilter1 : gridFilter2;
    auto c = std::min (gridFilter.processSampleLP (v), 0.0f);
    if (! std::isfinite (gridFilter.state))
    {
        gridFilter.state = gridFilter.lastOutput = 0.0f;
        c = 0.0f;
    }

    auto w = b * c + v;
    const auto pos = settings.clipPos;
    const auto neg = settings.clipNeg;

    if (w > g)
    {
        if (w > pos)
        {
            w = pos;
        }
        else
        {
            // Cubic soft saturation from the grid voltage up to the positive clip.
            auto t = w - g;
            if (pos > 1.0f)
                t = t / (pos - g);
            w = g + (pos - g) * 1.5f * t * (1.0f - t * t / 3.0f);
        }
    }
    else if (w <= 0.0f)
    {
        if (w < neg)
        {
            w = neg;
        }
        else
        {
            if (neg < -1.0f)
                w = w / std::abs (neg);

            const auto tg = settings.tubeGain;
            const auto norm = settings.tubeNorm;
            // tanh (w tg) / tanh (tg) tends to w as the tube gain goes to 0.
            w = std::abs (neg) * (norm != 0.0f ? FastMath::tanh (w * tg) / norm : w);
        }
    }

    if (! std::isfinite (w))
        w = 0.0f;

    lastOutput = -w;
    return w * -0.38f;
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
