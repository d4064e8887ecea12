/*
 * Writes a one-drum kit file into the drumkits folder, then checks that the sampler reads it back
 * with the kit's name and a Master drum after the Kick.
 */
#include "KitFileBuilder.h"
#include "support/TestSupport.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

TEST (KitFileBuilder, WritesAKitTheSamplerReads)
{
    ScopedFreshHome home;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    Sampler sampler (spec);

    const auto file = juce::File (getDrumkitsFolder()).getChildFile ("Mine.drm");
    TestRecord kick { { KitFileBuilder::articulation ("Kick", 35, 9) } };
    KitFileBuilder::write (file, KitFileBuilder::body ("Mine", { kick }));

    juce::OwnedArray<DrumBrain> list;
    sampler.loadKit (file, list);
    // One record was written, yet two drums load: the Kick, then Master at the end.
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0]->name, "Kick");
    EXPECT_EQ (list[1]->name, "Master");
    EXPECT_EQ (sampler.currentKitName, "Mine");
}
