// The reverb's settings path with two real threads: a writer changes the drum's "ReverbData" tree
// (whose listener, the reverb processor, hands each value to the engine) while the audio thread
// processes. Small and quick so that it runs under ThreadSanitizer as well.
#include "effects/DrumVerbProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int steps = 1500;
constexpr float stepSize = 100.0f / (float) steps;

/** The writer's step number behind a value it sent (value = step × stepSize). */
int stepOf (float value) { return (int) std::lround (value / stepSize); }
} // namespace

TEST (ReverbSettingsThread, TreeWritesOnAnotherThreadArriveWholeAndInOrder)
{
    DrumVerbProcessor verb;
    auto& engine = verb.reverb;
    verb.tree.addListener (&verb);
    verb.tree.setProperty ("mix", 0.0, nullptr);
    verb.tree.setProperty ("width", 0.0, nullptr);
    verb.tree.setProperty ("er", 0.0, nullptr);
    engine.prepare ({ 48000.0, 64, 2 });

    // Step k sends "width", then "er", then "mix", each k × stepSize, and now and then a mode. Every
    // tenth step the writer waits for the audio thread to finish another block, so writing and
    // processing overlap all the way through (the audio thread never waits for the writer).
    std::atomic<bool> started { false };
    std::atomic<int> blocksDone { 0 };
    std::thread writer ([&]
    {
        started.store (true);
        for (int k = 1; k <= steps; ++k)
        {
            if (k % 10 == 0)
                while (blocksDone.load() < k / 10)
                    std::this_thread::yield();

            const auto value = (double) ((float) k * stepSize);
            verb.tree.setProperty ("width", value, nullptr);
            verb.tree.setProperty ("er", value, nullptr);
            verb.tree.setProperty ("mix", value, nullptr);
            if (k % 300 == 0)
                verb.tree.setProperty ("mode", k / 300, nullptr);
        }
    });

    while (! started.load())
        std::this_thread::yield();

    std::vector<float> left (64), right (64);
    juce::Random random (3);
    int lastWidth = 0, lastMix = 0, blocks = 0;
    bool finite = true;

    auto runBlock = [&]
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = random.nextFloat() - 0.5f;
            right[i] = random.nextFloat() - 0.5f;
        }
        float* chans[] { left.data(), right.data() };
        juce::dsp::AudioBlock<float> block (chans, 2, left.size());
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
        for (size_t i = 0; i < left.size(); ++i)
            finite = finite && std::isfinite (left[i]) && std::isfinite (right[i]) && std::abs (left[i]) < 100.0f;
        blocksDone.store (++blocks);
    };

    // What the audio thread sees after each block: whole steps, never older than before, and
    // never a later key ahead of an earlier one of the same step.
    for (int b = 0; b < 1000000 && lastMix < steps; ++b)
    {
        runBlock();
        const auto width = stepOf (engine.width * 50.0f);
        const auto early = stepOf (engine.left.earlyLevel.getTargetValue() * 100.0f);
        const auto mix = stepOf (engine.mixSmoother.getTargetValue() * 100.0f);

        ASSERT_GE (width, lastWidth) << "block " << b;
        ASSERT_GE (mix, lastMix) << "block " << b;
        ASSERT_TRUE (width >= early && early >= mix && mix >= width - 1)
            << "block " << b << ": width " << width << " er " << early << " mix " << mix;
        EXPECT_EQ (engine.right.earlyLevel.getTargetValue(), engine.left.earlyLevel.getTargetValue());
        lastWidth = width;
        lastMix = mix;
    }

    writer.join();
    runBlock();

    // Everything the writer sent has arrived.
    EXPECT_EQ (stepOf (engine.width * 50.0f), steps);
    EXPECT_EQ (stepOf (engine.left.earlyLevel.getTargetValue() * 100.0f), steps);
    EXPECT_EQ (stepOf (engine.mixSmoother.getTargetValue() * 100.0f), steps);
    EXPECT_EQ (engine.left.mode, steps / 300);
    EXPECT_EQ (engine.right.mode, steps / 300);
    EXPECT_TRUE (finite);
    EXPECT_GE (blocks, steps / 10);

    verb.tree.removeListener (&verb);
}
