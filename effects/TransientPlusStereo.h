// The transient shaper over a stereo block.
#pragma once

#include "TransientPlusMono.h"

/**
    Runs a left and a right `TransientPlusMono` (owned by the dynamics chain) over a block.

    Both stages of a channel key on its input through the same band filters, so one filtered copy
    of the input (and one 33.3 ms follower) serves the attack stage's audio and key and the sustain
    stage's key (and its audio too, while the attack stage hands the input on bit for bit and the
    sustain stage's filters hold the same state), and left and right run together in two double
    lanes; the output is the same, bit for bit, as running each stage's own `TransientDSP::process`,
    but for one shortcut: without an amount on either stage (none gliding) and with the sustain
    stage's filters in step, the output is the input (clipped, scaled and mixed as usual) and only
    the key chain and the followers run. The stages would give the input back within an ulp of the
    band's level (where the input is tiny against the band); within 1e-6 of full scale in any case.
    A channel whose stages are out of step (one was driven on its own) runs through the stages' own
    code.
*/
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
