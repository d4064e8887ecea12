// Four-band equaliser per channel: three peaks and a high shelf, flat at 0 dB.
#pragma once

#include "Filter.h"
#include "StereoProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Bands 1 to 3 are peak filters, band 4 a high shelf, each a left/right pair of `Filter`s, all
    starting at 20000 Hz, Q 0.7, 0 dB (a flat response). Used as pre- and de-emphasis around a
    nonlinear stage: the de-emphasis takes the same frequencies and Q with negated gains.

    A peak or shelf at exactly 0 dB is H(z) = 1, so `process` skips such bands (the drum
    compressor's emphasis is flat throughout). Change the bands through `setBandParameter`, which
    keeps that record; `bandFlat` is written on the message thread and read by `process`.
*/
class EQ4band
{
public:
    /** Builds the bands flat. [message or loader] allocates. */
    EQ4band();

    /** Runs band 1 over the block, then bands 2, 3 and 4; channel 0 through each band's first filter,
        channel 1 (when present) through its last. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** Sets `Filter` parameter `index` on both filters of band 1 to 4 (others ignored). [message or loader] */
    void setBandParameter (int band, int index, float value);
    /** The emphasis keys "B1Freq", "B2Freq", "B3Freq", "HSFreq" (bands 1 to 4), and likewise "...Q"
        and "...Gain": the frequency and Q on both equalisers, the gain on `pre` and negated on `de`.
        False for any other name. [message or loader] */
    static bool setEmphasisKey (EQ4band& pre, EQ4band& de, const juce::String& name, float value);
    /** Takes the sample rate on all eight filters; their state stays. [message or loader] */
    void reset (float sampleRate);
    /** Zeroes the state of all eight filters. [message or loader, audio suspended] */
    void clear();
    /** Band 1 to 4, or nullptr. [any] */
    StereoProcessor<Filter>* getBand (int band) noexcept;

    StereoProcessor<Filter> band1, band2, band3, band4;

    /** Per band: true while both filters are a peak or shelf at 0 dB. [any] */
    std::atomic<bool> bandFlat[4] { { true }, { true }, { true }, { true } };

private:
    JUCE_DECLARE_NON_COPYABLE (EQ4band)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
