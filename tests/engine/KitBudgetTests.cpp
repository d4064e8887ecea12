#include "KitFileBuilder.h"
#include "support/TestSupport.h"
#include "engine/Sampler.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

// A small file with thousands of articulations must not turn into hundreds of
// thousands of voices (each one a heap object the synthesiser walks every block).
TEST (KitBudget, ArticulationFloodsStayWithinTheVoiceBudget)
{
    ScopedFreshHome home;
    juce::File (getDrumkitsFolder() + "70s Kit.drm").replaceWithText ("");
    juce::dsp::ProcessSpec spec { 44100.0, 256, 2 };
    Sampler sampler (spec);

    std::vector<TestRecord> records;
    for (int r = 0; r < 300; ++r)
    {
        TestRecord record;
        record.forceMulti = true;
        for (int a = 0; a < 20; ++a)
        {
            TestArticulation art = KitFileBuilder::articulation ("A" + juce::String (r * 20 + a), 1000 + r * 20 + a, 6, 1);
            record.articulations.push_back (art);
        }
        records.push_back (record);
    }
    const auto file = juce::File (getDrumkitsFolder()).getChildFile ("flood.drm");
    KitFileBuilder::write (file, KitFileBuilder::body ("Flood", records));

    juce::OwnedArray<DrumBrain> list;
    sampler.loadKit (file, list);
    int voices = 0;
    for (auto* d : list)
        voices += d->getNumVoices();
    EXPECT_LE (voices, Sampler::maxVoicesPerKit);
    EXPECT_LE (list.size(), Sampler::maxDrumsPerKit + 1);
    EXPECT_EQ (list.getLast()->name, "Master");

    // The factory kit's needs are far inside the budget.
    juce::OwnedArray<DrumBrain> factory;
    ScopedFreshHome again;
    Sampler real (spec);
    int factoryVoices = 0;
    for (auto* d : SamplerTestAccess (real).drums)
        factoryVoices += d->getNumVoices();
    EXPECT_EQ (factoryVoices, 1024);
}
