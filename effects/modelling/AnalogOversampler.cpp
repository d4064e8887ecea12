/*
 * Wraps the owner's processing in a chain of 2x half-band stages chosen by the atomic
 * `oversamplingIndex`, and rebuilds that chain only when the index, sample rate or block size
 * changes. `prepare` records the host spec and builds the chain. `process` runs the hook at the
 * current factor. When the requested index differs, `process` fades to zero over 200 ms, rebuilds
 * through `updateOversampling` at silence, then fades back up. `currentIndex` starts at -1, so
 * `process` does nothing until a successful prepare has built the chain; each rebuild publishes
 * the latency atomically and through `latencyHook`.
 */
#include "AnalogOversampler.h"

#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
AnalogOversampler::AnalogOversampler() = default;

AnalogOversampler::~AnalogOversampler()
{
    oversampling.reset();
    prepareHook = nullptr;
    processHook = nullptr;
    latencyHook = nullptr;
}

int AnalogOversampler::requestedIndex() const noexcept
{
    // The index comes from another thread and may be out of range; clamping it keeps
    // `factors[index]` in bounds.
    return juce::jlimit (0, maximumIndex, oversamplingIndex.load (std::memory_order_relaxed));
}

void AnalogOversampler::prepare (juce::dsp::ProcessSpec newSpec)
{
    // A spec with no channels or with a non-finite or non-positive rate is ignored, and the
    // previous setup stays.
    if (newSpec.numChannels == 0 || ! (std::isfinite (newSpec.sampleRate) && newSpec.sampleRate > 0.0))
        return;

    // The ramp is 0.2 s at the new rate, for example 9600 steps at 48 kHz.
    fade.reset ((int) std::floor (newSpec.sampleRate * 0.2));
    latencyDelay.prepare (newSpec);
    spec = newSpec;

    // `lastSampleRate` starts at -1, so the first prepare always rebuilds. `updateOversampling`
    // runs before the `last` values are updated, so its own `unchanged` check still sees the
    // change.
    if (newSpec.sampleRate != (double) lastSampleRate || (int) newSpec.maximumBlockSize != lastBlockSize)
    {
        updateOversampling();
        lastSampleRate = (float) newSpec.sampleRate;
        lastBlockSize = (int) newSpec.maximumBlockSize;
    }
}

void AnalogOversampler::updateOversampling()
{
    if (spec.numChannels == 0)
        return;

    const auto index = requestedIndex();

    const bool unchanged = index == currentIndex && (double) lastSampleRate == spec.sampleRate
                        && lastBlockSize == (int) spec.maximumBlockSize && oversampling != nullptr;

    if (! unchanged)
    {
        using Oversampling = juce::dsp::Oversampling<float>;
        oversampling.reset();
        // The chain is built with no stages and the maximum-quality flag on; at index 0 it stays
        // empty and reports no latency.
        oversampling = std::make_unique<Oversampling> (spec.numChannels, 0,
                                                       Oversampling::filterHalfBandFIREquiripple, true, false);

        if (index > 0)
        {
            oversampling->clearOversamplingStages();

            // Widths 0.1 up and 0.12 down (halved for the first stage); stop-bands -99 + 11 i and
            // -85 + 11 i dB.
            for (int i = 0; i < index; ++i)
            {
                // For index 3 the stages are (0.05, -99, 0.06, -85), (0.1, -88, 0.12, -74) and
                // (0.1, -77, 0.12, -63).
                const auto scale = i == 0 ? 0.5f : 1.0f;
                oversampling->addOversamplingStage (Oversampling::filterHalfBandFIREquiripple,
                                                    0.1f * scale, -99.0f + 11.0f * (float) i,
                                                    0.12f * scale, -85.0f + 11.0f * (float) i);
            }
        }

        oversampling->initProcessing (spec.maximumBlockSize);
        oversampling->reset();

        const auto latency = oversampling->getLatencyInSamples();
        latencySamples.store ((int) std::lround (latency), std::memory_order_relaxed);
        if (latencyHook)
            latencyHook (latency);
        // The owner's latency delay line holds at most 4096 samples, so the delay is clamped to
        // that.
        latencyDelay.setDelay (juce::jlimit (0.0f, (float) latencyDelay.getMaximumDelayInSamples(), latency));
    }

    if (prepareHook)
    {
        // For example, 44.1 kHz at index 2 with 512-sample blocks gives the hook 176.4 kHz and
        // 2048 samples.
        const auto factor = factors[index];
        prepareHook ({ spec.sampleRate * factor,
                       (juce::uint32) ((float) spec.maximumBlockSize * (float) factor),
                       spec.numChannels });
    }

    currentIndex = index;
}

void AnalogOversampler::processOversampled (juce::dsp::ProcessContextReplacing<float> context)
{
    // The hook gets the caller's block as it is: no pieces and no channel limit.
    if (currentIndex == 0)
    {
        processHook (context);
        return;
    }

    if (oversampling == nullptr || spec.maximumBlockSize == 0)
        return;

    // The stages hold buffers for the prepared channel count and block size: larger blocks go
    // through in pieces, extra channels pass unchanged.
    auto& block = context.getOutputBlock();
    const auto channels = juce::jmin (block.getNumChannels(), (size_t) spec.numChannels);
    auto usable = block.getSubsetChannelBlock (0, channels);

    for (size_t start = 0; start < usable.getNumSamples(); start += spec.maximumBlockSize)
    {
        // A 1000-sample block with a 512-sample maximum goes through as 512 then 488.
        const auto length = juce::jmin ((size_t) spec.maximumBlockSize, usable.getNumSamples() - start);
        auto piece = usable.getSubBlock (start, length);
        // `oversampledBlock` views the oversampler's internal buffer and is valid until the next
        // `processSamplesUp`.
        oversampledBlock = oversampling->processSamplesUp (piece);
        processHook (juce::dsp::ProcessContextReplacing<float> (oversampledBlock));
        oversampling->processSamplesDown (piece);
    }
}

void AnalogOversampler::process (juce::dsp::ProcessContextReplacing<float> context)
{
    if (! processHook || currentIndex < 0)
        return;

    auto& block = context.getOutputBlock();
    if (block.getNumChannels() == 0 || block.getNumSamples() == 0)
        return;

    // The target check starts the fade-out once per switch and does not restart a ramp that is
    // already running.
    if (requestedIndex() != currentIndex && fade.getTargetValue() != 0.0f)
        fade.setTargetValue (0.0f);

    processOversampled (context);

    // Nothing to fade at rest.
    if (! fade.isSmoothing() && fade.getTargetValue() == 1.0f)
        return;

    // The fade is applied to channels 0 and 1 only.
    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const auto g = fade.getNextValue();
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;

        // Once the gain is at zero, the chain is rebuilt. The rest of this block, which was
        // processed at the old factor, ramps up from silence.
        if (g == 0.0f && fade.getTargetValue() == 0.0f)
        {
            updateOversampling();
            fade.setTargetValue (1.0f);
        }
    }
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
