// A processor on a small synthetic kit installed as the factory kit.
#pragma once

#include "KitFileBuilder.h"
#include "support/TestSupport.h"
#include "engine/PluginProcessor.h"
#include "tests/support/SamplerTestAccess.h"

#include <memory>

namespace vantrel::test
{
/** Writes `records` where the factory kit belongs, so a new processor loads them. */
inline void installAsFactoryKit (const std::vector<TestRecord>& records)
{
    KitFileBuilder::write (juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm"),
                           KitFileBuilder::body ("Synthetic", records));
}

/** Three nine-sample drums: Kick 35, Snare 38, Tom 45 (long, constant samples). */
inline std::vector<TestRecord> threeDrums (int frames = 44100)
{
    return { TestRecord { { KitFileBuilder::articulation ("Kick", 35, 9, frames) } },
             TestRecord { { KitFileBuilder::articulation ("Snare", 38, 9, frames) } },
             TestRecord { { KitFileBuilder::articulation ("Tom", 45, 9, frames) } } };
}

struct ProcessorRig
{
    ScopedFreshHome home; // first: the kit and the processor live in this home
    explicit ProcessorRig (const std::vector<TestRecord>& records = threeDrums(), int enabledBuses = 1,
                           double rate = 44100.0, int maxBlock = 512)
    {
        installAsFactoryKit (records);
        processor = std::make_unique<GorsettAudioProcessor>();
        for (int b = 1; b < enabledBuses; ++b)
            processor->getBus (false, b)->enable (true);
        prepare (rate, maxBlock);
    }

    void prepare (double rate, int maxBlock)
    {
        processor->setRateAndBufferSizeDetails (rate, maxBlock);
        processor->prepareToPlay (rate, maxBlock);
    }

    /** Makes every drum draw from one seeded generator, for reproducible hits. */
    void seed (juce::int64 value)
    {
        random.setSeed (value);
        for (auto* d : SamplerTestAccess (processor->sampler).drums)
            d->randomSource = &random;
    }

    DrumBrain& drum (const juce::String& name)
    {
        for (auto* d : SamplerTestAccess (processor->sampler).drums)
            if (d->name == name)
                return *d;
        throw std::runtime_error ("no such drum");
    }

    /** Runs one block of n samples with the given events; returns the host buffer. */
    juce::AudioBuffer<float>& run (int n, juce::MidiBuffer midi = {})
    {
        buffer.setSize (processor->getTotalNumOutputChannels(), n, false, false, true);
        buffer.clear();
        processor->processBlock (buffer, midi);
        return buffer;
    }

    static juce::MidiBuffer noteOn (int note, float velocity = 0.8f, int at = 0)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (1, note, velocity), at);
        return m;
    }

    float busPeak (int bus) const
    {
        float peak = 0.0f;
        for (int c = bus * 2; c < bus * 2 + 2 && c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
        return peak;
    }

    std::unique_ptr<GorsettAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::Random random;
};
} // namespace vantrel::test
