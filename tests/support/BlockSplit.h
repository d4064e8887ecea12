// Block-split checks: hosts cut the audio into blocks of any length, so a processor must give
// the same output, sample for sample, whatever the cut.
#pragma once

#include "Measure.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vantrel::test
{
/** Runs `fn (block)` over the buffer cut into consecutive blocks of the given lengths (cycled;
    a zero length gives an empty block). */
template <typename Fn>
void processInBlocks (juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes, Fn&& fn)
{
    int start = 0, k = 0;
    while (start < buffer.getNumSamples())
    {
        const int n = std::min (sizes[(size_t) (k++ % (int) sizes.size())], buffer.getNumSamples() - start);
        juce::dsp::AudioBlock<float> whole (buffer);
        auto block = whole.getSubBlock ((size_t) start, (size_t) n);
        fn (block);
        start += n;
    }
}

/** The cuts every split test tries for a signal of `total` samples: one sample at a time,
    mixed short, empty and long blocks, a small power of two, `maxBlock` itself, and random
    lengths up to `maxBlock`. */
inline std::vector<std::vector<int>> blockSplits (int total, int maxBlock = 512)
{
    return { { 1 },
             { 1, 127, 0, 33, 512, 7 },
             { 1, 128, 0, 61, 512, 5 },
             { 1, 128, 17, 0, 512, 3 },
             { 64 },
             { maxBlock },
             randomSplits (total, maxBlock, 7),
             randomSplits (total, 40, 8) };
}

/** `input` through a processor from `make()` (which returns it, prepared, in a unique_ptr), cut
    into blocks of the given lengths; `process (processor, block)` runs one block in place. */
template <typename Make, typename Process>
juce::AudioBuffer<float> renderInBlocks (const juce::AudioBuffer<float>& input, const std::vector<int>& sizes,
                                         Make&& make, Process&& process)
{
    auto processor = make();
    juce::AudioBuffer<float> buffer;
    buffer.makeCopyOf (input);
    processInBlocks (buffer, sizes, [&] (juce::dsp::AudioBlock<float>& block) { process (*processor, block); });
    return buffer;
}

inline std::string describeSplit (const std::vector<int>& sizes)
{
    std::string s;
    for (size_t i = 0; i < sizes.size() && i < 8; ++i)
        s += (i > 0 ? " " : "") + std::to_string (sizes[i]);
    return s + (sizes.size() > 8 ? " ..." : "");
}

/** Success when every cut in `splits` gives exactly what one block over the whole input gives,
    and that output is finite and not silent (a processor that passes nothing proves nothing). */
template <typename Make, typename Process>
::testing::AssertionResult splitsMatchOneBlock (const juce::AudioBuffer<float>& input,
                                                const std::vector<std::vector<int>>& splits, Make&& make,
                                                Process&& process)
{
    const auto whole = renderInBlocks (input, { input.getNumSamples() }, make, process);
    if (! allFinite (whole))
        return ::testing::AssertionFailure() << "one whole block gives non-finite output";
    if (whole.getMagnitude (0, whole.getNumSamples()) == 0.0f)
        return ::testing::AssertionFailure() << "one whole block gives silence";

    for (const auto& sizes : splits)
    {
        const auto split = renderInBlocks (input, sizes, make, process);
        for (int ch = 0; ch < whole.getNumChannels(); ++ch)
            for (int n = 0; n < whole.getNumSamples(); ++n)
                if (split.getSample (ch, n) != whole.getSample (ch, n))
                    return ::testing::AssertionFailure()
                           << "blocks of " << describeSplit (sizes) << ": channel " << ch << ", sample " << n << " is "
                           << split.getSample (ch, n) << ", one block gives " << whole.getSample (ch, n);
    }
    return ::testing::AssertionSuccess();
}

/** A buffer holding the given channels. */
inline juce::AudioBuffer<float> makeBuffer (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b ((int) channels.size(), (int) channels[0].size());
    for (int c = 0; c < (int) channels.size(); ++c)
        b.copyFrom (c, 0, channels[(size_t) c].data(), b.getNumSamples());
    return b;
}
} // namespace vantrel::test
