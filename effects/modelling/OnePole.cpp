/*
 * Designs a one-pole low-pass from a rate and a frequency, hands its two coefficients to the audio
 * side through a ParameterHandover and steps it one sample at a time; the high-pass subtracts that
 * same step from the input, so both outputs share one state.
 */
#include "OnePole.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
OnePole::OnePole()
{
    reset (44100.0f, 81.0f);
    // Fills every slot, so the reader starts on this design with nothing pending.
    coefficients.setAll ({ b, c });
}

void OnePole::reset (float newSampleRate, float newFrequency)
{
    // A rate that is not positive or a frequency that is not a number would make b leave (-1, 1].
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;

    if (! std::isnan (newFrequency))
        frequency = std::clamp (newFrequency, 0.0f, 20000.0f);

    // At 44100 Hz and 81 Hz: omega 508.94, a 7.53e-6, b 0.99234, c 0.003832; 2c equals 1 - b, so
    // DC passes at unity.
    omega = frequency * 6.2831855f;
    a = 1.0f / (3.0f * sampleRate + omega);
    b = (3.0f * sampleRate - omega) * a;
    c = a * omega;
    coefficients.publish ({ b, c });
}

void OnePole::reset (float newSampleRate)
{
    reset (newSampleRate, frequency);
}

float OnePole::step (float x) noexcept
{
    const auto& k = coefficients.read();
    const auto y = k.b * state + k.c * (x + x);
    state = y;
    lastOutput = y;
    return y;
}

float OnePole::processSampleLP (float x, float) noexcept
{
    return step (x);
}

float OnePole::processSampleHP (float x, float) noexcept
{
    return x - step (x);
}

void OnePole::clear()
{
    omega = a = b = c = 0.0f;
    state = lastOutput = 0.0f;
    sampleRate = 44100.0f;
    coefficients.setAll ({ 0.0f, 0.0f });
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
