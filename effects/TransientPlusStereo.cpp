#include "TransientPlusStereo.h"

#include <algorithm>

void TransientPlusStereo::process (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();

    if (numChannels >= 1)
        processChannel (left, block.getChannelPointer (0), block.getNumSamples());
    if (numChannels >= 2)
        processChannel (right, block.getChannelPointer (1), block.getNumSamples());
}

void TransientPlusStereo::processChannel (TransientPlusMono& m, float* samples, size_t numSamples) noexcept
{
    for (size_t i = 0; i < numSamples; ++i)
    {
        double x = samples[i];
        if (! std::isfinite (x))
            x = 0.0;

        const auto a = (float) m.attackStage.process (x, false, true, x);
        // The sustain stage is keyed by the unprocessed input, not by the attack stage's output.
        auto y = (float) m.sustainStage.process (a, false, true, x);

        if (m.clip)
            y = std::clamp (y, -1.0f, 1.0f);

        const auto g = m.outputGain.getNextValue();
        const auto mix = m.mix;
        samples[i] = (float) ((1.0 - (double) mix) * x + (double) (y * g * mix));
    }
}
