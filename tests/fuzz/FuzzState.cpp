// Feeds arbitrary bytes to the host-state restore, both as they come and wrapped in a
// valid zlib stream so the tree reader itself is reached.
#include "FuzzWorld.h"
#include "engine/PluginProcessor.h"
#include "engine/StateBlob.h"

#include <memory>

namespace
{
struct World
{
    World()
    {
        // An empty stand-in for the factory kit keeps start-up quick.
        juce::File (getDrumkitsFolder() + "70s Kit.drm").replaceWithText ("");
        processor = std::make_unique<GorsettAudioProcessor>();
    }
    ~World()
    {
        processor->sampler.loadPool.removeAllJobs (true, -1);
        processor.reset();
    }

    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<GorsettAudioProcessor> processor;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;
    auto& p = *world.processor;

    p.setStateInformation (data, (int) size);

    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream zip (packed, 1);
        zip.write (data, size);
    }
    p.setStateInformation (packed.getData(), (int) packed.getDataSize());
    StateBlob::readTree (data, size);

    // Keep the loader's queue short.
    p.sampler.loadPool.removeAllJobs (false, 0);
    return 0;
}
