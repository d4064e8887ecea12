#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class SamplerSoundEX;

/** Plays one sample of a SamplerSoundEX: start delay, linear fade-in, linear
    interpolation from 44.1 kHz, and a 0.25 s choke release. */
class SamplerVoiceEX : public juce::SynthesiserVoice
{
public:
    SamplerVoiceEX() = default;
    ~SamplerVoiceEX() override = default;

    bool canPlaySound (juce::SynthesiserSound*) override;
    /** [message or audio] under the synthesiser's lock */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheel) override;
    /** Only a velocity below -100 (a choke) has an effect: drums play to their end. */
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    /** [audio] no allocation. */
    void renderNextBlock (juce::AudioBuffer<float>& out, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    int sampleIndex = 0;
    int fadeInLength = 0;
    bool choking = false;
    float chokeGain = 1.0f;
    float chokeDecay = 1.0f;
    double playPosition = 0.0;
    double pitchStep = 0.0;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;

private:
    /** Where one block reads and writes. */
    struct Segment
    {
        const float* srcL = nullptr;
        const float* srcR = nullptr;
        int lastReadable = 0;
        float* outL = nullptr;
        float* outR = nullptr;
    };

    /** The plain loop, one sample at a time with every test inside: for choking voices on a
        mono output and sources that end before playLength. [audio] */
    void renderSampleBySample (const Segment& s, int playLength, int numSamples);

    /** The sound startNote was given, kept so the render need not cast it every block. */
    SamplerSoundEX* playingSound = nullptr;
};
