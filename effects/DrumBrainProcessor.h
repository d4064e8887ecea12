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

    /** Prepares the work buffers and stages. [message or loader, audio suspended] */
    void reset (juce::dsp::ProcessSpec spec);

    /** Runs width, pan and the effect stages in place. [audio] no allocation, no lock. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** Runs process, unless the strip sleeps and its input is silent: a strip whose input has
        been silent and whose output has stayed below -100 dBFS for sleepHoldSamples(), and whose
        stages are at rest (stagesAtRest), falls asleep and skips its blocks (only the reverb's
        LFO keeps moving) until its input sounds again. It then wakes with its engines where they
        stood: their tails had decayed and their detectors settled. Returns whether process ran
        (when it did not, the block is left as it is). [audio] no allocation, no lock. */
    bool processUnlessAsleep (juce::dsp::ProcessContextReplacing<float> context, bool inputSilent) noexcept;

    /** Whether the strip sleeps (see processUnlessAsleep). [audio] */
    bool isAsleep() const noexcept { return asleep && sleepAllowed.load (std::memory_order_relaxed); }

    /** Accounts for a silent block that the caller skips whole while the strip sleeps: only the
        reverb's LFO moves on. [audio] */
    void skipAsleep (int numSamples) noexcept { verbProcessor.reverb.skipSilence (numSamples); }

    /** How long input silence and output below -100 dBFS must last before the strip sleeps: half a
        second, in which the memories of the filters, delays and analysis windows pass; the slow
        states are left to stagesAtRest. [audio] */
    int sleepHoldSamples() const noexcept;

    /** Whether the slow state of every running stage has settled so far that the stage, frozen
        now, answers its next input as one that ran on through the silence would (to about
        -120 dB): the compressor's and the limiter's detectors back at no gain change, the
        limiter's onset gate and the transient shaper's followers decayed (a transient stage
        without an amount ignores them), and no setting ramp moving. The time this takes follows
        the settings (a long release, a strong reduction or a sustain amount take seconds).
        [audio] no allocation. */
    bool stagesAtRest() const noexcept;

    /** The output level under which a strip counts as quiet: -100 dBFS. */
    static constexpr float quietLevel = 1.0e-5f;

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

    /** Lets the strip sleep through silence; tests switch it off to compare with a strip that
        always runs. [any] */
    std::atomic<bool> sleepAllowed { true };

    /** Set by the block loop when this block's strip was skipped: renderBuffer holds nothing to
        route. [audio] */
    bool skippedBlock = false;

private:
    /** The last samples of the strip's output, a power-of-two ring per channel. */
    juce::AudioBuffer<float> alignmentRing;
    int alignmentWrite = 0;
    std::atomic<int> maximumAlignment { 0 };
    double preparedRate = 0.0;

    bool asleep = false;
    int quietSamples = 0;

    JUCE_DECLARE_NON_COPYABLE (DrumBrainProcessor)
};
