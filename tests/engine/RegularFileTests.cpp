// Files that anyone may replace by a FIFO, a device or a link to one: "settings.set" and
// the kits in "Drumkits/" are read only when they are regular files, and never beyond
// their size limit.
#include "ProcessorFixture.h"
#include "engine/RegularFile.h"
#include "support/HostileFiles.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

TEST (RegularFiles, OnlyRegularFilesWithinTheLimitAreRead)
{
    ScopedFreshHome home;
    const auto dir = home.home();
    const auto plain = dir.getChildFile ("plain");
    plain.replaceWithText ("0123456789");
    const auto fifo = dir.getChildFile ("fifo");
    makeFifo (fifo);
    const auto zero = dir.getChildFile ("zero");
    linkTo (zero, "/dev/zero");
    const auto link = dir.getChildFile ("link");
    linkTo (link, plain.getFullPathName());

    struct Case
    {
        const char* label;
        juce::File file;
        juce::int64 limit;
        bool readable;
    };
    const Case cases[] = {
        { "regular file", plain, 10, true },
        { "link to a regular file", link, 100, true },
        { "one byte over the limit", plain, 9, false },
        { "FIFO", fifo, 100, false },
        { "link to /dev/zero", zero, 1 << 20, false },
        { "folder", dir, 100, false },
        { "missing", dir.getChildFile ("none"), 100, false },
    };

    FifoWatch watch (juce::Array<juce::File> { fifo });
    for (const auto& c : cases)
    {
        juce::MemoryBlock data;
        EXPECT_EQ (RegularFile::readWhole (c.file, c.limit, data), c.readable) << c.label;
        EXPECT_EQ (data.getSize(), c.readable ? 10u : 0u) << c.label;
        EXPECT_EQ (RegularFile::open (c.file, c.limit) != nullptr, c.readable || c.limit == 9) << c.label;
        EXPECT_EQ (RegularFile::isRegular (c.file), c.readable || c.limit == 9) << c.label;
    }

    // A stream ends at its limit, whatever the file holds.
    auto stream = RegularFile::open (plain, 4);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->readEntireStreamAsString(), "0123");
    EXPECT_TRUE (stream->isExhausted());
    EXPECT_EQ (watch.opened.load(), 0);
}

// A FIFO or a device link in place of "settings.set" or of kits must not hang the
// plug-in's creation or fill memory: they are skipped like missing files.
TEST (RegularFiles, FifosAndDevicesNeverHangTheProcessor)
{
    ScopedFreshHome home;
    installAsFactoryKit (threeDrums (100));
    const juce::File data (getUserDataFolder()), kits (getDrumkitsFolder());
    makeFifo (data.getChildFile ("settings.set"));
    makeFifo (kits.getChildFile ("Fifo.drm"));
    linkTo (kits.getChildFile ("Zero.drm"), "/dev/zero");
    KitFileBuilder::write (kits.getChildFile ("Real.drm"), KitFileBuilder::body ("Real", {}));
    linkTo (kits.getChildFile ("Linked.drm"), kits.getChildFile ("Real.drm").getFullPathName());

    FifoWatch watch (juce::Array<juce::File> { data.getChildFile ("settings.set"), kits.getChildFile ("Fifo.drm") });
    auto processor = std::make_unique<GorsettAudioProcessor>();
    EXPECT_EQ (watch.opened.load(), 0);

    juce::StringArray listed;
    for (const auto& kit : processor->sampler.getKits())
        listed.add (kit.file.getFileName());
    EXPECT_EQ (listed, juce::StringArray ({ "70s Kit.drm", "Linked.drm", "Real.drm" }));
    EXPECT_EQ (SamplerTestAccess (processor->sampler).drums.size(), 4);
    EXPECT_TRUE (SamplerTestAccess (processor->sampler).keepFXOnLoad.load());

    // Loading them is like loading a damaged kit: the current drums stay.
    for (auto name : { "Fifo.drm", "Zero.drm" })
    {
        processor->sampler.mainKitLoad ({ name, kits.getChildFile (name) }, false);
        ASSERT_TRUE (processor->sampler.waitForPendingLoads (30000)) << name;
        EXPECT_EQ (SamplerTestAccess (processor->sampler).drums.size(), 4) << name;
    }
    processor->sampler.requestKitPieceScan ({ "Fifo", kits.getChildFile ("Fifo.drm") });
    for (int i = 0; i < 30000 && ! SamplerTestAccess (processor->sampler).kitPiecesReady.load(); ++i)
        juce::Thread::sleep (1);
    EXPECT_TRUE (SamplerTestAccess (processor->sampler).kitPiecesReady.load());
    EXPECT_TRUE (processor->sampler.getKitPieces().isEmpty());
    processor.reset();
    EXPECT_EQ (watch.opened.load(), 0);

    // "settings.set" linked to /dev/zero reads as missing too.
    linkTo (data.getChildFile ("settings.set"), "/dev/zero");
    EXPECT_FALSE (GorsettAudioProcessor::readSettingsTree().isValid());
}
