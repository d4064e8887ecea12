#include "ReverbSub.h"

#include <algorithm>

namespace ZoziDazu
{
ReverbSub::ReverbSub()
    : osc ([] (float x) { return juce::dsp::FastMathApproximations::sin (x); })
{
}

void ReverbSub::prepare (const juce::dsp::ProcessSpec& spec, float maximumDelay)
{
    delay.setMaximumDelayInSamples ((size_t) std::ceil (std::max (0.0f, maximumDelay)));

    // The stage never runs its oscillator block-wise, so it needs no ramp buffer.
    auto oscSpec = spec;
    oscSpec.maximumBlockSize = 1;
    osc.prepare (oscSpec);

    sampleRate = (float) spec.sampleRate;
    damping.reset (sampleRate, dampingCutoff);

    delayConversion = {};
    modulationConversion = {};
    tapConversions = {};
}

void ReverbSub::clearState() noexcept
{
    delay.clear();
    damping.state = 0.0f;
    damping.lastOutput = 0.0f;
}
} // namespace ZoziDazu
