#include "RBJMatchedSample.h"
#include "DesignLimits.h"

#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
RBJMatchedSample::RBJMatchedSample (int newKind, double newFrequency, double newQ, double newGain)
    : frequency (newFrequency), q (newQ), kind (newKind), gain (newGain)
{
    calc_filter_coeffs (kind, frequency, 44100.0, q, gain, false);
    handover.setAll ({ b0, b1, b2, a1, a2 });
}

void RBJMatchedSample::reset (double newSampleRate)
{
    calc_filter_coeffs (kind, frequency, newSampleRate, q, gain, false);
}

void RBJMatchedSample::calc_filter_coeffs (int newKind, double f, double fs, double Q, double G, bool)
{
    if (newKind < 0 || newKind > 8 || ! DesignLimits::isValidRate (fs))
        return;

    kind = newKind;
    frequency = f;
    q = Q;
    gain = G;
    sampleRate = fs;

    // Proportional Q: Q follows |G| from qMin (0 dB) through qMid to qMax (gainRange and beyond).
    if (proportionalQ && qMax > qMid && qMid > qMin)
    {
        qRange = juce::NormalisableRange<double> (qMin, qMax);
        qRange.setSkewForCentre (qMid);
        const auto p = std::min (1.0, std::abs (G / gainRange));
        Q = std::max (0.1, qScale * qRange.convertFrom0to1 (p));
    }

    f = DesignLimits::limitFrequency (f, fs);
    Q = DesignLimits::limitQ (Q);

    const auto pi = 3.14159265358979323846;
    const auto w0 = 2.0 * pi * f / fs;
    const auto s = std::sin (w0);
    const auto c = std::cos (w0);

    // Lower band edge of the analog prototype relative to f0: sqrt(1 + x^2) - x with x = 1/(2Q),
    // written as 1 / (sqrt(1 + x^2) + x) so that small Q loses no precision.
    const auto x = 1.0 / (2.0 * Q);
    const auto lowerEdge = 1.0 / (std::sqrt (1.0 + x * x) + x);
    const auto K = std::tan (pi * (f / fs) * lowerEdge);
    const auto r = K * (1.0 + c) / s;
    const auto matchedAlpha = s * (1.0 / r - r) / 2.0;

    const auto A = std::pow (10.0, G / 40.0);
    double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1 + matchedAlpha, na1 = -2 * c, na2 = 1 - matchedAlpha;
    double nA0 = A0, nA1 = A1, nA2 = A2, nphi0 = phi0, nphi1 = phi1, nphi2 = phi2;

    switch (newKind)
    {
        case 0: nb0 = (1 - c) / 2; nb1 = 1 - c; nb2 = (1 - c) / 2; break;
        case 1: nb0 = (1 + c) / 2; nb1 = -(1 + c); nb2 = (1 + c) / 2; break;
        case 2: nb0 = s / 2; nb1 = 0; nb2 = -s / 2; break;
        case 3: nb0 = matchedAlpha; nb1 = 0; nb2 = -matchedAlpha; break;
        case 4: nb0 = 1; nb1 = -2 * c; nb2 = 1; break;
        case 5: nb0 = 1 - matchedAlpha; nb1 = -2 * c; nb2 = 1 + matchedAlpha; break;

        case 6:
        {
            // Poles: the analog peak's poles mapped by z = e^(sT).
            const auto zeta2 = 1.0 / (4.0 * A * A * Q * Q);
            const auto e = std::exp (-w0 / (2.0 * Q * A));
            na0 = 1.0;
            na1 = zeta2 <= 1.0 ? -2.0 * e * std::cos (std::sqrt (1.0 - zeta2) * w0)
                               : -2.0 * e * std::cosh (std::sqrt (zeta2 - 1.0) * w0);
            na2 = e * e;

            // Zeros: match |H|^2 of the analog peak at DC, f0 and Nyquist.
            nA0 = (1 + na1 + na2) * (1 + na1 + na2);
            nA1 = (1 - na1 + na2) * (1 - na1 + na2);
            nA2 = -4 * na2;
            nphi1 = std::pow (std::sin (w0 / 2.0), 2.0);
            nphi0 = 1.0 - nphi1;
            nphi2 = 4.0 * nphi0 * nphi1;
            const auto A4 = std::pow (A, 4.0);
            const auto R1 = (nA0 * nphi0 + nA1 * nphi1 + nA2 * nphi2) * A4;
            const auto R2 = (nA1 - nA0 + 4.0 * (nphi0 - nphi1) * nA2) * A4;
            const auto B0 = nA0;
            const auto B2 = (R1 - R2 * nphi1 - B0) / (4.0 * nphi1 * nphi1);
            const auto B1 = R2 + B0 + 4.0 * (nphi1 - nphi0) * B2;
            nb1 = ((1 + na1 + na2) - std::sqrt (B1)) / 2.0;
            const auto W = (1 + na1 + na2) - nb1;
            nb0 = (W + std::sqrt (W * W + B2)) / 2.0;
            nb2 = -B2 / (4.0 * nb0);
            break;
        }

        case 7:
        {
            const auto shelfTerm = std::sqrt (A) * s / Q;   // plain cookbook 2 sqrt(A) alpha
            nb0 = A * ((A + 1) - (A - 1) * c + shelfTerm);
            nb1 = 2 * A * ((A - 1) - (A + 1) * c);
            nb2 = A * ((A + 1) - (A - 1) * c - shelfTerm);
            na0 = (A + 1) + (A - 1) * c + shelfTerm;
            na1 = -2 * ((A - 1) + (A + 1) * c);
            na2 = (A + 1) + (A - 1) * c - shelfTerm;
            break;
        }

        case 8:
        {
            const auto shelfTerm = 2.0 * std::sqrt (A) * matchedAlpha;
            nb0 = A * ((A + 1) + (A - 1) * c + shelfTerm);
            nb1 = -2 * A * ((A - 1) + (A + 1) * c);
            nb2 = A * ((A + 1) + (A - 1) * c - shelfTerm);
            na0 = (A + 1) - (A - 1) * c + shelfTerm;
            na1 = 2 * ((A - 1) - (A + 1) * c);
            na2 = (A + 1) - (A - 1) * c - shelfTerm;
            break;
        }

        default: return;
    }

    const Coefficients k { nb0 / na0, nb1 / na0, nb2 / na0, na1 / na0, na2 / na0 };

    if (! DesignLimits::allFinite (k.b0, k.b1, k.b2, k.a1, k.a2))
        return;

    rawB0 = nb0; rawB1 = nb1; rawB2 = nb2;
    rawA0 = na0; rawA1 = na1; rawA2 = na2;
    alpha = matchedAlpha;
    A0 = nA0; A1 = nA1; A2 = nA2;
    phi0 = nphi0; phi1 = nphi1; phi2 = nphi2;
    b0 = k.b0; b1 = k.b1; b2 = k.b2; a1 = k.a1; a2 = k.a2;
    handover.publish (k);
}

double RBJMatchedSample::filter (double x) noexcept
{
    const auto& k = handover.read();
    const auto y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;

    if (! DesignLimits::isUsable (y))
    {
        x1 = x2 = y1 = y2 = 0.0;
        return 0.0;
    }

    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
