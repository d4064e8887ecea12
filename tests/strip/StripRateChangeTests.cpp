/*
 * Checks that preparing a strip at a new sample rate leaves nothing of audio played at the old
 * rate. One strip plays loud decaying noise at 44.1 kHz with a chosen set of stages on, is
 * prepared at 96 kHz, and must then give the same left-channel output for one second of silence as
 * a twin prepared only at 96 kHz, within 1e-6.
 */
#include "StripTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
// Only the tree changes here; the processor learns of it later through sendAll.
void set (juce::ValueTree t, const char* key, juce::var v) { t.setProperty (key, v, nullptr); }

/** Every effect on with audible settings, written into the strip's own trees and sent to it. */
void configureAll (DrumBrainProcessor& s)
{
    auto& c = s.compProcessor.tree;
    set (c, "threshold", -24.0); set (c, "ratio", 6.0); set (c, "attack", 5.0); set (c, "release", 80.0);
    auto& eq = s.eqProcessor.tree;
    set (eq.getChild (0), "gain", 6.0); set (eq.getChild (2), "gain", 9.0); set (eq.getChild (4), "gain", -4.0);
    auto& v = s.verbProcessor.tree;
    set (v, "mix", 35.0); set (v, "decay", 60.0); set (v, "mode", 3); set (v, "predelay", 5.0); set (v, "tone", 30.0);
    auto& d = s.dynProcessor.tree;
    set (d, "powerTape", true); set (d, "powerLimiter", true); set (d, "powerTransient", true); set (d, "powerClipper", true);
    set (d, "gain", 8.0); set (d, "input", 6.0); set (d, "attack", 4.0); set (d, "sustain", 3.0); set (d, "level", -2.0);

    sendAll (s.compProcessor, c);
    sendAll (s.eqProcessor, eq);
    sendAll (s.verbProcessor, v);
    sendAll (s.dynProcessor, d);
    // The test below overrides these flags per case, so these are only the defaults.
    s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = true;
}

/** Runs blocks of the strip over `seconds` of input made by `source (sampleIndex, channel)`. */
template <typename Source>
std::vector<float> render (DrumBrainProcessor& strip, double rate, int block, double seconds, Source&& source)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buf (2, block);
    // Truncated to whole samples: 44100 * 1.05 gives 46305, so the last block holds 225 samples
    // after 90 full ones.
    const int total = (int) (rate * seconds);
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        // Resizes in place for a short last block, without reallocating and without keeping old
        // samples.
        buf.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buf.setSample (ch, i, source (start + i, ch));
        runStrip (strip, buf);
        // Only the left channel is kept for comparison.
        for (int i = 0; i < n; ++i)
            out.push_back (buf.getSample (0, i));
    }
    return out;
}
} // namespace

TEST (StripRateChange, NothingOfTheOldRateIsHeardAfterAPrepare)
{
    // A strip that played loud hits at 44.1 kHz and is then prepared at 96 kHz must behave
    // exactly like one prepared at 96 kHz from the start: silence in, the same (silent) output.
    // Each stage alone, then all of them.
    enum Stage { comp = 1, eq = 2, verb = 4, tape = 8, limiter = 16, transient = 32, all = 63 };
    struct Case { const char* name; int stages; };
    for (auto c : { Case { "compressor", comp }, Case { "eq", eq }, Case { "reverb", verb }, Case { "tape", tape },
                    Case { "limiter", limiter }, Case { "transient shaper", transient }, Case { "all", all } })
    {
        DrumBrainProcessor played ("Snare"), fresh ("Snare");
        for (auto* s : { &played, &fresh })
        {
            configureAll (*s);
            // configureAll turned everything on; the mask now picks which stay on, while
            // powerClipper stays on in every case.
            s->compProcessor.power = (c.stages & comp) != 0;
            s->eqProcessor.power = (c.stages & eq) != 0;
            s->verbProcessor.power = (c.stages & verb) != 0;
            s->dynProcessor.powerTape = (c.stages & tape) != 0;
            s->dynProcessor.powerLimiter = (c.stages & limiter) != 0;
            s->dynProcessor.powerTransient = (c.stages & transient) != 0;
        }

        played.reset (stripSpec (44100.0, 512));
        // A fixed seed makes the played noise repeat from run to run.
        juce::Random r (8);
        render (played, 44100.0, 512, 1.05,
                [&] (int k, int) { return 1.5f * std::exp (-(float) (k % 11025) / 2000.0f) * (r.nextFloat() * 2.0f - 1.0f); });

        played.reset (stripSpec (96000.0, 512));
        fresh.reset (stripSpec (96000.0, 512));
        const auto silence = [] (int, int) { return 0.0f; };
        const auto a = render (played, 96000.0, 512, 1.0, silence);
        const auto b = render (fresh, 96000.0, 512, 1.0, silence);

        float worst = 0.0f;
        int last = -1;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const float d = std::abs (a[i] - b[i]);
            worst = std::max (worst, d);
            // Keeps the last sample that differs beyond tolerance, for the failure message.
            if (d > 1e-6f)
                last = (int) i;
        }
        EXPECT_LT (worst, 1e-6f) << c.name << ": first sample " << a[0] << ", differs until sample " << last;
    }
}
