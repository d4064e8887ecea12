// Measurements for the reverb tests: gains through the shared one-bin DFT, decay times, impulse responses.
#pragma once

#include "effects/ZoziDazuProcessor.h"
#include "support/Measure.h"

#include <cmath>
#include <complex>
#include <vector>

namespace reverbtest
{
using vantrel::test::pi;
using vantrel::test::toDb;
using vantrel::test::wholePeriodFrequency;

/** Output of a sine of frequency f through `process` (float in, float out), projected on sine
    and cosine after `settle` samples over `periods` periods: the complex gain relative to the
    input sine. f must give whole periods in the window (use wholePeriodFrequency). */
template <typename Process>
std::complex<double> measureGain (Process&& process, double f, double fs, int settle = 20000, int periods = 40)
{
    return vantrel::test::sineResponse ([&] (double x) { return (double) process ((float) x); }, f, fs, settle,
                                        (int) std::round (fs / f * periods));
}

/** Stereo buffer helpers. */
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

/** Runs the processor over the whole buffer in blocks of `blockSize` (the last one shorter). */
inline void run (ZoziDazu::ZoziDazuProcessor& p, Stereo& s, size_t blockSize = 128, size_t start = 0, size_t end = (size_t) -1)
{
    end = std::min (end, s.size());

    for (size_t pos = start; pos < end; pos += blockSize)
    {
        const auto n = std::min (blockSize, end - pos);
        float* chans[] { s.left.data() + pos, s.right.data() + pos };
        juce::dsp::AudioBlock<float> block (chans, 2, n);
        p.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

inline juce::dsp::ProcessSpec spec (double fs, juce::uint32 block = 128, juce::uint32 channels = 2)
{
    return { fs, block, channels };
}

/** Energy (sum of squares) of x over [from, to). */
inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

/** Reverberation time from an impulse response starting at `start`: Schroeder's backward
    integral, a least-squares line through its -5 dB .. -35 dB part, extended to -60 dB.
    Returns 0 when the response never reaches -35 dB. */
inline double rt60 (const std::vector<float>& h, size_t start, double fs)
{
    std::vector<double> edc (h.size() - start);
    double acc = 0.0;
    for (size_t i = h.size(); i-- > start;)
    {
        acc += (double) h[i] * h[i];
        edc[i - start] = acc;
    }

    const auto total = edc.front();
    if (total <= 0.0)
        return 0.0;

    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    bool reached = false;
    for (size_t i = 0; i < edc.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (edc[i] / total);
        if (db <= -35.0)
        {
            reached = true;
            break;
        }
        if (db <= -5.0)
        {
            const auto t = (double) i / fs;
            sx += t; sy += db; sxx += t * t; sxy += t * db;
            ++count;
        }
    }

    if (! reached || count < 2)
        return 0.0;

    const auto slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}
} // namespace reverbtest
