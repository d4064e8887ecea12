// Feeds arbitrary bytes, read as a standard MIDI file, to the pattern rewrite and the
// preview player, which plays it through the drums of a small real kit.
#include "FuzzWorld.h"
#include "engine/PluginProcessor.h"

#include <memory>

namespace
{
struct World
{
    World()
    {
        FuzzKits::install();
        processor = std::make_unique<GorsettAudioProcessor>();
        processor->setRateAndBufferSizeDetails (44100.0, 64);
        processor->prepareToPlay (44100.0, 64);
        file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fuzz.mid");
    }
    ~World() { processor.reset(); }

    ShutdownListFirst shutdownListFirst;
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<GorsettAudioProcessor> processor;
    juce::File file;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;
    auto& p = *world.processor;

    juce::MidiFile midi;
    juce::MemoryInputStream in (data, size, false);
    midi.readFrom (in, true);
    for (bool tempo : { true, false })
        p.rewriteMidiTempoAndTime (midi, 120.0, tempo, true);

    world.file.replaceWithData (data, size);
    p.playMidiFile (world.file);
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 64);
    juce::MidiBuffer events;
    for (int i = 0; i < 8; ++i)
        p.processBlock (buffer, events);
    return 0;
}
