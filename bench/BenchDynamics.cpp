// Cost of each dynamics engine per stereo sample at 48 kHz in 128-sample blocks.
#include "BenchRegistry.h"
#include "effects/Limiter101Processor.h"
#include "effects/SturerProcessor.h"
#include "effects/TransientPlusStereo.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{
// One second of audio at this rate is the source signal's length, so every timing pass covers
// 48000 samples per channel.
constexpr double benchRate = 48000.0;
// 48000 divides by 128 exactly (375 blocks), so the block loop below uses every source sample and
// drops no partial tail.
constexpr int benchBlock = 128;

template <typename Fn>
void timeEngine (const char* name, Fn&& processBlock)
{
    // A drum-like stereo signal: decaying noise bursts every 250 ms.
    juce::AudioBuffer<float> source (2, (int) benchRate);
    // The fixed seed gives every engine and every run the same signal, so the rows compare like
    // with like.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // The envelope restarts every 12000 samples (250 ms at 48 kHz) and falls by e every 2400
    // samples: at n = 2400 it is about 0.37, and just before the next burst it is about 0.0067.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < source.getNumSamples(); ++n)
            source.setSample (ch, n, dist (rng) * std::exp (-(float) (n % 12000) / 2400.0f));

    // The engines process in place, so each block is copied fresh from the source; without the
    // copy, processed output would feed back into later input.
    juce::AudioBuffer<float> work (2, benchBlock);
    auto run = [&] (int seconds)
    {
        for (int s = 0; s < seconds; ++s)
            for (int start = 0; start + benchBlock <= source.getNumSamples(); start += benchBlock)
            {
                for (int ch = 0; ch < 2; ++ch)
                    work.copyFrom (ch, 0, source, ch, start, benchBlock);
                juce::dsp::AudioBlock<float> block (work);
                processBlock (juce::dsp::ProcessContextReplacing<float> (block));
            }
    };

    // One untimed second runs before the clock starts, so its cost stays out of the figure.
    run (1);   // warm up
    const int seconds = 10;
    const auto t0 = std::chrono::steady_clock::now();
    run (seconds);
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano> (t1 - t0).count();
    // The divisor is the samples processed: 10 × (48000 / 128 × 128) = 480000. The integer
    // division drops any partial block, as the loop does.
    const double perSample = ns / (seconds * (double) (source.getNumSamples() / benchBlock * benchBlock));
    // Percent of real time is the time per sample times 48000 samples a second: 100 ns per sample
    // gives 0.48 %.
    std::printf ("dynamics %-22s %8.1f ns per stereo sample at 48 kHz, 128-sample blocks (%.2f%% of real time)\n",
                 name, perSample, 100.0 * perSample * benchRate / 1.0e9);
}
} // namespace

VANTREL_BENCH ("dynamics")
{
    {
        DeruvivurIZE::KelvaneDSP::AnalogCompressorModel comp;
        // Every parameter is sent through parameterChanged before prepare, so the engine starts
        // with these settings.
        for (const auto& [key, value] : { std::pair<const char*, float> { "model", 0.0f }, { "tcm", 0.0f }, { "pdm", 0.0f },
                                          { "filter", 0.0f }, { "linked", 1.0f }, { "threshold", -24.0f },
                                          { "ratio", 4.0f }, { "attack", 10.0f }, { "release", 150.0f },
                                          { "knee", 1.0f }, { "mix", 1.0f } })
            comp.parameterChanged (key, value);
        comp.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
        timeEngine ("compressor", [&] (juce::dsp::ProcessContextReplacing<float> c) { comp.process (c); });
    }
    {
        SturerProcessor tape;
        tape.parameterChanged ("gain", 16.0f);
        tape.parameterChanged ("bias", 50.0f);
        tape.prepareToPlay ({ benchRate, (juce::uint32) benchBlock, 2 });
        timeEngine ("tape stage", [&] (juce::dsp::ProcessContextReplacing<float> c) { tape.process (c); });
    }
    {
        DeruvivurIZE::KelvaneDSP::AnalogPreamp preamp;
        preamp.parameterChanged ("smoothBias", 1.0f);
        preamp.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
        // The indented label prints this row under the tape stage's row; the preamp is timed on
        // its own here.
        timeEngine ("  of which tube preamp", [&] (juce::dsp::ProcessContextReplacing<float> c) { preamp.process (c); });
    }
    {
        Limiter101Processor limiter;
        limiter.parameterChanged ("input", 12.0f);
        limiter.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
        timeEngine ("limiter", [&] (juce::dsp::ProcessContextReplacing<float> c) { limiter.process (c); });
    }
    {
        // One mono shaper per channel; the stereo wrapper is rebuilt each block from references,
        // so the envelope state stays in left and right across blocks.
        TransientPlusMono left, right;
        left.attackStage.amount = right.attackStage.amount = 0.5;
        left.sustainStage.amount = right.sustainStage.amount = -0.3;
        left.reset ((float) benchRate);
        right.reset ((float) benchRate);
        timeEngine ("transient shaper", [&] (juce::dsp::ProcessContextReplacing<float> c)
                    { TransientPlusStereo (left, right).process (c); });
    }
}
