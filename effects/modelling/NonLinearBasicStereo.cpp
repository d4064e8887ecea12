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
    NonLinearBasic::processPair (left, rightSamples != nullptr ? &right : nullptr, leftSamples, rightSamples, n);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
