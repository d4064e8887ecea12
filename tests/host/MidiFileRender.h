// Offline bounce of a standard MIDI file through a hosted plug-in into a WAV file.
#pragma once

#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vantrel::host
{
/** How a bounce runs and what it writes. */
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 128;
    double tailSeconds = 2.0;     // rendered after the last event
    int bitsPerSample = 24;       // 16, 24 or 32 (32 writes IEEE float)
    bool allBuses = false;        // enable every output bus and write all their channels
    bool nonRealtime = false;     // render as a DAW's export does (VST3 process mode kOffline)
};

/** Reads a standard MIDI file: every track merged into one sequence of channel
    messages (meta events dropped), timestamps in seconds through the file's tempo
    map. bpm receives the file's first tempo (120 when it has none). [any] */
juce::Result readMidiFile (const juce::File& file, juce::MidiMessageSequence& events, double& bpm);

/** The events with their timestamps turned from seconds into sample positions,
    rounded to the nearest sample. [any] */
juce::MidiMessageSequence toSamplePositions (const juce::MidiMessageSequence& events, double sampleRate);

/** Prepares the host with the settings (the rendering mode among them) and renders the events plus the tail.
    Returns the main bus, or every enabled output channel with allBuses. [message] */
juce::AudioBuffer<float> renderSequence (PluginHost& host, const juce::MidiMessageSequence& events,
                                         double bpm, const RenderSettings& settings);

/** Writes a buffer as a WAV file, replacing any file of that name. [any] */
juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                       double sampleRate, int bitsPerSample);

/** Reads a MIDI file, renders it through the loaded plug-in and writes the WAV. [message] */
juce::Result renderMidiFileToWav (PluginHost& host, const juce::File& midiFile,
                                  const juce::File& wavFile, const RenderSettings& settings);
} // namespace vantrel::host
