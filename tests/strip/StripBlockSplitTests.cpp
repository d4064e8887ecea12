// The EQ and the whole strip give the same output however the host cuts the blocks.
#include "StripTestSupport.h"
#include "support/BlockSplit.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
constexpr int signalLength = 8192;

/** Decaying stereo noise bursts every 2048 samples, louder than the compressor's threshold. */
juce::AudioBuffer<float> bursts()
{
    auto left = noise (signalLength, 0.9, 41), right = noise (signalLength, 0.7, 42);
    for (int n = 0; n < signalLength; ++n)
    {
        const auto envelope = (float) std::exp (-(double) (n % 2048) / 500.0);
        left[(size_t) n] *= envelope;
        right[(size_t) n] *= envelope;
    }
    return makeBuffer ({ left, right });
}
} // namespace

TEST (StripBlockSplits, EqGivesTheSameOutput)
{
    auto make = []
    {
        auto eq = std::make_unique<DrumEQProcessor>();
        eq->reset (stripSpec (48000.0, signalLength));
        // A low shelf, a peak and a high cut, each audible.
        for (auto [band, gain, frequency] : { std::tuple { 1, 6.0, 120.0 }, { 3, -9.0, 900.0 }, { 5, -12.0, 9000.0 } })
        {
            auto t = eq->tree.getChild (band - 1);
            setTreeProperty (t, "gain", gain);
            setTreeProperty (t, "frequency", frequency);
        }
        sendAll (*eq, eq->tree);
        eq->power = true;
        return eq;
    };
    auto process = [] (DrumEQProcessor& eq, juce::dsp::AudioBlock<float>& block)
    { eq.process (juce::dsp::ProcessContextReplacing<float> (block)); };

    EXPECT_TRUE (splitsMatchOneBlock (bursts(), blockSplits (signalLength), make, process));
}

TEST (StripBlockSplits, EqWithALoneBandGivesTheSameOutput)
{
    // One filtering band, on two channels and on one: the paths that run a band on its own.
    for (const int channels : { 2, 1 })
    {
        auto make = [channels]
        {
            auto eq = std::make_unique<DrumEQProcessor>();
            eq->reset (stripSpec (48000.0, signalLength));
            auto t = eq->tree.getChild (2);
            setTreeProperty (t, "gain", 6.0);
            sendAll (*eq, eq->tree);
            eq->power = true;
            (void) channels;
            return eq;
        };
        auto process = [channels] (DrumEQProcessor& eq, juce::dsp::AudioBlock<float>& block)
        {
            auto part = block.getSubsetChannelBlock (0, (size_t) channels);
            eq.process (juce::dsp::ProcessContextReplacing<float> (part));
        };

        EXPECT_TRUE (splitsMatchOneBlock (bursts(), blockSplits (signalLength), make, process)) << channels << " channels";
    }
}

TEST (StripBlockSplits, WholeStripWithEveryEffectGivesTheSameOutput)
{
    auto make = []
    {
        auto strip = std::make_unique<DrumBrainProcessor> ("Snare");
        strip->reset (stripSpec (48000.0, signalLength));
        configureEveryEffect (*strip);
        strip->width = 140.0f;
        strip->pan = 30.0;
        strip->panMirror.refresh();
        return strip;
    };
    auto process = [] (DrumBrainProcessor& strip, juce::dsp::AudioBlock<float>& block)
    { strip.process (juce::dsp::ProcessContextReplacing<float> (block)); };

    EXPECT_TRUE (splitsMatchOneBlock (bursts(), blockSplits (signalLength), make, process));
}
