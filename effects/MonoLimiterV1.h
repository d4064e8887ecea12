// One channel of the look-ahead peak limiter.
#pragma once

#include "LimiterTransProcessorSample.h"
#include "modelling/include_DeruvivurIZE.h"

#include <atomic>
#include <limits>

/**
    Look-ahead peak limiter for one channel.

    The signal is delayed by 512 samples at 44.1 kHz (11.6 ms, a whole number of samples at every
    rate) while the undelayed key, lowered at onsets by `transientGate`, drives a hard-knee
    `AnalogCompressorV2` at 0 dB in the decibel domain, so the gain is already down when the peak
    comes out of the delay. Every third sample the release is recomputed from the last
    `windowLength` samples: release + 3.2 release crest crestAmount 10 (x 2 when soft), plus
    4000 x lowSensitivity x the RMS of the input low-passed at 60 Hz (more bass, longer release).

    The window's sum of low-passed squares is a running sum in double precision (each new square
    added, the one leaving the window subtracted), summed afresh whenever the write position wraps
    and for an analysis that finds it below 2^-14 of its largest value since it was last summed:
    an analysis reads it within 2^-26 of the window's sum, so a quiet window after a loud one is
    not left with the loud samples' rounding. The sum of squares and the peak serve only the crest
    term: they are kept while `crestAmount` is not 0 (a compensated running sum and a monotonic
    queue) and rebuilt from the buffers when it becomes so.

    The core's model-1 path (as the constructor sets it up) runs here in passes over up to 64
    samples: the input gain (four at a time while it holds still); the 60 Hz low-pass and the onset
    gate's envelopes (the four recursions in the lanes of one register); the window, its analyses
    and the delay line; the gate's ratios (four at a time), the sidechain filter and the gain
    computer over the keys; then the releases of the pass's analyses and their coefficients, the
    decibel-domain follower (the only state carried from sample to sample) and the gains (in SSE2
    lanes). A pass whose keys ask for no gain change while the follower is within `quietDecibels`
    of 0 dB skips the last three: it comes out at gain 1, takes only its last analysis's release,
    and the follower's state moves on as the pass's first coefficient would move it: the gain stays
    within 1.2e-6 of the full path's, then and afterwards (-118 dB at full scale). A stereo
    pair interleaves its two channels' loops. The core holds the settings, the follower and the
    filter; its meter and feedback are not run (the limiter uses neither), and parameters waiting
    in it apply at the start of a block.

    Threads: the settings are single atomics written on the message thread; everything else
    belongs to the audio thread (and to `prepare`, while audio is stopped).
*/
class MonoLimiterV1
{
public:
    /** The indices of `setParameter`. */
    enum Parameter
    {
        inputGainParameter = 0,
        releaseParameter = 1,
        crestAmountParameter = 2,
        sensitivityParameter = 3,
        lowSensitivityParameter = 4,
        softParameter = 99
    };

    /** True when its core, its onset gate and its input ramp are at rest (see
        AnalogCompressorV2::isAtRest). [audio] */
    bool isAtRest() const noexcept;

    /** Sets up the core as a 0 dB hard-knee limiter. [message or loader] allocates. */
    MonoLimiterV1();

    /** Sizes the delay and the analysis buffers for the rate; a rate that is not a positive number
        leaves the limiter unprepared. [message or loader, audio suspended] allocates. */
    void prepare (float sampleRate);
    /** One sample: the delayed sidechain, limited, within -1..1. Before `prepare` it returns 0.
        [audio] no allocation. */
    float processSample (float input, float sidechain);
    /** n samples in place, each its own sidechain: sample for sample what `processSample (x, x)`
        gives. [audio] no allocation. */
    void processBlock (float* data, int numSamples) noexcept;
    /** Two channels' blocks of n samples in place, each as `processBlock` gives it, their steps
        interleaved. [audio] no allocation. */
    static void processPair (MonoLimiterV1& left, float* leftData, MonoLimiterV1& right, float* rightData,
                             int numSamples) noexcept;
    /** 0 input gain dB, 1 release ms, 2 crest amount, 3 sensitivity, 4 low sensitivity, 99 soft;
        other indices are ignored, and so is NaN. [message or loader] no allocation. */
    void setParameter (int index, float value);

    /** True once `prepare` sized the buffers. [any] */
    bool isPrepared() const noexcept { return prepared; }

    int writePos = 0;
    int analysisCounter = 0;
    float lowLevel = 0.0f;
    float computedRelease = 0.0f;
    std::atomic<bool> soft { false };
    std::atomic<float> inputGain { 1.0f };
    /** The input gain in use: follows `inputGain` over 20 ms (at once for a gain set before the
        first sample after a prepare). [audio] */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputSmoother { 1.0f };
    float lookahead = 0.0f;
    std::atomic<float> crestAmount { 0.0f };
    std::atomic<float> sensitivity { 0.7f };
    std::atomic<float> lowSensitivity { 0.0f };
    int windowLength = 512;
    std::atomic<float> release { 100.0f };
    DeruvivurIZE::KelvaneDSP::AnalogCompressorV2 core;
    juce::AudioBuffer<float> rmsBuffer, peakBuffer, lowBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> lookaheadDelay;
    DeruvivurIZE::KelvaneDSP::OnePole lowPass;
    LimiterTransProcessorSample transientGate;

    /** Look-ahead time in seconds: 512 samples at 44100 Hz. */
    static constexpr float lookaheadSeconds = 0.011609977f;
    /** A pass whose keys ask for no gain change, with the follower within this distance of 0 dB,
        comes out at gain 1 (within 1.2e-6 of the follower's gain, -118 dB). */
    static constexpr float quietDecibels = 1.0e-5f;

private:
    /** Samples per pass of the block path (its scratch arrays live on the stack). */
    static constexpr int chunkLength = 64;
    /** Analyses in a pass: one every third sample. */
    static constexpr int maxAnalyses = chunkLength / 3 + 1;

    /** The settings the block path reads once per call. */
    struct Settings
    {
        float inputGain, crestWeight, release, lowSensitivity;
        bool soft;
    };

    /** The window's sums of squares (plain and low-passed) and its peak, as an analysis reads them. */
    struct WindowSums
    {
        double lowSquares = 0.0, squares = 0.0;
        float peak = 0.0f;
    };

    /** One pass's scratch: per sample the key (then its gain change in dB), the delayed signal,
        the low-passed key, the release coefficient, the follower's state in dB and the onset
        gate's slow and fast states; the sums at each analysis. */
    struct Chunk
    {
        Settings settings {};
        bool withCrest = false;
        float key[chunkLength], delayed[chunkLength], lows[chunkLength], releaseCoef[chunkLength];
        float stateDb[chunkLength], slowStates[chunkLength], fastStates[chunkLength];
        WindowSums sums[maxAnalyses];
        int analysedAt[maxAnalyses];
        int analyses = 0;
    };

    /** The follower's state in dB and its attack coefficient, for the length of a pass. */
    struct FollowerRun
    {
        float stateDb, attack;
    };

    /** The low-pass's coefficients and state, for the length of a pass. */
    struct LowPassRun
    {
        float b, c, state;
    };

    Settings loadSettings() const noexcept;
    bool beginChunk (const Settings&, Chunk&) noexcept;
    /** The pass of one channel alone, from input and sidechain to output (may be the same). */
    void processChunk (const float* input, const float* sidechain, float* output, int n, Chunk&) noexcept;
    /** The input gain over the pass: keys from `input`, delay inputs from `sidechain`, non-finite
        products as 0. */
    void gainStage (const float* input, const float* sidechain, int n, Chunk&) noexcept;
    LowPassRun startLowPass() noexcept;
    void finishLowPass (const LowPassRun&) noexcept;
    /** The low-pass and the onset gate's envelopes over the pass, for one channel or two. */
    static void recursionPair (MonoLimiterV1& left, Chunk& l, MonoLimiterV1* right, Chunk* r, int n) noexcept;
    /** One sample's recursions: the low-pass and the onset gate's envelopes. */
    void recursionSample (int i, LowPassRun&, LimiterTransProcessorSample::States&, Chunk&) noexcept;
    /** One sample through the framework's delay line. */
    void delaySample (int i, Chunk&) noexcept;
    /** The window, its analyses and the delay line over the pass. */
    void windowStage (int n, Chunk&) noexcept;
    /** The analysis every third sample: the sums as sample i leaves them. */
    void analysisSample (int i, Chunk&, double lowSquares) noexcept;
    /** The onset gate's keys of the pass, ready for the sidechain filter. */
    void onsetStage (int n, Chunk&) noexcept;
    /** The releases of the pass's analyses and each sample's release coefficient. */
    void releaseStage (int n, Chunk&) noexcept;
    /** `releaseStage` for a quiet pass (see `quietFollower`): its last analysis alone. */
    void quietReleaseStage (const Chunk&) noexcept;
    /** The gain changes in dB over the keys; true when there is none. */
    bool computeGainChanges (int n, Chunk&) noexcept;
    FollowerRun startFollower() const noexcept;
    void followSample (int i, FollowerRun&, Chunk&) noexcept;
    /** True when the follower starts the pass within `quietDecibels` of 0 dB (to be called for a
        pass of n samples without gain changes); `endDb` is then its state after the pass. */
    bool quietFollower (int n, float& endDb) const noexcept;
    /** The output of the pass: with `unity` at gain 1 and the follower's state `endDb` after it,
        otherwise from the follower's states in `stateDb`. */
    void finishChunk (float* output, int n, const Chunk&, bool unity, float endDb) noexcept;
    float kneeBound() noexcept;
    /** The release in ms from the window's sums (also left in `computedRelease` and `lowLevel`). */
    float analyse (const Settings&, const WindowSums&, float lowRms) noexcept;
    /** The RMS of the window's low-passed samples from its sum of squares. */
    float lowRmsOf (const WindowSums&) const noexcept;
    /** The crest term's window: the sum of squares and the peak for one more sample, the
        `written`th, before the buffers take it. */
    void pushCrest (float x, juce::uint32 written) noexcept;
    /** The low-passed window's sum of squares afresh (in double, two partial sums). */
    double lowSquaresAfresh() const noexcept;
    void restartSquares() noexcept;
    void pushPeak (float magnitude, juce::uint32 expiry) noexcept;
    void startCrestTracking() noexcept;
    void clearWindow() noexcept;

    /** A running sum in double precision that also keeps the rounding error of every addition
        (Knuth's two-sum), so adding and later subtracting the same terms leaves no residue. */
    struct CompensatedSum
    {
        double sum = 0.0, error = 0.0;

        void add (double v) noexcept
        {
            const auto t = sum + v;
            const auto z = t - sum;
            error += (sum - (t - z)) + (v - z);
            sum = t;
        }

        double value() const noexcept { return sum + error; }
    };

    CompensatedSum sumSquares;
    // The low-passed window's running sum of squares and its largest value since it was summed afresh.
    double lowSquares = 0.0, lowSquaresPeak = 0.0;

    // Peak of the window: values in falling order with the sample count at which each leaves the
    // window; a ring of `windowLength` entries, allocated by `prepare`.
    juce::HeapBlock<float> peakValues;
    juce::HeapBlock<juce::uint32> peakExpiry;
    int peakCapacity = 0, peakFront = 0, peakCount = 0;
    juce::uint32 samplesWritten = 0;
    bool crestTracked = false;

    bool prepared = false;
    bool settleInput = true;
    float appliedRelease = -1.0f;

    // The follower's state in dB with the linear value last written to it (NaN matches nothing),
    // so the logarithm is needed only when something else set the state.
    float keptLinear = std::numeric_limits<float>::quiet_NaN(), keptDecibels = 0.0f;
    // Levels up to `kneeLevel` get no gain change, for the threshold and half knee beside it.
    float kneeLevel = std::numeric_limits<float>::quiet_NaN();
    float kneeThreshold = std::numeric_limits<float>::quiet_NaN(), kneeHalfKnee = kneeThreshold;

    JUCE_DECLARE_NON_COPYABLE (MonoLimiterV1)
};
