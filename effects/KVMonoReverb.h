// One channel of the reverb: an eight-stage allpass tank closed by a long loop, early reflections
// from a six-tap line, and a pre-delay.
#pragma once

#include "FourStepOnePole.h"
#include "ReverbModeSettings.h"
#include "ReverbSub.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ZoziDazu
{
/**
    Mono reverb. All delay times are samples at 44.1 kHz, rescaled by each stage to the running rate.

        x * fade -> [1 .. 8] --+--> tank out --+--> (tank + er * level) * outputGain -> [11] -> * fade
                     ^         |               |
                     +- loop --+-- [9] 1323 ---+      (loop output damped, fed back next sample)
        x * fade -> [10] six taps -> er

    Stages 1..8 are lossy allpass sections with coefficient g = allpassBase + decayOffset * 0.05
    (0.01 for the spring mode); stages 2, 4, 5, 7 and 9 are read through a slowly modulated, linearly
    interpolated delay (0.5 Hz), which spreads the loop's resonances and keeps the loop stable.

    A mode change fades the output and the input to 0 over 20 ms, loads the mode's row, clears the
    tank and fades back in. Settings are written by the owner's audio thread (see ZoziDazuProcessor).

    Work is done per block: delay times, tap positions and coefficients are worked out once while
    no setting glides (`Frame`), and such still stretches run stage by stage over the block;
    while something glides or fades, every sample works them out again. Both give the same samples
    as one `process` call per sample. In a still stretch a stage whose reads all lie behind the
    stretch reads them all, works and writes them as whole runs; processPair runs the left and
    right reverbs through a stretch side by side.
*/
class KVMonoReverb
{
public:
    /** The argument has no effect. [message or loader] */
    explicit KVMonoReverb (int unused = 0);

    /** Sizes every delay line for its longest delay at the rate, clears the tail, settles the
        smoothers. A rate outside 8 kHz..384 kHz leaves the reverb unprepared.
        [message or loader, audio suspended] allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** One sample in, one wet sample out; 0 while unprepared. [audio] no allocation. */
    float process (float x) noexcept;

    /** Longest block processBlock takes at once. */
    static constexpr int maximumBlockSize = 64;

    /** numSamples (at most maximumBlockSize; more are ignored) samples through the reverb, exactly
        as that many process calls: input and output may be the same array. Returns a mask with bit
        i set when the tail was cleared at sample i (bit 0 also when `tailCleared` was already
        set), so the owner can clear its own filters at that sample. Zeros while unprepared.
        [audio] no allocation. */
    std::uint64_t processBlock (const float* input, float* output, int numSamples) noexcept;

    /** processBlock with the oscillator's values for the block given (what osc.render would
        write, for a caller that shares one oscillator between two reverbs in step); `osc` is
        left alone, the caller moves it on. [audio] no allocation. */
    std::uint64_t processBlock (const float* input, float* output, int numSamples, const float* lfo) noexcept;

    /** processBlock with a given `lfo` of two reverbs over the same stretch, exactly as the two
        calls one after the other; their one-pole recursions run side by side. Returns the masks
        of `a` and `b`. (Without `lfo`, each renders its own, as processBlock does.)
        [audio] no allocation. */
    static std::array<std::uint64_t, 2> processPair (KVMonoReverb& a, const float* inputA, float* outputA,
                                                     KVMonoReverb& b, const float* inputB, float* outputB,
                                                     int numSamples, const float* lfo) noexcept;

    /** Loads the row of `mode` (a mode outside the table keeps the previous row), sets the damping
        and clears the tail. [audio] no allocation. */
    void _setReverb() noexcept;

    /** "decay" 0..100: decayOffset 2.5 at 0, 0 at 50, -1 at 100. [audio] */
    void setDecay (float value) noexcept;
    /** "damp" 0..100: lowers the damping cutoff by up to 19 kHz, never below 100 Hz. [audio] */
    void setDamp (float value) noexcept;
    /** "mode": the index to load once the output has faded out (re-sending also fades). [audio] */
    void setMode (float value) noexcept;
    /** "predelay" in milliseconds. [audio] */
    void setPredelay (float milliseconds) noexcept;
    /** "er" 0..100: early-reflection level. [audio] */
    void setEarlyLevel (float value) noexcept;
    /** "size" -100..100: offset of the tank size. [audio] */
    void setSize (float value) noexcept;

    /** True after a successful prepare. [any] */
    bool isPrepared() const noexcept { return prepared; }

    /** Set: the block kernels run their baseline build even where the processor has wide
        registers; both builds give the same bits, and tests compare them. [any] */
    static inline std::atomic<bool> narrowKernelForTests { false };

    /** Moves the tank's LFO on by numSamples, as if that much silence had been processed, for an
        owner that skipped a silent stretch. [audio] no allocation. */
    void skipSilence (juce::int64 numSamples) noexcept;

    /** Zeroes the delay lines, the loop and the damping states. [audio] no allocation. */
    void clearTail() noexcept;

    /** Longest delay, in 44.1 kHz samples, that stage `index` (0-based) can be asked for. [any] */
    static float maximumStageDelay (int index) noexcept;
    /** Largest read swing, in 44.1 kHz samples, of stage `index`'s modulation. [any] */
    static float stageModulation (int index) noexcept;

    static constexpr int numStages = 11;
    /** Level above which the loop is taken as unstable and cleared (about +120 dBFS). */
    static constexpr float instabilityLimit = 1.0e6f;

    juce::Array<float> tapTimes;
    juce::Array<float> tapGains;
    bool springFlag = false;
    juce::SmoothedValue<float> modeFade { 0.0f };
    int mode = 0;
    float dampingCutoff = 5000.0f;
    juce::SmoothedValue<float> sizeOffset { 0.0f };
    float outputGain = 3.17f;

    /** The tank's sine LFO: input + sin (phase - pi), the phase advanced by 2 pi f / fs after each
        sample and wrapped into [0, 2 pi), as juce::dsp::Oscillator does, and able to skip ahead. */
    struct TankLfo
    {
        /** Phase 0 at frequency hz. [message or loader, audio suspended] */
        void prepare (float hz, float rate) noexcept
        {
            phase = 0.0f;
            increment = juce::MathConstants<float>::twoPi * hz / rate;
        }
        /** [audio] */
        float processSample (float input) noexcept
        {
            const auto y = input + (float) juce::dsp::FastMathApproximations::sin ((double) (phase - juce::MathConstants<float>::pi));
            phase += increment;
            while (phase >= juce::MathConstants<float>::twoPi)
                phase -= juce::MathConstants<float>::twoPi;
            return y;
        }
        /** numSamples values of processSample (0) into out, the phase stepped the same way.
            [audio] no allocation. */
        void render (float* out, int numSamples) noexcept;
        /** Moves the phase on by numSamples steps, exactly as that many processSample calls
            would, in a few jumps rather than step by step. [audio] */
        void skip (juce::int64 numSamples) noexcept;

        /** How many of the next steps (at most `limit`) from `from` are exact additions of one
            constant `step` (the increment on the grid of from's binade), none of them wrapping;
            0 when that cannot be shown (then step one at a time). [any] */
        static juce::int64 evenSteps (float from, float increment, juce::int64 limit, double& step) noexcept;

        float phase = 0.0f;
        float increment = 0.0f;
    };

    TankLfo osc;
    float sampleRate = 44100.0f;

    // The current row of reverbModeSettings.
    float allpassBase = 0.0f;
    float sizeBase = 0.6f;
    float loopGain = 0.0f;
    float dampingBase = 5000.0f;
    float reflectionSpacing = 0.0f;
    float reflectionLevel = 0.25f;

    float loopOutput = 0.0f;
    float decayOffset = 0.0f;
    float dampAmount = 0.0f;
    juce::SmoothedValue<float> stereoSpread { 0.0f };
    juce::SmoothedValue<float> predelaySmoother { 0.0f };
    juce::SmoothedValue<float> earlyLevel { 1.0f };
    DeruvivurIZE::KelvaneDSP::OnePole tankDamping, loopDamping;
    std::array<ReverbSub, numStages> stages;

    /** Set whenever the tail was cleared inside process (mode switch, instability guard); the owner
        clears its own post-filters then and resets the flag. [audio] */
    bool tailCleared = false;
    /** How often the instability guard had to clear the tail. [audio] */
    unsigned int guardResets = 0;

private:
    /** Everything a sample needs that changes only with settings and glides, in running-rate
        samples. */
    struct Frame
    {
        // What the delays were worked out from; `stale` forces the next computation.
        bool stale = true;
        float base = 0.0f, spread = 0.0f, predelay = 0.0f, spacing = 0.0f;
        std::array<float, 9> lfoRates {};

        float fade = 0.0f, earlyLevel = 0.0f, g = 0.0f;
        std::array<float, 9> delays {}; // stages 1..9
        std::array<float, 9> depths {}; // their modulation (0: a fixed read)
        std::array<float, 6> taps {};   // early-reflection positions
        float predelaySamples = 0.0f;
        std::array<bool, 11> stageDamped {};
        bool loopDamped = false;
    };

    struct Runner;
    friend struct Runner;

    void updateDamping() noexcept;
    /** The stretch's samples that glide or fade, one by one; returns where the still part starts. */
    int runGlide (Runner& run, int numSamples) noexcept;
    /** The frame for the smoothers' targets. */
    void updateStillFrame() noexcept;
    /** Hands the runner's state back; returns its cleared mask. */
    std::uint64_t finishBlock (Runner& run) noexcept;
    /** Brings `frame` to the given smoother values and the current settings. [audio] */
    void updateFrame (float fade, float size, float spread, float early, float predelay) noexcept;

    Frame frame;
    /** The damping one-poles' histories (they run in four-step form). */
    FourStepOnePole::History tankHistory, loopHistory;
    bool prepared = false;
};
} // namespace ZoziDazu
