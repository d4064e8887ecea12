// Level-independent transient stage: the ratio of a fast to a slow envelope, raised to an amount,
// scales a band-limited copy of the signal.
#pragma once

#include "modelling/include_DeruvivurIZE.h"

#include <algorithm>
#include <atomic>
#include <cmath>

/**
    One transient stage.

    Two one-pole followers (times T, state s = (1 - p) |k| + p s, p = exp (-1 / (T fs / 1000))) of
    the band-limited key give r = sqrt (fast) / (sqrt (slow) + 1e-6); the gain is max (1, r)^amount,
    limited to 0..10, and scales only the band between 22 Hz and 22 kHz: out = g y + (in - y).

    Below 44.1 kHz the 22 kHz low-pass would sit at or above Nyquist, where it passes everything
    anyway: it is left out there instead of being designed past Nyquist.

    Threads: `amount` is written by the chain's handler on the message thread; everything else
    belongs to the audio thread (and to `reset`, while audio is stopped).
*/
class TransientDSP
{
public:
    /** A one-pole follower: stores -p and 1 - p for its time constant. */
    struct Follower
    {
        double sampleRate = 44100.0;
        double minusP = 0.0;
        double oneMinusP = 1.0;
        double time = 33.3;

        /** Recomputes p for the rate and `time` (ms); a time of 0 or less follows at once.
            [message or loader] */
        void setSampleRate (double newSampleRate) noexcept;
    };

    /** Followers 33.3 ms and 0.8 ms, filters at 44100 Hz. [message or loader] */
    TransientDSP();

    /** Takes the sample rate: follower coefficients and filter designs (states are kept). [message or loader]
        while audio is stopped. */
    void reset (double sampleRate);
    /** Zeroes both followers and the four filters. [message or loader, audio suspended] */
    void clearState() noexcept;

    /** One sample; with returnGain the stage gain instead of the output. [audio] no allocation. */
    double process (double input, bool returnGain, bool useKey, double key);

    /** Takes `amount` as the smoother's target (at once after a reset), as `process` does on every
        sample; a block runner calls it once before a block of `amountSmoother` steps. [audio] no allocation. */
    void followAmount() noexcept;

    /** The stage gain for an envelope ratio r and the amount in use: max (1, r)^amount, squared
        and curved when asked, limited to 0..10. [audio] no allocation. */
    double gainFor (double r, double amt) const noexcept
    {
        // max (1, r)^amount: exactly 1 without an amount or without a rise (log 1 = 0, e^0 = 1).
        auto g = (amt == 0.0 || ! (r > 1.0)) ? 1.0 : std::exp (std::log (r) * amt);

        if (squareGain)
            g = g * g;
        if (curve != 1.0)
            g = std::pow (g, curve);

        // Limited to 0..10 (+20 dB); an undefined gain leaves the signal alone.
        return std::isnan (g) ? 1.0 : (g < 0.0 ? 0.0 : std::min (g, 10.0));
    }

    /** True when the 22 kHz low-pass is in the band split at the current rate. [any] */
    bool isLowPassActive() const noexcept { return lowPassActive; }

    /** True when the stage's gain is exactly 1 without an amount, or its followers are near enough
        to zero that freezing them changes nothing audible. [audio] */
    bool isAtRest() const noexcept;

    bool squareGain = false;
    std::atomic<double> amount { 0.0 };
    /** The amount in use: follows `amount` over 20 ms (at once for an amount set before the first
        sample after a reset). [audio] */
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> amountSmoother { 0.0 };
    double curve = 1.0;
    Follower slowFollower;
    double slowState = 0.0;
    Follower fastFollower;
    double fastState = 0.0;
    /** The band's edges (cookbook high-pass at 22 Hz and low-pass at 22 kHz, Q 0.7), designed by
        `reset`; the audio and key filters share them. */
    DeruvivurIZE::KelvaneDSP::BiquadCoefficients highPass, lowPass;
    DeruvivurIZE::KelvaneDSP::BiquadState hpAudio, lpAudio, hpKey, lpKey;

    /** Upper band edge, Hz. */
    static constexpr double lowPassFrequency = 22000.0;

private:
    DeruvivurIZE::KelvaneDSP::RBJFilterSample highPassDesign { 1, 22.0, 0.7, 0.0, 44100.0 };
    DeruvivurIZE::KelvaneDSP::RBJFilterSample lowPassDesign { 0, lowPassFrequency, 0.7, 0.0, 44100.0 };
    bool lowPassActive = true;
    bool settleAmount = true;
};
