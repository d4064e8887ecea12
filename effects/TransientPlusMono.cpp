/*
 * Prepares one channel's two stages: the constructor gives the sustain stage its 333.3 ms follower
 * and resets at 44100 Hz, then reset sets both stages to the rate.
 */
#include "TransientPlusMono.h"

#include <cmath>

TransientPlusMono::TransientPlusMono()
{
    sustainStage.fastFollower.time = 333.3;
    reset (44100.0f);
}

void TransientPlusMono::reset (float sampleRate)
{
    // A NaN, infinite, zero or negative rate is ignored, and every setting and state stays as it
    // was.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0f))
        return;

    attackStage.reset (sampleRate);
    sustainStage.reset (sampleRate);
    if (sampleRate != preparedRate)
    {
        attackStage.clearState();
        sustainStage.clearState();
        preparedRate = sampleRate;
    }
    outputGain.reset ((int) std::floor (sampleRate * 0.02f));
}
