// Runs a piece of processing at a power-of-two multiple of the host rate, with click-free factor
// switches.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <functional>
#include <memory>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Wraps the framework's oversampler around two hooks of its owner: `prepareHook` prepares the
    owner's processing for the oversampled spec, `processHook` processes one oversampled block.
    Index i of `factors` means i half-band stages of 2x (factor 2^i). At index 0 the hook gets the
    caller's own block and nothing is resampled.

    A change of `oversamplingIndex` is taken up by `process` only:

        gain 1 ----\                     /---- 1
                    \  200 ms           /  200 ms
                     \_________________/
                     rebuild at silence (on the audio thread: allocates, re-prepares the owner)

    Threads: `prepare` runs in the owner's prepare; `process` on the audio thread; the owner writes
    `oversamplingIndex` (atomic) from its parameter handler, and the hooks before the first prepare.
*/
class AnalogOversampler
{
public:
    /** [message or loader] */
    AnalogOversampler();
    /** [message or loader] */
    ~AnalogOversampler();

    /** Sets the fade ramp (200 ms) and the host-rate process spec; rebuilds the stages and re-prepares the
        owner when the rate or block size changed. A spec with no channels does nothing.
        [message or loader, audio suspended] allocates. */
    void prepare (juce::dsp::ProcessSpec spec);
    /** Rebuilds the stages for `oversamplingIndex` (clamped to 0..5) when needed, then calls the
        prepare hook.
        [message or loader, audio suspended], or [audio] at a factor change; allocates when it rebuilds. */
    void updateOversampling();
    /** Runs the hook on the block at the current factor and applies the switch fade. Does nothing
        before the first prepare. [audio] no allocation except the rebuild of a factor change. */
    void process (juce::dsp::ProcessContextReplacing<float> context);
    /** The resampling around `processHook`. [audio] no allocation. */
    void processOversampled (juce::dsp::ProcessContextReplacing<float> context);
    /** The resampling filters' delay at the host rate, in whole samples (0 at factor 1). [any] */
    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_relaxed); }

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> latencyDelay { 4096 };
    float lastSampleRate = -1.0f;
    int lastBlockSize = -1;
    juce::dsp::AudioBlock<float> oversampledBlock;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade { 1.0f };
    int currentIndex = -1;
    std::atomic<int> oversamplingIndex { 0 };
    const int factors[6] = { 1, 2, 4, 8, 16, 32 };
    std::function<void (juce::dsp::ProcessSpec)> prepareHook;
    std::function<void (juce::dsp::ProcessContextReplacing<float>)> processHook;
    std::function<void (float)> latencyHook;
    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;

    /** Highest valid oversampling index. */
    static constexpr int maximumIndex = 5;

private:
    int requestedIndex() const noexcept;

    std::atomic<int> latencySamples { 0 };

    JUCE_DECLARE_NON_COPYABLE (AnalogOversampler)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
