/*
 * Designs a filter's coefficients on the designing thread and runs them on the audio thread.
 * calc_filter_coeffs maps a type to one of three structures and builds a Coefficients set. It
 * drops non-finite sets and publishes the rest through the handover. takeDesign picks up the
 * newest set at the start of each process call and, for framework types, copies it into the JUCE
 * filter's existing coefficients. The three structures keep separate state (the JUCE filter,
 * ownBiquad, and s1 and s2). A structure switch therefore resumes whatever state that structure
 * last held, and clear zeroes all three.
 */
#include "Filter.h"
#include "DesignLimits.h"
#include "DspMaths.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace
{
// normalised() runs here on the designing thread, so the audio thread receives a finished set.
Filter::Coefficients biquadOn (Filter::Structure structure, const RawBiquad& raw) noexcept
{
    Filter::Coefficients k;
    k.structure = structure;
    k.biquad = raw.normalised();
    return k;
}

Filter::Coefficients fromFramework (const std::array<double, 6>& c) noexcept
{
    // JUCE's ArrayCoefficients are ordered b0, b1, b2, a0, a1, a2 and pass straight into the raw
    // biquad.
    return biquadOn (Filter::Structure::framework, { c[0], c[1], c[2], c[3], c[4], c[5] });
}

bool isFinite (const Filter::Coefficients& k) noexcept
{
    const auto& v = k.stateVariable;
    // Every field is checked whatever the structure, so the unused ones must stay finite too; m0
    // to m2 default to 0.
    return k.biquad.isFinite() && DesignLimits::allFinite (v.g, v.k, v.a1, v.a2, v.a3, k.m0, k.m1, k.m2);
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
    // takeDesign copies into the framework filter only on a change. For that reason the first
    // design is placed in the handover and loaded into the framework filter directly.
    reset (44100.0f);
    handover.setAll (lastDesign);
    applyToFramework (lastDesign);
}

Filter::Structure Filter::structureOf (int t) noexcept
{
    switch (t)
    {
        // Types 7 and 12 share one low-shelf design. Type 13 is the own-biquad high shelf,
        // distinct from the framework one at 8.
        case 2: case 5: case 7: case 12: case 13: return Structure::ownBiquad;
        case 9: case 10: case 11: return Structure::stateVariable;
        default: return Structure::framework;
    }
}

void Filter::reset (float newSampleRate)
{
    // An unusable rate keeps the previous one, but the filter is still redesigned.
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
        case frequencyParameter: frequency = value; break;
        case qParameter: q = value; break;
        // The cast truncates toward zero, so 13.9 gives 13 and -0.5 gives 0.
        case typeParameter:
            // A type outside 0 to 13 is ignored, so later changes still design the last valid one.
            if (value > -1.0f && value < 14.0f)
                type = (int) value;
            break;
        case gainParameter: gain = value; break;
        default: break;
    }

    // Every index redesigns at the current rate, even an unknown one.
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

    // reset with the stored rate redesigns just as resetFilters does, also for an unknown name.
    reset (sampleRate);
}

void Filter::calc_filter_coeffs (int newType, double f, double fs, double newQ, double gainDb, bool)
{
    // This check runs before anything is stored, so a rejected call leaves both the fields and the
    // design as they were.
    if (newType < 0 || newType > 13 || ! DesignLimits::isValidRate (fs))
        return;

    // The requested, unclamped values are stored. A later redesign at another rate therefore
    // clamps again from the original frequency and Q.
    type = newType;
    frequency = (float) f;
    q = (float) newQ;
    gain = (float) gainDb;

    f = DesignLimits::limitFrequency (f, fs);
    newQ = DesignLimits::limitQ (newQ);

    const auto linearGain = DspMaths::decibelsToGain (gainDb);
    const auto t = BiquadDesign::terms (f, fs, newQ);
    const auto A = BiquadDesign::shelfAmplitude (gainDb);
    const auto shelfTerm = std::sqrt (A) * t.sn / newQ;   // 2 sqrt(A) alpha

    using Make = juce::dsp::IIR::ArrayCoefficients<double>;
    constexpr auto own = Structure::ownBiquad;
    Coefficients k;

    switch (newType)
    {
        case 0: k = fromFramework (Make::makeLowPass (fs, f, newQ)); break;
        case 1: k = fromFramework (Make::makeHighPass (fs, f, newQ)); break;
        case 3: k = fromFramework (Make::makeBandPass (fs, f, newQ)); break;
        case 4: k = fromFramework (Make::makeNotch (fs, f, newQ)); break;
        // A -120 dB request designs as -100 dB through minimumCutGain, while the stored gain stays
        // at -120.
        case 6: k = fromFramework (Make::makePeakFilter (fs, f, newQ, std::max (linearGain, minimumCutGain))); break;
        case 8: k = fromFramework (Make::makeHighShelf (fs, f, newQ, std::max (linearGain, minimumCutGain))); break;

        case 2: k = biquadOn (own, BiquadDesign::bandPassSkirt (t.sn, t.cs, t.alpha)); break;
        case 5: k = biquadOn (own, BiquadDesign::allPass (t.cs, t.alpha)); break;
        case 7:
        case 12: k = biquadOn (own, BiquadDesign::lowShelf (t.cs, A, shelfTerm)); break;
        case 13: k = biquadOn (own, BiquadDesign::highShelf (t.cs, A, shelfTerm)); break;

        case 9:
        case 10:
        case 11:
        {
            // g = tan(pi f / fs) with pi as the float 3.1415927, k = 1 / Q.
            k.structure = Structure::stateVariable;
            k.stateVariable = BiquadDesign::stateVariable (std::tan ((double) 3.1415927f * f / fs), 1.0 / newQ);
            const auto& v = k.stateVariable;
            // Output mix: type 9 takes lp (m2 = 1) and type 11 takes bp (m1 = 1). Type 10 forms x
            // - k bp - lp, which is the high-pass.
            k.m0 = newType == 10 ? 1.0 : 0.0;
            k.m1 = newType == 10 ? -v.k : (newType == 11 ? 1.0 : 0.0);
            k.m2 = newType == 9 ? 1.0 : (newType == 10 ? -1.0 : 0.0);
            break;
        }

        default: return;
    }

    // A non-finite set leaves lastDesign and the handover unchanged, so the audio thread keeps the
    // previous set, although the stored fields already hold the new values.
    if (! isFinite (k))
        return;

    lastDesign = k;
    handover.publish (k);
}

void Filter::applyToFramework (const Coefficients& k) noexcept
{
    // Same order as before, so the framework filter neither reallocates nor resets its state.
    auto* c = frameworkFilter.coefficients->getRawCoefficients();
    // Five values are copied; the normalised set's a0 is not among them.
    c[0] = k.biquad.b0;
    c[1] = k.biquad.b1;
    c[2] = k.biquad.b2;
    c[3] = k.biquad.a1;
    c[4] = k.biquad.a2;
}

const Filter::Coefficients& Filter::takeDesign() noexcept
{
    bool changed;
    const auto& k = handover.read (changed);
    // The copy happens only on a change. Own-biquad and state-variable sets are used straight from
    // the handover.
    if (changed && k.structure == Structure::framework)
        applyToFramework (k);
    return k;
}

double Filter::processStateVariable (const Coefficients& k, double x) noexcept
{
    const auto& v = k.stateVariable;
    // Trapezoidal integrator step: u is the input minus the low-pass state, bp and lp are the new
    // outputs, and each state moves to twice its output minus its old value.
    const auto u = x - s2;
    const auto bp = v.a1 * s1 + v.a2 * u;
    const auto lp = s2 + v.a2 * s1 + v.a3 * u;
    s1 = 2.0 * bp - s1;
    s2 = 2.0 * lp - s2;
    const auto y = k.m0 * x + k.m1 * bp + k.m2 * lp;
    // An unusable output zeroes both integrators and returns silence, so a blow-up does not carry
    // into later samples.
    if (! DesignLimits::isUsable (y))
    {
        s1 = s2 = 0.0;
        return 0.0;
    }
    return y;
}

double Filter::processFramework (double x) noexcept
{
    const auto y = frameworkFilter.processSample (x);
    // Every state value within +-1e-8 (and any NaN) becomes 0.
    frameworkFilter.snapToZero();
    return DesignLimits::isUsable (y) ? y : 0.0;
}

float Filter::process (float input)
{
    const auto& k = takeDesign();
    const auto x = (double) input;

    switch (k.structure)
    {
        case Structure::ownBiquad:      return (float) ownBiquad.process (k.biquad, x);
        case Structure::stateVariable:  return (float) processStateVariable (k, x);
        case Structure::framework:
        default:                        return (float) processFramework (x);
    }
}

void Filter::processBlock (float* data, size_t n) noexcept
{
    const auto& k = takeDesign();

    switch (k.structure)
    {
        case Structure::ownBiquad:
            Biquad::process (k.biquad, ownBiquad, data, n);
            break;

        case Structure::stateVariable:
            for (size_t i = 0; i < n; ++i)
                data[i] = (float) processStateVariable (k, (double) data[i]);
            break;

        case Structure::framework:
        default:
            for (size_t i = 0; i < n; ++i)
                data[i] = (float) processFramework ((double) data[i]);
            break;
    }
}

void Filter::processPair (Filter& left, float* leftData, Filter& right, float* rightData, size_t n) noexcept
{
    const auto& kl = left.takeDesign();
    const auto& kr = right.takeDesign();

    // The paired paths run only when both sides use the same structure. Mixed structures fall back
    // to one channel after the other, which gives the same samples.
    if (kl.structure == Structure::ownBiquad && kr.structure == Structure::ownBiquad)
    {
        Biquad::processPair (kl.biquad, left.ownBiquad, leftData, kr.biquad, right.ownBiquad, rightData, n);
    }
    else if (kl.structure == Structure::framework && kr.structure == Structure::framework)
    {
        // Two independent recursions side by side.
        for (size_t i = 0; i < n; ++i)
        {
            leftData[i] = (float) left.processFramework ((double) leftData[i]);
            rightData[i] = (float) right.processFramework ((double) rightData[i]);
        }
    }
    else
    {
        left.processBlock (leftData, n);
        right.processBlock (rightData, n);
    }
}

float Filter::processEnabled (float x)
{
    // Only the flag itself is read, so relaxed ordering is enough. When the filter is off, its
    // state does not advance.
    return enabled.load (std::memory_order_relaxed) ? process (x) : x;
}

void Filter::clear()
{
    // All three states are zeroed whichever structure is active, so a later type change also
    // starts from silence.
    frameworkFilter.reset();
    ownBiquad.clearState();
    s1 = s2 = 0.0;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
