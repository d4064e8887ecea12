/*
 * Runs one strip on three threads at once for about 1.5 seconds: the main thread writes random
 * values into the strip's trees, a loader thread replays every property of saved copies straight
 * into the effects' listeners, and an audio thread pushes random noise through runStrip. The
 * atomics stop, blocks and allFinite are the only state the threads share besides the strip. The
 * strip is reset, its trees attached and its effects powered before any thread starts.
 */
#include "StripTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantrel::test;

// One thread edits the strip's trees (as the panels do, through the listeners), another
// restores settings from saved copies (as the kit loader does, calling the handlers
// directly), while a third processes audio. ThreadSanitizer runs this in CI.
TEST (StripThreads, EditsRestoresAndProcessingTogether)
{
    DrumBrainProcessor strip ("Snare");
    // The block size of 128 matches the buffer the audio thread hands to runStrip each pass.
    strip.reset (stripSpec (48000.0, 128));
    for (auto [kind, tree] : { std::pair<const char*, juce::ValueTree*> { "EQ", &strip.eqProcessor.tree },
                               { "COMP", &strip.compProcessor.tree }, { "VERB", &strip.verbProcessor.tree },
                               { "DYN", &strip.dynProcessor.tree } })
        strip.attachValueTree (kind, *tree);
    strip.compProcessor.power = strip.eqProcessor.power = strip.verbProcessor.power = strip.dynProcessor.power = true;

    // The saved copies the "loader" restores from, prepared before the threads start.
    DrumBrainProcessor saved ("Snare");
    auto savedComp = saved.compProcessor.tree.createCopy();
    auto savedEq = saved.eqProcessor.tree.createCopy();
    auto savedVerb = saved.verbProcessor.tree.createCopy();
    auto savedDyn = saved.dynProcessor.tree.createCopy();
    // These two changes make each restore write values that differ from a fresh strip's.
    savedDyn.setProperty ("powerLimiter", true, nullptr);
    savedComp.setProperty ("threshold", -30.0, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 128);
        juce::Random r (1);
        while (! stop.load())
        {
            for (int i = 0; i < 128; ++i)
                b.setSample (0, i, r.nextFloat() - 0.5f), b.setSample (1, i, r.nextFloat() - 0.5f);
            runStrip (strip, b);
            // Qualified because the local atomic named allFinite hides the helper function.
            if (! vantrel::test::allFinite (b))
                allFinite = false;
            ++blocks;
        }
    });

    std::thread loader ([&]
    {
        while (! stop.load())
        {
            sendAll (strip.compProcessor, savedComp);
            sendAll (strip.eqProcessor, savedEq);
            sendAll (strip.verbProcessor, savedVerb);
            sendAll (strip.dynProcessor, savedDyn);
            strip.dynProcessor.power = true;
        }
    });

    juce::Random r (2);
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        // nextInt (5) picks band 0 to 4; gain then spans -12 to +12 dB and frequency 50 to 10050
        // Hz.
        auto band = strip.eqProcessor.tree.getChild (r.nextInt (5));
        band.setProperty ("gain", r.nextFloat() * 24.0 - 12.0, nullptr);
        band.setProperty ("frequency", 50.0 + r.nextFloat() * 10000.0, nullptr);
        strip.compProcessor.tree.setProperty ("ratio", 1.0 + r.nextFloat() * 10.0, nullptr);
        strip.verbProcessor.tree.setProperty ("mode", r.nextInt (13), nullptr);
        strip.verbProcessor.tree.setProperty ("decay", r.nextFloat() * 100.0, nullptr);
        strip.dynProcessor.tree.setProperty ("ips", r.nextInt (4), nullptr);
        strip.dynProcessor.tree.setProperty ("level", -r.nextFloat() * 30.0, nullptr);
        strip.width = r.nextFloat() * 200.0f;
        std::this_thread::yield();
    }
    // Both worker loops poll stop, so setting it before the joins lets them end; the expectations
    // read the atomics only after both threads are done.
    stop = true;
    audio.join();
    loader.join();

    EXPECT_TRUE (allFinite.load());
    // More than ten blocks shows the audio thread kept processing while the edits and restores
    // ran.
    EXPECT_GT (blocks.load(), 10);
}
