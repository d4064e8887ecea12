// Trapezoidal (TPT) state-variable filter in double precision.
#pragma once

namespace DeruvivurIZE::KelvaneDSP
{
/** State-variable filter integrated with the trapezoidal rule: the bilinear transform, prewarped
    at the cutoff, of
        low-pass  H(s) = 1 / (s^2 + k s + 1),
        band-pass H(s) = s / (s^2 + k s + 1)   (peak gain Q),
        high-pass H(s) = s^2 / (s^2 + k s + 1),
    with s normalised to the cutoff and k = 1 / Q. g = tan (pi f / fs), a1 = 1 / (1 + g (g + k)),
    a2 = g a1, a3 = g a2; the output mixes input, band and low outputs by m0, m1, m2.

    Defaults: 1000 Hz, Q 0.70710678, 44100 Hz, low-pass. The frequency in use is kept in [0.01, 0.49 fs]
    and Q in [0.001, 1000]; NaN or infinite settings and non-positive rates are ignored. */
class QuickFilter
{
public:
    QuickFilter();

    /** g, k and the low-pass mix for the rate; the states are kept. [audio] no allocation. */
    void reset (double sampleRate) noexcept;
    /** Low-pass at the frequency with the quality factor. [audio] no allocation. */
    void updateCoefficientsLP (double frequency, double q) noexcept;
    /** Band-pass (peak gain Q). [audio] no allocation. */
    void updateCoefficientsBP (double frequency, double q) noexcept;
    /** High-pass. [audio] no allocation. */
    void updateCoefficientsHP (double frequency, double q) noexcept;
    /** The next output; NaN or infinite input counts as 0. [audio] no allocation. */
    double render (double x) noexcept;
    /** Zeroes coefficients and states: the filter outputs 0 until its coefficients are computed
        again. [audio] no allocation. */
    void clear() noexcept;

    double getFrequency() const noexcept   { return frequency; }
    double getQ() const noexcept           { return q; }
    double getSampleRate() const noexcept  { return sampleRate; }

private:
    void setMix (double mix0, double mix1, double mix2) noexcept;
    void store (double frequency, double q) noexcept;
    void computeCoefficients() noexcept;

    double frequency = 1000.0, q = 0.70710678118654752, sampleRate = 44100.0;
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};
} // namespace DeruvivurIZE::KelvaneDSP
