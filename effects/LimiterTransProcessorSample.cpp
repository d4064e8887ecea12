#include "LimiterTransProcessorSample.h"

#include <algorithm>
#include <cmath>

void LimiterTransProcessorSample::prepare (float newSampleRate) noexcept
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;
    const auto pSlow = std::exp (-30.0f / newSampleRate);
    const auto pFast = std::exp (-1250.0f / newSampleRate);
    const auto pLong = std::exp (-3.0f / newSampleRate);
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

float LimiterTransProcessorSample::process (float x, float slowPower, float longPower, float mix) noexcept
{
    const auto a = std::abs (x);

    slowState = a * slowOneMinusP - slowMinusP * slowState;
    fastState = a * fastOneMinusP - fastMinusP * fastState;
    longState = a * longOneMinusP - longMinusP * longState;

    // Before prepare the pairs are (1, 1): the states would grow without bound; and a non-finite
    // input must not stick in them.
    for (auto* s : { &slowState, &fastState, &longState })
        if (! (std::abs (*s) < 1.0e30f))
            *s = 0.0f;

    slowEnvelope = std::sqrt (slowState);
    fastEnvelope = std::sqrt (fastState);
    longEnvelope = std::sqrt (longState);

    if (slowPower == -1.0f && longPower == 0.0f)
    {
        // The limiter's powers: max (1, fast / slow)^-1 = min (1, slow / fast), and the long term
        // is 1.
        gain = slowEnvelope > 0.0f && fastEnvelope > slowEnvelope ? slowEnvelope / fastEnvelope : 1.0f;
    }
    else
    {
        float r1 = 0.0f, r2 = 0.0f;
        if (slowEnvelope > 0.0f)
        {
            r1 = fastEnvelope / slowEnvelope;
            r2 = longEnvelope / slowEnvelope;
        }

        gain = powerOf (std::max (1.0f, r1), slowPower) * powerOf (std::max (1.0f, r2), longPower);
    }

    return gain * x * mix + (1.0f - mix) * x;
}
