/*
 * Shapes 16-bit drum hits with a few helpers built on peak, scale and smoothStep. findOnset
 * locates the attack relative to the peak, and alignOnset moves it to onsetFrame and fades in the
 * pre-roll. fitLength trims and fades the tail, applyGrab damps the hit after a hold, and
 * similarity compares two hits. Every gain passes through scale, which rounds and clamps back into
 * the int16 range.
 */
#include "SamplePreparation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kittool
{
int SamplePreparation::peak (const Frames& x)
{
    int p = 0;
    for (auto v : x)
        p = std::max (p, std::abs ((int) v));
    return p;
}

int SamplePreparation::findOnset (const Frames& x)
{
    // With peak 1000 the onset is the first frame of magnitude 50 or more; the loop always stops
    // at or before the peak frame.
    const int p = peak (x);
    if (p == 0)
        return 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (20 * std::abs ((int) x[i]) >= p)
            return (int) i;
    return 0;
}

double SamplePreparation::smoothStep (double t)
{
    t = std::clamp (t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

int16_t SamplePreparation::scale (int16_t v, double gain)
{
    // Rounds half up: 2.5 becomes 3 and -2.5 becomes -2.
    const double r = std::floor ((double) v * gain + 0.5);
    return (int16_t) std::clamp (r, -32768.0, 32767.0);
}

SamplePreparation::Frames SamplePreparation::alignOnset (const Frames& x)
{
    // An onset at 120 gives shift 100 and drops the first 100 frames; an onset at 5 gives -15 and
    // adds 15 zeros in front. length never falls below onsetFrame + 1, so the onset frame always
    // exists.
    const int shift = findOnset (x) - onsetFrame;   // > 0: cut in front, < 0: pad in front
    const int length = std::max ((int) x.size() - shift, onsetFrame + 1);
    Frames y ((size_t) length, 0);
    for (int i = 0; i < length; ++i)
    {
        const int source = i + shift;
        if (source >= 0 && source < (int) x.size())
            y[(size_t) i] = x[(size_t) source];
    }
    // Frame i gets gain smoothStep(i / 16), so frame 0 becomes 0 and frame 8 is halved.
    for (int i = 0; i < fadeInFrames && i < length; ++i)
        y[(size_t) i] = scale (y[(size_t) i], smoothStep ((double) i / fadeInFrames));
    return y;
}

void SamplePreparation::fitLength (Frames& x, int frames, int fadeOutFrames)
{
    x.resize ((size_t) std::max (frames, 0), 0);
    // With n = 4 the last four frames get the gains 0.84375, 0.5, 0.15625 and 0, so the final
    // frame is always silenced.
    const int n = std::min (fadeOutFrames, frames);
    for (int j = 0; j < n; ++j)
    {
        auto& v = x[(size_t) (frames - n + j)];
        v = scale (v, smoothStep ((double) (n - 1 - j) / n));
    }
}

void SamplePreparation::applyGrab (Frames& x, int holdFrames, double decayPerFrame)
{
    double gain = 1.0;
    // The gain is multiplied before it is used. With a hold of 100 and decay d, frame 120 is
    // already scaled by d and frame 121 by d squared.
    for (size_t i = (size_t) std::max (onsetFrame + holdFrames, 0); i < x.size(); ++i)
    {
        gain *= decayPerFrame;
        x[i] = scale (x[i], gain);
    }
}

double SamplePreparation::similarity (const Frames& a, const Frames& b, int frames)
{
    const size_t n = std::min ({ a.size(), b.size(), (size_t) std::max (frames, 0) });
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    // Cosine of the two frame vectors; 0 when either one is silent over the compared frames.
    return aa > 0 && bb > 0 ? ab / std::sqrt (aa * bb) : 0.0;
}
} // namespace kittool
