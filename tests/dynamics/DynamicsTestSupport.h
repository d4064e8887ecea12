// Measurement helpers for the dynamics tests: tones, one-bin DFT, analog prototypes.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace dyntest
{
constexpr double pi = 3.14159265358979323846;

/** A sine of the given amplitude and frequency, starting at phase 0. */
inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, double amplitude)
{
    std::vector<float> out ((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
        out[(size_t) n] = (float) (amplitude * std::sin (2.0 * pi * frequency * n / sampleRate));
    return out;
}

/** White noise in [-amplitude, amplitude] from a fixed seed. */
inline std::vector<float> noise (int numSamples, double amplitude, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist ((float) -amplitude, (float) amplitude);
    std::vector<float> out ((size_t) numSamples);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

/** Complex amplitude of the component at `frequency` in x[start, start + count): a one-bin DFT, so
    count should hold whole periods. The magnitude is the sine's amplitude, the argument its phase
    relative to sin (2 pi f n / fs) at n = 0. */
inline std::complex<double> projection (const std::vector<float>& x, int start, int count, double frequency,
                                        double sampleRate)
{
    std::complex<double> acc {};
    for (int n = start; n < start + count; ++n)
    {
        const double w = 2.0 * pi * frequency * n / sampleRate;
        acc += (double) x[(size_t) n] * std::complex<double> (std::sin (w), std::cos (w));
    }
    // sin projection is the real part, cos projection the imaginary part.
    return acc * (2.0 / count);
}

/** A count of samples close to `approx` that holds a whole number of periods of `frequency`
    (exactly, when some number of periods up to 1000 spans a whole number of samples). */
inline int wholePeriods (double frequency, double sampleRate, int approx)
{
    const double period = sampleRate / frequency;
    double base = period;
    for (int p = 1; p <= 1000; ++p)
    {
        const double span = p * period;
        if (std::abs (span - std::round (span)) < 1e-6)
        {
            base = std::round (span);
            break;
        }
    }
    const int multiples = std::max (1, (int) std::round (approx / base));
    return (int) std::round (multiples * base);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** The bilinear transform prewarped at f0: the analog frequency variable for f at rate fs, with
    s normalised to the corner. */
inline std::complex<double> prewarpedS (double f, double f0, double fs)
{
    return { 0.0, std::tan (pi * f / fs) / std::tan (pi * f0 / fs) };
}

/** Analog prototypes (s normalised to the corner). */
inline std::complex<double> lowPass (std::complex<double> s, double q) { return 1.0 / (s * s + s / q + 1.0); }
inline std::complex<double> highPass (std::complex<double> s, double q) { return s * s / (s * s + s / q + 1.0); }
inline std::complex<double> allPass (std::complex<double> s, double q) { return (s * s - s / q + 1.0) / (s * s + s / q + 1.0); }
inline std::complex<double> peak (std::complex<double> s, double q, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
}
inline std::complex<double> highShelf (std::complex<double> s, double q, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double r = std::sqrt (A) / q;
    return A * (A * s * s + r * s + 1.0) / (s * s + r * s + A);
}

/** Runs `fn (block)` over x split into consecutive blocks of the given sizes (cycled). */
template <typename Fn>
void processInBlocks (juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes, Fn&& fn)
{
    int start = 0, k = 0;
    while (start < buffer.getNumSamples())
    {
        const int n = std::min (sizes[(size_t) (k++ % (int) sizes.size())], buffer.getNumSamples() - start);
        juce::dsp::AudioBlock<float> whole (buffer);
        auto block = whole.getSubBlock ((size_t) start, (size_t) n);
        fn (block);
        start += n;
    }
}

/** A buffer holding the given channels. */
inline juce::AudioBuffer<float> makeBuffer (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b ((int) channels.size(), (int) channels[0].size());
    for (int c = 0; c < (int) channels.size(); ++c)
        for (int n = 0; n < b.getNumSamples(); ++n)
            b.setSample (c, n, channels[(size_t) c][(size_t) n]);
    return b;
}

inline std::vector<float> channelOf (const juce::AudioBuffer<float>& b, int channel)
{
    return std::vector<float> (b.getReadPointer (channel), b.getReadPointer (channel) + b.getNumSamples());
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int n = 0; n < b.getNumSamples(); ++n)
            if (! std::isfinite (b.getSample (c, n)))
                return false;
    return true;
}
} // namespace dyntest
