// Level and gain conversions shared by the dynamics processors.
#pragma once

#include "DspMaths.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace DynamicsMath
{
using DspMaths::maxDecibels;

/** 20 log10 (x) for x > 0, floored at -100 dB; 0 or less (and NaN) give -100 dB. [any] */
inline float gainToDecibels (float x) noexcept
{
    if (! (x > 0.0f))
        return -100.0f;

    return std::max (-100.0f, 20.0f * std::log10 (x));
}

using DspMaths::decibelsToGain;

/** Truncation toward zero that never overflows: NaN gives 0, huge values saturate. [any] */
inline int truncToInt (float v) noexcept
{
    if (std::isnan (v))
        return 0;

    return (int) std::clamp (v, -1.0e9f, 1.0e9f);
}

/** Coefficient exp (factor / (ms * 0.001 * fs)) of a one-pole time constant. A time of 0 or less (or
    NaN) is instant (0) instead of exp (-x / 0) or a coefficient above 1 that would diverge. [any] */
inline float timeCoefficient (float factor, float ms, float sampleRate) noexcept
{
    const double samples = (double) ms * (double) sampleRate * 0.001;

    if (! (samples > 0.0) || ! (factor <= 0.0f))
        return 0.0f;

    return (float) std::exp ((double) factor / samples);
}
} // namespace DynamicsMath
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
