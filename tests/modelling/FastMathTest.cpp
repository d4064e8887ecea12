// The cheap tanh and exp against the standard library's, in long double, over the ranges the tube
// preamp uses them on and beyond.
#include "effects/modelling/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace FastMath = DeruvivurIZE::KelvaneDSP::FastMath;

namespace
{
double relativeError (double value, long double exact)
{
    return (double) std::fabs (((long double) value - exact) / exact);
}
} // namespace

TEST (FastMath, TanhIsWithinItsStatedRelativeErrorEverywhere)
{
    // The tubes use it on [-tube gain, 0] (here [-1, 0]), the soft clip on the tube output (a few
    // units at most); a sweep over [-20, 20] covers both and the clamp beyond 9.
    struct Range { double from, to, step; };
    const Range ranges[] { { -20.0, 20.0, 1.0e-5 }, { -1.0, 0.0, 1.0e-7 }, { 8.5, 9.5, 1.0e-7 } };

    for (const auto& r : ranges)
    {
        double worst = 0.0, worstAt = 0.0;
        for (double x = r.from; x <= r.to; x += r.step)
        {
            if (x == 0.0)
                continue;
            const auto e = relativeError (FastMath::tanh (x), std::tanh ((long double) x));
            if (e > worst)
                worst = e, worstAt = x;
        }
        EXPECT_LT (worst, 2.5e-8) << "at " << worstAt << " in [" << r.from << ", " << r.to << "]";
    }
}

TEST (FastMath, TanhKeepsItsRelativeAccuracyAtTinyAndHugeArguments)
{
    // The first tube stage works on values around 1e-4: an absolute error would be a large one there.
    for (const auto x : { 1.0e-38, 1.0e-20, 1.0e-9, 3.0e-6, 1.0e-4, 2.0e-3, 50.0, 1.0e10, 1.0e300 })
    {
        EXPECT_LT (relativeError (FastMath::tanh (x), std::tanh ((long double) x)), 2.5e-8) << x;
        EXPECT_EQ (-FastMath::tanh (x), FastMath::tanh (-x)) << x;
    }

    EXPECT_EQ (0.0, FastMath::tanh (0.0));
    EXPECT_TRUE (std::isnan (FastMath::tanh (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_LE (std::abs (FastMath::tanh (std::numeric_limits<double>::infinity())), 1.0);
}

TEST (FastMath, SingleprecisionTanhIsWithinTwoUnitsInTheLastPlaceOfStdTanh)
{
    double worst = 0.0;
    bool monotonic = true;
    float previous = -1.0f;
    for (float x = -12.0f; x <= 12.0f; x += 1.0e-5f)
    {
        const auto fast = FastMath::tanh (x);
        const auto exact = std::tanh (x);
        const auto ulp = std::nextafter (std::abs (exact), 2.0f) - std::abs (exact);
        worst = std::max (worst, (double) std::abs (fast - exact) / (double) ulp);
        monotonic = monotonic && fast >= previous;
        previous = fast;
    }
    EXPECT_LE (worst, 2.0);
    EXPECT_TRUE (monotonic);   // a clipper curve that never turns back
    EXPECT_LE (FastMath::tanh (12.0f), 1.0f);
}

TEST (FastMath, ExpIsWithinItsStatedRelativeErrorAndExactAtZero)
{
    // The grid compression takes exp of -0.3241584 x (v - g) for v above the grid: [-1300, 0] in
    // the tape; the full double range it keeps is [-700, 700].
    double worst = 0.0, worstAt = 0.0;
    for (double a = -700.0; a <= 700.0; a += 1.0e-4)
    {
        const auto e = relativeError (FastMath::exp (a), std::exp ((long double) a));
        if (e > worst)
            worst = e, worstAt = a;
    }
    EXPECT_LT (worst, 1.0e-8) << "at " << worstAt;

    for (const auto a : { -87.3, -20.0, -1.0, -1.0e-3, -1.0e-12, 1.0e-12, 0.5, 1.0 })
        EXPECT_LT (relativeError (FastMath::exp (a), std::exp ((long double) a)), 1.0e-8) << a;

    // Below the grid the factor must be exactly the constant sum, so exp (0) is exactly 1.
    EXPECT_EQ (1.0, FastMath::exp (0.0));
    EXPECT_EQ (1.0, FastMath::exp (-0.0));
    EXPECT_EQ (1.0f, FastMath::exp (0.0f));

    // Far below the range the result stays a tiny positive number, never a NaN or an infinity.
    for (const auto a : { -1300.0, -1.0e30, -std::numeric_limits<double>::infinity() })
    {
        const auto e = FastMath::exp (a);
        EXPECT_GE (e, 0.0) << a;
        EXPECT_LT (e, 1.0e-300) << a;
    }
    EXPECT_TRUE (std::isfinite (FastMath::exp (std::numeric_limits<double>::infinity())));
}

TEST (FastMath, TwoPairFormsAndTheBranchFreeTanhGiveThePairResultsBitForBit)
{
    // Each pair of a Quad chooses its tanh form from its own two lanes, as a Pair does, and the
    // branch-free tanh picks what the branching one computes. Values around the 1/4 threshold
    // mix small and large lanes in every way; the others cover the clamp and exp's range.
    const double values[] { 0.0, -0.0, 1.0e-4, -0.2499, 0.25, 0.2500001, -0.3, 0.9, -2.0, 8.99, 9.5, -40.0,
                            -700.5, 650.0, 1.0e300, std::numeric_limits<double>::quiet_NaN() };
    auto same = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    for (const auto a : values)
        for (const auto b : values)
            for (const auto c : values)
            {
                const FastMath::Pair first { a, b }, second { c, a };
                const FastMath::Quad both { a, b, c, a };

                FastMath::Quad tanhOfBoth, expOfBoth;
                FastMath::tanhNoBranch<FastMath::Quad, FastMath::QuadMask> (both, tanhOfBoth);
                FastMath::exp<FastMath::Quad, FastMath::QuadMask> (both, expOfBoth);

                const FastMath::Pair tanhs[] { FastMath::tanh (first), FastMath::tanh (second) };
                const FastMath::Pair exps[] { FastMath::exp (first), FastMath::exp (second) };
                for (int lane = 0; lane < 4; ++lane)
                {
                    EXPECT_TRUE (same (tanhOfBoth[lane], tanhs[lane / 2][lane % 2])) << a << " " << b << " " << c << " lane " << lane;
                    EXPECT_TRUE (same (expOfBoth[lane], exps[lane / 2][lane % 2])) << a << " " << b << " " << c << " lane " << lane;
                }
                const auto branchFree = FastMath::tanhNoBranch (first);
                EXPECT_TRUE (same (branchFree[0], tanhs[0][0]) && same (branchFree[1], tanhs[0][1])) << a << " " << b;
            }
}
