// Piecewise arctangent shaper with soft continuation beyond its knees, a DC blocker and dry mix.
#pragma once

namespace DeruvivurIZE::KelvaneDSP
{
/** Shaper: atan(x) between -lo and hi; above hi it continues as
        atan(hi) - atan(kHi x - hi) (atan(hi)^2 - 1) / kHi,
    below -lo as
        -atan(lo) - atan(kLo x + lo) (atan(lo)^2 - 1) / kLo.
    The shaped signal passes a DC blocker y = R y1 + (s - s1) (5 Hz); the output is
    (1 - m) y + m x. An envelope of |x| is tracked alongside by two coupled one-pole stages (10 ms).

    Defaults lo = hi = 1, kLo = kHi = 1 (the shaper is then continuous at both knees), m = 0.
    Setters ignore NaN and infinities; lo and hi stay in [0, 100], kLo and kHi in [0.01, 100]
    (never near the zero they divide by), m in [0, 1]. */
class NonLinear
{
public:
    enum Parameter
    {
        lowKnee = 0,    // lo
        highKnee,       // hi
        lowSlope,       // kLo
        highSlope,      // kHi
        dryMix          // m
    };

    NonLinear();

    /** DC blocker and envelope coefficients for the rate; clears the state. [audio] no allocation. */
    void reset (float sampleRate);
    /** One sample; NaN or infinite input counts as 0. [audio] no allocation. */
    float process (float x) noexcept;
    /** 0 lo, 1 hi, 2 kLo, 3 kHi, 4 dry mix m; other indices do nothing. [audio] no allocation. */
    void setParameter (int index, float value) noexcept;

    /** The static curve without DC blocker or mix. [any] */
    float shape (float x) const noexcept;

    float getLo() const noexcept        { return lo; }
    float getHi() const noexcept        { return hi; }
    float getKLo() const noexcept       { return kLo; }
    float getKHi() const noexcept       { return kHi; }
    float getDryMix() const noexcept    { return m; }
    float getEnvelope() const noexcept  { return env2; }

private:
    float lo = 1.0f, hi = 1.0f, kLo = 1.0f, kHi = 1.0f, m = 0.0f;

    float sampleRate = 44100.0f;
    float R = 0.0f, s1 = 0.0f, y1 = 0.0f;
    float envCoeff = 0.0f, env1 = 0.0f, env2 = 0.0f;
};
} // namespace DeruvivurIZE::KelvaneDSP
