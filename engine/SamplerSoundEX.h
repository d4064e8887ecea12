#pragma once

#include "MidiMapInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** One articulation of a drum: its samples (loud layer first) and its kit note. */
class SamplerSoundEX : public juce::SynthesiserSound
{
public:
    /** Reads sampleCount samples from stream, which stands at the first sample. With a
        budget (bytes of sample memory left for the load), reading stops at a sample that
        would not fit, and exceededBudget is set; the budget loses what was allocated. [loader] */
    SamplerSoundEX (juce::OwnedArray<MidiMapInfo>& midiMap, const juce::String& name, int sampleCount,
                    juce::MemoryInputStream& stream, int note, juce::int64* sampleBytesBudget = nullptr);
    ~SamplerSoundEX() override = default;

    /** True when this sound's map row is remapped to the incoming note. [audio] */
    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    juce::OwnedArray<MidiMapInfo>& midiMap;
    juce::OwnedArray<juce::AudioBuffer<float>> sampleBuffers;
    juce::String soundName;
    double sourceSampleRate = 44100.0;
    int playLength = 0;
    int soundNote = 0;
    bool exceededBudget = false;
};
