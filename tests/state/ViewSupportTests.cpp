// What the editor's views rely on: piece loads and scans queued from the message
// thread, kitLoaded after the old drums are retired, damaged kits that keep the
// current one, and state saves that never read the views' fader tree.
#include "StateFixture.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantrel::test;

namespace
{
// Resolves the kit file that every request here pairs with the kit name "Synthetic", the name the
// rig reports as current before any other kit is loaded.
const juce::File factoryKitFile() { return juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm"); }

/** Gives a strip recognisable effect settings. */
void customiseStrip (DrumBrainProcessor& s, double amount)
{
    // Writes five values that differ from a fresh strip's defaults (compressor off, output 0), so
    // a later check can tell which call's settings reached a drum. The amount marks the call: 7
    // gives threshold -7 and decay 7, while 99 gives -99 and 99.
    setProperty (s.compProcessor, s.compProcessor.tree, "threshold", -amount);
    setProperty (s.verbProcessor, s.verbProcessor.tree, "decay", amount);
    s.compProcessor.power = true;
    s.verbProcessor.power = false;
    s.outputChannel = 4;
}

// Checks all five values that customiseStrip wrote for the same amount, so a strip that received
// another call's settings, or defaults, fails here.
void expectStripCustomised (DrumBrainProcessor& s, double amount)
{
    EXPECT_EQ ((double) s.compProcessor.tree["threshold"], -amount);
    EXPECT_EQ ((double) s.verbProcessor.tree["decay"], amount);
    EXPECT_TRUE (s.compProcessor.power.load());
    EXPECT_FALSE (s.verbProcessor.power.load());
    EXPECT_EQ (s.outputChannel.load(), 4);
}

// Polls the condition every 2 ms and returns true as soon as it holds, or false once the timeout
// (30 s by default) passes. With a timeout of 0 the loop never runs and the condition is never
// called. Callers wrap the result in ASSERT_TRUE so that a hang becomes a failure instead.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

bool waitForPieces (Sampler& s)
{
    // exchange(false) consumes the ready flag. A second wait therefore needs a new scan report,
    // and after a wait the flag reads false until another scan finishes.
    return waitFor ([&]
                    { return SamplerTestAccess (s).kitPiecesReady.exchange (false); });
}
// Waits until the load pool holds no jobs at all, so any follow-up work a load queued has finished
// before the next check.
bool waitForIdlePool (Sampler& s) { return waitFor ([&] { return s.loadPool.getNumJobs() == 0; }); }

// Formats each piece as name@note, so Snare on note 38 becomes "Snare@38". The lists then compare
// as strings in scan order.
juce::StringArray pieceNames (const juce::Array<KitPieceInfo>& pieces)
{
    juce::StringArray names;
    for (const auto& p : pieces)
        names.add (p.drumName + "@" + juce::String (p.drumNote));
    return names;
}

} // namespace

//==============================================================================
// Piece loads

TEST (ViewSupport, PieceLoadCarriesTheSettingsTakenWhenRequested)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    // Keeps replaced drums alive so that oldSnare can still be read after the piece load. They are
    // freed by the releaseRetiredDrums call at the end.
    SamplerTestAccess (sampler).holdRetiredDrums = true;
    const auto other = writeOtherKit();
    auto* oldSnare = &rig.drum ("Snare");
    customiseStrip (oldSnare->channelStrip, 7.0);

    // With keepFx true, the snare's settings are taken now, at amount 7, and it is that snapshot
    // the new drum receives.
    sampler.mainKitPieceLoad ({ "Snare", other, 38 }, true);
    // Edits after the request belong to the old drum only.
    customiseStrip (oldSnare->channelStrip, 99.0);
    ASSERT_TRUE (waitForLoad (sampler));

    // Index 1 is the snare's place in Kick, Snare, Tom, Master. A piece load swaps the drum in
    // place, so the index stays the same.
    auto* fresh = SamplerTestAccess (sampler).drums[1];
    ASSERT_NE (fresh, oldSnare);
    EXPECT_EQ (fresh->kitName, "Other Kit");
    expectStripCustomised (fresh->channelStrip, 7.0);
    expectStripCustomised (oldSnare->channelStrip, 99.0);
    // The history holds one child per replaced note, typed by the note number as text ("38"). Its
    // first child carries the compressor tree as it was taken at request time.
    ASSERT_EQ (sampler.fxHistory.getNumChildren(), 1);
    EXPECT_EQ (sampler.fxHistory.getChild (0).getType().toString(), "38");
    EXPECT_EQ ((double) sampler.fxHistory.getChild (0).getChild (0)["threshold"], -7.0);
    ASSERT_EQ (sampler.replacements.size(), 1);
    EXPECT_EQ (sampler.replacements[0].drumNote, 38);

    // A second load on the same note keeps the newer settings, in one history entry.
    customiseStrip (fresh->channelStrip, 30.0);
    sampler.mainKitPieceLoad ({ "Snare", other, 38 }, true);
    ASSERT_TRUE (waitForLoad (sampler));
    expectStripCustomised (SamplerTestAccess (sampler).drums[1]->channelStrip, 30.0);
    EXPECT_EQ (sampler.fxHistory.getNumChildren(), 1);
    EXPECT_EQ ((double) sampler.fxHistory.getChild (0).getChild (0)["threshold"], -30.0);
    // The piece keeps its drum name, so the list reads exactly as it did before either load.
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "Master" }));
    sampler.releaseRetiredDrums();
}

TEST (ViewSupport, PieceLoadWithoutKeepFxStartsClean)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    customiseStrip (rig.drum ("Snare").channelStrip, 7.0);
    sampler.mainKitPieceLoad ({ "Snare", writeOtherKit(), 38 }, false);
    ASSERT_TRUE (waitForLoad (sampler));

    auto& fresh = SamplerTestAccess (sampler).drums[1]->channelStrip;
    EXPECT_EQ (SamplerTestAccess (sampler).drums[1]->kitName, "Other Kit");
    // A newly built processor supplies the defaults to compare against. Without keepFx the fresh
    // drum matches them, and no history entry is written.
    DrumBrainProcessor defaults ("x");
    EXPECT_TRUE (fresh.compProcessor.tree.isEquivalentTo (defaults.compProcessor.tree));
    EXPECT_TRUE (fresh.verbProcessor.tree.isEquivalentTo (defaults.verbProcessor.tree));
    EXPECT_FALSE (fresh.compProcessor.power.load());
    EXPECT_EQ (fresh.outputChannel.load(), 0);
    EXPECT_EQ (sampler.fxHistory.getNumChildren(), 0);
}

TEST (ViewSupport, PieceLoadsThatReplaceNothingLeaveTheDrumsAlone)
{
    // Files are named here and written into each rig's own library.
    struct Case
    {
        // Label shown by SCOPED_TRACE, so a failing case can be identified.
        const char* what;
        KitPieceInfo piece;
        // Expected sizes of replacements and fxHistory after the load. Cases that replace nothing
        // still differ here in whether they record the request.
        int replacementsAfter;
        int historyAfter;
    };
    const Case cases[] = {
        { "found, on the Master's note", { "Under", juce::File ("Edge.drm"), -1 }, 1, 0 },
        { "note no drum has", { "Clap", juce::File ("Other.drm"), 39 }, 1, 0 },
        { "missing file", { "Snare", juce::File ("Gone.drm"), 38 }, 0, 1 },
        { "name not in the file", { "Rimshot", juce::File ("Other.drm"), 38 }, 0, 1 },
        { "note of the Master", { "Master", juce::File ("Other.drm"), -1 }, 0, 0 },
    };

    // Taken by value because kitFile is rebased onto the rig's own library below.
    for (auto c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig;
        const auto other = writeOtherKit();
        // Edge.drm holds one drum, "Under", on note -1, which is the same note the Master uses.
        const auto edge = other.getSiblingFile ("Edge.drm");
        auto under = KitFileBuilder::articulation ("Under", -1, 9, 2000);
        KitFileBuilder::write (edge, KitFileBuilder::body ("Edge Kit", { TestRecord { { under } } }));
        // Only the file name is kept from the case. It is resolved beside the freshly written
        // other kit, so "Gone.drm" names a file that does not exist.
        c.piece.kitFile = other.getSiblingFile (c.piece.kitFile.getFileName());
        auto& sampler = rig.processor->sampler;
        // Records drum pointers, not names, so that any replacement or reordering is caught by the
        // comparison after the load.
        const juce::Array<DrumBrain*> before (SamplerTestAccess (sampler).drums.begin(), SamplerTestAccess (sampler).drums.size());
        customiseStrip (rig.drum ("Snare").channelStrip, 7.0);
        customiseStrip (rig.drum ("Master").channelStrip, 8.0);

        sampler.mainKitPieceLoad (c.piece, true);
        // These edits come after the request. They must survive, which shows that no snapshot was
        // written back onto the drum that stayed.
        customiseStrip (rig.drum ("Snare").channelStrip, 99.0);
        ASSERT_TRUE (waitForLoad (sampler)); // raised whatever happened

        const juce::Array<DrumBrain*> after (SamplerTestAccess (sampler).drums.begin(), SamplerTestAccess (sampler).drums.size());
        EXPECT_EQ (after, before);
        // The snapshot never lands on the drum that stayed.
        expectStripCustomised (rig.drum ("Snare").channelStrip, 99.0);
        expectStripCustomised (rig.drum ("Master").channelStrip, 8.0);
        EXPECT_EQ (sampler.replacements.size(), c.replacementsAfter);
        EXPECT_EQ (sampler.fxHistory.getNumChildren(), c.historyAfter);
        // Nothing was retired, so a view has no old drums to release.
        EXPECT_EQ (sampler.numRetiredDrums(), 0);
    }
}

TEST (ViewSupport, KitNotesOutsideTheMapLoadAndPlay)
{
    // Drums on 127 (past the map's last row) and -1 (the Master's note) in the kit and as pieces.
    auto records = threeDrums (2000);
    // Note 127 lies past the last row the map covers, and -1 is the Master's note. Both still load
    // as ordinary drums.
    records.push_back (TestRecord { { KitFileBuilder::articulation ("High", 127, 6, 2000) } });
    records.push_back (TestRecord { { KitFileBuilder::articulation ("Low", -1, 6, 2000) } });
    ProcessorRig rig (records);
    auto& sampler = rig.processor->sampler;
    // Drums keep file order, and the Master is appended last even though another drum shares its
    // note.
    ASSERT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "High", "Low", "Master" }));

    const auto edge = juce::File (getDrumkitsFolder()).getChildFile ("Edge.drm");
    auto high = KitFileBuilder::articulation ("Top", 127, 9, 2000);
    auto low = KitFileBuilder::articulation ("Under", -1, 9, 2000);
    high.kitName = low.kitName = "Edge Kit";
    KitFileBuilder::write (edge, KitFileBuilder::body ("Edge Kit", { TestRecord { { high } }, TestRecord { { low } } }));

    // Records the map's row names so it can be confirmed afterwards that piece loads on these
    // notes left the map untouched.
    juce::StringArray rowsBefore;
    for (auto* row : sampler.midiMap)
        rowsBefore.add (row->drumName);

    struct Case { const char* name; int note; int index; };
    // Each piece replaces the drum on its note. Top (127) lands at index 3 where High was, Under
    // (-1) at index 4 where Low was, and the Master is not affected.
    for (const Case c : { Case { "Top", 127, 3 }, Case { "Under", -1, 4 } })
    {
        SCOPED_TRACE (c.name);
        sampler.mainKitPieceLoad ({ c.name, edge, c.note }, true);
        ASSERT_TRUE (waitForLoad (sampler));
        EXPECT_EQ (SamplerTestAccess (sampler).drums[c.index]->name, c.name);
        EXPECT_EQ (SamplerTestAccess (sampler).drums[c.index]->note, c.note);
        ASSERT_EQ (SamplerTestAccess (sampler).drums.size(), 6);
        EXPECT_EQ (SamplerTestAccess (sampler).drums.getLast()->name, "Master");
    }

    juce::StringArray rowsAfter;
    for (auto* row : sampler.midiMap)
        rowsAfter.add (row->drumName);
    EXPECT_EQ (rowsAfter, rowsBefore);

    // Every incoming note plays without touching a row that is not there.
    for (int n = 0; n < 128; ++n)
    {
        // Every note from 0 to 127 is rendered for 256 samples. The output must stay finite on
        // every channel.
        const auto& out = rig.run (256, ProcessorRig::noteOn (n));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            ASSERT_TRUE (std::isfinite (out.getMagnitude (ch, 0, 256)));
    }
}

//==============================================================================
// kitLoaded comes after the old drums were retired

TEST (ViewSupport, KitLoadedFollowsRetirementInEveryLoadPath)
{
    enum class Path { kitList, state, piece };
    struct Case { const char* what; Path path; int retired; };
    // Kit-list and state loads retire all four old drums, the Master included. A piece load
    // retires only the drum it replaces.
    const Case cases[] = { { "kit list", Path::kitList, 4 }, { "state", Path::state, 4 }, { "piece", Path::piece, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The resume waits until the test has looked: a job that raised kitLoaded before
        // retiring would be caught with its old drums still in the live list's place.
        juce::WaitableEvent looked;
        ProcessorRig rig;
        auto& sampler = rig.processor->sampler;
        const auto other = writeOtherKit();
        SamplerTestAccess (sampler).holdRetiredDrums = true;
        // The original callback is kept twice over: it is chained inside the wrapper, and it is
        // put back at the end of each case.
        auto resume = sampler.suspendCallback;
        if (c.path != Path::piece) // a piece load resumes before it reads the sounds
            sampler.suspendCallback = [&, resume] (bool s)
            {
                // After a resume the load job blocks, for at most 5 s, until the test has read the
                // retired count. Anything the job did after resuming is therefore still pending at
                // that check.
                resume (s);
                if (! s)
                    looked.wait (5000);
            };

        if (c.path == Path::kitList)
            sampler.mainKitLoad ({ "Other Kit", other }, true);
        else if (c.path == Path::state)
            sampler.mainKitLoadWithData ({ "Other Kit", other }, {}, {}, {});
        else
            sampler.mainKitPieceLoad ({ "Snare", other, 38 }, true);

        ASSERT_TRUE (waitForLoad (sampler));
        // Retirement has already happened by the time the wait returns.
        EXPECT_EQ (sampler.numRetiredDrums(), c.retired);
        // Unblocks the load job so that it can finish.
        looked.signal();

        // What a view does on kitLoaded: rebuild, then free the old kit.
        sampler.releaseRetiredDrums();
        EXPECT_EQ (sampler.numRetiredDrums(), 0);
        // The count stays 0 once the pool is idle, so the job retired nothing more after the
        // release.
        ASSERT_TRUE (waitForIdlePool (sampler));
        EXPECT_EQ (sampler.numRetiredDrums(), 0);
        sampler.suspendCallback = resume;
    }
}

//==============================================================================
// Damaged kits in a kit-list load

TEST (ViewSupport, DamagedKitKeepsTheCurrentKit)
{
    const auto goodBody = KitFileBuilder::body ("Broken Kit", threeDrums (500));
    const auto packed = KitFileBuilder::compress (goodBody);
    // Truncates to at most n bytes. A block shorter than n is copied whole.
    auto cut = [] (const juce::MemoryBlock& b, size_t n) { return juce::MemoryBlock (b.getData(), juce::jmin (n, b.getSize())); };

    struct Case { const char* what; std::function<void (const juce::File&)> write; };
    // The write cases damage the kit body before it is packed. The writeRaw cases damage the
    // file's bytes directly, as with a cut packed stream, bytes that are not a stream at all, and
    // an empty file.
    const Case cases[] = {
        { "wrong magic", [&] (const juce::File& f) { KitFileBuilder::write (f, KitFileBuilder::body ("Broken Kit", threeDrums (500), -201)); } },
        { "no records", [&] (const juce::File& f) { KitFileBuilder::write (f, KitFileBuilder::body ("Broken Kit", {})); } },
        { "inflates to nothing", [&] (const juce::File& f) { KitFileBuilder::write (f, {}); } },
        { "cut inside the header", [&] (const juce::File& f) { KitFileBuilder::write (f, cut (goodBody, 7)); } },
        { "stream cut short", [&] (const juce::File& f) { KitFileBuilder::writeRaw (f, cut (packed, 6)); } },
        { "no zlib stream", [&] (const juce::File& f) { KitFileBuilder::writeRaw (f, juce::MemoryBlock ("not a kit at all", 16)); } },
        { "empty file", [&] (const juce::File& f) { KitFileBuilder::writeRaw (f, {}); } },
    };

    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();
    SamplerTestAccess (sampler).holdRetiredDrums = true;
    // Loads a piece synchronously on this thread, so the current kit starts with one replacement
    // on note 38. Every failed load below must keep it.
    sampler.loadKitPiece (other, SamplerTestAccess (sampler).drums, 38, "Snare");
    sampler.releaseRetiredDrums();
    const juce::Array<DrumBrain*> before (SamplerTestAccess (sampler).drums.begin(), SamplerTestAccess (sampler).drums.size());

    // The same file is overwritten for each case, and each load is requested under the name
    // "Broken Kit".
    const auto broken = juce::File (getDrumkitsFolder()).getChildFile ("Broken.drm");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.write (broken);
        ASSERT_TRUE (broken.existsAsFile());
        sampler.mainKitLoad ({ "Broken Kit", broken }, true);
        ASSERT_TRUE (waitForLoad (sampler)); // the view leaves its loading state

        const juce::Array<DrumBrain*> after (SamplerTestAccess (sampler).drums.begin(), SamplerTestAccess (sampler).drums.size());
        EXPECT_EQ (after, before);
        // The kit name stays at the one that was current, not the one requested.
        EXPECT_EQ (sampler.currentKitName, "Synthetic");
        ASSERT_EQ (sampler.replacements.size(), 1);
        EXPECT_EQ (sampler.replacements[0].drumNote, 38);
        EXPECT_EQ (sampler.numRetiredDrums(), 0);
        EXPECT_EQ (SamplerTestAccess (sampler).drums.getLast()->name, "Master");
    }

    // A sound kit still replaces the current one afterwards.
    sampler.mainKitLoad ({ "Other Kit", other }, true);
    ASSERT_TRUE (waitForLoad (sampler));
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Clap", "Snare", "Master" }));
    EXPECT_EQ (sampler.currentKitName, "Other Kit");
    EXPECT_TRUE (sampler.replacements.isEmpty());
    sampler.releaseRetiredDrums();
}

//==============================================================================
// Kit-piece scans

TEST (ViewSupport, ScansRequestedWhileBusyRunOnceForTheLatestKit)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto other = writeOtherKit();
    const auto third = writeOtherKit ("Third.drm", "Third Kit");

    {
        // While the blocker occupies the pool, the three scan requests collapse into one queued
        // job. Only the last request's kit is kept.
        PoolBlocker busy (sampler); // a kit load is running
        sampler.requestKitPieceScan ({ "Other Kit", other });
        sampler.requestKitPieceScan ({ "Third Kit", third });
        sampler.requestKitPieceScan ({ "Synthetic", factoryKitFile() });
        EXPECT_EQ (sampler.loadPool.getNumJobs(), 2); // the load and one scan
        EXPECT_FALSE (SamplerTestAccess (sampler).kitPiecesReady.load());
    }

    ASSERT_TRUE (waitForPieces (sampler));
    ASSERT_TRUE (waitForIdlePool (sampler));
    // The flag stays false after it was consumed, so the single scan reported only once.
    EXPECT_FALSE (SamplerTestAccess (sampler).kitPiecesReady.load()); // reported once
    // These are the factory kit's pieces, from the last request.
    EXPECT_EQ (pieceNames (sampler.getKitPieces()), juce::StringArray ({ "Kick@35", "Snare@38", "Tom@45" }));
    for (const auto& p : sampler.getKitPieces())
        EXPECT_EQ (p.kitFile, factoryKitFile());

    // An idle loader scans at once; a missing file reports an empty list.
    sampler.requestKitPieceScan ({ "Other Kit", other });
    ASSERT_TRUE (waitForPieces (sampler));
    EXPECT_EQ (pieceNames (sampler.getKitPieces()), juce::StringArray ({ "Kick@35", "Clap@39", "Snare@38" }));
    // A missing file still raises the ready flag, with an empty list.
    sampler.requestKitPieceScan ({ "Gone", other.getSiblingFile ("Gone.drm") });
    ASSERT_TRUE (waitForPieces (sampler));
    EXPECT_TRUE (sampler.getKitPieces().isEmpty());
}

TEST (ViewSupport, PieceListCopiesAreAlwaysWhole)
{
    // Many records, so a scan takes a while to fill its list.
    std::vector<TestRecord> many;
    // Each record sits on its own note, i, so a full scan ends with D99.
    for (int i = 0; i < 100; ++i)
        many.push_back (TestRecord { { KitFileBuilder::articulation ("D" + juce::String (i), i, 1, 16) } });
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;
    const auto big = juce::File (getDrumkitsFolder()).getChildFile ("Big.drm");
    KitFileBuilder::write (big, KitFileBuilder::body ("Big", many));

    for (int round = 0; round < 20; ++round)
    {
        // Rounds alternate between the 100-piece kit and the 3-piece factory kit.
        sampler.requestKitPieceScan (round % 2 == 0 ? KitInfo { "Big", big } : KitInfo { "Synthetic", factoryKitFile() });
        // Copy while the scan runs, as the view's timer may.
        int copies = 0;
        do
        {
            const auto pieces = sampler.getKitPieces();
            // A copy must be empty, or hold exactly 3 or 100 pieces. Any other size would mean a
            // list was copied while it was being filled.
            ASSERT_TRUE (pieces.isEmpty() || pieces.size() == 3 || pieces.size() == 100) << pieces.size();
            if (pieces.size() == 100)
            {
                ASSERT_EQ (pieces.getLast().drumName, "D99");
            }
            ++copies;
        } while (sampler.loadPool.getNumJobs() > 0 || copies < 10);
    }
    ASSERT_TRUE (waitForIdlePool (sampler));
    // Nothing in this test consumes the ready flag, so it is cleared by hand.
    SamplerTestAccess (sampler).kitPiecesReady = false;
    // Round 19 is odd, so the last request was for the factory kit.
    EXPECT_EQ (sampler.getKitPieces().size(), 3); // the last request
}

//==============================================================================
// Fader volume and pan in the state

TEST (ViewSupport, StateSavedOffTheMessageThreadReadsTheMirrors)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    auto& kick = rig.drum ("Kick");

    // As the main view binds them: Values referring to a tree the faders write.
    juce::ValueTree fader ("FaderData");
    fader.setProperty ("faderVol", -3.0, nullptr);
    fader.setProperty ("faderPan", 10.0, nullptr);
    // Binds the drum's volume to the fader tree's property, so that writes to the tree reach the
    // drum.
    kick.volume.referTo (fader.getPropertyAsValue ("faderVol", nullptr, false));
    kick.channelStrip.pan.referTo (fader.getPropertyAsValue ("faderPan", nullptr, false));
    EXPECT_EQ (kick.volumeMirror.get(), -3.0f); // a referTo reaches the mirror at once
    EXPECT_EQ (kick.channelStrip.panMirror.get(), 10.0f);

    // Decodes a saved blob and takes the first mixer child, which is Kick, the first drum.
    auto savedMixer = [] (const juce::MemoryBlock& blob)
    {
        return StateBlob::decode (blob.getData(), blob.getSize()).getChildWithName ("MIXERDATA").getChild (0);
    };

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    std::atomic<bool> allFinite { true };
    // Saves concurrently with the fader writes below. Each saved value must be finite.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            const auto m = savedMixer (blob);
            if (! std::isfinite ((double) m["faderVol"]) || ! std::isfinite ((double) m["faderPan"]))
                allFinite = false;
            ++saves;
        }
    });

    // At least 3000 writes, and more until 20 saves have run. Volumes cycle from 0 to -49.5 and
    // pans from -100 to 99. Messages are pumped every 50 writes so that notifications are
    // delivered while saves run.
    for (int i = 0; i < 3000 || saves.load() < 20; ++i)
    {
        fader.setProperty ("faderVol", -0.5 * (i % 100), nullptr);
        fader.setProperty ("faderPan", (double) (i % 200 - 100), nullptr);
        if (i % 50 == 0)
            pumpMessages (1);
    }
    fader.setProperty ("faderVol", -12.25, nullptr);
    fader.setProperty ("faderPan", 33.5, nullptr);
    // Pumps messages until both mirrors hold the final fader values.
    ASSERT_TRUE (waitFor ([&]
    {
        pumpMessages (1);
        return kick.volumeMirror.get() == -12.25f && kick.channelStrip.panMirror.get() == 33.5f;
    }));
    stop = true;
    host.join();
    EXPECT_TRUE (allFinite.load());

    juce::MemoryBlock offThread;
    // A save from another thread writes what the mirrors hold.
    std::thread last ([&] { p.getStateInformation (offThread); });
    last.join();
    EXPECT_EQ ((double) savedMixer (offThread)["faderVol"], (double) kick.volumeMirror.get());
    EXPECT_EQ ((double) savedMixer (offThread)["faderPan"], (double) kick.channelStrip.panMirror.get());

    // On the message thread a save sees a fader write whose notification is still pending.
    fader.setProperty ("faderVol", -20.0, nullptr);
    juce::MemoryBlock onThread;
    p.getStateInformation (onThread);
    EXPECT_EQ ((double) savedMixer (onThread)["faderVol"], -20.0);
    // The mirror holds -20 after the save, without any message being pumped.
    EXPECT_EQ (kick.volumeMirror.get(), -20.0f);
}

TEST (ViewSupport, RestoredFaderSettingsReachTheMirrors)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    juce::ValueTree mixer ("MIXERDATA");
    // Two mixer entries, applied to the first two drums in order.
    for (auto [vol, pan] : { std::pair { -7.5, -40.0 }, std::pair { -1.0, 25.0 } })
    {
        juce::ValueTree m ("Drum");
        m.setProperty ("faderVol", vol, nullptr);
        m.setProperty ("faderPan", pan, nullptr);
        mixer.appendChild (m, nullptr);
    }
    p.sampler.mainKitLoadWithData ({ "Synthetic", factoryKitFile() }, {}, mixer, {});
    ASSERT_TRUE (waitForLoad (p.sampler));

    // Read from another thread before any message is delivered.
    float vol0 = 0, pan0 = 0, vol1 = 0, pan1 = 0;
    // Reads under the drum-list lock on another thread, without pumping messages. The mirrors must
    // already hold the restored values as the load finishes.
    std::thread reader ([&]
                        {
        const juce::ScopedLock sl (SamplerTestAccess (p.sampler).drumListLock);
        vol0 = SamplerTestAccess (p.sampler).drums[0]->volumeMirror.get();
        pan0 = SamplerTestAccess (p.sampler).drums[0]->channelStrip.panMirror.get();
        vol1 = SamplerTestAccess (p.sampler).drums[1]->volumeMirror.get();
        pan1 = SamplerTestAccess (p.sampler).drums[1]->channelStrip.panMirror.get(); });
    reader.join();
    EXPECT_EQ (vol0, -7.5f);
    EXPECT_EQ (pan0, -40.0f);
    EXPECT_EQ (vol1, -1.0f);
    EXPECT_EQ (pan1, 25.0f);
}
