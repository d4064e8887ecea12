// Measuring helpers for the DSP tests: test signals, gains by a one-bin DFT, decibels,
// finiteness, and the analog prototypes of the second-order responses.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vantrel::test
{
constexpr double pi = 3.14159265358979323846;

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

template <typename T>
bool allFinite (const T* samples, size_t count)
{
    return std::all_of (samples, samples + count, [] (T x) { return std::isfinite (x); });
}

template <typename T>
bool allFinite (const std::vector<T>& x) { return allFinite (x.data(), x.size()); }

template <typename T>
bool allFinite (const juce::AudioBuffer<T>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        if (! allFinite (b.getReadPointer (c), (size_t) b.getNumSamples()))
            return false;
    return true;
}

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

/** Random block lengths from 0 to maxLength (0 and 1 included) adding up to total. */
inline std::vector<int> randomSplits (int total, int maxLength, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> dist (0, maxLength);
    std::vector<int> lengths;
    for (int done = 0; done < total;)
    {
        const auto length = std::min (total - done, dist (rng));
        lengths.push_back (length);
        done += length;
    }
    return lengths;
}

/** A one-bin DFT at one frequency: add the samples y[n] of a window holding whole periods;
    amplitude() is then the complex amplitude of that component relative to sin (2 pi f n / fs):
    its magnitude the sine's amplitude, its argument the phase.

    For y = A sin (wn + p): sum y sin (wn) = A cos (p) N / 2 and sum y cos (wn) = A sin (p) N / 2. */
class OneBinDft
{
public:
    OneBinDft (double frequency, double sampleRate) : w (2.0 * pi * frequency / sampleRate) {}

    void add (long n, double y)
    {
        const auto phase = w * (double) n;
        acc += y * std::complex<double> (std::sin (phase), std::cos (phase));
        ++count;
    }

    std::complex<double> amplitude() const { return count > 0 ? acc * (2.0 / (double) count) : std::complex<double>(); }

private:
    double w;
    std::complex<double> acc;
    long count = 0;
};

/** Complex amplitude of the component at `frequency` in x[start, start + count) (whole periods). */
template <typename T>
std::complex<double> projection (const std::vector<T>& x, int start, int count, double frequency, double sampleRate)
{
    OneBinDft dft (frequency, sampleRate);
    for (int n = start; n < start + count; ++n)
        dft.add (n, (double) x[(size_t) n]);
    return dft.amplitude();
}

/** Complex gain of a per-sample process for sin (2 pi f n / fs): `settle` samples first, then
    the DFT over the next `count` samples (whole periods). */
template <typename Process>
std::complex<double> sineResponse (Process&& process, double frequency, double sampleRate, int settle, int count)
{
    OneBinDft dft (frequency, sampleRate);
    const auto w = 2.0 * pi * frequency / sampleRate;
    for (long n = 0; n < (long) settle + count; ++n)
    {
        const auto y = (double) process (std::sin (w * (double) n));
        if (n >= settle)
            dft.add (n, y);
    }
    return dft.amplitude();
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

/** The frequency nearest to f with exactly `periods` periods in a whole number of samples. */
inline double wholePeriodFrequency (double f, double fs, int periods = 40)
{
    return fs * periods / std::round (fs / f * periods);
}

/** Complex gain of a per-sample process at `frequency`, over whole periods (to within a tiny
    error) of at least half a second and 16 periods, after `settleSamples` (default one second). */
inline std::complex<double> measureResponse (const std::function<double (double)>& process, double frequency,
                                            double sampleRate, int settleSamples = 0)
{
    const auto period = sampleRate / frequency;
    const auto periods = std::max (16.0, std::ceil (0.5 * sampleRate / period));
    const auto length = (int) std::llround (periods * period);
    return sineResponse (process, frequency, sampleRate, settleSamples > 0 ? settleSamples : (int) sampleRate, length);
}

/** z^-1 on the unit circle at frequency f. */
inline std::complex<double> zInv (double f, double fs) { return std::polar (1.0, -2.0 * pi * f / fs); }

/** The analog frequency variable that the bilinear transform prewarped at f0 maps digital
    frequency f to, with s normalised to the corner: s = j tan (pi f / fs) / tan (pi f0 / fs). */
inline std::complex<double> prewarpedS (double f, double f0, double fs)
{
    return { 0.0, std::tan (pi * f / fs) / std::tan (pi * f0 / fs) };
}

/** An analog response H(s) (s normalised to f0) through the bilinear transform prewarped at f0,
    evaluated at digital frequency f. */
inline std::complex<double> bilinear (const std::function<std::complex<double> (std::complex<double>)>& analog,
                                     double f0, double f, double sampleRate)
{
    return analog (prewarpedS (f, f0, sampleRate));
}

/** Magnitude of a normalised biquad (b0, b1, b2, 1, a1, a2) at frequency f. */
inline double biquadMagnitude (const double* b, const double* a, double f, double sampleRate)
{
    const auto z1 = zInv (f, sampleRate);
    const auto z2 = z1 * z1;
    return std::abs ((b[0] + b[1] * z1 + b[2] * z2) / (1.0 + a[0] * z1 + a[1] * z2));
}

/** The second-order analog prototypes. */
enum class Response
{
    lowPass,
    highPass,
    bandPassSkirt, // peak gain Q
    bandPassUnity, // 0 dB peak
    notch,
    allPass,
    peak,
    lowShelf,
    highShelf
};

inline std::string toString (Response r)
{
    static const char* names[] = { "lowPass", "highPass", "bandPassSkirt", "bandPassUnity", "notch",
                                   "allPass", "peak", "lowShelf", "highShelf" };
    return names[(int) r];
}

/** H(s) of the prototype (s normalised to the corner) with quality factor Q and, for the peak
    and the shelves, gain gainDb (A = 10^(G/40)). */
inline std::complex<double> prototype (Response r, std::complex<double> s, double Q, double gainDb = 0.0)
{
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto rootA = std::sqrt (A);
    const auto den = s * s + s / Q + 1.0;

    switch (r)
    {
        case Response::lowPass: return 1.0 / den;
        case Response::highPass: return s * s / den;
        case Response::bandPassSkirt: return s / den;
        case Response::bandPassUnity: return (s / Q) / den;
        case Response::notch: return (s * s + 1.0) / den;
        case Response::allPass: return (s * s - s / Q + 1.0) / den;
        case Response::peak: return (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
        case Response::lowShelf: return A * (s * s + s * (rootA / Q) + A) / (A * s * s + s * (rootA / Q) + 1.0);
        case Response::highShelf: return A * (A * s * s + s * (rootA / Q) + 1.0) / (s * s + s * (rootA / Q) + A);
    }
    return 0.0;
}

/** Magnitude at f of the prototype mapped by the bilinear transform prewarped at f0. */
inline double bilinearMagnitude (Response r, double f0, double Q, double gainDb, double f, double fs)
{
    return std::abs (prototype (r, prewarpedS (f, f0, fs), Q, gainDb));
}

/** Linear magnitudes agree to 0.2 % (about 0.02 dB) or, near a null, to 1e-4 absolute. */
inline bool closeMagnitude (double measured, double expected)
{
    return std::abs (measured - expected) <= 0.002 * expected + 1.0e-4;
}
} // namespace vantrel::test
