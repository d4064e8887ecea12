/*
 * Tests FilterMatched, whose biquad coefficients are read from its rbj member. The designs are
 * judged through the magnitude given by those coefficients and, in some cases, through processed
 * signals. Peaks must reach G exactly at f0, shelves must reach half the gain at f0, and band
 * kinds must follow the bilinear-mapped analog prototype with the Q from matchedQ. Every design in
 * a wide sweep must have finite coefficients and poles inside the unit circle. Settings that
 * cannot be designed must leave the coefficients unchanged or fall back to a stable design.
 * Further tests cover parameter indices, state carried across a retune, the Q that follows the
 * gain, and allocation in process.
 */
#include "support/Measure.h"
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <random>

using namespace DeruvivurIZE::KelvaneDSP;
using namespace vantrel::test;

namespace
{
struct Coefs
{
    // Holds b0, b1, b2, a1 and a2 of a normalised biquad, with a0 taken as 1.
    double b[3], a[2];
};

Coefs coefficientsOf (const FilterMatched& f)
{
    // Copies the five coefficients so that the before and after values can be compared with
    // memcmp.
    return { { f.rbj.b0, f.rbj.b1, f.rbj.b2 }, { f.rbj.a1, f.rbj.a2 } };
}

double magnitude (const FilterMatched& f, double freq)
{
    const auto c = coefficientsOf (f);
    return biquadMagnitude (c.b, c.a, freq, f.rbj.sampleRate);
}

double magnitudeDb (const FilterMatched& f, double freq) { return toDb (magnitude (f, freq)); }

/** Both poles of z^2 + a1 z + a2 strictly inside the unit circle. */
bool polesInside (const FilterMatched& f)
{
    const auto a1 = f.rbj.a1, a2 = f.rbj.a2;
    // These are the stability-triangle conditions for a second-order denominator.
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

bool finiteCoefficients (const FilterMatched& f)
{
    return std::isfinite (f.rbj.b0) && std::isfinite (f.rbj.b1) && std::isfinite (f.rbj.b2)
        && std::isfinite (f.rbj.a1) && std::isfinite (f.rbj.a2);
}

std::unique_ptr<FilterMatched> designed (int kind, double f0, double q, double g, double fs)
{
    // Frequency, Q and gain go through float here, as they do through the constructor in use, so
    // the reference designs are rounded the same way.
    auto f = std::make_unique<FilterMatched> (kind, (float) f0, (float) q, (float) g);
    f->reset ((float) fs);
    return f;
}

/** Analog prototype's lower -3 dB edge relative to f0 for a band of quality Q. */
double lowerEdgeRatio (double Q)
{
    // This is the positive root of m² + m/Q - 1 = 0. For Q = 1 it gives √1.25 - 0.5 ≈ 0.618.
    return std::sqrt (1.0 + 1.0 / (4.0 * Q * Q)) - 1.0 / (2.0 * Q);
}

/** The Q of the bilinear-mapped prototype whose digital lower edge lands on the analog lower edge:
    with r = tan(pi f0 m / fs) / tan(pi f0 / fs), the edge condition 1/r - r = 1/Q' gives Q'. */
double matchedQ (double f0, double Q, double fs)
{
    // When f0 is far below fs the tangents are nearly linear, so r approaches the ratio m. Since m
    // satisfies 1/m - m = 1/Q, Q' then approaches Q. For f0 = 1000, Q = 0.7 and fs = 44100, m ≈
    // 0.5146, r ≈ 0.5140 and Q' ≈ 0.699.
    const auto r = std::tan (pi * f0 * lowerEdgeRatio (Q) / fs) / std::tan (pi * f0 / fs);
    return 1.0 / (1.0 / r - r);
}

const double sweepRates[] = { 44100, 48000, 96000, 192000 };
} // namespace

TEST (FilterMatched, PeakHasExactlyGAtTheCentreAndUnityAtDc)
{
    for (double fs : sweepRates)
        for (double f0 : { 30.0, 200.0, 1000.0, 5000.0, 12000.0, 18000.0 })
            for (double q : { 0.3, 0.7, 1.0, 3.0 })
                for (double g : { -18.0, -6.0, -1.0, 2.5, 6.0, 18.0 })
                {
                    // Kind 6 is the peak. Every one of the 4 × 6 × 4 × 6 designs must hit g at f0
                    // and 0 dB at DC within 0.001 dB.
                    auto fOwner = designed (6, f0, q, g, fs);
                    auto& f = *fOwner;
                    EXPECT_NEAR (magnitudeDb (f, f0), g, 1e-3) << fs << " " << f0 << " " << q << " " << g;
                    EXPECT_NEAR (magnitudeDb (f, 0.0), 0.0, 1e-3) << fs << " " << f0 << " " << q << " " << g;
                }

    // The processed signal has the same gain.
    auto fOwner = designed (6, 3000.0, 1.2, -7.5, 48000.0);
    auto& f = *fOwner;
    // This measures the gain of the processed signal at 3000 Hz over 12000 samples, rather than
    // computing it from the coefficients.
    const auto measured = std::abs (measureResponse ([&] (double x) { return (double) f.process ((float) x); },
                                                     3000.0, 48000.0, 12000));
    EXPECT_NEAR (toDb (measured), -7.5, 0.01);
}

TEST (FilterMatched, HighPeakKeepsItsAnalogShape)
{
    // 18 kHz, +6 dB, Q 1 at 44100 Hz: +6 dB at 18 kHz and about +5.2 dB at 14.4 kHz, where the plain
    // cookbook peak only reaches about +1.8 dB.
    auto fOwner = designed (6, 18000.0, 1.0, 6.0, 44100.0);
    auto& f = *fOwner;
    EXPECT_NEAR (magnitudeDb (f, 18000.0), 6.0, 1e-3);
    EXPECT_NEAR (magnitudeDb (f, 14400.0), 5.2, 0.1);

    // This reference is built directly with a double rate and no reset, which gives the cookbook
    // coefficients to compare against.
    RBJFilterSample cookbook (6, 18000.0, 1.0, 6.0, 44100.0);
    const double b[] = { cookbook.b0, cookbook.b1, cookbook.b2 }, a[] = { cookbook.a1, cookbook.a2 };
    EXPECT_NEAR (toDb (biquadMagnitude (b, a, 14400.0, 44100.0)), 1.8, 0.15);

    const auto measured = std::abs (measureResponse ([&] (double x) { return (double) f.process ((float) x); },
                                                     14400.0, 44100.0, 4410));
    EXPECT_NEAR (toDb (measured), magnitudeDb (f, 14400.0), 0.01);
}

TEST (FilterMatched, BandKindsMatchTheAnalogPrototypeWithTheMatchedBandEdge)
{
    struct Case { int kind; Response response; };
    // Kind 7, the low shelf, is left out here and tested against the prototype with its own Q in
    // the next test.
    const Case kinds[] = { { 0, Response::lowPass }, { 1, Response::highPass }, { 2, Response::bandPassSkirt },
                           { 3, Response::bandPassUnity }, { 4, Response::notch }, { 5, Response::allPass },
                           { 8, Response::highShelf } };
    struct Design { double fs, f0, q, g; };
    const Design designs[] = { { 44100, 1000, 0.7, 6 }, { 44100, 15000, 2.0, -9 }, { 48000, 80, 0.4, 12 },
                               { 96000, 30000, 1.0, 4 }, { 192000, 500, 4.0, -18 } };

    for (const auto& k : kinds)
        for (const auto& d : designs)
        {
            auto fOwner = designed (k.kind, d.f0, d.q, d.g, d.fs);
            auto& f = *fOwner;
            const auto qPrime = matchedQ (d.f0, d.q, d.fs);
            for (auto m : { 0.1, 0.5, 0.9, 1.0, 1.1, 1.5, 3.0 })
            {
                const auto freq = d.f0 * m;
                // Frequencies above 0.49 fs are skipped, since both responses bend near Nyquist.
                if (freq > 0.49 * d.fs)
                    continue;
                const auto expected = bilinearMagnitude (k.response, d.f0, qPrime, d.g, freq, d.fs);
                EXPECT_TRUE (closeMagnitude (magnitude (f, freq), expected))
                    << "kind " << k.kind << " fs " << d.fs << " f0 " << d.f0 << " at " << freq << ": "
                    << magnitude (f, freq) << " expected " << expected;
            }
        }
}

TEST (FilterMatched, BandEdgesCentresShelvesNotchAndAllPass)
{
    for (double fs : sweepRates)
        for (double f0 : { 100.0, 2000.0, 16000.0 })
            for (double q : { 0.5, 1.0, 3.0 })
            {
                // Band-pass B: 0 dB at f0, -3.01 dB at the analog prototype's lower edge.
                auto bpOwner = designed (3, f0, q, 0.0, fs);
                auto& bp = *bpOwner;
                EXPECT_NEAR (magnitudeDb (bp, f0), 0.0, 1e-6);
                // sqrt(0.5) is the -3.01 dB point, and it is checked at the edge the analog
                // prototype places below f0.
                EXPECT_NEAR (magnitude (bp, f0 * lowerEdgeRatio (q)), std::sqrt (0.5), 1e-6) << fs << " " << f0 << " " << q;

                // Notch: a null at f0.
                EXPECT_LT (magnitude (*designed (4, f0, q, 0.0, fs), f0), 1e-6);

                // All-pass: flat everywhere.
                auto apOwner = designed (5, f0, q, 0.0, fs);
                auto& ap = *apOwner;
                for (double freq : { 10.0, f0 * 0.5, f0, f0 * 1.7, 0.45 * fs })
                    EXPECT_NEAR (magnitude (ap, freq), 1.0, 1e-9);

                // Shelves: half the gain (in dB) at f0, the full gain at their far end.
                for (double g : { -12.0, 9.0 })
                {
                    auto lowOwner = designed (7, f0, q, g, fs), highOwner = designed (8, f0, q, g, fs);
                                        const auto& low = *lowOwner;
                    const auto& high = *highOwner;
                    // Both shelves sit at half the gain in dB at f0. The low shelf reaches the
                    // full gain at DC and the high shelf at fs/2.
                    EXPECT_NEAR (magnitudeDb (low, f0), g / 2, 1e-6);
                    EXPECT_NEAR (magnitudeDb (high, f0), g / 2, 1e-6);
                    EXPECT_NEAR (magnitudeDb (low, 0.0), g, 1e-6);
                    EXPECT_NEAR (magnitudeDb (high, fs / 2), g, 1e-6);
                    // The low shelf is the plain cookbook shelf: the prototype with Q itself.
                    EXPECT_TRUE (closeMagnitude (magnitude (low, f0 * 0.7),
                                                 bilinearMagnitude (Response::lowShelf, f0, q, g, f0 * 0.7, fs)));
                }
            }
}

TEST (FilterMatched, GainingKindsAreFlatAtZeroDecibels)
{
    for (int kind : { 6, 7, 8 })
        for (double fs : sweepRates)
            for (double f0 : { 40.0, 1000.0, 15000.0 })
            {
                auto fOwner = designed (kind, f0, 0.8, 0.0, fs);
                auto& f = *fOwner;
                // With b0 = 1, b1 = a1 and b2 = a2 the numerator equals the denominator, so H(z) =
                // 1 at every frequency.
                EXPECT_NEAR (f.rbj.b0, 1.0, 1e-6) << kind << " " << fs << " " << f0;
                EXPECT_NEAR (f.rbj.b1, f.rbj.a1, 1e-6);
                EXPECT_NEAR (f.rbj.b2, f.rbj.a2, 1e-6);
            }
}

TEST (FilterMatched, EveryDesignOfTheSweepIsStable)
{
    int designs = 0;
    for (double fs : sweepRates)
        for (int kind = 0; kind < 9; ++kind)
            for (double f0 : { 20.0, 45.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 14000.0, 18000.0, 20000.0, 21000.0, 22000.0 })
                for (double q : { 0.1, 0.2, 0.5, 0.7, 1.0, 2.0, 4.0 })
                    for (double g : { -18.0, -9.0, -3.0, 0.0, 3.0, 9.0, 18.0 })
                    {
                        // The final design is reached through setParameter calls after reset, so
                        // each retune must be checked on its own.
                        FilterMatched f (kind, 1000.0f, 0.7f, 0.0f);
                        f.reset ((float) fs);
                        f.setParameter (FilterMatched::frequencyParameter, (float) f0);
                        f.setParameter (FilterMatched::qParameter, (float) q);
                        f.setParameter (FilterMatched::gainParameter, (float) g);
                        ++designs;
                        ASSERT_TRUE (finiteCoefficients (f)) << kind << " " << fs << " " << f0 << " " << q << " " << g;
                        ASSERT_TRUE (polesInside (f)) << kind << " " << fs << " " << f0 << " " << q << " " << g
                                                      << " a1 " << f.rbj.a1 << " a2 " << f.rbj.a2;
                        // The design was taken, not refused: the peak reaches G at f0.
                        if (kind == 6)
                        {
                            // This check rules out a stable design obtained by ignoring the
                            // request, since the peak must still reach g at f0 within 0.001 dB.
                            ASSERT_NEAR (magnitudeDb (f, f0), g, 1e-3) << fs << " " << f0 << " " << q << " " << g;
                        }
                    }
    // 4 rates × 9 kinds × 12 frequencies × 7 Qs × 7 gains = 21168 designs.
    EXPECT_EQ (designs, 4 * 9 * 12 * 7 * 7);
}

TEST (FilterMatched, OutOfRangeSettingsStayFiniteAndStable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float fs, f, q, g; };
    // The cases include frequencies at or above Nyquist, zero or negative frequency and Q, extreme
    // Q, and gains of ±200 dB. Each kind must stay finite and stable on all of them.
    const Case cases[] = {
        { 44100, 22050, 0.7f, 6 }, { 44100, 0, 0.7f, 6 }, { 44100, 1000, 0, 6 }, { 32000, 22000, 0.7f, 6 },
        { 22050, 22000, 4, -18 }, { 44100, 30000, 1, 12 }, { 44100, -100, 1, 12 }, { 44100, 1000, -1, 12 },
        { 44100, 1000, 1e-6f, 18 }, { 44100, 1000, 1e6f, 18 }, { 8000, 20000, 0.1f, -18 }, { 44100, 1000, 1, 200 },
        { 44100, 1000, 1, -200 },
    };

    for (int kind = 0; kind < 9; ++kind)
        for (const auto& c : cases)
        {
            FilterMatched f (kind, c.f, c.q, c.g);
            f.reset (c.fs);
            EXPECT_TRUE (finiteCoefficients (f)) << kind << " " << c.fs << " " << c.f << " " << c.q << " " << c.g;
            EXPECT_TRUE (polesInside (f)) << kind << " " << c.fs << " " << c.f << " " << c.q << " " << c.g;
            std::mt19937 rng (4);
            // On top of the coefficient checks, 3000 random samples run through the filter must
            // give only finite outputs.
            for (int n = 0; n < 3000; ++n)
                ASSERT_TRUE (std::isfinite (f.process (std::uniform_real_distribution<float> (-1, 1) (rng))));
        }

    // A peak asked for at 22 kHz at a 32 kHz rate is kept below Nyquist and still hits its gain there.
    auto highOwner = designed (6, 22000.0, 1.0, 6.0, 32000.0);
    auto& high = *highOwner;
    EXPECT_LT (high.rbj.a2, 1.0);
    // The peak is checked at 0.499 fs, just below Nyquist, where its gain must be 6 dB.
    EXPECT_NEAR (magnitudeDb (high, 0.499 * 32000.0), 6.0, 1e-3);

    // Settings that cannot be designed keep the previous coefficients.
    for (auto [index, value] : { std::pair<int, float> { FilterMatched::frequencyParameter, nan },
                                 { FilterMatched::qParameter, nan },
                                 { FilterMatched::gainParameter, nan },
                                 { FilterMatched::gainParameter, inf },
                                 { FilterMatched::gainParameter, -inf } })
    {
        auto fOwner = designed (6, 1000.0, 1.0, 6.0, 48000.0);
        auto& f = *fOwner;
        const auto before = coefficientsOf (f);
        f.setParameter (index, value);
        const auto after = coefficientsOf (f);
        if (index == FilterMatched::frequencyParameter || index == FilterMatched::qParameter)
        {
            // A NaN frequency or Q falls back to the floor; the design is still finite and stable.
            EXPECT_TRUE (finiteCoefficients (f) && polesInside (f)) << index;
        }
        else
        {
            // A NaN or infinite gain must leave all five coefficients exactly as they were.
            EXPECT_EQ (std::memcmp (&before, &after, sizeof (Coefs)), 0) << index << " " << value;
        }
    }

    // A kind outside 0 to 8 changes nothing.
    for (float kind : { 9.0f, -1.0f, 100.0f, nan })
    {
        auto fOwner = designed (6, 1000.0, 1.0, 6.0, 48000.0);
        auto& f = *fOwner;
        const auto before = coefficientsOf (f);
        f.setParameter (FilterMatched::kindParameter, kind);
        // A kind that is NaN, negative or above 8 is ignored. The filter still takes the gain
        // change that follows.
        EXPECT_EQ (f.rbj.kind, 6);
        const auto after = coefficientsOf (f);
        EXPECT_EQ (std::memcmp (&before, &after, sizeof (Coefs)), 0) << kind;
        f.setParameter (FilterMatched::gainParameter, 9.0f);
        EXPECT_NEAR (magnitudeDb (f, 1000.0), 9.0, 1e-3);
    }

    // An unusable rate changes nothing either.
    for (float fs : { 0.0f, -48000.0f, nan, inf })
    {
        auto fOwner = designed (6, 1000.0, 1.0, 6.0, 48000.0);
        auto& f = *fOwner;
        f.reset (fs);
        // A rate that is zero, negative, NaN or infinite is refused, so the 48000 Hz design stays
        // in place.
        EXPECT_EQ (f.rbj.sampleRate, 48000.0);
        EXPECT_NEAR (magnitudeDb (f, 1000.0), 6.0, 1e-3);
    }
}

TEST (FilterMatched, ParametersByIndexAndStateKeptAcrossRetuning)
{
    FilterMatched f (0, 20000.0f, 0.7f, 0.0f);
    EXPECT_EQ (f.rbj.kind, 0);
    EXPECT_DOUBLE_EQ (f.rbj.frequency, 20000.0);
    // Q is stored as the double value of the float 0.7, while qMax is exactly 0.7.
    EXPECT_DOUBLE_EQ (f.rbj.q, (double) 0.7f);
    EXPECT_DOUBLE_EQ (f.rbj.sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (f.rbj.qScale, 1.0);
    EXPECT_DOUBLE_EQ (f.rbj.gainRange, 12.0);
    EXPECT_DOUBLE_EQ (f.rbj.qMax, 0.7);
    EXPECT_DOUBLE_EQ (f.rbj.qMid, 0.6);
    EXPECT_DOUBLE_EQ (f.rbj.qMin, 0.5);
    EXPECT_FALSE (f.rbj.proportionalQ);

    f.setParameter (FilterMatched::kindParameter, 6.9f);
    // A fractional kind is truncated, so 6.9 selects kind 6.
    EXPECT_EQ (f.rbj.kind, 6);
    f.setParameter (FilterMatched::frequencyParameter, 2500.0f);
    f.setParameter (FilterMatched::qParameter, 2.0f);
    f.setParameter (FilterMatched::gainParameter, -4.0f);
    f.setParameter (7, 1.0f);            // unknown index: redesigns, changes nothing
    f.setParameter (juce::String ("gain"), 99.0f);   // names are not handled
    EXPECT_NEAR (magnitudeDb (f, 2500.0), -4.0, 1e-3);

    // Retuning and a new rate keep x1, x2, y1, y2: the next output is the new difference equation
    // applied to the old state.
    std::mt19937 rng (8);
    for (int n = 0; n < 100; ++n)
        f.process (std::uniform_real_distribution<float> (-1, 1) (rng));
    for (int step = 0; step < 3; ++step)
    {
        const auto x1 = f.rbj.x1, x2 = f.rbj.x2, y1 = f.rbj.y1, y2 = f.rbj.y2;
        // A non-zero y1 ensures that clearing the state would change the output and be caught.
        ASSERT_NE (y1, 0.0);
        if (step == 0)
            f.setParameter (FilterMatched::frequencyParameter, 900.0f);
        else if (step == 1)
            f.reset (96000.0f);
        else
            f.setParameter (FilterMatched::kindParameter, 8.0f);
        const auto c = coefficientsOf (f);
        // y = b0·x + b1·x1 + b2·x2 - a1·y1 - a2·y2, using the new coefficients and the state from
        // before the change.
        const auto expected = c.b[0] * 0.25 + c.b[1] * x1 + c.b[2] * x2 - c.a[0] * y1 - c.a[1] * y2;
        EXPECT_FLOAT_EQ (f.process (0.25f), (float) expected) << step;
    }
}

TEST (FilterMatched, ProportionalQFollowsTheGain)
{
    for (double g : { 0.0, 3.0, -6.0, 12.0, 30.0 })
    {
        FilterMatched f (6, 1000.0f, 3.0f, 0.0f);
        f.rbj.proportionalQ = true;
        f.setParameter (FilterMatched::gainParameter, (float) g);
        // For g = -6 this gives 0.6, and for |g| ≥ 12 it gives 0.7. The bounds 0.5, 0.7 and 12 are
        // the same values as the defaults qMin, qMax and gainRange. The Q of 3 given to the
        // constructor is then not used.
        const auto q = 0.5 + 0.2 * std::min (1.0, std::abs (g) / 12.0);
        auto referenceOwner = designed (6, 1000.0, q, g, 44100.0);
        auto& reference = *referenceOwner;
        EXPECT_NEAR (f.rbj.b0, reference.rbj.b0, 1e-6) << g;   // the reference's Q went through float
        EXPECT_NEAR (f.rbj.b1, reference.rbj.b1, 1e-6) << g;   // the reference's Q went through float
        EXPECT_NEAR (f.rbj.a1, reference.rbj.a1, 1e-6) << g;   // the reference's Q went through float
        EXPECT_NEAR (f.rbj.a2, reference.rbj.a2, 1e-6) << g;   // the reference's Q went through float
    }
}

TEST (FilterMatched, StereoPairAndNoAllocationInProcess)
{
    StereoProcessor<FilterMatched> pair;
    // A StereoProcessor holds two processors, both with the defaults of kind 0 and 20000 Hz.
    ASSERT_EQ (pair.processors.size(), 2);
    for (auto* f : pair.processors)
    {
        EXPECT_EQ (f->rbj.kind, 0);
        EXPECT_DOUBLE_EQ (f->rbj.frequency, 20000.0);
    }

    // Five bands of a stereo channel, as the drum EQ runs them; the first block included.
    std::vector<std::unique_ptr<StereoProcessor<FilterMatched>>> bands;
    for (int b = 0; b < 5; ++b)
    {
        bands.push_back (std::make_unique<StereoProcessor<FilterMatched>>());
        for (auto* f : bands.back()->processors)
        {
            // The kind is set before reset, giving kinds 4 to 8 across the five bands.
            f->setParameter (FilterMatched::kindParameter, (float) (b + 4));
            f->reset (48000.0f);
        }
    }

    ScopedAllocationCounter counter;
    float sum = 0;
    for (int block = 0; block < 4; ++block)
    {
        for (auto& band : bands)
            for (int i = 0; i < 128; ++i)
                sum += band->processors.getFirst()->process (0.1f) + band->processors.getLast()->process (-0.1f);
        // The counted loop also includes a retune of one band between blocks.
        bands[0]->processors.getFirst()->setParameter (FilterMatched::frequencyParameter, 500.0f + 100.0f * (float) block);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
