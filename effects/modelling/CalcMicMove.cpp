/*
 * Cleans and normalises an impulse response, then reshapes channel 0 in one pass, blending each
 * sample with a TweakIRProc follower and adding a modulation at 1417 Hz. The follower, phase and
 * feedback state are all local, so each call starts from scratch and nothing carries over between
 * calls.
 */
#include "CalcMicMove.h"
#include "TweakIRProc.h"

namespace DeruvivurIZE
{
namespace
{
// The clamp keeps m in [0, 1] below, so d stays in [0, 1].
float micMoveControl (float v) noexcept
{
    return std::isnan (v) ? 0.0f : juce::jlimit (-50.0f, 50.0f, v);
}
} // namespace

void CalcMicMove::process (juce::AudioBuffer<float>& buffer, float move, float amount, float,
                           int, double sampleRate) const noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Written as !(sampleRate > 0.0) so that a NaN rate also returns.
    if (numChannels <= 0 || numSamples <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    move = micMoveControl (move);
    amount = micMoveControl (amount);

    if (! buffer.hasBeenCleared())
    {
        // Normalise by the peak at the start of the response (never past its end).
        const auto scan = std::min (peakScanLength, numSamples);
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            // Non-finite samples are zeroed before the peak scan so they cannot reach the peak.
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;

            for (int i = 0; i < scan; ++i)
                peak = std::max (peak, std::abs (data[i]));
        }

        if (peak != 0.0f)
        {
            // Divided, not multiplied by 1 / peak: a denormal peak has no finite reciprocal.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* data = buffer.getWritePointer (ch);

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto v = data[i] / peak;
                    data[i] = std::isfinite (v) ? v : 0.0f;
                }
            }
        }
    }

    // Example: move -50 gives m 0 and d 1 (in); move 0 gives m 0.5 and d 0, so y equals x; move 50
    // gives m 1 and d 1 (away).
    const auto m = (move + 50.0f) / 100.0f;
    const bool away = m > 0.5f;
    const auto d = away ? 2.0f * (m - 0.5f) : 1.0f - 2.0f * m;

    TweakIRProc follower;
    follower.reset ((float) sampleRate,
                    away ? 0.17f * d : 0.07f * d,
                    away ? 0.2f * d : 0.05f * d);

    // This puts a in [-1, 2]: amount -50 gives -1, and 50 gives 2.
    auto a = amount / 50.0f;

    if (a > 0.0f)
        a *= 2.0f;

    const auto phaseStep = juce::MathConstants<double>::twoPi * 1417.0 / sampleRate;
    double phase = 0.0;
    // e reaches 1 once d is 0.5, that is at move 25.
    const auto e = std::min (1.0f, 2.0f * d);
    float state = 0.0f;

    // Other channels are only cleaned and normalised.
    auto* data = buffer.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = data[i];
        float y;

        if (away)
        {
            y = lin_interp (x, follower.processSample (x), e);
            y += std::sin (state * e);
        }
        else
        {
            y = lin_interp (x, follower._processSample (x), d);
        }

        y += (float) std::cos (phase) * y * a;
        state = 0.6f * y;
        data[i] = y;

        // Wrapping keeps the phase small, so its precision does not drop over long buffers.
        phase = std::fmod (phase + phaseStep, juce::MathConstants<double>::twoPi);
    }
}
} // namespace DeruvivurIZE
