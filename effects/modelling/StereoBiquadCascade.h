// Second-order sections in series, run per block on a left and a right channel together.
#pragma once

#include "Filter.h"
#include "ParameterHandover.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Up to `maximumSections` biquads in series, each
        H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
    in transposed direct form II (its state update written without waiting for y, see the
    kernel) and double precision. Both channels run through the same
    coefficients in neighbouring lanes, and the sections run staggered: while section s takes
    sample t, section s + 1 takes sample t - 1, so two sections share one wide vector and no
    section waits for the one before it within a step. The design is read once per block.

    A design is built from `Filter` designs on the designing thread (`addSection`) and handed to
    `process` through a ParameterHandover; the state stays when a new design arrives. A
    non-finite input sample is taken as 0; a state that leaves the usable range (a huge input got
    in) restarts the cascade from silence at the end of the block, and outputs beyond that range
    come out as 0.

    Threads: `Design` building and `setDesign` on the designing thread (message thread, or
    prepare); `clear` while no audio runs; `process` on the audio thread.
*/
class StereoBiquadCascade
{
public:
    static constexpr int maximumSections = 10;

    /** One section: the shared normalised biquad coefficients. */
    using Section = BiquadCoefficients;

    /** The sections in processing order. */
    struct Design
    {
        Section sections[maximumSections] {};
        int numSections = 0;

        /** Appends the biquad equal to a `Filter` design; false when full. [any] */
        bool addSection (const Filter::Coefficients& k) noexcept
        {
            if (numSections >= maximumSections)
                return false;

            sections[numSections++] = sectionOf (k);
            return true;
        }

        /** Appends a section as it is; false when full. [any] */
        bool addSection (const Section& s) noexcept
        {
            if (numSections >= maximumSections)
                return false;

            sections[numSections++] = s;
            return true;
        }
    };

    /** The transfer function of a `Filter` design as one biquad. The trapezoidal state-variable
        section with g = tan (pi f / fs), k = 1/Q and output m0 x + m1 bp + m2 lp is the bilinear
        transform of (m0 (s^2 + k s + 1) + m1 s + m2) / (s^2 + k s + 1) with s = (1/g)(1 - z^-1)/(1 + z^-1);
        multiplied through by g^2 (1 + z^-1)^2 it reads
            num = m0 D + m1 g (1 - z^-2) + m2 g^2 (1 + z^-1)^2,
            D   = (1 - z^-1)^2 + k g (1 - z^-2) + g^2 (1 + z^-1)^2. [any] */
    static Section sectionOf (const Filter::Coefficients& k) noexcept
    {
        if (k.structure != Filter::Structure::stateVariable)
            return k.biquad;

        const auto& v = k.stateVariable;
        const auto g = v.g, g2 = v.g * v.g, kg = v.k * v.g;
        const double d0 = 1.0 + kg + g2, d1 = -2.0 + 2.0 * g2, d2 = 1.0 - kg + g2;
        const double n0 = k.m0 * d0 + k.m1 * g + k.m2 * g2;
        const double n1 = k.m0 * d1 + 2.0 * k.m2 * g2;
        const double n2 = k.m0 * d2 - k.m1 * g + k.m2 * g2;
        return { n0 / d0, n1 / d0, n2 / d0, d1 / d0, d2 / d0 };
    }

    StereoBiquadCascade() { handover.setAll ({}); }

    /** Hands a design to the audio thread; the state stays. [message or loader] one writer at a time, no allocation. */
    void setDesign (const Design& d) noexcept
    {
        auto checked = d;
        checked.numSections = juce::jlimit (0, maximumSections, d.numSections);
        handover.publish (checked);
    }

    /** Makes a design current at once, for construction and prepare. [message or loader, audio suspended] */
    void setDesignNow (const Design& d) noexcept
    {
        auto checked = d;
        checked.numSections = juce::jlimit (0, maximumSections, d.numSections);
        handover.setAll (checked);
    }

    /** Zeroes the state of both channels. [message or loader, audio suspended] */
    void clear() noexcept
    {
        std::memset (z1, 0, sizeof (z1));
        std::memset (z2, 0, sizeof (z2));
    }

    /** Filters n samples of left and, when not null, right in place. With right null the right
        channel's state is left as it was. [audio] no allocation. */
    void process (float* left, float* right, int n) noexcept
    {
        const auto& d = handover.read();
        if (left == nullptr || n <= 0 || d.numSections <= 0)
            return;

        const Lanes savedZ1 = right == nullptr ? rightLane (z1) : Lanes {};
        const Lanes savedZ2 = right == nullptr ? rightLane (z2) : Lanes {};

        runKernel (d, left, right, n);

        // A huge input can drive the state out of range; start again from silence.
        bool usable = true;
        for (int s = 0; s < d.numSections; ++s)
            for (int lane = 0; lane < 2; ++lane)
                usable = usable && std::abs (z1[s][lane]) < limit && std::abs (z2[s][lane]) < limit;
        if (! usable)
            clear();

        if (right == nullptr)
            restoreRightLane (savedZ1, savedZ2);
    }

    /** The design `process` uses, for tests. [audio] */
    const Design& currentDesign() noexcept { return handover.read(); }

    /** Set: the block kernel runs its baseline build even where the processor has wide
        registers; both builds give the same bits, and tests compare them. [any] */
    static inline std::atomic<bool> narrowKernelForTests { false };

private:
    using Pair = double __attribute__ ((vector_size (16)));
    struct Lanes
    {
        double values[maximumSections] {};
    };

    static constexpr double limit = 1.0e30;

    Lanes rightLane (const Pair (&z)[maximumSections]) const noexcept
    {
        Lanes l;
        for (int s = 0; s < maximumSections; ++s)
            l.values[s] = z[s][1];
        return l;
    }

    void restoreRightLane (const Lanes& a, const Lanes& b) noexcept
    {
        for (int s = 0; s < maximumSections; ++s)
        {
            z1[s][1] = a.values[s];
            z2[s][1] = b.values[s];
        }
    }

    /** Runs every section over the block, right null: mono (the right lane takes zeros). */
    void runKernel (const Design& d, float* left, float* right, int n) noexcept;

    ParameterHandover<Design> handover;
    Pair z1[maximumSections] {};
    Pair z2[maximumSections] {};
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
