// Audio EQ Cookbook biquads (low-pass to high shelf) in double precision, direct form I.
#pragma once

#include "Biquad.h"
#include "ParameterHandover.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Cookbook biquad with alpha = sin(w0) / (2Q), A = 10^(G/40) and, for the shelves,
    2 sqrt(A) alpha = sqrt(A) sin(w0) / Q. Types: 0 low-pass, 1 high-pass, 2 band-pass (peak gain Q),
    3 band-pass (0 dB peak), 4 notch, 5 all-pass, 6 peak, 7 low shelf, 8 high shelf.

    Threads: designs run on the designing thread and reach `filter` through a ParameterHandover;
    the direct-form-I state (y1, y2, x1, x2, `clearState`) is the audio side's.
*/
class RBJFilterSample : public BiquadState
{
public:
    /** A low-pass at 1000 Hz, Q 0.7, 44100 Hz. [message or loader] */
    RBJFilterSample();
    /** Designs the given type at the given rate. [message or loader] */
    RBJFilterSample (int type, double frequency, double q, double gainDb, double sampleRate = 44100.0);

    /** Stores the rate and redesigns; the state stays. [message or loader] no allocation. */
    void reset (double sampleRate);
    /** The next output. [audio] no allocation. */
    double filter (double x) noexcept { return process (handover.read(), x); }
    /** Designs and stores the settings. A type outside 0 to 8 or an unusable rate changes nothing;
        the frequency is kept below Nyquist and Q above a small floor; a non-finite design keeps the
        previous one. [message or loader] no allocation. */
    void calc_filter_coeffs (int type, double frequency, double sampleRate, double q, double gainDb, bool unused);

    double frequency = 1000.0;
    double q = 0.7;
    int type = 0;
    double gain = 0.0;
    double sampleRate = 44100.0;
    // Normalised coefficients of the last design.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

private:
    ParameterHandover<BiquadCoefficients> handover;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
