#include "NonLinearBasicStereo.h"

#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
void NonLinearBasicStereo::reset (float newSampleRate)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;
    left.reset (newSampleRate);
    right.reset (newSampleRate);
}

void NonLinearBasicStereo::setBias (float b)
{
    // The smoothers take the raw value up at the next block (NonLinearBasic::takeTargets).
    left.bias = b;
    right.bias = b;
}

void NonLinearBasicStereo::setGrid (float g)
{
    left.grid = g;
    right.grid = g;
}

void NonLinearBasicStereo::process (float* leftSamples, float* rightSamples, int n) noexcept
{
    if (leftSamples == nullptr || n <= 0)
        return;

    const auto l = left.beginBlock();

    if (rightSamples == nullptr)
    {
        for (int i = 0; i < n; ++i)
            leftSamples[i] = left.processWith (leftSamples[i], l);
        return;
    }

    // Two independent chains in one loop, so each fills the other's waits.
    const auto r = right.beginBlock();
    for (int i = 0; i < n; ++i)
    {
        leftSamples[i] = left.processWith (leftSamples[i], l);
        rightSamples[i] = right.processWith (rightSamples[i], r);
    }
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
