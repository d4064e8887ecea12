// Helpers of the end-to-end tests: where the built artefacts lie, fresh home
// folders, and measurements on rendered audio.
#pragma once

#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vantrel::hosttest
{
/** The built Vantrel.vst3 bundle. */
juce::File vantrelBundle();

/** The vantrel_test_host program. */
juce::File testHostProgram();

/** The factory kit the plug-in embeds, as it lies in the source tree. */
juce::File factoryKitSource();

/** The fresh folder this test process runs in (HOME and TMPDIR lie below it). */
juce::File processTempRoot();
void setProcessTempRoot (const juce::File& root);

/** Points HOME at a new empty folder while alive, then restores it. */
class ScopedFreshHome
{
public:
    ScopedFreshHome();
    ~ScopedFreshHome();
    juce::File home() const { return homeDir; }

private:
    juce::File homeDir;
    juce::String oldHome;
};

/** A note-on message on channel 1 with a MIDI velocity 1..127. */
juce::MidiMessage noteOn (int note, int velocity);
juce::MidiMessage noteOff (int note);

/** Audio measurements over channels [channels) and samples [start, start + length). */
bool allFinite (const juce::AudioBuffer<float>& audio);
float peak (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, int start = 0, int length = -1);
double rms (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, int start = 0, int length = -1);
/** First sample index whose magnitude on any of the channels exceeds threshold, or -1. */
int firstSampleAbove (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, float threshold);
/** Last sample index whose magnitude on any of the channels exceeds threshold, or -1. */
int lastSampleAbove (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, float threshold);

/** Writes a standard MIDI file of the tracks (in ticks of ticksPerQuarterNote) in place of
    any file of that name; false when it cannot be written. */
bool writeMidiFile (const juce::File& file, int ticksPerQuarterNote,
                    std::initializer_list<const juce::MidiMessageSequence*> tracks);

/** Reads a WAV file completely; returns false when it cannot be read. */
bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate);

/** Runs a program to its end with a time limit; returns its exit code (-1 when it
    could not start or timed out) and fills output with stdout and stderr. */
int runProgram (const juce::StringArray& arguments, juce::String& output, int timeoutMs = 60000);
} // namespace vantrel::hosttest
