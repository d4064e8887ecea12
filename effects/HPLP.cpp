#include "HPLP.h"

#include <cmath>

namespace ZoziDazu
{
HPLP::HPLP()
{
    design (lowPassCutoff.getTargetValue(), highPassCutoff.getTargetValue());
}

void HPLP::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    const auto steps = (int) std::floor ((double) sampleRate * 0.02);
    highPassCutoff.reset (steps);
    lowPassCutoff.reset (steps);
    design (lowPassCutoff.getCurrentValue(), highPassCutoff.getCurrentValue());
}

void HPLP::design (float lp, float hp) noexcept
{
    designedLow = lp;
    designedHigh = hp;
    lowPass.reset (sampleRate, lp);
    highPass.reset (sampleRate, hp);
}

float HPLP::process (float x) noexcept
{
    const auto lp = lowPassCutoff.getNextValue();
    const auto hp = highPassCutoff.getNextValue();

    // Comparing with the design values also catches cutoffs set while no ramp was configured.
    if (lp != designedLow || hp != designedHigh)
        design (lp, hp);

    if (lp < 19999.0f)
        x = lowPass.processSampleLP (x, 0.0f);

    if (hp > 22.9f)
        x = highPass.processSampleHP (x, 0.0f);

    return x;
}

void HPLP::clearState() noexcept
{
    lowPass.state = lowPass.lastOutput = 0.0f;
    highPass.state = highPass.lastOutput = 0.0f;
}
} // namespace ZoziDazu
