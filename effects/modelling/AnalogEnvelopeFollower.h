// Envelope follower with attack, hold and release, in the level or the decibel domain.
#pragma once

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    One-pole envelope follower of an analog detector.

    Level domain, attack when the input rises above the state:
        state = (state - x) * attackCoef + x
    release (after `holdSamples` of hold) with rc = releaseCoef (or the per-call override):
        state = (state - x) * rc + x            or, linear, state -= |1 - releaseCoef|
    Decibel domain (x and state are gain changes in dB, more reduction is lower):
        attack when state > x: state = state * attackCoef + (1 - attackCoef) * x

    Coefficients are exp (timeConstantFactor / (ms * fs / 1000)): with factor -2 the state covers
    1 - e^-2 of a step in exactly `attackMs`. Owned and processed by one thread (the audio thread of
    its compressor); settings reach it through the compressor's pending parameters.
*/
struct AnalogEnvelopeFollower
{
    /** Recomputes both time coefficients and the hold length. [audio] */
    void updateCoefficients() noexcept;
    /** Recomputes the attack coefficient. [audio] */
    void updateAttack() noexcept;
    /** Recomputes the release coefficient. [audio] */
    void updateRelease() noexcept;
    /** Recomputes `holdSamples` from `holdMs`. [audio] */
    void updateHold() noexcept;
    /** Takes a sample rate: coefficients, hold, the 100 Hz RMS detector; clears state. [audio] */
    void setSampleRate (float newSampleRate) noexcept;

    /** One detector step; returns state^curve. [audio] no allocation. */
    float processSingleSample (float x, float curve, float releaseMod, float releaseModAmount) noexcept;

    bool logDomain = false;
    float releaseOverride = -1.0f;
    float output = 0.0f;
    bool linearRelease = false;
    float state = 0.0f;
    int detectionMode = 0;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float attackMs = 0.0f;
    float holdMs = 0.0f;
    float releaseMs = 0.0f;
    float sampleRate = 44100.0f;
    float timeConstantFactor = -2.0f;
    int holdSamples = 0;
    int holdCounter = 0;
    float rmsState = 0.0f;
    float rmsCoef = 0.0f;
    float rmsSampleRate = 44100.0f;
};

inline float AnalogEnvelopeFollower::processSingleSample (float x, float curve, float releaseMod,
                                                          float releaseModAmount) noexcept
{
    float rc = releaseOverride > 0.0f ? releaseOverride : releaseCoef;
    rc = (float) ((double) rc + (double) releaseModAmount * (double) releaseMod * 0.001);
    // Release modulation must not push the pole outside the unit circle.
    rc = std::clamp (rc, 0.0f, 1.0f);

    if (detectionMode == 2)
    {
        rmsState = (x * x - rmsState) * rmsCoef + rmsState;
        x = std::sqrt (rmsState);
    }
    else if (detectionMode == 0 || detectionMode == 1)
    {
        x = std::abs (x);
    }

    if (logDomain)
    {
        if (state > x)
        {
            state = state * attackCoef + (1.0f - attackCoef) * x;
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            state = state * rc + (1.0f - rc) * x;
        }
    }
    else
    {
        if (x > state)
        {
            state = (state - x) * attackCoef + x;
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else if (linearRelease)
        {
            state = std::clamp (state - std::abs (1.0f - releaseCoef), 0.0f, 1.0f);
        }
        else
        {
            state = (state - x) * rc + x;
        }
    }

    // A non-finite detector input must not stick in the state.
    if (! std::isfinite (state))
        state = 0.0f;

    output = state;
    return curve != 1.0f ? std::pow (state, curve) : state;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
