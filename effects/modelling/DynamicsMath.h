// Level and gain conversions shared by the dynamics processors.
#pragma once

#include "DspMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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

namespace Detail
{
/** Tables of the per-sample logarithm and power (filled once at start-up, read-only after). */
struct FastTables
{
    // ln c and 1 / c for c = 1 + (i + 1/2) / 64, the centres of 64 slices of [1, 2).
    double logCentre[64], inverseCentre[64];
    // 2^(k / 32).
    double powerOfTwo[32];

    FastTables() noexcept
    {
        for (int i = 0; i < 64; ++i)
        {
            const double c = 1.0 + (i + 0.5) / 64.0;
            logCentre[i] = std::log (c);
            inverseCentre[i] = 1.0 / c;
        }
        for (int k = 0; k < 32; ++k)
            powerOfTwo[k] = std::exp2 (k / 32.0);
    }
};

inline const FastTables fastTables;

/** Round to nearest (ties to even) for |z| < 2^51, without a library call: adding 1.5 x 2^52
    leaves no fraction bits. Relies on strict IEEE arithmetic (never built with fast-math). */
inline double roundToNearest (double z) noexcept
{
    constexpr double shifter = 6755399441055744.0;
    return (z + shifter) - shifter;
}

#if defined(__SSE2__)
/** p 2^(j / 32) in two double lanes, j whole: whole powers of two from the exponent bits, the rest
    from the table (the index masked, so lanes a caller replaces stay inside it). */
inline __m128d timesPowerOfTwo (__m128d p, __m128d j) noexcept
{
    const __m128i ji = _mm_cvttpd_epi32 (j);
    const __m128i biased = _mm_add_epi32 (_mm_srai_epi32 (ji, 5), _mm_set1_epi32 (1023));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
    const auto j0 = _mm_cvtsi128_si32 (ji), j1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (ji, 1));
    const __m128d table = _mm_set_pd (fastTables.powerOfTwo[j1 & 31], fastTables.powerOfTwo[j0 & 31]);
    return _mm_mul_pd (_mm_mul_pd (p, table), scale);
}
#endif
} // namespace Detail

/** 20 log10 (x) as `gainToDecibels`, for the per-sample paths: within one float ulp of it.

    x = 2^e m, m in [1, 2) falls in one of 64 slices with centre c: ln x = e ln 2 + ln c + ln (1 + r),
    r = m / c - 1, |r| < 1/128, the series to r^6 (truncation below 1e-14), in double, rounded to
    float once. Levels below 1e-5 are under the -100 dB floor at once; above 1e30 the library's
    log10 is used. [any] */
inline float fastGainToDecibels (float x) noexcept
{
    if (! (x >= 1.0e-5f))
        return -100.0f;
    if (! (x <= 1.0e30f))
        return gainToDecibels (x);

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const int e = (int) ((bits >> 23) & 0xff) - 127;
    const auto slice = (int) ((bits >> 17) & 63);
    bits = (bits & 0x007fffffu) | 0x3f800000u;   // m in [1, 2)
    float m;
    std::memcpy (&m, &bits, sizeof (m));

    const auto& t = Detail::fastTables;
    const double r = (double) m * t.inverseCentre[slice] - 1.0;
    const double r2 = r * r;
    // ln (1 + r) = r - r^2/2 + r^3/3 - r^4/4 + r^5/5 - r^6/6, grouped in pairs for a short chain.
    const double series = r + r2 * ((-0.5 + r * (1.0 / 3.0)) + r2 * ((-0.25 + r * 0.2) + r2 * (-1.0 / 6.0)));
    const double ln = ((double) e * 0.69314718055994530942 + t.logCentre[slice]) + series;
    // 20 / ln 10
    return std::max (-100.0f, (float) (ln * 8.6858896380650365530));
}

#if defined(__SSE2__)
/** `fastGainToDecibels` of the two low lanes of v, each the same float as there (the upper two
    lanes of the result are unspecified). [any] */
inline __m128 fastGainToDecibelsLanes (__m128 v) noexcept
{
    // Either lane above 1e30 or NaN: the single-value form.
    if ((_mm_movemask_ps (_mm_cmple_ps (v, _mm_set1_ps (1.0e30f))) & 3) != 3)
    {
        float lanes[4];
        _mm_storeu_ps (lanes, v);
        return _mm_setr_ps (fastGainToDecibels (lanes[0]), fastGainToDecibels (lanes[1]), 0.0f, 0.0f);
    }

    const auto& t = Detail::fastTables;
    const __m128i bits = _mm_castps_si128 (v);
    const __m128i e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)),
                                     _mm_set1_epi32 (127));
    const __m128i slices = _mm_and_si128 (_mm_srli_epi32 (bits, 17), _mm_set1_epi32 (63));
    const __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                                     _mm_set1_epi32 (0x3f800000)));
    const auto s0 = _mm_cvtsi128_si32 (slices), s1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (slices, 1));

    const __m128d r = _mm_sub_pd (_mm_mul_pd (_mm_cvtps_pd (m), _mm_set_pd (t.inverseCentre[s1], t.inverseCentre[s0])),
                                  _mm_set1_pd (1.0));
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d inner = _mm_add_pd (
        _mm_add_pd (_mm_set1_pd (-0.5), _mm_mul_pd (r, _mm_set1_pd (1.0 / 3.0))),
        _mm_mul_pd (r2, _mm_add_pd (_mm_add_pd (_mm_set1_pd (-0.25), _mm_mul_pd (r, _mm_set1_pd (0.2))),
                                    _mm_mul_pd (r2, _mm_set1_pd (-1.0 / 6.0)))));
    const __m128d series = _mm_add_pd (r, _mm_mul_pd (r2, inner));
    const __m128d ln = _mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_cvtepi32_pd (e), _mm_set1_pd (0.69314718055994530942)),
                                               _mm_set_pd (t.logCentre[s1], t.logCentre[s0])),
                                   series);
    const __m128 d = _mm_max_ps (_mm_cvtpd_ps (_mm_mul_pd (ln, _mm_set1_pd (8.6858896380650365530))), _mm_set1_ps (-100.0f));

    // -100 dB below 1e-5 (zero, negative and denormal values among them).
    const __m128 audible = _mm_cmpge_ps (v, _mm_set1_ps (1.0e-5f));
    return _mm_or_ps (_mm_and_ps (audible, d), _mm_andnot_ps (audible, _mm_set1_ps (-100.0f)));
}
#endif

/** `fastGainToDecibels` of n values, value for value the same floats; two at a time in SSE2 lanes
    where the target has them. [any] no allocation. */
inline void fastGainsToDecibels (const float* x, float* dB, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2)
    {
        double pair;
        std::memcpy (&pair, x + i, sizeof (pair));
        const __m128 d = fastGainToDecibelsLanes (_mm_castpd_ps (_mm_set_sd (pair)));
        std::memcpy (dB + i, &(pair = _mm_cvtsd_f64 (_mm_castps_pd (d))), sizeof (pair));
    }
#endif
    for (; i < n; ++i)
        dB[i] = fastGainToDecibels (x[i]);
}

/** 10^(dB / 20) as `decibelsToGain`, for the per-sample paths: within one float ulp of it.

    y = dB x 0.05 in float as there; 10^y = 2^(j / 32) 2^f with j = round (32 y log2 10),
    |f| <= 1/64: 2^(j / 32) from the exponent bits and a table, 2^f = e^(f ln 2) to the fifth power
    (truncation below 1e-14), in double, rounded once. [any] */
inline float fastDecibelsToGain (float dB) noexcept
{
    if (! (dB > -100.0f))
        return 0.0f;

    if (dB == 0.0f)
        return 1.0f;

    const double y = (double) (std::min (dB, maxDecibels) * 0.05f);
    const double z = y * (32.0 * 3.3219280948873623479);   // 32 log2 10
    const double j = Detail::roundToNearest (z);
    const double r = (z - j) * (0.69314718055994530942 / 32.0);
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * ((1.0 / 24.0) + r * (1.0 / 120.0)));

    // |j| <= 32 x 17: whole powers of two from the exponent bits, the rest from the table.
    const auto ji = (int) j;
    const auto whole = ji >> 5;   // floor (j / 32)
    const std::uint64_t scaleBits = (std::uint64_t) (1023 + whole) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return (float) (p * Detail::fastTables.powerOfTwo[ji & 31] * scale);
}

/** `fastDecibelsToGain` of n values, value for value the same floats; two at a time in SSE2 lanes
    where the target has them. [any] no allocation. */
inline void fastDecibelsToGains (const float* dB, float* gains, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d shifter = _mm_set1_pd (6755399441055744.0);
    for (; i + 2 <= n; i += 2)
    {
        // The floats' steps in single precision, as there: min (dB, maxDecibels) x 0.05.
        double pair;
        std::memcpy (&pair, dB + i, sizeof (pair));
        const __m128 v = _mm_castpd_ps (_mm_set_sd (pair));
        const __m128d y = _mm_cvtps_pd (_mm_mul_ps (_mm_min_ps (v, _mm_set1_ps (maxDecibels)), _mm_set1_ps (0.05f)));
        const __m128d z = _mm_mul_pd (y, _mm_set1_pd (32.0 * 3.3219280948873623479));
        const __m128d j = _mm_sub_pd (_mm_add_pd (z, shifter), shifter);
        const __m128d r = _mm_mul_pd (_mm_sub_pd (z, j), _mm_set1_pd (0.69314718055994530942 / 32.0));
        const __m128d r2 = _mm_mul_pd (r, r);
        const __m128d inner = _mm_add_pd (
            _mm_add_pd (_mm_set1_pd (0.5), _mm_mul_pd (r, _mm_set1_pd (1.0 / 6.0))),
            _mm_mul_pd (r2, _mm_add_pd (_mm_set1_pd (1.0 / 24.0), _mm_mul_pd (r, _mm_set1_pd (1.0 / 120.0)))));
        const __m128d p = _mm_add_pd (_mm_add_pd (_mm_set1_pd (1.0), r), _mm_mul_pd (r2, inner));

        __m128 g = _mm_cvtpd_ps (Detail::timesPowerOfTwo (p, j));

        // 0 at or below -100 dB (and for NaN), exactly 1 at 0 dB.
        const __m128 above = _mm_cmpgt_ps (v, _mm_set1_ps (-100.0f));
        const __m128 zero = _mm_cmpeq_ps (v, _mm_setzero_ps());
        g = _mm_and_ps (g, above);
        g = _mm_or_ps (_mm_andnot_ps (zero, g), _mm_and_ps (zero, _mm_set1_ps (1.0f)));
        std::memcpy (gains + i, &(pair = _mm_cvtsd_f64 (_mm_castps_pd (g))), sizeof (pair));
    }
#endif
    for (; i < n; ++i)
        gains[i] = fastDecibelsToGain (dB[i]);
}

/** e^x in double for the time-constant coefficients, within about one double ulp: x = (j / 32) ln 2
    + r with |r| <= ln 2 / 64 (ln 2 / 32 split in two parts so that j (ln 2 / 32) is exact),
    2^(j / 32) from the exponent bits and the table, e^r to r^6 (truncation below 1e-17). Outside
    -700..0 (and for NaN) the library's exp. [any] */
inline double fastExp (double x) noexcept
{
    if (! (x >= -700.0 && x <= 0.0))
        return std::exp (x);

    constexpr double ln2Over32High = 0x1.62e42fefa0000p-6;   // 38 significant bits
    constexpr double ln2Over32Low = 5.145609244655338e-14;
    const double j = Detail::roundToNearest (x * 46.166241308446828);   // 32 / ln 2
    const double r = (x - j * ln2Over32High) - j * ln2Over32Low;
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (((1.0 / 24.0) + r * (1.0 / 120.0))
                                                                        + r2 * (1.0 / 720.0)));

    const auto ji = (int) j;
    const std::uint64_t scaleBits = (std::uint64_t) (1023 + (ji >> 5)) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return p * Detail::fastTables.powerOfTwo[ji & 31] * scale;
}

/** `timeCoefficient` through `fastExp`: the same float except in the rare case where the exact
    value lies within about 1e-16 of a rounding boundary. [any] */
inline float fastTimeCoefficient (float factor, float ms, float sampleRate) noexcept
{
    const double samples = (double) ms * (double) sampleRate * 0.001;

    if (! (samples > 0.0) || ! (factor <= 0.0f))
        return 0.0f;

    return (float) fastExp ((double) factor / samples);
}

/** `fastTimeCoefficient` of n times in ms, value for value the same floats; two at a time in SSE2
    lanes where the target has them (a pair with an exponent outside -700..0 takes the single
    form). [any] no allocation. */
inline void fastTimeCoefficients (float factor, const float* ms, float sampleRate, float* coefficients, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    if (factor <= 0.0f)
    {
        const __m128d shifter = _mm_set1_pd (6755399441055744.0);
        constexpr double ln2Over32High = 0x1.62e42fefa0000p-6;
        constexpr double ln2Over32Low = 5.145609244655338e-14;
        for (; i + 2 <= n; i += 2)
        {
            const __m128d samples = _mm_mul_pd (_mm_mul_pd (_mm_set_pd ((double) ms[i + 1], (double) ms[i]),
                                                            _mm_set1_pd ((double) sampleRate)),
                                                _mm_set1_pd (0.001));
            const __m128d valid = _mm_cmpgt_pd (samples, _mm_setzero_pd());
            const __m128d x = _mm_div_pd (_mm_set1_pd ((double) factor), samples);

            // Lanes that count must lie within -700..0 (invalid lanes give 0 below whatever x is).
            const __m128d inRange = _mm_and_pd (_mm_cmpge_pd (x, _mm_set1_pd (-700.0)), _mm_cmple_pd (x, _mm_setzero_pd()));
            if (_mm_movemask_pd (_mm_andnot_pd (inRange, valid)) != 0)
            {
                coefficients[i] = fastTimeCoefficient (factor, ms[i], sampleRate);
                coefficients[i + 1] = fastTimeCoefficient (factor, ms[i + 1], sampleRate);
                continue;
            }

            const __m128d xs = _mm_and_pd (x, inRange);   // keeps the table index and shifts sane
            const __m128d j = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (xs, _mm_set1_pd (46.166241308446828)), shifter), shifter);
            const __m128d r = _mm_sub_pd (_mm_sub_pd (xs, _mm_mul_pd (j, _mm_set1_pd (ln2Over32High))),
                                          _mm_mul_pd (j, _mm_set1_pd (ln2Over32Low)));
            const __m128d r2 = _mm_mul_pd (r, r);
            const __m128d high = _mm_add_pd (_mm_add_pd (_mm_set1_pd (1.0 / 24.0), _mm_mul_pd (r, _mm_set1_pd (1.0 / 120.0))),
                                             _mm_mul_pd (r2, _mm_set1_pd (1.0 / 720.0)));
            const __m128d inner = _mm_add_pd (_mm_add_pd (_mm_set1_pd (0.5), _mm_mul_pd (r, _mm_set1_pd (1.0 / 6.0))),
                                              _mm_mul_pd (r2, high));
            const __m128d p = _mm_add_pd (_mm_add_pd (_mm_set1_pd (1.0), r), _mm_mul_pd (r2, inner));

            const __m128d e = _mm_and_pd (Detail::timesPowerOfTwo (p, j), valid);

            double lanes[2];
            std::memcpy (lanes, &e, sizeof (lanes));
            coefficients[i] = (float) lanes[0];
            coefficients[i + 1] = (float) lanes[1];
        }
    }
#endif
    for (; i < n; ++i)
        coefficients[i] = fastTimeCoefficient (factor, ms[i], sampleRate);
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
