/*
 * Holds the onset gate's per-rate coefficients and its batch path: keys from slow and fast states
 * stored during a run of `stepStates`, then envelopes and gain settled from the final states.
 * `prepare` must precede stepping, since the default pairs of 1 let states grow.
 */
#include "LimiterTransProcessorSample.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

void LimiterTransProcessorSample::prepare (float newSampleRate) noexcept
{
    // A zero, negative or non-finite rate keeps the previous rate and coefficients.
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;
    // Pole p = exp (-k / fs); at 44100 Hz the slow pole is exp (-30 / 44100) ≈ 0.99932, so 1 - p ≈
    // 0.00068.
    const auto pSlow = std::exp (-30.0f / newSampleRate);
    const auto pFast = std::exp (-1250.0f / newSampleRate);
    const auto pLong = std::exp (-3.0f / newSampleRate);
    // Stored as -p so `stepStates` forms a (1 - p) - (-p) state.
    slowMinusP = -pSlow;
    slowOneMinusP = 1.0f - pSlow;
    fastMinusP = -pFast;
    fastOneMinusP = 1.0f - pFast;
    longMinusP = -pLong;
    longOneMinusP = 1.0f - pLong;
}

float LimiterTransProcessorSample::powerOf (float m, float power) noexcept
{
    // m^power = e^(power ln m) for m >= 1 (finite: the states stay below 1e30, so m < 1e38). The
    // limiter's powers -1 and 0 have exact forms; others take the logarithm.
    if (power == 0.0f)
        return 1.0f;
    if (power == -1.0f)
        return 1.0f / m;
    if (power == 1.0f)
        return m;
    return std::exp (std::log (m) * power);
}

void LimiterTransProcessorSample::onsetKeys (const float* slowStates, const float* fastStates, const float* x,
                                            float* keys, int n) noexcept
{
    // gain = min (1, sqrt (slow) / sqrt (fast)) where both are positive; then gain x x x 1 + 0 x x.
    int i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 se = _mm_sqrt_ps (_mm_loadu_ps (slowStates + i));
        const __m128 fe = _mm_sqrt_ps (_mm_loadu_ps (fastStates + i));
        // Lanes where slow is not positive, fast does not exceed slow, or either is NaN take gain
        // 1.
        const __m128 lower = _mm_and_ps (_mm_cmpgt_ps (se, zero), _mm_cmpgt_ps (fe, se));
        const __m128 g = _mm_or_ps (_mm_and_ps (lower, _mm_div_ps (se, fe)), _mm_andnot_ps (lower, one));
        // Each lane reads x before its key is stored, so keys may alias x.
        const __m128 v = _mm_loadu_ps (x + i);
        _mm_storeu_ps (keys + i, _mm_add_ps (_mm_mul_ps (_mm_mul_ps (g, v), one), _mm_mul_ps (_mm_sub_ps (one, one), v)));
    }
#endif
    const auto mix = 1.0f;
    // The remaining n mod 4 samples, or all of them without SSE2, by the same rule.
    for (; i < n; ++i)
    {
        const auto se = std::sqrt (slowStates[i]), fe = std::sqrt (fastStates[i]);
        const auto g = se > 0.0f && fe > se ? se / fe : 1.0f;
        keys[i] = g * x[i] * mix + (1.0f - mix) * x[i];
    }
}

void LimiterTransProcessorSample::settleEnvelopes() noexcept
{
    slowEnvelope = std::sqrt (slowState);
    fastEnvelope = std::sqrt (fastState);
    longEnvelope = std::sqrt (longState);
    // For example, slowState 0.25 and fastState 1 give envelopes 0.5 and 1, so gain 0.5.
    gain = slowEnvelope > 0.0f && fastEnvelope > slowEnvelope ? slowEnvelope / fastEnvelope : 1.0f;
}
