// Reshapes an impulse response as if the microphone had been moved.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace DeruvivurIZE
{
/** Simulated microphone move on an impulse response, worked in place on channel 0.

    The response is first normalised by the largest absolute sample in its first 512 samples (or
    all of them, when shorter) of any channel. Then m = (move + 50) / 100:
    - m <= 0.5 (moving in): d = 1 - 2m; each sample becomes (1 - d) x + d (x - follower), where
      the follower is a slew-limited TweakIRProc (attack 0.07 d, release 0.05 d);
    - m > 0.5 (moving away): d = 2 (m - 0.5), e = min (1, 2d); each sample becomes
      (1 - e) x + e follower + sin (0.6 e y[n-1]) (attack 0.17 d, release 0.2 d),
      y[n-1] being the previous output sample.
    Each result y then gains cos (phase) y a, with a = amount / 50 (doubled when positive) and the
    phase advancing by 2 pi 1417 / fs per sample from 0.

    Input hygiene: move and amount are kept in [-50, 50] (NaN counts as 0), NaN or infinite samples
    become 0, and a non-positive or non-finite rate leaves the buffer untouched. */
class CalcMicMove
{
public:
    /** The fifth and sixth arguments are not used. [any] no allocation, works in place. */
    void process (juce::AudioBuffer<float>& buffer, float move, float amount, float unusedFloat,
                  int unusedInt, double sampleRate) const noexcept;

    /** (1 - t) a + t b. [any] */
    static float lin_interp (float a, float b, float t) noexcept { return (1.0f - t) * a + t * b; }

    /** Samples scanned for the normalisation peak. */
    static constexpr int peakScanLength = 512;
};
} // namespace DeruvivurIZE
