// Tube preamp: pre-emphasis, two tube stages per channel, de-emphasis.
#pragma once

#include "EQ4band.h"
#include "NonLinearBasicStereo.h"
#include "StereoBiquadCascade.h"

#include <juce_dsp/juce_dsp.h>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    The saturating stage of the tape: `preEmphasis` shapes the spectrum before the tubes and
    `deEmphasis` (same frequencies and Q, negated gains) restores it afterwards, so the
    emphasis only changes which frequencies saturate first. The equalisers' bands that are not
    flat run per block as one cascade each, with the coefficients read once per block.
*/
class AnalogPreamp
{
public:
    /** [message or loader] allocates. */
    AnalogPreamp() = default;

    /** Sets a named setting; names that match no key change nothing. NaN values are ignored.
        [message or loader] no allocation. */
    void parameterChanged (const juce::String& name, float value);
    /** Takes the sample rate on every filter and both tube channels; the emphasis filters start from
        silence. [message or loader, audio suspended] */
    void prepare (juce::dsp::ProcessSpec spec);
    /** Emphasis, tubes on channels 0 and 1, de-emphasis. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);
    /** The pre-emphasis bands that are not flat, designed for a sample rate, as cascade sections
        for an owner that runs them itself (see `runPreEmphasis`). [message or loader] allocates. */
    StereoBiquadCascade::Design preEmphasisDesignAt (float sampleRate);

    /** False: `process` leaves the pre-emphasis out, because the owner has run it already (at
        this rate, as part of its own cascade). [audio] set before each `process`. */
    bool runPreEmphasis = true;

    EQ4band preEmphasis;
    EQ4band deEmphasis;
    NonLinearBasicStereo tubes;

private:
    /** Hands the bands of both equalisers that are not flat to the block cascades. [message or loader] one writer at a time */
    void designEmphasis() noexcept;

    // The equalisers hold the designs; these run them per block, both channels together.
    StereoBiquadCascade preEmphasisSections;
    StereoBiquadCascade deEmphasisSections;

    JUCE_DECLARE_NON_COPYABLE (AnalogPreamp)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
