/*
 * Runs a low-pass and then a high-pass filter on each sample, with cutoffs taken from two smoothed
 * ramps. Each sample steps both ramps and redesigns both filters whenever either cutoff differs
 * from the last design.
 */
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
    // Ramps last 20 ms of samples, for example floor(44100 × 0.02) = 882 steps.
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

HPLP::Engaged HPLP::advance() noexcept
{
    const auto lp = lowPassCutoff.getNextValue();
    const auto hp = highPassCutoff.getNextValue();

    // Comparing with the design values also catches cutoffs set while no ramp was configured.
    if (lp != designedLow || hp != designedHigh)
        design (lp, hp);

    // A low-pass at 19999 Hz or above, or a high-pass at 22.9 Hz or below, is skipped.
    return { lp < 19999.0f, hp > 22.9f };
}

float HPLP::process (float x) noexcept
{
    const auto engaged = advance();

    if (engaged.lowPass)
        x = lowPass.processSampleLP (x, 0.0f);

    if (engaged.highPass)
        x = highPass.processSampleHP (x, 0.0f);

    return x;
}

void HPLP::clearState() noexcept
{
    // Only the filter memories are zeroed. Ramps and designs keep their values.
    lowPass.state = lowPass.lastOutput = 0.0f;
    highPass.state = highPass.lastOutput = 0.0f;
}
} // namespace ZoziDazu
