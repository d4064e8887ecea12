// The drum compressor: pre-emphasis, a linked stereo compressor, de-emphasis.
#pragma once

#include "EQ4band.h"
#include "StereoCompressorModelling.h"

#include <juce_dsp/juce_dsp.h>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Stereo compressor engine with optional emphasis equalisers around it. Settings arrive by name
    (`parameterChanged`); the compressor keys map to the core's numbered parameters.
*/
class AnalogCompressorModel
{
public:
    /** Builds the engine and prepares it for 44100 Hz, 512 samples, one channel.
        [message or loader] allocates. */
    AnalogCompressorModel();

    /** Takes the sample rate on every filter and both compressor cores. [message or loader, audio suspended] */
    void prepare (juce::dsp::ProcessSpec spec);
    /** Sets a named setting; names that match no key change nothing. [message or loader] no allocation. */
    void parameterChanged (const juce::String& name, float value);
    /** Emphasis (when enabled), compressor, de-emphasis over channels 0 and 1. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** The core's parameter index of a key, or -1. [any] */
    static int indexOfKey (const juce::String& name) noexcept;

    bool emphasisEnabled = true;
    EQ4band preEmphasis;
    EQ4band deEmphasis;
    StereoCompressorModelling stereoCompressor;

private:
    JUCE_DECLARE_NON_COPYABLE (AnalogCompressorModel)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
