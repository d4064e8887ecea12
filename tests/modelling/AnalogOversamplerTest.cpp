/*
 * Tests for AnalogOversampler, which runs a process hook at a factor picked from a fixed list by
 * oversamplingIndex. prepare builds the stages for the clamped index and passes the scaled spec to
 * prepareHook. At factor 1, process hands the caller's block straight to the hook. When the index
 * changes, process fades the first two channels to silence over 200 ms, rebuilds at the silent
 * sample, reports the new latency through latencyHook and fades back in. Rig records every spec
 * and hook block length so the tests can count rebuilds and see the scaled sizes.
 */
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <random>

using DeruvivurIZE::KelvaneDSP::AnalogOversampler;
using Context = juce::dsp::ProcessContextReplacing<float>;

namespace
{
/** An oversampler whose hooks record what they get; the process hook passes the block unchanged
    unless told otherwise. */
struct Rig
{
    // The hooks installed below capture this, so copying a Rig would leave the copy's hooks
    // writing into the original.
    AnalogOversampler os;
    std::vector<juce::dsp::ProcessSpec> prepares;
    std::vector<size_t> hookLengths;
    const float* lastHookChannel0 = nullptr;
    std::function<void (juce::dsp::AudioBlock<float>&)> body;

    Rig()
    {
        // Each entry is one build of the stages, so the vector's size counts rebuilds.
        os.prepareHook = [this] (juce::dsp::ProcessSpec s) { prepares.push_back (s); };
        os.processHook = [this] (Context c) {
            auto& b = c.getOutputBlock();
            // The capacity reserved below keeps push_back from reallocating inside the hook; once
            // it is full, further lengths go unrecorded.
            if (hookLengths.size() < hookLengths.capacity())
                hookLengths.push_back (b.getNumSamples());
            // The first test compares this pointer with the buffer to show that factor 1 passes
            // the caller's memory without a copy.
            lastHookChannel0 = b.getChannelPointer (0);
            if (body)
                body (b);
        };
        hookLengths.reserve (100000);
    }

    // Processes samples start to start + length of the buffer, so a test can feed one buffer in
    // pieces while the oversampler keeps its state between calls.
    void run (juce::AudioBuffer<float>& buffer, int start, int length)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto sub = block.getSubBlock ((size_t) start, (size_t) length);
        os.process (Context (sub));
    }
};

juce::AudioBuffer<float> constant (int channels, int samples, float value = 1.0f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

// All three fields must match exactly, including the double sample rate.
bool sameSpec (const juce::dsp::ProcessSpec& a, double rate, juce::uint32 block, juce::uint32 channels)
{
    return a.sampleRate == rate && a.maximumBlockSize == block && a.numChannels == channels;
}
} // namespace

TEST (AnalogOversampler, FirstPrepareBuildsFactorOneAndTheHookGetsTheCallersBlock)
{
    Rig rig;
    // The -1 values mark an oversampler that was never prepared; the requested index defaults to
    // 0.
    EXPECT_EQ (rig.os.currentIndex, -1);
    EXPECT_EQ (rig.os.oversamplingIndex.load(), 0);
    EXPECT_EQ (rig.os.lastSampleRate, -1.0f);
    EXPECT_EQ (rig.os.lastBlockSize, -1);
    const int expectedFactors[] = { 1, 2, 4, 8, 16, 32 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.os.factors[i], expectedFactors[i]);

    // The first prepare builds factor 1 and hands the hook the caller's spec unscaled.
    rig.os.prepare ({ 48000.0, 512, 2 });
    EXPECT_EQ (rig.os.currentIndex, 0);
    ASSERT_EQ (rig.prepares.size(), 1u);
    EXPECT_TRUE (sameSpec (rig.prepares[0], 48000.0, 512, 2));
    EXPECT_EQ (rig.os.lastSampleRate, 48000.0f);
    EXPECT_EQ (rig.os.lastBlockSize, 512);

    auto buffer = constant (2, 512, 0.5f);
    rig.body = [] (juce::dsp::AudioBlock<float>& b) { b.multiplyBy (2.0f); };
    rig.run (buffer, 0, 512);
    // At factor 1 the hook works in place on the caller's buffer, so doubling 0.5 gives 1 in the
    // buffer itself.
    EXPECT_EQ (rig.lastHookChannel0, buffer.getReadPointer (0));
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (1, 511), 1.0f);

    // Same rate and block size: nothing rebuilt, the hook not called again.
    rig.os.prepare ({ 48000.0, 512, 2 });
    EXPECT_EQ (rig.prepares.size(), 1u);
    // A rebuild happens only when the block size or the rate changes.
    rig.os.prepare ({ 48000.0, 256, 2 });
    EXPECT_EQ (rig.prepares.size(), 2u);
    rig.os.prepare ({ 96000.0, 256, 2 });
    ASSERT_EQ (rig.prepares.size(), 3u);
    EXPECT_TRUE (sameSpec (rig.prepares[2], 96000.0, 256, 2));
}

TEST (AnalogOversampler, IndexTwoRunsTheHookAtFourTimesTheRate)
{
    Rig rig;
    // Index 2 selects factor 4: the hook spec becomes 176400 Hz with blocks of 1024 = 4 × 256, and
    // the channel count is unchanged.
    rig.os.oversamplingIndex = 2;
    rig.os.prepare ({ 44100.0, 256, 2 });
    ASSERT_EQ (rig.prepares.size(), 1u);
    EXPECT_TRUE (sameSpec (rig.prepares[0], 4 * 44100.0, 1024, 2));
    EXPECT_EQ (rig.os.currentIndex, 2);

    // A 1 kHz tone through an identity hook comes back with its level.
    juce::AudioBuffer<float> buffer (2, 256);
    double energyIn = 0, energyOut = 0;
    // 40 blocks of 256 samples; energy is summed only from block 20 on, so the start-up of the
    // stages does not affect the ratio.
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) std::sin (2 * 3.14159265358979 * 1000.0 * (block * 256 + i) / 44100.0));
        for (int i = 0; i < 256 && block >= 20; ++i)
            energyIn += buffer.getSample (0, i) * buffer.getSample (0, i);
        rig.run (buffer, 0, 256);
        for (int i = 0; i < 256 && block >= 20; ++i)
            energyOut += buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    ASSERT_FALSE (rig.hookLengths.empty());
    // Every hook call gets 4 × 256 = 1024 samples.
    for (auto l : rig.hookLengths)
        EXPECT_EQ (l, 1024u);
    // Energies are compared instead of samples, so the stages' latency delay does not count
    // against the identity hook.
    EXPECT_NEAR (energyOut / energyIn, 1.0, 0.01);
    // Factor 4 reports a latency above zero.
    EXPECT_GT (rig.os.oversampling->getLatencyInSamples(), 0.0f);
}

TEST (AnalogOversampler, FactorSwitchFadesOutRebuildsAtSilenceAndFadesIn)
{
    // Fade length is 0.2 s of samples: 44100 gives 8820 and 48000 gives 9600.
    for (auto [rate, ramp] : { std::pair { 44100.0, 8820 }, { 48000.0, 9600 } })
    {
        Rig rig;
        float latencyReported = -1;
        // latencyHook receives the latency of the current factor: 0 after the factor-1 prepare.
        rig.os.latencyHook = [&] (float l) { latencyReported = l; };
        // Three channels, to show that the third is never faded.
        rig.os.prepare ({ rate, 512, 3 });
        ASSERT_EQ (rig.prepares.size(), 1u);
        EXPECT_EQ (latencyReported, 0.0f);

        rig.os.oversamplingIndex = 1;
        // Three ramp lengths: fade-out, fade-in and then steady signal.
        const int total = 3 * ramp;
        auto buffer = constant (3, total);
        // The last block is shorter whenever the total is not a multiple of 512.
        for (int start = 0; start < total; start += 512)
            rig.run (buffer, start, std::min (512, total - start));

        // Fade-out at the old factor: exactly 1 - k / ramp on channels 0 and 1, channel 2 untouched.
        for (int k = 1; k < ramp; k += 97)
        {
            EXPECT_NEAR (buffer.getSample (0, k - 1), 1.0f - (float) k / (float) ramp, 5e-4) << k;   // the ramp accumulates in float
            EXPECT_NEAR (buffer.getSample (1, k - 1), 1.0f - (float) k / (float) ramp, 5e-4) << k;   // the ramp accumulates in float
            // The third channel keeps exactly 1.0; only the first two get the fade gain.
            EXPECT_EQ (buffer.getSample (2, k - 1), 1.0f);
        }
        // Sample ramp - 1 is exact silence, and the rebuild happens there.
        EXPECT_EQ (buffer.getSample (0, ramp - 1), 0.0f);
        EXPECT_EQ (buffer.getSample (1, ramp - 1), 0.0f);

        // Rebuilt once, at silence, for 2x.
        ASSERT_EQ (rig.prepares.size(), 2u);
        // The factor-2 spec doubles both the rate and the 512 block size; the three channels stay.
        EXPECT_TRUE (sameSpec (rig.prepares[1], 2 * rate, 1024, 3));
        EXPECT_EQ (rig.os.currentIndex, 1);
        // The rebuild reports a latency above zero for the new factor.
        EXPECT_GT (latencyReported, 0.0f);

        // Fade-in over the same length, then the signal is back at its level.
        EXPECT_LT (std::abs (buffer.getSample (0, ramp + ramp / 2)), 0.51f);
        // By the end of the buffer the fade-in is over and the signal is back at 1.
        EXPECT_FALSE (rig.os.fade.isSmoothing());
        EXPECT_NEAR (buffer.getSample (0, 2 * ramp + 10), 1.0f, 1e-3);
        EXPECT_NEAR (buffer.getSample (1, total - 1), 1.0f, 1e-3);
    }
}

TEST (AnalogOversampler, FadeLastsTwoHundredMillisecondsAtOddRates)
{
    for (double rate : { 22050.0, 32000.0, 88200.0, 96000.0, 192000.0 })
    {
        Rig rig;
        rig.os.prepare ({ rate, 333, 2 });
        rig.os.oversamplingIndex = 1;
        // 22050 gives 4410, 32000 gives 6400, 88200 gives 17640, 96000 gives 19200 and 192000
        // gives 38400; none of these is a multiple of 333.
        const auto ramp = (int) std::floor (rate * 0.2);
        auto buffer = constant (2, ramp + 333);
        int rebuiltAt = -1;
        for (int start = 0; start < ramp + 333; start += 333)
        {
            const auto before = rig.prepares.size();
            rig.run (buffer, start, std::min (333, ramp + 333 - start));
            // Stores the start of the first block during which prepareHook was called again.
            if (rig.prepares.size() > before && rebuiltAt < 0)
                rebuiltAt = start;
        }
        // The rebuild happens in the block holding sample ramp - 1, which is silent.
        EXPECT_EQ (rebuiltAt, ((ramp - 1) / 333) * 333) << rate;
        EXPECT_EQ (buffer.getSample (0, ramp - 1), 0.0f) << rate;
        ASSERT_EQ (rig.prepares.size(), 2u);
        // The rebuilt spec doubles the 333 block size to 666.
        EXPECT_TRUE (sameSpec (rig.prepares[1], 2 * rate, 666, 2));
    }
}

TEST (AnalogOversampler, IndexSetBackDuringTheFadeOnlyRepreparesTheOwner)
{
    Rig rig;
    rig.os.prepare ({ 44100.0, 512, 2 });
    // Keeps the stage object's address to show that returning to factor 1 reuses it.
    auto* stages = rig.os.oversampling.get();
    // Requests factor 8; the next block starts the fade-out.
    rig.os.oversamplingIndex = 3;
    auto buffer = constant (2, 512);
    rig.run (buffer, 0, 512);
    // Going back to 0 mid-fade does not stop the fade; silence is reached and factor 1 is then
    // reprepared.
    rig.os.oversamplingIndex = 0;
    auto longBuffer = constant (2, 20000);
    for (int start = 0; start < 20000; start += 500)
        rig.run (longBuffer, start, 500);
    // The first 512 fade samples went into the other buffer, so index 8820 - 512 - 1 here is the
    // last fade-out sample, which is silent.
    EXPECT_EQ (longBuffer.getSample (0, 8820 - 512 - 1), 0.0f);
    // The only rebuild is back to factor 1 with the unscaled spec; factor 8 is never built.
    EXPECT_EQ (rig.prepares.size(), 2u);
    EXPECT_TRUE (sameSpec (rig.prepares[1], 44100.0, 512, 2));
    // The test expects the same object as before the request.
    EXPECT_EQ (rig.os.oversampling.get(), stages);
    EXPECT_EQ (rig.os.currentIndex, 0);
    // The signal comes back to exactly 1 after the fade-in, since factor 1 adds no filtering.
    EXPECT_EQ (longBuffer.getSample (1, 19999), 1.0f);
}

TEST (AnalogOversampler, MonoBlockIsFadedOnChannelZeroOnly)
{
    Rig rig;
    rig.os.prepare ({ 44100.0, 64, 1 });
    rig.os.oversamplingIndex = 1;
    auto buffer = constant (1, 64);
    rig.run (buffer, 0, 64);
    // A mono block is faded too: sample 0 has gain 1 - 1/8820 and sample 63 has gain 1 - 64/8820.
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f - 1.0f / 8820.0f, 1e-6);
    EXPECT_NEAR (buffer.getSample (0, 63), 1.0f - 64.0f / 8820.0f, 1e-5);
}

TEST (AnalogOversampler, IndexOutsideTheFactorListIsClamped)
{
    {
        Rig rig;
        // Index 9 is clamped to 5, factor 32: the spec becomes 32 × 44100 Hz with blocks of 32 ×
        // 32 = 1024.
        rig.os.oversamplingIndex = 9;
        rig.os.prepare ({ 44100.0, 32, 1 });
        ASSERT_EQ (rig.prepares.size(), 1u);
        EXPECT_TRUE (sameSpec (rig.prepares[0], 32 * 44100.0, 32 * 32, 1));
        EXPECT_EQ (rig.os.currentIndex, 5);
        auto buffer = constant (1, 32);
        rig.run (buffer, 0, 32);
        EXPECT_EQ (rig.hookLengths.back(), 1024u);
        // Asking for 7 while at 5 is asking for 5: no fade starts.
        rig.os.oversamplingIndex = 7;
        // A request of 7 clamps to the current index 5, so no fade starts.
        rig.run (buffer, 0, 32);
        EXPECT_FALSE (rig.os.fade.isSmoothing());
    }
    {
        Rig rig;
        // -4 is clamped to 0, which gives the unscaled spec.
        rig.os.oversamplingIndex = -4;
        rig.os.prepare ({ 44100.0, 32, 1 });
        EXPECT_EQ (rig.os.currentIndex, 0);
        EXPECT_TRUE (sameSpec (rig.prepares[0], 44100.0, 32, 1));
    }
}

TEST (AnalogOversampler, NothingHappensWithoutChannelsHooksOrPrepare)
{
    // A process spec with no channels does nothing.
    Rig rig;
    // With zero channels nothing is built, so oversampling stays null and the hook is never
    // called.
    rig.os.prepare ({ 44100.0, 512, 0 });
    EXPECT_TRUE (rig.prepares.empty());
    EXPECT_EQ (rig.os.currentIndex, -1);
    EXPECT_EQ (rig.os.oversampling, nullptr);

    // Before a prepare the block passes unchanged and the hook is not called.
    auto buffer = constant (2, 128, 0.25f);
    rig.body = [] (juce::dsp::AudioBlock<float>& b) { b.clear(); };
    // Without a prepare the body, which would clear the block, is never reached.
    rig.run (buffer, 0, 128);
    EXPECT_TRUE (rig.hookLengths.empty());
    EXPECT_EQ (buffer.getSample (1, 127), 0.25f);

    // An empty process hook leaves the block alone; an empty prepare hook is skipped.
    AnalogOversampler bare;
    // No hooks are set, yet prepare still builds factor 1.
    bare.prepare ({ 44100.0, 128, 2 });
    EXPECT_EQ (bare.currentIndex, 0);
    bare.oversamplingIndex = 2;
    juce::dsp::AudioBlock<float> block (buffer);
    // Even though the index changed, a missing process hook leaves the block exactly as it was,
    // with no fade applied.
    bare.process (Context (block));
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);

    // Zero-length and zero-channel blocks are fine.
    Rig ready;
    ready.os.prepare ({ 44100.0, 128, 2 });
    // A zero-length sub-block and an empty default block must not call the hook.
    ready.run (buffer, 0, 0);
    juce::dsp::AudioBlock<float> noChannels;
    ready.os.process (Context (noChannels));
    EXPECT_TRUE (ready.hookLengths.empty());

    // Bad rates are refused like missing channels.
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        Rig r;
        // Zero, negative and NaN rates are refused: no stages are built and the hook is not
        // called.
        r.os.prepare ({ rate, 128, 2 });
        EXPECT_TRUE (r.prepares.empty());
    }
}

TEST (AnalogOversampler, BlockSplitsGiveTheSameOutput)
{
    // A stateful hook (one-pole per channel) at factors 1, 2 and 4: one long block, single samples
    // and random splits must agree.
    for (int index : { 0, 1, 2 })
    {
        // Each render builds a fresh Rig with the same seeded noise, so any difference between the
        // outputs comes only from how the blocks are split.
        auto render = [index] (const std::vector<int>& splits) {
            Rig rig;
            // One stateful filter per channel, reset by prepareHook with the rate the oversampler
            // hands over, so the state has to carry correctly across split blocks.
            DeruvivurIZE::KelvaneDSP::OnePole poles[2];
            rig.os.oversamplingIndex = index;
            rig.os.prepareHook = [&] (juce::dsp::ProcessSpec s) {
                for (auto& p : poles)
                    p.reset ((float) s.sampleRate, 3000.0f);
            };
            rig.body = [&] (juce::dsp::AudioBlock<float>& b) {
                // poles has two entries, so this body relies on blocks of at most two channels.
                for (size_t c = 0; c < b.getNumChannels(); ++c)
                    for (size_t i = 0; i < b.getNumSamples(); ++i)
                        b.setSample ((int) c, (int) i, poles[c].processSampleLP (b.getSample ((int) c, (int) i)));
            };
            rig.os.prepare ({ 48000.0, 512, 2 });
            juce::AudioBuffer<float> buffer (2, 4096);
            std::mt19937 rng (11);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096; ++i)
                    buffer.setSample (c, i, std::uniform_real_distribution<float> (-1, 1) (rng));
            int start = 0;
            for (auto length : splits)
            {
                rig.run (buffer, start, length);
                start += length;
            }
            return buffer;
        };

        // The random split draws lengths from 0 to 512, zero-length blocks included; min trims the
        // last one so the lengths add up to exactly 4096.
        std::vector<int> whole (8, 512), single (4096, 1), random;
        std::mt19937 rng (5);
        for (int left = 4096; left > 0;)
        {
            const auto l = std::min (left, std::uniform_int_distribution<int> (0, 512) (rng));
            random.push_back (l);
            left -= l;
        }

        const auto a = render (whole), b = render (single), c = render (random);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
            {
                // Up to 1e-6 difference is allowed, for float rounding.
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6) << index << " " << ch << " " << i;
                ASSERT_NEAR (a.getSample (ch, i), c.getSample (ch, i), 1e-6) << index << " " << ch << " " << i;
            }
    }
}

TEST (AnalogOversampler, BlocksLongerThanPreparedAreProcessedInPieces)
{
    Rig rig;
    rig.os.oversamplingIndex = 2;
    // At factor 4 with a 100-sample prepare, each hook call is at most 400 samples, so the
    // 1000-sample block has to be cut into pieces.
    rig.os.prepare ({ 44100.0, 100, 2 });
    auto buffer = constant (2, 1000, 0.5f);
    rig.run (buffer, 0, 1000);
    ASSERT_FALSE (rig.hookLengths.empty());
    for (auto l : rig.hookLengths)
        EXPECT_LE (l, 400u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    // Once the stages settle, the constant 0.5 comes back at its level.
    EXPECT_NEAR (buffer.getSample (0, 999), 0.5f, 1e-3);

    // More channels than prepared: the extra ones pass unchanged.
    auto wide = constant (4, 100, 0.5f);
    // Four channels against two prepared: channel 3 stays exactly 0.5.
    rig.run (wide, 0, 100);
    EXPECT_EQ (wide.getSample (3, 50), 0.5f);
}

TEST (AnalogOversampler, ProcessDoesNotAllocateAfterPrepare)
{
    for (int index : { 0, 2 })
    {
        AnalogOversampler os;
        juce::HeapBlock<float> scratch;
        os.oversamplingIndex = index;
        os.prepareHook = [] (juce::dsp::ProcessSpec) {};
        os.processHook = [] (Context c) { c.getOutputBlock().multiplyBy (0.5f); };
        os.prepare ({ 48000.0, 256, 2 });
        auto buffer = constant (2, 256);
        juce::dsp::AudioBlock<float> block (buffer);

        vantrel::test::ScopedAllocationCounter counter;
        for (int n = 0; n < 8; ++n)
            os.process (Context (block));
        // The factor-1 fade path too (the switch's rebuild is the one place that allocates).
        os.fade.setTargetValue (0.5f);
        // Setting the fade target directly sends this block through the fade path without changing
        // the index.
        os.process (Context (block));
        // The count covers all nine process calls at each factor.
        EXPECT_EQ (counter.count(), 0u) << index;
    }
}
