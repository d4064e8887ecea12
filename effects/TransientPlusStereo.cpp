#include "TransientPlusStereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define VANTREL_TRANSIENT_SSE2 1
#endif

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
// Both stages listen to the unprocessed input through the same band: the attack stage's audio and
// key filters and the sustain stage's key filters all see the same samples with the same designs,
// and both stages' 33.3 ms followers the same rectified key. While their states agree, one filter
// chain and one slow follower serve all of them, sample for sample the same arithmetic. Left and
// right run side by side, one in each lane of a pair of doubles.

#if VANTREL_TRANSIENT_SSE2
/** Two doubles, lane 0 the left channel. */
struct Pair
{
    __m128d v;
};

inline Pair pairOf (double l, double r) noexcept { return { _mm_set_pd (r, l) }; }
inline double leftOf (Pair a) noexcept { return _mm_cvtsd_f64 (a.v); }
inline double rightOf (Pair a) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v)); }
inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
inline Pair squareRoot (Pair a) noexcept { return { _mm_sqrt_pd (a.v) }; }
inline Pair magnitude (Pair a) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) }; }

/** A sample from each channel, widened to double. */
inline Pair widen (const float* l, const float* r) noexcept
{
    return { _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r))) };
}

/** Each lane rounded to single precision. */
inline Pair roundedToFloat (Pair a) noexcept { return { _mm_cvtps_pd (_mm_cvtpd_ps (a.v)) }; }

/** NaN and infinite lanes replaced by 0. */
inline Pair finiteOrZero (Pair a) noexcept
{
    const auto finite = _mm_cmplt_pd (magnitude (a).v, _mm_set1_pd (std::numeric_limits<double>::infinity()));
    return { _mm_and_pd (finite, a.v) };
}

/** Collects whether any pair of lanes differed in any bit (so +0 and -0 differ). */
class BitDifference
{
public:
    void add (Pair a, Pair b) noexcept { bits = _mm_or_si128 (bits, _mm_xor_si128 (_mm_castpd_si128 (a.v), _mm_castpd_si128 (b.v))); }
    bool none() const noexcept { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128())) == 0xffff; }

private:
    __m128i bits = _mm_setzero_si128();
};
#else
struct Pair
{
    double l, r;
};

inline Pair pairOf (double l, double r) noexcept { return { l, r }; }
inline double leftOf (Pair a) noexcept { return a.l; }
inline double rightOf (Pair a) noexcept { return a.r; }
inline Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.r + b.r }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.r - b.r }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.r * b.r }; }
inline Pair operator/ (Pair a, Pair b) noexcept { return { a.l / b.l, a.r / b.r }; }
inline Pair squareRoot (Pair a) noexcept { return { std::sqrt (a.l), std::sqrt (a.r) }; }
inline Pair magnitude (Pair a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }
inline Pair widen (const float* l, const float* r) noexcept { return { (double) *l, (double) *r }; }
inline Pair roundedToFloat (Pair a) noexcept { return { (double) (float) a.l, (double) (float) a.r }; }

inline Pair finiteOrZero (Pair a) noexcept
{
    return { std::isfinite (a.l) ? a.l : 0.0, std::isfinite (a.r) ? a.r : 0.0 };
}

/** Collects whether any pair of lanes differed in any bit (so +0 and -0 differ). */
class BitDifference
{
public:
    void add (Pair a, Pair b) noexcept { differs = differs || std::memcmp (&a, &b, sizeof (Pair)) != 0; }
    bool none() const noexcept { return ! differs; }

private:
    bool differs = false;
};
#endif

/** A left and a right biquad section (see BiquadState: direct form I, same order of sums, an
    unusable output restarts its lane from silence). */
struct PairSection
{
    Pair b0, b1, b2, a1, a2, x1, x2, y1, y2;

    PairSection (const BiquadCoefficients& kl, const BiquadState& sl, const BiquadCoefficients& kr,
                 const BiquadState& sr) noexcept
        : b0 (pairOf (kl.b0, kr.b0)), b1 (pairOf (kl.b1, kr.b1)), b2 (pairOf (kl.b2, kr.b2)),
          a1 (pairOf (kl.a1, kr.a1)), a2 (pairOf (kl.a2, kr.a2)), x1 (pairOf (sl.x1, sr.x1)),
          x2 (pairOf (sl.x2, sr.x2)), y1 (pairOf (sl.y1, sr.y1)), y2 (pairOf (sl.y2, sr.y2))
    {
    }

    /** True when both sections hold the same state, bit for bit. */
    bool sameStateAs (const PairSection& other) const noexcept
    {
        BitDifference d;
        d.add (x1, other.x1);
        d.add (x2, other.x2);
        d.add (y1, other.y1);
        d.add (y2, other.y2);
        return d.none();
    }

    /** Takes another section's state (not its coefficients). */
    void takeStateOf (const PairSection& other) noexcept
    {
        x1 = other.x1;
        x2 = other.x2;
        y1 = other.y1;
        y2 = other.y2;
    }

    void store (BiquadState& sl, BiquadState& sr) const noexcept
    {
        sl = { leftOf (y1), leftOf (y2), leftOf (x1), leftOf (x2) };
        sr = { rightOf (y1), rightOf (y2), rightOf (x1), rightOf (x2) };
    }

    Pair process (Pair x) noexcept
    {
        auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
#if VANTREL_TRANSIENT_SSE2
        // |y| < 1e30 is false for NaN, as in DesignLimits::isUsable.
        const auto usable = _mm_cmplt_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), y.v), _mm_set1_pd (1.0e30));

        if (_mm_movemask_pd (usable) != 3)
        {
            y.v = _mm_and_pd (usable, y.v);
            x2.v = _mm_and_pd (usable, x1.v);
            x1.v = _mm_and_pd (usable, x.v);
            y2.v = _mm_and_pd (usable, y1.v);
            y1 = y;
            return y;
        }
#else
        if (! (DesignLimits::isUsable (y.l) && DesignLimits::isUsable (y.r)))
        {
            const auto keepL = DesignLimits::isUsable (y.l), keepR = DesignLimits::isUsable (y.r);
            y = { keepL ? y.l : 0.0, keepR ? y.r : 0.0 };
            x2 = { keepL ? x1.l : 0.0, keepR ? x1.r : 0.0 };
            x1 = { keepL ? x.l : 0.0, keepR ? x.r : 0.0 };
            y2 = { keepL ? y1.l : 0.0, keepR ? y1.r : 0.0 };
            y1 = y;
            return y;
        }
#endif
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

template <typename T>
bool sameBits (const T& a, const T& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

/** True while the shared key chain may stand for the stages' own filters and slow followers. */
bool keyChainShared (const TransientPlusMono& m) noexcept
{
    const auto& a = m.attackStage;
    const auto& s = m.sustainStage;
    return a.isLowPassActive() == s.isLowPassActive() && sameBits (a.highPass, s.highPass)
        && sameBits (a.lowPass, s.lowPass) && sameBits (a.hpAudio, a.hpKey) && sameBits (a.hpAudio, s.hpKey)
        && sameBits (a.lpAudio, a.lpKey) && sameBits (a.lpAudio, s.lpKey) && sameBits (a.slowState, s.slowState)
        && sameBits (a.slowFollower.minusP, s.slowFollower.minusP)
        && sameBits (a.slowFollower.oneMinusP, s.slowFollower.oneMinusP);
}

using AmountSmoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;
using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** One channel's settings and state for a block, taken from and given back to its shaper. */
struct Lane
{
    const TransientDSP* attack;
    const TransientDSP* sustain;
    AmountSmoother* attackAmount;
    AmountSmoother* sustainAmount;
    GainSmoother* outputGain;
    bool clip;
    float mix;
    BiquadState keyHp, keyLp, audioHp, audioLp;
    double slow, attackFast, sustainFast;

    explicit Lane (TransientPlusMono& m) noexcept
        : attack (&m.attackStage), sustain (&m.sustainStage), attackAmount (&m.attackStage.amountSmoother),
          sustainAmount (&m.sustainStage.amountSmoother), outputGain (&m.outputGain), clip (m.clip), mix (m.mix),
          keyHp (m.attackStage.hpKey), keyLp (m.attackStage.lpKey), audioHp (m.sustainStage.hpAudio),
          audioLp (m.sustainStage.lpAudio), slow (m.attackStage.slowState), attackFast (m.attackStage.fastState),
          sustainFast (m.sustainStage.fastState)
    {
    }

    void giveBack (TransientPlusMono& m) const noexcept
    {
        auto& a = m.attackStage;
        auto& s = m.sustainStage;
        a.hpAudio = a.hpKey = s.hpKey = keyHp;
        a.lpAudio = a.lpKey = s.lpKey = keyLp;
        s.hpAudio = audioHp;
        s.lpAudio = audioLp;
        a.slowState = s.slowState = slow;
        a.fastState = attackFast;
        s.fastState = sustainFast;
    }

    /** True when the stage's gain may differ from 1 in this block. */
    static bool shaping (const AmountSmoother& s) noexcept { return s.isSmoothing() || s.getTargetValue() != 0.0; }
};

/** The last steps of both channels: the output in single precision, clipped to +-1 where asked,
    times the output ramp and the mix, plus the dry share of the input. */
class Finisher
{
public:
    Finisher (const Lane& l, const Lane& r) noexcept
        : left (l), right (r), ramping (l.outputGain->isSmoothing() || r.outputGain->isSmoothing()),
          dry (pairOf (1.0 - (double) l.mix, 1.0 - (double) r.mix))
    {
#if VANTREL_TRANSIENT_SSE2
        const auto inf = std::numeric_limits<float>::infinity();
        low = _mm_setr_ps (l.clip ? -1.0f : -inf, r.clip ? -1.0f : -inf, 0.0f, 0.0f);
        high = _mm_setr_ps (l.clip ? 1.0f : inf, r.clip ? 1.0f : inf, 0.0f, 0.0f);
        gain = _mm_setr_ps (l.outputGain->getTargetValue(), r.outputGain->getTargetValue(), 0.0f, 0.0f);
        mix = _mm_setr_ps (l.mix, r.mix, 0.0f, 0.0f);
#endif
    }

    /** True when the tail adds nothing: no ramp, unit output gains, the mix all wet. Then an
        output equal to the input (in single precision) is the input, clipped where asked: times
        1 and 1 it stays, and the dry share 0 * x is a zero of its own sign, so adding it keeps
        even a signed zero. */
    bool transparent() const noexcept
    {
        return ! ramping && left.outputGain->getTargetValue() == 1.0f && right.outputGain->getTargetValue() == 1.0f
            && left.mix == 1.0f && right.mix == 1.0f;
    }

    /** What `store` gives for an output equal to the input, when `transparent`: unusable input
        samples become 0, the rest are clipped where asked. */
    void passInput (float* l, float* r, size_t n) const noexcept
    {
        passChannel (left.clip, l, n);
        passChannel (right.clip, r, n);
    }

    void store (Pair x, Pair y, float* l, float* r) const noexcept
    {
#if VANTREL_TRANSIENT_SSE2
        // max, then min, is std::clamp for any value but NaN, which y never is.
        const auto clipped = _mm_min_ps (_mm_max_ps (_mm_cvtpd_ps (y.v), low), high);
        const auto g = ramping ? _mm_setr_ps (left.outputGain->getNextValue(), right.outputGain->getNextValue(), 0.0f, 0.0f)
                               : gain;
        const auto wet = _mm_cvtps_pd (_mm_mul_ps (_mm_mul_ps (clipped, g), mix));
        const auto out = _mm_cvtpd_ps (_mm_add_pd ((dry * x).v, wet));
        _mm_store_ss (l, out);
        _mm_store_ss (r, _mm_shuffle_ps (out, out, 1));
#else
        *l = finish (left, dry.l, x.l, (float) y.l);
        *r = finish (right, dry.r, x.r, (float) y.r);
#endif
    }

private:
    static void passChannel (bool clip, float* x, size_t n) noexcept
    {
        constexpr auto largest = std::numeric_limits<float>::max();
#if VANTREL_TRANSIENT_SSE2
        // Four at a time: max, then min, is the clamp for any finite value (signed zeros
        // included); the mask zeroes what is not finite.
        const auto lowest = _mm_set1_ps (clip ? -1.0f : -largest), highest = _mm_set1_ps (clip ? 1.0f : largest);
        const auto limit = _mm_set1_ps (largest), signBit = _mm_set1_ps (-0.0f);
        for (; n >= 4; n -= 4, x += 4)
        {
            const auto v = _mm_loadu_ps (x);
            const auto finite = _mm_cmple_ps (_mm_andnot_ps (signBit, v), limit);
            _mm_storeu_ps (x, _mm_and_ps (finite, _mm_min_ps (_mm_max_ps (v, lowest), highest)));
        }
#endif
        if (clip)
            for (size_t i = 0; i < n; ++i)
                x[i] = std::abs (x[i]) <= largest ? std::min (std::max (x[i], -1.0f), 1.0f) : 0.0f;
        else
            for (size_t i = 0; i < n; ++i)
                x[i] = std::abs (x[i]) <= largest ? x[i] : 0.0f;
    }

    const Lane& left;
    const Lane& right;
    bool ramping;
    Pair dry;
#if VANTREL_TRANSIENT_SSE2
    __m128 low, high, gain, mix;
#else
    static float finish (const Lane& lane, double dryShare, double x, float y) noexcept
    {
        if (lane.clip)
            y = std::clamp (y, -1.0f, 1.0f);

        const auto g = lane.outputGain->getNextValue();
        return (float) (dryShare * x + (double) (y * g * lane.mix));
    }
#endif
};

/** Both channels through both stages, in place. Each lane computes exactly what
    `TransientDSP::process` computes for its channel: attack stage keyed and fed by the input, then
    the sustain stage fed by the attack stage's output (in single precision) and keyed by the input;
    except without an amount, where the output is the input (see below). */
void runPair (Lane& l, Lane& r, float* left, float* right, size_t numSamples) noexcept
{
    const auto& al = *l.attack;
    const auto& ar = *r.attack;
    const auto& sl = *l.sustain;
    const auto& sr = *r.sustain;
    const bool lowPassOn = al.isLowPassActive();

    PairSection keyHp (al.highPass, l.keyHp, ar.highPass, r.keyHp);
    PairSection keyLp (al.lowPass, l.keyLp, ar.lowPass, r.keyLp);
    PairSection audioHp (sl.highPass, l.audioHp, sr.highPass, r.audioHp);
    PairSection audioLp (sl.lowPass, l.audioLp, sr.lowPass, r.audioLp);

    const auto slowOneMinusP = pairOf (al.slowFollower.oneMinusP, ar.slowFollower.oneMinusP);
    const auto slowMinusP = pairOf (al.slowFollower.minusP, ar.slowFollower.minusP);
    const auto attackOneMinusP = pairOf (al.fastFollower.oneMinusP, ar.fastFollower.oneMinusP);
    const auto attackMinusP = pairOf (al.fastFollower.minusP, ar.fastFollower.minusP);
    const auto sustainOneMinusP = pairOf (sl.fastFollower.oneMinusP, sr.fastFollower.oneMinusP);
    const auto sustainMinusP = pairOf (sl.fastFollower.minusP, sr.fastFollower.minusP);
    auto slow = pairOf (l.slow, r.slow);
    auto attackFast = pairOf (l.attackFast, r.attackFast);
    auto sustainFast = pairOf (l.sustainFast, r.sustainFast);

    // Without an amount (and none gliding) a stage's gain is 1 whatever its envelopes say.
    const bool shapeAttack = Lane::shaping (*l.attackAmount) || Lane::shaping (*r.attackAmount);
    const bool shapeSustain = Lane::shaping (*l.sustainAmount) || Lane::shaping (*r.sustainAmount);
    const auto one = pairOf (1.0, 1.0);
    const auto offset = pairOf (0.000001, 0.000001);
    const Finisher finisher (l, r);
    const bool passing = finisher.transparent();

    auto storeStates = [&]
    {
        keyHp.store (l.keyHp, r.keyHp);
        keyLp.store (l.keyLp, r.keyLp);
        audioHp.store (l.audioHp, r.audioHp);
        audioLp.store (l.audioLp, r.audioLp);
        l.slow = leftOf (slow);
        r.slow = rightOf (slow);
        l.attackFast = leftOf (attackFast);
        r.attackFast = rightOf (attackFast);
        l.sustainFast = leftOf (sustainFast);
        r.sustainFast = rightOf (sustainFast);
    };

    // Without an amount, with the sustain stage's filters in step with the key chain, the output
    // is taken to be the input: the stages would give it back but for a rounding of the attack
    // stage's output (at most an ulp of the band's level, where the input is tiny against it).
    // Only the key chain and the followers run, to keep the states a later amount starts from.
    if (! (shapeAttack || shapeSustain) && audioHp.sameStateAs (keyHp) && (! lowPassOn || audioLp.sameStateAs (keyLp)))
    {
        auto follow = [&] (auto withLowPass)
        {
            for (size_t i = 0; i < numSamples; ++i)
            {
                auto k = keyHp.process (finiteOrZero (widen (left + i, right + i)));
                if constexpr (decltype (withLowPass)::value)
                    k = keyLp.process (k);

                const auto rectified = magnitude (k);
                slow = slowOneMinusP * rectified - slowMinusP * slow;
                attackFast = attackOneMinusP * rectified - attackMinusP * attackFast;
                sustainFast = sustainOneMinusP * rectified - sustainMinusP * sustainFast;
            }
        };

        if (lowPassOn)
            follow (std::true_type {});
        else
            follow (std::false_type {});

        if (passing)
            finisher.passInput (left, right, numSamples);
        else
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = finiteOrZero (widen (left + i, right + i));
                finisher.store (x, x, left + i, right + i);
            }

        audioHp.takeStateOf (keyHp);
        if (lowPassOn)
            audioLp.takeStateOf (keyLp);
        storeStates();
        return;
    }

    // Passes over short runs: the input's chain and envelopes; the stage gains, when there are
    // any; then the attack stage's output, the sustain stage's filters and the tail. Each pass
    // keeps fewer long dependency chains in flight, and the gains' calls into the maths library
    // leave the filter states in registers.
    constexpr size_t run = 64;
    Pair xs[run], ks[run], bands[run], slows[run], attackFasts[run], sustainFasts[run];
    Pair attackGains[run], sustainGains[run];
    const bool shaping = shapeAttack || shapeSustain;

    for (size_t i = 0; i < run; ++i)
        attackGains[i] = sustainGains[i] = one;

    for (size_t start = 0; start < numSamples; start += run)
    {
        const auto n = std::min (run, numSamples - start);
        float* const l0 = left + start;
        float* const r0 = right + start;

        // The sustain stage's filters have the same designs as the key chain's. While they hold the
        // same state and receive the same bits (the attack stage's output is its input, bit for
        // bit, whenever its gain is 1 and the input is not tiny against the band), they would
        // compute the key chain's outputs again: those are taken instead.
        const bool twinFilters = audioHp.sameStateAs (keyHp) && (! lowPassOn || audioLp.sameStateAs (keyLp));
        BitDifference attackChanged;

        for (size_t i = 0; i < n; ++i)
        {
            const auto x = finiteOrZero (widen (l0 + i, r0 + i));

            auto k = keyHp.process (x);
            if (lowPassOn)
                k = keyLp.process (k);

            const auto rectified = magnitude (k);
            slow = slowOneMinusP * rectified - slowMinusP * slow;
            attackFast = attackOneMinusP * rectified - attackMinusP * attackFast;
            sustainFast = sustainOneMinusP * rectified - sustainMinusP * sustainFast;
            xs[i] = x;
            bands[i] = k;
            if (shaping)
            {
                slows[i] = slow;
                attackFasts[i] = attackFast;
                sustainFasts[i] = sustainFast;
            }
            else
            {
                // Unit gains: the attack stage's output at once (see below). 1 * k is k (k is
                // never NaN: the filter's guard zeroes it), and with |k| < 1e30 and x a finite
                // float the sum lies within 1e15 of x, far inside the float range: never infinite.
                ks[i] = roundedToFloat (k + (x - k));
                attackChanged.add (ks[i], x);
            }
        }

        if (shaping)
        {
            for (size_t i = 0; i < n; ++i)
            {
                const auto below = squareRoot (slows[i]) + offset;
                if (shapeAttack)
                {
                    const auto ratio = squareRoot (attackFasts[i]) / below;
                    attackGains[i] = pairOf (al.gainFor (leftOf (ratio), l.attackAmount->getNextValue()),
                                             ar.gainFor (rightOf (ratio), r.attackAmount->getNextValue()));
                }
                if (shapeSustain)
                {
                    const auto ratio = squareRoot (sustainFasts[i]) / below;
                    sustainGains[i] = pairOf (sl.gainFor (leftOf (ratio), l.sustainAmount->getNextValue()),
                                              sr.gainFor (rightOf (ratio), r.sustainAmount->getNextValue()));
                }
            }

            // The attack stage's output, as the sustain stage receives it: in single precision.
            for (size_t i = 0; i < n; ++i)
            {
                ks[i] = finiteOrZero (roundedToFloat (attackGains[i] * bands[i] + (xs[i] - bands[i])));
                attackChanged.add (ks[i], xs[i]);
            }
        }

        // ks now holds the attack stage's output.
        if (twinFilters && attackChanged.none())
        {
            // With unit sustain gains the sustain stage's output is computed from the same bits as
            // the attack stage's, so it is the input too.
            if (shapeSustain)
                for (size_t i = 0; i < n; ++i)
                    finisher.store (xs[i], sustainGains[i] * bands[i] + (ks[i] - bands[i]), l0 + i, r0 + i);
            else if (passing)
                finisher.passInput (l0, r0, n);
            else
                for (size_t i = 0; i < n; ++i)
                    finisher.store (xs[i], xs[i], l0 + i, r0 + i);

            audioHp.takeStateOf (keyHp);
            if (lowPassOn)
                audioLp.takeStateOf (keyLp);
            continue;
        }

        for (size_t i = 0; i < n; ++i)
        {
            const auto a = ks[i];
            auto y = audioHp.process (a);
            if (lowPassOn)
                y = audioLp.process (y);

            finisher.store (xs[i], sustainGains[i] * y + (a - y), l0 + i, r0 + i);
        }
    }

    storeStates();
}

/** One channel through the stages' own per-sample code. */
void runStages (TransientPlusMono& m, float* samples, size_t numSamples) noexcept
{
    for (size_t i = 0; i < numSamples; ++i)
    {
        double x = samples[i];
        if (! std::isfinite (x))
            x = 0.0;

        const auto a = (float) m.attackStage.process (x, false, true, x);
        // The sustain stage is keyed by the unprocessed input, not by the attack stage's output.
        auto y = (float) m.sustainStage.process (a, false, true, x);

        if (m.clip)
            y = std::clamp (y, -1.0f, 1.0f);

        const auto g = m.outputGain.getNextValue();
        const auto mix = m.mix;
        samples[i] = (float) ((1.0 - (double) mix) * x + (double) (y * g * mix));
    }
}

void takeAmounts (TransientPlusMono& m) noexcept
{
    m.attackStage.followAmount();
    m.sustainStage.followAmount();
}
} // namespace

void TransientPlusStereo::process (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numChannels >= 2 && numSamples > 0 && keyChainShared (left) && keyChainShared (right)
        && left.attackStage.isLowPassActive() == right.attackStage.isLowPassActive())
    {
        takeAmounts (left);
        takeAmounts (right);
        Lane l (left), r (right);
        runPair (l, r, block.getChannelPointer (0), block.getChannelPointer (1), numSamples);
        l.giveBack (left);
        r.giveBack (right);
        return;
    }

    if (numChannels >= 1)
        processChannel (left, block.getChannelPointer (0), numSamples);
    if (numChannels >= 2)
        processChannel (right, block.getChannelPointer (1), numSamples);
}

void TransientPlusStereo::processChannel (TransientPlusMono& m, float* samples, size_t numSamples) noexcept
{
    if (numSamples == 0)
        return;

    if (! keyChainShared (m))
    {
        runStages (m, samples, numSamples);
        return;
    }

    // The right lane runs a throw-away copy of the channel over a copy of its samples.
    takeAmounts (m);
    Lane l (m);
    auto attackAmount = m.attackStage.amountSmoother;
    auto sustainAmount = m.sustainStage.amountSmoother;
    auto outputGain = m.outputGain;
    float copy[256];

    for (size_t start = 0; start < numSamples; start += std::size (copy))
    {
        const auto n = std::min (numSamples - start, std::size (copy));
        std::copy (samples + start, samples + start + n, copy);
        auto r = l;
        r.attackAmount = &attackAmount;
        r.sustainAmount = &sustainAmount;
        r.outputGain = &outputGain;
        runPair (l, r, samples + start, copy, n);
    }

    l.giveBack (m);
}
