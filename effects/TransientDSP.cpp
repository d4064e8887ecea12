#include "TransientDSP.h"

#include <algorithm>
#include <cmath>
#include <utility>

void TransientDSP::Follower::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const double samples = time * sampleRate / 1000.0;
    const double p = samples > 0.0 ? std::exp (-1.0 / samples) : 0.0;
    minusP = -p;
    oneMinusP = 1.0 - p;
}

TransientDSP::TransientDSP()
{
    slowFollower.time = 33.3;
    fastFollower.time = 0.8;
    reset (44100.0);
}

void TransientDSP::reset (double newSampleRate)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
        return;

    slowFollower.setSampleRate (newSampleRate);
    fastFollower.setSampleRate (newSampleRate);
    amountSmoother.reset ((int) std::floor (newSampleRate * 0.02));
    settleAmount = true;

    // The low-pass is kept only while its corner lies below Nyquist (0.499 fs is as high as a biquad
    // corner can be designed).
    lowPassActive = lowPassFrequency < 0.499 * newSampleRate;

    highPassDesign.reset (newSampleRate);
    lowPassDesign.reset (newSampleRate);
    highPass = { highPassDesign.b0, highPassDesign.b1, highPassDesign.b2, highPassDesign.a1, highPassDesign.a2 };
    lowPass = { lowPassDesign.b0, lowPassDesign.b1, lowPassDesign.b2, lowPassDesign.a1, lowPassDesign.a2 };
}

void TransientDSP::clearState() noexcept
{
    slowState = fastState = 0.0;
    for (auto* f : { &hpAudio, &lpAudio, &hpKey, &lpKey })
        f->clearState();
}

double TransientDSP::process (double input, bool returnGain, bool useKey, double key)
{
    if (! std::isfinite (input))
        input = 0.0;
    if (! useKey || ! std::isfinite (key))
        key = input;

    auto y = hpAudio.process (highPass, input);
    auto k = hpKey.process (highPass, key);
    if (lowPassActive)
    {
        y = lpAudio.process (lowPass, y);
        k = lpKey.process (lowPass, k);
    }

    const auto a = std::abs (k);

    slowState = slowFollower.oneMinusP * a - slowFollower.minusP * slowState;
    fastState = fastFollower.oneMinusP * a - fastFollower.minusP * fastState;
    const auto slow = std::sqrt (slowState);
    const auto fast = std::sqrt (fastState);

    const auto r = fast / (slow + 0.000001);
    // The amount glides over 20 ms: a step would click.
    followAmount();
    const auto g = gainFor (r, amountSmoother.getNextValue());

    if (returnGain)
        return g;

    return g * y + (input - y);
}

void TransientDSP::followAmount() noexcept
{
    const auto target = amount.load (std::memory_order_relaxed);
    const auto usable = std::isfinite (target) ? target : 0.0;
    if (std::exchange (settleAmount, false))
        amountSmoother.setCurrentAndTargetValue (usable);
    amountSmoother.setTargetValue (usable);
}

bool TransientDSP::isAtRest() const noexcept
{
    // Without an amount the gain is exactly 1, whatever the followers hold.
    const bool noAmount = amount.load (std::memory_order_relaxed) == 0.0 && ! amountSmoother.isSmoothing()
                          && amountSmoother.getCurrentValue() == 0.0;
    // The ratio is sqrt (fast) / (sqrt (slow) + 1e-6): follower states of 1e-26 (roots of 1e-13)
    // move it by 1e-7 of itself.
    constexpr double followerRest = 1.0e-26;
    return noAmount || (std::abs (slowState) <= followerRest && std::abs (fastState) <= followerRest);
}
