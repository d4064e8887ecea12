/*
 * Tests for saving and restoring the processor's host state. A saved state is a zlib-compressed
 * ValueTree of type VT_PRESET with FX, mixer, replacement and MIDI sections. The tests check its
 * exact byte layout, a lossless round trip, that damaged or old blobs change nothing, that kit
 * names stay inside the drumkits folder, that stored values are bounded, and what gets saved while
 * a restored kit is still loading. A restore applies the preset name and note map at once but
 * queues the kit load on the sampler's loader pool, so each test calls waitForLoad before looking
 * at drums. PoolBlocker holds that pool to freeze the in-between state.
 */
#include "StateFixture.h"
#include "engine/StateBlob.h"
#include "engine/StateValues.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace vantrel::test;

namespace
{
/** Inflates with zlib itself, not through the framework. */
std::vector<unsigned char> zlibInflate (const juce::MemoryBlock& blob)
{
    // One 64 KiB window is reused on every inflate pass, and result grows by whatever each pass
    // produced, so output of any size is collected.
    std::vector<unsigned char> out (1 << 16);
    // Zero-initialising leaves zalloc, zfree and opaque null, so inflateInit uses zlib's default
    // allocators. Plain inflateInit expects the zlib wrapper, so a raw or gzip stream fails here.
    z_stream z {};
    inflateInit (&z);
    z.next_in = (Bytef*) blob.getData();
    z.avail_in = (uInt) blob.getSize();
    std::vector<unsigned char> result;
    int rc = Z_OK;
    // The loop ends on the first return other than Z_OK. That is Z_STREAM_END on a clean finish,
    // or an error code that the expectations below turn into a failure.
    while (rc == Z_OK)
    {
        z.next_out = out.data();
        z.avail_out = (uInt) out.size();
        rc = inflate (&z, Z_NO_FLUSH);
        // Bytes produced this pass are the window size minus the space left. For example, 65536 -
        // 1000 = 64536 bytes are appended.
        result.insert (result.end(), out.data(), out.data() + (out.size() - z.avail_out));
    }
    // Frees zlib's state whether inflation ended cleanly or not.
    inflateEnd (&z);
    EXPECT_EQ (rc, Z_STREAM_END);
    EXPECT_EQ (z.avail_in, 0u); // nothing follows the stream
    return result;
}

// Returns exactly what a host receives when it saves the plugin.
juce::MemoryBlock stateOf (GorsettAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// Three single-sample drums. "Hihat Closed" has a space so the test can check that section child
// types use an underscore in its place.
std::vector<TestRecord> kitWithHihatClosed()
{
    return { TestRecord { { KitFileBuilder::articulation ("Kick", 35, 9, 2000) } },
             TestRecord { { KitFileBuilder::articulation ("Hihat Closed", 42, 6, 2000) } },
             TestRecord { { KitFileBuilder::articulation ("Snare", 38, 9, 2000) } } };
}
} // namespace

// Pins the saved format down to child order, property order and value types, so a change to any of
// them fails here.
TEST (HostState, BlobLayoutTypesAndValueTypes)
{
    ProcessorRig rig (kitWithHihatClosed());
    auto& p = *rig.processor;
    // Exactly one note is remapped, so the MIDI section later holds exactly one property:
    // unchanged rows are not written.
    p.sampler.midiMap[36]->remappedNote = 40;
    p.presetName = "My Preset";
    // Only the compressor is switched on, so its power flag reads true while the EQ's stays false.
    rig.drum ("Snare").channelStrip.compProcessor.power = true;
    rig.drum ("Snare").channelStrip.outputChannel = 3;

    const auto blob = stateOf (p);
    // At least two bytes are needed to read the stream header below.
    ASSERT_GT (blob.getSize(), 2u);
    // These two header bytes must begin a zlib stream, so a plain zlib reader can inflate the
    // state.
    EXPECT_EQ ((unsigned char) blob[0], 0x78);
    EXPECT_EQ ((unsigned char) blob[1], 0x9C);

    const auto raw = zlibInflate (blob);
    const auto tree = juce::ValueTree::readFromData (raw.data(), raw.size());
    ASSERT_TRUE (tree.hasType ("VT_PRESET"));
    // The section order is fixed: FXDATA, MIXERDATA, REPLACEMENTS, MIDI.
    ASSERT_EQ (tree.getNumChildren(), 4);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "FXDATA");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "MIXERDATA");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "REPLACEMENTS");
    EXPECT_EQ (tree.getChild (3).getType().toString(), "MIDI");
    // The property order is fixed as well, since the tree is compared by position.
    ASSERT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "drumPack");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "bv");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "presetName");
    // The kit is saved under its header name, "Synthetic", not its file name "70s Kit.drm".
    EXPECT_EQ (tree["drumPack"].toString(), "Synthetic");
    EXPECT_TRUE (tree["bv"].isDouble());
    // The version is a double equal to 1.2, not a float or a string.
    EXPECT_EQ ((double) tree["bv"], 1.2);
    EXPECT_EQ (tree["presetName"].toString(), "My Preset");

    // Both the FX and the mixer sections have one child per drum in kit order, with Master last.
    for (auto section : { tree.getChild (0), tree.getChild (1) })
    {
        ASSERT_EQ (section.getNumChildren(), 4);
        EXPECT_EQ (section.getChild (0).getType().toString(), "Kick");
        EXPECT_EQ (section.getChild (1).getType().toString(), "Hihat_Closed");
        EXPECT_EQ (section.getChild (2).getType().toString(), "Snare");
        EXPECT_EQ (section.getChild (3).getType().toString(), "Master");
    }

    const auto snareFx = tree.getChild (0).getChild (2);
    ASSERT_EQ (snareFx.getNumChildren(), 4);
    const char* fxTypes[] = { "CompressorData", "EQData", "ReverbData", "dynamicsData" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (snareFx.getChild (i).getType().toString(), fxTypes[i]);
    EXPECT_TRUE ((bool) snareFx.getChild (0)["power"]);
    EXPECT_FALSE ((bool) snareFx.getChild (1)["power"]);
    EXPECT_TRUE (snareFx.getChild (3).hasProperty ("power")); // appended to the dynamics copy
    // The EQ section carries five children of its own.
    EXPECT_EQ (snareFx.getChild (1).getNumChildren(), 5);

    const auto snareMix = tree.getChild (1).getChild (2);
    // Mixer properties appear in this order, and each has the type checked below.
    const char* mixKeys[] = { "faderVol", "faderPan", "width", "solo", "mute", "channel" };
    ASSERT_EQ (snareMix.getNumProperties(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (snareMix.getPropertyName (i).toString(), mixKeys[i]);
    EXPECT_TRUE (snareMix["faderVol"].isDouble());
    EXPECT_TRUE (snareMix["faderPan"].isDouble());
    EXPECT_TRUE (snareMix["width"].isDouble());
    EXPECT_TRUE (snareMix["solo"].isBool());
    EXPECT_TRUE (snareMix["mute"].isBool());
    EXPECT_TRUE (snareMix["channel"].isInt());
    EXPECT_EQ ((int) snareMix["channel"], 3);
    // Width was never touched, so its default of 100 is saved.
    EXPECT_EQ ((double) snareMix["width"], 100.0);

    const auto midi = tree.getChild (3);
    // Remaps are stored as NoteN properties with the target note, never as children.
    EXPECT_EQ (midi.getNumChildren(), 0);
    ASSERT_EQ (midi.getNumProperties(), 1);
    EXPECT_EQ (midi.getPropertyName (0).toString(), "Note36");
    EXPECT_TRUE (midi["Note36"].isInt());
    EXPECT_EQ ((int) midi["Note36"], 40);

    // The product's own reader agrees with zlib and the framework's reader.
    EXPECT_TRUE (StateBlob::decode (blob.getData(), blob.getSize()).isEquivalentTo (tree));
}

// Changes every kind of saved setting, restores into a fresh processor, and requires
// byte-identical output when that processor is saved again.
TEST (HostState, RoundTripRestoresEverything)
{
    ProcessorRig rig;
    auto& a = *rig.processor;
    writeOtherKit ("Renamed File.drm", "Other Kit"); // found by its header name, whatever the file is called
    // Rescanning the library makes the new file known before a piece is taken from it.
    a.sampler.findKits();

    // A replaced drum, a remapped note, mixer and effect settings, a preset name.
    a.sampler.loadKitPiece (juce::File (getDrumkitsFolder()).getChildFile ("Renamed File.drm"), SamplerTestAccess (a.sampler).drums, 38, "Snare");
    ASSERT_EQ (a.sampler.replacements.size(), 1);
    EXPECT_EQ (a.sampler.replacements[0].kitFile.getFileName(), "Other Kit");
    a.sampler.midiMap[35]->remappedNote = 60;
    auto& kick = rig.drum ("Kick");
    kick.volume = -6.5;
    kick.channelStrip.pan = 30.0;
    kick.channelStrip.width = 140.0f;
    kick.channelStrip.mute = true;
    kick.channelStrip.outputChannel = 2;
    auto& snare = rig.drum ("Snare").channelStrip;
    // The helper writes into the effect's tree and then calls its listener, so the effect takes
    // the change as if the UI had made it.
    setProperty (snare.verbProcessor, snare.verbProcessor.tree, "decay", 80.0);
    setProperty (snare.eqProcessor, snare.eqProcessor.tree.getChild (3), "gain", -4.5);
    snare.verbProcessor.power = true;
    snare.solo = true;
    rig.drum ("Master").volume = -3.0;
    a.presetName = "Round";

    const auto blob = stateOf (a);

    GorsettAudioProcessor b;
    // The restore applies settings at once and queues the kit load, so kitLoadStarted is already
    // true before waitForLoad returns.
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (SamplerTestAccess (b.sampler).kitLoadStarted.load());
    ASSERT_TRUE (waitForLoad (b.sampler));

    EXPECT_EQ (b.presetName, "Round");
    EXPECT_EQ (b.sampler.midiMap[35]->remappedNote.load(), 60);
    ASSERT_EQ (b.sampler.replacements.size(), 1);
    EXPECT_EQ (drumNames (b.sampler), drumNames (a.sampler));
    // drums[1] is the replaced Snare, now taken from the other kit.
    EXPECT_EQ (SamplerTestAccess (b.sampler).drums[1]->kitName, "Other Kit");
    // drums[0] is the Kick, whose fader was set to -6.5 dB.
    EXPECT_NEAR ((double) SamplerTestAccess (b.sampler).drums[0]->volume.getValue(), -6.5, 1e-6);
    EXPECT_EQ (SamplerTestAccess (b.sampler).drums[0]->channelStrip.outputChannel.load(), 2);
    EXPECT_TRUE (SamplerTestAccess (b.sampler).drums[1]->channelStrip.verbProcessor.power.load());
    EXPECT_EQ (SamplerTestAccess (b.sampler).drums.getLast()->name, "Master");

    const auto again = stateOf (b);
    // The blob must be byte-identical, so serialisation is deterministic and the restore loses
    // nothing.
    EXPECT_TRUE (again == blob) << "re-serialised state differs";
}

// Every case must leave the preset name and note map as they were and start no kit load.
TEST (HostState, DamagedOrOldStatesChangeNothing)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    p.presetName = "Keep";
    p.sampler.midiMap[40]->remappedNote = 41;

    // Builds a well-formed blob from the current state with one edit applied. Only the version
    // field can then reject it.
    auto treeWith = [&] (std::function<void (juce::ValueTree&)> edit)
    {
        auto t = p.serializeDrums();
        edit (t);
        return StateBlob::encode (t);
    };

    // The fixed seed makes the random bytes the same on every run.
    juce::Random r (9);
    juce::MemoryBlock random (4096);
    r.fillBitsRandomly (random.getData(), random.getSize());
    // The random bytes are compressed, so the blob inflates cleanly but its content is no tree.
    juce::MemoryBlock randomZlib;
    {
        juce::MemoryOutputStream out;
        {
            // The inner scope destroys the compressor, which flushes it before the block is read.
            juce::GZIPCompressorOutputStream zip (out);
            zip.write (random.getData(), random.getSize());
        }
        randomZlib = out.getMemoryBlock();
    }
    // The version cases also set presetName "X", so if one were wrongly accepted, the name check
    // would show it.
    std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "zero bytes", {} },
        { "random bytes", random },
        { "random tree bytes", randomZlib },
        { "bv 1.1", treeWith ([] (auto& t) { t.setProperty ("bv", 1.1, nullptr); t.setProperty ("presetName", "X", nullptr); }) },
        { "no bv", treeWith ([] (auto& t) { t.removeProperty ("bv", nullptr); t.setProperty ("presetName", "X", nullptr); }) },
        { "bv text", treeWith ([] (auto& t) { t.setProperty ("bv", "high", nullptr); t.setProperty ("presetName", "X", nullptr); }) },
    };
    // A truncated copy of a good state.
    auto good = stateOf (p);
    // Half of a good blob cuts the compressed stream short.
    cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) });

    for (auto& [label, bytes] : cases)
    {
        // Reapplied to the same processor, so a change made by any earlier case would also fail
        // the later checks.
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (p.presetName, "Keep") << label;
        EXPECT_FALSE (SamplerTestAccess (p.sampler).kitLoadStarted.load()) << label;
        EXPECT_EQ (p.sampler.midiMap[40]->remappedNote.load(), 41) << label;
    }
}

// Checks an accepted version with out-of-range MIDI rows, surplus mixer children, and non-finite
// or huge mixer values.
TEST (HostState, VersionMidiRowsAndExtraMixerChildren)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    auto t = p.serializeDrums();
    t.setProperty ("bv", 1.2, nullptr); // as a double: passes, since 1.2f widened is above 1.2
    t.setProperty ("presetName", "Next", nullptr);
    auto midi = t.getChildWithName ("MIDI");
    // Rows 130 and -1 are outside 0..127, and "Other" lacks the Note prefix. All three must be
    // ignored, and only Note38 applies.
    midi.setProperty ("Note130", 5, nullptr);
    midi.setProperty ("Note-1", 5, nullptr);
    midi.setProperty ("Note38", 50, nullptr);
    midi.setProperty ("Other", 7, nullptr);
    auto mixer = t.getChildWithName ("MIXERDATA");
    // Ten mixer children beyond the kit's drums must not add drums: the count stays 4.
    for (int i = 0; i < 10; ++i)
    {
        juce::ValueTree extra ("Extra");
        extra.setProperty ("faderVol", -20.0, nullptr);
        extra.setProperty ("channel", 9, nullptr);
        mixer.appendChild (extra, nullptr);
    }
    // A NaN width falls back to the default of 100, and a 1e9 pan is clamped to 100.
    mixer.getChild (0).setProperty ("width", std::nan (""), nullptr);
    mixer.getChild (0).setProperty ("faderPan", 1e9, nullptr);

    const auto blob = StateBlob::encode (t);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (waitForLoad (p.sampler));
    EXPECT_EQ (p.presetName, "Next");
    EXPECT_EQ (p.sampler.midiMap[38]->remappedNote.load(), 50);
    // Every row other than 38 keeps mapping to itself.
    for (int row = 0; row < 127; ++row)
        if (row != 38)
        {
            EXPECT_EQ (p.sampler.midiMap[row]->remappedNote.load(), row) << row;
        }
    EXPECT_EQ (SamplerTestAccess (p.sampler).drums.size(), 4);
    EXPECT_EQ (SamplerTestAccess (p.sampler).drums.getLast()->name, "Master");
    EXPECT_EQ (SamplerTestAccess (p.sampler).drums[0]->channelStrip.width.load(), 100.0f); // NaN width: default
    EXPECT_EQ ((double) SamplerTestAccess (p.sampler).drums[0]->channelStrip.pan.getValue(), 100.0);

    // A tree of another type that passes the version test only names the preset.
    juce::ValueTree other ("SOMETHING");
    // The tree's type is not VT_PRESET but its version passes. The restore then only sets the
    // preset name, which is absent, so it becomes "INIT" and no kit load starts.
    other.setProperty ("bv", 1.3, nullptr);
    // Cleared so the check below sees only this restore.
    SamplerTestAccess (p.sampler).kitLoadStarted = false;
    const auto otherBlob = StateBlob::encode (other);
    p.setStateInformation (otherBlob.getData(), (int) otherBlob.getSize());
    EXPECT_EQ (p.presetName, "INIT");
    EXPECT_FALSE (SamplerTestAccess (p.sampler).kitLoadStarted.load());
}

// Kit names from a state must resolve to a file directly inside the drumkits folder, or to an
// empty File.
TEST (HostState, KitNamesNeverLeaveTheDrumkitsFolder)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const juce::File folder (getDrumkitsFolder());

    // A file outside the library that a crafted name could point at.
    auto outside = folder.getParentDirectory().getChildFile ("secret.drm");
    // A real file outside the folder makes any escaping name detectable through exists().
    outside.replaceWithText ("x");

    // Covers parent traversal, a bare "..", a nested escape, an absolute path, a subfolder, a
    // backslash and an empty name.
    for (auto name : { "../secret", "..", "a/../../secret", "/etc/passwd", "sub/kit", "..\\secret", "" })
    {
        const auto info = p.getKitInfo (name);
        EXPECT_FALSE (info.file.exists()) << name;
        EXPECT_TRUE (info.file == juce::File() || info.file.getParentDirectory() == folder) << name;
    }
    // A plain name maps to "<name>.drm" in the folder when no header name matches.
    EXPECT_EQ (p.getKitInfo ("My Kit").file, folder.getChildFile ("My Kit.drm"));
    EXPECT_EQ (p.getKitInfo ("Synthetic").file, folder.getChildFile ("70s Kit.drm")); // by header name

    // A state naming such a kit keeps the current drums.
    auto t = p.serializeDrums();
    // The crafted name resolves to no kit, so after the load the current kit keeps playing.
    t.setProperty ("drumPack", "../secret", nullptr);
    const auto blob = StateBlob::encode (t);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (waitForLoad (p.sampler));
    EXPECT_EQ (SamplerTestAccess (p.sampler).drums.size(), 4);
    EXPECT_EQ (p.sampler.currentKitName, "Synthetic");
}

// The reader must give an invalid tree for malformed binary input rather than allocating,
// recursing or reading past the end.
TEST (StateBlobReader, HostileCountsAndNestingAreRejected)
{
    // Hand-made binary trees: huge property and child counts, deep nesting, huge blobs.
    auto tree = [] (std::function<void (juce::MemoryOutputStream&)> body)
    {
        juce::MemoryOutputStream out;
        body (out);
        return out.getMemoryBlock();
    };
    // The cases are, in order: a huge property count, a huge child count, a huge property size, a
    // huge value inside a property, a negative count, 100000 levels of nesting, and an odd type
    // name.
    const juce::MemoryBlock cases[] = {
        tree ([] (auto& o) { o.write ("T", 2); o.writeCompressedInt (0x7fffffff); }),
        tree ([] (auto& o) { o.write ("T", 2); o.writeCompressedInt (0); o.writeCompressedInt (0x7fffffff); }),
        tree ([] (auto& o) { o.write ("T", 2); o.writeCompressedInt (1); o.write ("p", 2); o.writeCompressedInt (0x7fffffff); o.writeByte (8); }),
        tree ([] (auto& o) { o.write ("T", 2); o.writeCompressedInt (1); o.write ("p", 2); o.writeCompressedInt (6); o.writeByte (7); o.writeCompressedInt (0x7fffffff); }),
        tree ([] (auto& o) { o.write ("T", 2); o.writeCompressedInt (-5); }),
        tree ([] (auto& o) { for (int i = 0; i < 100000; ++i) { o.write ("T", 2); o.writeCompressedInt (0); o.writeCompressedInt (1); } }),
        tree ([] (auto& o) { o.write ("\xff\xfe", 3); o.writeCompressedInt (0); o.writeCompressedInt (0); }),
    };
    // Each hostile input yields an invalid tree.
    for (const auto& c : cases)
        EXPECT_FALSE (StateBlob::readTree (c.getData(), c.getSize()).isValid());

    // A good tree survives the reader unchanged.
    juce::ValueTree good ("VT_PRESET");
    good.setProperty ("bv", 1.2, nullptr);
    good.setProperty ("i", 3, nullptr);
    good.setProperty ("s", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")), nullptr);
    good.setProperty ("b", true, nullptr);
    // 2^40 does not fit an int, so this exercises the int64 path.
    good.setProperty ("l", (juce::int64) 1 << 40, nullptr);
    good.setProperty ("a", juce::Array<juce::var> { 1, "two", 3.0 }, nullptr);
    good.setProperty ("m", juce::MemoryBlock ("abc", 3), nullptr);
    good.appendChild (juce::ValueTree ("Child"), nullptr);
    juce::MemoryOutputStream out;
    good.writeToStream (out);
    EXPECT_TRUE (StateBlob::readTree (out.getData(), out.getDataSize()).isEquivalentTo (good));
}

namespace
{
// Decodes what a host would save right now.
juce::ValueTree savedTree (GorsettAudioProcessor& p)
{
    const auto blob = stateOf (p);
    return StateBlob::decode (blob.getData(), blob.getSize());
}

/** A state of p's kit layout that names another kit, a fader and a bus for the first drum. */
juce::ValueTree stateNaming (GorsettAudioProcessor& p, const char* kitName, double faderVol, int channel,
                             const char* preset)
{
    // Starts from the current layout, so only the named kit, the preset and the first drum's fader
    // and bus differ.
    auto t = p.serializeDrums();
    t.setProperty ("drumPack", kitName, nullptr);
    t.setProperty ("presetName", preset, nullptr);
    // The first mixer child belongs to the first drum, the Kick.
    auto first = t.getChildWithName ("MIXERDATA").getChild (0);
    first.setProperty ("faderVol", faderVol, nullptr);
    first.setProperty ("channel", channel, nullptr);
    return t;
}

// Feeds a tree to the processor as a host would.
void restore (GorsettAudioProcessor& p, const juce::ValueTree& t)
{
    const auto blob = StateBlob::encode (t);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace

// A host saves right after opening a project, before the restored kit has loaded: the
// project's state must be saved, not the defaults that still play.
TEST (HostState, ARestoredStateIsSavedAsItCameUntilItIsApplied)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    writeOtherKit();
    p.sampler.findKits();
    // Names the other kit with a -12 dB fader and bus 3 for the first drum.
    const auto wanted = stateNaming (p, "Other Kit", -12.0, 3, "Project");

    {
        // With the loader thread held, the queued kit load cannot run until this scope ends.
        // Saving in the meantime returns the pending tree.
        PoolBlocker gate (p.sampler);
        restore (p, wanted);
        const auto saved = savedTree (p);
        // The pending state is saved as it came, not the defaults still playing.
        EXPECT_TRUE (saved.isEquivalentTo (wanted)) << saved.toXmlString();
        EXPECT_EQ (p.sampler.currentKitName, "Synthetic"); // still playing the old kit

        // The preset name and the note map take effect at once and are saved as they are now.
        p.presetName = "Saved As";
        // Both changes apply at once and show up in the save, while drumPack still names the
        // pending kit.
        p.sampler.midiMap[36]->remappedNote = 37;
        const auto renamed = savedTree (p);
        EXPECT_EQ (renamed["presetName"].toString(), "Saved As");
        EXPECT_EQ ((int) renamed.getChildWithName ("MIDI")["Note36"], 37);
        EXPECT_EQ (renamed["drumPack"].toString(), "Other Kit");
    }
    // The gate is released at the end of the scope, so the queued load now runs.
    ASSERT_TRUE (waitForLoad (p.sampler));

    // Applied: the live state is saved, with the same settings.
    EXPECT_EQ (p.sampler.currentKitName, "Other Kit");
    EXPECT_NEAR ((double) SamplerTestAccess (p.sampler).drums[0]->volume.getValue(), -12.0, 1e-9);
    const auto live = savedTree (p);
    // Once the load is applied, saving reflects the live drums again.
    EXPECT_TRUE (live.isEquivalentTo (p.serializeDrums()));
    EXPECT_EQ ((double) live.getChildWithName ("MIXERDATA").getChild (0)["faderVol"], -12.0);
    EXPECT_EQ ((int) live.getChildWithName ("MIXERDATA").getChild (0)["channel"], 3);
}

// While a restored state loads, the live state names the kit and the replacements that
// play: the new ones only from the swap on.
TEST (HostState, KitNameAndReplacementsChangeWithTheDrums)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const auto other = writeOtherKit();
    p.sampler.findKits();
    // The Kick on note 35 is replaced from the other kit, giving one replacement before the
    // restore.
    p.sampler.loadKitPiece (other, SamplerTestAccess (p.sampler).drums, 35, "Kick");
    ASSERT_EQ (p.sampler.replacements.size(), 1);

    // The wanted state names the other kit and only a Snare replacement from "Synthetic".
    auto wanted = p.serializeDrums();
    wanted.setProperty ("drumPack", "Other Kit", nullptr);
    auto pieces = wanted.getChildWithName ("REPLACEMENTS");
    pieces.removeAllChildren (nullptr);
    juce::ValueTree snare ("Snare");
    snare.setProperty ("drumName", "Snare", nullptr);
    snare.setProperty ("drumPack", "Synthetic", nullptr);
    snare.setProperty ("drumNote", 38, nullptr);
    pieces.appendChild (snare, nullptr);

    // Whatever the loader suspends processing for first, the live state is still whole.
    juce::ValueTree seen;
    // The wrapper records the live state at the first suspend, before any drums are swapped, and
    // then forwards to the original callback.
    const auto original = p.sampler.suspendCallback;
    p.sampler.suspendCallback = [&] (bool suspend)
    {
        if (suspend && ! seen.isValid())
            seen = p.serializeDrums();
        original (suspend);
    };
    restore (p, wanted);
    ASSERT_TRUE (waitForLoad (p.sampler));
    ASSERT_TRUE (seen.isValid());

    // At that first suspend, the live state still names the old kit and the old Kick replacement.
    EXPECT_EQ (seen["drumPack"].toString(), "Synthetic");
    const auto seenPieces = seen.getChildWithName ("REPLACEMENTS");
    ASSERT_EQ (seenPieces.getNumChildren(), 1);
    EXPECT_EQ (seenPieces.getChild (0)["drumName"].toString(), "Kick");

    // After the swap, both the kit and the replacements are the new ones.
    EXPECT_EQ (p.sampler.currentKitName, "Other Kit");
    ASSERT_EQ (p.sampler.replacements.size(), 1);
    EXPECT_EQ (p.sampler.replacements[0].drumName, "Snare");
}

// A project whose kit is missing plays the current drums, and keeps its own kit and
// settings in every save, until the user loads something else.
TEST (HostState, AStateWhoseKitIsMissingIsKeptUntilTheUserLoadsAnother)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    // No kit of this name exists in the library.
    const auto wanted = stateNaming (p, "Gone Kit", -9.0, 2, "Gone");
    restore (p, wanted);
    ASSERT_TRUE (waitForLoad (p.sampler));

    // The current drums keep playing at their default fader. The state's settings are not applied
    // to them.
    EXPECT_EQ (drumNames (p.sampler), juce::StringArray ({ "Kick", "Snare", "Tom", "Master" }));
    EXPECT_EQ ((double) SamplerTestAccess (p.sampler).drums[0]->volume.getValue(), 0.0);
    const auto saved = stateOf (p);
    // Saving still returns the project's own tree, not the drums that play.
    EXPECT_TRUE (StateBlob::decode (saved.getData(), saved.getSize()).isEquivalentTo (wanted));

    // A damaged kit of that name keeps it too.
    const auto gone = juce::File (getDrumkitsFolder()).getChildFile ("Gone Kit.drm");
    // A file that is not a valid kit is treated the same as a missing one.
    gone.replaceWithText ("not a kit");
    restore (p, wanted);
    ASSERT_TRUE (waitForLoad (p.sampler));
    EXPECT_TRUE (savedTree (p).isEquivalentTo (wanted));

    // Once the kit is installed again, the saved project gets everything back.
    writeOtherKit ("Gone Kit.drm", "Gone Kit");
    {
        GorsettAudioProcessor b;
        b.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (waitForLoad (b.sampler));
        EXPECT_EQ (b.sampler.currentKitName, "Gone Kit");
        EXPECT_EQ (b.presetName, "Gone");
        EXPECT_NEAR ((double) SamplerTestAccess (b.sampler).drums[0]->volume.getValue(), -9.0, 1e-9);
        EXPECT_EQ (SamplerTestAccess (b.sampler).drums[0]->channelStrip.outputChannel.load(), 2);
    }

    // A load the user asks for ends it.
    p.sampler.mainKitLoad ({ "Synthetic", juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm") }, true);
    ASSERT_TRUE (waitForLoad (p.sampler));
    EXPECT_EQ (savedTree (p)["drumPack"].toString(), "Synthetic");
    EXPECT_TRUE (savedTree (p).isEquivalentTo (p.serializeDrums()));
}

// Only loads asked for after a restore take its place: one queued before it does not.
TEST (HostState, LoadsRequestedBeforeARestoreDoNotReplaceIt)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const auto other = writeOtherKit();
    p.sampler.findKits();
    const auto wanted = stateNaming (p, "Gone Kit", -9.0, 2, "Gone");
    {
        // Queues a load of the other kit, then restores the Gone Kit state, all while the loader
        // is blocked.
        PoolBlocker gate (p.sampler);
        p.sampler.mainKitLoad ({ "Other Kit", other }, false);
        restore (p, wanted);
    }
    // The earlier load runs and plays, but because it was requested before the restore, the save
    // still returns the restored tree.
    ASSERT_TRUE (p.sampler.waitForPendingLoads (30000));
    EXPECT_EQ (p.sampler.currentKitName, "Other Kit");
    EXPECT_TRUE (savedTree (p).isEquivalentTo (wanted));

    // A piece load asked for now does.
    p.sampler.mainKitPieceLoad ({ "Snare", juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm"), 38 }, false);
    ASSERT_TRUE (p.sampler.waitForPendingLoads (30000));
    EXPECT_EQ (savedTree (p)["drumPack"].toString(), "Other Kit");
    EXPECT_EQ (savedTree (p).getChildWithName ("REPLACEMENTS").getNumChildren(), 1);
}

// Each converter returns a bounded value or the fallback for any var type or size.
TEST (StateValues, ConversionsStayInRange)
{
    constexpr int intMin = std::numeric_limits<int>::min(), intMax = std::numeric_limits<int>::max();
    const double nan = std::nan ("");
    struct IntCase { juce::var v; int expected; };
    // Doubles truncate toward zero, out-of-range values saturate, strings parse their leading
    // number ("abc" gives 0), and NaN, void and arrays give the fallback, here -5.
    const IntCase ints[] = {
        { 7, 7 }, { -7, -7 }, { 3.9, 3 }, { -3.9, -3 }, { 1e300, intMax }, { -1e300, intMin }, { nan, -5 },
        { (juce::int64) 1 << 40, intMax }, { true, 1 }, { "42abc", 42 }, { " -17", -17 }, { "+8", 8 },
        { "-2147483648", intMin }, { "2147483648", intMax }, { "99999999999999999999", intMax },
        { "-99999999999999999999", intMin }, { "abc", 0 }, { juce::var(), -5 }, { juce::var (juce::Array<juce::var> { 1 }), -5 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (StateValues::asInt (c.v, -5), c.expected) << c.v.toString();
    // With bounds given, the result is clamped: 300 becomes 127 and -3 becomes 0.
    EXPECT_EQ (StateValues::asInt (300, 0, 0, 127), 127);
    EXPECT_EQ (StateValues::asInt (-3, 0, 0, 127), 0);

    EXPECT_EQ (StateValues::asString ("Kit"), "Kit");
    EXPECT_EQ (StateValues::asString (12), "12");
    // NaN and void give the fallback instead of text.
    EXPECT_EQ (StateValues::asString (nan, "INIT"), "INIT");
    EXPECT_EQ (StateValues::asString (juce::var(), "INIT"), "INIT");
    EXPECT_EQ (StateValues::asString (2.5), "2.5");

    // Non-finite or out-of-float-range values, including a string beyond float range, give the
    // fallback.
    EXPECT_EQ (StateValues::asFloat (nan, 1.0f), 1.0f);
    EXPECT_EQ (StateValues::asFloat (1e300, 1.0f), 1.0f);
    EXPECT_EQ (StateValues::asFloat ("-6.5", 1.0f), -6.5f);
    EXPECT_EQ (StateValues::asFloat ("1e400", 1.0f), 1.0f);

    // Strings count as true unless they read as zero, and NaN counts as true because it is not 0.
    EXPECT_TRUE (StateValues::asBool ("-2147483648"));
    EXPECT_TRUE (StateValues::asBool (" yes "));
    EXPECT_FALSE (StateValues::asBool ("0"));
    EXPECT_TRUE (StateValues::asBool (nan)); // not 0
    EXPECT_TRUE (StateValues::asBool (juce::var(), true));
}

// A crafted state cannot make a drum louder than its fader allows (+12 dB), and values of
// any type or size where numbers and names belong load as bounded numbers and names.
TEST (HostState, StoredValuesAreBoundedOnRestore)
{
    ProcessorRig rig;
    auto& p = *rig.processor;

    struct Case { juce::var faderVol; double expected; };
    // The fader is clamped to -100..12 dB. NaN and non-numeric text give 0, and numeric text is
    // parsed.
    const Case cases[] = { { 24.0, 12.0 }, { 200.0, 12.0 }, { 12.0, 12.0 }, { -6.0, -6.0 }, { -1e9, -100.0 },
                           { std::nan (""), 0.0 }, { "6.5", 6.5 }, { "loud", 0.0 } };
    for (const auto& c : cases)
    {
        auto t = p.serializeDrums();
        t.getChildWithName ("MIXERDATA").getChild (0).setProperty ("faderVol", c.faderVol, nullptr);
        restore (p, t);
        ASSERT_TRUE (waitForLoad (p.sampler));
        // Compared exactly, since clamping and parsing should give these values with no rounding.
        EXPECT_EQ ((double) SamplerTestAccess (p.sampler).drums[0]->volume.getValue(), c.expected) << c.faderVol.toString();
    }

    // The loudest a stored fader can make a hit: +12 dB, a gain of 10^(12/20) = 3.98.
    auto loudest = [&] (double dB)
    {
        auto t = p.serializeDrums();
        t.getChildWithName ("MIXERDATA").getChild (0).setProperty ("faderVol", dB, nullptr);
        restore (p, t);
        EXPECT_TRUE (waitForLoad (p.sampler));
        // The same seed before each run makes the two peaks comparable.
        rig.seed (5);
        // Takes the peak over the note's first block and twenty more 512-sample blocks.
        float peak = rig.run (512, ProcessorRig::noteOn (35, 1.0f)).getMagnitude (0, 512);
        for (int b = 0; b < 20; ++b)
            peak = juce::jmax (peak, rig.run (512).getMagnitude (0, 512));
        return peak;
    };
    const float atZero = loudest (0.0);
    ASSERT_GT (atZero, 0.0f);
    // 200 dB is clamped to +12, so the ratio of the peaks is 10^(12/20), about 3.981.
    EXPECT_NEAR (loudest (200.0) / atZero, std::pow (10.0, 12.0 / 20.0), 1e-3);

    // Names and numbers of any type: NaN names, huge notes and channels, a string that the
    // framework would negate past the int range.
    auto t = p.serializeDrums();
    // A NaN preset name falls back to "INIT".
    t.setProperty ("presetName", std::nan (""), nullptr);
    auto first = t.getChildWithName ("MIXERDATA").getChild (0);
    // The bus saturates to the largest int, and the string solo value reads as true.
    first.setProperty ("channel", 1e300, nullptr);
    first.setProperty ("solo", "-2147483648", nullptr);
    auto midi = t.getChildWithName ("MIDI");
    // An out-of-range row name is ignored. 1e300 is clamped to 127 and "-2147483648" to 0.
    midi.setProperty ("Note99999999999", 40, nullptr);
    midi.setProperty ("Note36", 1e300, nullptr);
    midi.setProperty ("Note37", "-2147483648", nullptr);
    // A replacement with NaN names and a huge negative note is dropped, so no replacement remains.
    juce::ValueTree piece ("Snare");
    piece.setProperty ("drumName", std::nan (""), nullptr);
    piece.setProperty ("drumPack", std::nan (""), nullptr);
    piece.setProperty ("drumNote", -1e300, nullptr);
    t.getChildWithName ("REPLACEMENTS").appendChild (piece, nullptr);
    restore (p, t);
    ASSERT_TRUE (waitForLoad (p.sampler));
    EXPECT_EQ (p.presetName, "INIT");
    EXPECT_EQ (SamplerTestAccess (p.sampler).drums[0]->channelStrip.outputChannel.load(), std::numeric_limits<int>::max());
    EXPECT_TRUE (SamplerTestAccess (p.sampler).drums[0]->channelStrip.solo.load());
    EXPECT_EQ (p.sampler.midiMap[36]->remappedNote.load(), 127); // the map holds MIDI notes only
    EXPECT_EQ (p.sampler.midiMap[37]->remappedNote.load(), 0);
    EXPECT_TRUE (p.sampler.replacements.isEmpty());

    // A drum routed past the last bus is silent; nothing else fails.
    EXPECT_EQ (rig.run (512, ProcessorRig::noteOn (35, 1.0f)).getMagnitude (0, 512), 0.0f);
}
