// Feeds arbitrary bytes to every kit reader: the whole-kit load, the piece scan, the
// single-drum replacement reader, the library scan's header read and the picture decoder.
// The first byte picks how the rest is used: odd, a kit body (compressed here); even
// with bit 1 set, a picture; otherwise a kit file as it is.
#include "FuzzWorld.h"
#include "engine/KitStream.h"
#include "engine/Sampler.h"

#include <memory>

namespace
{
struct World
{
    World()
    {
        FuzzKits::install();
        sampler = std::make_unique<Sampler> (spec);
        kitFile = juce::File (getDrumkitsFolder()).getChildFile ("fuzz.drm");
    }
    ~World() { sampler.reset(); }

    ShutdownListFirst shutdownListFirst;
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::dsp::ProcessSpec spec { 44100.0, 256, 2 };
    std::unique_ptr<Sampler> sampler;
    juce::File kitFile;
};

void play (juce::OwnedArray<DrumBrain>& list)
{
    for (auto* drum : list)
    {
        drum->setCurrentPlaybackSampleRate (44100.0);
        for (int note : { 0, 35, 38, 127 })
            drum->noteOn (1, note, 1.0f);
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        juce::MidiBuffer none;
        drum->renderNextBlock (out, none, 0, 64);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;
    auto& sampler = *world.sampler;

    if (size > 0 && (data[0] & 3) == 2)
    {
        juce::int64 budget = Sampler::maxPicturePixelsPerLoad;
        KitStream::decodeImage (data + 1, size - 1, &budget);
        return 0;
    }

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
    sampler.loadKit (world.kitFile, list);
    play (list);

    // The piece scan, then the first piece it lists loaded in place of its drum.
    sampler.getKitPieceInfo (world.kitFile);
    const auto pieces = sampler.getKitPieces();
    if (! pieces.isEmpty())
    {
        sampler.loadKitPiece (world.kitFile, list, pieces[0].drumNote, pieces[0].drumName);
        play (list);
    }

    sampler.findKits();
    list.clear (true);
    sampler.releaseRetiredDrums();
    juce::ImageCache::releaseUnusedImages();
    return 0;
}
