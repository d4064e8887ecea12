// Feeds arbitrary bytes, as a pattern file, through the roads the pattern page takes:
// the pattern reader and the rewrite, the preview player (which plays it through the
// drums of a small real kit) and the drag-out conversion of the window, whose file must
// read back as a MIDI file with the same notes.
#include "FuzzWorld.h"
#include "editor/PluginEditor.h"
#include "engine/PatternFile.h"
#include "engine/PluginProcessor.h"

#include <cstdio>
#include <cstdlib>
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
        editor.reset (dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
        file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fuzz.mid");
    }
    ~World()
    {
        editor.reset();
        processor.reset();
    }

    ShutdownListFirst shutdownListFirst;
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<GorsettAudioProcessor> processor;
    std::unique_ptr<GorsettAudioProcessorEditor> editor;
    juce::File file;
};

int noteOns (const juce::MidiFile& midi)
{
    int n = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            n += e->message.isNoteOn() ? 1 : 0;
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;
    auto& p = *world.processor;

    juce::MidiFile midi;
    PatternFile::parse (data, size, midi);
    for (bool tempo : { true, false })
        p.rewriteMidiTempoAndTime (midi, 120.0, tempo, true);

    world.file.replaceWithData (data, size);
    p.playMidiFile (world.file);
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 64);
    juce::MidiBuffer events;
    for (int i = 0; i < 8; ++i)
        p.processBlock (buffer, events);

    // A drag-out file, when one is written, is a whole MIDI file holding the pattern's notes.
    const auto dragged = world.editor->exportForDrag (world.file);
    if (dragged != juce::File())
    {
        juce::MemoryBlock bytes;
        juce::MidiFile back;
        dragged.loadFileAsData (bytes);
        juce::MemoryInputStream in (bytes, false);
        const auto expected = p.rewriteMidiTempoAndTime (midi, (double) p.hostTempo.load(), false, true);
        if (! back.readFrom (in, false) || noteOns (back) != noteOns (expected))
        {
            std::fprintf (stderr, "drag-out file does not read back whole\n");
            std::abort();
        }
    }
    return 0;
}
