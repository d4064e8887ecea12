// Shared helpers for the modelling tests: one-bin DFT measurement and bilinear-transform prototypes.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace vantrel::test::m2
{
constexpr double pi = 3.14159265358979323846;

/** Complex response of a per-sample process to a sine of frequency f: the output projected onto
    sine and cosine over whole periods, after a settling time. */
inline std::complex<double> response (const std::function<double (double)>& process, double f, double fs,
                                      double settleSeconds = 0.5)
{
    const auto w = 2.0 * pi * f / fs;
    const auto settle = (int) (settleSeconds * fs);

    for (int n = 0; n < settle; ++n)
        process (std::sin (w * n));

    // Enough whole periods that the leftover fraction of a period is negligible.
    const auto period = fs / f;
    const auto periods = std::max (16.0, std::ceil (0.5 * fs / period));
    const auto length = (int) std::llround (periods * period);

    std::complex<double> acc;

    for (int n = 0; n < length; ++n)
    {
        const auto phase = w * (n + settle);
        acc += process (std::sin (phase)) * std::complex<double> (std::sin (phase), std::cos (phase));
    }

    return acc * (2.0 / length);
}

inline double dB (double g) { return 20.0 * std::log10 (g); }

/** z^-1 on the unit circle at frequency f. */
inline std::complex<double> zInv (double f, double fs) { return std::polar (1.0, -2.0 * pi * f / fs); }

/** The bilinear transform's s, normalised to a prototype prewarped at f0, at digital frequency f:
    s = (1 / g) (1 - z^-1) / (1 + z^-1), g = tan (pi f0 / fs). */
inline std::complex<double> sNorm (double f0, double f, double fs)
{
    const auto z1 = zInv (f, fs);
    return (1.0 - z1) / ((1.0 + z1) * std::tan (pi * f0 / fs));
}

/** Uniform white noise in [-amp, amp], reproducible. */
inline std::vector<float> noise (int n, float amp, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amp, amp);
    std::vector<float> v ((size_t) n);

    for (auto& x : v)
        x = dist (rng);

    return v;
}

/** Random block lengths (including 0 and 1) adding up to total. */
inline std::vector<int> randomSplits (int total, int maxLen, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> dist (0, maxLen);
    std::vector<int> lens;

    for (int done = 0; done < total;)
    {
        const auto len = std::min (total - done, dist (rng));
        lens.push_back (len);
        done += len;
    }

    return lens;
}
} // namespace vantrel::test::m2
