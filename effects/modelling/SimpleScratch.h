// Asymmetric gain step above a small threshold.
#pragma once

#include "SingleSampleProcess.h"

namespace DeruvivurIZE::KelvaneDSP
{
/** out = (x > 0.02 ? 1.74078 x : x) / 1.3926240310668945. Stateless. */
class SimpleScratch : public SingleSampleProcess
{
public:
    /** One sample. [any] no allocation. */
    float process (float x) override
    {
        return (x > 0.02f ? x * 1.74078f : x) / 1.3926240310668945f;
    }
};
} // namespace DeruvivurIZE::KelvaneDSP
