// Onset detector of the limiter's key: lowers the key while a fast envelope runs ahead of a slow one.
#pragma once

#include <algorithm>
#include <cmath>

/**
    Three one-pole envelopes of |x| (poles exp (-30 / fs), exp (-1250 / fs), exp (-3 / fs)), each
    followed by a square root. gain = max (1, fast / slow)^slowPower x max (1, long / slow)^longPower.
    Called by the limiter with slowPower -1: the key becomes x min (1, slow / fast), so onsets are
    limited less. Belongs to the audio thread (and to `prepare`, while audio is stopped).
*/
class LimiterTransProcessorSample
{
public:
    /** Computes the three coefficient pairs for the rate (states are kept).
        [message or loader, audio suspended] */
    void prepare (float newSampleRate) noexcept;
    /** One sample: gain x x x mix + (1 - mix) x x. [audio] no allocation. */
    float process (float x, float slowPower, float longPower, float mix) noexcept;

    /** The three envelopes' states, for stepping them outside this object. */
    struct States
    {
        float slow, fast, longTerm;
    };

    /** The first half of `process`: the three envelopes' states for one more sample. [audio] */
    void stepStates (float x) noexcept;
    /** `stepStates` on states held elsewhere (see `states` and `setStates`). [audio] */
    void stepStates (States& s, float x) const noexcept;
    /** The three states now. [audio] */
    States states() const noexcept { return { slowState, fastState, longState }; }
    /** Takes the three states back after stepping them elsewhere. [audio] */
    void setStates (const States& s) noexcept
    {
        slowState = s.slow;
        fastState = s.fast;
        longState = s.longTerm;
    }
    /** The rest of `process` with the limiter's powers (-1, 0) and mix 1 for n samples whose slow
        and fast states were stored after each `stepStates`: keys[i] is what `process` gives, four
        at a time (keys may be x). [any] no allocation. */
    static void onsetKeys (const float* slowStates, const float* fastStates, const float* x, float* keys,
                           int n) noexcept;
    /** The envelopes and the gain as `process` leaves them, from the current states, after
        `stepStates` calls of the limiter's powers. [audio] */
    void settleEnvelopes() noexcept;

    /** m^power for m >= 1; powers -1, 0 and 1 without a logarithm. [any] */
    static float powerOf (float m, float power) noexcept;

    float sampleRate = 44100.0f;
    float gain = 1.0f;
    float slowState = 1.0f, fastState = 1.0f, longState = 1.0f;
    float slowEnvelope = 1.0f, fastEnvelope = 1.0f, longEnvelope = 1.0f;
    // Coefficient pairs (-p, 1 - p).
    float slowMinusP = 1.0f, slowOneMinusP = 1.0f;
    float fastMinusP = 1.0f, fastOneMinusP = 1.0f;
    float longMinusP = 1.0f, longOneMinusP = 1.0f;
};

inline void LimiterTransProcessorSample::stepStates (States& states, float x) const noexcept
{
    const auto a = std::abs (x);

    // Before prepare the pairs are (1, 1): the states would grow without bound; and a non-finite
    // input must not stick in them.
    const auto s = a * slowOneMinusP - slowMinusP * states.slow;
    const auto f = a * fastOneMinusP - fastMinusP * states.fast;
    const auto l = a * longOneMinusP - longMinusP * states.longTerm;
    states.slow = std::abs (s) < 1.0e30f ? s : 0.0f;
    states.fast = std::abs (f) < 1.0e30f ? f : 0.0f;
    states.longTerm = std::abs (l) < 1.0e30f ? l : 0.0f;
}

inline void LimiterTransProcessorSample::stepStates (float x) noexcept
{
    auto s = states();
    stepStates (s, x);
    setStates (s);
}

inline float LimiterTransProcessorSample::process (float x, float slowPower, float longPower, float mix) noexcept
{
    stepStates (x);

    slowEnvelope = std::sqrt (slowState);
    fastEnvelope = std::sqrt (fastState);
    longEnvelope = std::sqrt (longState);

    if (slowPower == -1.0f && longPower == 0.0f)
    {
        // The limiter's powers: max (1, fast / slow)^-1 = min (1, slow / fast), and the long term
        // is 1.
        gain = slowEnvelope > 0.0f && fastEnvelope > slowEnvelope ? slowEnvelope / fastEnvelope : 1.0f;
    }
    else
    {
        float r1 = 0.0f, r2 = 0.0f;
        if (slowEnvelope > 0.0f)
        {
            r1 = fastEnvelope / slowEnvelope;
            r2 = longEnvelope / slowEnvelope;
        }

        gain = powerOf (std::max (1.0f, r1), slowPower) * powerOf (std::max (1.0f, r2), longPower);
    }

    return gain * x * mix + (1.0f - mix) * x;
}
