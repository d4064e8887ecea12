// A fixed chain of biquads per channel, built from a flat list of (type, frequency, Q, gain, on) groups.
#pragma once

#include "Filter.h"

#include <juce_core/juce_core.h>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Series biquads, one per group in each of a left and a right chain. A group is five values:
    `Filter` type, frequency in Hz, Q, gain in dB and enabled (1 = on); a filter that is off passes
    its input. A trailing incomplete group builds nothing.
*/
class IIRCascade
{
public:
    /** Builds both chains from the groups. [message or loader] allocates. */
    explicit IIRCascade (juce::Array<float> groups);

    /** Appends one filter per complete group to each chain. [message or loader] allocates. */
    void addFilters (juce::Array<float>& groups);
    /** Clears every filter's state and designs it for the rate. [message or loader, audio suspended] */
    void prepare (float sampleRate);

    /** One sample through the left chain in order. [audio] no allocation. */
    float processLeft (float x) noexcept;
    /** One sample through the right chain in order. [audio] no allocation. */
    float processRight (float x) noexcept;

    juce::OwnedArray<Filter> left;
    juce::OwnedArray<Filter> right;
    float sampleRate = 44100.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (IIRCascade)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
