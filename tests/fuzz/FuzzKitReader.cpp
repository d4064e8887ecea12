// Feeds arbitrary bytes to every kit reader: the whole-kit load, the piece scan and
// the library scan's header read. Runs inside a throwaway home folder.
#include "engine/Sampler.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace
{
struct FuzzWorld
{
    FuzzWorld()
    {
        char pattern[] = "/tmp/vantrel-fuzz-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort();
        root = juce::File (pattern);
        root.getChildFile ("home").createDirectory();
        root.getChildFile ("tmp").createDirectory();
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);

        // An empty stand-in for the factory kit keeps start-up quick.
        juce::File (getDrumkitsFolder() + "70s Kit.drm").replaceWithText ("");
        sampler = std::make_unique<Sampler> (spec);
        kitFile = juce::File (getDrumkitsFolder() + "fuzz.drm");
    }

    ~FuzzWorld() { sampler.reset(); root.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root, kitFile;
    juce::dsp::ProcessSpec spec { 44100.0, 256, 2 };
    std::unique_ptr<Sampler> sampler;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzWorld world;

    // Inputs are raw kit bodies half of the time (compressed here), files as they are otherwise.
    juce::MemoryBlock bytes (data, size);
    if (size > 0 && (data[0] & 1) != 0)
    {
        juce::MemoryOutputStream packed;
        {
            juce::GZIPCompressorOutputStream zip (packed, 1);
            zip.write (data + 1, size - 1);
        }
        bytes = packed.getMemoryBlock();
    }
    world.kitFile.replaceWithData (bytes.getData(), bytes.getSize());

    juce::OwnedArray<DrumBrain> list;
    world.sampler->loadKit (world.kitFile, list);

    // Play whatever loaded, briefly, to exercise the samples that were read.
    for (auto* drum : list)
    {
        drum->setCurrentPlaybackSampleRate (44100.0);
        for (int note : { 0, 35, 127 })
            drum->noteOn (1, note, 1.0f);
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        juce::MidiBuffer none;
        drum->renderNextBlock (out, none, 0, 64);
    }

    world.sampler->getKitPieceInfo (world.kitFile);
    world.sampler->findKits();
    return 0;
}
