// One delay stage of the reverb tank: a lossy allpass around a (modulated) delay line.
#pragma once

#include "SwitchableDelay.h"
#include "effects/modelling/include_DeruvivurIZE.h"

#include <array>
#include <cmath>
#include <limits>

namespace ZoziDazu
{
/**
    A stage with input x, coefficient g and feed-forward ff around a delay line R = z^-(d+1):

        out = R w - g ff x
        w   = x + g (R w - 2 g ff x)            (the g (...) part optionally damped)

    so with ff = 1, H(z) = ((1 - g^2) R - g) / (1 - g R): an allpass-like section that loses a little
    at every pass. With g = 0 it is a plain delay. Delay and modulation depth are given in samples at
    44.1 kHz and rescaled to the running rate; the modulated read position is d + m * lfo.

    KVMonoReverb runs its stages' lines block-wise itself, with the same arithmetic up to rounding
    (it weights the reflection taps by gain / n worked out once and runs its damping one-poles
    four steps at a time); these per-sample calls are the stage on its own.
*/
class ReverbSub
{
public:
    ReverbSub();

    /** Sizes the delay line for maximumDelay samples at the running rate.
        [message or loader, audio suspended] allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec, float maximumDelay);

    /** One sample through the stage; 0 before prepare. [audio] no allocation. */
    float process (float lfo, float input, float coefficient, float delayTime, float modulation, float feedForward) noexcept
    {
        if (! delay.isReady())
            return 0.0f;

        auto t = convert (delayConversion, delayTime);

        if (lfoRate != 0.0f)
            t += convert (modulationConversion, modulation) * lfo;

        const auto readValue = delay.read (t);
        const auto direct = coefficient * feedForward * input;
        auto w = coefficient * (readValue - 2.0f * direct);

        if (dampingCutoff < 22000.0f)
            w = damping.processSampleLP (w, 0.0f);

        delay.write (w + input);
        return readValue - direct;
    }

    /** One sample through a multi-tap read: out = sum of (tap_j - g ff x) gain_j / n (a missing gain
        counts 0); the line then stores x + (out - g ff x) g. 0 before prepare. [audio] no allocation. */
    float processMultitapGains (float lfo, float input, float coefficient, juce::Array<float>& times,
                                juce::Array<float>& gains, float modulation, float feedForward) noexcept
    {
        if (! delay.isReady())
            return 0.0f;

        const auto n = times.size();
        const auto direct = coefficient * feedForward * input;
        const auto swing = lfoRate != 0.0f ? lfoRate * std::floor (modulation) * lfo : 0.0f;
        auto out = 0.0f;

        for (int j = 0; j < n; ++j)
        {
            const auto time = times.getUnchecked (j);
            const auto position = j < maxTaps ? convert (tapConversions[(size_t) j], time) : toSamples (time);
            const auto gain = j < gains.size() ? gains.getUnchecked (j) : 0.0f;
            out += (delay.read (position + swing) - direct) * gain / (float) n;
        }

        auto w = (out - direct) * coefficient;

        if (dampingCutoff < 22000.0f)
            w = damping.processSampleLP (w, 0.0f);

        delay.write (w + input);
        return out;
    }

    /** A delay (or depth) in 44.1 kHz samples as whole samples at the running rate:
        floor (fs / 1000 * delay / 44.1), in double so whole milliseconds give whole samples. [any] */
    float toSamples (float samplesAt44k) const noexcept
    {
        if (samplesAt44k == 0.0f)
            return 0.0f;

        return (float) std::floor ((double) samplesAt44k * (double) sampleRate / 44100.0);
    }

    /** Zeroes the delay line and the damping state; write positions stay. [audio] no allocation. */
    void clearState() noexcept;

    DeruvivurIZE::KelvaneDSP::OnePole damping;
    float dampingCutoff = 22000.0f;
    float sampleRate = 44100.0f;
    float lfoRate = 0.0f;
    SwitchableDelay<float> delay;
    juce::dsp::Oscillator<float> osc;

private:
    // Delay conversions are cached: the arguments change only while a setting glides.
    struct Conversion
    {
        float in = std::numeric_limits<float>::quiet_NaN(); // matches nothing until first use
        float out = 0.0f;
    };

    float convert (Conversion& c, float samplesAt44k) noexcept
    {
        if (samplesAt44k != c.in)
        {
            c.in = samplesAt44k;
            c.out = toSamples (samplesAt44k);
        }

        return c.out;
    }

    static constexpr int maxTaps = 8;
    Conversion delayConversion, modulationConversion;
    std::array<Conversion, maxTaps> tapConversions;
};
} // namespace ZoziDazu
