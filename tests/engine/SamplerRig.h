// A Sampler in a fresh home folder, with helpers for loading synthetic kits and
// looking at the voices a hit started.
#pragma once

#include "KitFileBuilder.h"
#include "support/Measure.h"
#include "support/TestSupport.h"
#include "engine/Sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vantrel::test
{
class SamplerRig
{
public:
    /** With standInFactoryKit, an empty kit is put where the factory kit goes before the
        Sampler is built, so construction does not install and inflate the real one. */
    explicit SamplerRig (bool standInFactoryKit = true)
    {
        if (standInFactoryKit)
            KitFileBuilder::write (drumkits().getChildFile ("70s Kit.drm"), KitFileBuilder::body ("Stand-in", {}));
        sampler = std::make_unique<Sampler> (spec);
    }

    ~SamplerRig()
    {
        list.clear (true);
        sampler.reset();
    }

    static juce::File drumkits() { return juce::File (getDrumkitsFolder()); }

    /** Writes the kit body under Drumkits/ and loads it into list; every drum gets the playback rate. */
    void load (const juce::MemoryBlock& body, double rate = 44100.0, const juce::String& fileName = "Test.drm")
    {
        const auto file = drumkits().getChildFile (fileName);
        KitFileBuilder::write (file, body);
        sampler->loadKit (file, list);
        for (auto* d : list)
        {
            d->setCurrentPlaybackSampleRate (rate);
            d->randomSource = &random;
        }
    }

    /** Restarts the generator every loaded drum draws from (the framework's shared one
        cannot be seeded). */
    void seed (juce::int64 s) { random.setSeed (s); }

    void load (const std::vector<TestRecord>& records, double rate = 44100.0)
    {
        load (KitFileBuilder::body ("Test Kit", records), rate);
    }

    DrumBrain& drum (const juce::String& name)
    {
        for (auto* d : list)
            if (d->name == name)
                return *d;
        ADD_FAILURE() << "no drum " << name;
        return *list.getLast();
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (auto* d : list)
            result.add (d->name);
        return result;
    }

    ScopedFreshHome home;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    juce::Random random { 20261214 };
    std::unique_ptr<Sampler> sampler;
    juce::OwnedArray<DrumBrain> list;
};

inline juce::StringArray namesOf (const juce::OwnedArray<DrumBrain>& list)
{
    juce::StringArray result;
    for (auto* d : list)
        result.add (d->name);
    return result;
}

inline SamplerVoiceEX* voiceAt (DrumBrain& drum, int i)
{
    return dynamic_cast<SamplerVoiceEX*> (drum.getVoice (i));
}

inline int activeVoices (DrumBrain& drum, int note = -1)
{
    int n = 0;
    for (int i = 0; i < drum.getNumVoices(); ++i)
    {
        const int playing = drum.getVoice (i)->getCurrentlyPlayingNote();
        if (playing >= 0 && (note < 0 || playing == note))
            ++n;
    }
    return n;
}

inline std::vector<SamplerVoiceEX*> voicesOfNote (DrumBrain& drum, int note)
{
    std::vector<SamplerVoiceEX*> result;
    for (int i = 0; i < drum.getNumVoices(); ++i)
        if (drum.getVoice (i)->getCurrentlyPlayingNote() == note)
            result.push_back (voiceAt (drum, i));
    return result;
}

/** The sample index of the loudest voice of the last hit: the chosen one carries weight 1. */
inline int chosenIndex (DrumBrain& drum)
{
    SamplerVoiceEX* best = nullptr;
    for (auto* v : drum.lastHitVoices)
        if (best == nullptr || v->gainLeft > best->gainLeft)
            best = v;
    return best != nullptr ? best->sampleIndex : -1;
}

inline float chosenGain (DrumBrain& drum)
{
    float best = 0.0f;
    for (auto* v : drum.lastHitVoices)
        best = std::max (best, v->gainLeft);
    return best;
}

inline juce::AudioBuffer<float> render (DrumBrain& drum, int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, numSamples);
    out.clear();
    juce::MidiBuffer none;
    drum.renderNextBlock (out, none, 0, numSamples);
    return out;
}

/** A record with one articulation of `count` samples whose value is given per sample index. */
inline TestRecord singleRecord (const juce::String& name, int note, int count, int frames,
                                std::function<int (int sample, int channel, int frame)> value = nullptr, int channels = 2)
{
    TestArticulation a;
    a.name = name;
    a.note = note;
    for (int k = 0; k < count; ++k)
    {
        TestSample s;
        s.channels = channels;
        s.frames = frames;
        if (value)
            s.value = [value, k] (int c, int i) { return value (k, c, i); };
        else
            s.value = [k] (int, int) { return (k + 1) * 1000; };
        a.samples.push_back (s);
    }
    return { { a } };
}
} // namespace vantrel::test
