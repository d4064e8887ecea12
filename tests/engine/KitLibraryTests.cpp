// The kit library: first start, the factory kit, the kit scan, whole-kit loads and
// the kit-piece scan, on the real embedded kit and on synthetic ones.
#include "SamplerRig.h"

#include "BinaryData.h"
#include "engine/KitFile.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace vantrel::test;

namespace
{
// Every factory-kit test compares against these bytes, the kit exactly as built into the binary;
// the JUCE MemoryBlock constructor copies them.
juce::MemoryBlock embeddedFactoryKit()
{
    return { BinaryData::_70s_Kit_drm, (size_t) BinaryData::_70s_Kit_drmSize };
}

// Reads the whole file into one block, so tests can compare what is on disk with what was written
// or embedded.
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

/** Waits for a drum's picture job, so `image` may be read. */
void waitForImageJob (DrumBrain& drum)
{
    // Polls at most 500 times with 10 ms sleeps, so a picture job gets about five seconds to
    // finish.
    for (int i = 0; i < 500 && drum.imagePool.getNumJobs() > 0; ++i)
        juce::Thread::sleep (10);
    // An ASSERT inside a void helper ends only this helper; the calling test keeps running, with
    // this failure recorded.
    ASSERT_EQ (drum.imagePool.getNumJobs(), 0);
}

// dynamic_cast gives null for a sound of another type; some callers check for that, others
// dereference the result directly.
SamplerSoundEX* soundOf (DrumBrain& drum, int i)
{
    return dynamic_cast<SamplerSoundEX*> (drum.getSound (i).get());
}

// 16-frame samples keep the synthetic kits small; sample k still holds the constant (k + 1) * 1000
// from KitFileBuilder::articulation.
TestArticulation withSamples (const juce::String& name, int note, int count)
{
    return KitFileBuilder::articulation (name, note, count, 16);
}
} // namespace

TEST (UserFolders, AreCreatedUnderTheHomeFolderWithATrailingSeparator)
{
    ScopedFreshHome home;
    // The expected path ends in "/", so the string comparisons below also check the trailing
    // separator.
    const auto expected = home.home().getFullPathName() + "/Kelvane/UserData/Vantrel/";
    // The folder is absent before the first call, which proves the getter creates it.
    EXPECT_FALSE (juce::File (expected).exists());

    EXPECT_EQ (getUserDataFolder(), expected);
    EXPECT_TRUE (juce::File (expected).isDirectory());

    EXPECT_EQ (getDrumkitsFolder(), expected + "Drumkits/");
    EXPECT_TRUE (juce::File (expected + "Drumkits/").isDirectory());

    // Both are recreated when removed between calls.
    home.home().getChildFile ("Kelvane").deleteRecursively();
    // A single call to the kit-folder getter rebuilds every level after the whole "Kelvane" tree
    // has been removed.
    EXPECT_EQ (getDrumkitsFolder(), expected + "Drumkits/");
    EXPECT_TRUE (juce::File (expected + "Drumkits/").isDirectory());
}

// ---------------------------------------------------------------------------------------------
// The real factory kit

TEST (FactoryKit, FirstStartWritesTheEmbeddedKitByteForByteAndLoadsIt)
{
    SamplerRig rig (false);
    auto& s = *rig.sampler;

    const auto folder = rig.home.home().getChildFile ("Kelvane/UserData/Vantrel/Drumkits");
    ASSERT_TRUE (folder.isDirectory());
    const auto kitFile = folder.getChildFile ("70s Kit.drm");
    ASSERT_TRUE (kitFile.existsAsFile());
    EXPECT_TRUE (fileBytes (kitFile) == embeddedFactoryKit());

    // After first start the scan finds exactly one kit, named from its body, and that kit becomes
    // the current one.
    ASSERT_EQ (s.getKits().size(), 1);
    EXPECT_EQ (s.getKits()[0].name, "70s Kit");
    EXPECT_EQ (s.getKits()[0].file, kitFile);
    EXPECT_TRUE (SamplerTestAccess (s).kitListChanged);
    EXPECT_EQ (s.currentKitName, "70s Kit");

    // Drums come in record order, and "Master" is always appended last.
    const juce::StringArray expectedNames { "Kick", "Snare", "Hihat", "Crash", "Ride", "Tom 1", "Tom 2", "Master" };
    EXPECT_EQ (namesOf (SamplerTestAccess (s).drums), expectedNames);
    ASSERT_EQ (SamplerTestAccess (s).drums.size(), 8);

    // One row per drum: its note, voice count, the name and note of each articulation in load
    // order, and the sample count per articulation.
    struct Expected { int note; int voices; std::vector<std::pair<juce::String, int>> articulations; int samples; };
    // Voice counts follow the rule the KitLoad tests spell out: an articulation with 6 samples
    // adds 128 voices and any other count adds 32. So Hihat's three 6-sample articulations give 3
    // × 128 = 384, and Kick's single 9-sample one gives 32. Master has note -1, no voices and no
    // sounds.
    const std::vector<Expected> table {
        { 35, 32, { { "Kick", 35 } }, 9 },
        { 38, 32, { { "Snare", 38 } }, 9 },
        { 46, 384, { { "Hihat", 46 }, { "Hihat Closed", 42 }, { "Hihat Pedal", 44 } }, 6 },
        { 49, 256, { { "Crash", 49 }, { "Crash Choke", 54 } }, 6 },
        { 51, 256, { { "Ride", 51 }, { "Ride Bell", 53 } }, 6 },
        { 45, 32, { { "Tom 1", 45 } }, 9 },
        { 43, 32, { { "Tom 2", 43 } }, 9 },
        { -1, 0, {}, 0 },
    };

    for (int d = 0; d < 8; ++d)
    {
        auto& drum = *SamplerTestAccess (s).drums[d];
        const auto& e = table[(size_t) d];
        SCOPED_TRACE (drum.name.toStdString());
        EXPECT_EQ (drum.note, e.note);
        EXPECT_EQ (drum.getNumVoices(), e.voices);
        ASSERT_EQ (drum.getNumSounds(), (int) e.articulations.size());
        // articulations maps each articulation name to its note, in the same order as the drum's
        // sounds.
        ASSERT_EQ (drum.articulations.getNumProperties(), (int) e.articulations.size());
        for (int a = 0; a < (int) e.articulations.size(); ++a)
        {
            EXPECT_EQ (drum.articulations.getPropertyName (a).toString(), e.articulations[(size_t) a].first);
            EXPECT_EQ ((int) drum.articulations.getProperty (drum.articulations.getPropertyName (a)),
                       e.articulations[(size_t) a].second);

            auto* sound = soundOf (drum, a);
            ASSERT_NE (sound, nullptr);
            EXPECT_EQ (sound->soundName, e.articulations[(size_t) a].first);
            EXPECT_EQ (sound->soundNote, e.articulations[(size_t) a].second);
            ASSERT_EQ (sound->sampleBuffers.size(), e.samples);
            for (auto* b : sound->sampleBuffers)
            {
                EXPECT_EQ (b->getNumChannels(), 2);
                // All buffers of one sound have the length of its first buffer and two channels.
                EXPECT_EQ (b->getNumSamples(), sound->sampleBuffers[0]->getNumSamples());
            }
            EXPECT_GT (sound->playLength, 0);
            // playLength is positive and leaves at least 4 frames of the buffer unplayed.
            EXPECT_LE (sound->playLength, sound->sampleBuffers[0]->getNumSamples() - 4);
        }

        // Master has no picture, so only real drums wait for and check one.
        if (drum.name != "Master")
        {
            // Only the first articulation of a drum carries a picture; it ends up in the cache.
            waitForImageJob (drum);
            EXPECT_TRUE (drum.image.isValid());
            // The cache key is hashCode64 of name and kit name joined with no separator, for
            // example "Kick" + "70s Kit".
            EXPECT_TRUE (juce::ImageCache::getFromHashCode ((drum.name + drum.kitName).hashCode64()).isValid());
        }
    }

    // Each articulation's note maps to the articulation's own name, not its drum's: 42 shows
    // "Hihat Closed", not "Hihat".
    const std::map<int, juce::String> rows {
        { 35, "Kick" }, { 38, "Snare" }, { 42, "Hihat Closed" }, { 43, "Tom 2" }, { 44, "Hihat Pedal" },
        { 45, "Tom 1" }, { 46, "Hihat" }, { 49, "Crash" }, { 51, "Ride" }, { 53, "Ride Bell" }, { 54, "Crash Choke" },
    };
    // midiMap has rows 0 to 126; rows with no articulation show "---", and kitNote and
    // remappedNote both equal the row index.
    ASSERT_EQ (s.midiMap.size(), 127);
    for (int i = 0; i < 127; ++i)
    {
        const auto it = rows.find (i);
        EXPECT_EQ (s.midiMap[i]->drumName, it != rows.end() ? it->second : juce::String ("---")) << "row " << i;
        EXPECT_EQ (s.midiMap[i]->kitNote, i);
        EXPECT_EQ (s.midiMap[i]->remappedNote.load(), i);
    }
}

TEST (FactoryKit, PieceScanListsTheFirstArticulationOfEachRecord)
{
    SamplerRig rig (false);
    auto& s = *rig.sampler;
    const auto kitFile = rig.drumkits().getChildFile ("70s Kit.drm");
    // The piece scan fills kitPieces from the file without loading the kit.
    s.getKitPieceInfo (kitFile);

    // One entry per record under its first articulation: the second articulations (Hihat Closed,
    // Crash Choke, Ride Bell) and Master are not listed.
    const std::vector<std::pair<juce::String, int>> expected {
        { "Kick", 35 }, { "Snare", 38 }, { "Hihat", 46 }, { "Crash", 49 }, { "Ride", 51 }, { "Tom 1", 45 }, { "Tom 2", 43 },
    };
    ASSERT_EQ (s.kitPieces.size(), (int) expected.size());
    for (int i = 0; i < s.kitPieces.size(); ++i)
    {
        EXPECT_EQ (s.kitPieces[i].drumName, expected[(size_t) i].first);
        EXPECT_EQ (s.kitPieces[i].drumNote, expected[(size_t) i].second);
        EXPECT_EQ (s.kitPieces[i].kitFile, kitFile);
    }
}

TEST (FactoryKit, AnExistingFactoryKitFileIsNeverReplaced)
{
    const auto embedded = embeddedFactoryKit();
    // A well-formed body whose magic is -201 instead of the default -200.
    juce::MemoryBlock wrongMagic = KitFileBuilder::compress (KitFileBuilder::body ("Impostor", {}, -201));
    // The first half of the compressed embedded file: a stream that stops partway through.
    juce::MemoryBlock halfKit (embedded.getData(), embedded.getSize() / 2);
    // A readable kit named "Other" holding one 9-sample Cowbell record.
    juce::MemoryBlock otherKit = KitFileBuilder::compress (
        KitFileBuilder::body ("Other", { TestRecord { { withSamples ("Cowbell", 56, 9) } } }));

    struct Case { const char* what; juce::MemoryBlock bytes; juce::StringArray drums; int kits; };
    // Text, an empty file and a wrong magic load only "Master" and list no kit; a valid foreign
    // kit under the factory file name loads and is listed as one kit.
    const std::vector<Case> cases {
        { "text", juce::MemoryBlock ("not a kit at all", 16), { "Master" }, 0 },
        { "empty file", juce::MemoryBlock(), { "Master" }, 0 },
        { "wrong magic", wrongMagic, { "Master" }, 0 },
        { "another valid kit", otherKit, { "Cowbell", "Master" }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own home, so the sampler finds only the file written here.
        ScopedFreshHome home;
        const auto kitFile = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");
        // writeRaw stores the bytes uncompressed, and for the empty case it leaves a zero-length
        // file rather than no file.
        KitFileBuilder::writeRaw (kitFile, c.bytes);

        juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
        // Constructing the Sampler runs the first-start path that would install the factory kit
        // when none is present.
        Sampler s (spec);
        // Compared by hand: the framework's operator== passes null to memcmp for empty blocks.
        const auto onDisk = fileBytes (kitFile);
        // The file keeps its exact size and content, so first start never overwrote it, whatever
        // it held.
        EXPECT_EQ (onDisk.getSize(), c.bytes.getSize());
        EXPECT_TRUE (onDisk.getSize() == 0 || std::memcmp (onDisk.getData(), c.bytes.getData(), onDisk.getSize()) == 0);
        EXPECT_EQ (namesOf (SamplerTestAccess (s).drums), c.drums);
        EXPECT_EQ (s.getKits().size(), c.kits);
    }

    // A cut-off copy of the real kit loads what it can, ends with "Master" and stays as it is.
    ScopedFreshHome home;
    const auto kitFile = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");
    // The same check for the truncated real kit, which loads partially.
    KitFileBuilder::writeRaw (kitFile, halfKit);
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    Sampler s (spec);
    EXPECT_TRUE (fileBytes (kitFile) == halfKit);
    ASSERT_FALSE (SamplerTestAccess (s).drums.isEmpty());
    EXPECT_EQ (SamplerTestAccess (s).drums.getLast()->name, "Master");
    // A cut-off stream yields at most the 8 drums of the whole kit, still ending with "Master".
    EXPECT_LE (SamplerTestAccess (s).drums.size(), 8);
}

TEST (FactoryKit, InstancesStartingTogetherEachLeaveTheWholeKit)
{
    // Several plug-in instances of one project start in a fresh home at once: each finds no
    // kit and writes it. Every write succeeds, the file is the whole kit and no temporary
    // file stays behind.
    const auto embedded = embeddedFactoryKit();
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        ScopedFreshHome home;
        const auto kitFile = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");
        // The go flag releases all four threads together, so their installs overlap as much as
        // possible.
        std::atomic<bool> go { false };
        std::atomic<int> succeeded { 0 };
        std::vector<std::thread> instances;
        for (int i = 0; i < 4; ++i)
            instances.emplace_back ([&]
            {
                // Each thread spins, yielding, until go is set, and only then calls
                // installFactoryKit.
                while (! go.load())
                    std::this_thread::yield();
                // installFactoryKit reports success as a bool; every one of the concurrent calls
                // must return true.
                if (KitFile::installFactoryKit (kitFile))
                    ++succeeded;
            });
        go = true;
        for (auto& t : instances)
            t.join();

        EXPECT_EQ (succeeded.load(), 4);
        EXPECT_TRUE (fileBytes (kitFile) == embedded);
        // No "*.tmp" file may remain beside the kit after all writers finish.
        EXPECT_EQ (kitFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
    }
}

TEST (FactoryKit, UnwritableKitFolderLeavesTheDrumListEmpty)
{
    ScopedFreshHome home;
    // A plain file where the kit folder belongs: nothing can be written below it.
    const auto blocker = juce::File (getUserDataFolder()).getChildFile ("Drumkits");
    // Removing whatever is there first lets replaceWithText put a file at that path.
    blocker.deleteRecursively();
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    Sampler s (spec);
    EXPECT_TRUE (SamplerTestAccess (s).drums.isEmpty());
    EXPECT_TRUE (s.getKits().isEmpty());
    // The flag is raised even though the scan found nothing.
    EXPECT_TRUE (SamplerTestAccess (s).kitListChanged);
    // No kit is current, and not even a "Master" drum is created.
    EXPECT_EQ (s.currentKitName, "");
    EXPECT_TRUE (blocker.existsAsFile());
}

// ---------------------------------------------------------------------------------------------
// The kit scan

TEST (KitScan, ListsDrmFilesDirectlyInTheFolderInPathOrder)
{
    SamplerRig rig;
    auto& s = *rig.sampler;
    const auto dir = rig.drumkits();

    // Bodies with no records but a distinct kit name, so each listing shows which file it was read
    // from.
    auto kit = [] (const juce::String& name) { return KitFileBuilder::body (name, {}); };
    KitFileBuilder::write (dir.getChildFile ("b.drm"), kit ("Bee"));
    KitFileBuilder::write (dir.getChildFile ("a.drm"), kit ("Ay"));
    KitFileBuilder::write (dir.getChildFile ("Zed.drm"), kit ("Zed Kit"));             // 'Z' sorts before 'a'
    KitFileBuilder::write (dir.getChildFile ("a b.drm"), kit ("Space"));              // ' ' sorts before '.'
    KitFileBuilder::write (dir.getChildFile ("Sub/nested.drm"), kit ("Nested"));      // no descent
    KitFileBuilder::write (dir.getChildFile ("kit.drm.bak"), kit ("Backup"));
    // Magic 200 instead of -200, so this file is not a kit.
    KitFileBuilder::write (dir.getChildFile ("wrong.drm"), KitFileBuilder::body ("Wrong", {}, 200));
    // A plain-text and an empty ".drm" file must also be left out of the list.
    KitFileBuilder::writeRaw (dir.getChildFile ("plain.drm"), juce::MemoryBlock ("plain text", 10));
    KitFileBuilder::writeRaw (dir.getChildFile ("empty.drm"), {});
    dir.getChildFile ("folder.drm").createDirectory();                                // folders are not kits
    // The link is listed under its own file name but with the name read from "a.drm".
    ASSERT_TRUE (dir.getChildFile ("a.drm").createSymbolicLink (dir.getChildFile ("link.drm"), true));

    // Clearing the flag first proves that findKits itself raises it.
    SamplerTestAccess (s).kitListChanged = false;
    s.findKits();
    EXPECT_TRUE (SamplerTestAccess (s).kitListChanged);

    // The stand-in factory kit "70s Kit.drm" is there too ('7' sorts before every letter).
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "70s Kit.drm", "Stand-in" }, { "Zed.drm", "Zed Kit" }, { "a b.drm", "Space" }, { "a.drm", "Ay" },
        { "b.drm", "Bee" }, { "link.drm", "Ay" },
    };
    // The listing is used only in the failure message of the size check.
    juce::StringArray listed;
    for (auto& k : s.getKits())
        listed.add (k.file.getFileName() + "=" + k.name);
    ASSERT_EQ (s.getKits().size(), (int) expected.size()) << listed.joinIntoString (", ");
    for (int i = 0; i < s.getKits().size(); ++i)
    {
        // The order is by byte value: '7' < 'Z' < 'a', and "a b.drm" precedes "a.drm" because ' '
        // is lower than '.'.
        EXPECT_EQ (s.getKits()[i].file.getFileName(), expected[(size_t) i].first);
        EXPECT_EQ (s.getKits()[i].name, expected[(size_t) i].second);
        // Every listed kit sits directly in the folder, so "Sub/nested.drm" is never reached.
        EXPECT_EQ (s.getKits()[i].file.getParentDirectory(), dir);
    }

    // A rescan replaces the list and raises the flag even when nothing is found.
    dir.deleteRecursively();
    SamplerTestAccess (s).kitListChanged = false;
    s.findKits();
    EXPECT_TRUE (SamplerTestAccess (s).kitListChanged);
    EXPECT_TRUE (s.getKits().isEmpty());
}

// The framework's wildcard match ignores case; "UPPER.DRM" and "mixed.Drm" are no kits.
TEST (KitScan, ExtensionIsCaseSensitive)
{
    SamplerRig rig;
    auto& s = *rig.sampler;
    const auto dir = rig.drumkits();
    KitFileBuilder::write (dir.getChildFile ("UPPER.DRM"), KitFileBuilder::body ("Upper", {}));
    KitFileBuilder::write (dir.getChildFile ("mixed.Drm"), KitFileBuilder::body ("Mixed", {}));
    KitFileBuilder::write (dir.getChildFile ("lower.drm"), KitFileBuilder::body ("Lower", {}));
    s.findKits();
    juce::StringArray listed;
    for (auto& k : s.getKits())
        listed.add (k.file.getFileName());
    EXPECT_EQ (listed, (juce::StringArray { "70s Kit.drm", "lower.drm" }));
}

// ---------------------------------------------------------------------------------------------
// Whole-kit loads

TEST (KitLoad, RecordsWithANoteAlreadyLoadedAreDropped)
{
    // single builds a one-articulation record with 9 samples; multi forces the multi-record form
    // (marker -100) with 6 samples per articulation, even for one articulation.
    auto single = [] (const juce::String& name, int note) { return TestRecord { { withSamples (name, note, 9) } }; };
    auto multi = [] (std::vector<std::pair<juce::String, int>> arts)
    {
        TestRecord r;
        for (auto& a : arts)
            r.articulations.push_back (withSamples (a.first, a.second, 6));
        r.forceMulti = true;
        return r;
    };

    struct Case
    {
        const char* what;
        std::vector<TestRecord> records;
        juce::StringArray drums;
        std::vector<std::vector<juce::String>> articulations;   // per drum except Master
        std::map<int, juce::String> rows;
    };
    // For the second case: Snare takes 38, then in the Hat record Rim repeats 38, so Rim and the
    // Pedal after it are dropped, leaving Hat alone and row 44 unmapped. In the third case the
    // first articulation repeats a note, so the whole record goes, yet the later Tom record still
    // loads.
    const std::vector<Case> cases {
        { "second single record on the same note",
          { single ("Kick", 35), single ("Kick 2", 35) },
          { "Kick", "Master" }, { { "Kick" } }, { { 35, "Kick" } } },
        { "a later articulation repeats an earlier record's note: it and the rest of its record go",
          { single ("Snare", 38), multi ({ { "Hat", 46 }, { "Rim", 38 }, { "Pedal", 44 } }) },
          { "Snare", "Hat", "Master" }, { { "Snare" }, { "Hat" } }, { { 38, "Snare" }, { 46, "Hat" } } },
        { "the first articulation repeats a note: no drum at all",
          { single ("Snare", 38), multi ({ { "Again", 38 }, { "Pedal", 44 } }), single ("Tom", 45) },
          { "Snare", "Tom", "Master" }, { { "Snare" }, { "Tom" } }, { { 38, "Snare" }, { 45, "Tom" } } },
        { "a repeat inside one record",
          { multi ({ { "Ride", 51 }, { "Bell", 53 }, { "Bell 2", 53 }, { "Edge", 59 } }) },
          { "Ride", "Master" }, { { "Ride", "Bell" } }, { { 51, "Ride" }, { 53, "Bell" } } },
        { "a multi record of one articulation",
          { multi ({ { "Solo", 60 } }) },
          { "Solo", "Master" }, { { "Solo" } }, { { 60, "Solo" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        // load writes the records into a kit file and loads it into rig.list.
        rig.load (c.records);
        EXPECT_EQ (rig.names(), c.drums);
        // Bounding by rig.list.size keeps a too-short list from indexing past its end; the names
        // check above reports the mismatch.
        for (size_t d = 0; d < c.articulations.size() && (int) d < rig.list.size(); ++d)
        {
            auto& drum = *rig.list[(int) d];
            ASSERT_EQ (drum.getNumSounds(), (int) c.articulations[d].size());
            for (size_t a = 0; a < c.articulations[d].size(); ++a)
            {
                EXPECT_EQ (soundOf (drum, (int) a)->soundName, c.articulations[d][a]);
                EXPECT_TRUE (drum.articulations.hasProperty (c.articulations[d][a]));
            }
            EXPECT_EQ (drum.articulations.getNumProperties(), (int) c.articulations[d].size());
        }
        // Rows of dropped articulations, such as 44 or 59, must stay "---".
        for (int i = 0; i < 127; ++i)
        {
            const auto it = c.rows.find (i);
            EXPECT_EQ (rig.sampler->midiMap[i]->drumName, it != c.rows.end() ? it->second : juce::String ("---")) << "row " << i;
        }
    }
}

TEST (KitLoad, KitWithNoRecordsSetsTheNameAndYieldsOnlyMaster)
{
    SamplerRig rig;
    // This overload loads a body built by hand, here one with zero records.
    rig.load (KitFileBuilder::body ("Empty Kit", {}));
    EXPECT_EQ (rig.sampler->currentKitName, "Empty Kit");
    EXPECT_EQ (rig.names(), juce::StringArray { "Master" });
    auto& master = *rig.list[0];
    // Master carries "Master" as its kit name and -1 as its note, whatever the kit is called.
    EXPECT_EQ (master.kitName, "Master");
    EXPECT_EQ (master.note, -1);
    EXPECT_EQ (master.getNumSounds(), 0);
    EXPECT_EQ (master.getNumVoices(), 0);
}

TEST (KitLoad, AppendsToTheListClearsReplacementsAndIgnoresMissingFiles)
{
    SamplerRig rig;
    auto& s = *rig.sampler;
    const auto kit = KitFileBuilder::body ("First", { TestRecord { { withSamples ("Kick", 35, 9) } } });
    const auto file = rig.drumkits().getChildFile ("first.drm");
    KitFileBuilder::write (file, kit);

    // A missing file: nothing changes, not even replacements, and no "Master" is added.
    s.replacements.add ({ "Tom", file, 45 });
    s.currentKitName = "Before";
    // Loading a missing file changes nothing: the list, the replacements and the current kit name
    // stay as they are.
    s.loadKit (rig.drumkits().getChildFile ("missing.drm"), rig.list);
    EXPECT_TRUE (rig.list.isEmpty());
    EXPECT_EQ (s.replacements.size(), 1);
    EXPECT_EQ (s.currentKitName, "Before");

    // A folder is no kit file either.
    s.loadKit (rig.drumkits(), rig.list);
    EXPECT_TRUE (rig.list.isEmpty());
    EXPECT_EQ (s.replacements.size(), 1);

    // A successful load clears the replacements and takes the kit name from the body.
    s.loadKit (file, rig.list);
    EXPECT_TRUE (s.replacements.isEmpty());
    EXPECT_EQ (s.currentKitName, "First");
    s.loadKit (file, rig.list);
    // loadKit appends without clearing the list, and the repeated-note rule holds only within one
    // load, so two loads give two Kicks and two Masters.
    EXPECT_EQ (rig.names(), (juce::StringArray { "Kick", "Master", "Kick", "Master" }));

    // Another magic: only "Master", the kit name stays.
    const auto other = rig.drumkits().getChildFile ("other.drm");
    // A kit body whose magic is -100, the multi-record marker, instead of -200.
    KitFileBuilder::write (other, KitFileBuilder::body ("Other", { TestRecord { { withSamples ("Tom", 45, 9) } } }, -100));
    juce::OwnedArray<DrumBrain> list2;
    s.loadKit (other, list2);
    ASSERT_EQ (list2.size(), 1);
    EXPECT_EQ (list2[0]->name, "Master");
    // A rejected magic still appends "Master" but leaves the current kit name unchanged.
    EXPECT_EQ (s.currentKitName, "First");
}

TEST (KitLoad, ArticulationsVoicesAndSoundsPerRecord)
{
    // Articulation i is named "Art i" and gets note 40 + i, so each record covers consecutive
    // notes from 40.
    auto multi = [] (std::vector<int> sampleCounts)
    {
        TestRecord r;
        int note = 40;
        for (size_t i = 0; i < sampleCounts.size(); ++i)
            r.articulations.push_back (withSamples ("Art " + juce::String ((int) i), note++, sampleCounts[i]));
        r.forceMulti = true;
        return r;
    };

    struct Case { std::vector<int> sampleCounts; int voices; };
    // A drum's voices are the sum over its articulations: 128 for 6 samples, else 32. Thus {9, 6,
    // 3} gives 32 + 128 + 32 = 192, and {0} still gives 32.
    const std::vector<Case> cases {
        { { 9 }, 32 }, { { 6 }, 128 }, { { 1 }, 32 }, { { 0 }, 32 }, { { 12 }, 32 },
        { { 6, 6, 6 }, 384 }, { { 6, 6 }, 256 }, { { 9, 6, 3 }, 192 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.sampleCounts));
        SamplerRig rig;
        rig.load ({ multi (c.sampleCounts) });
        // The drum takes its name and note from the first articulation and its kit name from that
        // articulation's kitName field.
        auto& drum = *rig.list[0];
        EXPECT_EQ (drum.name, "Art 0");
        EXPECT_EQ (drum.note, 40);
        EXPECT_EQ (drum.kitName, "Test Kit");
        EXPECT_EQ (drum.getNumVoices(), c.voices);
        ASSERT_EQ (drum.getNumSounds(), (int) c.sampleCounts.size());
        ASSERT_EQ (drum.articulations.getNumProperties(), (int) c.sampleCounts.size());
        for (int a = 0; a < drum.getNumSounds(); ++a)
        {
            EXPECT_EQ (drum.articulations.getPropertyName (a).toString(), "Art " + juce::String (a));
            EXPECT_EQ ((int) drum.articulations.getProperty ("Art " + juce::String (a)), 40 + a);
            EXPECT_EQ (soundOf (drum, a)->sampleBuffers.size(), c.sampleCounts[(size_t) a]);
            // Every articulation's note row shows the articulation's own name.
            EXPECT_EQ (rig.sampler->midiMap[40 + a]->drumName, "Art " + juce::String (a));
        }
        // Every voice can play every articulation of its drum.
        for (int v = 0; v < drum.getNumVoices(); ++v)
            for (int a = 0; a < drum.getNumSounds(); ++a)
                ASSERT_TRUE (drum.getVoice (v)->canPlaySound (drum.getSound (a).get()));
    }
}

TEST (KitLoad, PicturesAreDecodedAndCachedUnderNameAndKitName)
{
    SamplerRig rig;
    auto kick = withSamples ("Kick", 35, 1);
    // A decodable 40×30 picture; with the changed kit name the cache key becomes "KickPicture
    // Kit".
    kick.image = KitFileBuilder::png (40, 30);
    kick.kitName = "Picture Kit";
    auto snare = withSamples ("Snare", 38, 1);
    // Bytes that start like a PNG signature but do not decode as an image.
    snare.image = juce::MemoryBlock ("\x89PNG but not really", 19);
    auto hat = withSamples ("Hat", 46, 1);
    auto hatClosed = withSamples ("Hat Closed", 42, 1);
    hatClosed.image = KitFileBuilder::png (8, 8);    // later articulations' pictures are read past
    // Two articulations make recordBytes write a multi record without forceMulti.
    TestRecord hatRecord { { hat, hatClosed } };

    rig.load ({ TestRecord { { kick } }, TestRecord { { snare } }, hatRecord });
    ASSERT_EQ (rig.names(), (juce::StringArray { "Kick", "Snare", "Hat", "Master" }));

    auto& k = rig.drum ("Kick");
    waitForImageJob (k);
    EXPECT_EQ (k.kitName, "Picture Kit");
    ASSERT_TRUE (k.image.isValid());
    EXPECT_EQ (k.image.getWidth(), 40);
    EXPECT_EQ (k.image.getHeight(), 30);
    const auto cached = juce::ImageCache::getFromHashCode (juce::String ("KickPicture Kit").hashCode64());
    ASSERT_TRUE (cached.isValid());
    EXPECT_EQ (cached.getWidth(), 40);

    // A picture that does not decode leaves the drum without one; its samples still load.
    auto& sn = rig.drum ("Snare");
    waitForImageJob (sn);
    EXPECT_FALSE (sn.image.isValid());
    EXPECT_EQ (soundOf (sn, 0)->sampleBuffers.size(), 1);

    auto& h = rig.drum ("Hat");
    waitForImageJob (h);
    // Hat's first articulation has no picture, so the drum has none, even though its second
    // articulation carries one.
    EXPECT_FALSE (h.image.isValid());
    ASSERT_EQ (h.getNumSounds(), 2);
    EXPECT_EQ (soundOf (h, 1)->soundName, "Hat Closed");
    EXPECT_EQ (soundOf (h, 1)->sampleBuffers.size(), 1);
}

// ---------------------------------------------------------------------------------------------
// The kit-piece scan

TEST (KitPieces, ListsEachRecordUnderItsFirstArticulation)
{
    SamplerRig rig;
    auto& s = *rig.sampler;

    auto kick = withSamples ("Kick", 36, 2);
    kick.image = KitFileBuilder::png (16, 16);
    TestRecord hats { { withSamples ("Hat", 46, 6), withSamples ("Hat Closed", 42, 6) } };
    // forceMulti writes a multi record that holds a single articulation.
    TestRecord oneInMulti { { withSamples ("Ride", 51, 6) }, true };
    // A record of raw bytes the scan lists nothing for; the body prefixes each record with its
    // length, so the scan can still move on to the next record.
    TestRecord skipped;
    {
        juce::MemoryOutputStream raw;
        raw.writeInt (-7);
        raw.writeInt (0);
        skipped.rawBytes = raw.getMemoryBlock();
    }
    auto snare = withSamples ("Snare", 38, 9);
    snare.image = KitFileBuilder::png (12, 20);
    TestRecord snareMulti { { snare, withSamples ("Rim", 37, 9) } };
    // The piece scan keeps repeated notes, unlike a whole-kit load.
    TestRecord duplicate { { withSamples ("Kick Again", 36, 1) } };   // the piece scan does not drop repeats

    const auto file = rig.drumkits().getChildFile ("pieces.drm");
    KitFileBuilder::write (file, KitFileBuilder::body ("Pieces", { TestRecord { { kick } }, hats, skipped, oneInMulti,
                                                                   snareMulti, duplicate }));
    s.getKitPieceInfo (file);

    // The expected order follows the records, minus the skipped one, each under its first
    // articulation.
    const std::vector<std::pair<juce::String, int>> expected {
        { "Kick", 36 }, { "Hat", 46 }, { "Ride", 51 }, { "Snare", 38 }, { "Kick Again", 36 },
    };
    ASSERT_EQ (s.kitPieces.size(), (int) expected.size());
    for (int i = 0; i < s.kitPieces.size(); ++i)
    {
        EXPECT_EQ (s.kitPieces[i].drumName, expected[(size_t) i].first);
        EXPECT_EQ (s.kitPieces[i].drumNote, expected[(size_t) i].second);
        EXPECT_EQ (s.kitPieces[i].kitFile, file);
    }

    // A missing file or another magic clears the list and lists nothing.
    s.getKitPieceInfo (rig.drumkits().getChildFile ("missing.drm"));
    EXPECT_TRUE (s.kitPieces.isEmpty());
    // Filling the list again first makes the clearing by the wrong magic below observable.
    s.getKitPieceInfo (file);
    ASSERT_FALSE (s.kitPieces.isEmpty());
    const auto wrong = rig.drumkits().getChildFile ("wrong.drm");
    // Magic 0 instead of -200, so the scan must list nothing.
    KitFileBuilder::write (wrong, KitFileBuilder::body ("Wrong", { TestRecord { { kick } } }, 0));
    s.getKitPieceInfo (wrong);
    EXPECT_TRUE (s.kitPieces.isEmpty());
}
