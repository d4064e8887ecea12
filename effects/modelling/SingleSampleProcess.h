// The modelling library's abstract per-sample processor.
#pragma once

#include <juce_core/juce_core.h>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/** A processor that takes one sample at a time. Parameters arrive by index (or by name). */
class SingleSampleProcess
{
public:
    virtual ~SingleSampleProcess() = default;

    /** Prepares for a sample rate. [message or loader] the base does nothing. */
    virtual void reset (float sampleRate) { juce::ignoreUnused (sampleRate); }

    /** One sample in, one out. [audio] no allocation. */
    virtual float process (float sample) = 0;

    /** Sets a numbered parameter. [message or loader] the base does nothing. */
    virtual void setParameter (int index, float value) { juce::ignoreUnused (index, value); }

    /** Sets a named parameter. [message or loader] the base does nothing. */
    virtual void setParameter (juce::String name, float value) { juce::ignoreUnused (name, value); }
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
