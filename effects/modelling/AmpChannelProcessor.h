// One selectable channel of an amp model, as held by AmpChannelSwitcher.
#pragma once

#include <juce_dsp/juce_dsp.h>

namespace DeruvivurIZE
{
/** A channel processor: an amp voicing that AmpChannelSwitcher runs when its channel is active. */
class AmpChannelProcessor
{
public:
    virtual ~AmpChannelProcessor() = default;

    /** Processes one block in place. [audio] must not allocate. */
    virtual void process (const juce::dsp::ProcessContextReplacing<float>& context) = 0;
    /** A parameter of this channel, its name stripped of the channel prefix. [any] */
    virtual void parameterChanged (const juce::String& name, float value) = 0;
    /** Prepares for the given rate, block size and channel count.
        [message or loader, audio suspended] may allocate. */
    virtual void prepareToPlay (const juce::dsp::ProcessSpec& spec) = 0;
    /** Oversampling factor chosen by the host side. [message or loader] */
    virtual void setOversampling (int factor) = 0;
};
} // namespace DeruvivurIZE
