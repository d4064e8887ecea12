// Matched EQ figures: one FilterMatched per sample, and the drum EQ's five-band stereo chain over
// 128-sample blocks.
#include "BenchRegistry.h"
#include "effects/modelling/include_DeruvivurIZE.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
using vantrel::bench::bestOf;
using vantrel::bench::threadSeconds;
} // namespace

VANTREL_BENCH ("filtermatched")
{
    using namespace DeruvivurIZE::KelvaneDSP;
    // With 20000 blocks of 128 samples, each timed run covers 2,560,000 samples, and the printed
    // nanosecond figures divide a run's seconds by that count.
    constexpr int blockSize = 128;
    constexpr int blocks = 20000;

    // Left is a sine and right a cosine at different rates, both at 0.5 amplitude, so the two
    // channels carry different signals that stay well below full scale.
    std::vector<float> left (blockSize), right (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        left[(size_t) i] = 0.5f * (float) std::sin (0.05 * i);
        right[(size_t) i] = 0.5f * (float) std::cos (0.031 * i);
    }

    // One filter, one sample at a time.
    FilterMatched single (6, 2500.0f, 1.0f, 4.0f);
    single.reset (48000.0f);
    // The result of each timed run is stored here so that the filter calls are not discarded as
    // unused work.
    volatile float sink = 0.0f;
    const auto singleSeconds = bestOf (5, [&] {
        float acc = 0.0f;
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < blockSize; ++i)
                acc += single.process (left[(size_t) i]);
        sink = acc;
    });
    std::printf ("filtermatched: FilterMatched::process %.2f ns per sample\n",
                 singleSeconds * 1e9 / ((double) blocks * blockSize));

    // Five bands (low shelf, three peaks, high shelf), each a stereo pair, as the drum EQ runs them.
    std::vector<std::unique_ptr<StereoProcessor<FilterMatched>>> bands;
    // Kinds, frequencies and the gain rule pair up by band index: even bands (0, 2, 4) get +3 dB
    // and odd bands get -4 dB, all with Q 0.8.
    const int kinds[] = { 7, 6, 6, 6, 8 };
    const float frequencies[] = { 80.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f };
    for (int b = 0; b < 5; ++b)
    {
        bands.push_back (std::make_unique<StereoProcessor<FilterMatched>>());
        // Every filter in the band gets identical settings and is reset at 48 kHz before any
        // timing.
        for (auto* f : bands.back()->processors)
        {
            f->setParameter (FilterMatched::kindParameter, (float) kinds[b]);
            f->setParameter (FilterMatched::frequencyParameter, frequencies[b]);
            f->setParameter (FilterMatched::qParameter, 0.8f);
            f->setParameter (FilterMatched::gainParameter, b % 2 == 0 ? 3.0f : -4.0f);
            f->reset (48000.0f);
        }
    }

    std::vector<float> l (blockSize), r (blockSize);
    const auto chainSeconds = bestOf (5, [&] {
        for (int b = 0; b < blocks; ++b)
        {
            // The input is restored for every block, so the chain always filters the same test
            // signal rather than its own output; only the filter state carries over between
            // blocks.
            std::copy (left.begin(), left.end(), l.begin());
            std::copy (right.begin(), right.end(), r.begin());
            for (auto& band : bands)
            {
                // The first filter takes the left channel and the last takes the right, and each
                // channel runs through a whole block before the other.
                auto* fl = band->processors.getFirst();
                auto* fr = band->processors.getLast();
                for (int i = 0; i < blockSize; ++i)
                    l[(size_t) i] = fl->process (l[(size_t) i]);
                for (int i = 0; i < blockSize; ++i)
                    r[(size_t) i] = fr->process (r[(size_t) i]);
            }
        }
        // Two output samples are read only to keep the chain's work live.
        sink = l[5] + r[7];
    });
    // Per-frame time divides by blocks times block size, and per-channel time divides by twice
    // that, because each frame holds one left and one right sample.
    std::printf ("filtermatched: five-band stereo chain, 128-sample blocks, %.2f ns per sample frame (%.2f ns per channel sample)\n",
                 chainSeconds * 1e9 / ((double) blocks * blockSize),
                 chainSeconds * 1e9 / ((double) blocks * blockSize * 2));
    (void) sink;
}
