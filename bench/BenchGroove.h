// The dense groove the engine benchmarks play: 16th hi-hats, kick and snare patterns, a tom
// fill every 8 bars, crashes and ride, at 120 bpm.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** `bars` bars of the groove (120 make four minutes), the same notes on every call. [any] */
inline juce::MidiMessageSequence denseGroove (int bars)
{
    juce::MidiMessageSequence seq;
    const double sixteenth = 60.0 / 120.0 / 4.0;
    juce::Random r (42);
    auto hit = [&] (double t, int note, float vel) { seq.addEvent (juce::MidiMessage::noteOn (1, note, vel), t); };

    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < 16; ++step)
        {
            const double t = (bar * 16 + step) * sixteenth;
            const bool fill = bar % 8 == 7 && step >= 8;
            hit (t, step % 8 == 6 ? 46 : 42, 0.45f + 0.4f * (step % 4 == 0) + 0.1f * r.nextFloat());
            if (step == 0 || step == 10 || (step == 7 && bar % 2 == 1))
                hit (t, 35, 0.9f);
            if ((step == 4 || step == 12) && ! fill)
                hit (t, 38, 0.85f + 0.1f * r.nextFloat());
            if (fill)
                hit (t, step < 12 ? 45 : 43, 0.7f + 0.3f * r.nextFloat());
            if (step == 0 && bar % 8 == 0)
                hit (t, 49, 1.0f);
            if (step % 2 == 0 && bar % 16 >= 8)
                hit (t, 51, 0.6f);
        }
    seq.sort();
    return seq;
}
