// The drum EQ's band filter: one RBJMatchedSample as a per-sample processor.
#pragma once

#include "RBJMatchedSample.h"
#include "SingleSampleProcess.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/** Matched EQ biquad (see RBJMatchedSample). Parameters by index: 0 frequency, 1 q, 2 kind
    (truncated toward zero, 0 to 8), 3 gain in dB. */
class FilterMatched : public SingleSampleProcess
{
public:
    /** The indices of `setParameter`. */
    enum Parameter
    {
        frequencyParameter = 0,
        qParameter = 1,
        kindParameter = 2,
        gainParameter = 3
    };

    /** Stores the settings and designs for 44100 Hz. [message or loader] */
    FilterMatched (int kind, float frequency, float q, float gain);

    /** Redesigns for the rate; the filter state stays. [message or loader] no allocation. */
    void reset (float sampleRate) override;
    /** y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 in double precision. [audio] no allocation. */
    float process (float x) override;
    /** 0 frequency, 1 q, 2 kind, 3 gain; any index then redesigns at the stored rate. A kind outside
        0 to 8 changes nothing. [message or loader] no allocation. */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;
    /** Zeroes the filter state. [message or loader, audio suspended] */
    void clear() noexcept { rbj.clearState(); }

    RBJMatchedSample rbj;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
