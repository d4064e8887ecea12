// The factory pattern library: what it holds, checked against the kit and against
// counts taken from the step patterns themselves, and its checker.
#include "tools/factorycontent/PatternLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace factorycontent;

namespace
{
// The pattern is serialised and then parsed back as a MIDI file; as in sharedContent, EXPECT is
// used because the function returns a value, and a failed parse is reported while the file is
// still returned.
juce::MidiFile reread (const Pattern& p)
{
    const auto bytes = toBytes (p);
    juce::MidiFile file;
    juce::MemoryInputStream in (bytes, false);
    EXPECT_TRUE (file.readFrom (in, true)) << p.name;
    return file;
}

/** Hits of a pattern counted from its step strings, by note. */
std::map<int, int> hitsOf (const Pattern& p)
{
    // Each lane adds one for every step whose velocity is above zero, so a lane {35, "8---8---"}
    // gives hits[35] == 2; every lane gets an entry for its note, even one with no hits.
    std::map<int, int> hits;
    for (const auto& lane : p.lanes)
        for (auto c : stepsOf (lane))
            hits[lane.note] += velocityOf ((char) c) > 0 ? 1 : 0;
    return hits;
}
} // namespace

TEST (PatternLibrary, StylesAsFoldersEachWithGroovesFillsAndEndings)
{
    // Patterns are indexed by style, then category, then name; insert's second member is false on
    // a repeated name, which reports the duplicate.
    std::map<juce::String, std::map<juce::String, std::set<juce::String>>> tree;
    for (const auto& p : patterns())
    {
        EXPECT_TRUE (check (p).isEmpty()) << check (p);
        EXPECT_TRUE (tree[p.style][p.category].insert (p.name).second) << "twice: " << p.name;
    }
    EXPECT_GE (tree.size(), 3u);
    for (const auto& [style, categories] : tree)
    {
        // Each style needs exactly the three categories, each holding 3 to 8 patterns.
        EXPECT_EQ (categories.size(), 3u) << style;
        for (auto category : { "Grooves", "Fills", "Endings" })
        {
            ASSERT_EQ (categories.count (category), 1u) << style << " " << category;
            const auto n = categories.at (category).size();
            EXPECT_GE (n, 3u) << style << " " << category;
            EXPECT_LE (n, 8u) << style << " " << category;
        }
    }
}

TEST (PatternLibrary, FilesHoldTheStepsOnTheKitsNotesForOneToFourBars)
{
    const std::set<int> kit (kitNotes().begin(), kitNotes().end());
    EXPECT_EQ (kit, (std::set<int> { 35, 38, 43, 45, 42, 44, 46, 49, 54, 51, 53 }));

    for (const auto& p : patterns())
    {
        const auto file = reread (p);
        // Track 0 carries the tempo map and track 1 the notes.
        ASSERT_EQ (file.getNumTracks(), 2) << p.name;
        EXPECT_EQ (file.getTimeFormat(), 480);
        EXPECT_GE (p.bars, 1);
        EXPECT_LE (p.bars, 4);

        // The tempo map first, the notes after; both end with the last bar.
        const double end = p.bars * 4.0 * 480.0;
        int tempos = 0;
        for (auto* e : *file.getTrack (0))
        {
            EXPECT_FALSE (e->message.isNoteOnOrOff());
            if (e->message.isTempoMetaEvent())
            {
                ++tempos;
                // BPM is 60 divided by the seconds per quarter note, so 0.5 s gives 120.
                EXPECT_NEAR (60.0 / e->message.getTempoSecondsPerQuarterNote(), p.bpm, 0.01);
            }
        }
        EXPECT_EQ (tempos, 1);
        for (int t = 0; t < 2; ++t)
        {
            const auto& track = *file.getTrack (t);
            EXPECT_TRUE (track.getEventPointer (track.getNumEvents() - 1)->message.isEndOfTrackMetaEvent());
            EXPECT_EQ (track.getEndTime(), end) << p.name;
        }

        std::map<int, int> hits;
        for (auto* e : *file.getTrack (1))
        {
            const auto& m = e->message;
            if (! m.isNoteOn())
                continue;
            ++hits[m.getNoteNumber()];
            // JUCE numbers channels from 1, so 10 is the General MIDI drum channel.
            EXPECT_EQ (m.getChannel(), 10);
            EXPECT_EQ (kit.count (m.getNoteNumber()), 1u) << p.name << " note " << m.getNoteNumber();
            EXPECT_GE (m.getVelocity(), 25) << p.name;
            EXPECT_LE (m.getVelocity(), 124) << p.name;
            EXPECT_LT (m.getTimeStamp(), end);
            ASSERT_NE (e->noteOffObject, nullptr) << "every note ends";
            // Each note must last no more than 60 ticks, half a sixteenth at 480 ticks per quarter
            // note.
            EXPECT_LE (e->noteOffObject->message.getTimeStamp() - m.getTimeStamp(), 60.0);
        }
        // The note-ons in the file must match, note for note, the hits counted from the step
        // strings.
        EXPECT_EQ (hits, hitsOf (p)) << p.name;
    }
}

TEST (PatternLibrary, GroovesKeepTimeEndingsLandOnACrashAndDynamicsVary)
{
    for (const auto& p : patterns())
    {
        const auto hits = hitsOf (p);
        const juce::String category (p.category);
        if (category == "Grooves")
        {
            EXPECT_GT (hits.count (35), 0u) << p.name << ": a groove has a kick";
            // Time is kept: every beat of every bar has a hit.
            for (int beat = 0; beat < 4 * p.bars; ++beat)
            {
                bool hit = false;
                for (const auto& lane : p.lanes)
                    hit = hit || velocityOf ((char) stepsOf (lane)[beat * p.stepsPerBar / 4]) > 0;
                EXPECT_TRUE (hit) << p.name << " beat " << beat;
            }
        }
        if (category == "Endings")
        {
            // Every ending must play note 49 at least once.
            EXPECT_GT (hits.count (49), 0u) << p.name;
        }

        // At least two distinct non-zero velocities across all lanes, so no pattern is played at a
        // single level.
        std::set<int> velocities;
        for (const auto& lane : p.lanes)
            for (auto c : stepsOf (lane))
                if (velocityOf ((char) c) > 0)
                    velocities.insert (velocityOf ((char) c));
        EXPECT_GE (velocities.size(), 2u) << p.name << ": accents and softer hits";
    }
}

TEST (PatternLibrary, VelocityScaleRisesFromSoftToFull)
{
    // '-' and '0' are rests; '1' to '9' rise strictly from 25 to 124.
    EXPECT_EQ (velocityOf ('-'), 0);
    EXPECT_EQ (velocityOf ('0'), 0);
    EXPECT_EQ (velocityOf ('1'), 25);
    EXPECT_EQ (velocityOf ('9'), 124);
    for (char c = '1'; c < '9'; ++c)
        EXPECT_GT (velocityOf ((char) (c + 1)), velocityOf (c));
}

TEST (PatternLibrary, TheCheckerRefusesBrokenPatterns)
{
    struct Case
    {
        Pattern pattern;
        const char* says;
    };
    // Each case breaks one rule, and check's message must contain the quoted text. The fields are
    // style, category, name, bpm, steps per bar, bars and lanes; '|' marks a bar and is not a
    // step, so the second lane has 17 steps.
    const Case cases[] = {
        { { "S", "C", "Short Lane", 120, 16, 1, { { 35, "8---" } } }, "has 4 steps, not 16" },
        { { "S", "C", "Long Lane", 120, 16, 1, { { 35, "8---8---8---8---|8" } } }, "has 17 steps" },
        { { "S", "C", "Not In Kit", 120, 16, 1, { { 36, "8---------------" } } }, "note 36 is not in the kit" },
        { { "S", "C", "Two Hats", 120, 16, 1, { { 42, "8---------------" }, { 46, "8---------------" } } },
          "notes 42 and 46 of one drum at step 0" },
        { { "S", "C", "Crash And Choke Together", 120, 16, 1, { { 49, "----8-----------" }, { 54, "----8-----------" } } },
          "of one drum at step 4" },
        { { "S", "C", "Five Bars", 120, 16, 5, { { 35, "8" } } }, "5 bars" },
        { { "S", "C", "No Bars", 120, 16, 0, { { 35, "" } } }, "0 bars" },
        { { "S", "C", "Odd Grid", 120, 10, 1, { { 35, "8---------" } } }, "10 steps per bar" },
        { { "S", "C", "Bad Step", 120, 16, 1, { { 35, "8---x-----------" } } }, "step character 'x'" },
        { { "S", "C", "Empty", 120, 16, 1, {} }, "no lanes" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (check (c.pattern).contains (c.says)) << c.pattern.name << ": " << check (c.pattern);

    // Different drums on one step are fine.
    EXPECT_TRUE (check ({ "S", "C", "Fine", 120, 16, 1, { { 42, "8---" "8---" "8---" "8---" }, { 35, "8---------------" } } })
                     .isEmpty());
}
