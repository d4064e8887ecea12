/*
 * Checks the fourteen Filter types by driving sine waves through process and reading the gain from
 * a one-bin DFT (measureResponse). Each result is compared with the analog prototype for that
 * type, mapped through the bilinear transform. Types 9 to 11 are also compared with types 0 to 2,
 * and type 12 sample for sample with type 7. Later tests cover setting parameters by index and by
 * name, retuning across sample rates, extreme cuts, bypass through processEnabled, how reset
 * differs from clear, snapping of tiny state values, NaN handling and whether processing or
 * retuning allocates. A Filter keeps its state between measureFilter calls, so each measurement
 * first runs a quarter second of settling.
 */
#include "support/Measure.h"
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <random>

using DeruvivurIZE::KelvaneDSP::Filter;
using namespace vantrel::test;

namespace
{
// Maps a type index to the Response that bilinearMagnitude expects for it. Entries 9 to 11 repeat
// the low-pass, high-pass and skirt band-pass of 0 to 2, and 12 and 13 repeat the shelves of 7 and
// 8. The table has exactly fourteen entries, so callers must keep to 0 to 13.
Response responseOfType (int type)
{
    static const Response map[] = { Response::lowPass, Response::highPass, Response::bandPassSkirt,
                                    Response::bandPassUnity, Response::notch, Response::allPass,
                                    Response::peak, Response::lowShelf, Response::highShelf,
                                    Response::lowPass, Response::highPass, Response::bandPassSkirt,
                                    Response::lowShelf, Response::highShelf };
    return map[type];
}

// measureResponse first feeds fs / 4 samples of the same sine so that the state left by an earlier
// call dies away, then projects the output onto one DFT bin. Only the magnitude is kept, so phase
// differences never fail a test. The casts mean the filter itself runs in single precision.
double measureFilter (Filter& filter, double f, double fs)
{
    return std::abs (measureResponse ([&] (double x) { return (double) filter.process ((float) x); }, f, fs,
                                      (int) (fs / 4)));
}

struct Design
{
    // Sample rate and f0 in Hz, Q, and gain in dB.
    double fs, f0, q, gainDb;
};

// Five tunings covering rates from 22050 to 96000 Hz, boosts and cuts, and Q from 0.5 to 4.
const Design filterDesigns[] = {
    { 44100, 1000, 0.7, 6 },
    { 48000, 120, 2.0, -9 },
    { 96000, 8000, 0.5, 12 },
    { 32000, 5000, 4.0, -18 },
    { 22050, 300, 1.0, 3 },
};

// Probe frequencies are fixed multiples of f0, kept only when below 0.45 fs and at least 10 Hz.
// For 5000 Hz at 32000 Hz the 6.0 multiple gives 30000, above the 14400 limit, so six points
// remain. For 120 Hz at 48000 Hz the 0.1 multiple gives 12 Hz and is kept.
std::vector<double> grid (const Design& d)
{
    std::vector<double> fs;
    for (auto m : { 0.1, 0.5, 0.8, 1.0, 1.25, 2.0, 6.0 })
        if (d.f0 * m < 0.45 * d.fs && d.f0 * m >= 10.0)
            fs.push_back (d.f0 * m);
    return fs;
}

// Uniform noise in [-1, 1). A new distribution on each call is enough because the sequence lives
// in the shared generator, so a given seed always repeats the same samples.
float noise (std::mt19937& rng)
{
    return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
}
} // namespace

TEST (Filter, EveryTypeMatchesItsAnalogPrototypeUnderTheBilinearTransform)
{
    for (int type = 0; type < 14; ++type)
    {
        for (const auto& d : filterDesigns)
        {
            // The filter is built with its default rate and then reset to the design rate, so the
            // test also covers redesign at a new rate.
            Filter filter (type, (float) d.f0, (float) d.q, (float) d.gainDb);
            filter.reset ((float) d.fs);

            for (auto f : grid (d))
            {
                // The expected curve comes from responseOfType, so the state-variable and
                // duplicate shelf types must meet the same curves as their biquad counterparts.
                const auto expected = bilinearMagnitude (responseOfType (type), d.f0, d.q, d.gainDb, f, d.fs);
                const auto measured = measureFilter (filter, f, d.fs);
                EXPECT_TRUE (closeMagnitude (measured, expected))
                    << "type " << type << " fs " << d.fs << " f0 " << d.f0 << " Q " << d.q << " G " << d.gainDb
                    << " at " << f << ": " << toDb (measured) << " dB, expected " << toDb (expected) << " dB";
            }
        }
    }
}

TEST (Filter, StateVariableTypesMatchTheirBiquadTwins)
{
    // Pairs of type indices, with the state-variable index first.
    const std::pair<int, int> twins[] = { { 9, 0 }, { 10, 1 }, { 11, 2 } };
    for (auto [svf, biquad] : twins)
    {
        for (const auto& d : filterDesigns)
        {
            Filter a (svf, (float) d.f0, (float) d.q, 0.0f), b (biquad, (float) d.f0, (float) d.q, 0.0f);
            a.reset ((float) d.fs);
            b.reset ((float) d.fs);
            for (auto f : grid (d))
            {
                // The two structures are compared with each other and not with a prototype, so
                // they must agree in magnitude even where either one departs from the analog
                // curve.
                const auto ga = measureFilter (a, f, d.fs), gb = measureFilter (b, f, d.fs);
                EXPECT_TRUE (closeMagnitude (ga, gb)) << svf << " vs " << biquad << " at " << f << ": " << ga << " " << gb;
            }
        }
    }
}

TEST (Filter, LowShelfTypesSevenAndTwelveAreIdentical)
{
    // ASSERT_EQ requires bit-identical output over 5000 noise samples, not just a similar
    // response. No reset is called, so both filters run at the 44100 Hz default.
    Filter a (7, 250.0f, 0.9f, 7.5f), b (12, 250.0f, 0.9f, 7.5f);
    std::mt19937 rng (3);
    for (int n = 0; n < 5000; ++n)
    {
        const auto x = noise (rng);
        ASSERT_EQ (a.process (x), b.process (x));
    }
}

TEST (Filter, DefaultsAndConstructorsStoreTheirArguments)
{
    Filter f (6, 1200.0f, 1.5f, -3.0f);
    EXPECT_TRUE (f.enabled.load());
    EXPECT_EQ (f.type, 6);
    EXPECT_FLOAT_EQ (f.frequency, 1200.0f);
    EXPECT_FLOAT_EQ (f.q, 1.5f);
    EXPECT_FLOAT_EQ (f.gain, -3.0f);
    // Construction alone stores every argument and designs at 44100 Hz, so a new filter can
    // process before any reset.
    EXPECT_FLOAT_EQ (f.sampleRate, 44100.0f);

    // The optional fifth argument sets enabled; f shows that it defaults to true.
    Filter off (0, 100.0f, 0.7f, 0.0f, false);
    EXPECT_FALSE (off.enabled.load());

    // Ready at 44100 Hz straight after construction.
    EXPECT_TRUE (closeMagnitude (measureFilter (f, 1200.0, 44100.0), std::pow (10.0, -3.0 / 20.0)));
}

TEST (Filter, SetParameterByIndexAndName)
{
    Filter f (0, 1000.0f, 0.7f, 0.0f);
    // A fractional type is truncated, not rounded: 9.7 selects 9 and later 6.9 selects 6.
    f.setParameter (Filter::typeParameter, 9.7f);
    EXPECT_EQ (f.type, 9);
    f.setParameter (Filter::frequencyParameter, 2000.0f);
    f.setParameter (Filter::qParameter, 2.0f);
    f.setParameter (Filter::gainParameter, 4.0f);
    EXPECT_FLOAT_EQ (f.frequency, 2000.0f);
    EXPECT_FLOAT_EQ (f.q, 2.0f);
    EXPECT_FLOAT_EQ (f.gain, 4.0f);
    EXPECT_TRUE (closeMagnitude (measureFilter (f, 2000.0, 44100.0), 2.0));   // SVF low-pass: gain Q at f0

    f.setParameter (juce::String ("type"), 6.9f);
    f.setParameter (juce::String ("frequency"), 500.0f);
    f.setParameter (juce::String ("q"), 1.0f);
    f.setParameter (juce::String ("gain"), 12.0f);
    // The unknown name must change nothing. The peak check that follows confirms it: type 6 with a
    // 12 dB gain gives 10^(12/20) ≈ 3.98 at its 500 Hz centre.
    f.setParameter (juce::String ("unknown"), 99.0f);
    EXPECT_EQ (f.type, 6);
    EXPECT_TRUE (closeMagnitude (measureFilter (f, 500.0, 44100.0), std::pow (10.0, 12.0 / 20.0)));

    // A type outside 0 to 13 changes nothing.
    f.setParameter (Filter::typeParameter, 14.0f);
    f.setParameter (Filter::typeParameter, -3.0f);
    EXPECT_EQ (f.type, 6);
    EXPECT_TRUE (closeMagnitude (measureFilter (f, 500.0, 44100.0), std::pow (10.0, 12.0 / 20.0)));
}

TEST (Filter, DesignsAtEveryRateWithTheFrequencyBelowNyquist)
{
    // Low rates are designed too (a filter tuned at 44100 must retune at 32000 and 22050).
    for (double fs : { 8000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
    {
        Filter f (0, 1000.0f, 0.7f, 0.0f);
        f.reset ((float) fs);
        EXPECT_FLOAT_EQ (f.sampleRate, (float) fs);
        // For a bilinear low-pass prewarped to f0 the gain at f0 equals Q, so 0.7 is expected at
        // every rate. This includes 8000 Hz, where 1000 Hz is a quarter of Nyquist.
        EXPECT_TRUE (closeMagnitude (measureFilter (f, 1000.0, fs), 0.7)) << fs;
        EXPECT_TRUE (closeMagnitude (measureFilter (f, 300.0, fs),
                                     bilinearMagnitude (Response::lowPass, 1000.0, 0.7, 0.0, 300.0, fs))) << fs;
    }

    // 22 kHz asked for at 32 kHz: every type stays stable and finite.
    for (int type = 0; type < 14; ++type)
    {
        // 22000 Hz lies above the 16000 Hz Nyquist of 32000 Hz. Noise drives the filter for half a
        // second, then silence follows, and the energy in the last 999 samples must fall below
        // 1e-6. Finite output that rings forever would still fail.
        Filter f (type, 22000.0f, 0.7f, 6.0f);
        f.reset (32000.0f);
        std::mt19937 rng (7);
        double energyLate = 0;
        for (int n = 0; n < 32000; ++n)
        {
            const auto y = f.process (n < 16000 ? noise (rng) : 0.0f);
            ASSERT_TRUE (std::isfinite (y)) << type;
            if (n > 31000)
                energyLate += y * y;
        }
        EXPECT_LT (energyLate, 1e-6) << "type " << type << " does not decay";
    }
}

TEST (Filter, DeepCutsStayFiniteAndKeepTheirShape)
{
    // Each cut, down to minus infinity, must leave the centre finite and below -60 dB. At 100 Hz
    // it must also match the -100 dB design, so the deeper cuts all keep that skirt away from the
    // centre.
    for (float g : { -100.0f, -120.0f, -1000.0f, -std::numeric_limits<float>::infinity() })
    {
        Filter f (6, 1000.0f, 1.0f, g);
        const auto gainAtCentre = measureFilter (f, 1000.0, 44100.0);
        EXPECT_TRUE (std::isfinite (gainAtCentre)) << g;
        EXPECT_LT (toDb (gainAtCentre), -60.0) << g;
        EXPECT_TRUE (closeMagnitude (measureFilter (f, 100.0, 44100.0),
                                     bilinearMagnitude (Response::peak, 1000.0, 1.0, -100.0, 100.0, 44100.0))) << g;

        // The framework high shelf holds the same floor: the lows still pass.
        Filter shelf (8, 5000.0f, 0.7f, g);
        // 50 Hz is two decades below the 5000 Hz corner and must pass within 0.01 dB of unity,
        // while 20 kHz is cut by more than 60 dB.
        EXPECT_NEAR (toDb (measureFilter (shelf, 50.0, 44100.0)), 0.0, 0.01) << g;
        EXPECT_LT (toDb (measureFilter (shelf, 20000.0, 44100.0)), -60.0) << g;
    }
}

TEST (Filter, ProcessEnabledPassesTheInputAndLeavesTheStateAlone)
{
    // An all-pass (type 5) and a low-pass (type 0). Filters a and c go through processEnabled,
    // while b and d use plain process on the same noise.
    Filter a (5, 700.0f, 0.7f, 0.0f), b (5, 700.0f, 0.7f, 0.0f), c (0, 700.0f, 0.7f, 0.0f), d (0, 700.0f, 0.7f, 0.0f);
    std::mt19937 rng (1);
    for (int n = 0; n < 300; ++n)
    {
        const auto x = noise (rng);
        ASSERT_EQ (a.processEnabled (x), b.process (x));
        ASSERT_EQ (c.processEnabled (x), d.process (x));
    }
    // b and d do not advance while the others are bypassed. The exact match after re-enabling
    // therefore shows that processEnabled left the filter state untouched during the bypass.
    a.enabled = false;
    c.enabled = false;
    for (int n = 0; n < 300; ++n)
    {
        const auto x = noise (rng);
        ASSERT_EQ (a.processEnabled (x), x);
        ASSERT_EQ (c.processEnabled (x), x);
    }
    a.enabled = true;
    c.enabled = true;
    for (int n = 0; n < 300; ++n)
    {
        const auto x = noise (rng);
        ASSERT_EQ (a.processEnabled (x), b.process (x));
        ASSERT_EQ (c.processEnabled (x), d.process (x));
    }
}

TEST (Filter, ResetKeepsTheStateAndClearZeroesIt)
{
    for (int type : { 0, 2, 9 })
    {
        Filter a (type, 400.0f, 0.7f, 0.0f), b (type, 400.0f, 0.7f, 0.0f);
        std::mt19937 rng (2);
        for (int n = 0; n < 200; ++n)
        {
            const auto x = noise (rng);
            ASSERT_EQ (a.process (x), b.process (x));
        }
        // Calling reset at the same rate and then resetFilters must not clear the delay state: the
        // next output must still equal the untouched twin's.
        a.reset (44100.0f);
        a.resetFilters();
        ASSERT_EQ (a.process (0.25f), b.process (0.25f)) << type;
    }

    // clear: every structure (framework, own biquad, state-variable) restarts from silence.
    for (int type : { 0, 2, 9 })
    {
        Filter f (type, 400.0f, 0.7f, 0.0f), fresh (type, 400.0f, 0.7f, 0.0f);
        for (int n = 0; n < 100; ++n)
            f.process (1.0f);
        // After 100 samples of a unit step, clear must make f indistinguishable from an unused
        // filter for eight silent samples.
        f.clear();
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ (f.process (0.0f), fresh.process (0.0f)) << type << " " << n;
    }
}

TEST (Filter, FrameworkStateSnapsTinyValuesToZero)
{
    // With silent input the output is the first state value, which is either 0 or beyond +-1e-8.
    for (int type : { 0, 1, 3, 4, 6, 8 })
    {
        Filter filter (type, 1000.0f, 0.7f, 6.0f);
        filter.process (1.0f);
        bool reachedZero = false;
        for (int n = 0; n < 20000; ++n)
        {
            const auto y = filter.process (0.0f);
            // The 0.99e-8 bound sits just under 1e-8 to allow for float rounding. Any smaller
            // nonzero output means a tiny value survived in the state.
            ASSERT_FALSE (y != 0.0f && std::abs (y) < 0.99e-8f) << "type " << type << " n " << n << " y " << y;
            reachedZero = reachedZero || y == 0.0f;
        }
        EXPECT_TRUE (reachedZero) << type;
        // Once zero is reached the decay must not restart: every one of 100 further silent samples
        // is exactly zero.
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (filter.process (0.0f), 0.0f);
    }
}

TEST (Filter, BadSettingsNeverGiveNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float fs, f, q, g; };
    // 21 settings: zero, negative, NaN, infinite and huge values for frequency, Q, gain and rate,
    // frequencies at or above Nyquist such as 96000 Hz at 192000 Hz, and a 1 Hz rate.
    const Case cases[] = {
        { 44100, 0, 0.7f, 0 }, { 44100, -50, 0.7f, 0 }, { 44100, nan, 0.7f, 0 }, { 44100, inf, 0.7f, 0 },
        { 44100, 1e9f, 0.7f, 0 }, { 44100, 1000, 0, 0 }, { 44100, 1000, -1, 0 }, { 44100, 1000, nan, 0 },
        { 44100, 1000, inf, 0 }, { 44100, 1000, 1e-7f, 0 }, { 44100, 1000, 0.7f, nan }, { 44100, 1000, 0.7f, inf },
        { 44100, 1000, 0.7f, -inf }, { 44100, 1000, 0.7f, 60 }, { 0, 1000, 0.7f, 0 }, { -44100, 1000, 0.7f, 0 },
        { nan, 1000, 0.7f, 0 }, { inf, 1000, 0.7f, 0 }, { 22050, 22050, 0.7f, 6 }, { 192000, 96000, 0.7f, -6 },
        { 1, 1000, 0.7f, 0 },
    };

    for (int type = 0; type < 14; ++type)
        for (const auto& c : cases)
        {
            Filter f (type, 1000.0f, 0.7f, 0.0f);
            // The rate is applied before the parameters, so each setter must cope with a rate that
            // is already bad.
            f.reset (c.fs);
            f.setParameter (Filter::frequencyParameter, c.f);
            f.setParameter (Filter::qParameter, c.q);
            f.setParameter (Filter::gainParameter, c.g);
            std::mt19937 rng (5);
            for (int n = 0; n < 4000; ++n)
                ASSERT_TRUE (std::isfinite (f.process (noise (rng))))
                    << "type " << type << " fs " << c.fs << " f " << c.f << " q " << c.q << " g " << c.g;
        }
}

TEST (Filter, NaNInputDoesNotPoisonTheState)
{
    for (int type = 0; type < 14; ++type)
    {
        Filter f (type, 1000.0f, 0.7f, 3.0f);
        // A NaN and then an infinity go in; ten ordinary samples later every type must give finite
        // output again.
        f.process (std::numeric_limits<float>::quiet_NaN());
        f.process (std::numeric_limits<float>::infinity());
        float y = 0;
        for (int n = 0; n < 10; ++n)
            y = f.process (0.5f);
        EXPECT_TRUE (std::isfinite (y)) << type;
    }
}

TEST (Filter, NothingAllocatesWhileProcessingOrDesigning)
{
    std::vector<std::unique_ptr<Filter>> filters;
    for (int type = 0; type < 14; ++type)
        filters.push_back (std::make_unique<Filter> (type, 1000.0f, 0.7f, 3.0f));
    for (auto& f : filters)
        f->reset (48000.0f);

    // Construction and the first reset happen before the counter exists, so only later work is
    // counted.
    ScopedAllocationCounter counter;
    float sum = 0;
    for (auto& f : filters)
    {
        for (int n = 0; n < 64; ++n)
            sum += f->process (n == 0 ? 1.0f : 0.0f);
        // Switching between structures and retuning does not allocate either.
        for (int t = 13; t >= 0; --t)
        {
            // Steps from type 13 down to 0 while retuning to 200 + 100 t Hz, which is 1500 Hz at
            // type 13 and 200 Hz at type 0.
            f->setParameter (Filter::typeParameter, (float) t);
            f->setParameter (Filter::frequencyParameter, 200.0f + 100.0f * (float) t);
            for (int n = 0; n < 8; ++n)
                sum += f->processEnabled (0.1f);
        }
        f->clear();
        sum += f->process (0.5f);
    }
    EXPECT_EQ (counter.count(), 0u);
    // Every output is added into sum, so a non-finite value anywhere also fails here.
    EXPECT_TRUE (std::isfinite (sum));
}
