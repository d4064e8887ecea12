/*
 * Implements the test helpers: the artefact paths come from build-time macros, and the process
 * temp root lives in one function-local static that main sets before any test runs.
 * ScopedFreshHome swaps HOME for its lifetime. Every audio measurement goes through forEachSample,
 * which clips the requested channels and samples to the buffer, so out-of-range requests read less
 * rather than past the end. runProgram runs a child through a shell so that crashes show up in the
 * exit code.
 */
#include "HostTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vantrel::hosttest
{
namespace
{
// Empty until setProcessTempRoot is called, so processTempRoot returns juce::File() before then;
// ScopedFreshHome checks for that.
juce::File& tempRoot()
{
    static juce::File root;
    return root;
}

template <typename Function>
void forEachSample (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, int start, int length,
                    Function&& function)
{
    // A length of -1 means up to the end: 144000 samples, start 48000 and length -1 covers [48000,
    // 144000).
    if (length < 0)
        length = audio.getNumSamples() - start;

    // Clipping both ranges means that asking for channels {0, 2} of a mono buffer reads only
    // channel 0, and a window past the end reads nothing.
    const auto channelRange = channels.getIntersectionWith ({ 0, audio.getNumChannels() });
    const auto sampleRange = juce::Range<int> (start, start + length).getIntersectionWith ({ 0, audio.getNumSamples() });

    // Channels are visited one after another, so the same index i comes back once per channel;
    // callers must not treat the first callback as the earliest sample.
    for (int channel = channelRange.getStart(); channel < channelRange.getEnd(); ++channel)
    {
        const auto* data = audio.getReadPointer (channel);

        for (int i = sampleRange.getStart(); i < sampleRange.getEnd(); ++i)
            function (i, data[i]);
    }
}
} // namespace

juce::File vantrelBundle()             { return juce::File (VANTREL_VST3_BUNDLE); }
juce::File testHostProgram()           { return juce::File (VANTREL_TEST_HOST_PROGRAM); }
juce::File factoryKitSource()          { return juce::File (VANTREL_FACTORY_KIT_FILE); }
juce::File processTempRoot()           { return tempRoot(); }
void setProcessTempRoot (const juce::File& root) { tempRoot() = root; }

ScopedFreshHome::ScopedFreshHome()
{
    // An unset HOME is kept as an empty string and restored as such.
    oldHome = juce::String::fromUTF8 (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
    // Falls back to the system temp folder when main has not set a root.
    auto base = processTempRoot() != juce::File() ? processTempRoot() : juce::File::getSpecialLocation (juce::File::tempDirectory);
    homeDir = base.getNonexistentChildFile ("home-", {}, false);
    homeDir.createDirectory();
    // Each instance gets a new unique "home-" folder, so one test's files never show up in
    // another.
    setenv ("HOME", homeDir.getFullPathName().toRawUTF8(), 1);
}

ScopedFreshHome::~ScopedFreshHome()
{
    setenv ("HOME", oldHome.toRawUTF8(), 1);
}

bool writeMidiFile (const juce::File& file, int ticksPerQuarterNote,
                    std::initializer_list<const juce::MidiMessageSequence*> tracks)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarterNote);
    for (const auto* track : tracks)
        midi.addTrack (*track);
    // A file stream appends to an existing file: start from none.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out);
}

juce::MidiMessage noteOn (int note, int velocity)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}

juce::MidiMessage noteOff (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    bool finite = true;
    // Visits every sample with no early exit; any NaN or infinity on any channel makes the result
    // false.
    forEachSample (audio, { 0, audio.getNumChannels() }, 0, -1, [&] (int, float v) { finite = finite && std::isfinite (v); });
    return finite;
}

float peak (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, int start, int length)
{
    float result = 0.0f;
    forEachSample (audio, channels, start, length, [&] (int, float v) { result = juce::jmax (result, std::abs (v)); });
    return result;
}

double rms (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, int start, int length)
{
    double sum = 0.0;
    long long count = 0;
    forEachSample (audio, channels, start, length, [&] (int, float v) { sum += (double) v * v; ++count; });
    // An empty or fully clipped range gives 0 rather than dividing by zero.
    return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
}

int firstSampleAbove (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, float threshold)
{
    int first = -1;
    forEachSample (audio, channels, 0, -1, [&] (int i, float v)
    {
        // The index test is needed because a later channel can cross the threshold at an earlier
        // index than the channels before it.
        if (std::abs (v) > threshold && (first < 0 || i < first))
            first = i;
    });
    return first;
}

int lastSampleAbove (const juce::AudioBuffer<float>& audio, juce::Range<int> channels, float threshold)
{
    int last = -1;
    forEachSample (audio, channels, 0, -1, [&] (int i, float v)
    {
        if (std::abs (v) > threshold)
            last = juce::jmax (last, i);
    });
    return last;
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream, and with true it also deletes the stream when
    // opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    // The length is cast to int below, so longer files are refused here.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    sampleRate = reader->sampleRate;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
}

int runProgram (const juce::StringArray& arguments, juce::String& output, int timeoutMs)
{
    // Through a shell, so that a program killed by a signal shows as exit code
    // 128 + signal (ChildProcess alone reports a crash as exit code 0).
    juce::StringArray command { "/bin/sh", "-c", "\"$@\"; exit $?", "sh" };
    // "sh" fills $0, so the arguments become "$@" and run as one command without being split again
    // by the shell.
    command.addArray (arguments);
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    // The programs under test write far less than a pipe holds, so waiting first cannot block them.
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        // A timed-out child is killed and its partial output is dropped.
        process.kill();
        output = "timed out";
        return -1;
    }

    output = process.readAllProcessOutput();
    // When the child was killed by a signal, the shell turns that into 128 + signal.
    return (int) process.getExitCode();
}
} // namespace vantrel::hosttest
