#pragma once

#include "effects/DrumBrainProcessor.h"
#include "support/Measure.h"

#include <cmath>
#include <vector>

namespace vantrel::test
{
inline juce::dsp::ProcessSpec stripSpec (double rate = 48000.0, int block = 256) { return { rate, (juce::uint32) block, 2 }; }

/** Gain of a steady 0.25 sine at f through `run` (given blocks of `block` samples, both channels
    alike), by a one-bin DFT of the left channel over whole periods after half a second. */
template <typename Run>
double sineGainDb (double f, double rate, Run&& run, int block = 256)
{
    const int settle = (int) rate / 2, measure = wholePeriods (f, rate, (int) (rate / 20.0));
    juce::AudioBuffer<float> buf (2, block);
    OneBinDft dft (f, rate);
    for (int start = 0; start < settle + measure; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = 0.25f * (float) std::sin (2.0 * pi * f * (start + i) / rate);
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
        run (buf);
        for (int i = 0; i < block; ++i)
            if (start + i >= settle && start + i < settle + measure)
                dft.add (start + i, buf.getSample (0, i));
    }
    return toDb (std::abs (dft.amplitude()) / 0.25);
}

/** Runs the strip on the first channels of buf (in place). */
inline void runStrip (DrumBrainProcessor& strip, juce::AudioBuffer<float>& buf)
{
    const int n = buf.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
        strip.renderBuffer.copyFrom (ch, 0, buf, ch, 0, n);
    juce::dsp::AudioBlock<float> block (strip.renderBuffer);
    auto part = block.getSubBlock (0, (size_t) n);
    strip.process (juce::dsp::ProcessContextReplacing<float> (part));
    for (int ch = 0; ch < 2; ++ch)
        buf.copyFrom (ch, 0, strip.renderBuffer, ch, 0, n);
}

/** Sends every property of a tree (and of its children) to a listener, as the kit loader does. */
inline void sendAll (juce::ValueTree::Listener& l, juce::ValueTree t)
{
    for (int i = 0; i < t.getNumProperties(); ++i)
        l.valueTreePropertyChanged (t, t.getPropertyName (i));
    for (auto child : t)
        sendAll (l, child);
}

/** Sets one property of a tree, no undo. */
inline void setTreeProperty (juce::ValueTree t, const char* key, juce::var v) { t.setProperty (key, v, nullptr); }

/** Sets one property of a tree and tells the listener, as the tree's own notification would. */
inline void sendSetting (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
{
    t.setProperty (key, v, nullptr);
    l.valueTreePropertyChanged (t, key);
}

/** Every effect on at the benchmark groove's settings: compressor at -20 dB, the third EQ band at
    +6 dB, reverb mix 30 %, every dynamics stage on, the rest at defaults. */
inline void configureGrooveEffects (DrumBrainProcessor& s)
{
    sendSetting (s.compProcessor, s.compProcessor.tree, "threshold", -20.0);
    sendSetting (s.eqProcessor, s.eqProcessor.tree.getChild (2), "gain", 6.0);
    sendSetting (s.verbProcessor, s.verbProcessor.tree, "mix", 30.0);
    for (auto key : { "powerTape", "powerLimiter", "powerTransient", "powerClipper" })
        sendSetting (s.dynProcessor, s.dynProcessor.tree, key, true);
    s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = true;
}

/** Every effect on with audible settings, written into the strip's own trees. */
inline void configureEveryEffect (DrumBrainProcessor& s)
{
    auto& c = s.compProcessor.tree;
    setTreeProperty (c, "threshold", -24.0); setTreeProperty (c, "ratio", 6.0); setTreeProperty (c, "attack", 5.0); setTreeProperty (c, "release", 80.0);
    setTreeProperty (c, "makeup", 3.0); setTreeProperty (c, "mix", 80.0);
    auto band3 = s.eqProcessor.tree.getChild (2);
    setTreeProperty (band3, "gain", 9.0); setTreeProperty (band3, "frequency", 900.0); setTreeProperty (band3, "q", 1.5);
    auto& v = s.verbProcessor.tree;
    setTreeProperty (v, "mix", 35.0); setTreeProperty (v, "decay", 60.0); setTreeProperty (v, "mode", 3); setTreeProperty (v, "predelay", 5.0);
    auto& d = s.dynProcessor.tree;
    setTreeProperty (d, "powerTape", true); setTreeProperty (d, "powerLimiter", true); setTreeProperty (d, "powerTransient", true); setTreeProperty (d, "powerClipper", true);
    setTreeProperty (d, "gain", 8.0); setTreeProperty (d, "input", 6.0); setTreeProperty (d, "ceiling", -3.0); setTreeProperty (d, "attack", 4.0); setTreeProperty (d, "level", -2.0);

    sendAll (s.compProcessor, c);
    sendAll (s.eqProcessor, s.eqProcessor.tree);
    sendAll (s.verbProcessor, v);
    sendAll (s.dynProcessor, d);
    s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = true;
}
} // namespace vantrel::test
