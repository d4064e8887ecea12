// Standard MIDI files of the pattern library, as previewed, dragged out and imported.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace PatternFile
{
/** The largest pattern file read or imported, in bytes: far more than any drum pattern. */
constexpr juce::int64 maxBytes = 1024 * 1024;

/** The most events a pattern may hold, all tracks together. */
constexpr int maxEvents = 1 << 18;

/** The latest tick an event may lie at: the largest delta time a standard MIDI file can
    hold (four bytes of seven bits). Every delta between two such ticks fits one, and
    no tick overflows the framework's writer. */
constexpr double maxTick = 0x0FFFFFFF;

/** Parses a standard MIDI file read into memory. The framework's reader runs without its
    note-off matching (quadratic for note-ons that no note-off ends); malformed channel
    messages are dropped, and matchNoteOffs then adds the framework's note-offs in one pass. False, with midi cleared, when the bytes are no
    whole MIDI file, hold more than maxEvents events or an event after maxTick. When given,
    overBudget tells whether it was refused for its budget (more than maxBytes or
    maxEvents). [any] */
bool parse (const void* data, size_t size, juce::MidiFile& midi, bool* overBudget = nullptr);

/** Reads a pattern file: a regular file (links followed, never a FIFO or a device) of at
    most maxBytes, then parse. False, with midi cleared, for anything else; overBudget as
    for parse (a regular file larger than maxBytes is over it). [any] */
bool read (const juce::File& file, juce::MidiFile& midi, bool* overBudget = nullptr);

/** True for a channel message the reader made from bytes no file should hold: a data
    byte with its top bit set (a status byte where data belongs), or a length that is not
    its status's. Written out, such bytes would read back as other messages. [any] */
bool isMalformed (const juce::MidiMessage& message);

/** Removes the malformed channel messages from a track. [any] */
void dropMalformedEvents (juce::MidiMessageSequence& track);

/** The note-offs of the framework's matching, in one pass over a track in time order: a
    note-on followed by another note-on of the same note and channel before any note-off
    of them gets a note-off (velocity 0) at that second note-on's time, just before it. [any] */
void matchNoteOffs (juce::MidiMessageSequence& track);

/** True when the framework's writer can write midi as it is: every event at a tick in
    0..maxTick and at most twice maxEvents events in all (a pattern and its matched
    note-offs). [any] */
bool isWritable (const juce::MidiFile& midi);

/** The events of a track in time order whose timestamps lie in [from, to): a binary
    search, so a long pattern costs the audio thread no more per block than a short one.
    [any] no allocation */
juce::Range<int> eventsBetween (const juce::MidiMessageSequence& track, double from, double to) noexcept;

/** The framework's conversion of timestamps from ticks to seconds by the tempo map of
    all tracks (convertTimestampTicksToSeconds), with the same arithmetic, in one pass
    per track instead of a pass over the tempo map for every event. Each track's events
    must be in time order, as a read file's are. [any] */
void convertTicksToSeconds (juce::MidiFile& midi);
} // namespace PatternFile
