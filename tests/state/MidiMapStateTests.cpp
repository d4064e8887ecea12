// The MIDI note map in the host state and under kit loads: restored notes stay MIDI
// notes, and a row's drum name can be read while the loader writes it.
#include "StateFixture.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace vantrel::test;

TEST (MidiMapState, RestoredNotesAreClampedToMidiNotes)
{
    ProcessorRig rig;
    auto& p = *rig.processor;

    // Each case stores a value under "Note<row>" and expects the clamped note: 300 becomes 127 and
    // 64.9 becomes 64, so fractions are cut rather than rounded, while NaN and infinity leave the
    // row at its own number (row 18 stays 18).
    struct Case { int row; juce::var stored; int expected; };
    const Case cases[] = {
        { 10, 300, 127 },
        { 11, -5, 0 },
        { 12, 127, 127 },
        { 13, 0, 0 },
        { 14, 64, 64 },
        { 15, 1.0e12, 127 },
        { 16, -1.0e12, 0 },
        { 17, 64.9, 64 },
        { 18, std::numeric_limits<double>::quiet_NaN(), 18 },       // not a number: the row stays
        { 19, std::numeric_limits<double>::infinity(), 19 },
        { 20, juce::String ("72"), 72 },
        { 21, std::numeric_limits<int>::min(), 0 },
        { 22, (juce::int64) 1 << 40, 127 },
    };

    // The values go into the serialized tree and through StateBlob::encode, so the restore reads
    // them the way it reads a host's saved state.
    auto tree = p.serializeDrums();
    auto midi = tree.getChildWithName ("MIDI");
    for (const auto& c : cases)
        midi.setProperty (juce::Identifier ("Note" + juce::String (c.row)), c.stored, nullptr);

    const auto blob = StateBlob::encode (tree);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // setStateInformation only queues the load, so the checks below hold only once waitForLoad
    // reports it done.
    ASSERT_TRUE (waitForLoad (p.sampler));

    for (const auto& c : cases)
        EXPECT_EQ (p.sampler.midiMap[c.row]->remappedNote.load(), c.expected) << "row " << c.row;

    // Every row, not just the edited ones, must end inside 0..127.
    for (auto* row : p.sampler.midiMap)
    {
        const int note = row->remappedNote.load();
        EXPECT_TRUE (note >= 0 && note <= 127) << row->kitNote;
    }
}

TEST (MidiMapState, DrumNamesReadWhileTheLoaderWritesThem)
{
    ProcessorRig rig;
    auto& sampler = rig.processor->sampler;

    // A second kit with other names on the first kit's notes.
    const auto other = juce::File (getDrumkitsFolder()).getChildFile ("Renamed.drm");
    // Bass Drum on 35 and Rim on 38 share the factory kit's Kick and Snare notes, so each load
    // only renames those two rows.
    auto bass = KitFileBuilder::articulation ("Bass Drum", 35, 1, 64);
    auto rim = KitFileBuilder::articulation ("Rim", 38, 1, 64);
    KitFileBuilder::write (other, KitFileBuilder::body ("Renamed", { TestRecord { { bass } }, TestRecord { { rim } } }));
    const auto factory = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");

    const juce::StringArray kickNames { "Kick", "Bass Drum" }, snareNames { "Snare", "Rim" };
    // Even loads bring the renamed kit and odd ones the factory kit, twelve in all.
    for (int load = 0; load < 12; ++load)
    {
        sampler.mainKitLoad (load % 2 == 0 ? KitInfo { "Renamed", other } : KitInfo { "Synthetic", factory }, false);

        // Read the rows the way the map page paints them, until the load is done.
        bool done = false;
        int reads = 0;
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (! done && juce::Time::getMillisecondCounter() < until)
        {
            // exchange clears kitLoaded, so each load's completion is seen afresh; the rows are
            // still read once more after it turns true.
            done = SamplerTestAccess (sampler).kitLoaded.exchange (false);
            const juce::String kick = sampler.midiMap[35]->drumName;
            const juce::String snare = sampler.midiMap[38]->drumName;
            // A name read while the loader writes must be one whole name from either kit.
            ASSERT_TRUE (kickNames.contains (kick)) << kick;
            ASSERT_TRUE (snareNames.contains (snare)) << snare;
            ++reads;
        }
        ASSERT_TRUE (done) << "load " << load;
        sampler.releaseRetiredDrums();
        EXPECT_EQ (sampler.midiMap[35]->drumName.get(), load % 2 == 0 ? "Bass Drum" : "Kick");
        EXPECT_EQ (sampler.midiMap[38]->drumName.get(), load % 2 == 0 ? "Rim" : "Snare");
        EXPECT_GT (reads, 0);
    }
}
