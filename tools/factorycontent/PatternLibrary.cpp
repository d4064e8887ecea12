/*
 * Holds the built-in drum pattern library and renders each pattern as a Standard MIDI File.
 * Patterns are written as text lanes, one per kit note, with one character per step: '-' is a
 * rest, '1' to '9' a hit whose velocity comes from velocityOf, and '|' only separates bars.
 * patterns builds the library once. check validates one pattern's shape, notes, characters and
 * choke groups, and returns an empty string when it passes. toMidiFile and toBytes render a
 * pattern as a two-track file on the drum channel. toMidiFile validates nothing itself, which is
 * why writeContent runs check before toBytes.
 */
#include "PatternLibrary.h"

#include <map>

namespace factorycontent
{
namespace
{
// The factory kit's notes.
constexpr int kick = 35, snare = 38, tom1 = 45, tom2 = 43, closedHat = 42, pedalHat = 44, openHat = 46,
              crash = 49, crashChoke = 54, ride = 51, rideBell = 53;

/** Articulations of one drum choke each other: never two of them on one step. */
int drumOf (int note)
{
    // Maps each articulation to one representative note. The three hi-hat notes map to the open
    // hat, crash and its choke to the crash, and ride and bell to the ride. Every other note is
    // its own group. check uses this to find two articulations of one drum on the same step.
    switch (note)
    {
        case closedHat: case pedalHat: case openHat: return openHat;
        case crash: case crashChoke: return crash;
        case ride: case rideBell: return ride;
        default: return note;
    }
}

// Each entry reads style, category, name, tempo, steps per bar, bars, then lanes of note and step
// text. With 16 steps and 2 bars a lane holds 32 step characters plus one '|'. With 12 or 24 steps
// per bar the steps are eighth or sixteenth triplets inside a 4/4 bar.
std::vector<Pattern> makeLibrary()
{
    // Rock: straight eighths and sixteenths at 120.
    std::vector<Pattern> p {
        { "Rock", "Grooves", "Straight Eighths", 120, 16, 2,
          { { closedHat, "7-5-7-5-7-5-7-5-|7-5-7-5-7-5-7-5-" },
            { snare,     "----8-------8---|----8-------8---" },
            { kick,      "8-------8-6-----|8-------8-----6-" } } },
        { "Rock", "Grooves", "Four On The Floor", 120, 16, 1,
          { { closedHat, "6---6---6---6---" },
            { openHat,   "--6---6---6---6-" },
            { snare,     "----8-------8---" },
            { kick,      "8---8---8---8---" } } },
        { "Rock", "Grooves", "Half Time", 120, 16, 2,
          { { closedHat, "7-5-7-5-7-5-7-5-|7-5-7-5-7-5-7-5-" },
            { snare,     "--------8-------|--------8-----3-" },
            { kick,      "8-----6-----6---|8-----6---6-----" } } },
        { "Rock", "Grooves", "Sixteenth Hats", 120, 16, 1,
          { { closedHat, "7454745474547454" },
            { snare,     "----8-------8---" },
            { kick,      "8-----6-8-------" } } },
        { "Rock", "Grooves", "Ride Groove", 120, 16, 2,
          { { ride,      "7-5-7-5-7-5-7-5-|7-5-7-5-7-5-7-5-" },
            { pedalHat,  "----6-------6---|----6-------6---" },
            { snare,     "----8-------8---|----8-------8--5" },
            { kick,      "8-------8-6-----|8-----6-8-------" } } },
        { "Rock", "Grooves", "Open Hat Push", 120, 16, 1,
          { { closedHat, "7-5-7-5-7-5-7---" },
            { openHat,   "--------------7-" },
            { snare,     "----8-------8---" },
            { kick,      "8-------8-6---6-" } } },

        { "Rock", "Fills", "Snare Build", 120, 16, 1,
          { { closedHat, "7-5-7-5---------" },
            { snare,     "----8---45667889" },
            { kick,      "8-------8-------" } } },
        { "Rock", "Fills", "Around The Toms", 120, 16, 1,
          { { snare,     "7676------------" },
            { tom1,      "----7676--------" },
            { tom2,      "--------76767676" },
            { kick,      "8---8---8---8---" } } },
        { "Rock", "Fills", "Triplet Toms", 120, 12, 1,
          { { snare,     "868---------" },
            { tom1,      "---868------" },
            { tom2,      "------868868" },
            { kick,      "8--8--8--8--" } } },
        { "Rock", "Fills", "Groove And Fill", 120, 16, 2,
          { { closedHat, "7-5-7-5-7-5-7-5-|7-5-7-5---------" },
            { snare,     "----8-------8---|----8---7676----" },
            { tom1,      "----------------|------------76--" },
            { tom2,      "----------------|--------------76" },
            { kick,      "8-------8-6-----|8-------8---8---" } } },
        { "Rock", "Fills", "Unison Eighths", 120, 16, 1,
          { { snare,     "4-5-5-6-6-7-8-9-" },
            { kick,      "4-5-5-6-6-7-8-9-" } } },

        { "Rock", "Endings", "Crash And Choke", 120, 16, 1,
          { { crash,      "9---------------" },
            { kick,       "9---------------" },
            { crashChoke, "------8---------" } } },
        { "Rock", "Endings", "Big Finish", 120, 16, 2,
          { { snare,     "5566778899------|----------------" },
            { tom1,      "----------9797--|----------------" },
            { tom2,      "--------------99|----------------" },
            { kick,      "8---8---8---8---|9---------------" },
            { crash,     "----------------|9---------------" } } },
        { "Rock", "Endings", "Hits On One Two Three", 120, 16, 1,
          { { crash,      "9---9---9-------" },
            { snare,      "8---8---8-------" },
            { kick,       "9---9---9-------" },
            { crashChoke, "------------8---" } } },
        { "Rock", "Endings", "Stop On Four", 120, 16, 1,
          { { closedHat,  "7-5-7-5-7-5-----" },
            { snare,      "----8-------9---" },
            { kick,       "8-------8---9---" },
            { crash,      "------------9---" },
            { crashChoke, "--------------8-" } } },
    };

    // Funk: sixteenths with ghost notes at 98.
    const std::vector<Pattern> funk {
        { "Funk", "Grooves", "Ghost Notes", 98, 16, 1,
          { { closedHat, "7-5-7-5-7-5-7-5-" },
            { snare,     "----8--2-2--8--2" },
            { kick,      "8--6----8-6---6-" } } },
        { "Funk", "Grooves", "Linear", 98, 16, 1,
          { { closedHat, "--55---656-5-565" },
            { snare,     "----8-------8---" },
            { kick,      "8-----7---7-----" } } },
        { "Funk", "Grooves", "Open Hat Sixteenths", 98, 16, 1,
          { { closedHat, "7575757-7575757-" },
            { openHat,   "-------7-------7" },
            { snare,     "----8-------8---" },
            { kick,      "8--6--6---8-----" } } },
        { "Funk", "Grooves", "Syncopated Kick", 98, 16, 2,
          { { closedHat, "7-5-7-5-7-5-7-5-|7-5-7-5-7-5-7-5-" },
            { snare,     "----8--2----8---|----8--2-2--8--2" },
            { kick,      "8--6--8---6--6--|8--6----8-6-----" } } },
        { "Funk", "Grooves", "Ride And Bell", 98, 16, 1,
          { { ride,      "6-4---4-6-4---4-" },
            { rideBell,  "----7-------7---" },
            { snare,     "----8--2-2--8---" },
            { kick,      "8-----6-8--6----" } } },

        { "Funk", "Fills", "Ghost Roll", 98, 16, 1,
          { { closedHat, "7---7-----------" },
            { snare,     "2-2-8-2-34567889" },
            { kick,      "8-----6---------" } } },
        { "Funk", "Fills", "Tom Syncopation", 98, 16, 1,
          { { snare,     "7--6--7---------" },
            { tom1,      "---------7--6---" },
            { tom2,      "------------7-76" },
            { kick,      "8------8--8-----" } } },
        { "Funk", "Fills", "Sixteenth Triplet Burst", 98, 24, 1,
          { { closedHat, "7--5--7--5--------------" },
            { snare,     "------------765765765789" },
            { kick,      "8-----------8-----------" } } },
        { "Funk", "Fills", "Kick Snare Chatter", 98, 16, 1,
          { { snare,     "-5-5-6-6-7-7-8-9" },
            { kick,      "7-7-7-7-8-8-8-8-" } } },

        { "Funk", "Endings", "Hit And Choke", 98, 16, 1,
          { { crash,      "9---------------" },
            { snare,      "8---------------" },
            { kick,       "9---------------" },
            { crashChoke, "--8-------------" } } },
        { "Funk", "Endings", "Two Stabs", 98, 16, 1,
          { { crash,      "9-----9---------" },
            { snare,      "------8---------" },
            { kick,       "9-----9---------" },
            { crashChoke, "---------8------" } } },
        { "Funk", "Endings", "Roll Into One", 98, 16, 2,
          { { snare,     "2222333344556789|----------------" },
            { kick,      "8-------8-------|9---------------" },
            { crash,     "----------------|9---------------" } } },
    };

    // Shuffle: swung eighth triplets at 108.
    const std::vector<Pattern> shuffle {
        { "Shuffle", "Grooves", "Texas Shuffle", 108, 12, 1,
          { { closedHat, "7-57-57-57-5" },
            { snare,     "---8-----8--" },
            { kick,      "8----68-----" } } },
        { "Shuffle", "Grooves", "Half Time Shuffle", 108, 12, 2,
          { { closedHat, "7-57-57-57-5|7-57-57-57-5" },
            { snare,     "-2--2-8--2-2|-2--2-8-2--2" },
            { kick,      "8-----------|8----6--6---" } } },
        { "Shuffle", "Grooves", "Ride Shuffle", 108, 12, 1,
          { { ride,      "7-57-57-57-5" },
            { pedalHat,  "---6-----6--" },
            { snare,     "---7-----7--" },
            { kick,      "8-----8--6--" } } },
        { "Shuffle", "Grooves", "Shuffle Snare", 108, 12, 1,
          { { snare,     "7-48-47-48-4" },
            { pedalHat,  "---6-----6--" },
            { kick,      "8-----7-----" } } },

        { "Shuffle", "Fills", "Triplet Snare", 108, 12, 1,
          { { closedHat, "7-57-5------" },
            { snare,     "------567789" },
            { kick,      "8-----------" } } },
        { "Shuffle", "Fills", "Triplet Toms", 108, 12, 1,
          { { snare,     "76-76-------" },
            { tom1,      "------76----" },
            { tom2,      "--------7676" },
            { kick,      "8-----8-----" } } },
        { "Shuffle", "Fills", "Kick And Tom Triplets", 108, 12, 1,
          { { snare,     "-6--6-------" },
            { kick,      "8-78-7------" },
            { tom2,      "------8-78-7" } } },

        { "Shuffle", "Endings", "Shuffle Stop", 108, 12, 1,
          { { crash,      "9-----------" },
            { kick,       "9-----------" },
            { crashChoke, "---8--------" } } },
        { "Shuffle", "Endings", "Triplet Finale", 108, 12, 2,
          { { snare,      "567567------|8-----------" },
            { tom1,       "------789---|------------" },
            { tom2,       "---------789|------------" },
            { kick,       "8-----8-----|9-----------" },
            { crash,      "------------|9-----------" },
            { crashChoke, "------------|------8-----" } } },
        { "Shuffle", "Endings", "Backbeat Out", 108, 12, 1,
          { { closedHat,  "7-57-57-----" },
            { snare,      "---8-----9--" },
            { kick,       "8-----8--9--" },
            { crash,      "---------9--" },
            { crashChoke, "-----------8" } } },
    };

    // Jazz: the ride's swing at 140, feathered bass drum, hi-hat foot on two and four.
    const std::vector<Pattern> jazz {
        { "Jazz", "Grooves", "Swing Ride", 140, 12, 1,
          { { ride,      "7--6-57--6-5" },
            { pedalHat,  "---6-----6--" },
            { kick,      "3--3--3--3--" } } },
        { "Jazz", "Grooves", "Two Feel", 140, 12, 2,
          { { ride,      "7--6-57--6-5|7--6-57--6-5" },
            { pedalHat,  "---6-----6--|---6-----6--" },
            { snare,     "------------|-----------3" },
            { kick,      "4-----4-----|4-----4-----" } } },
        { "Jazz", "Grooves", "Comping", 140, 12, 2,
          { { ride,      "7--6-57--6-5|7--6-57--6-5" },
            { pedalHat,  "---6-----6--|---6-----6--" },
            { snare,     "-----3----2-|--2-----4---" },
            { kick,      "3--3--3--3--|3--3-53--3--" } } },
        { "Jazz", "Grooves", "Ride Bell Swing", 140, 12, 1,
          { { rideBell,  "7--6-57--6-5" },
            { pedalHat,  "---6-----6--" },
            { snare,     "--------3---" },
            { kick,      "3--3--3--3--" } } },

        { "Jazz", "Fills", "Snare Triplets", 140, 12, 1,
          { { ride,      "7--6-5------" },
            { snare,     "------456778" },
            { kick,      "3--3--------" } } },
        { "Jazz", "Fills", "Trading Toms", 140, 12, 1,
          { { snare,     "6-56-5------" },
            { tom1,      "------7-6---" },
            { tom2,      "---------7-6" } } },
        { "Jazz", "Fills", "Bass Drum Bombs", 140, 12, 1,
          { { ride,      "7--6-57--6-5" },
            { pedalHat,  "---6-----6--" },
            { snare,     "--------6---" },
            { kick,      "-----8----8-" } } },

        { "Jazz", "Endings", "Ride Out", 140, 12, 1,
          { { crash,     "9-----------" },
            { snare,     "6-----------" },
            { kick,      "7-----------" } } },
        { "Jazz", "Endings", "Tag Ending", 140, 12, 2,
          { { ride,      "7--6-57--6-5|------------" },
            { pedalHat,  "---6-----6--|------------" },
            { snare,     "------------|6----8------" },
            { kick,      "------------|6----8------" },
            { crash,     "------------|-----9------" } } },
        { "Jazz", "Endings", "Final Cymbal", 140, 12, 1,
          { { ride,      "7--6-5------" },
            { snare,     "-----6------" },
            { kick,      "------8-----" },
            { crash,     "------9-----" } } },
    };

    // Rock stays first, then funk, shuffle and jazz are appended in that order. writeContent
    // writes the patterns in this order.
    for (const auto* part : { &funk, &shuffle, &jazz })
        p.insert (p.end(), part->begin(), part->end());
    return p;
}
} // namespace

// The only notes a lane may use; check rejects any other.
const std::vector<int>& kitNotes()
{
    // Built once on first call. The order is just the list's order, not ascending note numbers.
    static const std::vector<int> notes { kick, snare, tom2, tom1, closedHat, pedalHat, openHat,
                                          crash, crashChoke, ride, rideBell };
    return notes;
}

const std::vector<Pattern>& patterns()
{
    // Built on first call and kept for the program's life, so makeLibrary runs once and the
    // returned reference stays valid.
    static const std::vector<Pattern> library = makeLibrary();
    return library;
}

int velocityOf (char step)
{
    // "1" to "9": very soft to full, about 12 apart.
    static const int levels[] = { 25, 40, 55, 67, 78, 90, 102, 114, 124 };
    // Any character outside '1' to '9', including '-', '|' and '0', gives 0, and callers treat 0
    // as no hit. For example '5' gives levels[4], which is 78.
    return step >= '1' && step <= '9' ? levels[step - '1'] : 0;
}

juce::String stepsOf (const Lane& lane)
{
    // Only '|' is removed; any other character stays and counts as a step, so check can reject it
    // by position.
    return juce::String (lane.steps).removeCharacters ("|");
}

juce::String check (const Pattern& pattern)
{
    // Every message starts with style/category/name, for example "Rock/Grooves/Straight Eighths:
    // ...", and writeContent puts "pattern " in front.
    const juce::String name = juce::String (pattern.style) + "/" + pattern.category + "/" + pattern.name;
    if (pattern.bars < 1 || pattern.bars > 4)
        return name + ": " + juce::String (pattern.bars) + " bars";
    // Only 12, 16 or 24 steps per bar are allowed, the grids that toMidiFile lays across a 4/4
    // bar.
    if (pattern.stepsPerBar != 12 && pattern.stepsPerBar != 16 && pattern.stepsPerBar != 24)
        return name + ": " + juce::String (pattern.stepsPerBar) + " steps per bar";
    if (pattern.lanes.empty())
        return name + ": no lanes";

    // The step count every lane must have; 2 bars of 16 give 32.
    const int steps = pattern.bars * pattern.stepsPerBar;
    // The key is the drum group from drumOf plus the step index, and the value is the first note
    // to hit it. It is shared across lanes, so a clash between two lanes is found.
    std::map<std::pair<int, int>, int> drumAtStep;
    for (const auto& lane : pattern.lanes)
    {
        const auto s = stepsOf (lane);
        // The length is checked after '|' is removed, so bar separators never count; a lane that
        // is one step short fails here.
        if (s.length() != steps)
            return name + ": lane " + juce::String (lane.note) + " has " + juce::String (s.length()) + " steps, not "
                   + juce::String (steps);
        // The kit test comes before the character scan, so a lane with a foreign note is reported
        // for its note, whatever its steps hold.
        if (std::find (kitNotes().begin(), kitNotes().end(), lane.note) == kitNotes().end())
            return name + ": note " + juce::String (lane.note) + " is not in the kit";
        for (int i = 0; i < steps; ++i)
        {
            const auto c = (char) s[i];
            // A step is either a rest or a hit; any other character is quoted in the message.
            if (c != '-' && velocityOf (c) == 0)
                return name + ": step character '" + juce::String::charToString (s[i]) + "'";
            if (velocityOf (c) > 0)
            {
                const auto key = std::make_pair (drumOf (lane.note), i);
                // The same note twice on one step passes; only two different notes of one group
                // fail. Closed and open hat both on step 14 would share key (46, 14) and fail.
                // Open Hat Push avoids this by resting the closed hat where its open hat plays.
                if (drumAtStep.count (key) > 0 && drumAtStep[key] != lane.note)
                    return name + ": notes " + juce::String (drumAtStep[key]) + " and " + juce::String (lane.note)
                           + " of one drum at step " + juce::String (i);
                drumAtStep[key] = lane.note;
            }
        }
    }
    // An empty string means the pattern passed.
    return {};
}

juce::MidiFile toMidiFile (const Pattern& pattern)
{
    // A bar is four quarters, and a step is the bar divided by stepsPerBar, so at 16 steps each
    // step is a quarter of a quarter note.
    const double barTicks = 4.0 * ticksPerQuarter;
    const double stepTicks = barTicks / pattern.stepsPerBar;
    // A note lasts half a step, capped at an eighth of a quarter. At 16 steps the two are equal
    // and at 12 the cap wins; only at 24 steps, where half a step is a twelfth of a quarter, is
    // the note shorter. So every note ends before the next step in its lane begins.
    const double noteTicks = juce::jmin (stepTicks / 2.0, ticksPerQuarter / 8.0);
    // The end of the last bar. Both tracks end here even when the last steps are rests, so the
    // file always lasts whole bars.
    const double end = barTicks * pattern.bars;

    // The first track carries only name and timing: a track-name meta event (type 3), 4/4 time and
    // the tempo.
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::textMetaEvent (3, pattern.name), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    // The tempo is in microseconds per quarter: 60000000 / 120 gives 500000, and 60000000 / 98
    // truncates to 612244.
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000 / pattern.bpm)), 0.0);
    conductor.addEvent (juce::MidiMessage::endOfTrack(), end);

    juce::MidiMessageSequence drums;
    drums.addEvent (juce::MidiMessage::textMetaEvent (3, "Drums"), 0.0);
    for (const auto& lane : pattern.lanes)
    {
        const auto s = stepsOf (lane);
        for (int i = 0; i < s.length(); ++i)
            if (const int velocity = velocityOf ((char) s[i]); velocity > 0)
            {
                // Channel 10 is the General MIDI drum channel. A hit at step i starts i step
                // lengths into the pattern.
                drums.addEvent (juce::MidiMessage::noteOn (10, lane.note, (juce::uint8) velocity), i * stepTicks);
                drums.addEvent (juce::MidiMessage::noteOff (10, lane.note), i * stepTicks + noteTicks);
            }
    }
    // Lanes were added one after another, so the events are sorted into time order here.
    // End-of-track is added after the sort so that it stays last.
    drums.sort();
    drums.addEvent (juce::MidiMessage::endOfTrack(), end);

    juce::MidiFile file;
    // Must be the same ticksPerQuarter that the event positions above were computed with.
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (conductor);
    file.addTrack (drums);
    return file;
}

juce::MemoryBlock toBytes (const Pattern& pattern)
{
    juce::MemoryOutputStream out;
    // Writes a type 1 file, where the two tracks are stored separately and play together.
    toMidiFile (pattern).writeTo (out, 1);
    return out.getMemoryBlock();
}
} // namespace factorycontent
