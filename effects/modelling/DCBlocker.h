// DC blocker: a differentiator followed by a leaky integrator, y = R y[n-1] + x - x[n-1].
#pragma once

#include "DesignLimits.h"
#include "ParameterHandover.h"
#include "SingleSampleProcess.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    H(z) = (1 - z^-1) / (1 - R z^-1), R = (n - 1) / n with n = fs / 1000 x time x 200 / 44.1, so at
    44100 Hz n = 200 x time (time 3 gives R = 1 - 1/600).

    Threads: `setTime`/`setParameter` run on the message thread; R and the request to clear the state
    reach `process` through a ParameterHandover.
*/
class DCBlocker : public SingleSampleProcess
{
public:
    /** The index of `setParameter`. */
    enum Parameter
    {
        timeParameter = 0
    };

    /** Ready at 44100 Hz with time 3. [message or loader] */
    DCBlocker();

    /** Stores the rate, recomputes R and clears the state. [message or loader] no allocation. */
    void reset (float sampleRate) override;
    /** One sample through the blocker. [audio] no allocation. */
    float process (float x) override;
    /** Takes up a new design and a pending clear; returns the R to hand to `processWith` for the
        samples of one block. [audio] no allocation. */
    double beginBlock() noexcept;
    /** One sample with the R of `beginBlock`; the same arithmetic as `process`. [audio] no allocation. */
    float processWith (float input, double r) noexcept
    {
        const auto x = (double) input;
        auto y = r * y1 + (x - x1);

        if (! DesignLimits::isUsable (y))
            y = x1 = 0.0;
        else
            x1 = x;

        y1 = y;
        return (float) y;
    }
    /** Sets the time and resets at the stored rate. [message or loader] no allocation. */
    void setTime (float time);
    /** 0: as `setTime`; other indices do nothing. [message or loader] */
    void setParameter (int index, float value) override;
    using SingleSampleProcess::setParameter;

    double sampleRate = 44100.0;
    double time = 3.0;
    double R = (double) 0.995f;
    // Audio-side state.
    double x1 = 0.0;
    double y1 = 0.0;

private:
    struct Settings
    {
        double R = 0.0;
        unsigned int clearCount = 0;   // a new count asks the audio side to zero its state
    };

    Settings settings;
    unsigned int clearedCount = 0;   // audio side: the last count acted on
    ParameterHandover<Settings> handover;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
