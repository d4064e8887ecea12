// QuickFilter: low-, band- and high-pass against the bilinear transform of their analog prototypes.
#include "support/Measure.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using namespace vantrel::test;
using DeruvivurIZE::KelvaneDSP::QuickFilter;

namespace
{
// Maps a Response to the matching QuickFilter update call; lowPass, bandPassSkirt and highPass are
// the only kinds handled. Any other kind records a fatal failure through FAIL, which returns from
// design only, so the caller's loop goes on.
void design (QuickFilter& f, Response kind, double fc, double q)
{
    if (kind == Response::lowPass)
        f.updateCoefficientsLP (fc, q);
    else if (kind == Response::bandPassSkirt)
        f.updateCoefficientsBP (fc, q);
    else if (kind == Response::highPass)
        f.updateCoefficientsHP (fc, q);
    else
        FAIL() << "QuickFilter has no " << toString (kind);
}
} // namespace

TEST (QuickFilter, ResponsesMatchTheirAnalogPrototypes)
{
    struct Case
    {
        Response kind;
        double fs, fc, q;
    };

    for (const auto& c : { Case { Response::lowPass, 44100.0, 1000.0, 0.7071 }, Case { Response::lowPass, 96000.0, 8000.0, 3.0 },
                           Case { Response::bandPassSkirt, 48000.0, 2000.0, 0.5 }, Case { Response::bandPassSkirt, 22050.0, 300.0, 8.0 },
                           Case { Response::highPass, 44100.0, 150.0, 0.7071 }, Case { Response::highPass, 32000.0, 5000.0, 1.5 } })
    {
        for (double ratio : { 0.1, 0.5, 1.0, 2.0, 5.0 })
        {
            const auto f = c.fc * ratio;

            // Keeps test tones below 0.45 fs. For example, the 5000 Hz high-pass at 32000 Hz with
            // ratio 5 gives 25000 ≥ 14400 and is skipped, while the 8000 Hz low-pass at 96000 Hz
            // gives 40000 < 43200 and is kept.
            if (f >= 0.45 * c.fs)
                continue;

            // A new filter for each tone means no state from an earlier tone leaks into this
            // measurement.
            QuickFilter filter;
            filter.reset (c.fs);
            // Design comes after reset because reset sets the rate and replaces the design, as the
            // reset test below shows.
            design (filter, c.kind, c.fc, c.q);

            const auto measured = std::abs (measureResponse ([&] (double x) { return filter.render (x); }, f, c.fs, (int) (0.2 * c.fs)));
            // The expected magnitude is the analog prototype evaluated at s prewarped at fc, which
            // is the bilinear transform of the prototype. The two must agree within 0.01 dB.
            const auto expected = std::abs (prototype (c.kind, prewarpedS (f, c.fc, c.fs), c.q));

            EXPECT_NEAR (toDb (measured), toDb (expected), 0.01)
                << "kind " << toString (c.kind) << " fs " << c.fs << " fc " << c.fc << " f " << f;
        }
    }
}

TEST (QuickFilter, DefaultsAreA1kHzButterworthLowPassAt44k1)
{
    QuickFilter filter;
    EXPECT_EQ (filter.getFrequency(), 1000.0);
    EXPECT_NEAR (filter.getQ(), std::sqrt (0.5), 1e-12);
    EXPECT_EQ (filter.getSampleRate(), 44100.0);

    const auto g = std::abs (measureResponse ([&] (double x) { return filter.render (x); }, 1000.0, 44100.0, 4410));
    // At the Butterworth corner the gain is sqrt(0.5), and 20·log10(sqrt(0.5)) = -3.0103 dB.
    EXPECT_NEAR (toDb (g), -3.0103, 0.01);
}

TEST (QuickFilter, ResetReturnsToTheLowPassMixAndClearSilences)
{
    QuickFilter filter;
    filter.updateCoefficientsHP (2000.0, 0.7071);
    // The high-pass design is replaced by reset. The checks below show a 2 kHz low-pass: 0 dB at
    // 100 Hz and more than 30 dB down at 15 kHz.
    filter.reset (48000.0);

    // A 2 kHz low-pass now: 100 Hz passes, 15 kHz is cut (the high-pass would do the opposite).
    const auto low = std::abs (measureResponse ([&] (double x) { return filter.render (x); }, 100.0, 48000.0, 4800));
    const auto high = std::abs (measureResponse ([&] (double x) { return filter.render (x); }, 15000.0, 48000.0, 4800));
    EXPECT_NEAR (toDb (low), 0.0, 0.01);
    EXPECT_LT (toDb (high), -30.0);

    // After clear, every output for this nonzero sine input must be exactly 0.
    filter.clear();

    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (filter.render (std::sin (0.1 * n)), 0.0);
}

TEST (QuickFilter, BadSettingsKeepItStableAndFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double fc, q;
    };

    // Settings cover zero, negative, at and above fs, NaN, infinite, and an almost-zero q at
    // Nyquist, for each kind at three rates.
    for (double fs : { 22050.0, 44100.0, 192000.0 })
        for (const auto& c : { Case { 0.0, 0.0 }, Case { -100.0, -1.0 }, Case { fs, 0.7 }, Case { 10.0 * fs, 1e9 },
                               Case { nan, nan }, Case { inf, inf }, Case { 0.5 * fs, 1e-12 } })
            for (auto kind : { Response::lowPass, Response::bandPassSkirt, Response::highPass })
            {
                QuickFilter filter;
                filter.reset (fs);
                design (filter, kind, c.fc, c.q);

                double peak = 0.0;
                const auto n = noise (20000, 1.0f, 4);

                for (size_t i = 0; i < n.size(); ++i)
                {
                    // A NaN is fed in at sample 500; the following output must still be finite, so
                    // the filter has to block it or recover from it.
                    const auto y = filter.render (i == 500 ? nan : n[i]);
                    ASSERT_TRUE (std::isfinite (y)) << fs << " " << c.fc << " " << c.q;
                    peak = std::max (peak, std::abs (y));
                }

                // For unit-level noise the peak must stay under 1e4, which checks stability and
                // not only finiteness.
                EXPECT_LT (peak, 1e4) << fs << " " << c.fc << " " << c.q;
            }

    QuickFilter filter;
    // Sample rates of 0, -1 and NaN are all rejected, and the default of 44100 stays.
    filter.reset (0.0);
    filter.reset (-1.0);
    filter.reset (nan);
    EXPECT_EQ (filter.getSampleRate(), 44100.0);
}
