#include "Filter.h"
#include "DesignLimits.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace
{
Filter::Coefficients normalised (Filter::Structure structure, double b0, double b1, double b2,
                                 double a0, double a1, double a2) noexcept
{
    Filter::Coefficients k;
    k.structure = structure;
    k.b0 = b0 / a0;
    k.b1 = b1 / a0;
    k.b2 = b2 / a0;
    k.a1 = a1 / a0;
    k.a2 = a2 / a0;
    return k;
}

Filter::Coefficients fromFramework (const std::array<double, 6>& c) noexcept
{
    return normalised (Filter::Structure::framework, c[0], c[1], c[2], c[3], c[4], c[5]);
}

bool isFinite (const Filter::Coefficients& k) noexcept
{
    const auto& v = k.stateVariable;
    return DesignLimits::allFinite (k.b0, k.b1, k.b2, k.a1, k.a2, v.g, v.k, v.a1, v.a2, v.a3, v.m0, v.m1, v.m2);
}

/** Lowest gain of the framework peak and high shelf: a cut of -100 dB or more is held at -100 dB.
    At a linear gain of 0 the peak's alpha / A is a division by zero and the shelf silences every
    frequency instead of only the highs. */
constexpr double minimumCutGain = 1.0e-5;
} // namespace

Filter::Filter (int newType, float newFrequency, float newQ, float newGain)
    : Filter (newType, newFrequency, newQ, newGain, true)
{
}

Filter::Filter (int newType, float newFrequency, float newQ, float newGain, bool isEnabled)
    : enabled (isEnabled), frequency (newFrequency), q (newQ), type (newType), gain (newGain)
{
    // One biquad coefficient object for life: the framework filter sizes its state for order 2 here
    // and never again.
    frameworkFilter.coefficients = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
    frameworkFilter.reset();
    reset (44100.0f);
    handover.setAll (lastDesign);
    applyToFramework (lastDesign);
}

Filter::Structure Filter::structureOf (int t) noexcept
{
    switch (t)
    {
        case 2: case 5: case 7: case 12: case 13: return Structure::ownBiquad;
        case 9: case 10: case 11: return Structure::stateVariable;
        default: return Structure::framework;
    }
}

void Filter::reset (float newSampleRate)
{
    if (DesignLimits::isValidRate (newSampleRate))
        sampleRate = newSampleRate;

    resetFilters();
}

void Filter::resetFilters()
{
    calc_filter_coeffs (type, frequency, sampleRate, q, gain, false);
}

void Filter::setParameter (int index, float value)
{
    switch (index)
    {
        case 0: frequency = value; break;
        case 1: q = value; break;
        case 2:
            // A type outside 0 to 13 is ignored, so later changes still design the last valid one.
            if (value > -1.0f && value < 14.0f)
                type = (int) value;
            break;
        case 3: gain = value; break;
        default: break;
    }

    resetFilters();
}

void Filter::setParameter (juce::String name, float value)
{
    if (name == "frequency")
        frequency = value;
    else if (name == "q")
        q = value;
    else if (name == "type")
    {
        if (value > -1.0f && value < 14.0f)
            type = (int) value;
    }
    else if (name == "gain")
        gain = value;

    reset (sampleRate);
}

void Filter::calc_filter_coeffs (int newType, double f, double fs, double newQ, double gainDb, bool)
{
    if (newType < 0 || newType > 13 || ! DesignLimits::isValidRate (fs))
        return;

    type = newType;
    frequency = (float) f;
    q = (float) newQ;
    gain = (float) gainDb;

    f = DesignLimits::limitFrequency (f, fs);
    newQ = DesignLimits::limitQ (newQ);

    const auto linearGain = gainDb > -100.0 ? std::pow (10.0, gainDb * 0.05) : 0.0;
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * f / fs;
    const auto sn = std::sin (w0);
    const auto cs = std::cos (w0);
    const auto alpha = sn / (2.0 * newQ);
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto shelfTerm = std::sqrt (A) * sn / newQ;   // 2 sqrt(A) alpha

    using Make = juce::dsp::IIR::ArrayCoefficients<double>;
    Coefficients k;

    switch (newType)
    {
        case 0: k = fromFramework (Make::makeLowPass (fs, f, newQ)); break;
        case 1: k = fromFramework (Make::makeHighPass (fs, f, newQ)); break;
        case 3: k = fromFramework (Make::makeBandPass (fs, f, newQ)); break;
        case 4: k = fromFramework (Make::makeNotch (fs, f, newQ)); break;
        case 6: k = fromFramework (Make::makePeakFilter (fs, f, newQ, std::max (linearGain, minimumCutGain))); break;
        case 8: k = fromFramework (Make::makeHighShelf (fs, f, newQ, std::max (linearGain, minimumCutGain))); break;

        case 2:
            k = normalised (Structure::ownBiquad, sn / 2.0, 0.0, -sn / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
            break;
        case 5:
            k = normalised (Structure::ownBiquad, 1.0 - alpha, -2.0 * cs, 1.0 + alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
            break;
        case 7:
        case 12:
            k = normalised (Structure::ownBiquad,
                            A * ((A + 1.0) - (A - 1.0) * cs + shelfTerm),
                            2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
                            A * ((A + 1.0) - (A - 1.0) * cs - shelfTerm),
                            (A + 1.0) + (A - 1.0) * cs + shelfTerm,
                            -2.0 * ((A - 1.0) + (A + 1.0) * cs),
                            (A + 1.0) + (A - 1.0) * cs - shelfTerm);
            break;
        case 13:
            k = normalised (Structure::ownBiquad,
                            A * ((A + 1.0) + (A - 1.0) * cs + shelfTerm),
                            -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
                            A * ((A + 1.0) + (A - 1.0) * cs - shelfTerm),
                            (A + 1.0) - (A - 1.0) * cs + shelfTerm,
                            2.0 * ((A - 1.0) - (A + 1.0) * cs),
                            (A + 1.0) - (A - 1.0) * cs - shelfTerm);
            break;

        case 9:
        case 10:
        case 11:
        {
            // Trapezoidal integrators: g = tan(pi f / fs), k = 1 / Q.
            k.structure = Structure::stateVariable;
            auto& v = k.stateVariable;
            v.g = std::tan ((double) 3.1415927f * f / fs);
            v.k = 1.0 / newQ;
            v.a1 = 1.0 / (1.0 + v.g * (v.g + v.k));
            v.a2 = v.g * v.a1;
            v.a3 = v.g * v.a2;
            v.m0 = newType == 10 ? 1.0 : 0.0;
            v.m1 = newType == 10 ? -v.k : (newType == 11 ? 1.0 : 0.0);
            v.m2 = newType == 9 ? 1.0 : (newType == 10 ? -1.0 : 0.0);
            break;
        }

        default: return;
    }

    if (! isFinite (k))
        return;

    lastDesign = k;
    handover.publish (k);
}

void Filter::applyToFramework (const Coefficients& k) noexcept
{
    // Same order as before, so the framework filter neither reallocates nor resets its state.
    auto* c = frameworkFilter.coefficients->getRawCoefficients();
    c[0] = k.b0;
    c[1] = k.b1;
    c[2] = k.b2;
    c[3] = k.a1;
    c[4] = k.a2;
}

float Filter::process (float input)
{
    bool changed;
    const auto& k = handover.read (changed);
    const auto x = (double) input;

    switch (k.structure)
    {
        case Structure::ownBiquad:
        {
            auto y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
            if (! DesignLimits::isUsable (y))
                y = x1 = x2 = y1 = y2 = 0.0;
            else
            {
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
            }
            return (float) y;
        }

        case Structure::stateVariable:
        {
            const auto& v = k.stateVariable;
            const auto u = x - s2;
            const auto bp = v.a1 * s1 + v.a2 * u;
            const auto lp = s2 + v.a2 * s1 + v.a3 * u;
            s1 = 2.0 * bp - s1;
            s2 = 2.0 * lp - s2;
            const auto y = v.m0 * x + v.m1 * bp + v.m2 * lp;
            if (! DesignLimits::isUsable (y))
            {
                s1 = s2 = 0.0;
                return 0.0f;
            }
            return (float) y;
        }

        case Structure::framework:
        default:
        {
            if (changed)
                applyToFramework (k);
            const auto y = frameworkFilter.processSample (x);
            // Every state value within +-1e-8 (and any NaN) becomes 0.
            frameworkFilter.snapToZero();
            return DesignLimits::isUsable (y) ? (float) y : 0.0f;
        }
    }
}

float Filter::processEnabled (float x)
{
    return enabled.load (std::memory_order_relaxed) ? process (x) : x;
}

void Filter::clear()
{
    frameworkFilter.reset();
    x1 = x2 = y1 = y2 = 0.0;
    s1 = s2 = 0.0;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
