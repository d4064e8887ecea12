#include "QuickSwitch.h"

#include <cmath>

void QuickSwitch::prepare (float newSampleRate)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;
    fade.reset ((int) std::floor (newSampleRate * fadeSeconds));
}

void QuickSwitch::requestSwitch() noexcept
{
    switchRequested.store (true, std::memory_order_release);
}

void QuickSwitch::process (juce::dsp::ProcessContextReplacing<float> context)
{
    // The fade's target is set here, on the audio thread, so the smoother is never shared.
    if (switchRequested.exchange (false, std::memory_order_acquire))
        fade.setTargetValue (0.0f);   // unchanged when already fading out

    // At rest the gain is exactly 1: nothing to do.
    if (! fade.isSmoothing() && fade.getTargetValue() == 1.0f && fade.getCurrentValue() == 1.0f)
        return;

    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    auto* left = numChannels >= 1 ? block.getChannelPointer (0) : nullptr;
    auto* right = numChannels >= 2 ? block.getChannelPointer (1) : nullptr;

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto g = fade.getNextValue();

        if (left != nullptr)
            left[i] *= g;
        if (right != nullptr)
            right[i] *= g;

        if (g == 0.0f && fade.getTargetValue() == 0.0f)
        {
            if (callback)
                callback();
            fade.setTargetValue (1.0f);
        }
    }
}
