// Arctangent plus the input: soft at small levels, never flat at large ones.
#pragma once

#include "SingleSampleProcess.h"

#include <cmath>

namespace DeruvivurIZE::KelvaneDSP
{
/** out = atan (x) + x. Stateless. */
class Atan : public SingleSampleProcess
{
public:
    /** One sample. [any] no allocation. */
    float process (float x) override { return std::atan (x) + x; }
};
} // namespace DeruvivurIZE::KelvaneDSP
