/*
 * Checks SwitchableDelay<float>, a circular delay that keeps an integer-reading line and an
 * interpolating line and uses the interpolated flag to choose which one write and read use. The
 * tests cover how the buffer is sized from a requested maximum and what read(t) returns: t = 0 is
 * the last write. They also cover how positions that are fractional, negative, NaN or too large
 * are handled, and what clear and resizing do to contents and the write position.
 */
#include "effects/SwitchableDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ZoziDazu::SwitchableDelay;

TEST (SwitchableDelay, SizesToTheNextPowerOfTwo)
{
    // The size is the smallest power of two at or above the request, with 2 as the floor. For
    // example, 4410 gives 8192, 4096 stays 4096, 4097 doubles to 8192, and 0 or 1 give 2.
    struct Case { size_t request, size; };
    // A tenth of a second at 44.1, 48, 88.2 and 96 kHz, and the small ends.
    for (auto c : { Case { 4410, 8192 }, Case { 4800, 8192 }, Case { 8820, 16384 }, Case { 9600, 16384 },
                    Case { 4096, 4096 }, Case { 4097, 8192 }, Case { 3, 4 }, Case { 1, 2 }, Case { 0, 2 } })
    {
        SwitchableDelay<float> d;
        d.setMaximumDelayInSamples (c.request);
        EXPECT_EQ (d.getSize(), c.size) << c.request;
        EXPECT_TRUE (d.isReady());
    }
}

TEST (SwitchableDelay, ResizingStartsFromSilence)
{
    SwitchableDelay<float> d;
    d.setMaximumDelayInSamples (64);
    for (int i = 0; i < 100; ++i)
        d.write (1.0f);

    // Asking again for the same size still empties the buffer, so the 100 writes of 1 must not
    // survive.
    d.setMaximumDelayInSamples (64);
    for (float t = 0; t < 63; t += 1.0f)
        ASSERT_EQ (d.read (t), 0.0f) << t;
}

TEST (SwitchableDelay, ReadAtTReturnsTheSampleWrittenTPlusOneWritesAgo)
{
    for (bool interpolated : { true, false })
    {
        SwitchableDelay<float> d;
        d.interpolated = interpolated;
        d.setMaximumDelayInSamples (256);

        // Writes 1, 2, 3, ... so the sample written k writes ago (k >= 1) is count + 1 - k.
        for (int count = 1; count <= 600; ++count)
        {
            d.write ((float) count);
            for (int t : { 0, 1, 7, 100, 200 })
            {
                // Skips positions that would reach back before the first write, where the buffer
                // still holds its initial zeros.
                if (count > t + 1)
                {
                    ASSERT_EQ (d.read ((float) t), (float) (count - t)) << interpolated << " t " << t;
                }
            }
        }
    }
}

TEST (SwitchableDelay, InterpolatedReadIsLinearBetweenNeighbours)
{
    SwitchableDelay<float> d;
    // The flag is left as constructed, and the ramp values come back through readInterpolated. So
    // these writes fill the interpolating line.
    d.setMaximumDelayInSamples (128);
    for (int n = 0; n < 200; ++n)
        d.write (0.5f * (float) n);

    // On a ramp, linear interpolation is exact: t samples behind the last write (value 99.5).
    for (float t : { 0.0f, 0.25f, 3.5f, 10.75f, 60.125f })
        EXPECT_FLOAT_EQ (d.readInterpolated (t), 99.5f - 0.5f * t) << t;
}

TEST (SwitchableDelay, IntegerReadTruncatesThePosition)
{
    SwitchableDelay<float> d;
    d.interpolated = false;
    d.setMaximumDelayInSamples (64);
    for (int n = 1; n <= 50; ++n)
        d.write ((float) n);

    // The last write is 50, so position 2 holds 48.
    EXPECT_EQ (d.read (2.0f), 48.0f);
    // 2.9 truncates to 2 and still gives 48, not the 47 that rounding up to 3 would give.
    EXPECT_EQ (d.read (2.9f), 48.0f);
}

TEST (SwitchableDelay, AnyReadPositionStaysInsideTheBuffer)
{
    for (bool interpolated : { true, false })
    {
        SwitchableDelay<float> d;
        d.interpolated = interpolated;
        d.setMaximumDelayInSamples (32);
        for (int n = 1; n <= 40; ++n)
            d.write ((float) n); // the buffer holds 9 .. 40

        const auto inf = std::numeric_limits<float>::infinity();
        // Covers negatives, both infinities, NaN, the last two in-range positions and a huge
        // value. Each must return a sample that is stored, never memory outside the buffer.
        for (float t : { -5.0f, -inf, std::numeric_limits<float>::quiet_NaN(), 31.0f, 32.0f, 1.0e9f, inf })
        {
            const auto v = d.read (t);
            EXPECT_TRUE (v >= 9.0f && v <= 40.0f) << interpolated << " t " << t << " gave " << v;
        }

        // Negative and NaN positions read the newest sample; positions past the end the oldest.
        EXPECT_EQ (d.read (-3.0f), 40.0f);
        EXPECT_EQ (d.read (std::numeric_limits<float>::quiet_NaN()), 40.0f);
        // Past the end the two lines stop one sample apart: the integer read gives the oldest
        // sample 9, the interpolated read gives 10.
        EXPECT_EQ (d.read (1.0e9f), interpolated ? 10.0f : 9.0f);
    }
}

TEST (SwitchableDelay, ClearZeroesButKeepsTheWritePosition)
{
    SwitchableDelay<float> d;
    d.setMaximumDelayInSamples (16);
    for (int n = 1; n <= 5; ++n)
        d.write ((float) n);

    // clear zeroes every stored sample but keeps the write index.
    d.clear();
    for (float t = 0; t < 15; t += 1.0f)
        ASSERT_EQ (d.read (t), 0.0f);

    d.write (7.0f);
    EXPECT_EQ (d.read (0.0f), 7.0f);
    // After one write, position 1 is zero and not the 5 written before clear, so the index kept
    // moving from where it was.
    EXPECT_EQ (d.read (1.0f), 0.0f);
}

TEST (SwitchableDelay, TheFlagSelectsOneOfTwoLines)
{
    SwitchableDelay<float> d;
    d.setMaximumDelayInSamples (16);
    d.interpolated = false;
    d.write (3.0f);

    EXPECT_EQ (d.readInteger (0.0f), 3.0f);
    // With the flag false, write filled only the integer line.
    EXPECT_EQ (d.readInterpolated (0.0f), 0.0f); // the interpolating line was not written
}
