// The four-step form of a first-order recursion against the recursion itself.
#include "effects/FourStepOnePole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using ZoziDazu::FourStepOnePole;

namespace
{
struct PoleCoefficients
{
    size_t from; // sample where these coefficients take over
    float b, scale;
};

/** y[k] = b y[k-1] + u[k] in double, u[k] = scale x[k]. */
std::vector<double> recursionInDouble (const std::vector<float>& x, const std::vector<PoleCoefficients>& rows)
{
    std::vector<double> y (x.size());
    double state = 0.0;
    size_t row = 0;
    for (size_t k = 0; k < x.size(); ++k)
    {
        while (row + 1 < rows.size() && rows[row + 1].from <= k)
            ++row;
        state = (double) rows[row].b * state + (double) rows[row].scale * (double) x[k];
        y[k] = state;
    }
    return y;
}

/** The four-step form over x in stretches of the given lengths (cycled), or in pairs of two
    identical recursions through runPair. */
std::vector<float> fourStepInStretches (const std::vector<float>& x, const std::vector<PoleCoefficients>& rows,
                             const std::vector<int>& stretches, bool pair)
{
    std::vector<float> y (x.size()), other (x.size());
    FourStepOnePole::History h, g;
    size_t row = 0, pos = 0, next = 0;

    while (pos < x.size())
    {
        auto n = std::min ((size_t) stretches[next++ % stretches.size()], x.size() - pos);
        // A stretch never spans a change of coefficients (as the reverb runs them).
        if (row + 1 < rows.size())
            n = std::min (n, rows[row + 1].from - pos);

        const auto& c = rows[row];
        std::vector<float> u (n);
        for (size_t j = 0; j < n; ++j)
            u[j] = c.scale * x[pos + j];

        FourStepOnePole f (h, c.b, c.scale);
        if (pair)
        {
            FourStepOnePole e (g, c.b, c.scale);
            FourStepOnePole::runPair (f, u.data(), y.data() + pos, e, u.data(), other.data() + pos, (int) n);
        }
        else if (n == 1)
        {
            y[pos] = f.step (u[0]);
        }
        else
        {
            f.run (u.data(), y.data() + pos, (int) n);
        }

        pos += n;
        while (row + 1 < rows.size() && rows[row + 1].from <= pos)
            ++row;
    }

    if (pair)
    {
        EXPECT_EQ (y, other);
    }
    return y;
}

std::vector<float> fourStepNoise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}
} // namespace

TEST (FourStepOnePole, FollowsTheRecursionWithinRoundingAndGivesTheSameBitsForAnySplit)
{
    // Low-passes from near DC to near Nyquist, a high b that rings long, a negative b; and
    // coefficient changes in the middle (the form must carry the state across exactly).
    const std::vector<std::vector<PoleCoefficients>> tables {
        { { 0, 0.5f, 0.25f } },
        { { 0, 0.999f, 0.0005f } },
        { { 0, -0.6f, 0.8f } },
        { { 0, 0.9f, 0.05f }, { 1001, 0.2f, 0.4f }, { 1002, 0.7f, 0.15f }, { 2500, 0.95f, 0.025f } },
    };
    const auto x = fourStepNoise (5000, 3);

    for (size_t t = 0; t < tables.size(); ++t)
    {
        const auto exact = recursionInDouble (x, tables[t]);
        const auto whole = fourStepInStretches (x, tables[t], { 4096 }, false);

        // No further from the exact recursion than a few times the plain float recursion's own
        // rounding (which grows as 1 / (1 - |b|)), plus 1e-7 of the output's scale.
        double largest = 0.0, plainLargest = 0.0, scale = 0.0;
        float plain = 0.0f;
        size_t row = 0;
        for (size_t k = 0; k < x.size(); ++k)
        {
            while (row + 1 < tables[t].size() && tables[t][row + 1].from <= k)
                ++row;
            plain = tables[t][row].b * plain + tables[t][row].scale * x[k];
            largest = std::max (largest, std::abs ((double) whole[k] - exact[k]));
            plainLargest = std::max (plainLargest, std::abs ((double) plain - exact[k]));
            scale = std::max (scale, std::abs (exact[k]));
        }
        EXPECT_LE (largest, 4.0 * plainLargest + 1.0e-7 * scale) << t;

        for (const auto& split : std::vector<std::vector<int>> { { 1 }, { 3 }, { 4 }, { 5, 1, 64 }, { 7, 2, 128, 33 } })
        {
            EXPECT_EQ (fourStepInStretches (x, tables[t], split, false), whole) << t << " split " << split.size();
            EXPECT_EQ (fourStepInStretches (x, tables[t], split, true), whole) << t << " pair, split " << split.size();
        }
    }
}

TEST (FourStepOnePole, ARestartedHistoryStepsExactlyAsTheOneStepForm)
{
    // After new coefficients (or a restart from a given state) the next single step is b y + u,
    // rounded once each, as the plain recursion computes it.
    FourStepOnePole::History h;
    h.restart (0.3f);
    for (auto [b, u] : { std::pair { 0.7f, 0.11f }, std::pair { 0.123f, -0.5f }, std::pair { -0.9f, 1.0e-3f } })
    {
        const auto before = h.last();
        const auto y = FourStepOnePole (h, b, b * 2.0f).step (u); // new coefficients every step
        EXPECT_EQ (y, b * before + u);
    }
}

TEST (FourStepOnePole, DamagedInputStaysInItsOwnSamplesAfterARestart)
{
    // A NaN poisons the recursion as it would the one-step form; restarting from 0 clears it.
    FourStepOnePole::History h;
    std::vector<float> u (40, 0.5f), y (40);
    u[10] = std::numeric_limits<float>::quiet_NaN();
    FourStepOnePole (h, 0.5f, 1.0f).run (u.data(), y.data(), 40);
    EXPECT_TRUE (std::isfinite (y[9]));
    EXPECT_TRUE (std::isnan (y[39]));

    h.restart (0.0f);
    std::fill (u.begin(), u.end(), 1.0f);
    FourStepOnePole (h, 0.5f, 1.0f).run (u.data(), y.data(), 40);
    EXPECT_NEAR (y[39], 2.0f, 1.0e-6f); // settles at u / (1 - b)
}
