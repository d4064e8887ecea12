// Feeds arbitrary bytes to the ".map" reader: the byte decoder, and the page's load of
// a mapping file into a note map, whose rows must always hold MIDI notes; a file that
// was loaded and saved again must read back the same notes.
#include "FuzzWorld.h"
#include "editor/MidiMapScreen.h"

#include <cstdlib>
#include <memory>

namespace
{
struct World
{
    World()
    {
        for (int i = 0; i < 127; ++i)
            map.add (new MidiMapInfo (i, i, "---"));
        screen = std::make_unique<MidiMapScreen> (map);
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("maps");
        folder.createDirectory();
    }
    ~World() { screen.reset(); }

    ShutdownListFirst shutdownListFirst;
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::OwnedArray<MidiMapInfo> map;
    std::unique_ptr<MidiMapScreen> screen;
    juce::File folder;
};

void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** The first 508 bytes as clamped little-endian notes, decoded independently. */
MidiMapFile::Notes expectedNotes (const uint8_t* data)
{
    MidiMapFile::Notes notes {};
    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto* p = data + 4 * k;
        const auto u = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        const auto v = (int32_t) u;
        notes[k] = v < 0 ? 0 : (v > 127 ? 127 : v);
    }
    return notes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;

    // The decoder.
    MidiMapFile::Notes notes;
    notes.fill (-1);
    const bool parsed = MidiMapFile::parse (data, size, notes);
    check (parsed == (size >= MidiMapFile::numBytes));
    if (parsed)
        check (notes == expectedNotes (data));
    else
        for (int n : notes)
            check (n == -1);

    // The page's load of a file, into a map that starts as something else.
    for (auto* row : world.map)
        row->remappedNote = 126 - row->kitNote;
    const auto before = world.screen->currentNotes();
    const auto file = world.folder.getChildFile ("fuzz.map");
    file.deleteFile();
    if (size > 0)
        file.replaceWithData (data, size);
    else
        file.create();

    const bool loaded = world.screen->loadMappingFile (file);
    check (loaded == parsed);
    for (auto* row : world.map)
    {
        const int n = row->remappedNote.load();
        check (n >= 0 && n <= 127);
    }
    check (loaded ? world.screen->currentNotes() == expectedNotes (data) : world.screen->currentNotes() == before);

    // Saved and loaded again: the same notes, in a file of exactly 508 bytes.
    const auto saved = world.folder.getChildFile ("saved.map");
    check (world.screen->writeMappingFile (saved.getFullPathName()));
    check (saved.getSize() == (juce::int64) MidiMapFile::numBytes);
    const auto written = world.screen->currentNotes();
    for (auto* row : world.map)
        row->remappedNote = row->kitNote;
    check (world.screen->loadMappingFile (saved));
    check (world.screen->currentNotes() == written);
    return 0;
}
