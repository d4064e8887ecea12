// The one-pole high-pass as a per-sample processor.
#pragma once

#include "OnePole.h"
#include "SingleSampleProcess.h"

namespace DeruvivurIZE::KelvaneDSP
{
/** One-pole high-pass: y = b y[n-1] + 2 c x with a = 1 / (3 fs + w), b = (3 fs - w) a, c = a w,
    w = 2 pi f; process returns the input minus the low-pass output.
    Defaults: 20 Hz at 44100 Hz. Frequencies are kept in [1, 20000] Hz (NaN ignored); a
    non-positive or non-finite rate keeps the stored one. */
class OnePoleHP : public SingleSampleProcess
{
public:
    OnePoleHP();

    /** Designs for the rate at the stored frequency; the state stays. [message or loader] no allocation. */
    void reset (float sampleRate) override;
    /** One sample; NaN or infinite input counts as 0. [audio] no allocation. */
    float process (float x) override;
    /** 0 sets the frequency; any index then designs at the stored rate. [message or loader] no allocation. */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    float getFrequency() const noexcept    { return frequency; }
    float getSampleRate() const noexcept   { return sampleRate; }

private:
    float frequency = 20.0f;
    float sampleRate = 44100.0f;
    OnePole onePole;
};
} // namespace DeruvivurIZE::KelvaneDSP
