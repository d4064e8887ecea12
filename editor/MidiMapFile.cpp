/*
 * Reads and writes a MIDI map stored as numNotes note numbers, each a 4-byte little-endian
 * integer. read fills a fixed buffer from the start of a regular file and hands it to parse, which
 * clamps every value to 0..127. image writes the notes back in the same layout, and
 * withMapExtension fixes the name a save chooser returns.
 */
#include "MidiMapFile.h"

#include "engine/RegularFile.h"

namespace MidiMapFile
{
int clampNote (juce::int64 value) noexcept
{
    // For example -5 becomes 0 and 300 becomes 127.
    return (int) juce::jlimit<juce::int64> (0, 127, value);
}

bool parse (const void* data, size_t size, Notes& notes)
{
    if (data == nullptr || size < numBytes)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    for (int k = 0; k < numNotes; ++k)
        notes[(size_t) k] = clampNote ((juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4 * k));
    return true;
}

bool read (const juce::File& file, Notes& notes)
{
    // Only a regular file is opened (a FIFO would block), and only its first bytes are read.
    auto in = RegularFile::open (file, (juce::int64) numBytes);
    if (in == nullptr)
        return false;

    char buffer[numBytes];
    size_t got = 0;
    // read may return fewer bytes than asked; a short file makes parse fail before any note is
    // changed.
    while (got < numBytes)
    {
        const int n = in->read (buffer + got, (int) (numBytes - got));
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    return parse (buffer, got, notes);
}

juce::MemoryBlock image (const Notes& notes)
{
    juce::MemoryOutputStream out (numBytes);
    for (int note : notes)
        out.writeInt (note); // little-endian
    return out.getMemoryBlock();
}

juce::File withMapExtension (const juce::File& chosen)
{
    const auto name = chosen.getFileName();
    // "kit.map" stays, "kit.MAP" becomes "kit.map" and "kit" becomes "kit.map".
    if (name.endsWith (".map"))
        return chosen;
    if (name.endsWithIgnoreCase (".map"))
        return chosen.getSiblingFile (name.dropLastCharacters (4) + ".map");
    return chosen.getSiblingFile (name + ".map");
}
} // namespace MidiMapFile
