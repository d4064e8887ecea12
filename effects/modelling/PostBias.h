// Scales the positive half-wave only.
#pragma once

#include "SingleSampleProcess.h"

#include <atomic>
#include <cmath>

namespace DeruvivurIZE::KelvaneDSP
{
/** out = x bias for x > 0, else x. Default bias 1 (the identity); the bias is kept in
    [-1000, 1000], NaN ignored. */
class PostBias : public SingleSampleProcess
{
public:
    /** The index of `setParameter`. */
    enum Parameter
    {
        biasParameter = 0
    };

    /** One sample. [audio] no allocation. */
    float process (float x) override
    {
        return x > 0.0f ? x * bias.load (std::memory_order_relaxed) : x;
    }

    /** 0: the bias. [any] */
    void setParameter (int index, float value) override
    {
        if (index == biasParameter && ! std::isnan (value))
            bias.store (juce::jlimit (-1000.0f, 1000.0f, value), std::memory_order_relaxed);
    }
    using SingleSampleProcess::setParameter;

    float getBias() const noexcept { return bias.load (std::memory_order_relaxed); }

private:
    std::atomic<float> bias { 1.0f };
};
} // namespace DeruvivurIZE::KelvaneDSP
