/*
 * Slew-limited follower. `reset` derives the 81 Hz one-pole coefficients and the per-sample rise
 * and fall steps from the rate and the attack and release times. `processSample` moves the
 * follower by at most one step; `_processSample` returns the input minus the follower.
 */
#include "TweakIRProc.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace
{
// A NaN or infinity falls back to 0.5, giving the same steps as the defaults.
float tweakStepTime (float t) noexcept
{
    return std::isfinite (t) ? std::clamp (t, 0.0f, 100.0f) : 0.5f;
}
} // namespace

TweakIRProc::TweakIRProc()
{
    reset (44100.0f, 0.5f, 0.5f);
}

void TweakIRProc::reset (float fs, float attack, float release) noexcept
{
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    omega = cutoff * 6.2831855f;
    a = 1.0f / (3.0f * sampleRate + omega);
    b = (3.0f * sampleRate - omega) * a;
    c = a * omega;
    inverseSampleRate = 1.0f / sampleRate;

    const auto base = 10000.0f * inverseSampleRate;
    // base times 0.00001^t: at 44.1 kHz, t = 0 gives 0.2268 per sample, t = 0.5 gives 0.000717,
    // and t = 1 gives 0.00000227.
    riseStep = base * std::pow (0.00001f, tweakStepTime (attack));
    fallStep = base * std::pow (0.00001f, tweakStepTime (release));
}

void TweakIRProc::_reset (float fs, float attack, float release) noexcept
{
    reset (fs, attack, release);
}

float TweakIRProc::processSample (float x) noexcept
{
    if (! std::isfinite (x))   // a bad sample must not stick in the follower
        x = 0.0f;

    // Clamping to x keeps the follower from overshooting the input when the gap is smaller than a
    // step.
    if (x > follower)
        follower = std::min (x, follower + riseStep);
    else if (x < follower)
        follower = std::max (x, follower - fallStep);

    output = follower;
    return output;
}

float TweakIRProc::_processSample (float x) noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;

    // Reads the follower after this sample's move, so the residual is zero once the follower has
    // caught up.
    return x - processSample (x);
}
} // namespace DeruvivurIZE
