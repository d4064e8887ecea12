/*
 * Cookbook biquad designer: calc_filter_coeffs checks, limits and designs, stores the normalised
 * coefficients and publishes them, while filter runs the published set through the inherited
 * direct-form-I state.
 */
#include "RBJFilterSample.h"
#include "BiquadDesign.h"
#include "DesignLimits.h"

#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
RBJFilterSample::RBJFilterSample() : RBJFilterSample (0, 1000.0, 0.7, 0.0, 44100.0)
{
}

RBJFilterSample::RBJFilterSample (int newType, double newFrequency, double newQ, double newGain, double newRate)
{
    calc_filter_coeffs (newType, newFrequency, newRate, newQ, newGain, false);
    // Seeds the handover with the stored fields, which stay the pass-through defaults if the
    // design above was rejected.
    handover.setAll ({ b0, b1, b2, a1, a2 });
}

void RBJFilterSample::reset (double newSampleRate)
{
    calc_filter_coeffs (type, frequency, newSampleRate, q, gain, false);
}

void RBJFilterSample::calc_filter_coeffs (int newType, double f, double fs, double newQ, double gainDb, bool)
{
    if (newType < 0 || newType > 8 || ! DesignLimits::isValidRate (fs))
        return;

    // The settings are stored unlimited and before the finiteness check, so reset redesigns from
    // the requested values and keeps them even when that design is dropped.
    type = newType;
    frequency = f;
    q = newQ;
    gain = gainDb;
    sampleRate = fs;

    f = DesignLimits::limitFrequency (f, fs);
    newQ = DesignLimits::limitQ (newQ);

    const auto t = BiquadDesign::terms (f, fs, newQ);
    const auto A = BiquadDesign::shelfAmplitude (gainDb);
    const auto shelfTerm = std::sqrt (A) * t.sn / newQ;   // 2 sqrt(A) alpha

    RawBiquad raw;

    // Peak and shelves get their own sections; types 0 to 5 all go through alphaDesign.
    switch (newType)
    {
        case 6: raw = BiquadDesign::peak (t.cs, t.alpha, A); break;
        case 7: raw = BiquadDesign::lowShelf (t.cs, A, shelfTerm); break;
        case 8: raw = BiquadDesign::highShelf (t.cs, A, shelfTerm); break;
        default: raw = BiquadDesign::alphaDesign (newType, t.sn, t.cs, t.alpha); break;
    }

    const auto k = raw.normalised();

    if (! k.isFinite())
        return;

    b0 = k.b0;
    b1 = k.b1;
    b2 = k.b2;
    a1 = k.a1;
    a2 = k.a2;
    handover.publish (k);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
