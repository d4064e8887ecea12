/*
 * Single-sample overdrive: process compresses with the grid, adds rectified pre-filter feedback,
 * shapes with a bias that is cancelled at silence, then blocks DC, optionally low-passes and mixes
 * in a scaled copy of the pre-shaper signal. Settings land in atomics or in the sub-filters, and
 * reset passes the rate to the four stateful parts.
 */
#include "ScreamerDistortion.h"

namespace DeruvivurIZE::KelvaneDSP
{
ScreamerDistortion::ScreamerDistortion()
{
    toneFilter.setParameter (OnePoleLP::frequencyParameter, toneFrequency.load());
    reset (sampleRate);
}

void ScreamerDistortion::reset (float fs)
{
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    preFilter.reset (sampleRate);
    dcBlocker.reset (sampleRate);
    toneFilter.reset (sampleRate);
    nonLinear.reset (sampleRate);
}

float ScreamerDistortion::calculateGrid (float x, float g) noexcept
{
    if (x > 0.0f && g > 0.0f)
        return x * (0.5451584f * std::exp (-0.3241584f * std::max (0.0f, x - g)) + 0.4473253f);

    return x;
}

float ScreamerDistortion::_tanh (float x) noexcept
{
    switch (clipMode.load (std::memory_order_relaxed))
    {
        case 0:
        {
            const auto s = juce::jlimit (-1.0f, 1.0f, x);
            // The clamp bounds this cubic to [-2/3, 2/3].
            return s - 0.3333333f * s * s * s;
        }
        case 1:  return std::atan (x);
        case 2:  return nonLinear.process (x);
        default: return x;
    }
}

float ScreamerDistortion::process (float x)
{
    if (! std::isfinite (x))   // a bad sample must not stick in the filters
        x = 0.0f;

    x = calculateGrid (x, g.load (std::memory_order_relaxed));

    const auto f = preFilter.process (x);
    // Only negative pre-filter output feeds back, and its magnitude is added whatever the sign of
    // k.
    const auto v = x + std::abs (std::min (f, 0.0f) * k.load (std::memory_order_relaxed));

    const auto b = 0.1f * p[2].load (std::memory_order_relaxed);
    const auto d = p[0].load (std::memory_order_relaxed) * p[1].load (std::memory_order_relaxed) + 1.0f;

    // Subtracting the shaped bias puts a silent input at zero output in the stateless modes; in
    // mode 2 the two calls advance the NonLinear twice per sample. Example with the defaults: d =
    // 2, b = 0, v = 0.5 gives 2/3 in mode 0.
    auto y = _tanh ((v + b) * d) - _tanh (b * d);

    if (y > 0.0f)
        y *= p[3].load (std::memory_order_relaxed);

    y = dcBlocker.process (y);

    // 22000 Hz is the top of the tone clamp, so the highest setting bypasses the filter.
    if (toneFrequency.load (std::memory_order_relaxed) < 22000.0f)
        y = toneFilter.process (y);

    // The dry term uses v, taken after grid and feedback but before shaping.
    return y * p[5].load (std::memory_order_relaxed) + p[4].load (std::memory_order_relaxed) * 10.0f * v;
}

void ScreamerDistortion::setParameter (int index, float value)
{
    if (std::isnan (value))
        return;

    const auto limited = juce::jlimit (-1000.0f, 1000.0f, value);

    switch (index)
    {
        case p0Parameter: case p1Parameter: case p2Parameter:
        case p3Parameter: case p4Parameter: case p5Parameter:
            p[index].store (limited, std::memory_order_relaxed);
            break;
        case preFilterFrequencyParameter:
            // Clamped from the raw value, not from the [-1000, 1000] limit.
            preFilter.setParameter (Filter::frequencyParameter, juce::jlimit (10.0f, 20000.0f, value));
            break;
        case filterFeedbackParameter:
            k.store (limited, std::memory_order_relaxed);
            break;
        case gridParameter:
            g.store (limited, std::memory_order_relaxed);
            break;
        case clipModeParameter:
            // Truncates toward zero, so 1.9 selects mode 1; any result other than 0, 1 or 2 makes
            // the shaper the identity.
            clipMode.store ((int) limited, std::memory_order_relaxed);
            break;
        case toneFrequencyParameter:
        {
            const auto tone = juce::jlimit (10.0f, 22000.0f, value);
            toneFrequency.store (tone, std::memory_order_relaxed);
            toneFilter.setParameter (OnePoleLP::frequencyParameter, tone);
            break;
        }
        default:
            break;
    }
}

float ScreamerDistortion::getParameter (int index) const noexcept
{
    switch (index)
    {
        case p0Parameter: case p1Parameter: case p2Parameter:
        case p3Parameter: case p4Parameter: case p5Parameter:
            return p[index].load (std::memory_order_relaxed);
        case preFilterFrequencyParameter: return preFilter.frequency;
        case filterFeedbackParameter:     return k.load (std::memory_order_relaxed);
        case gridParameter:               return g.load (std::memory_order_relaxed);
        case clipModeParameter:           return (float) clipMode.load (std::memory_order_relaxed);
        case toneFrequencyParameter:      return toneFrequency.load (std::memory_order_relaxed);
        default:                          return 0.0f;
    }
}
} // namespace DeruvivurIZE::KelvaneDSP
