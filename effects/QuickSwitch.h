// Click-free switch: fades a block's output to silence, runs a callback, fades back in.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <functional>

/**
    A linear fade on channels 0 and 1. `requestSwitch` (any thread) asks for a fade-out; when the
    fade reaches 0 on the audio thread, `callback` runs there and the fade returns to 1. So whatever
    the callback swaps is never exchanged in the middle of a block, and never heard at full level.
*/
class QuickSwitch
{
public:
    /** Fade length floor (fs x 0.08) samples (80 ms); the fade jumps to its target.
        [message or loader, audio suspended] */
    void prepare (float newSampleRate);
    /** Asks for a fade-out and a switch; a request during the fade-out changes nothing. [any] */
    void requestSwitch() noexcept;
    /** Applies the fade per sample and runs the callback at silence. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade { 1.0f };
    float sampleRate = 44100.0f;
    std::function<void()> callback;

    /** Fade length in seconds. */
    static constexpr float fadeSeconds = 0.08f;

private:
    std::atomic<bool> switchRequested { false };
};
