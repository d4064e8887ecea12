// One second-order section: normalised coefficients and the direct-form-I state with its guard,
// one sample at a time or over a block, one channel or a left/right pair.
#pragma once

#include "DesignLimits.h"

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define VANTREL_BIQUAD_SSE2 1
#endif

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/** H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2): a design already divided by a0. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    /** True when every coefficient is finite. [any] */
    bool isFinite() const noexcept { return DesignLimits::allFinite (b0, b1, b2, a1, a2); }
};

/** Six raw coefficients, before the division by a0. */
struct RawBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    /** Every coefficient divided by a0. [any] */
    BiquadCoefficients normalised() const noexcept { return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 }; }
};

/**
    Direct form I state:

        y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2;   x2 = x1, x1 = x, y2 = y1, y1 = y

    in double precision, summed in exactly that order. An output that is not usable (NaN, infinite
    or beyond 1e30, see DesignLimits::isUsable) comes out as 0 and restarts the section from silence.
*/
struct BiquadState
{
    double y1 = 0.0, y2 = 0.0, x1 = 0.0, x2 = 0.0;

    /** The next output. [audio] no allocation. */
    double process (const BiquadCoefficients& k, double x) noexcept
    {
        const auto y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;

        if (! DesignLimits::isUsable (y))
        {
            x1 = x2 = y1 = y2 = 0.0;
            return 0.0;
        }

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** Zeroes the state. [message or loader, audio suspended] */
    void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    /** True when each past output equals its past input within `tolerance`: the state an
        identity section (b = a) reaches once any earlier response has rung out. [audio] */
    bool followsInput (double tolerance) const noexcept
    {
        return std::abs (x1 - y1) <= tolerance && std::abs (x2 - y2) <= tolerance;
    }

    /** The state an identity section holds after passing these n samples unchanged. [audio] */
    void passedThrough (const float* data, size_t n) noexcept
    {
        if (n >= 2)
        {
            x2 = y2 = (double) data[n - 2];
            x1 = y1 = (double) data[n - 1];
        }
        else if (n == 1)
        {
            x2 = x1;
            y2 = y1;
            x1 = y1 = (double) data[0];
        }
    }
};

namespace Biquad
{
/** n samples in place through one section, coefficients read once. [audio] no allocation. */
inline void process (const BiquadCoefficients& k, BiquadState& s, float* data, size_t n) noexcept
{
    const auto local = k;
    auto state = s;

    for (size_t i = 0; i < n; ++i)
        data[i] = (float) state.process (local, (double) data[i]);

    s = state;
}

/** The order in which a section subtracts its feedback terms: `a1First` as `BiquadState::process`
    does, `lastOutputLast` with a1 y[-1] subtracted last (a shorter chain from one output to the next;
    a few ulps of a double apart). */
enum class FeedbackOrder
{
    a1First,
    lastOutputLast
};

/** A left and a right section over their channels in one pass, each with its own coefficients;
    with `a1First`, sample for sample the same arithmetic as `process` on each channel. Without
    SSE2 only `a1First` is built. [audio] no allocation. */
template <FeedbackOrder order = FeedbackOrder::a1First>
inline void processPair (const BiquadCoefficients& kl, BiquadState& sl, float* left,
                         const BiquadCoefficients& kr, BiquadState& sr, float* right, size_t n) noexcept
{
#if ! VANTREL_BIQUAD_SSE2
    static_assert (order == FeedbackOrder::a1First, "only the plain order without SSE2");
#endif
#if VANTREL_BIQUAD_SSE2
    // Lane 0 holds the left channel, lane 1 the right.
    const auto b0 = _mm_set_pd (kr.b0, kl.b0), b1 = _mm_set_pd (kr.b1, kl.b1), b2 = _mm_set_pd (kr.b2, kl.b2);
    const auto a1 = _mm_set_pd (kr.a1, kl.a1), a2 = _mm_set_pd (kr.a2, kl.a2);
    const auto signBit = _mm_set1_pd (-0.0);
    const auto limit = _mm_set1_pd (1.0e30);
    auto x1 = _mm_set_pd (sr.x1, sl.x1), x2 = _mm_set_pd (sr.x2, sl.x2);
    auto y1 = _mm_set_pd (sr.y1, sl.y1), y2 = _mm_set_pd (sr.y2, sl.y2);

    for (size_t i = 0; i < n; ++i)
    {
        const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        auto y = _mm_mul_pd (b0, x);
        y = _mm_add_pd (y, _mm_mul_pd (b1, x1));
        y = _mm_add_pd (y, _mm_mul_pd (b2, x2));
        if constexpr (order == FeedbackOrder::a1First)
        {
            y = _mm_sub_pd (y, _mm_mul_pd (a1, y1));
            y = _mm_sub_pd (y, _mm_mul_pd (a2, y2));
        }
        else
        {
            y = _mm_sub_pd (y, _mm_mul_pd (a2, y2));
            y = _mm_sub_pd (y, _mm_mul_pd (a1, y1));
        }

        // |y| < 1e30 is false for NaN, as in DesignLimits::isUsable.
        const auto usable = _mm_cmplt_pd (_mm_andnot_pd (signBit, y), limit);

        if (_mm_movemask_pd (usable) == 3)
        {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        else
        {
            // A lane that went bad outputs 0 and restarts from silence.
            y = _mm_and_pd (usable, y);
            x2 = _mm_and_pd (usable, x1);
            x1 = _mm_and_pd (usable, x);
            y2 = _mm_and_pd (usable, y1);
            y1 = y;
        }

        const auto out = _mm_cvtpd_ps (y);
        _mm_store_ss (left + i, out);
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, 1));
    }

    double lanes[2];
    _mm_storeu_pd (lanes, x1); sl.x1 = lanes[0]; sr.x1 = lanes[1];
    _mm_storeu_pd (lanes, x2); sl.x2 = lanes[0]; sr.x2 = lanes[1];
    _mm_storeu_pd (lanes, y1); sl.y1 = lanes[0]; sr.y1 = lanes[1];
    _mm_storeu_pd (lanes, y2); sl.y2 = lanes[0]; sr.y2 = lanes[1];
#else
    const auto kL = kl, kR = kr;
    auto l = sl, r = sr;

    for (size_t i = 0; i < n; ++i)
    {
        left[i] = (float) l.process (kL, (double) left[i]);
        right[i] = (float) r.process (kR, (double) right[i]);
    }

    sl = l;
    sr = r;
#endif
}

/** Replaces every sample an identity section would not pass (|x| of 1e30 or more, NaN) by 0, as
    the section's guard does. [audio] no allocation. */
inline void keepUsable (float* data, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        data[i] = DesignLimits::isUsable ((double) data[i]) ? data[i] : 0.0f;
}
} // namespace Biquad
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
