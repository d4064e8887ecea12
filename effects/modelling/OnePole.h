// One-pole low-pass (and its high-pass complement) from the bilinear transform of 1 / (1 + s/w).
#pragma once

#include "ParameterHandover.h"

#include <utility>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    One-pole filter in single precision.

        y[n] = b * y[n-1] + c * (x[n] + x[n])     with a = 1 / (3 fs + w), b = (3 fs - w) a, c = a w

    where w = 2 pi f. The DC gain of the low-pass is 2c / (1 - b) = 1; the high-pass returns x - y.
    Coefficients reach the audio thread through a ParameterHandover, so `reset` may run on the
    message thread while the audio thread processes.
*/
class OnePole
{
public:
    /** Ready at 44100 Hz and 81 Hz. [any] */
    OnePole();

    /** Designs for the rate and the frequency (at most 20000 Hz). [message or loader] no allocation. */
    void reset (float sampleRate, float frequency);
    /** Designs for the rate, keeping `frequency`. [message or loader] no allocation. */
    void reset (float sampleRate);

    /** One sample through the low-pass. [audio] no allocation. */
    float processSampleLP (float x, float unused = 0.0f) noexcept;
    /** One sample through the high-pass (x minus the low-pass). [audio] no allocation. */
    float processSampleHP (float x, float unused = 0.0f) noexcept;

    /** Zeroes coefficients and state; the filter outputs 0 until the next reset.
        [message or loader, audio suspended] */
    void clear();
    /** The low-pass coefficients (b, c) `processSampleLP` would use now, taking up a new design as
        it does; for running the filter over a block outside this class. [audio] no allocation. */
    std::pair<float, float> takeCoefficients() noexcept
    {
        const auto& k = coefficients.read();
        return { k.b, k.c };
    }
    /** Zeroes the state only; the design stays. [message or loader, audio suspended] */
    void clearState() noexcept { lastOutput = state = 0.0f; }

    // Design fields (written by reset and clear).
    float frequency = 81.0f;
    float omega = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float sampleRate = 44100.0f;
    // Audio-side state.
    float lastOutput = 0.0f;
    float state = 0.0f;

private:
    struct Coefficients
    {
        float b = 0.0f, c = 0.0f;
    };

    float step (float x) noexcept;

    ParameterHandover<Coefficients> coefficients;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
