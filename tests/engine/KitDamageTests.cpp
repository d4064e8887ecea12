// Damaged kit files: every reader stays inside its data, allocates in proportion to
// it, never hangs, and the drums it builds play without crashing or producing NaN.
#include "SamplerRig.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <set>

using namespace vantrel::test;

namespace
{
/** Hand-made kit bodies for sizes and counts the builder would never write. */
class RawBody
{
public:
    // Each writer appends to the one stream and returns *this, so a body reads as a chain in file
    // order. writeInt and writeShort are JUCE's little-endian writers.
    RawBody& i32 (int v) { out.writeInt (v); return *this; }
    // Strings go out as their bytes plus one zero terminator, so str ("") writes a single zero
    // byte.
    RawBody& str (const char* s) { out.write (s, std::strlen (s)); out.writeByte (0); return *this; }
    // Appends raw bytes with no length prefix. Callers put these after a size field they wrote
    // themselves, so the size can disagree with the data.
    RawBody& bytes (const juce::MemoryBlock& b) { out.write (b.getData(), b.getSize()); return *this; }
    // Each value is cast to short first, so only its low 16 bits reach the stream.
    RawBody& i16s (std::initializer_list<int> values) { for (int v : values) out.writeShort ((short) v); return *this; }
    // Header layout as these tests write it: the -200 marker, the kit name, an empty string, then
    // the record count. Nothing checks the count against the records that follow.
    RawBody& header (const char* kitName, int recordCount) { return i32 (-200).str (kitName).str ("").i32 (recordCount); }
    // Prefixes the record with its true byte size. To make a size that lies, write i32 and bytes
    // separately instead.
    RawBody& frame (const juce::MemoryBlock& record) { return i32 ((int) record.getSize()).bytes (record); }
    /** Articulation fields up to and including the sample count. */
    RawBody& articulationHead (const char* name, int note, int sampleCount, int imageSize = 0)
    {
        // Fields in order: image size, articulation name, kit name, note, an empty string, sample
        // count. The per-sample fields (channels, frames, then the 16-bit values) are left to the
        // caller, so the counts can disagree with the data.
        return i32 (imageSize).str (name).str ("Raw Kit").i32 (note).str ("").i32 (sampleCount);
    }
    // Copies out everything written so far; the stream can keep growing afterwards.
    juce::MemoryBlock get() const { return out.getMemoryBlock(); }

private:
    juce::MemoryOutputStream out;
};

juce::MemoryBlock record (const TestRecord& r) { return KitFileBuilder::recordBytes (r); }

// One record holding one articulation. By default that is 2 samples of 6 frames, passed straight
// to KitFileBuilder::articulation.
TestRecord single (const juce::String& name, int note, int count = 2, int frames = 6)
{
    return TestRecord { { KitFileBuilder::articulation (name, note, count, frames) } };
}

// Sums channels times samples over every buffer of every SamplerSoundEX in every drum; other sound
// types add nothing. This is the measure of memory a load keeps that the bounds below compare with
// file sizes.
size_t retainedFloats (const juce::OwnedArray<DrumBrain>& list)
{
    size_t total = 0;
    for (auto* d : list)
        for (int s = 0; s < d->getNumSounds(); ++s)
            if (auto* sound = dynamic_cast<SamplerSoundEX*> (d->getSound (s).get()))
                for (auto* b : sound->sampleBuffers)
                    total += (size_t) b->getNumChannels() * (size_t) b->getNumSamples();
    return total;
}

// True when name is the leading part of a full name, as when a cut falls inside a name string. An
// empty name matches any entry.
bool isPrefixOfAny (const juce::String& name, const juce::StringArray& full)
{
    for (auto& f : full)
        if (f.startsWith (name))
            return true;
    return false;
}

/** What every load must give, whatever the file holds. */
void expectSaneDrums (const juce::OwnedArray<DrumBrain>& list)
{
    // An assert rather than an expect, so the getLast calls below never run on an empty list.
    ASSERT_FALSE (list.isEmpty());
    // The Master drum closes every list, on note -1, whatever the file held.
    EXPECT_EQ (list.getLast()->name, "Master");
    EXPECT_EQ (list.getLast()->note, -1);
    for (auto* d : list)
        for (int s = 0; s < d->getNumSounds(); ++s)
        {
            auto* sound = dynamic_cast<SamplerSoundEX*> (d->getSound (s).get());
            ASSERT_NE (sound, nullptr);
            int longest = 0;
            for (auto* b : sound->sampleBuffers)
            {
                EXPECT_GE (b->getNumChannels(), 1);
                EXPECT_LE (b->getNumChannels(), 2);
                EXPECT_GE (b->getNumSamples(), 5);   // at least one frame and the zero tail
                longest = std::max (longest, b->getNumSamples());
            }
            if (! sound->sampleBuffers.isEmpty())
            {
                // The four trailing samples of the longest buffer must stay unread. For example, a
                // longest buffer of 7 samples allows a play length of at most 3.
                EXPECT_LE (sound->playLength, longest - 4);
            }
        }
}

/** Hits every drum on the given notes and renders: nothing may crash or go NaN. */
void playAll (juce::OwnedArray<DrumBrain>& list, std::initializer_list<int> notes, int samples = 64)
{
    // A fixed seed makes any random choice made during noteOn repeat from run to run.
    juce::Random random (1);
    for (auto* d : list)
    {
        // The drum only borrows this local Random. The pointer is cleared again after rendering,
        // before random goes out of scope.
        d->randomSource = &random;
        d->setCurrentPlaybackSampleRate (44100.0);
        for (int n : notes)
            d->noteOn (1, n, 0.9f);
        // Every drum renders, the Master included, and its output must hold no NaN or infinity.
        auto out = render (*d, samples);
        EXPECT_TRUE (allFinite (out)) << d->name;
        d->randomSource = nullptr;
    }
}

/** Loads file with every reader; returns the drum list of loadKit. */
void readWithEveryReader (SamplerRig& rig, const juce::File& file, juce::OwnedArray<DrumBrain>& list)
{
    // The one file goes through all three readers of the same sampler. loadKit fills list,
    // getKitPieceInfo fills kitPieces and findKits rebuilds the kit list, so every parser sees
    // each damaged file.
    rig.sampler->loadKit (file, list);
    rig.sampler->getKitPieceInfo (file);
    rig.sampler->findKits();
}
} // namespace

TEST (KitDamage, TruncatedKitAtEveryCutPoint)
{
    SamplerRig rig;
    rig.seed (7);

    // Small on purpose (every cut point builds drums): a single record with a picture,
    // a multi record with samples of unequal length and a mono one.
    auto kick = KitFileBuilder::articulation ("Kick", 35, 2, 3);
    // A 1 x 1 picture, so the image field is present in every cut.
    kick.image = KitFileBuilder::png (1, 1);
    auto hat = KitFileBuilder::articulation ("Hat", 46, 2, 4);
    // The first hat sample is cut to 2 frames while the second keeps 4, giving samples of unequal
    // length in one articulation.
    hat.samples[0].frames = 2;
    auto hatClosed = KitFileBuilder::articulation ("Hat Closed", 42, 1, 3);
    // A mono sample sits beside the stereo ones.
    hatClosed.samples[0].channels = 1;
    const auto body = KitFileBuilder::body ("Cut Kit", { TestRecord { { kick } }, TestRecord { { hat, hatClosed } } });
    const juce::StringArray fullNames { "Kick", "Hat" };

    const auto file = rig.drumkits().getChildFile ("cut.drm");
    juce::OwnedArray<DrumBrain> full;
    KitFileBuilder::write (file, body);
    readWithEveryReader (rig, file, full);
    // The two-articulation record gives one drum, Hat, and the Master is appended after it.
    ASSERT_EQ (namesOf (full), (juce::StringArray { "Kick", "Hat", "Master" }));
    const auto fullFloats = retainedFloats (full);
    // The expected total is kick 2 samples x 2 channels x 7, hat 2 x 2 x 8 and hat closed 1 x 1 x
    // 7, which is 28 + 32 + 7 = 67. Each figure is the articulation's longest frame count plus
    // four, so the 2-frame hat sample is counted at 8 as well.
    EXPECT_EQ (fullFloats, (size_t) (2 * 2 * 7 + 2 * 2 * 8 + 1 * 7));

    auto check = [&] (const char* what, size_t cut)
    {
        SCOPED_TRACE (juce::String (what) + " cut at " + juce::String ((int) cut));
        juce::OwnedArray<DrumBrain> list;
        readWithEveryReader (rig, file, list);
        expectSaneDrums (list);
        // A cut can only lose drums, so the list holds at most Kick, Hat and Master.
        EXPECT_LE (list.size(), 3);
        EXPECT_LE (retainedFloats (list), fullFloats);
        // The Master is left out because it is the last entry.
        for (int i = 0; i < list.size() - 1; ++i)
            EXPECT_TRUE (list[i]->name.isEmpty() || isPrefixOfAny (list[i]->name, fullNames)) << list[i]->name;
        // There are at most one piece per record of the full body.
        EXPECT_LE (rig.sampler->kitPieces.size(), 2);
        for (auto& p : rig.sampler->kitPieces)
            EXPECT_TRUE (p.drumName.isEmpty() || isPrefixOfAny (p.drumName, fullNames)) << p.drumName;
        // Only row 0 and the kit's own notes may hold a drum; every other row of the map must stay
        // unassigned.
        for (int row = 0; row < 127; ++row)
            if (row != 0 && row != 35 && row != 42 && row != 46)
            {
                EXPECT_EQ (rig.sampler->midiMap[row]->drumName, "---") << row;
            }
        // Notes 0 and 127 are hit beside the kit's notes to reach the edges of the map.
        playAll (list, { 0, 35, 42, 46, 127 });
    };

    // The kit body cut short, compressed intact.
    for (size_t cut = 0; cut <= body.getSize(); ++cut)
    {
        // Cut lengths run from 0 bytes through the whole body, so both the empty body and the
        // intact one are tried. write then compresses each cut body into a well-formed stream.
        KitFileBuilder::write (file, juce::MemoryBlock (body.getData(), cut));
        check ("body", cut);
    }

    // The compressed stream itself cut short.
    const auto packed = KitFileBuilder::compress (body);
    // writeRaw stores the bytes unchanged, so here the zlib stream itself ends early.
    for (size_t cut = 0; cut <= packed.getSize(); ++cut)
    {
        KitFileBuilder::writeRaw (file, juce::MemoryBlock (packed.getData(), cut));
        check ("stream", cut);
    }
}

TEST (KitDamage, CountsAndSizesThatLie)
{
    // These records come from the builder, so frame gives them truthful sizes.
    const auto kick = record (single ("Kick", 35));
    const auto snare = record (single ("Snare", 38));
    const auto zero = record (single ("Zero", 0));
    const auto tom = record (single ("Tom", 45));

    struct Case
    {
        const char* what;
        juce::MemoryBlock body;
        juce::StringArray drums;   // empty: only the sanity checks apply
        // Extra checks for one case; left empty when there are none.
        std::function<void (SamplerRig&)> more;
    };

    std::vector<Case> cases;
    // A count of INT_MAX with nothing after the header. The reader is expected to build one
    // unnamed drum on note 0 whose only sound has no buffers, so a hit on it starts no voice.
    cases.push_back ({ "record count 0x7fffffff and no records",
                       RawBody().header ("Huge", INT_MAX).get(), { "", "Master" },
                       [] (SamplerRig& rig)
                       {
                           auto& d = *rig.list[0];
                           EXPECT_EQ (d.note, 0);
                           ASSERT_EQ (d.getNumSounds(), 1);
                           EXPECT_TRUE (dynamic_cast<SamplerSoundEX*> (d.getSound (0).get())->sampleBuffers.isEmpty());
                           EXPECT_EQ (rig.sampler->currentKitName, "Huge");
                           d.noteOn (1, 0, 1.0f);
                           EXPECT_EQ (activeVoices (d), 0);
                       } });
    // Reading stops where the data ends after the two real records; the unnamed drum still follows
    // them.
    cases.push_back ({ "record count 0x7fffffff after two records",
                       RawBody().header ("Huge", INT_MAX).frame (kick).frame (snare).get(), { "Kick", "Snare", "", "Master" }, {} });
    // Unlike the two cases above, no extra unnamed drum is expected when the only real record sits
    // on note 0.
    cases.push_back ({ "record count 0x7fffffff, the first record on note 0",
                       RawBody().header ("Huge", INT_MAX).frame (zero).get(), { "Zero", "Master" }, {} });
    // The count claims five records but one follows; the unnamed drum fills in after Kick.
    cases.push_back ({ "more records claimed than present",
                       RawBody().header ("Short", 5).frame (kick).get(), { "Kick", "", "Master" }, {} });
    // The size field claims INT_MAX bytes but only the kick record follows, and the kick is still
    // expected to load.
    cases.push_back ({ "record size larger than the data",
                       RawBody().header ("Big", 2).i32 (INT_MAX).bytes (kick).get(), { "Kick", "", "Master" }, {} });
    // A size of -1 before an unframed record. The names are not pinned here, only the sanity,
    // memory and play checks.
    cases.push_back ({ "negative record size",
                       RawBody().header ("Neg", 3).i32 (-1).bytes (kick).frame (snare).get(), {}, {} });
    // An INT_MIN size twice, behind a count of INT_MAX.
    cases.push_back ({ "most negative record size",
                       RawBody().header ("Neg", INT_MAX).i32 (INT_MIN).bytes (kick).i32 (INT_MIN).get(), {}, {} });
    // A negative count yields no drum from the record that follows, only the Master.
    cases.push_back ({ "negative record count", RawBody().header ("Neg", -5).frame (kick).get(), { "Master" }, {} });
    // -100 opens a multi-articulation record. Its count of 0 builds no drum, and the next record,
    // Tom, still loads.
    cases.push_back ({ "articulation count 0", RawBody().header ("A0", 2).frame (RawBody().i32 (-100).i32 (0).get()).frame (tom).get(),
                       { "Tom", "Master" }, {} });
    cases.push_back ({ "negative articulation count",
                       RawBody().header ("A-", 2).frame (RawBody().i32 (-100).i32 (-3).get()).frame (tom).get(), { "Tom", "Master" }, {} });
    // -101 is not the multi marker: the Ghost record is passed over whole and only Tom is built.
    cases.push_back ({ "other negative record marker",
                       RawBody().header ("Skip", 2).frame (RawBody().i32 (-101).articulationHead ("Ghost", 50, 0).get()).frame (tom).get(),
                       { "Tom", "Master" }, {} });
    {
        // One articulation with a single sample of 1 channel and 2 frames, holding the values 100
        // and 200.
        const auto block = RawBody().articulationHead ("Hat", 46, 1).i32 (1).i32 (2).i16s ({ 100, 200 }).get();
        // The count claims INT_MAX articulations but one framed block follows; no more than two
        // sounds may come of it.
        cases.push_back ({ "articulation count 0x7fffffff with one block",
                           RawBody().header ("A", 1).frame (RawBody().i32 (-100).i32 (INT_MAX).frame (block).get()).get(),
                           { "Hat", "Master" },
                           [] (SamplerRig& rig) { EXPECT_LE (rig.list[0]->getNumSounds(), 2); } });
        // Block sizes of -8 and INT_MIN, each before an unframed copy of the block.
        cases.push_back ({ "negative block sizes",
                           RawBody().header ("B", 1).frame (RawBody().i32 (-100).i32 (3).i32 (-8).bytes (block).i32 (INT_MIN).bytes (block).get()).get(),
                           {}, {} });
        // The block size claims INT_MAX bytes but the block is shorter.
        cases.push_back ({ "block size past the end",
                           RawBody().header ("B", 1).frame (RawBody().i32 (-100).i32 (2).i32 (INT_MAX).bytes (block).get()).get(),
                           {}, {} });
    }
    // The sample claims 2 channels and INT_MAX frames but carries three values. Any buffer kept
    // may hold at most 16 samples.
    cases.push_back ({ "sample claiming 0x7fffffff frames",
                       RawBody().header ("F", 1).frame (RawBody().articulationHead ("Big", 36, 1).i32 (2).i32 (INT_MAX).i16s ({ 1, 2, 3 }).get()).get(),
                       { "Big", "Master" },
                       [] (SamplerRig& rig)
                       {
                           auto* sound = dynamic_cast<SamplerSoundEX*> (rig.list[0]->getSound (0).get());
                           ASSERT_LE (sound->sampleBuffers.size(), 1);
                           if (! sound->sampleBuffers.isEmpty())
                           {
                               EXPECT_LE (sound->sampleBuffers[0]->getNumSamples(), 16);
                           }
                       } });
    // The sample claims INT_MAX channels and 2 frames. The expected buffer is 2 channels of 6
    // samples, the 2 frames plus 4 zeros. Values are read channel by channel, 10 and 11 for the
    // first and 20 and 21 for the second, each divided by 32768; 30 and 31 go unused.
    cases.push_back ({ "sample claiming 0x7fffffff channels",
                       RawBody().header ("C", 1).frame (RawBody().articulationHead ("Wide", 36, 1).i32 (INT_MAX).i32 (2).i16s ({ 10, 11, 20, 21, 30, 31 }).get()).get(),
                       { "Wide", "Master" },
                       [] (SamplerRig& rig)
                       {
                           auto* sound = dynamic_cast<SamplerSoundEX*> (rig.list[0]->getSound (0).get());
                           ASSERT_EQ (sound->sampleBuffers.size(), 1);
                           auto& b = *sound->sampleBuffers[0];
                           ASSERT_EQ (b.getNumChannels(), 2);
                           EXPECT_EQ (b.getNumSamples(), 6);
                           EXPECT_FLOAT_EQ (b.getSample (0, 0), 10.0f / 32768.0f);
                           EXPECT_FLOAT_EQ (b.getSample (0, 1), 11.0f / 32768.0f);
                           EXPECT_FLOAT_EQ (b.getSample (1, 0), 20.0f / 32768.0f);
                           EXPECT_FLOAT_EQ (b.getSample (1, 1), 21.0f / 32768.0f);
                       } });
    // Both counts are INT_MAX, with two values present, and three samples are claimed.
    cases.push_back ({ "sample claiming 0x7fffffff channels and frames",
                       RawBody().header ("CF", 1).frame (RawBody().articulationHead ("Both", 36, 3).i32 (INT_MAX).i32 (INT_MAX).i16s ({ 5, 6 }).get()).get(),
                       { "Both", "Master" }, {} });
    // The count claims INT_MAX samples but only one is present. That one buffer is kept, and its
    // second value is 8 / 32768.
    cases.push_back ({ "sample count 0x7fffffff with one sample",
                       RawBody().header ("S", 1).frame (RawBody().articulationHead ("Many", 36, INT_MAX).i32 (1).i32 (2).i16s ({ 7, 8 }).get()).get(),
                       { "Many", "Master" },
                       [] (SamplerRig& rig)
                       {
                           auto* sound = dynamic_cast<SamplerSoundEX*> (rig.list[0]->getSound (0).get());
                           ASSERT_EQ (sound->sampleBuffers.size(), 1);
                           EXPECT_FLOAT_EQ (sound->sampleBuffers[0]->getSample (0, 1), 8.0f / 32768.0f);
                       } });
    // Four samples in order: -2 channels by 5 frames, 2 channels by 0 frames, 0 channels by 3
    // frames, then 1 channel by 2 frames. Only the last carries data and is kept, as 2 frames plus
    // 4 zeros = 6 samples with a play length of 2.
    cases.push_back ({ "samples without frames or channels hold no data",
                       RawBody().header ("Z", 1).frame (RawBody().articulationHead ("Gaps", 36, 4)
                                                        .i32 (-2).i32 (5).i32 (2).i32 (0).i32 (0).i32 (3)
                                                        .i32 (1).i32 (2).i16s ({ 300, -300 }).get()).get(),
                       { "Gaps", "Master" },
                       [] (SamplerRig& rig)
                       {
                           auto* sound = dynamic_cast<SamplerSoundEX*> (rig.list[0]->getSound (0).get());
                           ASSERT_EQ (sound->sampleBuffers.size(), 1);
                           auto& b = *sound->sampleBuffers[0];
                           EXPECT_EQ (b.getNumChannels(), 1);
                           EXPECT_EQ (b.getNumSamples(), 6);
                           EXPECT_FLOAT_EQ (b.getSample (0, 0), 300.0f / 32768.0f);
                           EXPECT_FLOAT_EQ (b.getSample (0, 1), -300.0f / 32768.0f);
                           EXPECT_EQ (b.getSample (0, 2), 0.0f);
                           EXPECT_EQ (sound->playLength, 2);
                       } });
    // An image size of INT_MAX with no picture bytes after the articulation head.
    cases.push_back ({ "image size 0x7fffffff",
                       RawBody().header ("I", 1).frame (RawBody().articulationHead ("Pic", 36, 0, INT_MAX).get()).get(), {}, {} });
    {
        // A PNG whose header claims 100000 x 100000 pixels.
        RawBody png;
        // The PNG signature, then the length and type of the IHDR chunk; the width and height
        // follow.
        png.bytes (juce::MemoryBlock ("\x89PNG\r\n\x1a\n", 8)).bytes (juce::MemoryBlock ("\0\0\0\x0dIHDR", 8));
        for (int v : { 100000, 100000 })
        {
            // Big-endian, as PNG stores it: 100000 is 0x000186A0 and is written as 00 01 86 A0.
            const juce::uint8 be[] = { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v };
            png.bytes (juce::MemoryBlock (be, 4));
        }
        png.bytes (juce::MemoryBlock ("\x08\x06\0\0\0\0\0\0\0", 9));
        const auto pngBytes = png.get();
        auto huge = KitFileBuilder::articulation ("Poster", 36, 1, 4);
        huge.image = pngBytes;
        cases.push_back ({ "picture claiming 100000 x 100000 pixels", KitFileBuilder::body ("P", { TestRecord { { huge } } }),
                           { "Poster", "Master" },
                           [] (SamplerRig& rig)
                           {
                               auto& d = *rig.list[0];
                               // The picture is decoded on the drum's pool. The test waits up to
                               // 500 x 10 ms = 5 s for those jobs before checking that no image
                               // was made.
                               for (int i = 0; i < 500 && d.imagePool.getNumJobs() > 0; ++i)
                                   juce::Thread::sleep (10);
                               EXPECT_FALSE (d.image.isValid());
                               // Refusing the picture must not cost the articulation its sample.
                               EXPECT_EQ (dynamic_cast<SamplerSoundEX*> (d.getSound (0).get())->sampleBuffers.size(), 1);
                           } });
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        const auto file = rig.drumkits().getChildFile ("lying.drm");
        // write compresses the body, so only the contents of the body lie.
        KitFileBuilder::write (file, c.body);
        readWithEveryReader (rig, file, rig.list);
        expectSaneDrums (rig.list);
        if (! c.drums.isEmpty())
        {
            EXPECT_EQ (rig.names(), c.drums);
        }
        // What stays in memory is bounded by the data present (two floats per 16-bit value at most).
        EXPECT_LE (retainedFloats (rig.list), 2 * c.body.getSize() + 64);
        if (c.more)
            c.more (rig);
        // 256 samples are rendered, with every note any case uses plus the two edges.
        playAll (rig.list, { 0, 35, 36, 38, 45, 46, 50, 127 }, 256);
    }
}

TEST (KitDamage, PaddingToTheLongestSampleStaysInProportionToTheData)
{
    // One long sample followed by many one-frame samples: lengthening each of them to the
    // longest would turn a few hundred kilobytes into hundreds of megabytes.
    SamplerRig rig;
    // For these sizes the body is about 100000 bytes for the long sample plus 10 bytes per short
    // sample, roughly 120 KB, so the bound is under a million floats. Padding all 2001 buffers to
    // 50004 samples would keep about 100 million.
    const int longFrames = 50000;
    const int shortSamples = 2000;
    RawBody art;
    art.articulationHead ("Bomb", 36, 1 + shortSamples).i32 (1).i32 (longFrames);
    // The buffer is zero-filled, two bytes per 16-bit value.
    juce::MemoryBlock zeros ((size_t) longFrames * 2, true);
    art.bytes (zeros);
    for (int i = 0; i < shortSamples; ++i)
        art.i32 (1).i32 (1).i16s ({ 1000 });
    const auto body = RawBody().header ("Bomb", 1).frame (art.get()).get();

    const auto file = rig.drumkits().getChildFile ("bomb.drm");
    KitFileBuilder::write (file, body);
    rig.sampler->loadKit (file, rig.list);
    expectSaneDrums (rig.list);
    ASSERT_EQ (rig.names(), (juce::StringArray { "Bomb", "Master" }));
    // The bound of 8 floats per body byte is the memory limit this test puts on padding.
    EXPECT_LE (retainedFloats (rig.list), 8 * body.getSize());
    auto* sound = dynamic_cast<SamplerSoundEX*> (rig.list[0]->getSound (0).get());
    ASSERT_EQ (sound->sampleBuffers.size(), 1 + shortSamples);
    // The expected play length is one frame.
    EXPECT_EQ (sound->playLength, 1);

    // Whatever was kept, the sound still plays to its end without reading outside its buffers.
    auto& drum = *rig.list[0];
    drum.setCurrentPlaybackSampleRate (44100.0);
    drum.noteOn (1, 36, 1.0f);
    // 4096 samples runs well past the play length.
    auto out = render (drum, 4096);
    EXPECT_TRUE (allFinite (out));
}

namespace
{
/** Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). */
bool isStrictUtf8 (const juce::String& s)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (s.toRawUTF8());
    const size_t n = std::strlen (s.toRawUTF8());
    for (size_t i = 0; i < n;)
    {
        const auto c = p[i];
        int extra = 0;
        juce::uint32 cp = 0, minimum = 0;
        if (c < 0x80) { ++i; continue; }
        // Lead bytes C0 and C1, F5 and above, and any 80 to BF byte in lead position fall to the
        // final else and are rejected. Each accepted lead byte sets its continuation count, its
        // payload bits and the smallest value its length may encode.
        if (c >= 0xc2 && c <= 0xdf) { extra = 1; cp = c & 0x1fu; minimum = 0x80; }
        else if (c >= 0xe0 && c <= 0xef) { extra = 2; cp = c & 0x0fu; minimum = 0x800; }
        else if (c >= 0xf0 && c <= 0xf4) { extra = 3; cp = c & 0x07u; minimum = 0x10000; }
        else return false;
        for (int k = 1; k <= extra; ++k)
        {
            // A continuation byte that is missing at the end, or not of the form 10xxxxxx, rejects
            // the string.
            if (i + (size_t) k >= n || (p[i + (size_t) k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + (size_t) k] & 0x3fu);
        }
        // Rejects values that fit in fewer bytes (overlong forms), values above U+10FFFF and
        // values in the surrogate range.
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

struct BadName { const char* what; juce::MemoryBlock bytes; };

// Each case is named for the fault its bytes carry. The last is well-formed text, kept as a
// control.
std::vector<BadName> badNames()
{
    return {
        { "stray continuation and 0xFF", juce::MemoryBlock ("\xff\xfe" "a\x80", 4) },
        { "sequence cut by the terminator", juce::MemoryBlock ("ab\xc3", 3) },
        { "three-byte sequence cut", juce::MemoryBlock ("\xe2\x82", 2) },
        { "overlong slash", juce::MemoryBlock ("\xc0\xaf", 2) },
        { "overlong three-byte", juce::MemoryBlock ("\xe0\x80\xaf", 3) },
        { "surrogate half", juce::MemoryBlock ("\xed\xa0\x80", 3) },
        { "above U+10FFFF", juce::MemoryBlock ("\xf4\x90\x80\x80", 4) },
        { "five-byte form", juce::MemoryBlock ("\xf8\x88\x80\x80\x80", 5) },
        { "valid text stays as it is", juce::MemoryBlock ("Caf\xc3\xa9", 5) },
    };
}

/** Loads a two-articulation record whose names are the given bytes. */
void loadWithName (SamplerRig& rig, const juce::MemoryBlock& bytes)
{
    // The name goes in as raw bytes through rawName, past the builder's string handling.
    auto art = KitFileBuilder::articulation ("", 36, 1, 8);
    art.rawName = bytes;
    // Walks the raw bytes of the name. The byte count comes from strlen rather than
    // getNumBytesAsUTF8, which the last test below shows can count fewer bytes than the string
    // holds.
    art.kitName = juce::String::fromUTF8 ("Kit \xc3\xa9");
    auto second = KitFileBuilder::articulation ("", 37, 1, 8);
    second.rawName = bytes;   // the same bytes again: the same name, one property
    // One record with two articulations, so the load gives one drum plus the Master.
    TestRecord r { { art, second } };
    rig.load (KitFileBuilder::body ("Kit", { r }));
}
} // namespace

TEST (KitDamage, InvalidUtf8NamesBecomeUsableStrings)
{
    for (const auto& c : badNames())
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        loadWithName (rig, c.bytes);

        // One drum plus the Master.
        ASSERT_EQ (rig.list.size(), 2);
        auto& d = *rig.list[0];
        EXPECT_TRUE (d.name.isNotEmpty());
        // The map rows, the articulations property and the kit piece must all hold the very string
        // the drum got, since they are compared by name.
        EXPECT_EQ (rig.sampler->midiMap[36]->drumName, d.name);
        EXPECT_EQ (rig.sampler->midiMap[37]->drumName, d.name);
        EXPECT_TRUE (d.articulations.hasProperty (d.name));
        EXPECT_EQ (d.getNumSounds(), 2);
        // Only the well-formed case pins the exact name.
        if (juce::String (c.what) == "valid text stays as it is")
        {
            EXPECT_EQ (d.name, juce::String::fromUTF8 ("Caf\xc3\xa9"));
        }

        // Piece info is read again from Test.drm in the rig's kit folder and must agree with the
        // loaded drum.
        rig.sampler->getKitPieceInfo (rig.drumkits().getChildFile ("Test.drm"));
        ASSERT_EQ (rig.sampler->kitPieces.size(), 1);
        EXPECT_EQ (rig.sampler->kitPieces[0].drumName, d.name);
        playAll (rig.list, { 36, 37 });
    }

    // An invalid kit name in the header reaches the kit list as a string.
    SamplerRig rig;
    // The name bytes carry no terminator of their own. The four zero bytes of the int end the name
    // and the empty string after it, which leaves the record count short.
    KitFileBuilder::writeRaw (rig.drumkits().getChildFile ("bad name.drm"),
                              KitFileBuilder::compress (RawBody().i32 (-200).bytes (juce::MemoryBlock ("X\xff\xc3", 3)).i32 (0).get()));
    rig.sampler->findKits();
    // The second entry of the list is taken as the kit written here.
    ASSERT_EQ (rig.sampler->getKits().size(), 2);
    const auto name = rig.sampler->getKits()[1].name;
    EXPECT_TRUE (name.startsWith ("X"));
    EXPECT_TRUE (isStrictUtf8 (name));
}

// The framework's own check lets overlong forms through, and such strings count fewer
// UTF-8 bytes than they hold (getNumBytesAsUTF8 gives 1 for C0 AF), which cuts
// sequences in anything that copies them by that count.
TEST (KitDamage, NamesAreStrictUtf8)
{
    for (const auto& c : badNames())
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        loadWithName (rig, c.bytes);
        ASSERT_EQ (rig.list.size(), 2);
        const auto& name = rig.list[0]->name;
        EXPECT_TRUE (isStrictUtf8 (name));
        // When the byte count matches strlen, the string has none of the undercount described
        // above.
        EXPECT_EQ (name.getNumBytesAsUTF8(), std::strlen (name.toRawUTF8()));
    }
}

TEST (KitDamage, FilesThatAreNoZlibStream)
{
    juce::Random random (99);
    juce::MemoryBlock noise (1000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    const auto body = KitFileBuilder::body ("Kit", { single ("Kick", 35) });
    // windowBits goes to zlib: 15 + 16 selects a gzip wrapper and -15 raw deflate with no header.
    // Either way the data is compressed but is no zlib stream.
    auto packWith = [&] (int windowBits)
    {
        juce::MemoryOutputStream result;
        {
            // The inner scope destroys the compressor, which flushes it before the block is read.
            juce::GZIPCompressorOutputStream zip (result, 6, windowBits);
            zip.write (body.getData(), body.getSize());
        }
        return result.getMemoryBlock();
    };
    const auto packed = KitFileBuilder::compress (body);

    struct Case { const char* what; juce::MemoryBlock bytes; };
    // The broken-byte case XORs the middle byte of an otherwise good stream with 0x5A, leaving its
    // header intact.
    const std::vector<Case> cases {
        { "empty file", {} },
        { "text", juce::MemoryBlock ("hello, drums", 12) },
        { "random bytes", noise },
        { "the kit body uncompressed", body },
        { "gzip wrapper", packWith (15 + 16) },
        { "raw deflate", packWith (-15) },
        { "zlib header only", juce::MemoryBlock (packed.getData(), 2) },
        { "stream with a broken byte in the middle",
          [&] { auto b = packed; b[b.getSize() / 2] = (char) (b[b.getSize() / 2] ^ 0x5a); return b; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        const auto file = rig.drumkits().getChildFile ("notzlib.drm");
        KitFileBuilder::writeRaw (file, c.bytes);
        readWithEveryReader (rig, file, rig.list);
        expectSaneDrums (rig.list);
        playAll (rig.list, { 35 });
        // The broken-byte case is held only to the sanity and play checks above. Every other case
        // must stay out of the kit list and yield the Master alone with no pieces.
        if (juce::String (c.what) != "stream with a broken byte in the middle")
        {
            for (auto& k : rig.sampler->getKits())
            {
                EXPECT_NE (k.file, file);
            }
            EXPECT_EQ (rig.names(), juce::StringArray { "Master" });
            EXPECT_TRUE (rig.sampler->kitPieces.isEmpty());
        }
    }
}

TEST (KitDamage, NotesOutsideTheMapBuildDrumsThatNeverPlay)
{
    SamplerRig rig;
    // Notes below 0 and from 127 up, including both int extremes.
    const std::vector<int> outside { -1, 127, 128, 1000000, INT_MIN, INT_MAX };
    std::vector<TestRecord> records;
    for (size_t i = 0; i < outside.size(); ++i)
        records.push_back (single ("Odd " + juce::String ((int) i), outside[i], 9, 64));
    records.push_back (single ("Snare", 38, 9, 64));
    rig.load (records);

    // Six outside drums, then Snare and the Master.
    ASSERT_EQ (rig.list.size(), (int) outside.size() + 2);
    for (size_t i = 0; i < outside.size(); ++i)
    {
        auto& d = *rig.list[(int) i];
        EXPECT_EQ (d.name, "Odd " + juce::String ((int) i));
        EXPECT_EQ (d.note, outside[i]);
        // Outside drums still get their full 32 voices; only the map keeps them silent.
        EXPECT_EQ (d.getNumVoices(), 32);
        // The articulations property keeps the raw note, even INT_MIN or INT_MAX.
        EXPECT_EQ ((int) d.articulations.getProperty (d.name), outside[i]);
    }
    // Only Snare's row is assigned; an out-of-range note claims no row.
    for (int row = 0; row < 127; ++row)
        EXPECT_EQ (rig.sampler->midiMap[row]->drumName, row == 38 ? "Snare" : "---") << row;

    // No incoming note sounds an outside drum; note 127 and out-of-range notes and channels do nothing.
    for (int n = 0; n < 128; ++n)
        for (size_t i = 0; i < outside.size(); ++i)
        {
            auto& d = *rig.list[(int) i];
            // Every incoming note from 0 to 127 is tried on each outside drum.
            d.noteOn (1, n, 1.0f);
            ASSERT_EQ (activeVoices (d), 0) << "note " << n;
        }

    auto& snare = rig.drum ("Snare");
    struct Hit { int channel; int note; int voices; };
    // Channels 1 and 16 play, while channels 0, 17 and -3 do not, and neither do notes 127 and
    // above or below 0.
    const std::vector<Hit> hits {
        { 1, 127, 0 }, { 1, 128, 0 }, { 1, -1, 0 }, { 1, INT_MAX, 0 }, { 0, 38, 0 }, { 17, 38, 0 }, { -3, 38, 0 },
        { 16, 38, 9 }, { 1, 38, 9 },
    };
    for (const auto& h : hits)
    {
        // 2048 samples outlast a 64-frame sample, so each hit starts from silence.
        render (snare, 2048);   // every earlier voice has played to its end
        ASSERT_EQ (activeVoices (snare), 0);
        snare.noteOn (h.channel, h.note, 1.0f);
        EXPECT_EQ (activeVoices (snare), h.voices) << "channel " << h.channel << " note " << h.note;
    }
    EXPECT_TRUE (allFinite (render (snare, 512)));

    // The map decides: kit note 38 moved to incoming note 127 plays there and no longer on 38.
    rig.sampler->midiMap[38]->remappedNote = 127;
    render (snare, 2048);
    snare.noteOn (1, 38, 1.0f);
    EXPECT_EQ (activeVoices (snare), 0);
    snare.noteOn (1, 127, 1.0f);
    // activeVoices given note 127 counts only the voices sounding for that note.
    EXPECT_EQ (activeVoices (snare, 127), 9);
    EXPECT_TRUE (allFinite (render (snare, 512)));
}
