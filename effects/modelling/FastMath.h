// Cheap replacements for std::tanh where it runs per sample.
#pragma once

#include <algorithm>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace FastMath
{
/** tanh (x) as x P(x^2) / Q(x^2), evaluated in double precision, with x held in [-9, 9].

    The coefficients are a minimax fit (least squares, reweighted towards equal ripple) of
    tanh (x) / x on [0, 9]; the fit's relative error is below 2.1e-8 there. Beyond 9,
    1 - tanh (x) < 3.1e-8, so holding x at 9 keeps the same bound. The result is odd in x and
    keeps tanh's relative accuracy near 0, where the tube stages work on very small values.
    NaN gives NaN. [any] no allocation. */
inline double tanh (double x) noexcept
{
    constexpr double limit = 9.0;
    x = std::clamp (x, -limit, limit);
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
    return x * p / q;
}

/** Single-precision front end of `tanh (double)`: within one float rounding of the exact value.
    [any] no allocation. */
inline float tanh (float x) noexcept
{
    return (float) tanh ((double) x);
}
} // namespace FastMath
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
