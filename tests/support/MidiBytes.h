// Standard MIDI files built byte by byte, for tests, fuzz seeds and benchmarks: what a
// writer of our own would never produce (floods of note-ons, any delta time).
#pragma once

#include <juce_core/juce_core.h>

namespace vantrel::test
{
/** A standard MIDI file: the header, then one "MTrk" chunk per track body. */
inline juce::MemoryBlock midiFileBytes (const juce::Array<juce::MemoryBlock>& trackBodies, int format = 0,
                                        int timeFormat = 480)
{
    juce::MemoryOutputStream file;
    file.write ("MThd", 4);
    file.writeIntBigEndian (6);
    file.writeShortBigEndian ((short) format);
    file.writeShortBigEndian ((short) trackBodies.size());
    file.writeShortBigEndian ((short) timeFormat);
    for (const auto& body : trackBodies)
    {
        file.write ("MTrk", 4);
        file.writeIntBigEndian ((int) body.getSize());
        file.write (body.getData(), body.getSize());
    }
    return file.getMemoryBlock();
}

/** A track body of note-ons of one note, one tick apart, never ended by a note-off, of
    about `bytes` bytes (with the end-of-track event): in running status (three bytes
    an event) or with every status byte written (four bytes). */
inline juce::MemoryBlock noteOnFloodTrack (size_t bytes, bool runningStatus, int note = 38)
{
    juce::MemoryOutputStream track;
    const char first[] = { 0, (char) 0x99, (char) note, 100 };
    track.write (first, 4);
    const char withStatus[] = { 1, (char) 0x99, (char) note, 100 };
    const char running[] = { 1, (char) note, 100 };
    const size_t eventSize = runningStatus ? 3 : 4;
    while (track.getDataSize() + eventSize + 4 <= bytes)
        track.write (runningStatus ? running : withStatus, eventSize);
    track.write ("\x00\xff\x2f\x00", 4);
    return track.getMemoryBlock();
}
} // namespace vantrel::test
