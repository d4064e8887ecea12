// Pattern files: read in linear time with the framework's note-off matching reproduced,
// refused beyond their budgets, written only with ticks a file can hold, and converted
// to seconds exactly as the framework converts them.
#include "engine/PatternFile.h"
#include "support/HostileFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel::test;

namespace
{
/** A track in the framework's order: time order, note-offs before note-ons at equal
    times. A few notes on a few channels, so that notes repeat and meet; controllers and
    aftertouch whose numbers equal the notes, and velocity-0 note-ons. */
juce::MidiMessageSequence randomNoteTrack (juce::Random& r, int events)
{
    juce::MidiMessageSequence track;
    double tick = 0.0;
    for (int i = 0; i < events; ++i)
    {
        // One step in three adds nothing, and the others add 0 to 4 ticks, so events often share a
        // tick and ticks never go back.
        tick += r.nextInt (3) == 0 ? 0.0 : (double) r.nextInt (5);
        // Two channels and three notes (36 to 38) make the same note on the same channel come back
        // often, so ons and offs of one note meet at one tick.
        const int channel = 1 + r.nextInt (2), note = 36 + r.nextInt (3);
        juce::MidiMessage m;
        // There are six equal choices: two give note-ons with velocity 1 to 127, one a note-off of
        // any velocity, one a velocity-0 note-on, and the last two a controller or an aftertouch
        // whose number is the note. The last two test that a matcher checks the message kind and
        // not only the number.
        switch (r.nextInt (6))
        {
            case 0:
            case 1: m = juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + r.nextInt (127))); break;
            case 2: m = juce::MidiMessage::noteOff (channel, note, (juce::uint8) r.nextInt (128)); break;
            case 3: m = juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0); break;
            case 4: m = juce::MidiMessage::controllerEvent (channel, note, 64); break;
            default: m = juce::MidiMessage::aftertouchChange (channel, note, 20); break;
        }
        track.addEvent (m, tick);
    }
    // Callers give copies of this one sorted track to the framework and to PatternFile, so any
    // difference comes only from the code under test.
    track.sort();
    return track;
}

// Only the number of events, each timestamp and each message's raw bytes are compared; matched
// note-off links are not checked. A matcher is judged by the events it leaves in the track.
void expectSameEvents (const juce::MidiMessageSequence& a, const juce::MidiMessageSequence& b, const juce::String& label)
{
    // This assertion is fatal, so on a count mismatch the helper returns before the loop could
    // index past the shorter sequence.
    ASSERT_EQ (a.getNumEvents(), b.getNumEvents()) << label;
    for (int i = 0; i < a.getNumEvents(); ++i)
    {
        const auto& x = a.getEventPointer (i)->message;
        const auto& y = b.getEventPointer (i)->message;
        // The times are compared exactly, with no tolerance, so they must agree to the last bit.
        EXPECT_EQ (x.getTimeStamp(), y.getTimeStamp()) << label << " event " << i;
        // Comparing whole byte blocks checks the status, the data bytes and the length together.
        EXPECT_EQ (juce::MemoryBlock (x.getRawData(), (size_t) x.getRawDataSize()),
                   juce::MemoryBlock (y.getRawData(), (size_t) y.getRawDataSize()))
            << label << " event " << i;
    }
}

/** A track body of `count` note-ons of note 38 (in running status), `delta` ticks apart. */
juce::MemoryBlock spacedNotesTrack (int count, juce::uint32 delta)
{
    // The body holds count note-ons plus an end-of-track event, count + 1 events in all, and the
    // budget cases size their tracks with that.
    juce::MemoryOutputStream track;
    for (int i = 0; i < count; ++i)
    {
        // The first note sits at tick 0, so the last one sits at (count - 1) * delta.
        const juce::uint32 d = i == 0 ? 0 : delta;
        // The delta as a variable-length number: seven bits a byte, high bit on all but the last.
        for (int shift = 21; shift > 0; shift -= 7)
            if (d >> shift)
                track.writeByte ((char) (0x80 | ((d >> shift) & 0x7f)));
        // Example: for delta 480, the loop writes 0x83 (480 >> 7 is 3, with the high bit set), and
        // this line writes 0x60 (480 & 0x7f). The largest delta the loop can write is 0x0FFFFFFF,
        // in four bytes.
        track.writeByte ((char) (d & 0x7f));
        // Only the first note carries its status byte. The later ones rely on running status, each
        // being a delta and two data bytes.
        if (i == 0)
            track.write ("\x99\x26\x64", 3);
        else
            track.write ("\x26\x64", 2);
    }
    // A zero delta and the end-of-track meta event close the body; these are the four bytes that
    // paddedTrack also counts.
    track.write ("\x00\xff\x2f\x00", 4);
    return track.getMemoryBlock();
}

/** A meta text event padding a track body to exactly `bytes`. */
juce::MemoryBlock paddedTrack (size_t bytes)
{
    // Precondition: bytes is at least 14, the body's fixed part, and the text fills the rest.
    juce::MemoryOutputStream track;
    track.write ("\x00\x99\x26\x64", 4);
    // Example: bytes = 1000 leaves 986 text bytes. The 6 are a delta byte, two meta bytes and the
    // three length bytes written below.
    const size_t textLength = bytes - 4 - 4 - 6; // note, end of track, the text event's own bytes
    track.write ("\x00\xff\x01", 3);
    // The length as a three-byte variable-length number.
    track.writeByte ((char) (0x80 | ((textLength >> 14) & 0x7f)));
    track.writeByte ((char) (0x80 | ((textLength >> 7) & 0x7f)));
    track.writeByte ((char) (textLength & 0x7f));
    for (size_t i = 0; i < textLength; ++i)
        track.writeByte ('x');
    track.write ("\x00\xff\x2f\x00", 4);
    return track.getMemoryBlock();
}

// This is shorthand for a parse that does not ask for the over-budget flag.
bool parsesAs (const juce::MemoryBlock& bytes, juce::MidiFile& midi)
{
    return PatternFile::parse (bytes.getData(), bytes.getSize(), midi);
}
} // namespace

// The fixed seed gives 300 tracks of 1 to 60 events, so a failure repeats with the same round
// number. Each track is matched by the framework and by PatternFile from identical copies.
TEST (PatternFile, NoteOffsAreMatchedAsTheFrameworkMatchesThem)
{
    juce::Random r (7);
    for (int round = 0; round < 300; ++round)
    {
        const auto track = randomNoteTrack (r, 1 + r.nextInt (60));
        auto expected = track;
        expected.updateMatchedPairs(); // the framework's own (quadratic) matching
        auto got = track;
        PatternFile::matchNoteOffs (got);
        expectSameEvents (got, expected, "round " + juce::String (round));
    }
}

// Fifty random files of one to three tracks, at 96 to 995 ticks per quarter, are written by the
// framework and then read by both the framework and PatternFile::parse.
TEST (PatternFile, AReadFileIsTheFrameworksReadWithMatchedNoteOffs)
{
    juce::Random r (11);
    for (int round = 0; round < 50; ++round)
    {
        juce::MidiFile source;
        source.setTicksPerQuarterNote (96 + r.nextInt (900));
        const int tracks = 1 + r.nextInt (3);
        for (int t = 0; t < tracks; ++t)
            source.addTrack (randomNoteTrack (r, 1 + r.nextInt (80)));
        juce::MemoryOutputStream bytes;
        // The file is written as type 1 so that each sequence stays a separate track.
        source.writeTo (bytes, 1);

        juce::MidiFile expected, got;
        juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
        // The second argument asks the framework to match note-offs while reading, which is the
        // result PatternFile must reproduce.
        ASSERT_TRUE (expected.readFrom (in, true));
        ASSERT_TRUE (PatternFile::parse (bytes.getData(), bytes.getDataSize(), got));
        // The ticks per quarter must come through unchanged.
        EXPECT_EQ (got.getTimeFormat(), expected.getTimeFormat());
        ASSERT_EQ (got.getNumTracks(), expected.getNumTracks());
        for (int t = 0; t < got.getNumTracks(); ++t)
            expectSameEvents (*got.getTrack (t), *expected.getTrack (t), "round " + juce::String (round));
    }
}

TEST (PatternFile, WhatAPatternCannotBeIsRefused)
{
    const auto ordinary = midiFileBytes ({ spacedNotesTrack (4, 480) });
    juce::MemoryBlock trailing (ordinary);
    trailing.append ("junk", 4);
    // Dropping the last ten bytes makes the track end before its chunk header says it does.
    juce::MemoryBlock cut (ordinary.getData(), ordinary.getSize() - 10);

    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        bool readable;
        bool overBudget = false; // refused for its size or its number of events
    };
    // In the boundary pairs, one more note in the second track passes the event budget. Two deltas
    // of 0x08000000 reach 0x10000000, one past the 0x0FFFFFFF a single delta can hold, even though
    // each delta fits. The size pair differs by one body byte, and 22 bytes of file and chunk
    // headers put the first file at exactly maxBytes. A tick past the limit is refused without the
    // over-budget flag.
    const Case cases[] = {
        { "an ordinary pattern", ordinary, true },
        { "no MIDI file", juce::MemoryBlock ("RIFF and nothing", 16), false },
        { "nothing", juce::MemoryBlock(), false },
        { "bytes after the last track", trailing, false },
        { "a track cut short", cut, false },
        // Two tracks of half the events each, the end-of-track events counted.
        { "as many events as a pattern may hold",
          midiFileBytes ({ spacedNotesTrack (PatternFile::maxEvents / 2 - 1, 1), spacedNotesTrack (PatternFile::maxEvents / 2 - 1, 1) }, 1),
          true },
        { "one event more",
          midiFileBytes ({ spacedNotesTrack (PatternFile::maxEvents / 2 - 1, 1), spacedNotesTrack (PatternFile::maxEvents / 2, 1) }, 1),
          false, true },
        { "the last note at the latest tick", midiFileBytes ({ spacedNotesTrack (2, 0x0FFFFFFF) }), true },
        { "one tick later", midiFileBytes ({ spacedNotesTrack (3, 0x08000000) }), false },
        { "as large as a pattern may be", midiFileBytes ({ paddedTrack ((size_t) PatternFile::maxBytes - 22) }), true },
        { "one byte larger", midiFileBytes ({ paddedTrack ((size_t) PatternFile::maxBytes - 21) }), false, true },
    };
    for (const auto& c : cases)
    {
        juce::MidiFile midi;
        midi.addTrack ({}); // what was there before goes either way
        EXPECT_EQ (parsesAs (c.bytes, midi), c.readable) << c.label;
        // A failed parse must leave no tracks, not the track added before it, while a successful
        // parse leaves at least one.
        EXPECT_EQ (midi.getNumTracks() == 0, ! c.readable) << c.label;

        bool overBudget = ! c.overBudget; // set either way
        // The second parse reuses midi as the first one left it and must give the same outcome.
        EXPECT_EQ (PatternFile::parse (c.bytes.getData(), c.bytes.getSize(), midi, &overBudget), c.readable) << c.label;
        EXPECT_EQ (overBudget, c.overBudget) << c.label;
    }
}

// Each file is read twice, without and with the over-budget flag, and the FIFO must not be opened
// by any of the reads.
TEST (PatternFile, OnlyRegularFilesWithinTheBudgetAreRead)
{
    ScopedFreshHome home;
    const auto dir = home.home();
    const auto plain = writeBytes (dir.getChildFile ("plain.mid"), midiFileBytes ({ spacedNotesTrack (4, 480) }));
    const auto largest = writeBytes (dir.getChildFile ("largest.mid"),
                                     midiFileBytes ({ paddedTrack ((size_t) PatternFile::maxBytes - 22) }));
    // This pins the 22 header bytes, so the largest and larger files sit exactly at and one byte
    // past maxBytes.
    ASSERT_EQ (largest.getSize(), PatternFile::maxBytes);
    const auto larger = writeBytes (dir.getChildFile ("larger.mid"),
                                    midiFileBytes ({ paddedTrack ((size_t) PatternFile::maxBytes - 21) }));
    const auto fifo = dir.getChildFile ("fifo.mid");
    makeFifo (fifo);
    // The link points to a device that yields endless zeros: it is not a regular file, and reading
    // it to its end would never finish.
    linkTo (dir.getChildFile ("zero.mid"), "/dev/zero");
    // A link to a regular file is followed and read like the file itself.
    linkTo (dir.getChildFile ("linked.mid"), plain.getFullPathName());
    dir.getChildFile ("folder.mid").createDirectory();
    FifoWatch watch (juce::Array<juce::File> { fifo });

    // A link to an over-size file is refused as over budget, just as its target is.
    linkTo (dir.getChildFile ("linked larger.mid"), larger.getFullPathName());
    const auto crowded = writeBytes (dir.getChildFile ("crowded.mid"),
                                     midiFileBytes ({ noteOnFloodTrack ((size_t) PatternFile::maxEvents * 3 + 30, true) }));
    ASSERT_LT (crowded.getSize(), PatternFile::maxBytes);

    struct Case
    {
        const char* name;
        bool readable;
        bool overBudget = false; // refused for its size or its number of events
    };
    // The FIFO, the device link, the directory and the missing file are refused without the
    // over-budget flag: they fail for what they are, not for their size.
    for (const auto& c : { Case { "plain.mid", true }, Case { "linked.mid", true }, Case { "largest.mid", true },
                           Case { "larger.mid", false, true }, Case { "linked larger.mid", false, true },
                           Case { "crowded.mid", false, true }, Case { "fifo.mid", false }, Case { "zero.mid", false },
                           Case { "folder.mid", false }, Case { "missing.mid", false } })
    {
        juce::MidiFile midi;
        EXPECT_EQ (PatternFile::read (dir.getChildFile (c.name), midi), c.readable) << c.name;
        // A refused read leaves no tracks in midi.
        EXPECT_EQ (midi.getNumTracks() > 0, c.readable) << c.name;

        bool overBudget = ! c.overBudget; // set either way
        EXPECT_EQ (PatternFile::read (dir.getChildFile (c.name), midi, &overBudget), c.readable) << c.name;
        EXPECT_EQ (overBudget, c.overBudget) << c.name;
    }
    // The watch's opened count must stay 0 across every read above.
    EXPECT_EQ (watch.opened.load(), 0);
}

TEST (PatternFile, WritableMeansEveryTickFitsAFileAndSuchAFileReadsBackTickForTick)
{
    const double maxTick = PatternFile::maxTick;
    struct Case
    {
        const char* label;
        double lastTick;
        bool writable;
    };
    // Besides the boundary pair, 3e9 is past the 2147483647 a signed 32-bit int holds, and
    // negative, NaN and infinite ticks must all be refused.
    const Case cases[] = {
        { "start", 0.0, true },
        { "the latest tick", maxTick, true },
        { "one tick later", maxTick + 1.0, false },
        { "past an int", 3.0e9, false },
        { "before the start", -1.0, false },
        { "NaN", std::nan (""), false },
        { "infinity", std::numeric_limits<double>::infinity(), false },
    };
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence track;
        // The track gets two note-ons, one at 0 and one at the tick under test, whose time is
        // checked after a round trip.
        track.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (10, 40, (juce::uint8) 100), c.lastTick);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);
        EXPECT_EQ (PatternFile::isWritable (midi), c.writable) << c.label;

        // Only what isWritable accepts is written and read back.
        if (! c.writable)
            continue;
        juce::MemoryOutputStream bytes;
        // The framework writes the file as type 1 and PatternFile parses it, so isWritable must
        // accept nothing the parser would refuse.
        ASSERT_TRUE (midi.writeTo (bytes, 1));
        juce::MidiFile back;
        ASSERT_TRUE (PatternFile::parse (bytes.getData(), bytes.getDataSize(), back)) << c.label;
        // Index 1 is the note at lastTick. In the start case both notes sit at 0, so either one
        // has the expected time, and the match must be exact.
        EXPECT_EQ (back.getTrack (0)->getEventPointer (1)->message.getTimeStamp(), c.lastTick) << c.label;
    }

    // Counts: a pattern of the most events and a note-off matched to each.
    juce::MidiMessageSequence many;
    // The track gets note-ons only, one per tick from 0, with no note-offs.
    for (int i = 0; i < 2 * PatternFile::maxEvents; ++i)
        many.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 100), (double) i);
    juce::MidiFile full;
    full.addTrack (many);
    EXPECT_TRUE (PatternFile::isWritable (full));
    full.addTrack (juce::MidiMessageSequence());
    // addTrack keeps its own copy, so clearing many leaves the first track whole.
    many.clear();
    many.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 100), 0.0);
    // An empty track and a one-note track push the file past what isWritable allows.
    full.addTrack (many);
    EXPECT_FALSE (PatternFile::isWritable (full));
}

// A hundred random files with tempo and time-signature events spread over their tracks are
// converted by the framework and by PatternFile, and must match exactly.
TEST (PatternFile, TicksBecomeSecondsExactlyAsTheFrameworkConvertsThem)
{
    juce::Random r (3);
    for (int round = 0; round < 100; ++round)
    {
        juce::MidiFile file;
        // Round 0 uses 480 ticks per quarter, and the other rounds 24 to 2023.
        file.setTicksPerQuarterNote (round == 0 ? 480 : 24 + r.nextInt (2000));
        const int tracks = 1 + r.nextInt (3);
        for (int t = 0; t < tracks; ++t)
        {
            auto track = randomNoteTrack (r, 1 + r.nextInt (60));
            // Each track gets zero to seven map events within its first 200 ticks, so tempo
            // changes fall among the notes and across tracks.
            const int mapEvents = r.nextInt (8);
            for (int i = 0; i < mapEvents; ++i)
            {
                const double at = (double) r.nextInt (200);
                if (r.nextBool())
                    track.addEvent (juce::MidiMessage::tempoMetaEvent (200000 + r.nextInt (1000000)), at);
                else
                    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3 + r.nextInt (4), 4), at);
            }
            file.addTrack (track);
        }

        // Two copies of one file make both conversions start from identical ticks.
        auto expected = file, got = file;
        expected.convertTimestampTicksToSeconds();
        PatternFile::convertTicksToSeconds (got);
        for (int t = 0; t < file.getNumTracks(); ++t)
            expectSameEvents (*got.getTrack (t), *expected.getTrack (t), "round " + juce::String (round));
    }

    // Frame-based timing: 25 frames of 40 ticks a second (the framework's setter shifts a
    // negative number, so the format is stored directly).
    juce::MidiFile frames;
    // -25 * 256 + 40 is -6360. At 25 frames a second and 40 ticks a frame there are 1000 ticks a
    // second, so the note at tick 1000 lands at 1.0 s.
    frames.setTicksPerQuarterNote (-25 * 256 + 40);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 1000.0);
    frames.addTrack (track);
    PatternFile::convertTicksToSeconds (frames);
    // Here the time is compared within a few units in the last place, not exactly.
    EXPECT_DOUBLE_EQ (frames.getTrack (0)->getEventPointer (0)->message.getTimeStamp(), 1.0);
}

// A linear scan over random sorted tracks and windows gives the index range that eventsBetween
// must return.
TEST (PatternFile, EventsOfABlockAreFoundByTheirTimes)
{
    juce::Random r (5);
    for (int round = 0; round < 200; ++round)
    {
        juce::MidiMessageSequence track;
        double t = 0.0;
        // Zero events is allowed, so the empty track is covered.
        const int events = r.nextInt (40);
        for (int i = 0; i < events; ++i)
        {
            // One step in three is 0, so runs of equal times test that a window edge does not
            // split them.
            t += r.nextInt (3) == 0 ? 0.0 : r.nextDouble();
            track.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), t);
        }
        // The window starts anywhere from 0.5 before the first event to 0.5 after the last, so
        // windows before, inside and after the track all occur.
        const double from = r.nextDouble() * (t + 1.0) - 0.5;
        // Widths go up to 0.1 or up to 5, so both narrow and wide windows occur.
        const double to = from + r.nextDouble() * (r.nextBool() ? 0.1 : 5.0);

        // first starts past the end and end at 0, meaning none found. Scanning down from the last
        // event leaves first at the lowest index in the window, from included and to excluded, and
        // end one past the highest.
        int first = track.getNumEvents(), end = 0;
        for (int i = track.getNumEvents(); --i >= 0;)
        {
            const double at = track.getEventPointer (i)->message.getTimeStamp();
            if (from <= at && at < to)
            {
                first = i;
                end = juce::jmax (end, i + 1);
            }
        }
        const auto found = PatternFile::eventsBetween (track, from, to);
        // The result must be empty exactly when no event is in the window, and otherwise equal to
        // the scanned range.
        EXPECT_EQ (found.isEmpty(), end == 0) << round;
        if (end > 0)
        {
            EXPECT_EQ (found, juce::Range<int> (first, end)) << round;
        }
    }
}

TEST (PatternFile, ChannelMessagesWithStatusBytesForDataAreDroppedSoNothingReadsBackAsAnotherMessage)
{
    struct Case
    {
        const char* label;
        std::vector<juce::uint8> bytes;
        bool malformed;
    };
    // A channel message is malformed if a data byte is 0x80 or above, or if its length differs
    // from what its status calls for; meta text with high bytes and a system exclusive message
    // pass.
    const Case cases[] = {
        { "note-on", { 0x99, 38, 100 }, false },
        { "note-on, velocity byte 0xff", { 0x99, 38, 0xff }, true },
        { "note-off, note byte 0x90", { 0x89, 0x90, 0 }, true },
        { "channel pressure", { 0xda, 100 }, false },
        { "channel pressure of 0x9b", { 0xda, 0x9b }, true },
        { "program change too long", { 0xc0, 1, 2 }, true },
        { "controller too short", { 0xb0, 7 }, true },
        { "meta text with high bytes", { 0xff, 0x01, 0x02, 0xc3, 0xa9 }, false },
        { "system exclusive", { 0xf0, 0x7e, 0x01, 0xf7 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PatternFile::isMalformed (juce::MidiMessage (c.bytes.data(), (int) c.bytes.size())), c.malformed)
            << c.label;

    // In a file: "da 9b" reads as channel pressure 155; written back, 0x9b would start a note-on.
    juce::MemoryOutputStream track;
    // The track holds a note-on, the pressure message with a status byte as data, a note-off and
    // the end of track; the expected list below shows the pressure message gone.
    track.write ("\x00\x99\x26\x64\x00\xda\x9b\x01\x89\x26\x00\x00\xff\x2f\x00", 15);
    juce::MidiFile midi;
    ASSERT_TRUE (parsesAs (midiFileBytes ({ track.getMemoryBlock() }), midi));
    juce::StringArray kept;
    // getDescription names each kept event in track order.
    for (auto* e : *midi.getTrack (0))
        kept.add (e->message.getDescription());
    EXPECT_EQ (kept, juce::StringArray ({ "Note on D1 Velocity 100 Channel 10", "Note off D1 Velocity 0 Channel 10", "Meta event" }));
}
