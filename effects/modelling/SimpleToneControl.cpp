/*
 * Tilt tone control. `setParameter` stores a clamped target in an atomic. `process` reads that
 * target, retargets the linear ramp when it changed, and adds the tilted high/low split of the 600
 * Hz one-pole to the input. `reset` sizes the ramp for the rate and snaps it to the current
 * target.
 */
#include "SimpleToneControl.h"

namespace DeruvivurIZE::KelvaneDSP
{
SimpleToneControl::SimpleToneControl()
{
    // Uses the default 44100 so the ramp (881 samples) and the one-pole are set before any
    // `prepare`.
    reset (sampleRate);
}

void SimpleToneControl::reset (float fs)
{
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    // 20 ms with the float 0.02 widened (0.0199999996): 881 samples at 44.1 kHz.
    rampLength = (int) std::min (std::floor ((double) 0.02f * (double) sampleRate), 1.0e8);
    tone.reset (rampLength);
    tone.setCurrentAndTargetValue (toneTarget.load (std::memory_order_relaxed));
    lowPass.reset (sampleRate, 600.0f);
}

float SimpleToneControl::process (float x)
{
    if (! std::isfinite (x))   // a bad sample must not stick in the one-pole
        x = 0.0f;

    const auto target = toneTarget.load (std::memory_order_relaxed);

    // Retargeting only on a change keeps a running ramp from restarting every sample.
    if (target != tone.getTargetValue())
        tone.setTargetValue (target);

    const auto t = 2.0f * (tone.getNextValue() - 0.5f);
    const auto lp = lowPass.processSampleLP (x);
    return x + t * ((x - lp) - lp);
}

void SimpleToneControl::setParameter (int index, float value)
{
    // A NaN is dropped and the previous target stays; infinities clamp to 0 or 1.
    if (index == toneParameter && ! std::isnan (value))
        toneTarget.store (juce::jlimit (0.0f, 1.0f, value), std::memory_order_relaxed);
}
} // namespace DeruvivurIZE::KelvaneDSP
