#include "RBJFilterSample.h"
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

    type = newType;
    frequency = f;
    q = newQ;
    gain = gainDb;
    sampleRate = fs;

    f = DesignLimits::limitFrequency (f, fs);
    newQ = DesignLimits::limitQ (newQ);

    const auto w0 = 2.0 * 3.14159265358979323846 * f / fs;
    const auto sn = std::sin (w0);
    const auto cs = std::cos (w0);
    const auto alpha = sn / (2.0 * newQ);
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto shelfTerm = std::sqrt (A) * sn / newQ;   // 2 sqrt(A) alpha

    double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;

    switch (newType)
    {
        case 0: nb0 = (1 - cs) / 2; nb1 = 1 - cs; nb2 = (1 - cs) / 2; break;
        case 1: nb0 = (1 + cs) / 2; nb1 = -(1 + cs); nb2 = (1 + cs) / 2; break;
        case 2: nb0 = sn / 2; nb1 = 0; nb2 = -sn / 2; break;
        case 3: nb0 = alpha; nb1 = 0; nb2 = -alpha; break;
        case 4: nb0 = 1; nb1 = -2 * cs; nb2 = 1; break;
        case 5: nb0 = 1 - alpha; nb1 = -2 * cs; nb2 = 1 + alpha; break;
        case 6:
            nb0 = 1 + alpha * A; nb1 = -2 * cs; nb2 = 1 - alpha * A;
            na0 = 1 + alpha / A; na1 = -2 * cs; na2 = 1 - alpha / A;
            break;
        case 7:
            nb0 = A * ((A + 1) - (A - 1) * cs + shelfTerm);
            nb1 = 2 * A * ((A - 1) - (A + 1) * cs);
            nb2 = A * ((A + 1) - (A - 1) * cs - shelfTerm);
            na0 = (A + 1) + (A - 1) * cs + shelfTerm;
            na1 = -2 * ((A - 1) + (A + 1) * cs);
            na2 = (A + 1) + (A - 1) * cs - shelfTerm;
            break;
        case 8:
            nb0 = A * ((A + 1) + (A - 1) * cs + shelfTerm);
            nb1 = -2 * A * ((A - 1) + (A + 1) * cs);
            nb2 = A * ((A + 1) + (A - 1) * cs - shelfTerm);
            na0 = (A + 1) - (A - 1) * cs + shelfTerm;
            na1 = 2 * ((A - 1) - (A + 1) * cs);
            na2 = (A + 1) - (A - 1) * cs - shelfTerm;
            break;
        default: return;
    }

    if (newType <= 5)
    {
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
    }

    const Coefficients k { nb0 / na0, nb1 / na0, nb2 / na0, na1 / na0, na2 / na0 };

    if (! DesignLimits::allFinite (k.b0, k.b1, k.b2, k.a1, k.a2))
        return;

    b0 = k.b0;
    b1 = k.b1;
    b2 = k.b2;
    a1 = k.a1;
    a2 = k.a2;
    handover.publish (k);
}

double RBJFilterSample::filter (double x) noexcept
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
