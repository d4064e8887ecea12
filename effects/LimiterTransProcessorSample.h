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

inline float LimiterTransProcessorSample::process (float x, float slowPower, float longPower, float mix) noexcept
{
    const auto a = std::abs (x);

    slowState = a * slowOneMinusP - slowMinusP * slowState;
    fastState = a * fastOneMinusP - fastMinusP * fastState;
    longState = a * longOneMinusP - longMinusP * longState;

    // Before prepare the pairs are (1, 1): the states would grow without bound; and a non-finite
    // input must not stick in them.
    for (auto* s : { &slowState, &fastState, &longState })
        if (! (std::abs (*s) < 1.0e30f))
            *s = 0.0f;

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
