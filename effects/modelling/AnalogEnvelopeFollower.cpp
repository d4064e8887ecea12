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
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
