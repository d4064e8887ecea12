// Circular delay line with a linear-interpolating read and an integer read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ZoziDazu
{
/**
    Two power-of-two circular buffers: the interpolating read uses the first, the integer read the
    second, and a caller keeps to one of them through `interpolated`.

    A read position t returns the sample written t + 1 writes earlier. Positions are limited to the
    buffer, so a read never leaves it: [0, size - 2] interpolated (the read touches t + 1 as well),
    [0, size - 1] integer.
*/
template <typename SampleType>
class SwitchableDelay
{
public:
    /** Sizes both buffers to the smallest power of two >= n (at least 2), zeroed, write indices 0.
        [message or loader, audio suspended] allocates. */
    void setMaximumDelayInSamples (size_t n)
    {
        size_t size = 2;
        while (size < n)
            size <<= 1;

        for (auto* line : { &first, &second })
        {
            line->buffer.assign (size, SampleType (0));
            line->mask = size - 1;
            line->write = 0;
        }
    }

    /** Zeroes both buffers; the write indices stay. [audio] no allocation. */
    void clear() noexcept
    {
        std::fill (first.buffer.begin(), first.buffer.end(), SampleType (0));
        std::fill (second.buffer.begin(), second.buffer.end(), SampleType (0));
    }

    /** Buffer length in samples (0 before the first sizing). [any] */
    size_t getSize() const noexcept { return first.buffer.size(); }

    /** True once both buffers hold samples. [any] */
    bool isReady() const noexcept { return ! first.buffer.empty() && ! second.buffer.empty(); }

    /** Reads the line selected by `interpolated`, t samples behind the last write. [audio] */
    SampleType read (float t) const noexcept { return interpolated ? readInterpolated (t) : readInteger (t); }

    /** Writes one sample into the line selected by `interpolated`. [audio] */
    void write (SampleType x) noexcept
    {
        auto& line = interpolated ? first : second;
        line.buffer[line.write] = x;
        line.write = (line.write + 1) & line.mask;
    }

    /** a + (b - a) r with a, b the samples t and t + 1 behind the last write. [audio] */
    SampleType readInterpolated (float t) const noexcept
    {
        const auto limit = (float) (first.buffer.size() - 2);
        t = t > 0.0f ? std::min (t, limit) : 0.0f; // also maps NaN to 0
        const auto i = (size_t) t;
        const auto r = t - (float) i;
        const auto a = first.buffer[(first.write - 1 - i) & first.mask];
        const auto b = first.buffer[(first.write - 2 - i) & first.mask];
        return a + (b - a) * r;
    }

    /** The sample trunc(t) behind the last write. [audio] */
    SampleType readInteger (float t) const noexcept
    {
        const auto limit = (float) (second.buffer.size() - 1);
        t = t > 0.0f ? std::min (t, limit) : 0.0f;
        return second.buffer[(second.write - 1 - (size_t) t) & second.mask];
    }

    bool interpolated = true;

    /** One circular buffer: `write` is where the next sample goes. */
    struct Line
    {
        std::vector<SampleType> buffer;
        size_t mask = 0;
        size_t write = 0;
    };

    /** The line `interpolated` selects, for a caller that runs a whole block on its samples with
        the same reads and writes as above. [audio] */
    Line& selectedLine() noexcept { return interpolated ? first : second; }

private:
    Line first, second;
};
} // namespace ZoziDazu
