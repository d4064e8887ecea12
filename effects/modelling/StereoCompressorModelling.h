// Two compressor cores, left and right, keyed from their own channel, the mean of both, or a sidechain.
#pragma once

#include "AnalogCompressorV2.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    A stereo compressor: `compressors` first serves channel 0, last channel 1.

    Linked, both channels are keyed from (left + right) / 2 so that both get the same reduction;
    while the two cores are in step, one detector serves both (`AnalogCompressorV2::processLinkedPair`).
    `gainReductionMeter` is written once per block on the audio thread and read anywhere.
*/
class StereoCompressorModelling
{
public:
    /** Builds the two cores. [message or loader] allocates. */
    StereoCompressorModelling();

    /** Compresses channels 0 and 1 in place (further channels are left alone); `sidechain` may be
        null. [audio] no allocation. */
    void processBlock (juce::dsp::ProcessContextReplacing<float> context,
                       juce::dsp::ProcessContextReplacing<float>* sidechain);

    /** Requests core parameter `index` for both cores at once: they take it together at the start
        of the next block (or `applyPendingParameters`), so a linked pair never runs a block with
        the setting on one core only. [message or loader] no allocation. */
    void setParameter (int index, float value) noexcept { pending.set (index, value); }
    /** Gives both cores the settings requested through `setParameter`. [audio] */
    void applyPendingParameters() noexcept;

    std::atomic<bool> linked { false };
    std::atomic<float> gainReductionMeter { 0.0f };
    juce::OwnedArray<AnalogCompressorV2> compressors;

private:
    PendingParameters<AnalogCompressorV2::numParameters> pending;

    JUCE_DECLARE_NON_COPYABLE (StereoCompressorModelling)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
