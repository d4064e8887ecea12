#include "PatternFile.h"
#include "RegularFile.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <vector>

namespace PatternFile
{
namespace
{
/** A track of a file changed in place, as the framework's own conversions do: the file
    made it and owns it; it hands out only a const pointer. */
juce::MidiMessageSequence& mutableTrack (juce::MidiFile& midi, int index)
{
    return *const_cast<juce::MidiMessageSequence*> (midi.getTrack (index));
}
} // namespace

bool parse (const void* data, size_t size, juce::MidiFile& midi, bool* overBudget)
{
    midi.clear();
    if (overBudget != nullptr)
        *overBudget = data != nullptr && (juce::int64) size > maxBytes;
    if (data == nullptr || (juce::int64) size > maxBytes)
        return false;

    juce::MemoryInputStream in (data, size, false);
    if (! midi.readFrom (in, false))
    {
        midi.clear();
        return false;
    }

    int events = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        events += track->getNumEvents();
        // The reader sorts every track in time, so its last event is its latest.
        if (events > maxEvents || ! (track->getEndTime() <= maxTick))
        {
            if (overBudget != nullptr)
                *overBudget = events > maxEvents;
            midi.clear();
            return false;
        }
    }

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        auto& track = mutableTrack (midi, t);
        dropMalformedEvents (track);
        matchNoteOffs (track);
    }
    return true;
}

bool read (const juce::File& file, juce::MidiFile& midi, bool* overBudget)
{
    midi.clear();
    juce::MemoryBlock bytes;
    if (RegularFile::readWhole (file, maxBytes, bytes))
        return parse (bytes.getData(), bytes.getSize(), midi, overBudget);

    // Refused unread: only a regular file's size says why (a FIFO is never opened).
    if (overBudget != nullptr)
        *overBudget = RegularFile::isRegular (file) && file.getSize() > maxBytes;
    return false;
}

bool isMalformed (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    if (size <= 0 || bytes[0] >= 0xf0)
        return false; // system exclusive and meta events carry their own length
    if (size != juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]))
        return true;
    for (int i = 1; i < size; ++i)
        if (bytes[i] >= 0x80)
            return true;
    return false;
}

void dropMalformedEvents (juce::MidiMessageSequence& track)
{
    bool any = false;
    for (const auto* event : track)
        any = any || isMalformed (event->message);
    if (! any)
        return;

    juce::MidiMessageSequence kept;
    for (const auto* event : track)
        if (! isMalformed (event->message))
            kept.addEvent (event->message);
    track.swapWith (kept);
}

void matchNoteOffs (juce::MidiMessageSequence& track)
{
    // One flag per channel and note: a note-on of it is sounding.
    std::array<std::bitset<128>, 16> sounding {};
    juce::MidiMessageSequence result;
    bool added = false;
    for (const auto* event : track)
    {
        const auto& message = event->message;
        if (message.isNoteOn())
        {
            const int channel = message.getChannel(), note = message.getNoteNumber();
            auto& notes = sounding[(size_t) (channel - 1)];
            if (notes.test ((size_t) note))
            {
                result.addEvent (juce::MidiMessage::noteOff (channel, note).withTimeStamp (message.getTimeStamp()));
                added = true;
            }
            notes.set ((size_t) note);
        }
        else if (message.isNoteOff())
        {
            sounding[(size_t) (message.getChannel() - 1)][(size_t) message.getNoteNumber()] = false;
        }
        result.addEvent (message);
    }
    if (added)
        track.swapWith (result);
}

bool isWritable (const juce::MidiFile& midi)
{
    int events = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* event : *midi.getTrack (t))
        {
            const double tick = event->message.getTimeStamp();
            if (! (tick >= 0.0 && tick <= maxTick) || ++events > 2 * maxEvents)
                return false;
        }
    }
    return true;
}

juce::Range<int> eventsBetween (const juce::MidiMessageSequence& track, double from, double to) noexcept
{
    const auto firstAt = [&track] (double time)
    {
        const auto* found = std::partition_point (track.begin(), track.end(), [time] (const auto* event)
                                                  { return event->message.getTimeStamp() < time; });
        return (int) (found - track.begin());
    };
    const int first = firstAt (from);
    return { first, juce::jmax (first, firstAt (to)) };
}

void convertTicksToSeconds (juce::MidiFile& midi)
{
    const int timeFormat = midi.getTimeFormat();
    if (timeFormat <= 0)
    {
        // Frame-based timing does not look at the tempo map: one pass already.
        midi.convertTimestampTicksToSeconds();
        return;
    }

    // The tempo map as the framework builds it: tempo events of every track, then time
    // signatures, each in track order, kept in that order at equal times.
    struct Point
    {
        double tick;
        bool isTempo;
        double secondsPerQuarter;
    };
    std::vector<Point> map;
    for (bool tempo : { true, false })
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* event : *midi.getTrack (t))
            {
                const auto& m = event->message;
                if (tempo ? m.isTempoMetaEvent() : m.isTimeSignatureMetaEvent())
                    map.push_back ({ m.getTimeStamp(), tempo, tempo ? m.getTempoSecondsPerQuarterNote() : 0.0 });
            }
    std::stable_sort (map.begin(), map.end(), [] (const Point& a, const Point& b)
                      { return a.tick < b.tick; });

    const double tickLength = 1.0 / (timeFormat & 0x7fff);
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // Walks the map along the track: what the framework sums again for every event,
        // in the same order, so the sums come out the same.
        double lastTick = 0.0, corrected = 0.0, secondsPerTick = 0.5 * tickLength;
        size_t next = 0;
        for (auto* event : mutableTrack (midi, t))
        {
            const double tick = event->message.getTimeStamp();
            while (next < map.size() && map[next].tick < tick)
            {
                const double at = map[next].tick;
                corrected += (at - lastTick) * secondsPerTick;
                lastTick = at;
                for (; next < map.size() && map[next].tick == at; ++next)
                    if (map[next].isTempo)
                        secondsPerTick = tickLength * map[next].secondsPerQuarter;
            }
            event->message.setTimeStamp (corrected + (tick - lastTick) * secondsPerTick);
        }
    }
}
} // namespace PatternFile
