// General per-sample compressor core: soft-knee gain computer, two envelope followers and the
// variants (feedback, program-dependent release, second envelope) reached by numbered parameters.
#pragma once

#include "AnalogEnvelopeFollower.h"
#include "Filter.h"
#include "PendingParameters.h"
#include "SingleSampleProcess.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    One channel of an analog-style compressor, configured through 38 numbered parameters.

    Gain computer (level L in dB, over = L - threshold, knee width K, slope = 1/ratio - 1):
        over <= -K/2          0 dB
        |over| < K/2          slope (over + K/2)^2 / (2 K)
        over >= K/2           slope * over

    Models 0 (level-domain envelope, then the gain computer) and 1 (gain computer, then a dB-domain
    envelope) run the full path with feedback, release modulation and the second envelope; model 2
    runs the simple path with the double-precision reduction smoother; other models pass the signal.

    The main path converts levels and gains with DynamicsMath's per-sample forms (within one float
    ulp of the library's), skips the logarithm for levels surely below the knee, and keeps a
    decibel-domain follower's dB state from one sample to the next instead of converting it back
    from its linear value.

    Threads: `setParameter` may be called on the message thread while the audio thread processes;
    the value waits in `pending` and is applied at the start of the next `process` (or `reset`), so
    every field below belongs to the audio thread. `applyParameter` applies at once and is for the
    thread that processes (the limiter retunes its release from the audio thread this way).
*/
class AnalogCompressorV2 : public SingleSampleProcess
{
public:
    /** True when its detectors sit at their resting values and no setting glides: a strip that
        stops running it now would answer its next input as if it had kept running. [audio] */
    bool isAtRest() const noexcept;

    /** The indices of `setParameter` and `applyParameter`, named after the model's keys (the
        knee curve has none). */
    enum Parameter
    {
        thresholdParameter = 0,
        ratioParameter = 1,
        attackParameter = 2,
        releaseParameter = 3,
        holdParameter = 4,
        kneeParameter = 5,
        modelParameter = 6,
        tcmParameter = 7,
        pdmParameter = 8,
        filterParameter = 9,
        attackcurveParameter = 10,
        mixParameter = 11,
        isLinParameter = 12,
        env2EnabledParameter = 13,
        env2AttackParameter = 14,
        env2ReleaseParameter = 15,
        env2TCMParameter = 16,
        env2PDMParameter = 17,
        env2MixParameter = 18,
        env2CurveParameter = 19,
        gainCurveParameter = 20,
        fgainParameter = 21,
        fgaincurveParameter = 22,
        isRelcastParameter = 23,
        relcastAmountParameter = 24,
        isAutoParameter = 25,
        autoMaxParameter = 26,
        badBiasParameter = 27,
        classicFeedbackParameter = 28,
        cfbgainParameter = 29,
        isDumbParameter = 30,
        isDistressorParameter = 31,
        dLowLimitdBParameter = 32,
        dHighLimitdBParameter = 33,
        dCurveParameter = 34,
        dAmountParameter = 35,
        kneeCurveParameter = 36, // no key
        makeupParameter = 37
    };

    static constexpr int numParameters = makeupParameter + 1;

    /** Model 1, threshold 0 dB, ratio 24, knee 8.9 dB, attack 0.1 ms, release 50 ms, RMS detector,
        makeup and mix 1, at 44100 Hz. [message or loader] allocates (the sidechain filter). */
    AnalogCompressorV2();
    ~AnalogCompressorV2() override = default;

    /** Takes the sample rate: followers, smoothers, sidechain filter, 20 ms mix ramp; applies waiting
        parameters. A rate that is not a positive number is ignored. [message or loader, audio suspended] */
    void reset (float sampleRate) override;
    /** One sample. [audio] no allocation. */
    float process (float x) override;
    /** Requests parameter `index` (0 to 37; others ignored) for the next processed sample.
        [message or loader] */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    /** Applies parameter `index` now; NaN is ignored. [audio] */
    void applyParameter (int index, float value) noexcept;
    /** The main follower's release in ms, as `applyParameter (releaseParameter, ms)` sets it, without retuning
        model 2's reduction smoother: for a core that runs model 0 or 1 and retunes its release
        while it processes. NaN is ignored. [audio] no allocation. */
    void setFollowerRelease (float ms) noexcept
    {
        if (std::isnan (ms))
            return;

        envelope.releaseMs = std::clamp (ms, -1.0e30f, 1.0e30f);
        envelope.updateRelease();
    }
    /** Applies every parameter requested since the last call. [audio] */
    void applyPendingParameters() noexcept;

    /** Compresses a stereo pair with one detector when both cores would compute the same gain:
        `this` serves `left`, `other` serves `right`, both keyed from (left + right) / 2 as a linked
        pair is. Gives the same samples and state as running the two cores sample by sample, the
        meters within 1e-9 (their ballistics may be stepped in closed form between the meter
        clock's ticks); settings requested during the block wait for the next one. Returns false (and changes
        nothing but the waiting parameters and the ramps' settling, as `process` would on its
        first sample) when the cores differ in a setting or state the
        detector reads, use output feedback or a sidechain filter, glide a ramp, run a model other
        than 0 or 1, or a sample's magnitude exceeds 1e30 or is not finite. [audio] no allocation. */
    bool processLinkedPair (AnalogCompressorV2& other, float* left, float* right, size_t numSamples) noexcept;

    /** The soft-knee gain change in dB for a level in dB (0 or negative for ratios above 1). [any] */
    float computeGain (float levelDb) const noexcept;

    /** The meter's ballistics: one-pole in double precision, fast attack and slow release. */
    struct MeterSmoother
    {
        double attackMs = 0.01, releaseMs = 200.0, sampleRate = 44100.0;
        double attackCoef = 0.0, releaseCoef = 0.0, value = 0.0;

        void setSampleRate (double newSampleRate) noexcept;
        /** log (attackCoef) and log (releaseCoef), worked out again when a coefficient changed:
            for stepping the ballistics many samples at once. [audio] */
        void updateLogarithms() noexcept;
        double logAttack = 0.0, logRelease = 0.0;
        double loggedAttack = -1.0, loggedRelease = -1.0;
    };

    /** Double-precision two-stage reduction smoother of model 2. */
    struct ReductionSmoother
    {
        float factorTable[3] { -1.5f, -1.0f, -0.43533394f };
        float factor = -1.0f;
        double attackSeconds = 0.0001, attackCoef = 0.0;
        double releaseSeconds = 0.05, releaseCoef = 0.0;
        double state1 = 0.0, state2 = 0.0;
        double sampleRate = 0.0;

        void updateAttack() noexcept;
        void updateRelease() noexcept;
    };

    bool sidechainFilterEnabled = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother { 1.0f };
    float keyValue = 0.0f;
    bool useKey = false;
    float previousEnvelope2 = 0.0f;
    float autoOffset = 0.5f;
    MeterSmoother meterSmoother;
    float lastGain = 0.0f;
    float makeup = 1.0f;
    bool isDumb = false;
    int meterCounter = 0;
    float heldReduction = 0.0f;
    float previousOutput = 0.0f;
    float fgain = 0.0f;
    float fgaincurve = 1.0f;
    float relcastAmount = 1.0f;
    bool isRelcast = false;
    float gainReduction = 0.0f;
    AnalogEnvelopeFollower envelope;
    AnalogEnvelopeFollower envelope2;
    ReductionSmoother reductionSmoother;
    float threshold = 0.0f;
    /** Threshold and makeup glide to a new value over 20 ms once reset; values that arrive
        before the first sample after a reset take effect at once, as before the first reset. A
        step of either would click. `threshold` and `makeup` hold the values in use. */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> thresholdSmoother { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeupSmoother { 1.0f };
    float ratio = 24.0f;
    float knee = 8.9f;
    float halfKnee = 4.45f;
    float slope = -1.000001f;
    Filter sidechainFilter { 0, 20000.0f, 0.7f, 0.0f };
    float sampleRate = 44100.0f; // written by reset only, with rateScaleValue
    float filterAmount = 0.0f;
    int model = 1;
    bool isDistressor = false;
    float dLowLimit = 0.0f;
    float dHighLimit = 0.0f;
    float dCurve = 1.0f;
    float dAmount = 10.0f;
    float classicFeedback = 0.0f;
    float cfbgain = 1.0f;
    bool isAuto = false;
    float autoMax = 1.0f;
    float badBias = 0.0f;
    float env2Curve = 1.0f;
    float gainCurve = 1.0f;
    float attackcurve = 1.0f;
    float kneeCurve = 1.0f;
    bool env2Enabled = false;
    float env2Mix = 0.0f;

private:
    /** A follower's state in dB as the last decibel-domain call left it, with the linear value
        that call stored; NaN matches no state. */
    struct DecibelState
    {
        float linear = std::numeric_limits<float>::quiet_NaN();
        float decibels = 0.0f;
    };

    float processMain (float x, float mix) noexcept;
    /** The main path's gain before clamping, for a finite key. */
    float detectorGain (float k) noexcept;
    /** Advances the 2 ms meter clock; true when the held reduction is due. */
    bool meterClockDue() noexcept { return (float) ++meterCounter > 0.002f * sampleRate; }
    void holdReduction (float x, float g) noexcept
    {
        heldReduction = std::abs (x) >= 0.00001f ? 1.0f - g : 0.0f;
        if (! std::isfinite (heldReduction))
            heldReduction = 1.0f;
    }
    void stepMeter() noexcept
    {
        const double m = std::abs ((double) heldReduction);
        auto& ms = meterSmoother;
        ms.value = m > ms.value ? (ms.value - m) * ms.attackCoef + m : (ms.value - m) * ms.releaseCoef + m;
    }
    /** 44100 / sampleRate, divided where the rate is set. */
    float rateScale() const noexcept { return rateScaleValue; }
    bool sharesDetectorWith (const AnalogCompressorV2& other) const noexcept;
    /** Model 0's gain for a follower level, given `belowKneeLevel`. */
    float plainGain (float level, float below) const noexcept;
    /** `plainGain` of each level. */
    void plainGains (const float* levels, float* gains, size_t numSamples, float below) const noexcept;
    /** The shared detector of model 0 without variants; returns the last key. */
    float processPlainPair (AnalogCompressorV2& other, float* left, float* right, size_t numSamples,
                            float mix) noexcept;
    void settleRampsNow() noexcept;
    float processSimple (float x, float mix) noexcept;
    float followInDecibels (AnalogEnvelopeFollower&, DecibelState&, float gainDb, float curve, float releaseMod,
                            float releaseModAmount) noexcept;
    /** The gain computer of a linear level (0 dB below the knee without a logarithm). */
    float gainChangeOfLevel (float level) noexcept;
    /** The largest linear level that is surely below the knee, or NaN. */
    float belowKneeLevel() noexcept
    {
        if (threshold != kneeLevelThreshold || halfKnee != kneeLevelHalfKnee)
            updateKneeLevel();
        return kneeLevel;
    }
    void updateKneeLevel() noexcept;
    void clearStateAfterFault() noexcept;

    PendingParameters<numParameters> pending;
    bool settleRamps = true;
    DecibelState envelopeDecibels, envelope2Decibels;
    float kneeLevel = std::numeric_limits<float>::quiet_NaN();
    float kneeLevelThreshold = std::numeric_limits<float>::quiet_NaN();
    float kneeLevelHalfKnee = std::numeric_limits<float>::quiet_NaN();
    float rateScaleValue = 1.0f; // 44100 / sampleRate

    JUCE_DECLARE_NON_COPYABLE (AnalogCompressorV2)
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
