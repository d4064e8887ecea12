/*
 * Designs one drum-EQ band: calc_filter_coeffs stores the requested settings, may swap Q for a
 * gain-dependent value, designs through matchedBand, keeps the raw terms in public fields and
 * publishes the normalised coefficients with an identity flag to the audio side.
 */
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
    // designedIdentity carries the flag of the design just made into the seed.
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

    const auto band = BiquadDesign::matchedBand (newKind, f, fs, Q, G);
    const auto& raw = band.raw;

    Design design;
    design.k = raw.normalised();
    design.identity = newKind >= 6 && G == 0.0;

    if (! design.k.isFinite())
        return;

    rawB0 = raw.b0; rawB1 = raw.b1; rawB2 = raw.b2;
    rawA0 = raw.a0; rawA1 = raw.a1; rawA2 = raw.a2;
    alpha = band.alpha;
    // The amplitude and phase terms change only for a matched peak; other kinds leave those of the
    // last peak design.
    if (band.isMatchedPeak)
    {
        const auto& peak = band.peak;
        A0 = peak.A0;
        A1 = peak.A1;
        A2 = peak.A2;
        phi0 = peak.phi0;
        phi1 = peak.phi1;
        phi2 = peak.phi2;
    }
    designedIdentity = design.identity;
    b0 = design.k.b0; b1 = design.k.b1; b2 = design.k.b2; a1 = design.k.a1; a2 = design.k.a2;
    handover.publish (design);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
