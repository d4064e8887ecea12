// Cheap, accurate replacements for std::tanh and std::exp where they run per sample, on a pair of
// doubles (a left and a right channel in one vector), on two such pairs at once, or a single value.
#pragma once


namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace FastMath
{
/** Two doubles in one vector register; comparisons give a `PairMask` for `?:`. */
using Pair = double __attribute__ ((vector_size (16)));
using PairMask = long long __attribute__ ((vector_size (16)));
/** Two pairs (lanes 0, 1 and 2, 3) in one vector, for code built for wide registers as well. */
using Quad = double __attribute__ ((vector_size (32)));
using QuadMask = long long __attribute__ ((vector_size (32)));

#define VANTREL_FAST_MATH_INLINE inline __attribute__ ((always_inline))

inline Pair splat (double v) noexcept { return Pair { v, v }; }

/*  The forms below work on Pair and Quad alike. They take and give their vectors by reference:
    a Quad passed by value would change the calling convention between code built with and
    without wide registers. Every result of a Quad is that of its two pairs one after the other. */

/** Within each pair: all ones in both lanes where |x| < 1/4 in both, else all zeros in both. [any] */
VANTREL_FAST_MATH_INLINE void bothSmall (const Pair& x, PairMask& out) noexcept
{
    const PairMask isSmall = (x < 0.25) & (x > -0.25);
    const auto both = isSmall[0] & isSmall[1];
    out = PairMask { both, both };
}

VANTREL_FAST_MATH_INLINE void bothSmall (const Quad& x, QuadMask& out) noexcept
{
    const QuadMask isSmall = (x < 0.25) & (x > -0.25);
#if defined(__clang__)
    const QuadMask swapped = __builtin_shufflevector (isSmall, isSmall, 1, 0, 3, 2);
#else
    const QuadMask swapped = __builtin_shuffle (isSmall, QuadMask { 1, 0, 3, 2 });
#endif
    out = isSmall & swapped;
}

/** tanh (x) for small arguments (the first tube stage works around 1e-4): the odd series to x^9,
    whose first omitted term, 1382 x^11 / 155925, is below 8.7e-9 relative for |x| < 1/4. [any] */
template <typename V>
VANTREL_FAST_MATH_INLINE void tanhSeries (const V& x, V& out) noexcept
{
    const auto t = x * x;
    out = x * (1.0 + t * (-1.0 / 3.0 + t * (2.0 / 15.0 + t * (-17.0 / 315.0 + t * (62.0 / 2835.0)))));
}

/** tanh (x) as x P(x^2) / Q(x^2), with x held in [-9, 9]. The coefficients are a minimax fit
    (least squares, reweighted towards equal ripple) of tanh (x) / x on [0, 9]; the fit's relative
    error is below 2.1e-8 there. Beyond 9, 1 - tanh (x) < 3.1e-8, so holding x at 9 keeps the same
    bound. [any] */
template <typename V>
VANTREL_FAST_MATH_INLINE void tanhRational (const V& in, V& out) noexcept
{
    const auto limit = V {} + 9.0;
    auto x = in < -limit ? -limit : in;
    x = x > limit ? limit : x;
    const auto t = x * x;
    const auto p = 0.99999997964430940958
                 + t * (0.13380974332550763116
                 + t * (0.003495526105066220852
                 + t * (0.000020608034282435936558
                 + t * 1.3353186509193364715e-8)));
    const auto q = 1.0
                 + t * (0.46714290000839379609
                 + t * (0.02587674886263131234
                 + t * (0.00032855320024900842659
                 + t * 7.7759580164239124212e-7)));
    out = x * p / q;
}

/** `tanh` without a branch: both forms computed, one picked per pair. Cheaper where the choice
    changes from sample to sample (noise around the 1/4 threshold), since a mispredicted branch
    costs more than the series. [any] no allocation. */
template <typename V, typename M>
VANTREL_FAST_MATH_INLINE void tanhNoBranch (const V& x, V& out) noexcept
{
    V series, rational;
    M small;
    tanhSeries (x, series);
    tanhRational (x, rational);
    bothSmall (x, small);
    out = small != 0 ? series : rational;
}

/** exp (a) as 2^n e^r with n = round (a / ln 2) and |r| <= ln 2 / 2; e^r by its Taylor series to
    r^7, whose remainder is below 7.5e-9 relative. a is held in [-700, 700] (the result stays a
    normal double), exp (0) is exactly 1. [any] no allocation. */
template <typename V, typename M>
VANTREL_FAST_MATH_INLINE void exp (const V& in, V& out) noexcept
{
    auto a = in < -700.0 ? V {} - 700.0 : in;
    a = a > 700.0 ? V {} + 700.0 : a;

    // Adding 1.5 x 2^52 rounds to an integer that sits in the low bits of the mantissa.
    const auto magic = V {} + 6755399441055744.0;
    const auto k = a * 1.4426950408889634074 + magic;
    const auto n = k - magic;
    // ln 2 split so that n x ln2High is exact for |n| < 2^11.
    const auto r = (a - n * 0.69314718036912381649) - n * 1.9082149292705877000e-10;

    const auto er = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0
                  + r * (1.0 / 120.0 + r * (1.0 / 720.0 + r * (1.0 / 5040.0)))))));

    const auto scale = ((M) k - (M) magic + 1023) << 52;
    out = er * (V) scale;
}

/** tanh (x): the series when both lanes are below 1/4, else the rational form. The result is
    odd in x and keeps tanh's relative accuracy near 0, where the tube stages work on very small
    values; NaN gives NaN. [any] no allocation. */
inline Pair tanh (Pair x) noexcept
{
    PairMask small;
    bothSmall (x, small);
    Pair y;
    if (small[0] != 0)
        tanhSeries (x, y);
    else
        tanhRational (x, y);
    return y;
}

/** The same values as `tanh`, bit for bit, without a branch. [any] no allocation. */
inline Pair tanhNoBranch (Pair x) noexcept
{
    Pair y;
    tanhNoBranch<Pair, PairMask> (x, y);
    return y;
}

/** exp of both lanes. [any] no allocation. */
inline Pair exp (Pair a) noexcept
{
    Pair y;
    exp<Pair, PairMask> (a, y);
    return y;
}

/** Single-value front ends of the pair functions. [any] no allocation. */
inline double tanh (double x) noexcept { return tanh (splat (x))[0]; }
inline float tanh (float x) noexcept { return (float) tanh ((double) x); }
inline double exp (double a) noexcept { return exp (splat (a))[0]; }
inline float exp (float a) noexcept { return (float) exp ((double) a); }
} // namespace FastMath
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
