// The staggered block cascade against the earlier per-sample loop kept here, over section counts,
// designs, block splits, mono blocks between stereo ones and bad input, in the wide and the
// baseline build of the kernel. The block cascade writes its state update without waiting for the
// output (the same filter, rounded differently in double precision), so the two agree within a
// stated tolerance, and the wide and baseline builds agree to the bit.
#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using DeruvivurIZE::KelvaneDSP::Filter;
using DeruvivurIZE::KelvaneDSP::StereoBiquadCascade;

namespace
{
/** The earlier cascade: every section per sample, both channels in the lanes of one pair. */
struct EarlierCascade
{
    using Pair = double __attribute__ ((vector_size (16)));
    using Mask = long long __attribute__ ((vector_size (16)));
    static constexpr int maximumSections = StereoBiquadCascade::maximumSections;
    static constexpr double limit = 1.0e30;

    StereoBiquadCascade::Design d;
    Pair z1[maximumSections] {};
    Pair z2[maximumSections] {};

    template <bool stereo>
    void run (float* left, float* right, int n)
    {
        const int count = d.numSections;
        for (int i = 0; i < n; ++i)
        {
            const Pair zero {}, big { limit, limit };
            Pair x { (double) left[i], stereo ? (double) right[i] : 0.0 };
            x = (x * zero == zero) ? x : zero;
            for (int s = 0; s < count; ++s)
            {
                const auto& k = d.sections[s];
                const Pair b0 { k.b0, k.b0 }, b1 { k.b1, k.b1 }, b2 { k.b2, k.b2 }, a1 { k.a1, k.a1 }, a2 { k.a2, k.a2 };
                const Pair y = b0 * x + z1[s];
                z1[s] = b1 * x - a1 * y + z2[s];
                z2[s] = b2 * x - a2 * y;
                x = y;
            }
            const Mask inRange = (x < big) & (x > -big);
            x = inRange ? x : zero;
            left[i] = (float) x[0];
            if (stereo)
                right[i] = (float) x[1];
        }
    }

    void process (float* left, float* right, int n)
    {
        if (left == nullptr || n <= 0 || d.numSections <= 0)
            return;
        double savedZ1[maximumSections], savedZ2[maximumSections];
        for (int s = 0; s < maximumSections; ++s)
        {
            savedZ1[s] = z1[s][1];
            savedZ2[s] = z2[s][1];
        }
        if (right != nullptr)
            run<true> (left, right, n);
        else
            run<false> (left, left, n);

        bool usable = true;
        for (int s = 0; s < d.numSections; ++s)
            for (int lane = 0; lane < 2; ++lane)
                usable = usable && std::abs (z1[s][lane]) < limit && std::abs (z2[s][lane]) < limit;
        if (! usable)
            for (int s = 0; s < maximumSections; ++s)
                z1[s] = z2[s] = Pair {};

        if (right == nullptr)
            for (int s = 0; s < maximumSections; ++s)
            {
                z1[s][1] = savedZ1[s];
                z2[s][1] = savedZ2[s];
            }
    }
};

/** Ten sections of every kind the tape and the emphasis use, and one that grows without bound. */
StereoBiquadCascade::Design cascadeBeforeAfterDesign (double fs, int count, bool unstable)
{
    const float designs[][4] { { 5, 50.0f, 0.8f, 0.0f },      { 6, 31.062f, 0.66723f, 3.388505f },
                               { 10, 8.324f, 0.7f, 0.0f },    { 6, 92.103f, 0.514995f, -0.402531f },
                               { 0, 14718.76f, 0.7f, 0.0f },  { 6, 5578.77f, 0.7f, -0.358987f },
                               { 6, 26.7f, 0.3f, -2.0f },     { 8, 6409.07f, 0.5f, -12.0f },
                               { 6, 831.556f, 1.0f, 0.155113f }, { 13, 6409.07f, 0.5f, 12.0f } };
    StereoBiquadCascade::Design d;
    for (int s = 0; s < count; ++s)
    {
        const auto* f = designs[s];
        Filter filter ((int) f[0], f[1], f[2], f[3]);
        filter.reset ((float) fs);
        d.addSection (filter.designed());
    }
    if (unstable)
        d.sections[count / 2] = { 1.0, 0.3, 0.1, -2.2, 1.3 };
    return d;
}

std::vector<float> cascadeBeforeAfterSignal (int n, unsigned seed, bool bad)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = u (rng);
    if (bad)
    {
        const float special[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-42f, 0.0f };
        for (size_t k = 0; k < x.size(); k += 97)
            x[k] = special[(k / 97) % 7];
    }
    return x;
}

/** Bits of a float, so NaNs compare too. */
std::vector<uint32_t> cascadeBits (const std::vector<float>& x)
{
    std::vector<uint32_t> b (x.size());
    std::memcpy (b.data(), x.data(), x.size() * sizeof (float));
    return b;
}

/** Largest difference allowed per sample: 1e-6 of the sample's size (-120 dB), with a floor of
    1e-9 for samples near silence. Only double-precision rounding separates the two forms, which
    after the rounding to single precision leaves at most a step of the last bit (6e-8 relative);
    the low sections (4 to 50 Hz, poles within 1e-3 of the unit circle) lift that rounding by up
    to 1e6, still far below the floor. Far below anything audible. */
bool cascadeWithinTolerance (float ours, float earlier)
{
    // A sample the cascade never saw (the right channel of a mono block) keeps its input.
    if (std::memcmp (&ours, &earlier, sizeof ours) == 0)
        return true;
    if (std::isnan (ours) || std::isnan (earlier))
        return false;
    // Near the cut-off for a runaway state (1e30) either side may cut first; both are huge.
    if (std::abs (earlier) > 1.0e25f || std::abs (ours) > 1.0e25f)
        return std::abs (ours) < 1.0e30f;
    return std::abs ((double) ours - (double) earlier) <= 1.0e-6 * std::abs ((double) earlier) + 1.0e-9;
}

/** Index of the first sample outside the tolerance, or -1. */
int firstCascadeDeparture (const std::vector<float>& ours, const std::vector<float>& earlier)
{
    for (size_t i = 0; i < ours.size(); ++i)
        if (! cascadeWithinTolerance (ours[i], earlier[i]))
            return (int) i;
    return -1;
}

/** Runs the signal through the cascade in blocks of 0 to 200 samples, some of them mono or empty. */
void runCascadeBlocks (StereoBiquadCascade& c, std::vector<float>& l, std::vector<float>& r, unsigned seed)
{
    const int n = (int) l.size();
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> length (0, 200), kind (0, 9);
    for (int start = 0; start < n;)
    {
        const int m = std::min (n - start, length (rng) < 20 ? length (rng) % 8 : length (rng));
        const int k = kind (rng);
        c.process (k == 1 && m == 0 ? nullptr : l.data() + start, k == 0 ? nullptr : r.data() + start, m);
        start += m;
    }
}

struct NarrowCascadeKernel
{
    explicit NarrowCascadeKernel (bool on) { StereoBiquadCascade::narrowKernelForTests = on; }
    ~NarrowCascadeKernel() { StereoBiquadCascade::narrowKernelForTests = false; }
};
} // namespace

TEST (StereoBiquadCascadeBeforeAfter, EveryCountSplitAndChannelLayoutStaysWithinToleranceOfTheEarlierLoop)
{
    for (bool narrow : { false, true })
        for (double fs : { 44100.0, 48000.0, 192000.0 })
            for (int count = 0; count <= StereoBiquadCascade::maximumSections; ++count)
                for (bool bad : { false, true })
                {
                    const NarrowCascadeKernel kernel (narrow);
                    const bool unstable = bad && count > 0;
                    const auto design = cascadeBeforeAfterDesign (fs, count, unstable);
                    StereoBiquadCascade ours;
                    ours.setDesignNow (design);
                    EarlierCascade earlier;
                    earlier.d = design;

                    const int n = 6000;
                    auto l1 = cascadeBeforeAfterSignal (n, (unsigned) (count + 1), bad);
                    auto r1 = cascadeBeforeAfterSignal (n, (unsigned) (count + 100), bad);
                    auto l2 = l1, r2 = r1;

                    // Blocks of 1 to 200 samples, the odd one mono, a few empty or null.
                    std::mt19937 rng ((unsigned) count * 7u + 3u);
                    std::uniform_int_distribution<int> length (0, 200), kind (0, 9);
                    for (int start = 0; start < n;)
                    {
                        const int m = std::min (n - start, length (rng) < 20 ? length (rng) % 8 : length (rng));
                        const int k = kind (rng);
                        float* rightOurs = k == 0 ? nullptr : r1.data() + start;
                        float* rightEarlier = k == 0 ? nullptr : r2.data() + start;
                        float* leftOurs = k == 1 && m == 0 ? nullptr : l1.data() + start;
                        float* leftEarlier = k == 1 && m == 0 ? nullptr : l2.data() + start;
                        ours.process (leftOurs, rightOurs, m);
                        earlier.process (leftEarlier, rightEarlier, m);
                        start += m;
                    }

                    const auto trace = ::testing::Message() << "narrow " << narrow << ", " << fs << " Hz, " << count
                                                            << " sections, bad input " << bad;
                    if (count == 0)
                    {
                        // No sections: the input passes untouched, as before.
                        ASSERT_EQ (cascadeBits (l1), cascadeBits (l2)) << trace;
                        ASSERT_EQ (cascadeBits (r1), cascadeBits (r2)) << trace;
                        continue;
                    }
                    const auto atLeft = firstCascadeDeparture (l1, l2), atRight = firstCascadeDeparture (r1, r2);
                    ASSERT_EQ (atLeft, -1) << trace << ": " << l1[(size_t) std::max (0, atLeft)] << " vs "
                                           << l2[(size_t) std::max (0, atLeft)];
                    ASSERT_EQ (atRight, -1) << trace << ": " << r1[(size_t) std::max (0, atRight)] << " vs "
                                            << r2[(size_t) std::max (0, atRight)];
                    // The left channel went through every block (the right one skips the mono ones).
                    if (count > 0)
                    {
                        for (float v : l1)
                            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 1.0e30f) << trace;
                    }
                }
}

TEST (StereoBiquadCascadeBeforeAfter, WideAndBaselineBuildsGiveTheSameBits)
{
    for (double fs : { 8000.0, 48000.0, 192000.0 })
        for (int count = 1; count <= StereoBiquadCascade::maximumSections; ++count)
            for (bool bad : { false, true })
            {
                const auto design = cascadeBeforeAfterDesign (fs, count, bad);
                std::vector<float> outputs[2][2];
                for (bool narrow : { false, true })
                {
                    const NarrowCascadeKernel kernel (narrow);
                    StereoBiquadCascade c;
                    c.setDesignNow (design);
                    auto l = cascadeBeforeAfterSignal (5000, (unsigned) count + 7u, bad);
                    auto r = cascadeBeforeAfterSignal (5000, (unsigned) count + 70u, bad);
                    runCascadeBlocks (c, l, r, (unsigned) count);
                    outputs[narrow ? 1 : 0][0] = l;
                    outputs[narrow ? 1 : 0][1] = r;
                }
                ASSERT_EQ (cascadeBits (outputs[0][0]), cascadeBits (outputs[1][0])) << fs << " Hz, " << count;
                ASSERT_EQ (cascadeBits (outputs[0][1]), cascadeBits (outputs[1][1])) << fs << " Hz, " << count;
            }
}
