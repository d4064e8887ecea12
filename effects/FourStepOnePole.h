// A first-order recursion y[k] = b y[k-1] + u[k] worked four samples at a time.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace ZoziDazu
{
/**
    y[k] = b y[k-1] + u[k] in its four-step form

        y[k] = b^4 y[k-4] + v[k],   v[k] = b^3 u[k-3] + b^2 u[k-2] + b u[k-1] + u[k]

    so that one step of the recursion gives four outputs (the one-step form waits a multiply and
    an add for every sample). Every sample uses the same arithmetic whatever stretch it falls in,
    so any block split gives the same output; against the one-step form it differs only by
    rounding.

    New coefficients restate the history as (0, 0, 0, y) and (0, 0, y), y the last output: the
    next four steps then work out b y[k-1] + u[k] from there, and a single step gives exactly
    the one-step form's sample (the zero terms add nothing).
*/
struct FourStepOnePole
{
    /** What the four-step form keeps between samples: the last four outputs and the last three
        u, oldest first, and the coefficients they were made with (`scale`: whatever the caller
        multiplies its input by to get u). [audio] */
    struct History
    {
        std::array<float, 4> y {};
        std::array<float, 3> u {};
        float b = 0.0f, scale = 0.0f;

        /** The last output. */
        float last() const noexcept { return y[3]; }

        /** Continues from `value` as the last output, as after new coefficients. */
        void restart (float value) noexcept
        {
            y = { 0.0f, 0.0f, 0.0f, value };
            u = { 0.0f, 0.0f, value };
        }
    };

    /** Binds to `history` for coefficients b and scale (restarting it from its last output when
        they differ from what it was made with). [audio] no allocation. */
    FourStepOnePole (History& history, float coefficient, float scale) noexcept
        : h (&history), b (coefficient), b2 (b * b), b3 (b2 * b), b4 (b2 * b2)
    {
        if (! (history.b == coefficient && history.scale == scale))
        {
            history.restart (history.last());
            history.b = coefficient;
            history.scale = scale;
        }
    }

    /** One sample. [audio] */
    float step (float uk) noexcept
    {
        auto& y = h->y;
        auto& u = h->u;
        const auto out = b4 * y[0] + (((b3 * u[0] + b2 * u[1]) + b * u[2]) + uk);
        y = { y[1], y[2], y[3], out };
        u = { u[1], u[2], uk };
        return out;
    }

    /** n samples: y[j] from u[j], as n steps. u and y must not overlap. [audio] no allocation. */
    void run (const float* u, float* y, int n) noexcept
    {
#if defined(__SSE2__)
        if (n >= 4)
        {
            const Powers p (*this);
            auto yv = opening (p, u, y);
            int j = 4;
            for (; j + 4 <= n; j += 4)
            {
                yv = _mm_add_ps (_mm_mul_ps (p.b4, yv), p.v (u + j));
                _mm_storeu_ps (y + j, yv);
            }
            finish (u, y, j, n);
            return;
        }
#endif
        head (u, y, n);
        keep (u, y, n);
    }

    /** run on two recursions at once, so that their steps overlap. [audio] no allocation. */
    static void runPair (FourStepOnePole& first, const float* ua, float* ya, FourStepOnePole& second, const float* ub, float* yb, int n) noexcept
    {
#if defined(__SSE2__)
        if (n >= 4)
        {
            const Powers pa (first), pb (second);
            auto va = first.opening (pa, ua, ya), vb = second.opening (pb, ub, yb);
            int j = 4;
            for (; j + 4 <= n; j += 4)
            {
                va = _mm_add_ps (_mm_mul_ps (pa.b4, va), pa.v (ua + j));
                vb = _mm_add_ps (_mm_mul_ps (pb.b4, vb), pb.v (ub + j));
                _mm_storeu_ps (ya + j, va);
                _mm_storeu_ps (yb + j, vb);
            }
            first.finish (ua, ya, j, n);
            second.finish (ub, yb, j, n);
            return;
        }
#endif
        first.head (ua, ya, n);
        second.head (ub, yb, n);
        first.keep (ua, ya, n);
        second.keep (ub, yb, n);
    }

private:
#if defined(__SSE2__)
    struct Powers
    {
        __m128 b, b2, b3, b4;
        explicit Powers (const FourStepOnePole& f) noexcept
            : b (_mm_set1_ps (f.b)), b2 (_mm_set1_ps (f.b2)), b3 (_mm_set1_ps (f.b3)), b4 (_mm_set1_ps (f.b4))
        {
        }

        /** v of the four samples from u on (u[-3] .. u[3] are read). */
        __m128 v (const float* u) const noexcept
        {
            const auto first = _mm_add_ps (_mm_mul_ps (b3, _mm_loadu_ps (u - 3)), _mm_mul_ps (b2, _mm_loadu_ps (u - 2)));
            return _mm_add_ps (_mm_add_ps (first, _mm_mul_ps (b, _mm_loadu_ps (u - 1))), _mm_loadu_ps (u));
        }
    };
#endif

#if defined(__SSE2__)
    /** The first four samples (n >= 4), whose u[-3] .. u[-1] and y[-4] .. y[-1] come from the
        history: stored, and returned for the next step. */
    __m128 opening (const Powers& p, const float* u, float* y) const noexcept
    {
        const float joined[7] { h->u[0], h->u[1], h->u[2], u[0], u[1], u[2], u[3] };
        const auto yv = _mm_add_ps (_mm_mul_ps (p.b4, _mm_loadu_ps (h->y.data())), p.v (joined + 3));
        _mm_storeu_ps (y, yv);
        return yv;
    }
#endif

    /** Sample j (0 <= j < 4) with the history standing in for what lies before the stretch. */
    float early (const float* u, int j) const noexcept
    {
        const auto uAt = [&] (int k) noexcept { return k >= 0 ? u[k] : h->u[(size_t) (3 + k)]; };
        const auto yBack = h->y[(size_t) j]; // y[j - 4]
        return b4 * yBack + (((b3 * uAt (j - 3) + b2 * uAt (j - 2)) + b * uAt (j - 1)) + u[j]);
    }

    /** The first samples, up to four, which reach into the history. */
    void head (const float* u, float* y, int n) const noexcept
    {
        const auto m = std::min (n, 4);
        for (int j = 0; j < m; ++j)
            y[j] = early (u, j);
    }

    /** Samples j .. n - 1 (j >= 4) one at a time, then the history moved on by n samples. */
    void finish (const float* u, float* y, int j, int n) noexcept
    {
        for (; j < n; ++j)
            y[j] = b4 * y[j - 4] + (((b3 * u[j - 3] + b2 * u[j - 2]) + b * u[j - 1]) + u[j]);

        keep (u, y, n);
    }

    /** The history moved on by the n samples of a stretch. */
    void keep (const float* u, const float* y, int n) noexcept
    {
        if (n >= 4)
        {
            h->y = { y[n - 4], y[n - 3], y[n - 2], y[n - 1] };
            h->u = { u[n - 3], u[n - 2], u[n - 1] };
            return;
        }

        if (n <= 0)
            return;

        // The last four outputs and three u, partly from the old history.
        std::array<float, 8> ys {};
        std::array<float, 7> us {};
        std::copy (h->y.begin(), h->y.end(), ys.begin());
        std::copy (h->u.begin(), h->u.end(), us.begin());
        const auto m = std::min (n, 4);
        for (int k = 0; k < m; ++k)
        {
            ys[(size_t) (4 + k)] = y[n - m + k];
            us[(size_t) (3 + k)] = u[n - m + k];
        }
        for (size_t k = 0; k < 4; ++k)
            h->y[k] = ys[(size_t) m + k];
        for (size_t k = 0; k < 3; ++k)
            h->u[k] = us[(size_t) m + k];
    }

    History* h;
    float b, b2, b3, b4;
};
} // namespace ZoziDazu
