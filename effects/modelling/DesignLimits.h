// Limits that keep filter designs finite and stable whatever the stored values are.
#pragma once

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace DesignLimits
{
/** Highest design frequency as a share of the sample rate: just below Nyquist, where tan(pi f / fs)
    and the cookbook's sin(w0) still describe a stable section. */
constexpr double maximumFrequencyRatio = 0.499;
/** Lowest design frequency, Hz: at 0 Hz the cookbook terms divide by zero. */
constexpr double minimumFrequency = 1.0;
/** Smallest quality factor: 1 / Q appears in every design. */
constexpr double minimumQ = 0.01;

/** True for a usable sample rate. */
inline bool isValidRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

/** The frequency kept within [minimumFrequency, maximumFrequencyRatio x fs]; NaN gives the floor. */
inline double limitFrequency (double frequency, double sampleRate) noexcept
{
    const auto top = std::max (minimumFrequency, maximumFrequencyRatio * sampleRate);
    if (! (frequency >= minimumFrequency))
        return minimumFrequency;
    return std::min (frequency, top);
}

/** The quality factor kept at or above minimumQ; NaN gives the floor. */
inline double limitQ (double q) noexcept
{
    return q >= minimumQ ? (std::isfinite (q) ? q : 1.0e6) : minimumQ;
}

/** True when every value is finite. */
template <typename... Values>
inline bool allFinite (Values... values) noexcept
{
    return (std::isfinite (values) && ...);
}

/** Guards a recursive state: a value that is not finite (a NaN or infinite input got in) restarts
    the section from silence instead of poisoning it for good. */
inline bool isUsable (double y) noexcept
{
    return std::abs (y) < 1.0e30;   // false for NaN and infinity
}
} // namespace DesignLimits
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
