// The tube model for a left and a right channel.
#pragma once

#include "NonLinearBasic.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/** Two `NonLinearBasic` channels sharing their settings. */
class NonLinearBasicStereo
{
public:
    /** Prepares both channels for a sample rate. [message or loader, audio suspended] */
    void reset (float newSampleRate);
    /** Bias of both channels, raw and smoothed target. [message or loader] */
    void setBias (float b);
    /** Grid voltage of both channels, raw and smoothed target. [message or loader] */
    void setGrid (float g);
    /** n samples of left through the left channel and, when not null, of right through the right
        one, in place, in the two lanes of one vector. [audio] no allocation. */
    void process (float* leftSamples, float* rightSamples, int n) noexcept;

    float sampleRate = 44100.0f;
    NonLinearBasic left;
    NonLinearBasic right;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
