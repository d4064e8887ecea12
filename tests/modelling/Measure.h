// Measuring helpers for the modelling tests: gains by projection, analog prototypes via std::complex.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace vantrel::test
{
constexpr double pi = 3.14159265358979323846;

/** Gain and phase of a sine through a per-sample process, by a one-bin DFT over whole periods
    after the transient has died down. */
inline std::complex<double> measureResponse (const std::function<double (double)>& process, double frequency,
                                            double sampleRate, int settleSamples = 0)
{
    // Pick a length holding a whole number of periods (to within a tiny error) of at least 0.5 s.
    const auto period = sampleRate / frequency;
    auto periods = std::max (8.0, std::ceil (0.5 * sampleRate / period));
    auto length = (int) std::llround (periods * period);
    const auto w = 2.0 * pi * frequency / sampleRate;
    // Settle long enough for narrow filters.
    const auto settle = settleSamples > 0 ? settleSamples : (int) sampleRate;

    for (int n = 0; n < settle; ++n)
        process (std::sin (w * n));

    std::complex<double> acc;
    for (int n = 0; n < length; ++n)
    {
        const auto phase = w * (n + settle);
        const auto y = process (std::sin (phase));
        acc += y * std::complex<double> (std::sin (phase), std::cos (phase));
    }

    // Projection of a unit sine onto itself over length samples gives length / 2.
    return acc * (2.0 / length);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Bilinear transform of an analog response H(s) (s normalised to the prewarped frequency w0):
    evaluates the digital filter the transform gives, at frequency f. */
inline std::complex<double> bilinear (const std::function<std::complex<double> (std::complex<double>)>& analog,
                                     double f0, double f, double sampleRate)
{
    // Digital frequency f maps to analog frequency tan(pi f / fs); normalised to the prewarped f0.
    const auto omega = std::tan (pi * f / sampleRate) / std::tan (pi * f0 / sampleRate);
    return analog ({ 0.0, omega });
}

/** Magnitude of a normalised biquad (b0, b1, b2, 1, a1, a2) at frequency f. */
inline double biquadMagnitude (const double* b, const double* a, double f, double sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * f / sampleRate);
    const auto z2 = z1 * z1;
    return std::abs ((b[0] + b[1] * z1 + b[2] * z2) / (1.0 + a[0] * z1 + a[1] * z2));
}
} // namespace vantrel::test
