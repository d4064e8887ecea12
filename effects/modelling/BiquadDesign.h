// Audio EQ Cookbook biquad designs as pure functions (R. Bristow-Johnson's cookbook formulae).
#pragma once

#include "Biquad.h"
#include "DesignLimits.h"

#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Every design maps an analog prototype, s normalised to the corner frequency f, by the bilinear
    transform prewarped at f. The functions take the cookbook's terms: with w0 = 2 pi f / fs,
    sn = sin w0, cs = cos w0, alpha = sn / (2Q) (or a matched alpha, see RBJMatchedSample),
    A = 10^(G/40) and, for the shelves, shelfTerm = 2 sqrt(A) alpha. They return the raw six
    coefficients; divide by a0 with RawBiquad::normalised.
*/
namespace BiquadDesign
{
/** w0, sin w0, cos w0 and alpha = sin w0 / (2Q) for a corner f at the rate fs. */
struct Terms
{
    double w0 = 0.0, sn = 0.0, cs = 1.0, alpha = 0.0;
};

/** The cookbook terms; f and Q already limited (DesignLimits). [any] */
inline Terms terms (double f, double fs, double q) noexcept
{
    Terms t;
    t.w0 = 2.0 * 3.14159265358979323846 * f / fs;
    t.sn = std::sin (t.w0);
    t.cs = std::cos (t.w0);
    t.alpha = t.sn / (2.0 * q);
    return t;
}

/** A = 10^(G/40), the square root of the linear gain of the peak and shelves. [any] */
inline double shelfAmplitude (double gainDb) noexcept { return std::pow (10.0, gainDb / 40.0); }

/** Low-pass  H(s) = 1 / (s^2 + s/Q + 1). */
inline RawBiquad lowPass (double cs, double alpha) noexcept
{
    return { (1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha };
}

/** High-pass  H(s) = s^2 / (s^2 + s/Q + 1). */
inline RawBiquad highPass (double cs, double alpha) noexcept
{
    return { (1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha };
}

/** Band-pass with constant skirt gain  H(s) = s / (s^2 + s/Q + 1)  (peak gain Q). */
inline RawBiquad bandPassSkirt (double sn, double cs, double alpha) noexcept
{
    return { sn / 2, 0, -sn / 2, 1 + alpha, -2 * cs, 1 - alpha };
}

/** Band-pass with 0 dB peak  H(s) = (s/Q) / (s^2 + s/Q + 1). */
inline RawBiquad bandPassUnity (double cs, double alpha) noexcept
{
    return { alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha };
}

/** Notch  H(s) = (s^2 + 1) / (s^2 + s/Q + 1). */
inline RawBiquad notch (double cs, double alpha) noexcept
{
    return { 1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha };
}

/** All-pass  H(s) = (s^2 - s/Q + 1) / (s^2 + s/Q + 1). */
inline RawBiquad allPass (double cs, double alpha) noexcept
{
    return { 1 - alpha, -2 * cs, 1 + alpha, 1 + alpha, -2 * cs, 1 - alpha };
}

/** The designs that take only sin w0, cos w0 and an alpha, by kind: 0 low-pass, 1 high-pass,
    2 band-pass with constant skirt gain, 3 band-pass with 0 dB peak, 4 notch, 5 all-pass; any other
    kind gives the identity. [any] */
inline RawBiquad alphaDesign (int kind, double sn, double cs, double alpha) noexcept
{
    switch (kind)
    {
        case 0: return lowPass (cs, alpha);
        case 1: return highPass (cs, alpha);
        case 2: return bandPassSkirt (sn, cs, alpha);
        case 3: return bandPassUnity (cs, alpha);
        case 4: return notch (cs, alpha);
        case 5: return allPass (cs, alpha);
        default: return { 1, 0, 0, 1, 0, 0 };
    }
}

/** Peak  H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1). */
inline RawBiquad peak (double cs, double alpha, double A) noexcept
{
    return { 1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A };
}

/** Low shelf  H(s) = A (s^2 + s sqrt(A)/Q + A) / (A s^2 + s sqrt(A)/Q + 1). */
inline RawBiquad lowShelf (double cs, double A, double shelfTerm) noexcept
{
    return { A * ((A + 1) - (A - 1) * cs + shelfTerm),
             2 * A * ((A - 1) - (A + 1) * cs),
             A * ((A + 1) - (A - 1) * cs - shelfTerm),
             (A + 1) + (A - 1) * cs + shelfTerm,
             -2 * ((A - 1) + (A + 1) * cs),
             (A + 1) + (A - 1) * cs - shelfTerm };
}

/** High shelf  H(s) = A (A s^2 + s sqrt(A)/Q + 1) / (s^2 + s sqrt(A)/Q + A). */
inline RawBiquad highShelf (double cs, double A, double shelfTerm) noexcept
{
    return { A * ((A + 1) + (A - 1) * cs + shelfTerm),
             -2 * A * ((A - 1) + (A + 1) * cs),
             A * ((A + 1) + (A - 1) * cs - shelfTerm),
             (A + 1) - (A - 1) * cs + shelfTerm,
             2 * ((A - 1) - (A + 1) * cs),
             (A + 1) - (A - 1) * cs - shelfTerm };
}

/** Alpha whose bilinear band puts its lower -3 dB edge where the analog prototype of quality Q has
    it, f0 (sqrt(1 + x^2) - x) with x = 1/(2Q): K = tan (pi (f/fs) edge), r = K (1 + cs) / sn,
    alpha' = sn (1/r - r) / 2. The edge is written 1 / (sqrt(1 + x^2) + x), so small Q keeps its
    precision. [any] */
inline double matchedAlpha (double f, double fs, double q, double sn, double cs) noexcept
{
    const auto x = 1.0 / (2.0 * q);
    const auto lowerEdge = 1.0 / (std::sqrt (1.0 + x * x) + x);
    const auto K = std::tan (3.14159265358979323846 * (f / fs) * lowerEdge);
    const auto r = K * (1.0 + cs) / sn;
    return sn * (1.0 / r - r) / 2.0;
}

/** A magnitude-matched peak and the terms of its design. */
struct MatchedPeak
{
    RawBiquad raw;
    double A0 = 0.0, A1 = 0.0, A2 = 0.0, phi0 = 0.0, phi1 = 0.0, phi2 = 0.0;
};

/** Peak  H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1), matched in magnitude: the poles are the
    analog poles mapped by z = e^(sT), the zeros make |H|^2 equal the analog peak's at DC, at f0 and
    at Nyquist. [any] */
inline MatchedPeak matchedPeak (double w0, double q, double A) noexcept
{
    MatchedPeak p;
    auto& k = p.raw;

    // Poles: the analog peak's poles mapped by z = e^(sT).
    const auto zeta2 = 1.0 / (4.0 * A * A * q * q);
    const auto e = std::exp (-w0 / (2.0 * q * A));
    k.a0 = 1.0;
    k.a1 = zeta2 <= 1.0 ? -2.0 * e * std::cos (std::sqrt (1.0 - zeta2) * w0)
                        : -2.0 * e * std::cosh (std::sqrt (zeta2 - 1.0) * w0);
    k.a2 = e * e;

    // Zeros: match |H|^2 of the analog peak at DC, f0 and Nyquist.
    p.A0 = (1 + k.a1 + k.a2) * (1 + k.a1 + k.a2);
    p.A1 = (1 - k.a1 + k.a2) * (1 - k.a1 + k.a2);
    p.A2 = -4 * k.a2;
    p.phi1 = std::pow (std::sin (w0 / 2.0), 2.0);
    p.phi0 = 1.0 - p.phi1;
    p.phi2 = 4.0 * p.phi0 * p.phi1;
    const auto A4 = std::pow (A, 4.0);
    const auto R1 = (p.A0 * p.phi0 + p.A1 * p.phi1 + p.A2 * p.phi2) * A4;
    const auto R2 = (p.A1 - p.A0 + 4.0 * (p.phi0 - p.phi1) * p.A2) * A4;
    const auto B0 = p.A0;
    const auto B2 = (R1 - R2 * p.phi1 - B0) / (4.0 * p.phi1 * p.phi1);
    const auto B1 = R2 + B0 + 4.0 * (p.phi1 - p.phi0) * B2;
    k.b1 = ((1 + k.a1 + k.a2) - std::sqrt (B1)) / 2.0;
    const auto W = (1 + k.a1 + k.a2) - k.b1;
    k.b0 = (W + std::sqrt (W * W + B2)) / 2.0;
    k.b2 = -B2 / (4.0 * k.b0);
    return p;
}

/** The drum EQ's band design and its terms. */
struct MatchedBand
{
    RawBiquad raw;
    double alpha = 0.0;         // the matched alpha
    bool isMatchedPeak = false; // `peak` holds the terms of this design
    MatchedPeak peak;
};

/** The drum EQ's band by kind (0 low-pass, 1 high-pass, 2 band-pass with peak gain Q, 3 band-pass
    with 0 dB peak, 4 notch, 5 all-pass, 6 peak, 7 low shelf, 8 high shelf; any other kind gives the
    identity), with f kept below Nyquist and Q above its floor (DesignLimits). Kinds 0 to 5 and 8
    take the matched alpha in place of alpha; 6 is the magnitude-matched peak; 7 is the plain
    cookbook low shelf, shelfTerm = sqrt(A) sin w0 / Q. The engine's bands and the EQ display both
    design with this. [any] */
inline MatchedBand matchedBand (int kind, double f, double fs, double q, double gainDb) noexcept
{
    f = DesignLimits::limitFrequency (f, fs);
    q = DesignLimits::limitQ (q);

    const auto t = terms (f, fs, q);
    const auto A = shelfAmplitude (gainDb);

    MatchedBand band;
    band.alpha = matchedAlpha (f, fs, q, t.sn, t.cs);

    switch (kind)
    {
        case 6:
            band.peak = matchedPeak (t.w0, q, A);
            band.raw = band.peak.raw;
            band.isMatchedPeak = true;
            break;
        case 7: band.raw = lowShelf (t.cs, A, std::sqrt (A) * t.sn / q); break;
        case 8: band.raw = highShelf (t.cs, A, 2.0 * std::sqrt (A) * band.alpha); break;
        default: band.raw = alphaDesign (kind, t.sn, t.cs, band.alpha); break;
    }
    return band;
}

/** Trapezoidal (topology-preserving) state-variable section for H(s) = {1, s, s^2} / (s^2 + k s + 1),
    g = tan (pi f / fs), k = 1 / Q: a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2. */
struct StateVariable
{
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

/** The state-variable terms for g and k. [any] */
inline StateVariable stateVariable (double g, double k) noexcept
{
    StateVariable v;
    v.g = g;
    v.k = k;
    v.a1 = 1.0 / (1.0 + g * (g + k));
    v.a2 = g * v.a1;
    v.a3 = g * v.a2;
    return v;
}
} // namespace BiquadDesign
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
