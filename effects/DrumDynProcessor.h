#pragma once

#include "Limiter101Processor.h"
#include "StripLatency.h"
#include "SturerProcessor.h"
#include "TransientPlusMono.h"

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/** The drum's dynamics chain (tape, limiter, transient shaper, clipper) and its "dynamicsData" tree. */
class DrumDynProcessor : public juce::ValueTree::Listener
{
public:
    /** Builds the default tree; nothing is pushed to the stages. [message or loader] */
    DrumDynProcessor();
    ~DrumDynProcessor() override = default;

    /** Routes a setting, clamped, to the tape stage, the limiter, the transient shaper,
        the sub-stage switches or the clip level. [message or loader] */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** [message or loader, audio suspended] */
    void reset (juce::dsp::ProcessSpec spec);
    /** Tape, limiter, transients, clipper, each when switched on. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** The clamped value of a dynamics setting, as the stages receive it. [any] */
    static float limitSetting (const juce::String& name, float value);

    /** The delay the chain adds now: the limiter's and the tape stage's, for those that run. [any] */
    int getLatencySamples() const noexcept;
    /** The delay the chain would add with tape and limiter on. [any] */
    int getLargestLatencySamples() const noexcept;

    juce::String name { "-" };
    LatencySwitch power { false };
    std::atomic<float> clipLevel { 1.0f };
    LatencySwitch powerTape { false };
    LatencySwitch powerLimiter { false };
    std::atomic<bool> powerClipper { false };
    std::atomic<bool> powerTransient { false };
    juce::ValueTree tree { "dynamicsData" };
    /** The clip level in use: follows `clipLevel` over 20 ms while the clipper runs (at once for a
        level set before the first block after a reset). [audio] */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> clipSmoother { 1.0f };
    SturerProcessor tape;
    Limiter101Processor limiter;
    TransientPlusMono transients[2];

private:
    /** Serialises the threads that write settings (panels, kit loader); never the audio thread. */
    juce::CriticalSection writerLock;
    bool settleClip = true;

    JUCE_DECLARE_NON_COPYABLE (DrumDynProcessor)
};
