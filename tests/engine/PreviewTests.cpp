/*
 * Tests the processor's rewrite of MIDI files and its file preview, both driven through a
 * ProcessorRig. rewriteMidiTempoAndTime takes a file, a tempo in bpm and two flags: the first adds
 * a tempo event, and the second folds kick and snare notes before the sampler's note map is
 * applied. It merges every track into one, drops the source's tempo events and keeps a single
 * end-of-track marker. playMidiFile installs a file as playerMidiFile, timed in seconds at the
 * host tempo, and sets playerRunning. Blocks from rig.run then carry the notes into the drums,
 * which the tests check through the output and the channel meters.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
// Each listed note goes on channel 10 with velocity 100, 240 ticks after the previous one and 60
// ticks long, and a controller at the time after the last note ends the track. With withTempo,
// tempo events of 400000 and 700000 microseconds per quarter sit at ticks 0 and 960, so a
// conversion that followed them would not give the host tempo's times. Example: six notes give 15
// events (2 tempo, 12 note, 1 controller).
juce::MidiFile pattern (std::initializer_list<int> notes, short ticks = 480, bool withTempo = true)
{
    juce::MidiMessageSequence track;
    if (withTempo)
    {
        track.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0);
        track.addEvent (juce::MidiMessage::tempoMetaEvent (700000), 960);
    }
    double t = 0;
    for (int n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (10, n, (juce::uint8) 100), t);
        track.addEvent (juce::MidiMessage::noteOff (10, n), t + 60);
        t += 240;
    }
    track.addEvent (juce::MidiMessage::controllerEvent (10, 7, 99), t);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticks);
    file.addTrack (track);
    return file;
}

// Only track 0 is read. With onsOnly false it lists the note-offs instead, in track order.
std::vector<int> notesOf (const juce::MidiFile& f, bool onsOnly = true)
{
    std::vector<int> out;
    if (f.getNumTracks() > 0)
        for (auto* e : *f.getTrack (0))
            if (onsOnly ? e->message.isNoteOn() : e->message.isNoteOff())
                out.push_back (e->message.getNoteNumber());
    return out;
}

// Tempos come from all tracks as whole microseconds per quarter: 0.5 s per quarter reads back as
// 500000.
std::vector<int> tempos (const juce::MidiFile& f)
{
    std::vector<int> out;
    for (int t = 0; t < f.getNumTracks(); ++t)
        for (auto* e : *f.getTrack (t))
            if (e->message.isTempoMetaEvent())
                out.push_back ((int) std::lround (e->message.getTempoSecondsPerQuarterNote() * 1e6));
    return out;
}

juce::File writeMidi (const juce::MidiFile& f, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // The file is deleted first because a FileOutputStream on an existing file writes at its end.
    // The stream closes as the function returns, before the caller opens the file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    f.writeTo (out);
    return file;
}
} // namespace

TEST (MidiRewrite, FoldsKickAndSnareThenMapsThroughTheNoteMap)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const auto src = pattern ({ 36, 40, 42, 35, 127, 0 });

    // The arguments after the file are 120 bpm, no tempo event and folding on. Folding turns 36
    // into 35 and 40 into 38, and leaves 42, 35, 127 and 0 as they are; each note-off follows its
    // note-on.
    auto same = p.rewriteMidiTempoAndTime (src, 120, false, true);
    EXPECT_EQ (notesOf (same), (std::vector<int> { 35, 38, 42, 35, 127, 0 }));
    EXPECT_EQ (notesOf (same, false), (std::vector<int> { 35, 38, 42, 35, 127, 0 }));

    auto unfolded = p.rewriteMidiTempoAndTime (src, 120, false, false);
    EXPECT_EQ (notesOf (unfolded), (std::vector<int> { 36, 40, 42, 35, 127, 0 }));

    // The note map applies after folding: the folded 36 reaches entry 35 and becomes 48 like the
    // original 35, and 200 becomes 200 % 128, that is 72.
    p.sampler.midiMap[35]->remappedNote = 48;
    p.sampler.midiMap[42]->remappedNote = 200; // stored modulo 128
    auto mapped = p.rewriteMidiTempoAndTime (src, 120, false, true);
    EXPECT_EQ (notesOf (mapped), (std::vector<int> { 48, 38, 200 % 128, 48, 127, 0 }));
    EXPECT_EQ (notesOf (mapped, false), notesOf (mapped));

    // Channel, velocity, time and the other events are untouched; the source is unchanged.
    const auto& a = *src.getTrack (0);
    const auto& b = *mapped.getTrack (0);
    // Fifteen source events minus the two tempo events leave 13.
    EXPECT_EQ (b.getNumEvents(), a.getNumEvents() - 2); // the two tempo events are gone
    EXPECT_EQ (b.getEventPointer (0)->message.getChannel(), 10);
    EXPECT_EQ (b.getEventPointer (0)->message.getVelocity(), 100);
    // The controller is still last and keeps its value.
    EXPECT_EQ (b.getEventPointer (b.getNumEvents() - 1)->message.getControllerValue(), 99);
    EXPECT_EQ (notesOf (src), (std::vector<int> { 36, 40, 42, 35, 127, 0 }));
}

TEST (MidiRewrite, TempoEventAndTimeFormat)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    struct Case { double bpm; int micros; };
    // Microseconds per quarter are 60000000 / bpm without rounding up: 90 bpm gives 666666.67, and
    // the event holds 666666.
    for (auto c : { Case { 120, 500000 }, Case { 90, 666666 }, Case { 140, 428571 } })
    {
        auto out = p.rewriteMidiTempoAndTime (pattern ({ 38 }), c.bpm, true, true);
        EXPECT_EQ (tempos (out), std::vector<int> { c.micros }) << c.bpm;
        // Added at time 0 after the events already there.
        const auto& t = *out.getTrack (0);
        // Event 0 is the note-on at tick 0, so the added tempo event follows it at the same time.
        EXPECT_TRUE (t.getEventPointer (1)->message.isTempoMetaEvent());
        EXPECT_EQ (t.getEventPointer (1)->message.getTimeStamp(), 0.0);
    }
    // Drag-out: no tempo event at all, even though the source had two.
    EXPECT_TRUE (tempos (p.rewriteMidiTempoAndTime (pattern ({ 38 }), 120, false, true)).empty());

    // A source timed in ticks per quarter keeps its format.
    EXPECT_EQ (p.rewriteMidiTempoAndTime (pattern ({ 38 }, 480), 120, false, true).getTimeFormat(), 480);
    // A file timed in frames per second (25 fps, 40 subframes), made by patching the
    // header's division field rather than through setSmpteTimeFormat, which shifts a
    // negative number.
    juce::MidiFile smpte;
    {
        juce::MemoryOutputStream out;
        pattern ({ 38 }, 480).writeTo (out);
        auto bytes = out.getMemoryBlock();
        // 0xE7 is the signed byte -25, giving 25 frames a second with 40 ticks a frame.
        bytes[12] = (char) 0xE7;
        bytes[13] = (char) 40;
        juce::MemoryInputStream in (bytes, false);
        ASSERT_TRUE (smpte.readFrom (in));
    }
    // A division that is negative when read as a short marks frame timing.
    ASSERT_LT ((short) smpte.getTimeFormat(), 0);
    auto fromSmpte = p.rewriteMidiTempoAndTime (smpte, 120, false, true);
    // Frame-timed input comes out at 960 ticks per quarter, while the third event stays at tick
    // 240, its source tick.
    EXPECT_EQ (fromSmpte.getTimeFormat(), 960);
    EXPECT_EQ (fromSmpte.getTrack (0)->getEventPointer (2)->message.getTimeStamp(), 240.0);
}

TEST (MidiRewrite, EveryTrackIsMergedInTimeAndEmptySourcesGiveEmptyTracks)
{
    ProcessorRig rig;
    auto& p = *rig.processor;

    // A type-1 file: the tempo map first, then the notes.
    juce::MidiFile typeOne;
    typeOne.setTicksPerQuarterNote (96);
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    typeOne.addTrack (conductor);
    typeOne.addTrack (*pattern ({ 38, 42 }).getTrack (0));
    // With a tempo event requested, the two tracks still become one, and the conductor's own tempo
    // event is dropped.
    auto out = p.rewriteMidiTempoAndTime (typeOne, 120, true, true);
    ASSERT_EQ (out.getNumTracks(), 1);
    EXPECT_EQ (notesOf (out), (std::vector<int> { 38, 42 }));
    EXPECT_EQ (notesOf (out, false), (std::vector<int> { 38, 42 }));
    EXPECT_EQ (tempos (out), std::vector<int> { 500000 }) << "only the added one";
    // Without the flag, no tempo event remains at all.
    EXPECT_TRUE (tempos (p.rewriteMidiTempoAndTime (typeOne, 120, false, true)).empty());

    // Notes spread over two tracks come out in time order, whatever track they came from.
    juce::MidiFile split;
    split.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence kicks, hats;
    for (int beat = 0; beat < 2; ++beat)
    {
        // Kicks at 0 and 480 fold to 35, and hats sit at 1, 241, 481 and 721, so the merged onsets
        // run 35, 42, 42, 35, 42, 42.
        kicks.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), beat * 480.0);
        kicks.addEvent (juce::MidiMessage::noteOff (10, 36), beat * 480.0 + 60);
    }
    for (int eighth = 0; eighth < 4; ++eighth)
    {
        hats.addEvent (juce::MidiMessage::noteOn (10, 42, (juce::uint8) 80), eighth * 240.0 + 1);
        hats.addEvent (juce::MidiMessage::noteOff (10, 42), eighth * 240.0 + 61);
    }
    split.addTrack (kicks);
    split.addTrack (hats);
    auto merged = p.rewriteMidiTempoAndTime (split, 120, false, true);
    EXPECT_EQ (notesOf (merged), (std::vector<int> { 35, 42, 42, 35, 42, 42 }));
    // Timestamps must never decrease across the merged track.
    double last = -1.0;
    for (auto* e : *merged.getTrack (0))
    {
        EXPECT_GE (e->message.getTimeStamp(), last);
        last = e->message.getTimeStamp();
    }

    // At one time, a note-off of one track goes before a note-on of another, so a
    // repeated hit is not cut by the previous one's end.
    juce::MidiFile tie;
    tie.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence first, second;
    first.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 90), 240);
    second.addEvent (juce::MidiMessage::noteOff (10, 38), 240);
    tie.addTrack (first);
    tie.addTrack (second);
    // The note-on is in the first track and the note-off in the second, both at 240, yet the
    // note-off comes out first.
    const auto tiedFile = p.rewriteMidiTempoAndTime (tie, 120, false, true);
    const auto& tied = *tiedFile.getTrack (0);
    ASSERT_EQ (tied.getNumEvents(), 2);
    EXPECT_TRUE (tied.getEventPointer (0)->message.isNoteOff());
    EXPECT_TRUE (tied.getEventPointer (1)->message.isNoteOn());

    juce::MidiFile none;
    // A file with no tracks still gives one track, which is empty or holds only the added tempo
    // event.
    auto empty = p.rewriteMidiTempoAndTime (none, 120, false, true);
    ASSERT_EQ (empty.getNumTracks(), 1);
    EXPECT_EQ (empty.getTrack (0)->getNumEvents(), 0);
    auto onlyTempo = p.rewriteMidiTempoAndTime (none, 120, true, true);
    EXPECT_EQ (onlyTempo.getTrack (0)->getNumEvents(), 1);
}

TEST (MidiRewrite, OneEndOfTrackMarkerAtTheLatestEndKeepsEveryEventWhenWrittenAndRead)
{
    ProcessorRig rig;
    auto& p = *rig.processor;

    // Read from bytes, as from disk: each track carries its own end marker, the
    // conductor's at 0 and the drums' at the end of the bar.
    juce::MidiFile typeOne;
    typeOne.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0);
    conductor.addEvent (juce::MidiMessage::endOfTrack(), 0);
    auto drums = *pattern ({ 35, 38, 42 }, 480, false).getTrack (0);
    // The drums' marker sits at 1920, four quarters at 480 ticks, later than the controller at
    // 720.
    drums.addEvent (juce::MidiMessage::endOfTrack(), 1920);
    typeOne.addTrack (conductor);
    typeOne.addTrack (drums);
    juce::MemoryOutputStream bytes;
    // The framework writes the file as type 1 and reads it back with note-offs matched, as a file
    // from disk would be.
    ASSERT_TRUE (typeOne.writeTo (bytes, 1));
    juce::MidiFile read;
    {
        juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
        ASSERT_TRUE (read.readFrom (in, true));
    }

    for (bool addTempo : { false, true })
    {
        // With and without the added tempo event, the single marker is last and sits at 1920, the
        // later of the two source markers at 0 and 1920.
        const auto out = p.rewriteMidiTempoAndTime (read, 120, addTempo, true);
        const auto& t = *out.getTrack (0);
        int markers = 0;
        for (auto* e : t)
            markers += e->message.isEndOfTrackMetaEvent() ? 1 : 0;
        EXPECT_EQ (markers, 1);
        EXPECT_TRUE (t.getEventPointer (t.getNumEvents() - 1)->message.isEndOfTrackMetaEvent());
        EXPECT_EQ (t.getEndTime(), 1920.0) << "the pattern keeps its whole bar";

        // Written and read again, nothing after a marker is lost.
        juce::MemoryOutputStream again;
        ASSERT_TRUE (out.writeTo (again, 1));
        juce::MidiFile back;
        juce::MemoryInputStream in (again.getData(), again.getDataSize(), false);
        ASSERT_TRUE (back.readFrom (in, true));
        EXPECT_EQ (notesOf (back), (std::vector<int> { 35, 38, 42 }));
        // The source's 600000 is gone; only the added 120 bpm tempo, 500000, comes back.
        EXPECT_EQ (tempos (back), addTempo ? std::vector<int> { 500000 } : std::vector<int> {});
    }

    // A file holding only an end marker: the added tempo event still comes first.
    juce::MidiFile bare;
    juce::MidiMessageSequence marker;
    marker.addEvent (juce::MidiMessage::endOfTrack(), 0);
    bare.addTrack (marker);
    const auto bareOut = p.rewriteMidiTempoAndTime (bare, 120, true, true);
    const auto& t = *bareOut.getTrack (0);
    // There are two events, both at time 0: the added tempo event first, then the marker.
    ASSERT_EQ (t.getNumEvents(), 2);
    EXPECT_TRUE (t.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_TRUE (t.getEventPointer (1)->message.isEndOfTrackMetaEvent());
}

TEST (MidiPreview, PlaysAtTheHostTempoAndRestartsCleanly)
{
    ProcessorRig rig (threeDrums(), 1, 48000.0, 480);
    auto& p = *rig.processor;
    rig.run (480);
    // After one block the processor reports the rig's 120 bpm.
    ASSERT_EQ (p.hostTempo.load(), 120);

    // A quarter note at 120 bpm is 0.5 s whatever the file's own tempo events say.
    auto first = writeMidi (pattern ({ 35, 38, 45 }, 480), "first.mid");
    p.playMidiFile (first);
    ASSERT_TRUE (p.playerRunning);
    // The installed pattern is timed in seconds. 240 ticks at 480 per quarter is half a beat, or
    // 0.25 s at 120 bpm, where the file's first tempo of 400000 microseconds would have given 0.2
    // s.
    const auto& t = *p.playerMidiFile.getTrack (0);
    std::vector<double> onsets;
    for (auto* e : t)
        if (e->message.isNoteOn())
            onsets.push_back (e->message.getTimeStamp());
    ASSERT_EQ (onsets.size(), 3u);
    EXPECT_NEAR (onsets[1] - onsets[0], 0.25, 1e-9); // 240 ticks = half a beat
    EXPECT_NEAR (onsets[2] - onsets[1], 0.25, 1e-9);

    // Thirty blocks of 480 samples at 48 kHz make 0.3 s, so the first preview is between its
    // second and third notes when it is replaced.
    for (int i = 0; i < 30; ++i)
        rig.run (480);

    // A second preview replaces the first and starts from its beginning.
    auto second = writeMidi (pattern ({ 45 }, 480, false), "second.mid");
    p.playMidiFile (second);
    // The position returns to 0, and only the new pattern's note is installed.
    EXPECT_EQ (p.playerPosition, 0.0f);
    EXPECT_EQ (notesOf (p.playerMidiFile), std::vector<int> { 45 });

    // An unreadable file starts, finds its end and stops after one block.
    auto junk = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("junk.mid");
    // The text begins like a MIDI header but is not one.
    junk.replaceWithText ("MThd but not really");
    p.playMidiFile (junk);
    rig.run (480);
    // One block is enough for the preview to stop, and a path that does not exist ends the same
    // way.
    EXPECT_FALSE (p.playerRunning);
    p.playMidiFile (juce::File ("/nonexistent/none.mid"));
    rig.run (480);
    EXPECT_FALSE (p.playerRunning);
}

TEST (MidiPreview, PreviewNotesReachTheDrums)
{
    ProcessorRig rig (threeDrums(), 1, 44100.0, 512);
    auto& p = *rig.processor;
    rig.run (512);
    p.playMidiFile (writeMidi (pattern ({ 40 }, 480, false), "snare.mid")); // 40 folds to the snare
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i)
        peak = juce::jmax (peak, rig.run (512).getMagnitude (0, 512));
    EXPECT_GT (peak, 0.001f);
    // Only the snare's meter moves, so the folded note reached the snare and not the kick.
    EXPECT_GT (rig.drum ("Snare").channelStrip.meterLevel.load(), 0.0f);
    EXPECT_EQ (rig.drum ("Kick").channelStrip.meterLevel.load(), 0.0f);
}

TEST (MidiPreview, ATypeOneFileWithTheTempoTrackFirstPreviewsItsNotes)
{
    ProcessorRig rig (threeDrums(), 1, 44100.0, 512);
    auto& p = *rig.processor;
    rig.run (512);

    juce::MidiFile typeOne;
    typeOne.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence conductor;
    // The conductor track comes first and holds only a tempo event of 1000000 microseconds; the
    // notes are in the second track.
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 0);
    typeOne.addTrack (conductor);
    typeOne.addTrack (*pattern ({ 40 }, 480, false).getTrack (0));
    p.playMidiFile (writeMidi (typeOne, "type1.mid"));
    ASSERT_TRUE (p.playerRunning);
    // Track 0 of the installed pattern holds the second track's note, folded from 40 to 38, so the
    // tracks were merged.
    EXPECT_EQ (notesOf (p.playerMidiFile), std::vector<int> { 38 });

    for (int i = 0; i < 20; ++i)
        rig.run (512);
    EXPECT_GT (rig.drum ("Snare").channelStrip.meterLevel.load(), 0.0f);
}

TEST (MidiPreview, AFileWithoutANoteStartsNothingAndStopsTheRunningPreview)
{
    ProcessorRig rig (threeDrums(), 1, 44100.0, 512);
    auto& p = *rig.processor;
    rig.run (512);

    // Eight tom hits, 0.25 s apart at 120 bpm, keep the preview running after one block.
    auto playing = writeMidi (pattern ({ 45, 45, 45, 45, 45, 45, 45, 45 }, 480, false), "long.mid");
    p.playMidiFile (playing);
    rig.run (512);
    ASSERT_TRUE (p.playerRunning);

    // Tempo, a controller and a track name, but no note.
    juce::MidiFile silent;
    silent.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Drums"), 0);
    track.addEvent (juce::MidiMessage::controllerEvent (10, 7, 100), 480);
    silent.addTrack (track);
    p.playMidiFile (writeMidi (silent, "silent.mid"));
    // A file without notes does not start, and it stops the preview that was running.
    EXPECT_FALSE (p.playerRunning);
    EXPECT_EQ (notesOf (p.playerMidiFile), std::vector<int> (8, 45)) << "the last pattern stays installed";

    // Nothing of the earlier pattern sounds afterwards.
    for (int i = 0; i < 200; ++i)
        rig.run (512);
    // Two hundred blocks, about 2.3 s, pass before this point. From here, 100 more blocks must be
    // exactly silent on channel 0 and the tom's meter may not rise, so nothing of the stopped
    // pattern plays later.
    const float before = rig.drum ("Tom").channelStrip.meterLevel.load();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (rig.run (512).getMagnitude (0, 0, 512), 0.0f);
    EXPECT_LE (rig.drum ("Tom").channelStrip.meterLevel.load(), before);
}
