// The factory kit's level in the default state, through the host: a dense groove (1,028
// notes a minute over every articulation of the kit) peaks about 4 dB below full scale,
// a drum's hit at velocity 127 stays below -6 dBFS, and no hit comes near full scale.
#include "HostTestSupport.h"
#include "MidiFileRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
constexpr double levelRate = 48000.0;

/** The kit's General MIDI notes: kick, snare, toms, closed, pedal and open hi-hat, crash,
    crash choke, ride, ride bell. */
const int kitNotes[] = { 35, 38, 45, 43, 42, 44, 46, 49, 54, 51, 53 };

/** The groove, one minute at 120 bpm repeated `minutes` times, written as a standard MIDI
    file. Each minute is 30 bars on a sixteenth grid: sixteenth hi-hats (open on the "and"
    of 2 and 4), the pedal on 2 and 4, kick, backbeat and ghost snares, ride on the beats
    with the bell between, a tom fill every fourth bar, a crash every fourth bar and two
    chokes: 1,028 notes. Before the kit's level was raised, this minute measured about as a
    dense groove did then (peak -8 to -9 dBFS, RMS -28.4 dBFS). Returns the notes of a minute. */
int writeDenseGroove (const juce::File& file, int minutes)
{
    constexpr int ppq = 480, sixteenth = ppq / 4;
    juce::MidiMessageSequence track;
    int notes = 0;
    auto hit = [&] (int bar, int step, int note, int velocity)
    {
        const double tick = (bar * 16 + step) * sixteenth;
        track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), tick);
        track.addEvent (juce::MidiMessage::noteOff (10, note), tick + sixteenth / 2);
        ++notes;
    };
    for (int bar = 0; bar < 30 * minutes; ++bar)
    {
        const int barOfMinute = bar % 30;
        for (int step = 0; step < 16; ++step)
            hit (bar, step, step == 6 || step == 14 ? 46 : 42, step % 4 == 0 ? 120 : 96);
        for (int step : { 4, 12 })
            hit (bar, step, 44, 100);
        for (int step : { 0, 3, 8, 10 })
            hit (bar, step, 35, 127);
        for (int step : { 4, 12 })
            hit (bar, step, 38, 127);
        for (int step : { 7, 9, 15 })
            hit (bar, step, 38, 60);
        for (int step : { 0, 4, 8, 12 })
            hit (bar, step, 51, 115);
        for (int step : { 2, 10 })
            hit (bar, step, 53, 120);
        if (barOfMinute % 4 == 3)
            for (int step : { 12, 13, 14, 15 })
                hit (bar, step, step < 14 ? 45 : 43, 104 + 7 * (step - 12));
        if (barOfMinute % 4 == 0)
            hit (bar, 0, 49, 127);
        if (barOfMinute == 14 || barOfMinute == 29)
            hit (bar, 15, 54, 110);
    }
    track.updateMatchedPairs();

    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    EXPECT_TRUE (writeMidiFile (file, ppq, { &tempo, &track }));
    return notes / minutes;
}

/** Every note of the kit at velocity 127, `times` each, three seconds apart. */
void writeSingleHits (const juce::File& file, int times)
{
    constexpr int ppq = 480; // a quarter note is 0.5 s at 120 bpm: three seconds are 6 quarters
    juce::MidiMessageSequence track;
    int slot = 0;
    for (int t = 0; t < times; ++t)
        for (int note : kitNotes)
        {
            const double tick = slot++ * 6 * ppq;
            track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), tick);
            track.addEvent (juce::MidiMessage::noteOff (10, note), tick + ppq);
        }
    track.updateMatchedPairs();
    EXPECT_TRUE (writeMidiFile (file, ppq, { &track }));
}

juce::AudioBuffer<float> renderFile (const juce::File& midiFile)
{
    PluginHost host;
    EXPECT_TRUE (host.load (vantrelBundle(), levelRate, 128).wasOk());
    juce::MidiMessageSequence events;
    double bpm = 120.0;
    EXPECT_TRUE (readMidiFile (midiFile, events, bpm).wasOk());
    RenderSettings settings;
    settings.sampleRate = levelRate;
    settings.tailSeconds = 1.0;
    settings.nonRealtime = true;
    auto audio = renderSequence (host, events, bpm, settings);
    EXPECT_TRUE (allFinite (audio));
    return audio;
}

double dBFS (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-10)); }
} // namespace

TEST (KitLevel, ADenseGroovePeaksAboutFourDecibelsBelowFullScaleAndNoDrumsHitAboveMinusSix)
{
    ScopedFreshHome fresh; // the default state of a first start
    const auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("level-", {}, false);
    ASSERT_TRUE (folder.createDirectory());

    // Every hit blends its samples at random, so the peak of one minute varies by a decibel
    // from run to run; three minutes of the groove give its peak.
    constexpr int minutes = 3;
    const auto grooveFile = folder.getChildFile ("dense-groove.mid");
    ASSERT_EQ (writeDenseGroove (grooveFile, minutes), 1028);
    const auto groove = renderFile (grooveFile);
    const int length = (int) (60.0 * minutes * levelRate);
    ASSERT_GE (groove.getNumSamples(), length);
    const double groovePeak = dBFS (peak (groove, { 0, 2 }));
    const double grooveRms = dBFS (rms (groove, { 0, 2 }, 0, length));

    // Each drum at velocity 127, eight times: a drum's hit is the median of its eight, each of
    // which drew its own blend; no single one of them comes near full scale.
    const auto hitsFile = folder.getChildFile ("single-hits.mid");
    constexpr int times = 8;
    writeSingleHits (hitsFile, times);
    const auto hits = renderFile (hitsFile);
    double loudestDrum = -200.0, loudestHit = -200.0;
    juce::String perNote;
    for (int i = 0; i < (int) std::size (kitNotes); ++i)
    {
        std::vector<double> peaks;
        for (int t = 0; t < times; ++t)
        {
            const int start = (int) ((t * (int) std::size (kitNotes) + i) * 3.0 * levelRate);
            peaks.push_back (dBFS (peak (hits, { 0, 2 }, start, (int) (0.5 * levelRate))));
        }
        std::sort (peaks.begin(), peaks.end());
        const double median = 0.5 * (peaks[times / 2 - 1] + peaks[times / 2]);
        perNote << kitNotes[i] << ": " << juce::String (median, 1) << " (" << juce::String (peaks.back(), 1) << ")  ";
        loudestDrum = std::max (loudestDrum, median);
        loudestHit = std::max (loudestHit, peaks.back());
    }

    std::printf ("dense groove (%d minutes): peak %.1f dBFS, RMS %.1f dBFS; hit at velocity 127, loudest drum %.1f dBFS, "
                 "loudest single hit %.1f dBFS\nper note, median (loudest) of %d: %s\n",
                 minutes, groovePeak, grooveRms, loudestDrum, loudestHit, times, perNote.toRawUTF8());
    EXPECT_NEAR (groovePeak, -4.0, 1.5);
    EXPECT_LE (loudestDrum, -6.0);
    EXPECT_LE (loudestHit, -3.0);
}
