/*
 * Turns a standard MIDI file into plug-in audio. readMidiFile gives non-meta events stamped in
 * seconds, sorted, plus the first positive tempo as bpm. toSamplePositions restamps those events
 * in samples, and renderSequence prepares the host, renders the events plus a tail and by default
 * keeps only the main output bus. writeWav replaces the target file with a 16, 24 or 32-bit WAV.
 * renderMidiFileToWav checks the settings and chains the three steps, returning the first failure.
 */
#include "MidiFileRender.h"

#include <cmath>
#include <limits>

namespace vantrel::host
{
juce::Result readMidiFile (const juce::File& file, juce::MidiMessageSequence& events, double& bpm)
{
    // Cleared first, so on a failed read the caller is left with no events and 120 bpm.
    events.clear();
    bpm = 120.0;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot open " + file.getFullPathName());

    juce::MidiFile midi;

    if (! midi.readFrom (stream))
        return juce::Result::fail ("not a standard MIDI file: " + file.getFullPathName());

    // From here on, timestamps are seconds that already follow the file's whole tempo map; bpm
    // below only records the first tempo for the transport.
    midi.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence tempoEvents;
    midi.findAllTempoEvents (tempoEvents);

    for (const auto* holder : tempoEvents)
    {
        const auto secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();

        // The first positive tempo wins: 500000 µs per quarter is 0.5 s, which gives 60 / 0.5 =
        // 120 bpm.
        if (secondsPerQuarter > 0.0)
        {
            bpm = 60.0 / secondsPerQuarter;
            break;
        }
    }

    // Tracks are merged and meta events dropped, so the sort below is needed to put them back in
    // time order.
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* holder : *midi.getTrack (track))
            if (! holder->message.isMetaEvent())
                events.addEvent (holder->message);

    events.sort();
    return juce::Result::ok();
}

juce::MidiMessageSequence toSamplePositions (const juce::MidiMessageSequence& events, double sampleRate)
{
    juce::MidiMessageSequence positioned;

    for (const auto* holder : events)
    {
        // Negative times clamp to 0; 1.25 s at 48000 Hz becomes sample 60000.
        const auto position = std::round (juce::jmax (0.0, holder->message.getTimeStamp()) * sampleRate);
        auto message = holder->message;
        // Keeps every position within int range even for very long inputs.
        message.setTimeStamp (juce::jmin (position, (double) std::numeric_limits<int>::max()));
        positioned.addEvent (message);
    }

    return positioned;
}

juce::AudioBuffer<float> renderSequence (PluginHost& host, const juce::MidiMessageSequence& events,
                                         double bpm, const RenderSettings& settings)
{
    if (settings.allBuses)
        host.enableAllBuses();

    // Before preparing: the mode reaches the plug-in through setupProcessing and every block.
    host.getInstance().setNonRealtime (settings.nonRealtime);
    host.prepare (settings.sampleRate, settings.blockSize);
    host.setTransport (bpm, true);
    // The transport starts at zero for every render.
    host.resetTransport();

    // A negative end time or tail counts as zero: events ending at 2.0 s with a 1.0 s tail at
    // 48000 Hz give 144000 samples.
    const auto endSeconds = juce::jmax (0.0, events.getEndTime()) + juce::jmax (0.0, settings.tailSeconds);
    const auto numSamples = (int) std::ceil (endSeconds * settings.sampleRate);
    auto rendered = host.render (numSamples, toSamplePositions (events, settings.sampleRate), settings.blockSize);

    if (settings.allBuses)
        return rendered;

    // Only the main bus's channels are copied out, in order, starting at that bus's first channel
    // in the rendered buffer.
    const auto mainBus = host.getOutputBusChannels (0);
    juce::AudioBuffer<float> main (mainBus.getLength(), rendered.getNumSamples());

    for (int channel = 0; channel < mainBus.getLength(); ++channel)
        main.copyFrom (channel, 0, rendered, mainBus.getStart() + channel, 0, rendered.getNumSamples());

    return main;
}

juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                       double sampleRate, int bitsPerSample)
{
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return juce::Result::fail ("bits per sample must be 16, 24 or 32");

    if (audio.getNumChannels() < 1)
        return juce::Result::fail ("nothing to write: no output channels");

    // A failure to create the folder is not checked here; it shows up when the stream fails to
    // open.
    file.getParentDirectory().createDirectory();

    // FileOutputStream appends to an existing file: start from an empty one.
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          bitsPerSample, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("the WAV writer refused the format");

    // Released only once the writer exists; if the writer could not be created, the unique_ptr
    // still owns and deletes the stream.
    stream.release(); // owned by the writer now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("write failed: " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result renderMidiFileToWav (PluginHost& host, const juce::File& midiFile,
                                  const juce::File& wavFile, const RenderSettings& settings)
{
    if (! host.isLoaded())
        return juce::Result::fail ("no plug-in loaded");

    // The negated comparison also rejects NaN, which fails every comparison.
    if (! (settings.sampleRate >= 8000.0 && settings.sampleRate <= 384000.0))
        return juce::Result::fail ("sample rate out of range (8000 to 384000)");

    if (settings.blockSize < 1 || settings.blockSize > 65536)
        return juce::Result::fail ("block size out of range (1 to 65536)");

    // Written the same way, so a NaN tail is rejected too.
    if (! (settings.tailSeconds >= 0.0 && settings.tailSeconds <= 600.0))
        return juce::Result::fail ("tail out of range (0 to 600 seconds)");

    juce::MidiMessageSequence events;
    double bpm = 120.0;
    const auto read = readMidiFile (midiFile, events, bpm);

    if (read.failed())
        return read;

    // This limit keeps the sample count within int: 3600 s plus a 600 s tail at 384000 Hz is
    // 1,612,800,000 samples, below 2,147,483,647.
    if (events.getEndTime() > 3600.0)
        return juce::Result::fail ("the MIDI file lasts more than an hour");

    // renderSequence prepares the host again, so an earlier render in the same host does not carry
    // over its setup.
    const auto audio = renderSequence (host, events, bpm, settings);
    return writeWav (wavFile, audio, settings.sampleRate, settings.bitsPerSample);
}
} // namespace vantrel::host
