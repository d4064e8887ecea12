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
