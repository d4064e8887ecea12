// Cookbook biquads with the bandwidth matched to the analog prototype, and a magnitude-matched peak.
#pragma once

#include "Biquad.h"
#include "ParameterHandover.h"

#include <juce_core/juce_core.h>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    The drum EQ's band design. Kinds: 0 low-pass, 1 high-pass, 2 band-pass (peak gain Q),
    3 band-pass (0 dB peak), 4 notch, 5 all-pass, 6 peak, 7 low shelf, 8 high shelf.

    Kinds 0 to 5 and 8 use the cookbook sections with alpha' in place of alpha, where alpha' puts the
    digital lower -3 dB edge where the analog prototype's lower edge f0 (sqrt(1 + 1/(4Q^2)) - 1/(2Q))
    lies, so bands high in the spectrum keep their analog width. Kind 6 is a magnitude-matched peak:
    poles from the analog poles by z = e^(sT), zeros chosen so that the magnitude equals the analog
    peak's at DC, at f0 and at Nyquist. Kind 7 is the plain cookbook low shelf.

    Threads: `calc_filter_coeffs` runs on the designing thread (message thread or kit loader); the
    normalised coefficients reach `filter` through a ParameterHandover. The direct-form-I state
    (y1, y2, x1, x2, `clearState`) is the audio side's.
*/
class RBJMatchedSample : public BiquadState
{
public:
    /** Designs the kind at 44100 Hz. [message or loader] */
    RBJMatchedSample (int kind, double frequency, double q, double gain);

    /** Redesigns for the rate with the stored settings; the state stays. [message or loader] no allocation. */
    void reset (double sampleRate);
    /** Next output, direct form I. [audio] no allocation. */
    double filter (double x) noexcept { return process (handover.read().k, x); }

    /** A design as handed to the audio thread: the normalised coefficients and whether they are the
        identity (a peak or shelf at exactly 0 dB, where b = a). */
    struct Design
    {
        BiquadCoefficients k;
        bool identity = false;
    };

    /** The newest design, for running a whole block with it. [audio] wait-free, no allocation. */
    const Design& readDesign() noexcept { return handover.read(); }
    /** Designs and stores the settings. A kind outside 0 to 8 or an unusable rate changes nothing;
        the frequency is kept below Nyquist and Q above a small floor; a design that still comes out
        non-finite keeps the previous coefficients. [message or loader] no allocation. */
    void calc_filter_coeffs (int kind, double frequency, double sampleRate, double q, double gainDb, bool unused);

    double frequency;
    double q;
    int kind;
    double gain;
    double sampleRate = 44100.0;
    // Proportional-Q option (off unless `proportionalQ` is set).
    double qScale = 1.0;
    double gainRange = 12.0;
    double qMax = 0.7;
    double qMid = 0.6;
    double qMin = 0.5;
    bool proportionalQ = false;
    juce::NormalisableRange<double> qRange { 0.0, 1.0 };
    // Normalised coefficients of the last design.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // Raw coefficients and design terms of the last design.
    double rawA0 = 1.0, rawA1 = 0.0, rawA2 = 0.0, rawB0 = 1.0, rawB1 = 0.0, rawB2 = 0.0;
    double alpha = 0.0;
    double A0 = 0.0, A1 = 0.0, A2 = 0.0, phi0 = 0.0, phi1 = 0.0, phi2 = 0.0;

private:
    ParameterHandover<Design> handover;
    bool designedIdentity = false;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
