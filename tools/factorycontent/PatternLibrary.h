// The factory pattern library: our own drum grooves, fills and endings, written as
// step patterns for the factory kit's General MIDI notes.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace factorycontent
{
/** One drum's part: its note and one character per step ("|" between bars is only for
    reading): "-" a rest, "1" to "9" a hit from very soft (25) to full (124). */
struct Lane
{
    int note;
    const char* steps;
};

/** A pattern: style (a folder), category (a folder in it), name (the file name without
    ".mid"), tempo, steps per 4/4 bar (16 sixteenths, 12 eighth triplets, 24 sixteenth
    triplets), bars and lanes. */
struct Pattern
{
    const char* style;
    const char* category;
    const char* name;
    int bpm;
    int stepsPerBar;
    int bars;
    std::vector<Lane> lanes;
};

/** Ticks per quarter note of every pattern file. */
constexpr int ticksPerQuarter = 480;

/** The notes the factory kit answers. [any] */
const std::vector<int>& kitNotes();

/** Every pattern of the library, in a fixed order. [any] */
const std::vector<Pattern>& patterns();

/** The velocity a step character stands for; 0 for a rest. [any] */
int velocityOf (char step);

/** The steps of a lane without bar separators. [any] */
juce::String stepsOf (const Lane& lane);

/** What is wrong with a pattern (lane lengths, notes outside the kit, two articulations of
    one drum at one step, bars outside 1..4); empty when nothing. [any] */
juce::String check (const Pattern& pattern);

/** The pattern as a type-1 standard MIDI file: the first track holds its name, 4/4 and
    the tempo; the second the notes on channel 10 (each half a step long, at most a
    32nd); both end at the end of the last bar. [any] */
juce::MidiFile toMidiFile (const Pattern& pattern);

/** toMidiFile's bytes. [any] */
juce::MemoryBlock toBytes (const Pattern& pattern);
} // namespace factorycontent
