// Small files that would make the readers allocate without end: every load has a
// budget that real kits never meet and a crafted file does, and a load over budget
// fails like a damaged file.
#include "SamplerRig.h"
#include "engine/KitStream.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
void writeInt (juce::OutputStream& out, int v) { out.writeInt (v); }
void writeString (juce::OutputStream& out, const char* s) { out.write (s, std::strlen (s) + 1); }

/** A grey PNG of w x h pixels (colour type 0, depth 8), made by hand. */
juce::MemoryBlock greyPng (int w, int h)
{
    juce::MemoryBlock rows ((size_t) h * (size_t) (w + 1));
    auto* bytes = static_cast<char*> (rows.getData());
    for (int y = 0; y < h; ++y)
    {
        bytes[(size_t) y * (size_t) (w + 1)] = 0; // filter: none
        std::memset (bytes + (size_t) y * (size_t) (w + 1) + 1, 0x80, (size_t) w);
    }
    return KitFileBuilder::handMadePng (w, h, 8, 0, rows, {}, {}, 1);
}

/** Waits until a drum's picture job has run. */
void waitForPicture (DrumBrain& drum)
{
    for (int i = 0; i < 5000 && drum.imagePool.getNumJobs() > 0; ++i)
        juce::Thread::sleep (1);
}
} // namespace

TEST (LoadBudget, InflateStopsAtItsLimit)
{
    juce::MemoryBlock zeros (3 << 20, true);
    const auto packed = KitFileBuilder::compress (zeros);

    bool tooLarge = false;
    EXPECT_EQ (KitStream::inflate (packed.getData(), packed.getSize(), (size_t) 3 << 20, &tooLarge).getSize(),
               (size_t) 3 << 20);
    EXPECT_FALSE (tooLarge);
    EXPECT_EQ (KitStream::inflate (packed.getData(), packed.getSize(), ((size_t) 3 << 20) - 1, &tooLarge).getSize(), 0u);
    EXPECT_TRUE (tooLarge);
    EXPECT_EQ (KitStream::inflate (packed.getData(), packed.getSize(), 65536, &tooLarge).getSize(), 0u);
    EXPECT_TRUE (tooLarge);

    // A damaged stream still yields what came before the damage.
    const auto cut = juce::MemoryBlock (packed.getData(), packed.getSize() / 2);
    const auto part = KitStream::inflate (cut.getData(), cut.getSize(), (size_t) 3 << 20, &tooLarge);
    EXPECT_FALSE (tooLarge);
    EXPECT_GT (part.getSize(), 0u);
}

// A file of a few hundred kilobytes whose body inflates past the kit limit: it is no kit,
// and a kit-list load of it keeps the current kit.
TEST (LoadBudget, AKitBodyPastTheLimitIsNoKit)
{
    SamplerRig rig;
    auto& sampler = *rig.sampler;
    rig.load ({ singleRecord ("Kick", 35, 9, 100) });
    ASSERT_EQ (rig.names(), juce::StringArray ({ "Kick", "Master" }));

    const auto bomb = SamplerRig::drumkits().getChildFile ("Bomb.drm");
    {
        juce::FileOutputStream file (bomb);
        juce::GZIPCompressorOutputStream zip (file, 1);
        writeInt (zip, -200);
        writeString (zip, "Bomb");
        writeString (zip, "");
        writeInt (zip, 1);
        writeInt (zip, std::numeric_limits<int>::max()); // record size
        writeInt (zip, 0);                                // no picture
        writeString (zip, "Big");
        writeString (zip, "Bomb");
        writeInt (zip, 36);
        writeString (zip, "");
        writeInt (zip, 1);                                // one short sample
        writeInt (zip, 2);
        writeInt (zip, 64);
        juce::MemoryBlock zeros (1 << 20, true);          // then nothing but zeros
        for (size_t written = 0; written <= KitStream::maxKitBodyBytes; written += zeros.getSize())
            zip.write (zeros.getData(), zeros.getSize());
    }
    ASSERT_LT (bomb.getSize(), 2 << 20);

    juce::OwnedArray<DrumBrain> list;
    sampler.loadKit (bomb, list);
    EXPECT_EQ (namesOf (list), juce::StringArray ({ "Master" }));
    EXPECT_EQ (sampler.currentKitName, "Test Kit");
    list.clear (true);

    SamplerTestAccess (sampler).drums.clear (true);
    sampler.loadKit (SamplerRig::drumkits().getChildFile ("Test.drm"), SamplerTestAccess (sampler).drums);
    sampler.mainKitLoad ({ "Bomb", bomb }, false);
    ASSERT_TRUE (sampler.waitForPendingLoads (60000));
    EXPECT_EQ (namesOf (SamplerTestAccess (sampler).drums), juce::StringArray ({ "Kick", "Master" }));
    EXPECT_EQ (sampler.currentKitName, "Test Kit");
}

// Multi-articulation blocks may overlap: each articulation below reads one shared block of
// sample data again. Within the sample budget that loads; past it the kit fails whole.
TEST (LoadBudget, OverlappingArticulationsStopAtTheSampleBudget)
{
    SamplerRig rig;
    auto& sampler = *rig.sampler;

    auto kitWith = [] (int articulations, int dataFrames)
    {
        // Block i holds only its header; its one sample runs over the later headers and the
        // shared data, to the end of the record.
        std::vector<juce::MemoryBlock> headers;
        for (int i = 0; i < articulations; ++i)
        {
            juce::MemoryOutputStream h;
            writeInt (h, 0);
            writeString (h, ("A" + juce::String (i)).toRawUTF8());
            writeString (h, "Overlap");
            writeInt (h, 1 + i); // a note of its own
            writeString (h, "");
            writeInt (h, 1);
            writeInt (h, 1);
            writeInt (h, std::numeric_limits<int>::max());
            headers.push_back (h.getMemoryBlock());
        }
        juce::MemoryOutputStream record;
        writeInt (record, -100);
        writeInt (record, articulations);
        for (const auto& h : headers)
        {
            writeInt (record, (int) h.getSize());
            record.write (h.getData(), h.getSize());
        }
        juce::MemoryBlock data ((size_t) dataFrames * 2, true);
        record.write (data.getData(), data.getSize());

        TestRecord r;
        r.rawBytes = record.getMemoryBlock();
        return KitFileBuilder::body ("Overlap", { r });
    };

    // 20 articulations of 4 MiB frames each: 320 MiB of floats, inside the budget.
    rig.load (kitWith (20, 4 << 20));
    ASSERT_EQ (rig.list.size(), 2);
    EXPECT_EQ (rig.list[0]->getNumSounds(), 20);
    rig.list.clear (true);

    // 100 of them would be 1.6 GB: the kit fails as a damaged one does.
    rig.load (kitWith (100, 4 << 20), 44100.0, "Overlap.drm");
    EXPECT_EQ (rig.names(), juce::StringArray ({ "Master" }));
    EXPECT_EQ (sampler.currentKitName, "Overlap"); // from the kit that loaded before
}

TEST (LoadBudget, PicturesPastThePixelBudgetAreLeftOut)
{
    juce::int64 budget = 100 * 100 + 50 * 50;
    const auto big = greyPng (100, 100), small = greyPng (50, 50);
    EXPECT_TRUE (KitStream::decodeImage (big.getData(), big.getSize(), &budget).isValid());
    EXPECT_EQ (budget, 50 * 50);
    EXPECT_FALSE (KitStream::decodeImage (big.getData(), big.getSize(), &budget).isValid());
    EXPECT_EQ (budget, 50 * 50);
    EXPECT_TRUE (KitStream::decodeImage (small.getData(), small.getSize(), &budget).isValid());
    EXPECT_EQ (budget, 0);
    EXPECT_FALSE (KitStream::decodeImage (small.getData(), small.getSize(), &budget).isValid());

    // In a kit: three drums with 2048 x 2048 pictures; the budget holds two of them.
    ASSERT_EQ (Sampler::maxPicturePixelsPerLoad, 2 * 2048 * 2048);
    SamplerRig rig;
    std::vector<TestRecord> records;
    const auto picture = greyPng (2048, 2048);
    for (int i = 0; i < 3; ++i)
    {
        auto a = KitFileBuilder::articulation ("Drum " + juce::String (i), 35 + i, 1, 64);
        a.image = picture;
        records.push_back ({ { a } });
    }
    rig.load (records);
    ASSERT_EQ (rig.list.size(), 4);
    for (int i = 0; i < 3; ++i)
        waitForPicture (*rig.list[i]);
    EXPECT_EQ (rig.list[0]->image.getWidth(), 2048);
    EXPECT_EQ (rig.list[1]->image.getWidth(), 2048);
    EXPECT_FALSE (rig.list[2]->image.isValid());
    EXPECT_EQ (rig.list[2]->getNumSounds(), 1); // the drum itself loads
}

// A state whose replacement list names the same kit hundreds of times inflates that kit
// once, and only the last entry for a note is applied.
TEST (LoadBudget, ReplacementsReadEachKitFileOncePerLoad)
{
    SamplerRig rig;
    auto& sampler = *rig.sampler;
    const auto main = SamplerRig::drumkits().getChildFile ("Main.drm");
    KitFileBuilder::write (main, KitFileBuilder::body ("Main", { singleRecord ("Kick", 35, 9, 200),
                                                                 singleRecord ("Snare", 38, 9, 200),
                                                                 singleRecord ("Tom", 45, 9, 200) }));
    const auto pieces = SamplerRig::drumkits().getChildFile ("Pieces.drm");
    KitFileBuilder::write (pieces, KitFileBuilder::body ("Pieces", { singleRecord ("Kick B", 35, 9, 300),
                                                                     singleRecord ("Snare B", 38, 9, 300),
                                                                     singleRecord ("Snare C", 38, 9, 300) }));

    juce::Array<KitPieceInfo> entries;
    for (int i = 0; i < 500; ++i)
        entries.add ({ i % 2 == 0 ? "Snare B" : "Kick B", pieces, i % 2 == 0 ? 38 : 35 });
    entries.add ({ "Snare C", pieces, 38 });           // the last one on 38 wins
    entries.add ({ "Missing", pieces, 45 });           // not in the kit: nothing
    entries.add ({ "Snare", main, 38 });               // from the main kit itself...
    entries.add ({ "Snare C", pieces, 38 });           // ...but this one comes later

    const int before = sampler.kitBodiesRead.load();
    sampler.mainKitLoadWithData ({ "Main", main }, entries, {}, {});
    ASSERT_TRUE (sampler.waitForPendingLoads (60000));
    EXPECT_EQ (sampler.kitBodiesRead.load() - before, 2);

    EXPECT_EQ (namesOf (SamplerTestAccess (sampler).drums), juce::StringArray ({ "Kick B", "Snare C", "Tom", "Master" }));
    ASSERT_EQ (sampler.replacements.size(), 2);
    EXPECT_EQ (sampler.replacements[0].drumName, "Snare C"); // in the place of the first entry on 38
    EXPECT_EQ (sampler.replacements[0].drumNote, 38);
    EXPECT_EQ (sampler.replacements[0].kitFile.getFileName(), "Test Kit"); // the record's kit name
    EXPECT_EQ (sampler.replacements[1].drumName, "Kick B");
}

// Past a real state's few hundred nodes, a tree of millions of empty children is damage.
TEST (LoadBudget, StateTreesHaveANodeBudget)
{
    auto tree = [] (int children)
    {
        juce::MemoryOutputStream out;
        out.write ("VT_PRESET", 10);
        out.writeCompressedInt (0);
        out.writeCompressedInt (children);
        for (int i = 0; i < children; ++i)
        {
            out.write ("a", 2);
            out.writeCompressedInt (0);
            out.writeCompressedInt (0);
        }
        return out.getMemoryBlock();
    };
    const auto fine = tree (20000), flood = tree (2000000);
    EXPECT_EQ (StateBlob::readTree (fine.getData(), fine.getSize()).getNumChildren(), 20000);
    EXPECT_FALSE (StateBlob::readTree (flood.getData(), flood.getSize()).isValid());

    // Properties count too.
    juce::MemoryOutputStream props;
    props.write ("VT_PRESET", 10);
    props.writeCompressedInt (2000000);
    for (int i = 0; i < 2000000; ++i)
    {
        props.write ("p", 2);
        props.writeCompressedInt (1);
        props.writeByte (2); // true
    }
    props.writeCompressedInt (0);
    EXPECT_FALSE (StateBlob::readTree (props.getData(), props.getDataSize()).isValid());
}
