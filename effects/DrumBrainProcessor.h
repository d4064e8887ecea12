#pragma once

#include "AtomicValueMirror.h"
#include "DrumCompProcessor.h"
#include "DrumDynProcessor.h"
#include "DrumEQProcessor.h"
#include "DrumVerbProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>

/** A drum's stereo channel strip: render buffer, width, balanced pan, the four
    effect processors (compressor, EQ, reverb, dynamics), routing and meter fields.
    The block loop renders the drum into renderBuffer, runs process() on it, meters
    it and routes it by outputChannel, mute and solo. */
class DrumBrainProcessor
{
public:
    /** [message or loader] */
    explicit DrumBrainProcessor (const juce::String& drumName);
    ~DrumBrainProcessor() = default;

    /** Prepares the work buffers and stages. [message, or loader while processing is suspended] */
    void reset (juce::dsp::ProcessSpec spec);

    /** Runs width, pan and the effect stages in place. [audio] no allocation, no lock. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** Mid/side width: L' = ½(L+R) + ½w(L−R), R' = ½(L+R) − ½w(L−R). [audio] */
    void processWidth (juce::dsp::ProcessContextReplacing<float> context, float w);

    /** The delay the strip's running stages add (limiter look-ahead, oversampler filters), in
        samples. [any] */
    int getLatencySamples() const noexcept { return dynProcessor.getLatencySamples(); }

    /** Delays the first numSamples of renderBuffer by delaySamples (limited to what reset made
        room for: twice the largest latency a strip can have, and more), so strips of different
        latencies line up. The last samples are always kept, so a new delay plays real history.
        [audio] no allocation. */
    void alignOutput (int delaySamples, int numSamples) noexcept;

    /** The largest delay alignOutput takes. [any] */
    int getMaximumAlignment() const noexcept { return maximumAlignment.load (std::memory_order_relaxed); }

    /** Makes one effect processor ("EQ", "COMP", "VERB" or "DYN") listen to tree;
        other kinds do nothing. [message] */
    void attachValueTree (juce::String kind, juce::ValueTree& tree);

    DrumEQProcessor eqProcessor;
    DrumCompProcessor compProcessor;
    DrumVerbProcessor verbProcessor;
    DrumDynProcessor dynProcessor;

    juce::String name;
    juce::AudioBuffer<float> renderBuffer;
    juce::AudioBuffer<float> midSideBuffer;
    juce::Value pan { juce::var (0.0) };
    float cachedPan = 0.0f;
    std::atomic<float> width { 100.0f };
    std::atomic<float> meterLevel { 0.0f };
    float meterDecay = 0.95f;
    juce::dsp::Panner<float> panner;
    std::atomic<int> outputChannel { 0 };
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };

    /** The pan as the audio thread sees it (kept in step with `pan`). */
    AtomicValueMirror panMirror { pan };

private:
    /** The last samples of the strip's output, a power-of-two ring per channel. */
    juce::AudioBuffer<float> alignmentRing;
    int alignmentWrite = 0;
    std::atomic<int> maximumAlignment { 0 };
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (DrumBrainProcessor)
};
