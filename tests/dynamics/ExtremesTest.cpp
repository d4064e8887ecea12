// Every dynamics engine against stored-state extremes at the common sample rates, odd block sizes,
// and the real-time rule that processing never allocates once prepared.
#include "DynamicsTestSupport.h"
#include "effects/Limiter101Processor.h"
#include "effects/SturerProcessor.h"
#include "effects/TransientPlusStereo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
// NaN and infinity as constants, so the extreme lists and the damaged-sample test share the same
// special values.
const float nanValue = std::numeric_limits<float>::quiet_NaN();
const float infValue = std::numeric_limits<float>::infinity();

// Values a damaged or hand-edited preset could hold for any setting.
const float extremeValues[] { 0.0f, -1.0f, -200.0f, 1.0e30f, -1.0e30f, infValue, -infValue, nanValue, 7.0f, 1.0e6f };

// Every engine runs at each of these rates. testSignal scales its length with the rate, so each
// run covers a quarter of a second.
const double sampleRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 };

// A drum-like test signal: silence, a loud hit, noise, a full-scale square, a tail.
juce::AudioBuffer<float> testSignal (int numChannels, double fs)
{
    // A quarter second at the given rate. At 48 kHz n = 12000: samples 0..1200 and 3000..5999 take
    // noise, 1201..2999 the hit, 6000..8999 the square, and 9000..11999 stay at zero.
    const int n = (int) (0.25 * fs);
    juce::AudioBuffer<float> b (numChannels, n);
    // One noise vector, seed 77, is read for every channel, so all channels carry the same
    // samples.
    const auto noise = dyntest::noise (n, 1.0, 77);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            // Samples that no branch reaches keep this zero; that gives the tail.
            float v = 0.0f;
            // The hit starts near 4, well above full scale, and decays with a 10 ms time constant.
            // Its sine steps 0.05 rad a sample, so its pitch scales with the rate: about 382 Hz at
            // 48 kHz.
            if (i > n / 10 && i < n / 4)
                v = (float) (4.0 * std::exp (-(i - n / 10) / (0.01 * fs)) * std::sin (0.05 * i));
            else if (i < n / 2)
                v = noise[(size_t) i];
            else if (i < 3 * n / 4)
                v = ((i / 37) % 2) ? 1.0f : -1.0f;
            // The square toggles every 37 samples at ±1, full scale.
            b.setSample (ch, i, v);
        }
    return b;
}

// Takes any callable, so each test can pass a lambda that wraps the block for its own engine.
template <typename Fn>
void runBlocks (juce::AudioBuffer<float>& buffer, Fn&& fn)
{
    // The block sizes include an empty block and one at 512, the largest size the engines are
    // prepared for.
    dyntest::processInBlocks (buffer, { 0, 1, 17, 128, 333, 512 }, fn);
}

// One setting key paired with one value that the engine must survive.
struct KeyedCase
{
    const char* key;
    float value;
};

// Pairs every key with all 10 extreme values. Five keys give 50 cases, one engine run each.
std::vector<KeyedCase> allKeyValues (std::initializer_list<const char*> keys)
{
    std::vector<KeyedCase> cases;
    for (const auto* k : keys)
        for (const auto v : extremeValues)
            cases.push_back ({ k, v });
    return cases;
}
} // namespace

TEST (DynamicsExtremes, CompressorStaysFinite)
{
    // Eight keys give 80 cases at each of the 5 rates.
    const auto cases = allKeyValues ({ "threshold", "ratio", "attack", "release", "hold", "knee", "makeup", "mix" });
    for (const auto fs : sampleRates)
    {
        for (const auto& c : cases)
        {
            // A new model for each case, so an extreme value cannot carry its effect into the next
            // case.
            AnalogCompressorModel m;
            // Baseline settings first; the extreme value at c.key comes after, so it replaces the
            // baseline when the key is "threshold".
            m.parameterChanged ("model", 0.0f);
            m.parameterChanged ("tcm", 0.0f);
            m.parameterChanged ("pdm", 0.0f);
            m.parameterChanged ("linked", 1.0f);
            m.parameterChanged ("threshold", -30.0f);
            m.parameterChanged (c.key, c.value);
            // Prepared after all the settings, so the extreme value is in place from the first
            // block.
            m.prepare ({ fs, 512, 2 });

            auto buffer = testSignal (2, fs);
            runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
                       { m.process (juce::dsp::ProcessContextReplacing<float> (block)); });
            ASSERT_TRUE (dyntest::allFinite (buffer)) << c.key << " = " << c.value << " at " << fs;
            // The meter is read on its own: a non-finite gain reduction could reach it even while
            // the audio stays finite.
            ASSERT_TRUE (std::isfinite (m.stereoCompressor.gainReductionMeter.load())) << c.key << " = " << c.value;
        }
    }
}

TEST (DynamicsExtremes, CompressorCoreIndicesStayFinite)
{
    // Every numbered parameter, on both models of the core and the simple path.
    for (const auto model : { 0.0f, 1.0f, 2.0f })
    {
        // Every index is tried, the model index among them. There the extreme value replaces the
        // model just chosen.
        for (int index = 0; index < AnalogCompressorV2::numParameters; ++index)
        {
            for (const auto v : extremeValues)
            {
                AnalogCompressorV2 core;
                // Model and second envelope are set before the index under test, so that index
                // gets the last word.
                core.applyParameter (AnalogCompressorV2::modelParameter, model);
                // The second envelope on, so its settings matter.
                core.applyParameter (AnalogCompressorV2::env2EnabledParameter, 1.0f);
                core.applyParameter (index, v);
                // reset comes after every applyParameter, then the core runs one mono sample at a
                // time.
                core.reset (44100.0f);
                auto x = testSignal (1, 44100.0);
                for (int i = 0; i < x.getNumSamples(); ++i)
                {
                    // Stops at the first non-finite output, so the message names the sample's
                    // case.
                    const auto y = core.process (x.getSample (0, i));
                    ASSERT_TRUE (std::isfinite (y)) << "model " << model << ", index " << index << " = " << v;
                }
                ASSERT_TRUE (std::isfinite (core.gainReduction));
            }
        }
    }
}

TEST (DynamicsExtremes, TapeStageStaysFinite)
{
    // "mloversampling" is among the keys, so extreme oversampling indices also reach the tape
    // stage.
    const auto cases = allKeyValues ({ "gain", "trim", "ips", "bias", "mloversampling" });
    for (const auto fs : sampleRates)
    {
        for (const auto& c : cases)
        {
            SturerProcessor stage;
            stage.parameterChanged (c.key, c.value);
            // The tape stage is prepared through prepareToPlay, after its setting.
            stage.prepareToPlay ({ fs, 512, 2 });
            auto buffer = testSignal (2, fs);
            runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
                       { stage.process (juce::dsp::ProcessContextReplacing<float> (block)); });
            ASSERT_TRUE (dyntest::allFinite (buffer)) << c.key << " = " << c.value << " at " << fs;
        }
    }
}

TEST (DynamicsExtremes, PreampSettingsStayFinite)
{
    // The preamp is tried at 44.1 kHz only.
    const auto cases = allKeyValues ({ "bias", "grid", "tubegain", "clippos", "clipneg", "dcOff1", "dcOff2", "dcBlock",
                                       "gain", "B1Freq", "B1Q", "HSGain" });
    for (const auto& c : cases)
    {
        AnalogPreamp p;
        // smoothBias is set before the key under test, so a "bias" case runs with it on.
        p.parameterChanged ("smoothBias", 1.0f);
        p.parameterChanged (c.key, c.value);
        p.prepare ({ 44100.0, 512, 2 });
        auto buffer = testSignal (2, 44100.0);
        runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
                   { p.process (juce::dsp::ProcessContextReplacing<float> (block)); });
        ASSERT_TRUE (dyntest::allFinite (buffer)) << c.key << " = " << c.value;
    }
}

TEST (DynamicsExtremes, LimiterStaysFiniteAndUnderTheCeiling)
{
    const auto cases = allKeyValues ({ "input", "ceiling", "release", "sensitivity", "soft" });
    for (const auto fs : sampleRates)
    {
        for (const auto& c : cases)
        {
            Limiter101Processor l;
            l.parameterChanged (c.key, c.value);
            l.prepare ({ fs, 512, 2 });
            auto buffer = testSignal (2, fs);
            runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
                       { l.process (juce::dsp::ProcessContextReplacing<float> (block)); });
            ASSERT_TRUE (dyntest::allFinite (buffer)) << c.key << " = " << c.value << " at " << fs;
            // The bound is the ceiling capped at 100 dB, or 0 dB for any other key and for NaN. A
            // ceiling of -200 gives a bound of 1e-10. Infinity is capped to 1e5. Minus infinity
            // gives 10^-inf = 0, so every output sample must be zero.
            const auto ceilingDb = std::string (c.key) == "ceiling" && ! std::isnan (c.value) ? std::min (c.value, 100.0f) : 0.0f;
            // The factor 1.0001 leaves 0.01% for rounding in the output.
            ASSERT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), std::pow (10.0f, ceilingDb / 20.0f) * 1.0001f)
                << c.key << " = " << c.value << " at " << fs;
        }
    }
}

TEST (DynamicsExtremes, LimiterOversamplingIndicesStayFinite)
{
    // No tree sends "mloversampling"; any index (clamped by the oversampler) still limits.
    for (const auto index : { 1.0f, 7.0f, -1.0f, nanValue })
    {
        Limiter101Processor l;
        // The index is set before prepare, so the oversampler is built with it. 22.05 kHz is the
        // lowest rate in the list.
        l.parameterChanged ("mloversampling", index);
        l.prepare ({ 22050.0, 512, 2 });
        auto buffer = testSignal (2, 22050.0);
        runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
                   { l.process (juce::dsp::ProcessContextReplacing<float> (block)); });
        ASSERT_TRUE (dyntest::allFinite (buffer)) << index;
        // Above factor 1 the down-sampling filter may ring past the clamp a little.
        ASSERT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 1.5f) << index;
    }
}

TEST (DynamicsExtremes, TransientShaperStaysFinite)
{
    // Doubles, since the stage amounts are doubles. They mirror extremeValues, with ±1e29 in place
    // of ±1e30.
    const double amounts[] { 0.0, -0.1, -20.0, 1.0e29, -1.0e29, (double) infValue, (double) -infValue, (double) nanValue, 0.7, 1.0e5 };
    for (const auto fs : sampleRates)
    {
        for (const auto attack : amounts)
        {
            for (const auto sustain : { 0.0, 1.0, (double) nanValue, -1.0e29 })
            {
                // Each mono stage keeps its own state. TransientPlusStereo is built anew for each
                // block around l and r, so the state carries across blocks through them.
                TransientPlusMono l, r;
                l.attackStage.amount = r.attackStage.amount = attack;
                l.sustainStage.amount = r.sustainStage.amount = sustain;
                l.reset ((float) fs);
                r.reset ((float) fs);
                auto buffer = testSignal (2, fs);
                runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
                           { TransientPlusStereo (l, r).process (juce::dsp::ProcessContextReplacing<float> (block)); });
                ASSERT_TRUE (dyntest::allFinite (buffer)) << attack << ", " << sustain << " at " << fs;
                // Full scale must hold, even though the hit in the input peaks near 4.
                ASSERT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 1.0f);
            }
        }
    }
}

TEST (DynamicsExtremes, NonFiniteInputSamplesDoNotPoisonTheEngines)
{
    const double fs = 48000.0;
    // The four engines run in series on one buffer, in the order compressor, tape, limiter,
    // transient shaper.
    AnalogCompressorModel comp;
    comp.parameterChanged ("model", 0.0f);
    comp.parameterChanged ("linked", 1.0f);
    comp.parameterChanged ("threshold", -20.0f);
    comp.prepare ({ fs, 512, 2 });
    SturerProcessor tape;
    tape.prepareToPlay ({ fs, 512, 2 });
    Limiter101Processor limiter;
    limiter.prepare ({ fs, 512, 2 });
    TransientPlusMono tl, tr;
    tl.attackStage.amount = tr.attackStage.amount = 1.0;
    tl.reset ((float) fs);
    tr.reset ((float) fs);

    auto buffer = testSignal (2, fs);
    // All three damaged samples fall in the opening noise section, well before the hit and the
    // square.
    buffer.setSample (0, 100, nanValue);
    buffer.setSample (1, 200, infValue);
    buffer.setSample (0, 300, -infValue);

    runBlocks (buffer, [&] (juce::dsp::AudioBlock<float>& block)
               {
                   juce::dsp::ProcessContextReplacing<float> ctx (block);
                   comp.process (ctx);
                   tape.process (ctx);
                   limiter.process (ctx);
                   TransientPlusStereo (tl, tr).process (ctx);
               });
    EXPECT_TRUE (dyntest::allFinite (buffer));
    // And the engines still pass sound afterwards.
    EXPECT_GT (buffer.getRMSLevel (0, buffer.getNumSamples() / 2, buffer.getNumSamples() / 4), 0.01f);
}

TEST (DynamicsExtremes, NothingInProcessAllocatesAfterPrepare)
{
    const double fs = 48000.0;
    AnalogCompressorModel comp;
    comp.parameterChanged ("model", 0.0f);
    comp.parameterChanged ("linked", 1.0f);
    SturerProcessor tape;
    Limiter101Processor limiter;
    TransientPlusMono tl, tr;

    // Prepared for blocks of 128, the size of the work buffer below.
    comp.prepare ({ fs, 128, 2 });
    tape.prepareToPlay ({ fs, 128, 2 });
    limiter.prepare ({ fs, 128, 2 });
    tl.reset ((float) fs);
    tr.reset ((float) fs);

    auto signal = testSignal (2, fs);
    juce::AudioBuffer<float> work (2, 128);

    auto runSome = [&] (int blocks)
    {
        // Only allocations made while the counter lives are counted: the block loop, not the setup
        // above.
        vantrel::test::ScopedAllocationCounter counter;
        for (int b = 0; b < blocks; ++b)
        {
            // Walks through the signal in 128-sample steps and wraps before the end. At 48 kHz the
            // modulus is 12000 − 128 = 11872.
            const int start = (b * 128) % (signal.getNumSamples() - 128);
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, signal, ch, start, 128);
            juce::dsp::AudioBlock<float> block (work);
            juce::dsp::ProcessContextReplacing<float> ctx (block);
            comp.process (ctx);
            tape.process (ctx);
            limiter.process (ctx);
            TransientPlusStereo (tl, tr).process (ctx);
            // A mono block of 17 samples: fewer channels and a shorter length than prepared. It
            // must not allocate either. The transient shaper is left out here.
            auto mono = block.getSubsetChannelBlock (0, 1).getSubBlock (0, 17);
            juce::dsp::ProcessContextReplacing<float> monoCtx (mono);
            comp.process (monoCtx);
            tape.process (monoCtx);
            limiter.process (monoCtx);
        }
        return counter.count();
    };

    // The very first blocks after prepare, then again after settings changed between blocks
    // (a speed switch, new times, ceiling and drive).
    EXPECT_EQ (0u, runSome (200));

    // Settings change between the two runs, so a process that rebuilds anything on a change would
    // show up in the second count.
    comp.parameterChanged ("attack", 3.0f);
    comp.parameterChanged ("release", 300.0f);
    comp.parameterChanged ("ratio", 8.0f);
    comp.parameterChanged ("mix", 0.5f);
    tape.parameterChanged ("ips", 3.0f);
    tape.parameterChanged ("gain", 20.0f);
    tape.parameterChanged ("bias", 0.7f);
    tape.parameterChanged ("trim", -6.0f);
    limiter.parameterChanged ("ceiling", -3.0f);
    limiter.parameterChanged ("input", 12.0f);
    limiter.parameterChanged ("soft", 1.0f);
    limiter.left.setParameter (MonoLimiterV1::crestAmountParameter, 0.5f); // the crest term: its window tracking starts
    tl.attackStage.amount = 0.5;
    EXPECT_EQ (0u, runSome (200));
    // Shows that the "ips" change reached the stage, so the zero count above comes with the new
    // speed in effect.
    EXPECT_EQ (3, tape.tapeSpeed);
}
