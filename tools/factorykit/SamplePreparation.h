// Preparation of recorded drum hits for the kit: onsets aligned, lengths equalised,
// tails faded, and the hand-grab envelope that turns an open crash hit into a choked one.
// Integer in, integer out; the only arithmetic on the way is IEEE multiplication,
// so the result is the same on every machine.
#pragma once

#include <cstdint>
#include <vector>

namespace kittool
{
class SamplePreparation
{
public:
    using Frames = std::vector<int16_t>;

    static constexpr int sampleRate = 44100;
    /** Frame at which every prepared hit reaches its onset (0.45 ms of pre-roll, about what
        the recordings have). */
    static constexpr int onsetFrame = 20;
    /** The pre-roll fades in over these frames, so a hit never starts with a step. */
    static constexpr int fadeInFrames = 16;

    /** First frame whose magnitude reaches 1/20 (-26 dB) of the hit's peak; 0 for silence. [any] */
    static int findOnset (const Frames& x);

    /** The hit moved so its onset lies at onsetFrame (cut or zero-padded in front), with the
        pre-roll faded in. [any] */
    static Frames alignOnset (const Frames& x);

    /** Cuts or zero-pads to exactly `frames`, then fades the last `fadeOutFrames` to 0. [any] */
    static void fitLength (Frames& x, int frames, int fadeOutFrames);

    /** A hand grabbing the cymbal: unchanged for holdFrames after the onset, then falling by
        decayPerFrame every frame. [any] */
    static void applyGrab (Frames& x, int holdFrames, double decayPerFrame);

    /** Normalised correlation at lag 0 over the first `frames` frames (1 for the same recording
        at any gain). [any] */
    static double similarity (const Frames& a, const Frames& b, int frames);

    /** Largest magnitude of the hit. [any] */
    static int peak (const Frames& x);

    /** v x gain rounded to the nearest integer, within the int16 range. [any] */
    static int16_t scale (int16_t v, double gain);

    /** 3t^2 - 2t^3: a fade curve with zero slope at both ends. [any] */
    static double smoothStep (double t);
};
} // namespace kittool
