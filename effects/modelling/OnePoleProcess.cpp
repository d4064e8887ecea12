/*
 * Wraps a OnePole as a per-sample processor whose flag picks the low-pass output or the input
 * minus it; rate and frequency are stored here, and every change redesigns the filter while its
 * state stays.
 */
#include "OnePoleProcess.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE::KelvaneDSP
{
OnePoleProcess::OnePoleProcess (bool highPassOutput, float initialFrequency)
    : highPass (highPassOutput), frequency (initialFrequency)
{
    reset (sampleRate);
}

void OnePoleProcess::reset (float fs)
{
    // An invalid rate keeps the stored one, yet the filter is still redesigned.
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    onePole.reset (sampleRate, frequency);
}

float OnePoleProcess::process (float x)
{
    if (! std::isfinite (x))   // a bad sample must not stick in the state
        x = 0.0f;

    return highPass ? onePole.processSampleHP (x) : onePole.processSampleLP (x);
}

void OnePoleProcess::setParameter (int index, float value)
{
    if (index == frequencyParameter && ! std::isnan (value))
        frequency = std::clamp (value, 1.0f, 20000.0f);

    reset (sampleRate);
}
} // namespace DeruvivurIZE::KelvaneDSP
