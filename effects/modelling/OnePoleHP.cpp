/*
 * Runs the one-pole as a high-pass: the stored rate and frequency feed the OnePole design, and
 * each sample leaves as the input minus the low-pass.
 */
#include "OnePoleHP.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE::KelvaneDSP
{
OnePoleHP::OnePoleHP()
{
    reset (sampleRate);
}

void OnePoleHP::reset (float fs)
{
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    onePole.reset (sampleRate, frequency);
}

float OnePoleHP::process (float x)
{
    if (! std::isfinite (x))   // a bad sample must not stick in the state
        x = 0.0f;

    return onePole.processSampleHP (x);
}

void OnePoleHP::setParameter (int index, float value)
{
    // Only index 0 sets the frequency, clamped to 1..20000 Hz; every call still redesigns.
    if (index == 0 && ! std::isnan (value))
        frequency = std::clamp (value, 1.0f, 20000.0f);

    reset (sampleRate);
}
} // namespace DeruvivurIZE::KelvaneDSP
