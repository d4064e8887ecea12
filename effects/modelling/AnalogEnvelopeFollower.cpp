#include "AnalogEnvelopeFollower.h"
#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
void AnalogEnvelopeFollower::updateAttack() noexcept
{
    attackCoef = DynamicsMath::fastTimeCoefficient (timeConstantFactor, attackMs, sampleRate);
}

void AnalogEnvelopeFollower::updateRelease() noexcept
{
    releaseCoef = DynamicsMath::fastTimeCoefficient (timeConstantFactor, releaseMs, sampleRate);
}

void AnalogEnvelopeFollower::updateHold() noexcept
{
    // Negative, NaN or absurd hold times give no hold or at most about six hours at 48 kHz.
    const double samples = (double) holdMs * 0.001 * (double) sampleRate;
    holdSamples = samples > 0.0 ? (int) std::min (samples, 1.0e9) : 0;
}

void AnalogEnvelopeFollower::updateCoefficients() noexcept
{
    updateAttack();
    updateRelease();
    updateHold();
}

void AnalogEnvelopeFollower::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    rmsSampleRate = newSampleRate;
    // A one-pole at 100 Hz (2 pi 100 = 628.31854) smooths the squared input.
    rmsCoef = 1.0f - std::exp (-628.31854f / newSampleRate);
    rmsState = 0.0f;
    updateCoefficients();
    state = 0.0f;
}

float AnalogEnvelopeFollower::processSingleSample (float x, float curve, float releaseMod,
                                                   float releaseModAmount) noexcept
{
    float rc = releaseOverride > 0.0f ? releaseOverride : releaseCoef;
    rc = (float) ((double) rc + (double) releaseModAmount * (double) releaseMod * 0.001);
    // Release modulation must not push the pole outside the unit circle.
    rc = std::clamp (rc, 0.0f, 1.0f);

    if (detectionMode == 2)
    {
        rmsState = (x * x - rmsState) * rmsCoef + rmsState;
        x = std::sqrt (rmsState);
    }
    else if (detectionMode == 0 || detectionMode == 1)
    {
        x = std::abs (x);
    }

    if (logDomain)
    {
        if (state > x)
        {
            state = state * attackCoef + (1.0f - attackCoef) * x;
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            state = state * rc + (1.0f - rc) * x;
        }
    }
    else
    {
        if (x > state)
        {
            state = (state - x) * attackCoef + x;
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else if (linearRelease)
        {
            state = std::clamp (state - std::abs (1.0f - releaseCoef), 0.0f, 1.0f);
        }
        else
        {
            state = (state - x) * rc + x;
        }
    }

    // A non-finite detector input must not stick in the state.
    if (! std::isfinite (state))
        state = 0.0f;

    output = state;
    return curve != 1.0f ? std::pow (state, curve) : state;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
