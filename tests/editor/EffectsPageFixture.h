// Helpers of the effects and mixer page tests: drums of a chosen sound, a panel bound
// to a live effect processor's tree, clicks, wheel turns and measurements of a hit.
#pragma once

#include "EditorFixture.h"
#include "editor/EffectsPage.h"
#include "editor/MixerView.h"
#include "tests/support/SamplerTestAccess.h"

#include <cmath>
#include <vector>

namespace vantrel::test
{
/** One single-sample drum per name and note; every sample a sine of `hz` at `amplitude`
    (of full scale) lasting `frames` frames, or a constant when hz is 0. */
inline std::vector<TestRecord> toneDrums (const std::vector<std::pair<juce::String, int>>& drums, double hz = 500.0,
                                          double amplitude = 0.5, int frames = 16384)
{
    std::vector<TestRecord> records;
    for (auto& [name, note] : drums)
    {
        auto a = KitFileBuilder::articulation (name, note, 1, frames);
        a.samples[0].value = [hz, amplitude] (int, int i)
        {
            const double v = hz > 0.0 ? std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0) : 1.0;
            return (int) std::lround (v * amplitude * 32767.0);
        };
        records.push_back (TestRecord { { a } });
    }
    return records;
}

/** A mouse event at a chosen time (wheel events with equal times count once). */
inline juce::MouseEvent timedEvent (juce::Component& c, juce::Point<float> position, juce::Time time,
                                    juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, position,
                             time, 1, false);
}

/** A wheel turn of deltaY (deltaX 0), not reversed. */
inline juce::MouseWheelDetails wheelOf (float deltaY)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

/** Runs the message loop long enough for asynchronous knob notifications to arrive. */
inline void settle()
{
    pumpMessages (30);
}

/** The strip of the drum with that name; null when none. */
inline Mixer* stripNamed (MainComponent& m, const juce::String& name)
{
    for (auto* s : m.mixerView.strips)
        if (s->name == name)
            return s;
    return nullptr;
}

/** Clicks a strip's own surface (outside its output box): selects it. */
inline void clickStrip (Mixer& strip)
{
    strip.mouseUp (mouseEvent (strip, juce::ModifierKeys(), { 60.0f, 15.0f }));
}

/** Clicks a strip's output box. */
inline void clickOutputBox (Mixer& strip)
{
    strip.mouseUp (mouseEvent (strip, juce::ModifierKeys(), strip.outputArea.getCentre().toFloat()));
}

/** Clicks a button the way the mouse does (state changes, toggle, click callback). */
inline void click (juce::Button& b)
{
    b.triggerClick();
    pumpMessages (20);
}

/** Amplitude of the component at hz in channel 0 of a buffer, over [start, start + length):
    projection onto sine and cosine (a one-bin DFT). */
inline double amplitudeAt (const juce::AudioBuffer<float>& b, double hz, double rate, int start, int length)
{
    double s = 0.0, c = 0.0;
    const float* x = b.getReadPointer (0);
    for (int i = start; i < start + length; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * i / rate;
        s += x[i] * std::sin (phase);
        c += x[i] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / length;
}

/** One hit of `note` through the processor (block by block), the main bus's first two
    channels collected; every drum draws from a generator seeded with `seed`, so two
    hits differ only by what the settings do. */
inline juce::AudioBuffer<float> renderHit (GorsettAudioProcessor& p, int note, int blocks = 32, juce::int64 seed = 7)
{
    static juce::Random random;
    random.setSeed (seed);
    {
        const juce::ScopedLock sl (SamplerTestAccess (p.sampler).drumListLock);
        for (auto* d : SamplerTestAccess (p.sampler).drums)
            d->randomSource = &random;
    }

    const int n = 512;
    juce::AudioBuffer<float> out (2, n * blocks);
    out.clear();
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, block * n, buffer, c, 0, n);
    }
    return out;
}

/** Plays silence until the effects have forgotten the last hit. */
inline void flush (GorsettAudioProcessor& p, int blocks = 200)
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }
}

/** The largest difference between two buffers' first channel. */
inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
        worst = juce::jmax (worst, std::abs (a.getSample (0, i) - b.getSample (0, i)));
    return worst;
}
} // namespace vantrel::test
