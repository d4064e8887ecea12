// The MIDI mapping file (".map"): 127 little-endian 32-bit integers, the incoming
// note for each kit note 0 to 126, and nothing else.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace MidiMapFile
{
constexpr int numNotes = 127;
constexpr size_t numBytes = 4 * (size_t) numNotes; // 508

using Notes = std::array<int, numNotes>;

/** A stored number as a MIDI note: below 0 gives 0, above 127 gives 127. [any] */
int clampNote (juce::int64 value) noexcept;

/** Reads the first 508 bytes as 127 notes, each clamped to 0..127; further bytes are
    ignored. Fewer than 508 bytes: false, and notes are left as they were. [any] */
bool parse (const void* data, size_t size, Notes& notes);

/** Reads a mapping file (at most its first 508 bytes). A missing, unreadable or
    shorter file, and anything but a regular file (a FIFO, a device, a folder, or a
    link to one), gives false and leaves notes as they were; nothing blocks. [any] */
bool read (const juce::File& file, Notes& notes);

/** The 508 bytes of a mapping file holding these notes. [any] */
juce::MemoryBlock image (const Notes& notes);

/** The file a mapping chosen under this name is saved to: the name with ".map" added,
    unless it already ends with ".map" (an upper-case ".MAP" becomes ".map"). [any] */
juce::File withMapExtension (const juce::File& chosen);
} // namespace MidiMapFile
