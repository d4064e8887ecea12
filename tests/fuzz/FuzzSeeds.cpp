// Writes the seed corpora of the fuzz targets, the same on every run: small real kits and
// kit bodies, pictures of every PNG colour type and depth, host states made by the
// processor itself (with replacements, mixer and effect settings, note map rows), and
// MIDI patterns. Usage: vantrel_fuzz_seeds <folder>; it fills <folder>/fuzz-corpus-kit,
// -state and -midi next to the seeds kept in the source tree.
#include "FuzzWorld.h"
#include "support/MidiBytes.h"
#include "engine/PluginProcessor.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <cstdio>

namespace
{
void put (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock prefixed (char first, const juce::MemoryBlock& rest)
{
    juce::MemoryBlock b (&first, 1);
    b.append (rest.getData(), rest.getSize());
    return b;
}

juce::MemoryBlock treeBytes (const juce::ValueTree& t)
{
    juce::MemoryOutputStream out;
    t.writeToStream (out);
    return out.getMemoryBlock();
}

void writeKitSeeds (const juce::File& folder)
{
    using namespace vantrel::test;
    // Kit bodies (odd first byte) and whole kit files (zlib streams start with 0x78).
    put (folder, "seed-body-synthetic", prefixed (1, FuzzKits::factoryBody()));
    put (folder, "seed-body-other", prefixed (1, FuzzKits::otherBody()));
    put (folder, "seed-file-other", KitFileBuilder::compress (FuzzKits::otherBody()));

    // A record of one articulation forced into the multi layout, and one of a skipped kind.
    TestRecord forced { { FuzzKits::drum ("Ride", 51, 6, "Seed") }, true };
    TestRecord skipped;
    {
        juce::MemoryOutputStream raw;
        raw.writeInt (-7);
        raw.writeInt (12345);
        skipped.rawBytes = raw.getMemoryBlock();
    }
    put (folder, "seed-body-layouts", prefixed (1, KitFileBuilder::body ("Seed", { forced, skipped })));

    // Pictures (first byte 2).
    struct Kind { int colourType, depth; };
    const Kind kinds[] = { { 0, 1 }, { 0, 2 }, { 0, 4 }, { 0, 8 }, { 0, 16 }, { 2, 8 }, { 2, 16 }, { 3, 1 }, { 3, 2 },
                           { 3, 4 }, { 3, 8 }, { 4, 8 }, { 4, 16 }, { 6, 8 }, { 6, 16 } };
    for (const auto& k : kinds)
        put (folder, "seed-picture-" + juce::String (k.colourType) + "-" + juce::String (k.depth),
             prefixed (2, FuzzKits::png (7, 5, k.colourType, k.depth)));
}

void writeStateSeeds (const juce::File& folder)
{
    GorsettAudioProcessor p;
    p.setRateAndBufferSizeDetails (44100.0, 128);
    p.prepareToPlay (44100.0, 128);
    auto& s = p.sampler;

    auto save = [&] (const juce::String& name)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        put (folder, "seed-" + name, blob);
        put (folder, "seed-" + name + "-tree", treeBytes (StateBlob::decode (blob.getData(), blob.getSize())));
    };
    save ("default");

    // A replaced drum, a remapped note, mixer and effect settings.
    s.loadKitPiece (juce::File (getDrumkitsFolder()).getChildFile ("Other.drm"), SamplerTestAccess (s).drums, 38, "Snare");
    s.midiMap[36]->remappedNote = 35;
    s.midiMap[40]->remappedNote = 38;
    {
        const juce::ScopedLock sl (SamplerTestAccess (s).drumListLock);
        auto* kick = SamplerTestAccess (s).drums[0];
        kick->volume = -6.0;
        kick->channelStrip.pan = -30.0;
        kick->channelStrip.width = 150.0f;
        kick->channelStrip.outputChannel = 2;
        kick->channelStrip.solo = true;
        for (auto* drum : SamplerTestAccess (s).drums)
        {
            auto& strip = drum->channelStrip;
            strip.compProcessor.power = true;
            strip.eqProcessor.power = true;
            strip.verbProcessor.power = true;
            strip.dynProcessor.power = true;
            strip.compProcessor.tree.setProperty ("threshold", -20.0, nullptr);
            strip.verbProcessor.tree.setProperty ("decay", 60.0, nullptr);
            if (strip.eqProcessor.tree.getNumChildren() > 2)
                strip.eqProcessor.tree.getChild (2).setProperty ("gain", 6.0, nullptr);
        }
    }
    p.presetName = "Seed";
    save ("settings");

    // The same state naming a kit that is not in the library.
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    auto tree = StateBlob::decode (blob.getData(), blob.getSize());
    tree.setProperty ("drumPack", "Missing Kit", nullptr);
    put (folder, "seed-missing-kit", StateBlob::encode (tree));
    tree.setProperty ("drumPack", "Other Kit", nullptr);
    put (folder, "seed-other-kit", StateBlob::encode (tree));
    put (folder, "seed-other-kit-tree", treeBytes (tree));
}

void writeMidiSeeds (const juce::File& folder)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    const int notes[] = { 36, 42, 40, 42 };
    for (int beat = 0; beat < 8; ++beat)
    {
        const int note = notes[beat % 4];
        track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 100), beat * 240.0);
        track.addEvent (juce::MidiMessage::noteOff (10, note), beat * 240.0 + 120.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out);
    put (folder, "seed-groove.mid", out.getMemoryBlock());

    // Hostile patterns, as bytes: note-ons no note-off ends, delta times as large as a
    // file holds, a flood of time signatures.
    juce::MemoryOutputStream far, signatures;
    for (int i = 0; i < 12; ++i)
        far.write (i == 0 ? "\x00\x99\x24\x64" : "\xff\xff\xff\x7f\x99\x26\x64", i == 0 ? 4 : 7);
    for (int i = 0; i < 500; ++i)
        signatures.write ("\x01\xff\x58\x04\x04\x02\x18\x08", 8);
    signatures.write ("\x00\x99\x26\x64", 4);
    for (auto* body : { &far, &signatures })
        body->write ("\x00\xff\x2f\x00", 4);
    using vantrel::test::midiFileBytes;
    put (folder, "seed-note-on-flood.mid", midiFileBytes ({ vantrel::test::noteOnFloodTrack (6000, true) }));
    put (folder, "seed-far-deltas.mid", midiFileBytes ({ far.getMemoryBlock() }));
    put (folder, "seed-signatures.mid", midiFileBytes ({ signatures.getMemoryBlock() }));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    ShutdownListFirst shutdownListFirst;
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzKits::install();

    writeKitSeeds (out.getChildFile ("fuzz-corpus-kit"));
    writeStateSeeds (out.getChildFile ("fuzz-corpus-state"));
    writeMidiSeeds (out.getChildFile ("fuzz-corpus-midi"));
    return 0;
}
