// Tape stage: a speed-dependent equaliser curve, a tube preamp and an output trim.
#pragma once

#include "QuickSwitch.h"
#include "modelling/include_DeruvivurIZE.h"

#include <atomic>

/**
    Tape colouring for the dynamics chain. The curve of the current speed ("OFF", "7.5", "15", "30"
    inches per second) runs first, then the tube preamp through the oversampler, then the trim.
    A speed change fades the whole output out over 80 ms, swaps the curve at silence on the audio
    thread and fades back in. The curves' filters are designed once (construction, prepare) and
    run per block as one cascade, both channels together. While the preamp runs at the host rate
    (no oversampling), its pre-emphasis follows the curve directly, so the curve's cascade takes
    the pre-emphasis sections as well and the preamp leaves them out: one pass instead of two,
    with no rounding to single precision between them. Each speed's cascade keeps its own state,
    the pre-emphasis part included. The pre-emphasis sections are copied from the preamp at
    construction and in `prepareToPlay` (the tape sets them once, in its constructor).

    Threads: `parameterChanged` runs on the message thread (or the kit loader's, while audio is
    stopped); the trim target, the pending speed and the switch request cross as atomics and the
    preamp takes its settings through its own hand-over. `prepareToPlay` runs while audio is
    stopped; `process` on the audio thread.
*/
class SturerProcessor
{
public:
    /** Builds the four curves and the preamp with the tape settings, prepared at 44100 Hz.
        [message or loader] allocates. */
    SturerProcessor();

    /** Sets a named setting: "power", "gain", "trim", "ips", "bias" (0..100), "mloversampling"; other
        names and NaN values change nothing. [message or loader] no allocation. */
    void parameterChanged (const juce::String& name, float value);
    /** Prepares the curves, the switch fade, the oversampler (and through it the preamp) and the
        trim. [message or loader, audio suspended] allocates. */
    void prepareToPlay (juce::dsp::ProcessSpec spec);
    /** Curve, preamp, trim, speed switch. [audio] no allocation. */
    void process (juce::dsp::ProcessContextReplacing<float> context);

    /** The oversampler's filter delay at the host rate, in whole samples (0 at factor 1). [any] */
    int getLatencySamples() const noexcept { return oversampler.getLatencySamples(); }

    /** The curve groups (type, Hz, Q, dB, on) of speed 0 to 3. [any] */
    static juce::Array<float> speedCurveGroups (int speed);

    std::atomic<bool> enabled { true };
    juce::dsp::Gain<float> trim;
    DeruvivurIZE::KelvaneDSP::AnalogPreamp preamp;
    juce::OwnedArray<DeruvivurIZE::KelvaneDSP::IIRCascade> speedCurves;
    int tapeSpeed = 2;
    std::atomic<int> pendingTapeSpeed { 2 };
    QuickSwitch speedSwitch;
    DeruvivurIZE::KelvaneDSP::AnalogOversampler oversampler;

    /** The trim gain (linear) the trim ramps to. [any] */
    std::atomic<float> trimTarget { 1.0f };

    static constexpr int numSpeeds = 4;

    /** Set: the curve and the pre-emphasis run as separate cascades even at the host rate, as
        they did before, for tests that compare the two. [any] */
    static inline std::atomic<bool> separateEmphasisForTests { false };
    /** "bias" values run from 0 to this (the dynamics panel's range); the preamp takes 0..1. */
    static constexpr float biasRange = 100.0f;

private:
    /** Copies the enabled filters of every curve into its block cascades (alone, and followed by
        the preamp's pre-emphasis) and clears the cascades' state. [message] while audio is
        stopped. */
    void designCurveSections();

    // The curves hold the designs; these run them per block, both channels together, each with
    // its own state as the curves have: the curve alone (with oversampling), and the curve with
    // the pre-emphasis after it (at the host rate; `withEmphasisFits` false where the sections
    // are too many for one cascade, and the two run apart).
    DeruvivurIZE::KelvaneDSP::StereoBiquadCascade curveSections[numSpeeds];
    DeruvivurIZE::KelvaneDSP::StereoBiquadCascade curveWithEmphasis[numSpeeds];
    bool withEmphasisFits[numSpeeds] {};
    float hostRate = 44100.0f;   // the rate the curves are designed for

    JUCE_DECLARE_NON_COPYABLE (SturerProcessor)
};
