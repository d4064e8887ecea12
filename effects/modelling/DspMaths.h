// Conversions every layer shares: decibels to gain, and a stored setting to a float.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace DspMaths
{
/** Gains above this (+100 dB) are treated as this: keeps absurd stored settings finite. */
constexpr float maxDecibels = 100.0f;

/** 10^(dB / 20) in the precision of the argument. -100 dB or less is silence (0), as are NaN and
    infinities; more than +100 dB counts as +100 dB. [any] no allocation. */
template <typename T>
inline T decibelsToGain (T dB) noexcept
{
    if (! (dB > T (-100)) || ! std::isfinite (dB))
        return T (0);

    if (dB == T (0))
        return T (1);   // the common case, without a pow

    return std::pow (T (10), std::min (dB, T (maxDecibels)) * T (0.05));
}

/** A stored setting as float: numbers and booleans as they are, text read as a number; any other
    type (void, arrays, objects, binary) gives `otherwise`. NaN passes through and values beyond
    float's range become infinities, for the caller to limit. [any] */
inline float asFloat (const juce::var& v, float otherwise = 0.0f)
{
    if (! (v.isDouble() || v.isInt() || v.isInt64() || v.isBool() || v.isString()))
        return otherwise;

    const auto d = (double) v;
    if (std::abs (d) > (double) std::numeric_limits<float>::max())
        return d > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

    return (float) d;
}
} // namespace DspMaths
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
