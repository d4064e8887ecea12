#include "AnalogCompressorV2.h"
#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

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
        case 0:
            thresholdSmoother.setTargetValue (v);
            threshold = thresholdSmoother.getCurrentValue();
            break;

        case 1:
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

        case 2:
            envelope.attackMs = v;
            envelope.updateAttack();
            if (reductionSmoother.attackSeconds != v / 1000.0f)
            {
                reductionSmoother.attackSeconds = v / 1000.0f;
                reductionSmoother.updateAttack();
            }
            break;

        case 3:
            envelope.releaseMs = v;
            envelope.updateRelease();
            if (reductionSmoother.releaseSeconds != v / 1000.0f)
            {
                reductionSmoother.releaseSeconds = v / 1000.0f;
                reductionSmoother.updateRelease();
            }
            break;

        case 4:
            envelope.holdMs = v;
            envelope.updateHold();
            break;

        case 5:
            if (v != knee)
            {
                knee = v;
                halfKnee = v * 0.5f;
            }
            break;

        case 6:
            model = DynamicsMath::truncToInt (v);
            break;

        case 7:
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

        case 8:
            envelope.detectionMode = DynamicsMath::truncToInt (v);
            break;

        case 9:
            filterAmount = v;
            if (sidechainFilterEnabled)
            {
                // Low shelf at 80 Hz, Q 0.69, v dB on the key.
                sidechainFilter.setParameter (2, 7.0f);
                sidechainFilter.setParameter (0, 80.0f);
                sidechainFilter.setParameter (1, 0.69f);
                sidechainFilter.setParameter (3, v);
            }
            break;

        case 10: attackcurve = v; break;

        case 11:
        {
            const auto target = std::clamp (v, 0.0f, 1.0f);
            if (! juce::approximatelyEqual (target, mixSmoother.getTargetValue()))
                mixSmoother.setTargetValue (target);
            break;
        }

        case 12: envelope.linearRelease = (v == 1.0f); break;
        case 13: env2Enabled = (v == 1.0f); break;

        case 14:
            envelope2.attackMs = v;
            envelope2.updateAttack();
            break;

        case 15:
            envelope2.releaseMs = v;
            envelope2.updateRelease();
            break;

        case 16:
        {
            const auto m = DynamicsMath::truncToInt (v);
            if (m >= 0 && m <= 2)
                envelope2.timeConstantFactor = envelopeFactors[m];
            envelope2.updateAttack();
            envelope2.updateRelease();
            break;
        }

        case 17: envelope2.detectionMode = DynamicsMath::truncToInt (v); break;
        case 18: env2Mix = v; break;
        case 19: env2Curve = v; break;
        case 20: gainCurve = v; break;
        case 21: fgain = v; break;
        case 22: fgaincurve = v; break;
        case 23: isRelcast = (v != 0.0f); break;
        case 24: relcastAmount = v; break;
        case 25: isAuto = (v != 0.0f); break;
        case 26: autoMax = v; break;
        case 27: badBias = v; break;
        case 28: classicFeedback = v; break;
        case 29: cfbgain = v; break;
        case 30: isDumb = (v == 1.0f); break;
        case 31: isDistressor = (v == 1.0f); break;
        case 32: dLowLimit = DynamicsMath::decibelsToGain (v); break;
        case 33: dHighLimit = DynamicsMath::decibelsToGain (v); break;
        case 34: dCurve = v; break;
        case 35: dAmount = v; break;
        case 36: kneeCurve = v; break;
        // Linear gain, kept within +-100 dB so that absurd values stay finite.
        case 37:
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
    bool inRange = true;
    for (size_t i = 0; i < numSamples; ++i)
        inRange &= (std::abs (left[i]) <= 1.0e30f) & (std::abs (right[i]) <= 1.0e30f);
    if (! inRange)
        return false;

    if (numSamples == 0)
        return true;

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

float AnalogCompressorV2::processPlainPair (AnalogCompressorV2& other, float* left, float* right, size_t numSamples,
                                            float mix) noexcept
{
    // The main path for model 0 without variants, with the loop's constants taken out of it and
    // the follower's attack, hold and release chosen without branches: the same operations on
    // the same values as `detectorGain` and `processSingleSample`.
    auto& f = envelope;
    f.releaseOverride = f.releaseCoef;
    f.logDomain = envelope2.logDomain = false;

    auto rc = f.releaseOverride > 0.0f ? f.releaseOverride : f.releaseCoef;
    rc = (float) ((double) rc + (double) relcastAmount * (double) 0.0f * 0.001);
    rc = std::clamp (rc, 0.0f, 1.0f);

    const auto attackCoef = f.attackCoef, rmsCoef = f.rmsCoef, bias = badBias;
    const auto mode = f.detectionMode;
    const auto holdSamples = f.holdSamples;
    const auto below = belowKneeLevel();
    const auto leftScale = mix * makeup, rightScale = mix * other.makeup, dry = 1.0f - mix;
    auto state = f.state, rms = f.rmsState;
    auto holdCounter = f.holdCounter;
    float k = 0.0f, gc = 0.0f, l = 0.0f, r = 0.0f;

    for (size_t i = 0; i < numSamples; ++i)
    {
        l = left[i];
        r = right[i];
        k = (l + r) * 0.5f;

        auto x = std::abs (bias + k);
        if (mode == 2)
        {
            rms = (x * x - rms) * rmsCoef + rms;
            x = std::sqrt (rms);
        }

        const bool attack = x > state;
        const bool holding = ! attack && holdCounter > 0;
        const auto moved = (state - x) * (attack ? attackCoef : rc) + x;
        state = holding ? state : moved;
        holdCounter = attack ? holdSamples : (holding ? holdCounter - 1 : holdCounter);
        if (! std::isfinite (state))
            state = 0.0f;

        // Below the knee the gain change is 0 dB, a gain of exactly 1.
        const auto g = state <= below ? 1.0f
                                      : DynamicsMath::fastDecibelsToGain (
                                          computeGain (DynamicsMath::fastGainToDecibels (state)));
        gc = g > 0.0f ? std::min (g, 1.0f) : 0.0f;

        if (meterClockDue())
        {
            meterCounter = 0;
            holdReduction (l, g);
            other.holdReduction (r, g);
        }

        stepMeter();
        other.stepMeter();

        left[i] = leftScale * gc * l + dry * l;
        right[i] = rightScale * gc * r + dry * r;
    }

    f.state = f.output = state;
    f.rmsState = rms;
    f.holdCounter = holdCounter;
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
