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

    for (auto* f : { &hpAudio, &lpAudio, &hpKey, &lpKey })
        f->reset (newSampleRate);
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

    auto y = hpAudio.filter (input);
    auto k = hpKey.filter (key);
    if (lowPassActive)
    {
        y = lpAudio.filter (y);
        k = lpKey.filter (k);
    }

    const auto a = std::abs (k);

    slowState = slowFollower.oneMinusP * a - slowFollower.minusP * slowState;
    fastState = fastFollower.oneMinusP * a - fastFollower.minusP * fastState;
    const auto slow = std::sqrt (slowState);
    const auto fast = std::sqrt (fastState);

    const auto r = fast / (slow + 0.000001);
    // The amount glides over 20 ms: a step would click.
    const auto target = amount.load (std::memory_order_relaxed);
    if (std::exchange (settleAmount, false))
        amountSmoother.setCurrentAndTargetValue (std::isfinite (target) ? target : 0.0);
    amountSmoother.setTargetValue (std::isfinite (target) ? target : 0.0);
    const auto amt = amountSmoother.getNextValue();
    // max (1, r)^amount: exactly 1 without an amount or without a rise (log 1 = 0, e^0 = 1).
    auto g = (amt == 0.0 || ! (r > 1.0)) ? 1.0 : std::exp (std::log (r) * amt);

    if (squareGain)
        g = g * g;
    if (curve != 1.0)
        g = std::pow (g, curve);

    // Limited to 0..10 (+20 dB); an undefined gain leaves the signal alone.
    g = std::isnan (g) ? 1.0 : (g < 0.0 ? 0.0 : std::min (g, 10.0));

    if (returnGain)
        return g;

    return g * y + (input - y);
}
