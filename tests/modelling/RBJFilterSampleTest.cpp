/*
 * Checks RBJFilterSample against the analog prototypes under a bilinear transform. Type numbers 0
 * to 8 are cast straight to Response, so the filter's type order must match that enum: low-pass,
 * high-pass, two band-passes, notch, all-pass, peak, low shelf, high shelf. Further tests cover
 * how calc_filter_coeffs and reset store settings and keep filter state, that bad settings and NaN
 * input stay finite, and that filtering and redesign do not allocate.
 */
#include "support/Measure.h"
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <random>

using DeruvivurIZE::KelvaneDSP::RBJFilterSample;
using namespace vantrel::test;

namespace
{
double measureRbj (RBJFilterSample& filter, double f, double fs)
{
    // The filter is measured with a tone lasting a quarter second at the given rate.
    return std::abs (measureResponse ([&] (double x) { return filter.filter (x); }, f, fs, (int) (fs / 4)));
}
} // namespace

TEST (RBJFilterSample, EveryTypeMatchesItsAnalogPrototypeUnderTheBilinearTransform)
{
    struct Design { double fs, f0, q, gainDb; };
    // Designs run from 22 Hz up to 15 kHz at 96 kHz, with gains from -12 to 18 dB. In the
    // prototype, gain acts only on peak and shelf types.
    const Design designs[] = { { 44100, 22, 0.7, 0 }, { 44100, 2500, 0.7, 9 }, { 48000, 150, 3.0, -12 },
                               { 96000, 15000, 0.4, 18 }, { 32000, 900, 1.3, -4 } };

    for (int type = 0; type < 9; ++type)
        for (const auto& d : designs)
        {
            RBJFilterSample filter (type, d.f0, d.q, d.gainDb, d.fs);
            for (auto m : { 0.2, 0.7, 1.0, 1.4, 3.0 })
            {
                const auto f = d.f0 * m;
                // Test points must lie between 5 Hz and 0.45 fs. For example, 22 × 0.2 = 4.4 Hz is
                // skipped, and 15000 × 3.0 = 45000 > 43200 is skipped.
                if (f > 0.45 * d.fs || f < 5.0)
                    continue;
                const auto expected = bilinearMagnitude ((Response) type, d.f0, d.q, d.gainDb, f, d.fs);
                const auto measured = measureRbj (filter, f, d.fs);
                EXPECT_TRUE (closeMagnitude (measured, expected))
                    << "type " << type << " fs " << d.fs << " f0 " << d.f0 << " at " << f << ": "
                    << toDb (measured) << " dB, expected " << toDb (expected) << " dB";
            }
        }
}

TEST (RBJFilterSample, CalcStoresTheSettingsAndResetRedesignsKeepingTheState)
{
    RBJFilterSample f;
    // calc_filter_coeffs takes type, frequency, sample rate, q and gain in that order. The
    // constructor takes type, frequency, q, gain and then rate, so the two orders differ.
    f.calc_filter_coeffs (1, 22.0, 44100.0, 0.7, 0.0, false);
    EXPECT_EQ (f.type, 1);
    EXPECT_DOUBLE_EQ (f.frequency, 22.0);
    EXPECT_DOUBLE_EQ (f.q, 0.7);
    EXPECT_DOUBLE_EQ (f.sampleRate, 44100.0);

    f.reset (96000.0);
    EXPECT_DOUBLE_EQ (f.sampleRate, 96000.0);
    EXPECT_EQ (f.type, 1);
    // reset redesigns the stored 22 Hz high-pass at 96000 Hz. At its corner a high-pass has |H| =
    // Q, so the expected magnitude is 0.7.
    EXPECT_TRUE (closeMagnitude (measureRbj (f, 22.0, 96000.0), 0.7));

    // The state survives a reset at the same rate.
    RBJFilterSample a (0, 500.0, 0.7, 0.0), b (0, 500.0, 0.7, 0.0);
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ (a.filter (n % 3), b.filter (n % 3));
    a.reset (44100.0);
    // A reset at the same rate keeps the state, so a and b stay in step and y1 stays nonzero.
    EXPECT_EQ (a.filter (0.0), b.filter (0.0));
    EXPECT_NE (a.y1, 0.0);

    // Low-pass at 22000 Hz at 32000 Hz: kept below Nyquist, finite and stable.
    RBJFilterSample high (0, 22000.0, 0.7, 0.0, 32000.0);
    for (int n = 0; n < 20000; ++n)
        ASSERT_TRUE (std::isfinite (high.filter (n == 0 ? 1.0 : 0.0)));
    EXPECT_LT (std::abs (high.y1), 1e-9);
}

TEST (RBJFilterSample, BadSettingsAndInputStayFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int type = 0; type < 9; ++type)
        for (auto [fs, f, q, g] : { std::tuple { 44100.0, 0.0, 0.7, 0.0 }, { 44100.0, 1e6, 0.7, 0.0 },
                                    { 44100.0, 100.0, 0.0, 0.0 }, { 44100.0, 100.0, nan, nan },
                                    { 0.0, 100.0, 0.7, 0.0 }, { nan, 100.0, 0.7, 0.0 }, { 44100.0, 100.0, 0.7, -inf },
                                    { 44100.0, 100.0, 0.7, inf }, { 44100.0, -100.0, -0.7, 0.0 } })
        {
            RBJFilterSample filter (type, 1000.0, 0.7, 0.0);
            // The constructor first builds a valid design, and then the bad values are applied
            // over it. A fixed seed of 9 makes every case use the same noise.
            filter.calc_filter_coeffs (type, f, fs, q, g, false);
            std::mt19937 rng (9);
            for (int n = 0; n < 2000; ++n)
                ASSERT_TRUE (std::isfinite (filter.filter (std::uniform_real_distribution<double> (-1, 1) (rng))))
                    << type << " " << fs << " " << f << " " << q << " " << g;
            // After a NaN input, the next output must be finite.
            filter.filter (nan);
            EXPECT_TRUE (std::isfinite (filter.filter (0.5)));
        }

    // A type outside 0 to 8 changes nothing.
    RBJFilterSample f (0, 1000.0, 0.7, 0.0);
    // Type 9 is rejected as a whole, so the frequency stays at 1000 and does not become 50.
    f.calc_filter_coeffs (9, 50.0, 44100.0, 0.7, 0.0, false);
    EXPECT_EQ (f.type, 0);
    EXPECT_DOUBLE_EQ (f.frequency, 1000.0);
}

TEST (RBJFilterSample, FilterDoesNotAllocate)
{
    RBJFilterSample f (1, 22.0, 0.7, 0.0);
    ScopedAllocationCounter counter;
    double sum = 0;
    for (int n = 0; n < 1000; ++n)
        sum += f.filter (n & 1);
    // The redesign is inside the counter's scope too, so calc_filter_coeffs must not allocate
    // either.
    f.calc_filter_coeffs (0, 22000.0, 44100.0, 0.7, 0.0, false);
    sum += f.filter (1.0);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
