// Tilt tone control around 600 Hz.
#pragma once

#include "OnePole.h"
#include "SingleSampleProcess.h"

#include <atomic>

namespace DeruvivurIZE::KelvaneDSP
{
/** Tilt control: with lp the 600 Hz one-pole low-pass of x and t = 2 (tone - 0.5),
        out = x + t ((x - lp) - lp).
    Tone 0.5 is the identity, 1 gives twice the high-pass part (+6 dB at the top, nothing at DC),
    0 twice the low-pass part. The tone moves linearly over floor (0.02 fs) samples, 0.02 being the float widened to double
    (881 at 44.1 kHz).

    Threads: setParameter stores the target in an atomic; process starts the ramp towards it. */
class SimpleToneControl : public SingleSampleProcess
{
public:
    /** The index of `setParameter`. */
    enum Parameter
    {
        toneParameter = 0
    };

    SimpleToneControl();

    /** Ramp length and one-pole for the rate; the tone jumps to its target.
        [message or loader, audio suspended] */
    void reset (float sampleRate) override;
    /** One sample; NaN or infinite input counts as 0. [audio] no allocation. */
    float process (float x) override;
    /** 0: the tone's target, kept in [0, 1] (NaN ignored). [any] */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    float getCurrentTone() const noexcept   { return tone.getCurrentValue(); }
    int getRampLength() const noexcept      { return rampLength; }

private:
    std::atomic<float> toneTarget { 0.5f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> tone { 0.5f };
    int rampLength = 0;
    float sampleRate = 44100.0f;
    OnePole lowPass;
};
} // namespace DeruvivurIZE::KelvaneDSP
