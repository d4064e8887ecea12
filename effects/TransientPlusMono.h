// One channel of the transient shaper: an attack stage and a sustain stage in series.
#pragma once

#include "TransientDSP.h"

/**
    The attack stage compares a 0.8 ms envelope with a 33.3 ms one (boosts or cuts onsets), the
    sustain stage a 333.3 ms envelope with the 33.3 ms one (boosts or cuts decays). Both listen to
    the unprocessed input.
*/
class TransientPlusMono
{
public:
    /** Builds both stages and resets at 44100 Hz. [message or loader] */
    TransientPlusMono();

    /** Takes the sample rate: follower coefficients, filter designs and the 20 ms output ramp;
        follower and filter states are kept at the same rate and cleared at a new one. [message or loader]
        while audio is stopped. */
    void reset (float sampleRate);

    bool clip = true;
    float mix = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f };
    TransientDSP attackStage;
    TransientDSP sustainStage;

private:
    float preparedRate = 44100.0f;
};
