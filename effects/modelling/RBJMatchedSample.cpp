#include "RBJMatchedSample.h"
#include "BiquadDesign.h"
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
    handover.setAll ({ { b0, b1, b2, a1, a2 }, designedIdentity });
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

    const auto t = BiquadDesign::terms (f, fs, Q);
    const auto matched = BiquadDesign::matchedAlpha (f, fs, Q, t.sn, t.cs);
    const auto A = BiquadDesign::shelfAmplitude (G);

    RawBiquad raw;
    BiquadDesign::MatchedPeak peak;
    peak.A0 = A0; peak.A1 = A1; peak.A2 = A2;
    peak.phi0 = phi0; peak.phi1 = phi1; peak.phi2 = phi2;

    switch (newKind)
    {
        case 6: peak = BiquadDesign::matchedPeak (t.w0, Q, A); raw = peak.raw; break;
        // The low shelf keeps the plain cookbook term 2 sqrt(A) alpha = sqrt(A) sin w0 / Q.
        case 7: raw = BiquadDesign::lowShelf (t.cs, A, std::sqrt (A) * t.sn / Q); break;
        case 8: raw = BiquadDesign::highShelf (t.cs, A, 2.0 * std::sqrt (A) * matched); break;
        default: raw = BiquadDesign::alphaDesign (newKind, t.sn, t.cs, matched); break;
    }

    Design design;
    design.k = raw.normalised();
    design.identity = newKind >= 6 && G == 0.0;

    if (! design.k.isFinite())
        return;

    rawB0 = raw.b0; rawB1 = raw.b1; rawB2 = raw.b2;
    rawA0 = raw.a0; rawA1 = raw.a1; rawA2 = raw.a2;
    alpha = matched;
    A0 = peak.A0; A1 = peak.A1; A2 = peak.A2;
    phi0 = peak.phi0; phi1 = peak.phi1; phi2 = peak.phi2;
    designedIdentity = design.identity;
    b0 = design.k.b0; b1 = design.k.b1; b2 = design.k.b2; a1 = design.k.a1; a2 = design.k.a2;
    handover.publish (design);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
