// Level and gain conversions shared by the dynamics processors.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace DynamicsMath
{
/** Gains above this (+100 dB) are treated as this: keeps absurd stored settings finite. */
constexpr float maxDecibels = 100.0f;

/** 20 log10 (x) for x > 0, floored at -100 dB; 0 or less (and NaN) give -100 dB. [any] */
inline float gainToDecibels (float x) noexcept
{
    if (! (x > 0.0f))
        return -100.0f;

    return std::max (-100.0f, 20.0f * std::log10 (x));
}

/** 10^(dB / 20); -100 dB or less (and NaN) give 0, more than +100 dB gives +100 dB. [any] */
inline float decibelsToGain (float dB) noexcept
{
    if (! (dB > -100.0f))
        return 0.0f;

    if (dB == 0.0f)
        return 1.0f;   // the common case below a compressor's knee, without a pow

    return std::pow (10.0f, std::min (dB, maxDecibels) * 0.05f);
}

/** 20 log10 (x) as `gainToDecibels`, for the per-sample paths: within one float ulp of it.

    x = 2^e m with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh (t), t = (m - 1) / (m + 1), |t| < 0.172,
    summed to t^13 in double (truncation below 1e-11 relative), rounded to float once. Levels below
    1e-5 are below -100 dB (the floor) at once; outside 1e-5..1e30 the library's log10 is used. [any] */
inline float fastGainToDecibels (float x) noexcept
{
    if (! (x >= 1.0e-5f))
        return -100.0f;
    if (! (x <= 1.0e30f))
        return gainToDecibels (x);

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    int e = (int) ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;   // m in [1, 2)
    float mf;
    std::memcpy (&mf, &bits, sizeof (mf));
    double m = mf;
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++e;
    }

    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    const double series = 1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 * (1.0 / 9.0
                                + t2 * (1.0 / 11.0 + t2 * (1.0 / 13.0))))));
    const double ln = 2.0 * t * series + (double) e * 0.69314718055994530942;
    // 20 / ln 10
    return std::max (-100.0f, (float) (ln * 8.6858896380650365530));
}

/** 10^(dB / 20) as `decibelsToGain`, for the per-sample paths: within one float ulp of it.

    y = dB x 0.05 in float as there; 10^y = 2^n 2^f with n = round (y log2 10), |f| <= 1/2, and
    2^f = e^(f ln 2) summed to the tenth power in double (truncation below 1e-12), rounded once. [any] */
inline float fastDecibelsToGain (float dB) noexcept
{
    if (! (dB > -100.0f))
        return 0.0f;

    if (dB == 0.0f)
        return 1.0f;

    const double y = (double) (std::min (dB, maxDecibels) * 0.05f);
    const double z = y * 3.3219280948873623479;   // log2 10
    const double n = std::nearbyint (z);
    const double r = (z - n) * 0.69314718055994530942;
    const double p = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0
                         + r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0 + r * (1.0 / 362880.0
                         + r * (1.0 / 3628800.0))))))))));
    // |n| <= 17: the power of two is built from its exponent bits.
    const std::uint64_t scaleBits = (std::uint64_t) (1023 + (int) n) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return (float) (p * scale);
}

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
