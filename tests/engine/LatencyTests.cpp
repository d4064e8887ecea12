#include "ProcessorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** Switches a strip's limiter the way the panels do: the sub-stage by its tree, the chain by its flag. */
void setLimiter (DrumBrainProcessor& strip, bool on)
{
    strip.dynProcessor.tree.setProperty ("powerLimiter", on, nullptr);
    strip.dynProcessor.valueTreePropertyChanged (strip.dynProcessor.tree, "powerLimiter");
    strip.dynProcessor.power = on;
}

/** Kick and Snare (the same samples) hit at sample 100 with the same humanising; returns the
    left channel of buses 0 to 2 over `blocks` blocks. */
std::vector<std::vector<float>> renderHits (ProcessorRig& rig, int blocks = 6, int block = 512)
{
    juce::Random kickRandom (5), snareRandom (5);
    rig.drum ("Kick").randomSource = &kickRandom;
    rig.drum ("Snare").randomSource = &snareRandom;

    juce::MidiBuffer hits;
    hits.addEvent (juce::MidiMessage::noteOn (1, 35, 0.8f), 100);
    hits.addEvent (juce::MidiMessage::noteOn (1, 38, 0.8f), 100);

    std::vector<std::vector<float>> buses (3);
    for (int b = 0; b < blocks; ++b)
    {
        auto& out = rig.run (block, b == 0 ? hits : juce::MidiBuffer());
        for (int bus = 0; bus < 3; ++bus)
            for (int i = 0; i < block; ++i)
                buses[(size_t) bus].push_back (2 * bus < out.getNumChannels() ? out.getSample (2 * bus, i) : 0.0f);
    }
    return buses;
}

int onset (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > 1e-6f)
            return (int) i;
    return -1;
}
} // namespace

TEST (Latency, DrumsStayAlignedBehindALimiterAndTheHostIsTold)
{
    struct Case { double rate; int lookahead; };
    for (auto c : { Case { 44100.0, 512 }, Case { 48000.0, 557 } })
    {
        // Without a limiter: no latency; the two drums (same samples, same humanising) start together.
        ProcessorRig plain (threeDrums(), 3, c.rate);
        plain.drum ("Kick").channelStrip.outputChannel = 1;
        plain.drum ("Snare").channelStrip.outputChannel = 2;
        EXPECT_EQ (plain.processor->getLatencySamples(), 0) << c.rate;
        const auto ref = renderHits (plain);
        const int start = onset (ref[1]);
        ASSERT_GE (start, 100);
        ASSERT_EQ (onset (ref[2]), start);

        // The Snare's limiter on: the host hears of it at once, and both drums come out that much later.
        ProcessorRig limited (threeDrums(), 3, c.rate);
        limited.drum ("Kick").channelStrip.outputChannel = 1;
        limited.drum ("Snare").channelStrip.outputChannel = 2;
        setLimiter (limited.drum ("Snare").channelStrip, true);
        EXPECT_EQ (limited.processor->getLatencySamples(), c.lookahead) << c.rate;

        const auto out = renderHits (limited);
        EXPECT_EQ (onset (out[2]), onset (out[1])) << c.rate;
        EXPECT_EQ (onset (out[1]) - start, limited.processor->getLatencySamples()) << c.rate;
        // The Kick, which has no limiter, is its plain self, delayed by exactly that.
        for (size_t i = 0; i + (size_t) c.lookahead < out[1].size(); ++i)
            ASSERT_EQ (out[1][i + (size_t) c.lookahead], ref[1][i]) << c.rate << " " << i;

        // Off again: no latency, reported at once.
        setLimiter (limited.drum ("Snare").channelStrip, false);
        EXPECT_EQ (limited.processor->getLatencySamples(), 0) << c.rate;
    }
}

TEST (Latency, EachSwitchOfALatencyStageIsReported)
{
    ProcessorRig rig (threeDrums(), 1, 44100.0);
    auto& dyn = rig.drum ("Tom").channelStrip.dynProcessor;
    auto tree = [&] (const char* key, bool on)
    {
        dyn.tree.setProperty (key, on, nullptr);
        dyn.valueTreePropertyChanged (dyn.tree, key);
    };

    // The chain's switch and the limiter's both count; the tape stage (factor 1) adds nothing.
    struct Step { std::function<void()> change; int latency; };
    const std::vector<Step> steps {
        { [&] { tree ("powerLimiter", true); }, 0 },
        { [&] { dyn.power = true; }, 512 },
        { [&] { tree ("powerTape", true); }, 512 },
        { [&] { tree ("powerLimiter", false); }, 0 },
        { [&] { tree ("powerLimiter", true); }, 512 },
        { [&] { dyn.power.store (false); }, 0 },
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        steps[i].change();
        EXPECT_EQ (rig.processor->getLatencySamples(), steps[i].latency) << "step " << i;
    }

    // A new rate re-reports it.
    dyn.power = true;
    rig.prepare (48000.0, 512);
    EXPECT_EQ (rig.processor->getLatencySamples(), 557);
}

TEST (Latency, TheMastersLimiterDelaysTheOtherBusesToo)
{
    // The main bus passes the Master strip's limiter; a drum on another bus is delayed to match.
    ProcessorRig plain (threeDrums(), 2);
    plain.drum ("Snare").channelStrip.outputChannel = 1;
    const auto ref = renderHits (plain);

    ProcessorRig rig (threeDrums(), 2);
    rig.drum ("Snare").channelStrip.outputChannel = 1;
    setLimiter (rig.drum ("Master").channelStrip, true);
    EXPECT_EQ (rig.processor->getLatencySamples(), 512);
    const auto out = renderHits (rig);
    EXPECT_EQ (onset (out[0]), onset (out[1]));
    EXPECT_EQ (onset (out[1]) - onset (ref[1]), 512);
}

TEST (Latency, ARestoredStateReportsItsLatency)
{
    // A state whose Snare has its limiter on: once the restored kit is live, the host is told.
    juce::ValueTree state;
    {
        ProcessorRig source;
        setLimiter (source.drum ("Snare").channelStrip, true);
        state = source.processor->serializeDrums();
    }

    ProcessorRig rig;
    EXPECT_EQ (rig.processor->getLatencySamples(), 0);
    rig.processor->unserializeDrums (state);

    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (! SamplerTestAccess (rig.processor->sampler).kitLoaded.exchange (false) && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (2);
    pumpMessages (50); // the loader's notice arrives on the message thread
    EXPECT_EQ (rig.processor->getLatencySamples(), 512);
}
