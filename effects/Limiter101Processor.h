// Stereo look-ahead limiter of the dynamics chain, with a smoothed output ceiling.
#pragma once

#include "MonoLimiterV1.h"
#include "modelling/include_DeruvivurIZE.h"

#include <atomic>

/**
    Two `MonoLimiterV1` (channel 0 and 1) run inside an oversampler (factor 1 in this product), then
    a 20 ms smoothed ceiling gain over all channels. The look-ahead adds 512 samples of delay at
    44.1 kHz (a whole number of samples at every rate); `getLatencySamples` tells it, with the
    oversampler's, so the strip can be aligned with the others.

    Threads: `parameterChanged` on the message thread (or the kit loader's while audio is stopped),
    writing single atomics; `prepare` while audio is stopped; `process` on the audio thread.
*/
class Limiter101Processor
{
public:
    /** Builds both channels, ceiling 0 dB, sensitivity 50. [message or loader] allocates. */
    Limiter101Processor();

    /** "input", "release", "sensitivity", "soft", "ceiling", "power", "mloversampling"; other names
        and NaN values change nothing. [message or loader] no allocation. */
    void parameterChanged (const juce::String& name, float value);
    /** Prepares through the oversampler (whose hook prepares the channels and the ceiling) and keeps
        the channel count. [message or loader, audio suspended] allocates. */
    void prepare (juce::dsp::ProcessSpec spec);
    /** Limits the block through the oversampler. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** The delay of the limited signal at the host rate: look-ahead plus the oversampler's
        filters, in whole samples. [any] */
    int getLatencySamples() const noexcept;

    /** The oversampler's prepare hook: ceiling ramp and both channels for the rate.
        [message or loader, audio suspended] */
    void prepareOversampled (juce::dsp::ProcessSpec spec);
    /** The oversampler's process hook: both channels, then the ceiling (a steady ceiling as one
        multiplication, none at 1). [audio] no allocation. */
    void processOversampled (juce::dsp::ProcessContextReplacing<float> context);

    int numChannels = 1;
    std::atomic<bool> enabled { true };
    juce::dsp::Gain<float> ceiling;
    DeruvivurIZE::KelvaneDSP::AnalogOversampler oversampler;
    MonoLimiterV1 left;
    MonoLimiterV1 right;

    /** The ceiling gain (linear) the ceiling ramps to. [any] */
    std::atomic<float> ceilingTarget { 1.0f };

private:
    std::atomic<int> lookaheadSamples { 0 }; // at the host rate

    JUCE_DECLARE_NON_COPYABLE (Limiter101Processor)
};
