// The block cascade: responses of every Filter design against the analog prototypes, the
// state-variable conversion against the running state-variable filter, block splits, a mono
// block between stereo ones, and bad input.
#include "support/Measure.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

#include <random>

using DeruvivurIZE::KelvaneDSP::Filter;
using DeruvivurIZE::KelvaneDSP::StereoBiquadCascade;
using namespace vantrel::test;

namespace
{
// Arguments for one Filter: type, corner frequency, Q and gain in dB.
struct CascadeDesign
{
    int type;
    double frequency, q, gainDb;
};

// Each Filter is reset at fs so its coefficients exist before designed() is added as a section. A
// rejected addSection fails the calling test instead of silently shortening the chain.
StereoBiquadCascade::Design designOf (const std::vector<CascadeDesign>& filters, double fs)
{
    StereoBiquadCascade::Design d;
    for (const auto& f : filters)
    {
        Filter filter (f.type, (float) f.frequency, (float) f.q, (float) f.gainDb);
        filter.reset ((float) fs);
        EXPECT_TRUE (d.addSection (filter.designed()));
    }
    return d;
}

/** Gain and phase at f through the cascade, measured on the left and checked equal on the right. */
std::complex<double> measure (StereoBiquadCascade& c, double f, double fs)
{
    // One-sample blocks carry the same value on both channels, so the EXPECT_EQ checks that the
    // two lanes compute identically.
    return measureResponse ([&] (double x)
                            {
                                float l = (float) x, r = (float) x;
                                c.process (&l, &r, 1);
                                EXPECT_EQ (l, r);
                                return (double) l;
                            },
                            f, fs);
}

} // namespace

// Each design is compared with its analog prototype mapped through the bilinear transform, at
// seven frequencies from 30 Hz to 15 kHz.
TEST (StereoBiquadCascade, EveryFilterDesignMatchesItsAnalogPrototype)
{
    struct Case
    {
        int type;
        Response response;
        double frequency, q, gainDb;
    };
    // Framework, own biquad and state-variable designs alike (types of Filter).
    const Case cases[] {
        { 0, Response::lowPass, 1000.0, 0.7, 0.0 },       { 1, Response::highPass, 200.0, 1.2, 0.0 },
        { 2, Response::bandPassSkirt, 500.0, 2.0, 0.0 },  { 3, Response::bandPassUnity, 3000.0, 0.8, 0.0 },
        { 4, Response::notch, 700.0, 1.0, 0.0 },          { 5, Response::allPass, 50.0, 0.8, 0.0 },
        { 6, Response::peak, 2248.18, 0.7, -6.0 },        { 7, Response::lowShelf, 150.0, 0.7, 4.0 },
        { 8, Response::highShelf, 6409.07, 0.5, -12.0 },  { 9, Response::lowPass, 2000.0, 0.7, 0.0 },
        { 10, Response::highPass, 8.324, 0.7, 0.0 },      { 11, Response::bandPassSkirt, 900.0, 3.0, 0.0 },
        { 12, Response::lowShelf, 300.0, 1.0, -5.0 },     { 13, Response::highShelf, 4000.0, 0.7, 6.0 },
    };

    for (const auto fs : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            StereoBiquadCascade cascade;
            cascade.setDesignNow (designOf ({ { c.type, c.frequency, c.q, c.gainDb } }, fs));

            for (const auto f : { 30.0, 120.0, 480.0, 1000.0, 2500.0, 7000.0, 15000.0 })
            {
                const auto expected = bilinear ([&] (std::complex<double> s) { return prototype (c.response, s, c.q, c.gainDb); },
                                                c.frequency, f, fs);
                const auto measured = measure (cascade, f, fs);
                EXPECT_TRUE (closeMagnitude (std::abs (measured), std::abs (expected)))
                    << "type " << c.type << " at " << f << " Hz, " << fs << ": " << std::abs (measured) << " against "
                    << std::abs (expected);
                // Phase is only compared where the expected magnitude exceeds 0.05, because near a
                // zero of the response, such as a notch centre, the angle of the ratio is not well
                // defined.
                if (std::abs (expected) > 0.05)
                {
                    EXPECT_NEAR (0.0, std::arg (measured / expected), 0.01) << "type " << c.type << " at " << f;
                }
            }
        }
}

TEST (StereoBiquadCascade, SeveralSectionsGiveTheProductOfTheirResponses)
{
    const double fs = 48000.0;
    const std::vector<CascadeDesign> chain { { 5, 50.0, 0.8, 0.0 }, { 6, 31.062, 0.66723, 3.388505 }, { 10, 8.324, 0.7, 0.0 },
                                      { 6, 407.923, 1.002646, 0.408651 }, { 8, 6409.07, 0.5, -12.0 } };
    // responses[i] must line up with chain[i]. It is the prototype for the type used at the same
    // position.
    const Response responses[] { Response::allPass, Response::peak, Response::highPass, Response::peak, Response::highShelf };

    StereoBiquadCascade cascade;
    cascade.setDesignNow (designOf (chain, fs));
    // Five addSection calls give five sections, one for each entry of chain.
    ASSERT_EQ (5, cascade.currentDesign().numSections);

    for (const auto f : { 20.0, 45.0, 300.0, 1000.0, 8000.0, 18000.0 })
    {
        std::complex<double> expected { 1.0, 0.0 };
        for (size_t i = 0; i < chain.size(); ++i)
            expected *= bilinear ([&] (std::complex<double> s) { return prototype (responses[i], s, chain[i].q, chain[i].gainDb); },
                                  chain[i].frequency, f, fs);
        const auto measured = measure (cascade, f, fs);
        // The product of the five prototypes must match within 0.01 dB in magnitude and 0.01 rad
        // in phase.
        EXPECT_NEAR (toDb (std::abs (expected)), toDb (std::abs (measured)), 0.01) << f;
        EXPECT_NEAR (0.0, std::arg (measured / expected), 0.01) << f;
    }
}

TEST (StereoBiquadCascade, StateVariableSectionFollowsTheRunningStateVariableFilter)
{
    // The conversion to one biquad against the filter's own trapezoidal integrators, sample by sample.
    for (const int type : { 9, 10, 11 })
        for (const auto frequency : { 4.0, 16.834, 1000.0, 15000.0 })
        {
            Filter running (type, (float) frequency, 0.7f, 0.0f);
            running.reset (48000.0f);
            StereoBiquadCascade cascade;
            cascade.setDesignNow (designOf ({ { type, frequency, 0.7, 0.0 } }, 48000.0));

            const auto x = noise (4800, 1.0, 3);
            for (size_t n = 0; n < x.size(); ++n)
            {
                // The right channel is fed -x, so an exact r = -l also shows both lanes are linear
                // and kept apart.
                float l = x[n], r = -x[n];
                cascade.process (&l, &r, 1);
                const auto expected = running.process (x[n]);
                ASSERT_NEAR (expected, l, 1.0e-6f) << "type " << type << ", " << frequency << " Hz, n " << n;
                ASSERT_EQ (-l, r);
            }
        }
}

// ASSERT_EQ on the float vectors demands bit-identical output from every split, zero-length blocks
// included.
TEST (StereoBiquadCascade, BlockSplitsGiveTheSameOutput)
{
    const auto left = noise (5000, 1.0, 1), right = noise (5000, 1.0, 2);
    auto run = [&] (const std::vector<int>& sizes)
    {
        StereoBiquadCascade cascade;
        cascade.setDesignNow (designOf ({ { 6, 100.0, 0.7, 6.0 }, { 10, 20.0, 0.7, 0.0 }, { 0, 8000.0, 0.7, 0.0 } }, 48000.0));
        auto l = left, r = right;
        size_t start = 0, k = 0;
        while (start < l.size())
        {
            // The sizes cycle, for example 7, 0, 300, 1, 64, 7, and so on, and the last block is
            // shortened to what is left.
            const auto n = std::min ((size_t) sizes[k++ % sizes.size()], l.size() - start);
            cascade.process (l.data() + start, r.data() + start, (int) n);
            start += n;
        }
        return std::make_pair (l, r);
    };

    const auto whole = run ({ 5000 });
    for (const auto& sizes : { std::vector<int> { 1 }, { 128 }, { 7, 0, 300, 1, 64 } })
    {
        const auto split = run (sizes);
        ASSERT_EQ (whole.first, split.first);
        ASSERT_EQ (whole.second, split.second);
    }
}

TEST (StereoBiquadCascade, AMonoBlockLeavesTheRightChannelAsItWas)
{
    const auto x = noise (3000, 1.0, 4);
    auto make = [] {
        auto c = std::make_unique<StereoBiquadCascade>();
        c->setDesignNow (designOf ({ { 6, 200.0, 0.7, 9.0 }, { 10, 30.0, 0.7, 0.0 } }, 44100.0));
        return c;
    };
    auto withMono = make(), without = make();

    auto l1 = x, r1 = x, l2 = x, r2 = x;
    withMono->process (l1.data(), r1.data(), 1000);
    without->process (l2.data(), r2.data(), 1000);

    // The mono block comes from its own vector, so l1 and r1 are not written by it. Only the left
    // state of withMono advances.
    std::vector<float> mono (x.begin(), x.begin() + 500);
    withMono->process (mono.data(), nullptr, (int) mono.size());

    withMono->process (l1.data() + 1000, r1.data() + 1000, 2000);
    without->process (l2.data() + 1000, r2.data() + 1000, 2000);
    EXPECT_EQ (r1, r2);     // the right channel never saw the mono block
    // The left outputs differ only because of the left state left behind by the mono block.
    EXPECT_NE (l1, l2);     // the left one did
}

TEST (StereoBiquadCascade, BadInputYieldsFiniteOutputAndTheCascadeRecovers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    StereoBiquadCascade cascade;
    // The second section is a type 10 filter at 8 Hz, so a disturbance there decays slowly. That
    // makes the later zero checks sensitive to any state left behind.
    cascade.setDesignNow (designOf ({ { 6, 100.0, 0.7, 12.0 }, { 10, 8.0, 0.7, 0.0 } }, 48000.0));

    std::vector<float> l (4000, 0.0f), r (4000, 0.0f);
    l[10] = nan;
    r[20] = inf;
    l[30] = -inf;
    r[40] = 3.0e38f;   // finite, but drives the state out of range
    // The 128-sample first block holds all four bad samples, and 3872 more samples follow.
    cascade.process (l.data(), r.data(), 128);
    cascade.process (l.data() + 128, r.data() + 128, 3872);

    for (size_t n = 0; n < l.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (l[n]) && std::isfinite (r[n])) << n;
        ASSERT_LT (std::abs (l[n]), 1.0e30f) << n;
    }
    // A non-finite sample counts as 0 on its own channel.
    EXPECT_EQ (0.0f, l[10]);
    // By the last sample the left channel has returned to exactly 0, so no trace of the NaN or
    // -inf remains in its state.
    EXPECT_EQ (0.0f, l[3999]);

    // The out-of-range state restarted at the end of its block: silence in, silence out.
    EXPECT_EQ (0.0f, r[3999]);
    float one = 0.5f, other = 0.5f;
    cascade.process (&one, &other, 1);
    // The bound of 10 leaves room for the 12 dB boost of the first section applied to a 0.5 input.
    EXPECT_TRUE (std::isfinite (one) && std::abs (one) < 10.0f);
}
