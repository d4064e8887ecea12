/*
 * Stores frequency and Q, derives g, k and a1..a3 from them, and picks the output through the mix
 * m0, m1, m2; render then steps the two integrator states. Each setting call and reset redesign at
 * once, and reset always returns to the low-pass mix.
 */
#include "QuickFilter.h"
#include "BiquadDesign.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE::KelvaneDSP
{
QuickFilter::QuickFilter()
{
    reset (44100.0);
}

void QuickFilter::store (double f, double newQ) noexcept
{
    if (std::isfinite (f))
        frequency = f;

    if (std::isfinite (newQ))
        q = std::clamp (newQ, 0.001, 1000.0);
}

void QuickFilter::computeCoefficients() noexcept
{
    // Below Nyquist and above DC, so that g is finite and positive.
    const auto f = std::max (0.01, std::min (frequency, 0.49 * sampleRate));

    constexpr double pi = 3.14159265358979323846;
    const auto v = BiquadDesign::stateVariable (std::tan (pi * f / sampleRate), 1.0 / q);
    g = v.g;
    k = v.k;
    a1 = v.a1;
    a2 = v.a2;
    a3 = v.a3;
}

void QuickFilter::setMix (double mix0, double mix1, double mix2) noexcept
{
    m0 = mix0;
    m1 = mix1;
    m2 = mix2;
}

void QuickFilter::reset (double fs) noexcept
{
    if (fs > 0.0 && std::isfinite (fs))
        sampleRate = fs;

    computeCoefficients();
    setMix (0.0, 0.0, 1.0);
}

void QuickFilter::updateCoefficientsLP (double f, double newQ) noexcept
{
    store (f, newQ);
    computeCoefficients();
    setMix (0.0, 0.0, 1.0);
}

void QuickFilter::updateCoefficientsBP (double f, double newQ) noexcept
{
    store (f, newQ);
    computeCoefficients();
    setMix (0.0, 1.0, 0.0);
}

void QuickFilter::updateCoefficientsHP (double f, double newQ) noexcept
{
    store (f, newQ);
    computeCoefficients();
    // High-pass as x - k bp - lp: the input minus the damped band output and the low output.
    setMix (1.0, -k, -1.0);
}

double QuickFilter::render (double x) noexcept
{
    if (! std::isfinite (x))   // a bad sample must not stick in the integrators
        x = 0.0;

    const auto u = x - s2;
    const auto bp = a1 * s1 + a2 * u;
    const auto lp = s2 + a2 * s1 + a3 * u;
    // Trapezoidal integrator update: each state becomes twice its new output minus its old value.
    s1 = 2.0 * bp - s1;
    s2 = 2.0 * lp - s2;
    return m0 * x + m1 * bp + m2 * lp;
}

void QuickFilter::clear() noexcept
{
    g = k = a1 = a2 = a3 = 0.0;
    m0 = m1 = m2 = 0.0;
    s1 = s2 = 0.0;
}
} // namespace DeruvivurIZE::KelvaneDSP
