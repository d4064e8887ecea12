/*
 * Stereo compression with two cores. Each block first hands queued parameters to both cores
 * together. It then sets the key: sidechain samples, the mean of left and right when linked, or
 * the core's own channel. When linked without a sidechain on a stereo block, `processLinkedPair`
 * may take the whole block; if it returns false, the per-sample loop runs instead. Finally the
 * cores' gain reductions (averaged for stereo) are published to the meter.
 */
#include "StereoCompressorModelling.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
StereoCompressorModelling::StereoCompressorModelling()
{
    compressors.add (new AnalogCompressorV2());
    compressors.add (new AnalogCompressorV2());
}

void StereoCompressorModelling::applyPendingParameters() noexcept
{
    // Both cores get the same index and value inside the same call, so neither runs a block on the
    // old setting.
    pending.apply ([this] (int index, float value)
                   {
                       for (auto* c : compressors)
                           c->applyParameter (index, value);
                   });
}

void StereoCompressorModelling::processBlock (juce::dsp::ProcessContextReplacing<float> context,
                                              juce::dsp::ProcessContextReplacing<float>* sidechain)
{
    applyPendingParameters();

    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numChannels == 0)
        return;

    // These are the two cores built in the constructor; the cores array always holds exactly those
    // two.
    auto& first = *compressors.getFirst();
    auto& last = *compressors.getLast();
    auto* left = block.getChannelPointer (0);
    auto* right = numChannels >= 2 ? block.getChannelPointer (1) : nullptr;

    const float* keyLeft = nullptr;
    const float* keyRight = nullptr;
    if (sidechain != nullptr)
    {
        const auto& keyBlock = sidechain->getInputBlock();
        const auto keySamples = keyBlock.getNumSamples();
        // A sidechain shorter than the block (or without channels) keys nothing.
        if (keyBlock.getNumChannels() >= 1 && keySamples >= numSamples)
            keyLeft = keyBlock.getChannelPointer (0);
        // A mono sidechain leaves `keyRight` null, so the right core is keyed with 0 in the loop
        // below.
        if (keyBlock.getNumChannels() >= 2 && keySamples >= numSamples)
            keyRight = keyBlock.getChannelPointer (1);
    }

    const bool isLinked = linked.load (std::memory_order_relaxed);
    const bool keyed = isLinked || sidechain != nullptr;
    // Set every block, so turning link off or removing the sidechain takes effect at the next
    // block.
    first.useKey = keyed;
    last.useKey = keyed;

    // Linked pairs in step share one detector; otherwise each core runs on its own.
    const bool shared = isLinked && sidechain == nullptr && right != nullptr
                        && first.processLinkedPair (last, left, right, numSamples);

    // The bound is zero when the shared detector already processed the block.
    for (size_t i = 0; i < (shared ? 0 : numSamples); ++i)
    {
        if (sidechain != nullptr)
        {
            first.keyValue = keyLeft != nullptr ? keyLeft[i] : 0.0f;
            if (right != nullptr)
                last.keyValue = keyRight != nullptr ? keyRight[i] : 0.0f;
        }
        else if (isLinked)
        {
            // Linked mono: the left core is keyed by its own input.
            if (right != nullptr)
                first.keyValue = last.keyValue = (left[i] + right[i]) * 0.5f;
            else
                first.keyValue = left[i];
        }

        left[i] = first.process (left[i]);
        if (right != nullptr)
            right[i] = last.process (right[i]);
    }

    // The meter is published once per block, not per sample.
    const auto reduction = right != nullptr ? (first.gainReduction + last.gainReduction) * 0.5f
                                            : first.gainReduction;
    gainReductionMeter.store (reduction, std::memory_order_relaxed);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
