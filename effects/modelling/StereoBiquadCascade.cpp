// The cascade's block kernel: sections staggered by one sample, two sections per wide vector.
#include "FastMath.h"
#include "KernelClones.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace CascadeKernel
{
using FastMath::Pair;
using FastMath::PairMask;
// Lanes: left and right of section 2g, then left and right of section 2g + 1.
using FastMath::Quad;
using FastMath::QuadMask;

constexpr double limit = 1.0e30;

/**
    Step t feeds input sample t to section 0 while section s works on sample t - s, taking what
    section s - 1 gave in step t - 1; the last section's result is output sample t - (N - 1).
    Each section runs the transposed direct form with y substituted into the state update,
        y = b0 x + s1,   s1' = (b1 - a1 b0) x + s2 - a1 s1,   s2' = (b2 - a2 b0) x - a2 s1,
    the same filter as s1' = b1 x - a1 y + s2, s2' = b2 x - a2 y, but the state no longer waits
    for y: a step's longest chain is a product and a sum instead of four operations. The output
    differs from the plain form only by double-precision rounding (below 1e-6 of the signal
    after the rounding to single precision). The first and last N - 1 steps of a block only update the
    sections that hold a sample of this block; so the block ends with every sample through every
    section and the state as the plain loop leaves it. An odd N has an idle last lane pair (zero
    coefficients) whose state is thrown away.
*/
template <size_t N, bool stereo>
struct Staggered
{
    static constexpr size_t G = (N + 1) / 2;

    Quad b0[G], k1[G], k2[G], a1[G], a2[G], s1[G], s2[G], y[G];
    float* left;
    float* right;
    int n;

    forcedinline Staggered (const BiquadCoefficients* k, const Pair* z1, const Pair* z2, float* l, float* r, int count) noexcept
        : left (l), right (r), n (count)
    {
        for (size_t g = 0; g < G; ++g)
        {
            const auto& p = k[2 * g];
            const bool second = 2 * g + 1 < N;
            const BiquadCoefficients q = second ? k[2 * g + 1] : BiquadCoefficients { 0.0, 0.0, 0.0, 0.0, 0.0 };
            const Pair zero {};
            const Pair u1 = second ? z1[2 * g + 1] : zero, u2 = second ? z2[2 * g + 1] : zero;
            const double pk1 = p.b1 - p.a1 * p.b0, pk2 = p.b2 - p.a2 * p.b0;
            const double qk1 = q.b1 - q.a1 * q.b0, qk2 = q.b2 - q.a2 * q.b0;
            b0[g] = Quad { p.b0, p.b0, q.b0, q.b0 };
            k1[g] = Quad { pk1, pk1, qk1, qk1 };
            k2[g] = Quad { pk2, pk2, qk2, qk2 };
            a1[g] = Quad { p.a1, p.a1, q.a1, q.a1 };
            a2[g] = Quad { p.a2, p.a2, q.a2, q.a2 };
            s1[g] = Quad { z1[2 * g][0], z1[2 * g][1], u1[0], u1[1] };
            s2[g] = Quad { z2[2 * g][0], z2[2 * g][1], u2[0], u2[1] };
            y[g] = Quad {};
        }
    }

    forcedinline void store (Pair* z1, Pair* z2) const noexcept
    {
        for (size_t g = 0; g < G; ++g)
        {
            z1[2 * g] = Pair { s1[g][0], s1[g][1] };
            z2[2 * g] = Pair { s2[g][0], s2[g][1] };
            if (2 * g + 1 < N)
            {
                z1[2 * g + 1] = Pair { s1[g][2], s1[g][3] };
                z2[2 * g + 1] = Pair { s2[g][2], s2[g][3] };
            }
        }
    }

    template <bool edge>
    forcedinline void step (int t) noexcept
    {
        const Pair zero {};
        Pair in {};
        if (! edge || t < n)
        {
            in = Pair { (double) left[t], stereo ? (double) right[t] : 0.0 };
            // x * 0 is 0 only for finite x: NaN and infinities become 0.
            in = (in * zero == zero) ? in : zero;
        }

        Quad x[G];
        x[0] = __builtin_shufflevector (Quad { 0.0, 0.0, in[0], in[1] }, y[0], 2, 3, 4, 5);
        for (size_t g = 1; g < G; ++g)
            x[g] = __builtin_shufflevector (y[g - 1], y[g], 2, 3, 4, 5);

        for (size_t g = 0; g < G; ++g)
        {
            const Quad out = b0[g] * x[g] + s1[g];
            const Quad next1 = (k1[g] * x[g] + s2[g]) - a1[g] * s1[g];
            const Quad next2 = k2[g] * x[g] - a2[g] * s1[g];
            if (edge)
            {
                // Section s holds a sample of this block when 0 <= t - s < n.
                const auto s0 = (long long) (2 * g);
                const QuadMask section { s0, s0, s0 + 1, s0 + 1 };
                const QuadMask age = (long long) t - section;
                const QuadMask live = (age >= 0) & (age < (long long) n);
                s1[g] = live ? next1 : s1[g];
                s2[g] = live ? next2 : s2[g];
            }
            else
            {
                s1[g] = next1;
                s2[g] = next2;
            }
            y[g] = out;
        }

        const int done = t - (int) (N - 1);
        if (! edge || done >= 0)
        {
            constexpr size_t g = (N - 1) / 2, h = 2 * ((N - 1) % 2);
            Pair o { y[g][h], y[g][h + 1] };
            const Pair big { limit, limit };
            const PairMask inRange = (o < big) & (o > -big);
            o = inRange ? o : zero;
            left[done] = (float) o[0];
            if (stereo)
                right[done] = (float) o[1];
        }
    }

    forcedinline void run() noexcept
    {
        const int steps = n + (int) N - 1;
        int t = 0;
        while (t < steps)
        {
            if (t >= (int) N - 1 && t < n)
            {
                for (; t < n; ++t)
                    step<false> (t);
            }
            else
            {
                step<true> (t);
                ++t;
            }
        }
    }
};

template <size_t N, bool stereo>
forcedinline void runStaggered (const BiquadCoefficients* k, Pair* z1, Pair* z2, float* left, float* right, int n) noexcept
{
    Staggered<N, stereo> s (k, z1, z2, left, right, n);
    s.run();
    s.store (z1, z2);
}

template <bool stereo>
forcedinline void runAny (int sections, const BiquadCoefficients* k, Pair* z1, Pair* z2, float* left, float* right, int n) noexcept
{
    switch (sections)
    {
        case 1: runStaggered<1, stereo> (k, z1, z2, left, right, n); break;
        case 2: runStaggered<2, stereo> (k, z1, z2, left, right, n); break;
        case 3: runStaggered<3, stereo> (k, z1, z2, left, right, n); break;
        case 4: runStaggered<4, stereo> (k, z1, z2, left, right, n); break;
        case 5: runStaggered<5, stereo> (k, z1, z2, left, right, n); break;
        case 6: runStaggered<6, stereo> (k, z1, z2, left, right, n); break;
        case 7: runStaggered<7, stereo> (k, z1, z2, left, right, n); break;
        case 8: runStaggered<8, stereo> (k, z1, z2, left, right, n); break;
        case 9: runStaggered<9, stereo> (k, z1, z2, left, right, n); break;
        default: runStaggered<10, stereo> (k, z1, z2, left, right, n); break;
    }
}

/** One block, right null: mono. Where the build can choose by processor, this is built twice,
    once for wide registers (two sections per instruction) and once for the baseline, and the
    loader picks one; both give the same bits. */
VANTREL_KERNEL_CLONES
static void runBlock (int sections, const BiquadCoefficients* k, Pair* z1, Pair* z2, float* left, float* right, int n) noexcept
{
    if (right != nullptr)
        runAny<true> (sections, k, z1, z2, left, right, n);
    else
        runAny<false> (sections, k, z1, z2, left, right, n);
}

/** The same block in the baseline build only. */
static void runBlockNarrow (int sections, const BiquadCoefficients* k, Pair* z1, Pair* z2, float* left, float* right, int n) noexcept
{
    if (right != nullptr)
        runAny<true> (sections, k, z1, z2, left, right, n);
    else
        runAny<false> (sections, k, z1, z2, left, right, n);
}
} // namespace CascadeKernel

void StereoBiquadCascade::runKernel (const Design& d, float* left, float* right, int n) noexcept
{
    if (narrowKernelForTests.load (std::memory_order_relaxed))
        CascadeKernel::runBlockNarrow (d.numSections, d.sections, z1, z2, left, right, n);
    else
        CascadeKernel::runBlock (d.numSections, d.sections, z1, z2, left, right, n);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
