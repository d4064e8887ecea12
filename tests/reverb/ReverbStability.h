// Impulse decay runs shared by the default decay tests and the long stability matrix.
#pragma once

#include "ReverbMeasure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace reverbtest
{
struct DecayCase
{
    int mode;
    float decay, size, damp;
    double fs;

    std::string describe() const
    {
        return "mode " + std::to_string (mode) + " decay " + std::to_string ((int) decay) + " size "
               + std::to_string ((int) size) + " damp " + std::to_string ((int) damp) + " fs " + std::to_string ((int) fs);
    }
};

struct DecayResult
{
    bool finite = true;
    unsigned guardResets = 0;
    double dropLeft = 0, dropRight = 0; // energy of the last second against the first, dB
    double seconds = 0;                 // how long the run took to get there
    double peak = 0;
};

/** A unit impulse on both channels through the wet reverb (mix 100), run second by second until
    the last second lies 100 dB below the first on both channels, or maxSeconds pass. */
inline DecayResult runImpulseDecay (const DecayCase& c, double maxSeconds = 150.0, bool modulation = true)
{
    auto p = std::make_unique<ZoziDazu::ZoziDazuProcessor>();
    p->parameterChanged ("mode", (float) c.mode);
    p->parameterChanged ("decay", c.decay);
    p->parameterChanged ("size", c.size);
    p->parameterChanged ("damp", c.damp);
    p->parameterChanged ("mix", 100.0f);
    p->prepare (spec (c.fs));

    if (! modulation)
        for (auto* r : { &p->left, &p->right })
            for (auto& stage : r->stages)
                stage.lfoRate = 0.0f;

    // Let the mode load and fade in before the impulse.
    Stereo settle ((size_t) (c.fs * 0.05));
    run (*p, settle);

    DecayResult result;
    const auto second = (size_t) c.fs;
    Stereo s (second);
    double firstLeft = 0, firstRight = 0;

    for (int t = 0; t < (int) maxSeconds; ++t)
    {
        std::fill (s.left.begin(), s.left.end(), 0.0f);
        std::fill (s.right.begin(), s.right.end(), 0.0f);
        if (t == 0)
            s.left[0] = s.right[0] = 1.0f;
        run (*p, s);

        for (size_t i = 0; i < second; ++i)
        {
            if (! (std::isfinite (s.left[i]) && std::isfinite (s.right[i])))
                result.finite = false;
            result.peak = std::max (result.peak, (double) std::max (std::abs (s.left[i]), std::abs (s.right[i])));
        }

        const auto el = energy (s.left, 0, second), er = energy (s.right, 0, second);
        if (t == 0)
        {
            firstLeft = el;
            firstRight = er;
        }

        result.dropLeft = 10.0 * std::log10 (el / firstLeft + 1e-300);
        result.dropRight = 10.0 * std::log10 (er / firstRight + 1e-300);
        result.seconds = t + 1;
        result.guardResets = p->left.guardResets + p->right.guardResets;

        if (! result.finite || result.guardResets > 0 || (t > 0 && result.dropLeft <= -100.0 && result.dropRight <= -100.0))
            break;
    }

    return result;
}

/** Expects the run to stay finite, never need the guard and fall 100 dB on both channels. */
inline void expectDecays (const DecayCase& c, double maxSeconds = 150.0)
{
    const auto r = runImpulseDecay (c, maxSeconds);
    EXPECT_TRUE (r.finite) << c.describe();
    EXPECT_EQ (r.guardResets, 0u) << c.describe();
    EXPECT_LE (r.dropLeft, -100.0) << c.describe() << " after " << r.seconds << " s";
    EXPECT_LE (r.dropRight, -100.0) << c.describe() << " after " << r.seconds << " s";
    EXPECT_LT (r.peak, 4.0) << c.describe();
}
} // namespace reverbtest
