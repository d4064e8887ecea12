// First-order tilt equaliser around 600 Hz: one low-pass split, low and high parts weighted apart.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace ZoziDazu
{
/**
    y = w + lowGain * lp + highGain * (w - lp), lp the one-pole low-pass of w at `centre`
    (lp = a0 w + b1 lp, a0 = 2 w_c n, b1 = (3 fs - w_c) n, n = 1 / (3 fs + w_c), so its DC gain is 1).

    For a tilt t (dB, -6..6): the low part gets 2^(-5t/6) and the high part 2^(t/6) when t > 0, the
    low part 2^(-t/6) and the high part 2^(5t/6) otherwise (gain - 1 = exp(g / amp) - 1, amp = 6 / ln 2),
    so t = 6 lifts the top by 6 dB and cuts the bottom by 30 dB.
*/
struct ToneTilt
{
    ToneTilt() { design (sampleRate); }

    /** Designs the split for the rate, settles the tilt at its target and computes its gains.
        [message or loader, audio suspended] */
    void prepare (float newSampleRate)
    {
        design (newSampleRate);
        toneSmoother.reset ((int) std::floor ((double) newSampleRate * 0.04));
        updateGains (toneSmoother.getTargetValue());
    }

    /** One sample. The gains follow the tilt while it ramps, and also whenever it was set without a
        ramp (before the first prepare, at rate 0). [audio] no allocation. */
    float process (float w) noexcept
    {
        advance();
        lpOut = a0 * w + b1 * lpOut;
        return w + lowGain * lpOut + highGain * (w - lpOut);
    }

    /** The gains' part of process: moves the tilt on by one sample and brings the gains up to
        date. [audio] */
    void advance() noexcept
    {
        if (toneSmoother.isSmoothing())
            updateGains (toneSmoother.getNextValue());
        else if (toneSmoother.getTargetValue() != appliedTone)
            updateGains (toneSmoother.getTargetValue());
    }

    /** Gains for the tilt t. [audio] */
    void updateGains (float t) noexcept
    {
        appliedTone = t;
        const auto g1 = t > 0.0f ? -5.0f * t : -t;
        const auto g2 = t > 0.0f ? t : 5.0f * t;
        lowGain = std::exp (g1 / amp) - 1.0f;
        highGain = std::exp (g2 / amp) - 1.0f;
    }

    /** Zeroes the filter state. [audio] */
    void clearState() noexcept { lpOut = 0.0f; }

    float sampleRate = 44100.0f;
    float amp = 8.65617f;   // 6 / ln 2
    float pi = 3.142857f;   // 22 / 7
    float sr3 = 3.0f * 44100.0f;
    float lpOut = 0.0f;
    float lowGain = 0.0f, highGain = 0.0f;
    float a0 = 0.0f, b1 = 0.0f;
    float centre = 600.0f;
    juce::SmoothedValue<float> toneSmoother { 0.0f };
    float appliedTone = 0.0f; // the tilt the gains were computed for

private:
    void design (float newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        sr3 = 3.0f * sampleRate;
        const auto omega = 2.0f * pi * centre;
        const auto n = 1.0f / (sr3 + omega);
        a0 = 2.0f * omega * n;
        b1 = (sr3 - omega) * n;
    }
};
} // namespace ZoziDazu
