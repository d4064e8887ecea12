/*
 * Shapes each sample with an arctangent curve that continues softly beyond its knees, removes DC
 * from the shaped signal with a one-pole blocker, then mixes in the dry input. An envelope of the
 * input runs alongside. `reset` sets the rate-dependent coefficients and clears the state; the
 * constructor calls it with 44100.
 */
#include "NonLinear.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE::KelvaneDSP
{
NonLinear::NonLinear()
{
    reset (44100.0f);
}

void NonLinear::reset (float fs)
{
    // An invalid rate keeps the previous one, but the coefficients and state are still reset.
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    constexpr float twoPi = 6.2831855f;
    // At 44100 Hz, R = exp(-31.416 / 44100) ≈ 0.99929.
    R = std::exp (-twoPi * 5.0f / sampleRate);            // DC blocker pole, 5 Hz
    envCoeff = 1.0f - std::exp (-1.0f / (0.01f * sampleRate)); // 10 ms per stage
    s1 = y1 = env1 = env2 = 0.0f;
}

float NonLinear::shape (float x) const noexcept
{
    if (x > hi)
    {
        const auto ah = std::atan (hi);
        // At x = hi the inner atan is 0 when kHi = 1, so the result is atan(hi) and the curve
        // stays continuous.
        return ah - std::atan (kHi * x - hi) * (ah * ah - 1.0f) / kHi;
    }

    if (x < -lo)
    {
        const auto al = std::atan (lo);
        return -al - std::atan (kLo * x + lo) * (al * al - 1.0f) / kLo;
    }

    return std::atan (x);
}

float NonLinear::process (float x) noexcept
{
    if (! std::isfinite (x))   // a bad sample must not stick in the filter states
        x = 0.0f;

    const auto rectified = std::abs (x);
    env1 += envCoeff * (rectified - env1);
    env2 += envCoeff * (env1 - env2);

    const auto s = shape (x);
    const auto y = R * y1 + (s - s1);
    s1 = s;
    y1 = y;

    // m = 0 gives only the DC-blocked shaped signal; m = 1 passes the sanitized input unchanged.
    return (1.0f - m) * y + m * x;
}

void NonLinear::setParameter (int index, float value) noexcept
{
    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case lowKnee:   lo = std::clamp (value, 0.0f, 100.0f); break;
        case highKnee:  hi = std::clamp (value, 0.0f, 100.0f); break;
        case lowSlope:  kLo = std::clamp (value, 0.01f, 100.0f); break;
        case highSlope: kHi = std::clamp (value, 0.01f, 100.0f); break;
        case dryMix:    m = std::clamp (value, 0.0f, 1.0f); break;
        default: break;
    }
}
} // namespace DeruvivurIZE::KelvaneDSP
