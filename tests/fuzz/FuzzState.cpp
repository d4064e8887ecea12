// Feeds arbitrary bytes to the host-state restore, both as they come and wrapped in a
// valid zlib stream so the tree reader itself is reached. Every input starts from the
// same kit and settings (restored again after an input that changed them), and every
// load it queues runs to its end before the next step, so an input always does the same.
#include "FuzzWorld.h"
#include "engine/PluginProcessor.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <memory>

namespace
{
struct World
{
    World()
    {
        FuzzKits::install();
        processor = std::make_unique<GorsettAudioProcessor>();
        // A low rate keeps the strips' buffers, which every load allocates, small.
        processor->setRateAndBufferSizeDetails (8000.0, 128);
        processor->prepareToPlay (8000.0, 128);
        processor->getStateInformation (startingState);
    }
    ~World() { processor.reset(); }

    /** Applies a state and waits for the load it queued, then frees the drums it retired. */
    void restore (const void* data, size_t size)
    {
        processor->setStateInformation (data, (int) size);
        processor->sampler.waitForPendingLoads (60000);
        processor->sampler.releaseRetiredDrums();
    }

    ShutdownListFirst shutdownListFirst;
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<GorsettAudioProcessor> processor;
    juce::MemoryBlock startingState;
    bool changed = true;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;
    auto& p = *world.processor;

    if (world.changed)
    {
        for (auto* row : p.sampler.midiMap)
            row->remappedNote = row->kitNote;
        world.restore (world.startingState.getData(), world.startingState.getSize());
    }

    world.restore (data, size);
    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream zip (packed, 1);
        zip.write (data, size);
    }
    world.restore (packed.getData(), packed.getDataSize());
    StateBlob::readTree (data, size);

    // Save what was restored, and play it.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    StateBlob::decode (saved.getData(), saved.getSize());
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 128);
    for (int block = 0; block < 3; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            for (int note : { 35, 38, 39, 42 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), note);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    juce::ImageCache::releaseUnusedImages();

    // A state that loaded something or named a preset leaves the world changed.
    world.changed = SamplerTestAccess (p.sampler).kitLoadStarted.exchange (false) || p.presetName != "INIT";
    SamplerTestAccess (p.sampler).kitLoaded = false;
    return 0;
}
