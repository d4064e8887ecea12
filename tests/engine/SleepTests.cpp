// Strips that sleep through silence: they skip whole blocks once their input is silent and their
// output has decayed below -100 dBFS, and wake on the next note with the output of a strip that
// ran all along.
#include "ProcessorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <functional>

using namespace vantrel::test;

namespace
{
/** Every effect of every strip (the Master's too) on, with audible settings. */
void switchEveryEffectOn (GorsettAudioProcessor& p)
{
    auto send = [] (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
    {
        t.setProperty (key, v, nullptr);
        l.valueTreePropertyChanged (t, key);
    };
    for (auto* drum : SamplerTestAccess (p.sampler).drums)
    {
        auto& s = drum->channelStrip;
        send (s.compProcessor, s.compProcessor.tree, "threshold", -20.0);
        send (s.eqProcessor, s.eqProcessor.tree.getChild (2), "gain", 6.0);
        send (s.verbProcessor, s.verbProcessor.tree, "mix", 30.0);
        for (auto key : { "powerTape", "powerLimiter", "powerTransient", "powerClipper" })
            send (s.dynProcessor, s.dynProcessor.tree, key, true);
        s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = true;
    }
}

struct Take
{
    std::vector<float> left, right;
    bool sleptInTheGap = false;
};

/** A kick, a gap of gapSeconds, then kick and snare; the main bus recorded whole. `setUp` changes
    the strips' settings after the effects are switched on. */
Take play (bool effects, bool sleepAllowed, double gapSeconds,
           const std::function<void (DrumBrainProcessor&)>& setUp = {})
{
    ProcessorRig rig (threeDrums (8000), 1, 48000.0, 128);
    rig.seed (7);
    if (effects)
        switchEveryEffectOn (*rig.processor);
    if (setUp)
        for (auto* d : SamplerTestAccess (rig.processor->sampler).drums)
            setUp (d->channelStrip);
    for (auto* d : SamplerTestAccess (rig.processor->sampler).drums)
        d->channelStrip.sleepAllowed = sleepAllowed;

    Take take;
    auto keep = [&] (const juce::AudioBuffer<float>& b)
    {
        take.left.insert (take.left.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        take.right.insert (take.right.end(), b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples());
    };

    keep (rig.run (128, ProcessorRig::noteOn (35, 0.9f, 5)));
    const int gapBlocks = (int) (gapSeconds * 48000.0 / 128.0);
    for (int b = 0; b < gapBlocks; ++b)
        keep (rig.run (128));

    take.sleptInTheGap = true;
    for (auto* d : SamplerTestAccess (rig.processor->sampler).drums)
        take.sleptInTheGap = take.sleptInTheGap && d->channelStrip.isAsleep();

    auto both = ProcessorRig::noteOn (35, 0.7f, 17);
    both.addEvent (juce::MidiMessage::noteOn (1, 38, 0.8f), 40);
    keep (rig.run (128, both));
    for (int b = 0; b < 375; ++b)
        keep (rig.run (128));
    return take;
}

double largestDifference (const Take& a, const Take& b, size_t from = 0)
{
    double worst = 0.0;
    for (size_t i = from; i < a.left.size() && i < b.left.size(); ++i)
        worst = std::max ({ worst, (double) std::abs (a.left[i] - b.left[i]), (double) std::abs (a.right[i] - b.right[i]) });
    return a.left.size() == b.left.size() ? worst : 1.0e9;
}
} // namespace

TEST (StripSleep, WakesWithTheOutputOfAStripThatRanThroughTheSilence)
{
    // The gap outlasts the longest hold (0.5 s + 4 s with the compressor + 2 s with the dynamics).
    struct Case
    {
        bool effects;
        double gapSeconds;
    };
    for (const auto& c : { Case { false, 1.5 }, Case { true, 8.0 } })
    {
        SCOPED_TRACE (c.effects ? "every effect on" : "effects off");
        const auto running = play (c.effects, false, c.gapSeconds);
        const auto sleeping = play (c.effects, true, c.gapSeconds);

        EXPECT_FALSE (running.sleptInTheGap);
        EXPECT_TRUE (sleeping.sleptInTheGap);

        float loudest = 0.0f;
        for (auto v : running.left)
            loudest = std::max (loudest, std::abs (v));
        ASSERT_GT (loudest, 0.05f); // the takes carry sound

        // Tolerance: -100 dBFS, the level below which a strip may sleep.
        EXPECT_LT (largestDifference (running, sleeping), 1.0e-5);
    }
}

TEST (StripSleep, SlowDetectorsAndFollowersKeepAStripAwakeUntilTheySettle)
{
    // Settings whose stages take seconds to settle after the tails end: a strip that fell asleep
    // before they settled would answer the next hit with a different gain.
    auto tree = [] (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, double v)
    {
        t.setProperty (key, v, nullptr);
        l.valueTreePropertyChanged (t, key);
    };
    struct Case
    {
        const char* name;
        std::function<void (DrumBrainProcessor&)> setUp;
    };
    const Case cases[] {
        { "transient sustain and attack, no compressor", [&] (DrumBrainProcessor& s)
          {
              tree (s.dynProcessor, s.dynProcessor.tree, "sustain", 10.0);
              tree (s.dynProcessor, s.dynProcessor.tree, "attack", 10.0);
              s.compProcessor.power = false;
          } },
        { "limiter, 30 dB in, long release", [&] (DrumBrainProcessor& s)
          {
              tree (s.dynProcessor, s.dynProcessor.tree, "input", 30.0);
              tree (s.dynProcessor, s.dynProcessor.tree, "release", 1000.0);
          } },
        { "compressor, long release, only the dynamics besides", [&] (DrumBrainProcessor& s)
          {
              tree (s.compProcessor, s.compProcessor.tree, "threshold", -40.0);
              tree (s.compProcessor, s.compProcessor.tree, "release", 2000.0);
              s.eqProcessor.power = s.verbProcessor.power = false;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto running = play (true, false, 8.0, c.setUp);
        const auto sleeping = play (true, true, 8.0, c.setUp);
        // Tolerance: -100 dBFS, the level below which a strip may sleep.
        EXPECT_LT (largestDifference (running, sleeping), 1.0e-5);
    }
}

TEST (StripSleep, SkipsOnlyAfterTheHoldAndWakesOnAudition)
{
    ProcessorRig rig (threeDrums (4000), 1, 48000.0, 128);
    auto& kick = rig.drum ("Kick");
    auto& strip = kick.channelStrip;
    EXPECT_EQ (strip.sleepHoldSamples(), 24000); // half a second with every effect off

    rig.run (128, ProcessorRig::noteOn (35));
    for (int b = 0; b < 150; ++b)
        rig.run (128);
    EXPECT_FALSE (strip.isAsleep()) << "asleep before the sample and half a second of quiet ended";
    for (int b = 0; b < 200; ++b)
        rig.run (128);
    EXPECT_TRUE (strip.isAsleep());

    // An audition from the message thread wakes it without any MIDI in the block.
    kick.noteOn (1, 35, 0.9f);
    bool heard = false;
    for (int b = 0; b < 10; ++b)
        heard = heard || rig.run (128).getMagnitude (0, 0, 128) > 0.001f;
    EXPECT_TRUE (heard);
    EXPECT_FALSE (strip.isAsleep());
}

TEST (StripSleep, SleepingAndWakingAllocateNothing)
{
    ProcessorRig rig (threeDrums (4000), 1, 48000.0, 128);
    switchEveryEffectOn (*rig.processor);
    juce::AudioBuffer<float> buffer (rig.processor->getTotalNumOutputChannels(), 128);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    ScopedAllocationCounter counter;
    for (int i = 0; i < 3200; ++i) // 8.5 s: asleep after about 7 s, woken twice
    {
        midi.clear();
        if (i == 0 || i == 3000 || i == 3100)
            midi.addEvent (juce::MidiMessage::noteOn (1, i == 3100 ? 38 : 35, 0.9f), 3);
        buffer.clear();
        rig.processor->processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}
