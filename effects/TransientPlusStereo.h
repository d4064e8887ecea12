// The transient shaper over a stereo block.
#pragma once

#include "TransientPlusMono.h"

/** Runs a left and a right `TransientPlusMono` (owned by the dynamics chain) over a block. */
class TransientPlusStereo
{
public:
    TransientPlusStereo (TransientPlusMono& leftChannel, TransientPlusMono& rightChannel) noexcept
        : left (leftChannel), right (rightChannel)
    {
    }

    /** Channel 0 through the left channel and, when present, channel 1 through the right; further
        channels are left alone. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** One channel's samples through one mono shaper. [audio] no allocation. */
    static void processChannel (TransientPlusMono& shaper, float* samples, size_t numSamples) noexcept;

private:
    TransientPlusMono& left;
    TransientPlusMono& right;
};
