#include "AnalogCompressorV2.h"
#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace
{
// Time-constant factors of "tcm" 0, 1 and 2: exp (-2 t/T) reaches 1 - e^-2 after T, and so on.
constexpr float envelopeFactors[3] { -2.0f, -1.0f, -0.43533394f };

// The meter's one-pole: exp (-1 / (ms / 1000 * fs)); a time of 0 is taken as 0.0001 ms.
double meterCoefficient (double ms, double sampleRate) noexcept
{
    if (ms == 0.0)
        ms = 0.0001;

    const double samples = ms / 1000.0 * sampleRate;
    return samples > 0.0 ? std::exp (-1.0 / samples) : 0.0;
}

// exp (factor / (seconds * fs)), instant for times or rates that are not positive.
double smootherCoefficient (float factor, double seconds, double sampleRate) noexcept
{
    const double samples = seconds * sampleRate;
    return samples > 0.0 && factor <= 0.0f ? DynamicsMath::fastExp ((double) factor / samples) : 0.0;
}
} // namespace

void AnalogCompressorV2::MeterSmoother::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    attackCoef = meterCoefficient (attackMs, sampleRate);
    releaseCoef = meterCoefficient (releaseMs, sampleRate);
}

void AnalogCompressorV2::MeterSmoother::updateLogarithms() noexcept
{
    if (! (loggedAttack == attackCoef))
    {
        loggedAttack = attackCoef;
        logAttack = std::log (attackCoef);
    }
    if (! (loggedRelease == releaseCoef))
    {
        loggedRelease = releaseCoef;
        logRelease = std::log (releaseCoef);
    }
}

void AnalogCompressorV2::ReductionSmoother::updateAttack() noexcept
{
    attackCoef = smootherCoefficient (factor, attackSeconds, sampleRate);
}

void AnalogCompressorV2::ReductionSmoother::updateRelease() noexcept
{
    releaseCoef = smootherCoefficient (factor, releaseSeconds, sampleRate);
}

AnalogCompressorV2::AnalogCompressorV2()
{
    envelope.attackMs = 0.1f;
    envelope.holdMs = 0.0f;
    envelope.releaseMs = 50.0f;
    envelope.timeConstantFactor = envelopeFactors[2];
    envelope.detectionMode = 2;
    envelope.setSampleRate (44100.0f);

    envelope2.attackMs = 0.0f;
    envelope2.holdMs = 0.0f;
    envelope2.releaseMs = 0.0f;
    envelope2.timeConstantFactor = -2.0f;
    envelope2.detectionMode = 0;
    envelope2.setSampleRate (44100.0f);

    meterSmoother.setSampleRate (44100.0);
}

void AnalogCompressorV2::reset (float newSampleRate)
{
    applyPendingParameters();

    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;
    rateScaleValue = 44100.0f / newSampleRate;
    envelope.setSampleRate (newSampleRate);
    envelope2.setSampleRate (newSampleRate);

    reductionSmoother.sampleRate = newSampleRate;
    reductionSmoother.updateAttack();
    reductionSmoother.updateRelease();
    reductionSmoother.state1 = reductionSmoother.state2 = 0.0;

    sidechainFilter.reset (newSampleRate);

    // 20 ms linear ramps for mix, threshold and makeup; the values jump to their targets.
    const auto rampSteps = (int) std::floor (newSampleRate * 0.02f);
    mixSmoother.reset (rampSteps);
    thresholdSmoother.reset (rampSteps);
    makeupSmoother.reset (rampSteps);
    threshold = thresholdSmoother.getCurrentValue();
    makeup = makeupSmoother.getCurrentValue();
    settleRamps = true;

    meterSmoother.attackMs = 0.01;
    meterSmoother.releaseMs = 200.0;
    meterSmoother.setSampleRate (newSampleRate);
}

void AnalogCompressorV2::setParameter (int index, float value)
{
    pending.set (index, value);
}

void AnalogCompressorV2::applyPendingParameters() noexcept
{
    pending.apply ([this] (int index, float value) { applyParameter (index, value); });
}

void AnalogCompressorV2::applyParameter (int index, float v) noexcept
{
    if (std::isnan (v))
        return;

    // Infinities become large finite values, so that every formula below stays defined.
    v = std::clamp (v, -1.0e30f, 1.0e30f);

    switch (index)
    {
        case thresholdParameter:
            thresholdSmoother.setTargetValue (v);
            threshold = thresholdSmoother.getCurrentValue();
            break;

        case ratioParameter:
        {
            // Ratios below 1 would expand without bound (ratio 0: an infinite slope): taken as 1.
            auto r = std::max (std::abs (v), 1.0f);

            if (r == ratio)
                break;

            if (r >= 23.9f)
            {
                // Limiter curve: slope -0.95815897 at 23.9, about -1.0000010 at 24.
                r = std::min (r, 24.0f);
                const auto c = v > 0.0f ? 0.041841984f : 0.13389111f;
                slope = -((r - 23.9f) * c / 0.10000038f + 0.95815897f);
            }
            else
            {
                slope = 1.0f / r - 1.0f;
            }

            ratio = r;
            break;
        }

        case attackParameter:
            envelope.attackMs = v;
            envelope.updateAttack();
            if (reductionSmoother.attackSeconds != v / 1000.0f)
            {
                reductionSmoother.attackSeconds = v / 1000.0f;
                reductionSmoother.updateAttack();
            }
            break;

        case releaseParameter:
            envelope.releaseMs = v;
            envelope.updateRelease();
            if (reductionSmoother.releaseSeconds != v / 1000.0f)
            {
                reductionSmoother.releaseSeconds = v / 1000.0f;
                reductionSmoother.updateRelease();
            }
            break;

        case holdParameter:
            envelope.holdMs = v;
            envelope.updateHold();
            break;

        case kneeParameter:
            if (v != knee)
            {
                knee = v;
                halfKnee = v * 0.5f;
            }
            break;

        case modelParameter:
            model = DynamicsMath::truncToInt (v);
            break;

        case tcmParameter:
        {
            const auto m = DynamicsMath::truncToInt (v);
            if (m >= 0 && m <= 2)
            {
                envelope.timeConstantFactor = envelopeFactors[m];
                reductionSmoother.factor = reductionSmoother.factorTable[m];
                envelope.updateAttack();
                envelope.updateRelease();
                reductionSmoother.updateAttack();
                reductionSmoother.updateRelease();
            }
            break;
        }

        case pdmParameter:
            envelope.detectionMode = DynamicsMath::truncToInt (v);
            break;

        case filterParameter:
            filterAmount = v;
            if (sidechainFilterEnabled)
            {
                // Low shelf at 80 Hz, Q 0.69, v dB on the key.
                sidechainFilter.setParameter (Filter::typeParameter, 7.0f);
                sidechainFilter.setParameter (Filter::frequencyParameter, 80.0f);
                sidechainFilter.setParameter (Filter::qParameter, 0.69f);
                sidechainFilter.setParameter (Filter::gainParameter, v);
            }
            break;

        case attackcurveParameter: attackcurve = v; break;

        case mixParameter:
        {
            const auto target = std::clamp (v, 0.0f, 1.0f);
            if (! juce::approximatelyEqual (target, mixSmoother.getTargetValue()))
                mixSmoother.setTargetValue (target);
            break;
        }

        case isLinParameter: envelope.linearRelease = (v == 1.0f); break;
        case env2EnabledParameter: env2Enabled = (v == 1.0f); break;

        case env2AttackParameter:
            envelope2.attackMs = v;
            envelope2.updateAttack();
            break;

        case env2ReleaseParameter:
            envelope2.releaseMs = v;
            envelope2.updateRelease();
            break;

        case env2TCMParameter:
        {
            const auto m = DynamicsMath::truncToInt (v);
            if (m >= 0 && m <= 2)
                envelope2.timeConstantFactor = envelopeFactors[m];
            envelope2.updateAttack();
            envelope2.updateRelease();
            break;
        }

        case env2PDMParameter: envelope2.detectionMode = DynamicsMath::truncToInt (v); break;
        case env2MixParameter: env2Mix = v; break;
        case env2CurveParameter: env2Curve = v; break;
        case gainCurveParameter: gainCurve = v; break;
        case fgainParameter: fgain = v; break;
        case fgaincurveParameter: fgaincurve = v; break;
        case isRelcastParameter: isRelcast = (v != 0.0f); break;
        case relcastAmountParameter: relcastAmount = v; break;
        case isAutoParameter: isAuto = (v != 0.0f); break;
        case autoMaxParameter: autoMax = v; break;
        case badBiasParameter: badBias = v; break;
        case classicFeedbackParameter: classicFeedback = v; break;
        case cfbgainParameter: cfbgain = v; break;
        case isDumbParameter: isDumb = (v == 1.0f); break;
        case isDistressorParameter: isDistressor = (v == 1.0f); break;
        case dLowLimitdBParameter: dLowLimit = DynamicsMath::decibelsToGain (v); break;
        case dHighLimitdBParameter: dHighLimit = DynamicsMath::decibelsToGain (v); break;
        case dCurveParameter: dCurve = v; break;
        case dAmountParameter: dAmount = v; break;
        case kneeCurveParameter: kneeCurve = v; break;
        // Linear gain, kept within +-100 dB so that absurd values stay finite.
        case makeupParameter:
            makeupSmoother.setTargetValue (std::clamp (v, -1.0e5f, 1.0e5f));
            makeup = makeupSmoother.getCurrentValue();
            break;
        default: break;
    }
}

float AnalogCompressorV2::computeGain (float levelDb) const noexcept
{
    const double over = (double) levelDb - (double) threshold;
    const double h = halfKnee;
    double gainDb;

    if (over <= -h)
        gainDb = 0.0;
    else if (over <= h)
        gainDb = (double) slope * (over + h) * (over + h) * 0.5 / (double) knee;
    else
        gainDb = (double) slope * over;

    // Only absurd settings (an infinite knee) can leave this undefined: no gain change then.
    if (std::isnan (gainDb))
        return 0.0f;

    return (float) std::clamp (gainDb, -1.0e30, 1.0e30);
}

void AnalogCompressorV2::updateKneeLevel() noexcept
{
    kneeLevelThreshold = threshold;
    kneeLevelHalfKnee = halfKnee;

    // Levels up to 10^((threshold - halfKnee) / 20) get no gain change. The bound is lowered by
    // 1e-4 (under 0.001 dB, far more than the rounding of a level in dB), so every level at or
    // below it is below the knee for the full computation too. Where the -100 dB floor or absurd
    // settings could matter, no level is taken as below (NaN: every comparison fails, negative
    // levels included).
    const double start = (double) threshold - (double) halfKnee;
    kneeLevel = std::abs (threshold) <= 1000.0f && std::abs (halfKnee) <= 1000.0f && start > -99.0
                    ? (float) (std::pow (10.0, start / 20.0) * (1.0 - 1.0e-4))
                    : std::numeric_limits<float>::quiet_NaN();
}

inline float AnalogCompressorV2::gainChangeOfLevel (float level) noexcept
{
    if (level <= belowKneeLevel())
        return 0.0f;

    return computeGain (DynamicsMath::fastGainToDecibels (level));
}

float AnalogCompressorV2::followInDecibels (AnalogEnvelopeFollower& follower, DecibelState& kept, float gainDb,
                                            float curve, float releaseMod, float releaseModAmount) noexcept
{
    // The follower works on dB values for this call: its state is converted there and back. The dB
    // value of the last call is kept with the linear state it was turned into, so the logarithm
    // is needed only when something else set the state.
    const auto savedMode = follower.detectionMode;
    follower.detectionMode = 3;
    follower.state = follower.state == kept.linear ? kept.decibels
                                                   : DynamicsMath::fastGainToDecibels (follower.state);

    auto e = follower.processSingleSample (gainDb, 1.0f, releaseMod, releaseModAmount);

    kept.decibels = follower.state;
    kept.linear = DynamicsMath::fastDecibelsToGain (follower.state);
    follower.state = kept.linear;
    follower.detectionMode = savedMode;

    // Beyond -100..+100 dB the linear value holds only the limit, and so the next call starts
    // from the limit, as the conversion would give.
    if (! (kept.decibels > -100.0f && kept.decibels <= DynamicsMath::maxDecibels))
        kept.linear = std::numeric_limits<float>::quiet_NaN();

    if (curve == 1.0f)
        return kept.linear;

    // A dB value is negative; raise its magnitude and keep the sign.
    e = e < 0.0f ? -std::pow (-e, curve) : std::pow (e, curve);
    return DynamicsMath::fastDecibelsToGain (e);
}

void AnalogCompressorV2::settleRampsNow() noexcept
{
    if (settleRamps)
    {
        settleRamps = false;
        thresholdSmoother.setCurrentAndTargetValue (thresholdSmoother.getTargetValue());
        makeupSmoother.setCurrentAndTargetValue (makeupSmoother.getTargetValue());
        threshold = thresholdSmoother.getCurrentValue();
        makeup = makeupSmoother.getCurrentValue();
    }
}

float AnalogCompressorV2::process (float x)
{
    applyPendingParameters();

    // A non-finite sample would stick in the followers: it is processed as silence.
    if (! std::isfinite (x))
        x = 0.0f;

    settleRampsNow();

    const auto mix = mixSmoother.getNextValue();
    if (thresholdSmoother.isSmoothing())
        threshold = thresholdSmoother.getNextValue();
    if (makeupSmoother.isSmoothing())
        makeup = makeupSmoother.getNextValue();

    if (model == 0 || model == 1)
        return processMain (x, mix);

    return processSimple (x, mix);
}

float AnalogCompressorV2::detectorGain (float k) noexcept
{
    const auto fgs = rateScale() * fgain;

    if (filterAmount > 22.0f || sidechainFilterEnabled)
        k = sidechainFilter.process (k);

    // Release: program dependent (longer for keys between the two limits) or the plain one.
    if (isDistressor)
    {
        const auto a = std::abs (k);
        float u = 1.0f;
        if (dHighLimit > a)
            u = (dLowLimit <= a) ? (a - dLowLimit) / (dHighLimit - dLowLimit) : 0.0f;

        const auto releaseTimeMs = envelope.releaseMs + dAmount * std::pow (u, 1.0f / dCurve);
        envelope.releaseOverride = DynamicsMath::timeCoefficient (envelope.timeConstantFactor, releaseTimeMs,
                                                                  envelope.sampleRate);
    }
    else
    {
        envelope.releaseOverride = envelope.releaseCoef;
    }

    // Classic feedback: the key blended with itself scaled by the square root of the last gain.
    const auto d = classicFeedback == 0.0f
                       ? k
                       : (1.0f - classicFeedback) * k + k * std::sqrt (lastGain) * cfbgain * classicFeedback;
    const auto r = isRelcast ? rateScale() * lastGain : 0.0f;

    envelope.logDomain = envelope2.logDomain = (model == 1);

    // Without output feedback the detector does not wait for the last sample's gain (the terms
    // with fgs are exactly 0 then).
    const auto v = fgs == 0.0f ? badBias + d : fgs * previousOutput + (1.0f - fgs) * (badBias + d);
    float e1;

    if (model == 0)
    {
        e1 = envelope.processSingleSample (std::abs (v), attackcurve, r, relcastAmount);
    }
    else
    {
        auto gr = gainChangeOfLevel (std::abs (v));

        if (threshold != 0.0f && kneeCurve != 1.0f && threshold <= 0.0f && gr >= threshold)
            gr = std::pow ((gr - threshold) / (-threshold), 1.0f / kneeCurve) * (-threshold) + threshold;

        e1 = followInDecibels (envelope, envelopeDecibels, gr, attackcurve, r, relcastAmount);
    }

    float e = e1;

    if (env2Enabled)
    {
        const auto q = fgs == 0.0f ? badBias + d : fgs * previousOutput + badBias + d;
        float e2;

        if (model == 1)
        {
            const auto gr2 = gainChangeOfLevel (q);
            e2 = followInDecibels (envelope2, envelope2Decibels, gr2, env2Curve, 0.0f, 1.0f);
            if (isDumb)
                e2 *= e1;
        }
        else
        {
            e2 = envelope2.processSingleSample (q, env2Curve, 0.0f, 1.0f);
        }

        float w;
        if (isAuto)
        {
            const auto f = isDistressor ? std::abs (d) + 1.0f : 1.0f;
            w = (2.0f * (previousEnvelope2 - e2) * f + autoOffset) * autoMax;
        }
        else
        {
            w = env2Mix;
        }

        previousEnvelope2 = e2;
        e = e1 * (1.0f - w) + e2 * w;
    }

    float g = model == 1 ? e : DynamicsMath::fastDecibelsToGain (gainChangeOfLevel (e));

    if (gainCurve != 1.0f)
        g = std::pow (g, gainCurve);

    return g;
}

float AnalogCompressorV2::processMain (float x, float mix) noexcept
{
    auto k = useKey ? keyValue : x;
    if (! std::isfinite (k))
        k = 0.0f;

    const auto g = detectorGain (k);

    // Clamped to 0..1; NaN (only from absurd variant settings) counts as full reduction.
    const auto gc = g > 0.0f ? std::min (g, 1.0f) : 0.0f;

    // The meter samples the reduction every 2 ms and smooths it with its ballistics.
    if (meterClockDue())
    {
        meterCounter = 0;
        holdReduction (x, g);
    }

    stepMeter();
    gainReduction = (float) meterSmoother.value;

    lastGain = gc;
    previousOutput = gc * x;
    const auto out = mix * makeup * gc * x + (1.0f - mix) * x;

    if (! std::isfinite (out) || ! std::isfinite (previousEnvelope2))
    {
        clearStateAfterFault();
        return 0.0f;
    }

    return out;
}

namespace
{
#if ! defined(__SSE2__)
// `condition ? a : b` through a bit mask, so that the compiler does not make it a branch.
inline float selectFloat (bool condition, float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    const auto mask = 0u - (std::uint32_t) condition;
    const auto z = (x & mask) | (y & ~mask);
    float result;
    std::memcpy (&result, &z, sizeof (result));
    return result;
}
#endif

// One step of the level-domain follower with the choice made by masks rather than branches:
// attack when x is above the state (restarting the hold), else hold while it lasts, else
// release: state = (state - x) * coefficient + x.
inline float followLevel (float state, float x, float attackCoef, float releaseCoef, int& holdCounter,
                          int holdSamples) noexcept
{
#if defined(__SSE2__)
    const auto s = _mm_set_ss (state), v = _mm_set_ss (x);
    const auto rising = _mm_cmpgt_ss (v, s);
    const auto holdLeft = _mm_castsi128_ps (_mm_cvtsi32_si128 (holdCounter > 0 ? -1 : 0));
    const auto keep = _mm_andnot_ps (rising, holdLeft);
    const auto c = _mm_or_ps (_mm_and_ps (rising, _mm_set_ss (attackCoef)), _mm_andnot_ps (rising, _mm_set_ss (releaseCoef)));
    const auto moved = _mm_add_ss (_mm_mul_ss (_mm_sub_ss (s, v), c), v);
    const bool attack = (_mm_movemask_ps (rising) & 1) != 0;
    holdCounter = attack ? holdSamples : (holdCounter > 0 ? holdCounter - 1 : holdCounter);
    return _mm_cvtss_f32 (_mm_or_ps (_mm_and_ps (keep, s), _mm_andnot_ps (keep, moved)));
#else
    const bool attack = x > state;
    const bool holding = ! attack && holdCounter > 0;
    const auto moved = (state - x) * selectFloat (attack, attackCoef, releaseCoef) + x;
    holdCounter = attack ? holdSamples : holdCounter - (holding ? 1 : 0);
    return selectFloat (holding, state, moved);
#endif
}

// The level-domain follower without hold (no hold time, none left) over n samples of the key
// (l + r) / 2: attack when |bias + key| is above the state, else release, the coefficient chosen
// by a mask; the same operations as `followLevel` then. Stores each level; returns the last.
float followWithoutHold (const float* left, const float* right, float* levels, size_t n, float state, float bias,
                         float attackCoef, float releaseCoef) noexcept
{
#if defined(__SSE2__)
    // The rectified keys first, four at a time, into `levels`.
    const auto half = _mm_set1_ps (0.5f), signBit = _mm_set1_ps (-0.0f), b = _mm_set1_ps (bias);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (levels + i, _mm_andnot_ps (signBit, _mm_add_ps (b, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (left + i),
                                                                                                  _mm_loadu_ps (right + i)), half))));
    for (; i < n; ++i)
        levels[i] = std::abs (bias + (left[i] + right[i]) * 0.5f);

    // Both steps, u = (s - v) a + v and w = (s - v) r + v, then the one the comparison would
    // choose without comparing: for a <= r the attack step is the larger exactly when v > s (the
    // products of s - v keep their order through rounding, and so do the sums with v), else the
    // smaller. The same bits as choosing the coefficient first.
    const auto a = _mm_set_ss (attackCoef), r = _mm_set_ss (releaseCoef);
    auto s = _mm_set_ss (state);
    auto run = [&] (auto larger)
    {
        for (size_t j = 0; j < n; ++j)
        {
            const auto v = _mm_load_ss (levels + j);
            const auto d = _mm_sub_ss (s, v);
            const auto u = _mm_add_ss (_mm_mul_ss (d, a), v), w = _mm_add_ss (_mm_mul_ss (d, r), v);
            if constexpr (decltype (larger)::value)
                s = _mm_max_ss (u, w);
            else
                s = _mm_min_ss (u, w);
            _mm_store_ss (levels + j, s);
        }
    };
    if (attackCoef <= releaseCoef)
        run (std::true_type {});
    else
        run (std::false_type {});

    return _mm_cvtss_f32 (s);
#else
    for (size_t i = 0; i < n; ++i)
    {
        const auto x = std::abs (bias + (left[i] + right[i]) * 0.5f);
        state = (state - x) * selectFloat (x > state, attackCoef, releaseCoef) + x;
        levels[i] = state;
    }
    return state;
#endif
}

// The meter's one-pole after `steps` samples towards a held magnitude m: attack from below,
// release from above (a one-pole never crosses its target, so one coefficient serves every
// step), in closed form m + (value - m) e^(steps log c) instead of step by step: within 1e-12
// of it.
void meterAfter (double& value, double m, const AnalogCompressorV2::MeterSmoother& meter, size_t steps) noexcept
{
    if (steps == 0)
        return;
    if (steps == 1)
    {
        value = m > value ? (value - m) * meter.attackCoef + m : (value - m) * meter.releaseCoef + m;
        return;
    }
    const auto logC = m > value ? meter.logAttack : meter.logRelease;
    value = (value - m) * DynamicsMath::fastExp ((double) steps * logC) + m;
}

// Bit for bit: NaN matches itself, 0 does not match -0.
bool sameBits (float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

bool sameFollower (const AnalogEnvelopeFollower& a, const AnalogEnvelopeFollower& b) noexcept
{
    return a.logDomain == b.logDomain && sameBits (a.releaseOverride, b.releaseOverride)
           && sameBits (a.output, b.output) && a.linearRelease == b.linearRelease && sameBits (a.state, b.state)
           && a.detectionMode == b.detectionMode && sameBits (a.attackCoef, b.attackCoef)
           && sameBits (a.releaseCoef, b.releaseCoef) && sameBits (a.attackMs, b.attackMs)
           && sameBits (a.holdMs, b.holdMs) && sameBits (a.releaseMs, b.releaseMs)
           && sameBits (a.sampleRate, b.sampleRate) && sameBits (a.timeConstantFactor, b.timeConstantFactor)
           && a.holdSamples == b.holdSamples && a.holdCounter == b.holdCounter && sameBits (a.rmsState, b.rmsState)
           && sameBits (a.rmsCoef, b.rmsCoef) && sameBits (a.rmsSampleRate, b.rmsSampleRate);
}
} // namespace

bool AnalogCompressorV2::sharesDetectorWith (const AnalogCompressorV2& o) const noexcept
{
    // Everything the detector, the meter clock and the output formula read; the meters' own
    // ballistics and held values stay per core.
    const float mine[] { filterAmount, dLowLimit, dHighLimit, dCurve, dAmount, classicFeedback, lastGain, cfbgain,
                         relcastAmount, sampleRate, fgain, badBias, attackcurve, threshold, halfKnee, knee, slope,
                         kneeCurve, env2Curve, autoOffset, autoMax, env2Mix, previousEnvelope2, gainCurve, makeup,
                         mixSmoother.getCurrentValue(), mixSmoother.getTargetValue(),
                         envelopeDecibels.linear, envelopeDecibels.decibels,
                         envelope2Decibels.linear, envelope2Decibels.decibels };
    const float theirs[] { o.filterAmount, o.dLowLimit, o.dHighLimit, o.dCurve, o.dAmount, o.classicFeedback,
                           o.lastGain, o.cfbgain, o.relcastAmount, o.sampleRate, o.fgain, o.badBias, o.attackcurve,
                           o.threshold, o.halfKnee, o.knee, o.slope, o.kneeCurve, o.env2Curve, o.autoOffset,
                           o.autoMax, o.env2Mix, o.previousEnvelope2, o.gainCurve, o.makeup,
                           o.mixSmoother.getCurrentValue(), o.mixSmoother.getTargetValue(),
                           o.envelopeDecibels.linear, o.envelopeDecibels.decibels,
                           o.envelope2Decibels.linear, o.envelope2Decibels.decibels };
    static_assert (std::size (mine) == std::size (theirs), "one value per setting");

    for (size_t i = 0; i < std::size (mine); ++i)
        if (! sameBits (mine[i], theirs[i]))
            return false;

    return model == o.model && isDistressor == o.isDistressor && isRelcast == o.isRelcast
           && sidechainFilterEnabled == o.sidechainFilterEnabled && env2Enabled == o.env2Enabled
           && isDumb == o.isDumb && isAuto == o.isAuto && meterCounter == o.meterCounter
           && sameFollower (envelope, o.envelope) && sameFollower (envelope2, o.envelope2);
}

bool AnalogCompressorV2::processLinkedPair (AnalogCompressorV2& other, float* left, float* right,
                                            size_t numSamples) noexcept
{
    if (numSamples == 0)
        return true;

    applyPendingParameters();
    other.applyPendingParameters();
    settleRampsNow();
    other.settleRampsNow();

    for (auto* c : { this, &other })
        if (c->mixSmoother.isSmoothing() || c->thresholdSmoother.isSmoothing() || c->makeupSmoother.isSmoothing())
            return false;

    // The key filter keeps state of its own and output feedback differs per channel.
    if (! (model == 0 || model == 1) || filterAmount > 22.0f || sidechainFilterEnabled
        || rateScale() * fgain != 0.0f || ! sharesDetectorWith (other))
        return false;

    // Up to 1e30 no output can overflow (mix <= 1, makeup <= 1e5, gain <= 1) and no key is lost.
    int outOfRange = 0;
    for (size_t i = 0; i < numSamples; ++i)
        outOfRange += (std::abs (left[i]) <= 1.0e30f ? 0 : 1) + (std::abs (right[i]) <= 1.0e30f ? 0 : 1);
    if (outOfRange != 0)
        return false;

    const auto mix = mixSmoother.getTargetValue();
    const auto leftScale = mix * makeup, rightScale = mix * other.makeup;
    float k = keyValue;

    const bool plain = model == 0 && ! isDistressor && classicFeedback == 0.0f && ! isRelcast && ! env2Enabled
                       && attackcurve == 1.0f && gainCurve == 1.0f && ! envelope.linearRelease
                       && std::isfinite (previousEnvelope2);
    if (plain)
        k = processPlainPair (other, left, right, numSamples, mix);

    for (size_t i = 0; i < (plain ? 0 : numSamples); ++i)
    {
        const auto l = left[i], r = right[i];
        k = (l + r) * 0.5f;

        const auto g = detectorGain (k);
        const auto gc = g > 0.0f ? std::min (g, 1.0f) : 0.0f;

        if (meterClockDue())
        {
            meterCounter = 0;
            holdReduction (l, g);
            other.holdReduction (r, g);
        }

        stepMeter();
        other.stepMeter();

        lastGain = gc;
        previousOutput = gc * l;
        other.previousOutput = gc * r;
        left[i] = leftScale * gc * l + (1.0f - mix) * l;
        right[i] = rightScale * gc * r + (1.0f - mix) * r;

        // Only the second follower's variants can fault here, and then in both cores alike.
        if (! std::isfinite (previousEnvelope2))
        {
            clearStateAfterFault();
            other.clearStateAfterFault();
            left[i] = right[i] = 0.0f;
        }
    }

    gainReduction = (float) meterSmoother.value;
    other.gainReduction = (float) other.meterSmoother.value;
    keyValue = other.keyValue = k;

    // The other core continues from the shared detector state.
    other.envelope = envelope;
    other.envelope2 = envelope2;
    other.envelopeDecibels = envelopeDecibels;
    other.envelope2Decibels = envelope2Decibels;
    other.previousEnvelope2 = previousEnvelope2;
    other.lastGain = lastGain;
    other.meterCounter = meterCounter;
    return true;
}

float AnalogCompressorV2::processSimple (float x, float mix) noexcept
{
    auto k = useKey ? keyValue : x;
    if (! std::isfinite (k))
        k = 0.0f;

    if (filterAmount > 22.0f)
        k = sidechainFilter.process (k);

    float level;
    if (envelope.detectionMode == 2)
    {
        envelope.rmsState = (k * k - envelope.rmsState) * envelope.rmsCoef + envelope.rmsState;
        level = std::sqrt (envelope.rmsState);
    }
    else if (envelope.detectionMode == 0 || envelope.detectionMode == 1)
    {
        level = std::abs (k);
    }
    else
    {
        level = k;
    }

    const auto gr = (double) computeGain (DynamicsMath::gainToDecibels (level));
    float g = 1.0f;

    if (model == 2)
    {
        auto& rs = reductionSmoother;
        rs.state2 = std::max ((1.0 - rs.releaseCoef) * gr + rs.state2 * rs.releaseCoef, gr);
        rs.state1 = rs.attackCoef * rs.state1 + (1.0 - rs.attackCoef) * rs.state2;
        g = DynamicsMath::decibelsToGain ((float) rs.state1);
    }

    gainReduction = 1.0f - g;
    const auto out = mix * makeup * g * x + (1.0f - mix) * x;

    if (! std::isfinite (out))
    {
        clearStateAfterFault();
        return 0.0f;
    }

    return out;
}

inline float AnalogCompressorV2::plainGain (float level, float below) const noexcept
{
    // Below the knee the gain change is 0 dB, a gain of exactly 1.
    return level <= below ? 1.0f
                          : DynamicsMath::fastDecibelsToGain (computeGain (DynamicsMath::fastGainToDecibels (level)));
}

void AnalogCompressorV2::plainGains (const float* levels, float* gains, size_t numSamples, float below) const noexcept
{
    size_t i = 0;

#if defined(__SSE2__)
    // Two levels at a time in double lanes, operation for operation as DynamicsMath's
    // fastGainToDecibels, computeGain and fastDecibelsToGain (no contraction, no reordering), so
    // every lane rounds as the scalar path does; the rare level above 1e30 takes the scalar path.
    const auto threshold2 = _mm_set1_pd ((double) threshold), h2 = _mm_set1_pd ((double) halfKnee);
    const auto minusH2 = _mm_set1_pd (-(double) halfKnee);
    const auto slope2 = _mm_set1_pd ((double) slope), knee2 = _mm_set1_pd ((double) knee);

    for (; i + 2 <= numSamples; i += 2)
    {
        const auto a = levels[i], b = levels[i + 1];

        // Quiet stretches (the tails between hits) need no logarithm.
        if (a <= below && b <= below)
        {
            gains[i] = gains[i + 1] = 1.0f;
            continue;
        }

        // 20 log10 (x), floored at -100 dB.
        const auto levelDb = DynamicsMath::fastGainToDecibelsLanes (_mm_setr_ps (a, b, 1.0f, 1.0f));

        // The soft-knee gain computer.
        const auto over = _mm_sub_pd (_mm_cvtps_pd (levelDb), threshold2);
        const auto shifted = _mm_add_pd (over, h2);
        const auto kneeDb = _mm_div_pd (_mm_mul_pd (_mm_mul_pd (_mm_mul_pd (slope2, shifted), shifted), _mm_set1_pd (0.5)), knee2);
        const auto lineDb = _mm_mul_pd (slope2, over);
        const auto inKnee = _mm_cmple_pd (over, h2);
        auto gainDb = _mm_or_pd (_mm_and_pd (inKnee, kneeDb), _mm_andnot_pd (inKnee, lineDb));
        gainDb = _mm_andnot_pd (_mm_cmple_pd (over, minusH2), gainDb);
        gainDb = _mm_and_pd (_mm_cmpord_pd (gainDb, gainDb), gainDb);
        gainDb = _mm_min_pd (_mm_max_pd (gainDb, _mm_set1_pd (-1.0e30)), _mm_set1_pd (1.0e30));
        const auto dB = _mm_cvtpd_ps (gainDb);

        // 10^(dB / 20).
        const auto y = _mm_cvtps_pd (_mm_mul_ps (_mm_min_ps (dB, _mm_set1_ps (DynamicsMath::maxDecibels)), _mm_set1_ps (0.05f)));
        const auto z = _mm_mul_pd (y, _mm_set1_pd (32.0 * 3.3219280948873623479));
        const auto shifter = _mm_set1_pd (6755399441055744.0);
        const auto j = _mm_sub_pd (_mm_add_pd (z, shifter), shifter);
        const auto q = _mm_mul_pd (_mm_sub_pd (z, j), _mm_set1_pd (0.69314718055994530942 / 32.0));
        const auto q2 = _mm_mul_pd (q, q);
        const auto p = _mm_add_pd (_mm_add_pd (_mm_set1_pd (1.0), q),
                                   _mm_mul_pd (q2, _mm_add_pd (_mm_add_pd (_mm_set1_pd (0.5), _mm_mul_pd (q, _mm_set1_pd (1.0 / 6.0))),
                                                               _mm_mul_pd (q2, _mm_add_pd (_mm_set1_pd (1.0 / 24.0),
                                                                                           _mm_mul_pd (q, _mm_set1_pd (1.0 / 120.0)))))));
        auto g = _mm_cvtpd_ps (DynamicsMath::Detail::timesPowerOfTwo (p, j));
        const auto unity = _mm_cmpeq_ps (dB, _mm_setzero_ps());
        g = _mm_or_ps (_mm_and_ps (unity, _mm_set1_ps (1.0f)), _mm_andnot_ps (unity, g));
        g = _mm_and_ps (_mm_cmpgt_ps (dB, _mm_set1_ps (-100.0f)), g);

        const auto first = _mm_cvtss_f32 (g), second = _mm_cvtss_f32 (_mm_shuffle_ps (g, g, 1));
        gains[i] = a <= below ? 1.0f : (a <= 1.0e30f ? first : plainGain (a, below));
        gains[i + 1] = b <= below ? 1.0f : (b <= 1.0e30f ? second : plainGain (b, below));
    }
#endif

    for (; i < numSamples; ++i)
        gains[i] = plainGain (levels[i], below);
}

float AnalogCompressorV2::processPlainPair (AnalogCompressorV2& other, float* left, float* right, size_t numSamples,
                                            float mix) noexcept
{
    // The main path for model 0 without variants: the same operations on the same values as
    // `detectorGain`, `processSingleSample` and the meter, in three passes over a stretch of
    // samples: the serial part (follower, meter clock, both meters), then the gains, which do not
    // depend on each other, then the outputs. The follower's attack, hold and release are chosen
    // without branches, and the loop's constants are read once. Without hold the follower runs
    // alone and the meters jump from tick to tick of their clock in closed form (within 1e-12
    // of stepping them: they are only shown).
    auto& f = envelope;
    f.releaseOverride = f.releaseCoef;
    f.logDomain = envelope2.logDomain = false;

    auto rc = f.releaseOverride > 0.0f ? f.releaseOverride : f.releaseCoef;
    rc = (float) ((double) rc + (double) relcastAmount * (double) 0.0f * 0.001);
    rc = std::clamp (rc, 0.0f, 1.0f);

    const auto attackCoef = f.attackCoef, rmsCoef = f.rmsCoef, bias = badBias;
    const bool rmsDetector = f.detectionMode == 2;
    const auto holdSamples = f.holdSamples;
    const auto below = belowKneeLevel();
    const auto leftScale = mix * makeup, rightScale = mix * other.makeup, dry = 1.0f - mix;
    const auto clockLimit = 0.002f * sampleRate;
    // The meter clock's period: the count at which `(float) ++clock > clockLimit` first holds
    // (0 where the limit is too large to count to).
    int clockPeriod = 0;
    if (clockLimit >= 0.0f && clockLimit < 1.0e6f)
    {
        clockPeriod = std::max (1, (int) clockLimit);
        while (! ((float) clockPeriod > clockLimit))
            ++clockPeriod;
        while (clockPeriod > 1 && (float) (clockPeriod - 1) > clockLimit)
            --clockPeriod;
    }
    auto state = f.state, rms = f.rmsState;
    auto holdCounter = f.holdCounter;
    auto clock = meterCounter;
    auto& meterL = meterSmoother;
    auto& meterR = other.meterSmoother;
    auto valueL = meterL.value, valueR = meterR.value;
    const auto attackL = meterL.attackCoef, releaseL = meterL.releaseCoef;
    const auto attackR = meterR.attackCoef, releaseR = meterR.releaseCoef;
    auto heldL = heldReduction, heldR = other.heldReduction;
    auto magnitudeL = std::abs ((double) heldL), magnitudeR = std::abs ((double) heldR);
    float k = 0.0f, gc = 0.0f, l = 0.0f, r = 0.0f;

    constexpr size_t stretch = 64;
    float levels[stretch], gains[stretch];

    for (size_t start = 0; start < numSamples; start += stretch)
    {
        const auto n = std::min (stretch, numSamples - start);
        auto* const outL = left + start;
        auto* const outR = right + start;

        // A meter clock tick: each channel's reduction from the level, nothing for a silent sample.
        auto tickMeters = [&] (float level, float sampleL, float sampleR)
        {
            const auto g = plainGain (level, below);
            heldL = std::abs (sampleL) >= 0.00001f ? 1.0f - g : 0.0f;
            heldR = std::abs (sampleR) >= 0.00001f ? 1.0f - g : 0.0f;
            if (! std::isfinite (heldL))
                heldL = 1.0f;
            if (! std::isfinite (heldR))
                heldR = 1.0f;
            magnitudeL = std::abs ((double) heldL);
            magnitudeR = std::abs ((double) heldR);
        };

        // Without the RMS detector, with coefficients in 0..1 and a state far from overflow, the
        // follower mixes finite values and stays finite: the check is left out of that loop.
        auto follow = [&] (auto checkFinite)
        {
            for (size_t i = 0; i < n; ++i)
            {
                l = outL[i];
                r = outR[i];
                k = (l + r) * 0.5f;

                auto x = std::abs (bias + k);
                if constexpr (decltype (checkFinite)::value)
                {
                    if (rmsDetector)
                    {
                        rms = (x * x - rms) * rmsCoef + rms;
                        x = std::sqrt (rms);
                    }
                }

                state = followLevel (state, x, attackCoef, rc, holdCounter, holdSamples);
                if constexpr (decltype (checkFinite)::value)
                {
                    if (! std::isfinite (state))
                        state = 0.0f;
                }
                levels[i] = state;

                // The meters sample the reduction every 2 ms and smooth it with their ballistics.
                if ((float) ++clock > clockLimit)
                {
                    clock = 0;
                    tickMeters (state, l, r);
                }

                valueL = magnitudeL > valueL ? (valueL - magnitudeL) * attackL + magnitudeL
                                             : (valueL - magnitudeL) * releaseL + magnitudeL;
                valueR = magnitudeR > valueR ? (valueR - magnitudeR) * attackR + magnitudeR
                                             : (valueR - magnitudeR) * releaseR + magnitudeR;
            }
        };

        const bool plainFollower = ! rmsDetector && attackCoef >= 0.0f && attackCoef <= 1.0f && std::abs (state) <= 1.0e37f;

        if (plainFollower && holdSamples == 0 && holdCounter == 0 && clockPeriod > 0)
        {
            // Without hold time and none left the hold counter stays at 0: the follower alone in
            // its loop, then the meters from the levels at their clock's ticks.
            meterL.updateLogarithms();
            meterR.updateLogarithms();
            state = followWithoutHold (outL, outR, levels, n, state, bias, attackCoef, rc);
            l = outL[n - 1];
            r = outR[n - 1];
            k = (l + r) * 0.5f;

            for (size_t i = 0; i < n;)
            {
                // The clock ticks on the sample that brings it to the period.
                const auto untilTick = (size_t) std::max (0, clockPeriod - 1 - std::max (clock, -clockPeriod));
                const auto steps = std::min (untilTick, n - i);
                meterAfter (valueL, magnitudeL, meterL, steps);
                meterAfter (valueR, magnitudeR, meterR, steps);
                clock += (int) steps;
                i += steps;
                if (i == n)
                    break;

                clock = 0;
                tickMeters (levels[i], outL[i], outR[i]);
                meterAfter (valueL, magnitudeL, meterL, 1);
                meterAfter (valueR, magnitudeR, meterR, 1);
                ++i;
            }
        }
        else if (plainFollower)
        {
            follow (std::false_type {});
        }
        else
        {
            follow (std::true_type {});
        }

        plainGains (levels, gains, n, below);
        for (size_t i = 0; i < n; ++i)
            gains[i] = gains[i] > 0.0f ? std::min (gains[i], 1.0f) : 0.0f;

        for (size_t i = 0; i < n; ++i)
        {
            outL[i] = leftScale * gains[i] * outL[i] + dry * outL[i];
            outR[i] = rightScale * gains[i] * outR[i] + dry * outR[i];
        }

        gc = gains[n - 1];
    }

    f.state = f.output = state;
    f.rmsState = rms;
    f.holdCounter = holdCounter;
    meterCounter = clock;
    heldReduction = heldL;
    other.heldReduction = heldR;
    meterL.value = valueL;
    meterR.value = valueR;
    lastGain = gc;
    previousOutput = gc * l;
    other.previousOutput = gc * r;
    return k;
}

void AnalogCompressorV2::clearStateAfterFault() noexcept
{
    envelope.state = envelope2.state = 0.0f;
    envelope.rmsState = envelope2.rmsState = 0.0f;
    reductionSmoother.state1 = reductionSmoother.state2 = 0.0;
    previousOutput = 0.0f;
    previousEnvelope2 = 0.0f;
    lastGain = 0.0f;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE

namespace
{
// How far a slow state may stand from its resting value when a strip stops running it.
// A level-domain detector changes the gain only above the knee's start K: a residue of 3e-7 K
// moves a level there by at most 3e-7 of itself (under 3e-6 dB). 1e-10 is that share of the
// lowest knee the settings give (-70 dBFS); a detector raised to a power other than 1 keeps it.
constexpr float levelResidue = 3.0e-7f;
constexpr float levelDetectorRest = 1.0e-10f;
// A decibel-domain detector keeps its gain between samples as a linear value, 1 at rest: within
// 1e-6 of it, the frozen gain is off by less than 1e-5 dB.
constexpr float gainDetectorRest = 1.0e-6f;

float levelRestFor (float threshold, float halfKnee, float curve) noexcept
{
    const double start = (double) threshold - (double) halfKnee;
    if (curve != 1.0f || ! (start > -70.0)) // NaN too
        return levelDetectorRest;
    return std::max (levelDetectorRest, (float) (levelResidue * std::pow (10.0, std::min (start, 0.0) / 20.0)));
}

bool followerAtRest (const DeruvivurIZE::KelvaneDSP::AnalogEnvelopeFollower& f, bool decibelDomain, float levelRest) noexcept
{
    // NaN fails every comparison: never at rest.
    if (decibelDomain)
        return std::abs (f.state - 1.0f) <= gainDetectorRest;
    return std::abs (f.state) <= levelRest && (f.detectionMode != 2 || std::abs (f.rmsState) <= levelRest * levelRest);
}
} // namespace

bool DeruvivurIZE::KelvaneDSP::AnalogCompressorV2::isAtRest() const noexcept
{
    if (mixSmoother.isSmoothing() || thresholdSmoother.isSmoothing() || makeupSmoother.isSmoothing())
        return false;
    if (model != 0 && model != 1)
        return false; // the model-2 smoother is not read here: never taken as settled

    const bool decibels = model == 1;
    return followerAtRest (envelope, decibels, levelRestFor (threshold, halfKnee, attackcurve))
           && (! env2Enabled || followerAtRest (envelope2, decibels, levelRestFor (threshold, halfKnee, env2Curve)));
}
