// Analog prototypes of the second-order responses, s normalised to the corner frequency.
#pragma once

#include "Measure.h"

#include <complex>
#include <string>

namespace vantrel::test
{
enum class Response
{
    lowPass,
    highPass,
    bandPassSkirt,   // peak gain Q
    bandPassUnity,   // 0 dB peak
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

/** H(s) of the prototype with quality factor Q and gain gainDb (A = 10^(G/40)). */
inline std::complex<double> prototype (Response r, std::complex<double> s, double Q, double gainDb)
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
    return std::abs (bilinear ([&] (std::complex<double> s) { return prototype (r, s, Q, gainDb); }, f0, f, fs));
}

/** Linear magnitudes agree to 0.2 % (about 0.02 dB) or, near a null, to 1e-4 absolute. */
inline bool closeMagnitude (double measured, double expected)
{
    return std::abs (measured - expected) <= 0.002 * expected + 1.0e-4;
}
} // namespace vantrel::test
