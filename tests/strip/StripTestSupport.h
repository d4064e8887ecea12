#pragma once

#include "effects/DrumBrainProcessor.h"

#include <cmath>
#include <vector>

namespace vantrel::test
{
inline juce::dsp::ProcessSpec stripSpec (double rate = 48000.0, int block = 256) { return { rate, (juce::uint32) block, 2 }; }

/** Gain of a steady sine at f through `run`, by projecting the settled output onto sine and cosine. */
template <typename Run>
double sineGainDb (double f, double rate, Run&& run, int block = 256)
{
    const int settle = (int) rate / 2, measure = (int) (std::round (rate / f) * std::max (1.0, std::floor (f / 20.0)));
    juce::AudioBuffer<float> buf (2, block);
    double s = 0, c = 0, ss = 0;
    long n = 0;
    for (int start = 0; start < settle + measure; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (start + i) / rate);
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
        run (buf);
        for (int i = 0; i < block; ++i)
        {
            const long k = start + i;
            if (k < settle || k >= settle + measure)
                continue;
            const double ph = 2.0 * juce::MathConstants<double>::pi * f * (double) k / rate;
            s += buf.getSample (0, i) * std::sin (ph);
            c += buf.getSample (0, i) * std::cos (ph);
            ss += std::sin (ph) * std::sin (ph);
            ++n;
        }
    }
    const double amp = std::sqrt (s * s + c * c) / ss;
    return 20.0 * std::log10 (amp / 0.25);
}

inline bool finite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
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
} // namespace vantrel::test
