// Helpers for the dynamics tests, taken from the shared measuring and block-split kit.
#pragma once

#include "support/BlockSplit.h"
#include "support/Measure.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace dyntest
{
using vantrel::test::allFinite;
using vantrel::test::makeBuffer;
using vantrel::test::noise;
using vantrel::test::pi;
using vantrel::test::prewarpedS;
using vantrel::test::processInBlocks;
using vantrel::test::projection;
using vantrel::test::prototype;
using vantrel::test::Response;
using vantrel::test::sine;
using vantrel::test::toDb;
using vantrel::test::wholePeriods;

inline std::vector<float> channelOf (const juce::AudioBuffer<float>& b, int channel)
{
    return std::vector<float> (b.getReadPointer (channel), b.getReadPointer (channel) + b.getNumSamples());
}
} // namespace dyntest
