#include "PatternFile.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

void GorsettAudioProcessor::mergePreviewEvents (int n, double rate)
{
    if (! playerRunning || ! (rate > 0.0) || playerMidiFile.getNumTracks() == 0)
        return;

    const double pos = (double) playerPosition;
    const auto* track = playerMidiFile.getTrack (0);
    if (track->getEndTime() <= pos)
        playerRunning = false;

    // The pattern is in time order: a search finds the block's events, however long it is.
    const auto inBlock = PatternFile::eventsBetween (*track, pos, pos + n / rate);
    for (int i = inBlock.getStart(); i < inBlock.getEnd(); ++i)
    {
        const auto& message = track->getEventPointer (i)->message;
        // Rounded to the nearest sample, ties to even, and kept inside the block.
        const int at = (int) std::nearbyint ((message.getTimeStamp() - pos) * rate);
        if (! addScratchEvent (message.getRawData(), message.getRawDataSize(), juce::jlimit (0, juce::jmax (0, n - 1), at)))
            break;
    }
    playerPosition = (float) (pos + n / rate);
}

namespace
{
using MidiEvent = const juce::MidiMessageSequence::MidiEventHolder*;

/** Every track's events in one time order, without tempo and end-of-track events; at
    equal times note-offs go first (as the framework's reader orders one track), else
    the tracks' own order is kept. `endOfTrack` gets the latest end-of-track time, -1
    when there is none. */
std::vector<MidiEvent> mergedTracks (const juce::MidiFile& source, double& endOfTrack)
{
    std::vector<MidiEvent> events;
    endOfTrack = -1.0;
    for (int t = 0; t < source.getNumTracks(); ++t)
        for (const auto* event : *source.getTrack (t))
        {
            const auto& message = event->message;
            if (message.isEndOfTrackMetaEvent())
                endOfTrack = juce::jmax (endOfTrack, message.getTimeStamp());
            else if (! message.isTempoMetaEvent())
                events.push_back (event);
        }

    std::stable_sort (events.begin(), events.end(), [] (MidiEvent a, MidiEvent b)
    {
        const double ta = a->message.getTimeStamp(), tb = b->message.getTimeStamp();
        if (ta != tb)
            return ta < tb;
        return a->message.isNoteOff() && ! b->message.isNoteOff();
    });
    return events;
}

bool hasNoteOn (const juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
            if (event->message.isNoteOn())
                return true;
    return false;
}
} // namespace

juce::MidiFile GorsettAudioProcessor::rewriteMidiTempoAndTime (const juce::MidiFile& source, double bpm,
                                                               bool addTempoEvent, bool foldKickSnare)
{
    juce::MidiFile result;
    const auto format = (short) source.getTimeFormat();
    result.setTicksPerQuarterNote (format > 0 ? format : 960);

    // Type-1 files keep the tempo map in one track and the notes in others: all are merged.
    double endOfTrack = -1.0;
    juce::MidiMessageSequence track;
    for (const auto* event : mergedTracks (source, endOfTrack))
    {
        auto message = event->message;
        if (message.isNoteOnOrOff())
        {
            int note = message.getNoteNumber();
            if (foldKickSnare)
                note = note == 36 ? 35 : (note == 40 ? 38 : note);
            // The map has rows for 0..126; a 127 stays as it is.
            if (juce::isPositiveAndBelow (note, juce::jmin (127, sampler.midiMap.size())))
                note = sampler.midiMap.getUnchecked (note)->remappedNote.load() & 127;
            message.setNoteNumber (note);
        }
        track.addEvent (message);
    }

    if (addTempoEvent)
    {
        const double microseconds = bpm > 0.0 ? std::trunc (60000000.0 / bpm) : 500000.0;
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) juce::jlimit (1.0, 16777215.0, microseconds)), 0.0);
    }

    // One end-of-track marker, last, so a pattern keeps its full length (a whole bar).
    if (endOfTrack >= 0.0 && (track.getNumEvents() == 0 || endOfTrack >= track.getEndTime()))
        track.addEvent (juce::MidiMessage::endOfTrack(), endOfTrack);

    result.addTrack (track);
    return result;
}

void GorsettAudioProcessor::playMidiFile (juce::File file, bool* overBudget)
{
    // A FIFO, a device, a file over the budget or a damaged one reads as empty.
    juce::MidiFile read;
    PatternFile::read (file, read, overBudget);

    auto pattern = rewriteMidiTempoAndTime (read, (double) hostTempo.load(), true, true);
    PatternFile::convertTicksToSeconds (pattern);

    // A file without a note gives no preview; it still ends the one running.
    const bool playable = hasNoteOn (pattern);
    {
        const juce::SpinLock::ScopedLockType lock (playerLock);
        if (playable)
        {
            std::swap (playerMidiFile, pattern);
            playerPosition = 0.0f;
        }
        playerRunning = playable;
    }
    // `pattern` now holds the previous one and is freed here, outside the lock.
}
