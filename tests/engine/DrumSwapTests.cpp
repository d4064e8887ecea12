// Drums going live: whichever load brings them (a kit from the list, a restored state,
// one piece), they play at the rate and block size the processor was last prepared with,
// even when that prepare came after the load had prepared them.
#include "ProcessorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** "Other Kit" in the library: a Kick on 35 and a Snare on 38. */
juce::File writeSecondKit()
{
    auto file = juce::File (getDrumkitsFolder()).getChildFile ("Other.drm");
    auto kick = KitFileBuilder::articulation ("Kick", 35, 9, 3000);
    auto snare = KitFileBuilder::articulation ("Snare", 38, 9, 3000);
    kick.kitName = snare.kitName = "Other Kit";
    KitFileBuilder::write (file, KitFileBuilder::body ("Other Kit", { TestRecord { { kick } }, TestRecord { { snare } } }));
    return file;
}
} // namespace

TEST (DrumSwap, APrepareJustBeforeTheSwapReachesTheNewDrums)
{
    enum class Path { kitList, state, piece };
    struct Case { const char* what; Path path; };
    const Case cases[] = { { "kit list", Path::kitList }, { "state", Path::state }, { "piece", Path::piece } };

    constexpr int firstBlock = 256, laterBlock = 1024;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorRig rig (threeDrums (3000), 1, 44100.0, firstBlock);
        auto& p = *rig.processor;
        auto& sampler = p.sampler;
        const auto other = writeSecondKit();

        // The host re-prepares after the loader has prepared the new drums and before it
        // puts them live: the moment the loader asks for the audio to be held.
        auto hold = sampler.suspendCallback;
        bool preparedOnce = false;
        sampler.suspendCallback = [&, hold] (bool shouldHold)
        {
            if (shouldHold && ! std::exchange (preparedOnce, true))
                rig.prepare (48000.0, laterBlock);
            hold (shouldHold);
        };

        DrumBrain* replaced = nullptr;
        {
            const juce::ScopedLock sl (SamplerTestAccess (sampler).drumListLock);
            replaced = SamplerTestAccess (sampler).drums[1];
        }
        if (c.path == Path::kitList)
            sampler.mainKitLoad ({ "Other Kit", other }, false);
        else if (c.path == Path::state)
            sampler.mainKitLoadWithData ({ "Other Kit", other }, {}, {}, {});
        else
            sampler.mainKitPieceLoad ({ "Snare", other, 38 }, false);
        ASSERT_TRUE (sampler.waitForPendingLoads (30000));
        sampler.suspendCallback = hold;
        ASSERT_TRUE (preparedOnce);

        {
            const juce::ScopedLock sl (SamplerTestAccess (sampler).drumListLock);
            ASSERT_GE (SamplerTestAccess (sampler).drums.size(), 3);
            EXPECT_NE (SamplerTestAccess (sampler).drums[1], replaced); // the Snare is a new drum on every path
            for (auto* drum : SamplerTestAccess (sampler).drums)
                EXPECT_EQ (drum->channelStrip.renderBuffer.getNumSamples(), laterBlock) << drum->name;
        }

        // A block of the new size sounds: a strip sized for the old one would stay silent.
        rig.seed (3);
        float peak = 0.0f;
        for (int b = 0; b < 2; ++b)
        {
            rig.run (laterBlock, b == 0 ? ProcessorRig::noteOn (38) : juce::MidiBuffer());
            peak = juce::jmax (peak, rig.busPeak (0));
        }
        EXPECT_GT (peak, 0.01f);
    }
}
