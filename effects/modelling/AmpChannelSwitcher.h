// Holds several amp channels and cross-fades through silence when the selection changes.
#pragma once

#include "AmpChannelProcessor.h"
#include <atomic>
#include <memory>
#include <vector>

namespace DeruvivurIZE
{
/** Runs the active one of several channel processors. A change of channel fades the output to
    silence over 100 ms, swaps to the requested channel and fades back in over 100 ms.

    Thread hand-over: parameterChanged and setChannel (any thread) store the requested channel in
    an atomic and raise an atomic fade request; the audio thread starts the fade at its next
    process call. The active channel index and the smoothed gain belong to the audio thread. */
class AmpChannelSwitcher
{
public:
    using Processors = std::vector<std::unique_ptr<AmpChannelProcessor>>;

    /** guiText: the GUI description whose quoted identifiers getNewGUI prefixes; channelNames:
        one name per processor, also the prefix of that channel's parameter names; identifiers:
        the identifiers to prefix; selectionParameter: the name of the channel-selection
        parameter; flag: set to 1 whenever the selection parameter arrives (may be null).
        Starts on channel 0 at full gain with a 4410-sample fade (100 ms at 44.1 kHz). [message or loader] */
    AmpChannelSwitcher (juce::String guiText,
                        juce::StringArray channelNames,
                        juce::StringArray identifiers,
                        juce::String selectionParameter,
                        Processors processors,
                        std::atomic<int>* flag = nullptr);

    /** Fade length floor(sampleRate * 0.1); the gain jumps to its target; prepares every
        channel with the given ProcessSpec. [message or loader, audio suspended] */
    void prepareToPlay (const juce::dsp::ProcessSpec& spec);

    /** The active channel processes the block, then the block is multiplied by the smoothed gain.
        The gain then advances one more step; when it has reached 0 the requested channel becomes
        active and the gain heads back to 1. [audio] no allocation. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** The selection parameter requests channel (int) value, kept within the list (NaN ignored);
        any other name goes to every channel whose name occurs in it, with that name removed.
        [any] */
    void parameterChanged (const juce::String& name, float value);

    /** Requests a channel (kept within the list) and starts the fade out. [any] */
    void setChannel (int index);

    /** Passed to every channel. [message or loader] */
    void setOversampling (int factor);

    /** The GUI text with every quoted identifier prefixed by the requested channel's name:
        "id" becomes "<channel name>id". [message or loader] allocates. */
    juce::String getNewGUI() const;

    int getActiveChannel() const noexcept      { return activeChannel; }
    int getRequestedChannel() const noexcept   { return requestedChannel.load (std::memory_order_relaxed); }
    int getNumChannels() const noexcept        { return (int) channels.size(); }
    /** The gain's current value (audio-thread state). */
    float getCurrentGain() const noexcept      { return gain.getCurrentValue(); }

private:
    int clampChannel (int index) const noexcept;
    void requestChannel (int index) noexcept;

    juce::String guiText;
    juce::StringArray channelNames;
    juce::StringArray identifiers;
    juce::String selectionParameter;
    Processors channels;

    int activeChannel = 0;
    std::atomic<int> requestedChannel { 0 };
    std::atomic<bool> fadeRequested { false };
    std::atomic<int>* flag = nullptr;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
};
} // namespace DeruvivurIZE
