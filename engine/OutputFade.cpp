/*
 * Ramps a block's gain between full scale and silence on the audio thread, following a numbered
 * request that the loader sets and clears. process() moves gain linearly by one rampSamples step
 * per sample and records in silentFor which request it silenced. isSilent() compares that record
 * with the live request, so a report for an older request counts for nothing.
 */
#include "OutputFade.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

int OutputFade::rampSamples (double sampleRate) noexcept
{
    // NaN fails the > test as well as isfinite.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return 1;
    // At 48000 Hz: 0.008 × 48000 = 384 samples.
    return (int) juce::jlimit (1.0, 1.0e7, std::round (rampSeconds * sampleRate));
}

void OutputFade::requestFadeOut() noexcept
{
    // Never 0, which means no request.
    if (++requestsMade == 0)
        ++requestsMade;
    request.store (requestsMade, std::memory_order_release);
}

void OutputFade::endFadeOut() noexcept
{
    request.store (0, std::memory_order_release);
}

bool OutputFade::isSilent() const noexcept
{
    const auto current = request.load (std::memory_order_acquire);
    return current != 0 && silentFor.load (std::memory_order_acquire) == current;
}

void OutputFade::process (float* const* channels, int numChannels, int numSamples, double sampleRate) noexcept
{
    const auto current = request.load (std::memory_order_acquire);
    const float target = current != 0 ? 0.0f : 1.0f;
    // Already at the target: a silent target still clears the block and reports silence.
    if (gain == target || numSamples <= 0)
    {
        if (target == 0.0f)
        {
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::clear (channels[c], numSamples);
            silentFor.store (current, std::memory_order_release);
        }
        return;
    }

    // Linear in gain: full scale to silence in rampSamples, whatever gain it starts from.
    // Within half a step of the end it is the end, so rounding never adds a sample.
    const float step = 1.0f / (float) rampSamples (sampleRate);
    for (int i = 0; i < numSamples; ++i)
    {
        if (target == 0.0f)
            gain = gain - step < 0.5f * step ? 0.0f : gain - step;
        else
            gain = gain + step > 1.0f - 0.5f * step ? 1.0f : gain + step;
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
    }

    if (gain == 0.0f && target == 0.0f)
        silentFor.store (current, std::memory_order_release);
}

void OutputFade::jumpToTarget() noexcept
{
    const auto current = request.load (std::memory_order_acquire);
    gain = current != 0 ? 0.0f : 1.0f;
    if (current != 0)
        silentFor.store (current, std::memory_order_release);
}
