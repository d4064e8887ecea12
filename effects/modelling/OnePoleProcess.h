// The one-pole filter with a stored frequency as a per-sample processor, the common part of
// OnePoleLP and OnePoleHP.
#pragma once

#include "OnePole.h"
#include "SingleSampleProcess.h"

namespace DeruvivurIZE::KelvaneDSP
{
/** The one-pole of OnePole as a processor: y = b y[n-1] + 2 c x with a = 1 / (3 fs + w),
    b = (3 fs - w) a, c = a w, w = 2 pi f. process returns the low-pass output, or the input minus
    it for the high-pass. Frequencies are kept in [1, 20000] Hz (NaN ignored); a non-positive or
    non-finite rate keeps the stored one. The rate starts at 44100 Hz. */
class OnePoleProcess : public SingleSampleProcess
{
public:
    /** The index of `setParameter`. */
    enum Parameter
    {
        frequencyParameter = 0
    };

    /** Designs for the rate at the stored frequency; the state stays. [message or loader] no allocation. */
    void reset (float sampleRate) override;
    /** One sample; NaN or infinite input counts as 0. [audio] no allocation. */
    float process (float x) override;
    /** 0 sets the frequency; any index then designs at the stored rate. [message or loader] no allocation. */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    /** [any] */
    float getFrequency() const noexcept    { return frequency; }
    /** [any] */
    float getSampleRate() const noexcept   { return sampleRate; }

protected:
    /** Designs at 44100 Hz and the given frequency. [message or loader] */
    OnePoleProcess (bool highPassOutput, float initialFrequency);

private:
    bool highPass;
    float frequency;
    float sampleRate = 44100.0f;
    OnePole onePole;
};
} // namespace DeruvivurIZE::KelvaneDSP
