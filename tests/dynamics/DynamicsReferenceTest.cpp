// The limiter and the drum compressor against renderings stored from the earlier per-sample
// implementation (full-precision libm pow/log10/exp, window rescans, expf (-logf) onset gain).
// The faster forms agree within the stated tolerances.
//
// To write the files again (only ever from a build whose output is trusted), run this test with
// VANTREL_WRITE_DYNAMICS_REFERENCE=1 in the environment.
#include "DynamicsTestSupport.h"
#include "effects/DrumCompProcessor.h"
#include "effects/Limiter101Processor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace
{
constexpr int length = 6000;

// Worst differences allowed between a rendering and its reference, on signals that peak near 1.
// Level-domain follower (the drum compressor): the logarithm and power within one float ulp of
// the library's change the output by about one ulp.
constexpr float levelDomainTolerance = 1.0e-6f;
// Decibel-domain follower (the limiter's core, model 1): the earlier form turned the follower's
// state from dB to linear and back on every sample, and that round trip's rounding wanders by
// about 5e-7 dB a sample within the release's memory; the state is now kept in dB. Over these
// 6000 samples the two differ by up to 9e-5 (about -81 dB); over seconds of a slow release at
// 96 kHz by up to 7e-3 (0.06 dB), the earlier form's own rounding drift.
constexpr float decibelDomainTolerance = 2.0e-4f;

juce::File referenceFile (const juce::String& name)
{
    return juce::File (VANTREL_DYNAMICS_REFERENCE_DIR).getChildFile (name + ".f32");
}

bool writingReferences()
{
    const auto* flag = std::getenv ("VANTREL_WRITE_DYNAMICS_REFERENCE");
    return flag != nullptr && flag[0] == '1';
}

// Drum-like stereo input from a fixed generator (not the standard library's distributions, so the
// signal is the same everywhere): decaying noise bursts every 1500 samples, a 55 Hz bass under the
// left channel, peaks up to `amplitude`.
juce::AudioBuffer<float> drumInput (double fs, float amplitude)
{
    juce::AudioBuffer<float> b (2, length);
    std::uint32_t state = 12345u;
    auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    };

    for (int n = 0; n < length; ++n)
    {
        const auto decay = (float) std::exp (-(double) (n % 1500) / 300.0);
        const auto bass = (float) (0.4 * std::sin (2.0 * dyntest::pi * 55.0 * n / fs));
        b.setSample (0, n, amplitude * (0.7f * next() * decay + bass * decay));
        b.setSample (1, n, amplitude * 0.8f * next() * decay);
    }
    return b;
}

void compareWithReference (const juce::String& name, const juce::AudioBuffer<float>& rendered,
                           const juce::AudioBuffer<float>& input, float tolerance)
{
    ASSERT_TRUE (dyntest::allFinite (rendered)) << name;

    // The engine works on this signal: the comparison covers its gain changes, not a bypass.
    float change = 0.0f;
    for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
        for (int n = 0; n < rendered.getNumSamples(); ++n)
            change = std::max (change, std::abs (rendered.getSample (ch, n) - input.getSample (ch, n)));
    EXPECT_GT (change, 0.05f) << name;

    const auto file = referenceFile (name);
    const auto bytes = (size_t) rendered.getNumChannels() * (size_t) rendered.getNumSamples() * sizeof (float);

    if (writingReferences())
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int n = 0; n < rendered.getNumSamples(); ++n)
                out.writeFloat (rendered.getSample (ch, n));
        return;
    }

    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    ASSERT_EQ (bytes, data.getSize()) << name;

    juce::MemoryInputStream in (data, false);
    float worst = 0.0f;
    int worstAt = -1;
    double energy = 0.0;
    for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
        for (int n = 0; n < rendered.getNumSamples(); ++n)
        {
            const auto expected = in.readFloat();
            const auto d = std::abs (expected - rendered.getSample (ch, n));
            energy += (double) expected * expected;
            if (d > worst)
            {
                worst = d;
                worstAt = ch * length + n;
            }
        }

    // The reference is not silence: the comparison means something.
    EXPECT_GT (energy, 10.0) << name;
    EXPECT_LE (worst, tolerance) << name << ": worst difference at " << worstAt;
}

using BlockFn = std::function<void (juce::dsp::ProcessContextReplacing<float>)>;

void render (juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes, const BlockFn& fn)
{
    dyntest::processInBlocks (buffer, sizes, [&] (juce::dsp::AudioBlock<float>& block)
                              { fn (juce::dsp::ProcessContextReplacing<float> (block)); });
}
} // namespace

TEST (DynamicsReference, LimiterMatchesTheStoredRenderings)
{
    struct Case
    {
        const char* name;
        double fs;
        std::vector<std::pair<const char*, float>> settings;
        float amplitude;
        std::vector<int> blocks;
    };
    const Case cases[] {
        { "limiter-48k", 48000.0, { { "input", 12.0f }, { "ceiling", -1.0f } }, 1.0f, { 128 } },
        { "limiter-44k-soft", 44100.0,
          { { "input", 6.0f }, { "release", 30.0f }, { "sensitivity", 100.0f }, { "soft", 1.0f } }, 1.5f,
          { 7, 256, 33 } },
        { "limiter-96k-slow", 96000.0, { { "input", 20.0f }, { "release", 400.0f }, { "sensitivity", 0.0f } },
          0.8f, { 512 } },
    };

    for (const auto& c : cases)
    {
        Limiter101Processor limiter;
        for (const auto& [key, value] : c.settings)
            limiter.parameterChanged (key, value);
        limiter.prepare ({ c.fs, 512, 2 });

        const auto input = drumInput (c.fs, c.amplitude);
        auto buffer = input;
        render (buffer, c.blocks, [&] (juce::dsp::ProcessContextReplacing<float> ctx) { limiter.process (ctx); });
        compareWithReference (c.name, buffer, input, decibelDomainTolerance);
    }
}

TEST (DynamicsReference, CompressorMatchesTheStoredRenderings)
{
    struct Case
    {
        const char* name;
        double fs;
        std::vector<std::pair<const char*, float>> tree;    // through the drum compressor's tree
        std::vector<std::pair<const char*, float>> model;   // straight to the model's keys
        float amplitude;
        std::vector<int> blocks;
        int preroll = 0;   // samples of silence first (not compared): a decibel-domain follower starts at -100 dB
    };
    const Case cases[] {
        { "compressor-48k", 48000.0, { { "threshold", -24.0f } }, {}, 1.0f, { 128 } },
        { "compressor-44k-mix", 44100.0,
          { { "threshold", -30.0f }, { "ratio", 10.0f }, { "attack", 1.0f }, { "release", 50.0f }, { "hold", 5.0f },
            { "knee", 6.0f }, { "makeup", 6.0f }, { "mix", 70.0f } },
          {}, 0.9f, { 64, 3, 200 } },
        { "compressor-48k-model1", 48000.0, { { "threshold", -18.0f }, { "ratio", 6.0f }, { "release", 20.0f } },
          { { "model", 1.0f }, { "tcm", 2.0f }, { "pdm", 2.0f }, { "env2Enabled", 1.0f }, { "env2Mix", 0.3f },
            { "env2Attack", 2.0f }, { "env2Release", 30.0f } },
          1.0f, { 128 }, 48000 },
    };

    for (const auto& c : cases)
    {
        DrumCompProcessor comp;
        for (const auto& [key, value] : c.tree)
        {
            comp.tree.setProperty (key, value, nullptr);
            comp.valueTreePropertyChanged (comp.tree, key);
        }
        for (const auto& [key, value] : c.model)
            comp.compressor.parameterChanged (key, value);
        comp.compressor.prepare ({ c.fs, 512, 2 });

        juce::AudioBuffer<float> silence (2, c.preroll);
        silence.clear();
        if (c.preroll > 0)
            render (silence, { 512 }, [&] (juce::dsp::ProcessContextReplacing<float> ctx) { comp.compressor.process (ctx); });

        const auto input = drumInput (c.fs, c.amplitude);
        auto buffer = input;
        render (buffer, c.blocks, [&] (juce::dsp::ProcessContextReplacing<float> ctx) { comp.compressor.process (ctx); });
        compareWithReference (c.name, buffer, input, c.model.empty() ? levelDomainTolerance : decibelDomainTolerance);
    }
}
