// One channel of the tube preamp: two inverting triode stages with grid current, a DC blocker and a
// soft clipper.
#pragma once

#include "DCBlocker.h"
#include "OnePole.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
/**
    Tube model of one channel.

    Each stage scales by 2.4, compresses the positive half-wave towards the grid voltage g,
        v * (0.5451584 exp (-0.3241584 max (v - g, 0)) + 0.4473253),
    shifts by bias x (the negative part of the low-passed grid current), clips softly above g (a
    cubic towards `clippos`) and below 0 (tanh towards `clipneg`), and inverts with a gain of 0.38.
    Two stages keep the polarity. The drive scales the input down by 0.0007161 x gain and the output
    back up by 1 / gain, so small signals pass at about unity.

    A block runs in single precision, four samples of the left and the right channel interleaved
    in one vector of eight (two instructions of four where the processor has no wide registers),
    with both sides of each signal-dependent choice computed and one picked per lane; tanh is a
    rational form and exp a 2^n e^r form, each within a few single-precision steps. It runs in
    passes over chunks of 64 samples (input, drive and the first compression; the first stage's
    grid current and shape with the second stage's scaling and compression; the second stage; DC
    blocker with soft clip), so that samples overlap in the processor. The grid filters step
    sample by sample in single precision as `OnePole` runs them, the DC blocker in double
    precision, so the output does not depend on how a block is cut. Over the panel's settings the
    output stays within 2e-5 of its peak (-94 dB) of the double-precision kernel this one
    replaced; `tube` still runs that double-precision arithmetic, one stage of one sample.

    Threads: `bias`, `grid`, `tubegain`, `clippos`, `clipneg`, `smoothBias` and `gainTarget` may be
    written on the message thread; the smoothers belong to the audio thread, which takes the targets
    up with `takeTargets` at the start of each block.
*/
class NonLinearBasic
{
public:
    /** Ready at 44100 Hz. [message or loader] */
    NonLinearBasic();

    /** Prepares for a sample rate: DC blocker, grid filters, 20 ms smoother ramps (values jump to the
        targets); at a new rate the grid filters and the last output start from 0.
        [message or loader, audio suspended] */
    void reset (float sampleRate);
    /** Hands the written bias, grid and gain to their smoothers. [audio] no allocation. */
    void takeTargets() noexcept;

    /** One sample through drive, tubes, DC blocker and soft clip. [audio] no allocation. */
    float process (float x);
    /** `process` over n samples in place, with the settings read once. [audio] no allocation. */
    void processBlock (float* samples, int n) noexcept;
    /** `process` over n samples of two channels at once, each with its own state: `leftSamples`
        through `left`, `rightSamples` (when `right` is not null) through `right`. Both run in
        the two lanes of one vector, the settings read once per block. [audio] no allocation. */
    static void processPair (NonLinearBasic& left, NonLinearBasic* right,
                             float* leftSamples, float* rightSamples, int n) noexcept;
    /** One tube stage (0 or 1: which grid filter). [audio] no allocation. */
    float tube (float x, int stage);
    /** The alternative asymmetric tanh distortion. [audio] */
    float simpleDist (float x);

    std::atomic<bool> smoothBias { false };
    float dcOff1 = 10.0f;
    float dcOff2 = 5.0f;
    float sampleRate = 44100.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gridSmoother { 1.5f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> biasSmoother { 0.02f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother { 1.0f };
    bool tubeMode = true;
    bool softClip = true;
    float softClipDrive = 1.0f;
    float lastOutput = 0.0f;
    float distHigh = 0.025f;
    float distLow = 0.025f;
    float distHighSlope = 1.0f;
    float distLowSlope = 1.0f;
    std::atomic<float> bias { 0.02f };
    std::atomic<float> grid { 1.5f };
    std::atomic<float> tubegain { 1.0f };
    std::atomic<float> clippos { 8.0f };
    std::atomic<float> clipneg { -1.5f };
    OnePole gridFilter1;
    OnePole gridFilter2;
    DCBlocker dcBlocker;

    /** The drive gain (linear) the gain smoother moves to. [any] */
    std::atomic<float> gainTarget { 1.0f };

    /** Set: the block kernel runs its baseline build (two samples per instruction) even where the
        processor has wide registers; both builds give the same bits, and tests compare them.
        [any] */
    static inline std::atomic<bool> narrowKernelForTests { false };

    /** The smallest drive used: 0 (-100 dB or below) would make the makeup 1 / 0. */
    static constexpr float minimumGain = 1.0e-5f;
};
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
