// Pattern files and a recorder of external drags, for the pattern page's tests.
#pragma once

#include "editor/EditorSeams.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace vantrel::test
{
/** One hit of a pattern: note, velocity and time in ticks (480 per quarter note). */
struct Hit
{
    int note;
    int velocity;
    double tick;
};

/** A type-1 pattern: the tempo map (tempoMicros per quarter note) in the first track,
    the hits on channel 10 in the second, each a 60-tick note. */
inline juce::MidiFile typeOnePattern (const std::vector<Hit>& hits, int tempoMicros = 400000)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence conductor, drums;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicros), 0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    for (const auto& h : hits)
    {
        drums.addEvent (juce::MidiMessage::noteOn (10, h.note, (juce::uint8) h.velocity), h.tick);
        drums.addEvent (juce::MidiMessage::noteOff (10, h.note), h.tick + 60);
    }
    file.addTrack (conductor);
    file.addTrack (drums);
    return file;
}

/** Writes a MIDI file (creating the folders); returns the file. */
inline juce::File writeMidiFile (const juce::File& file, const juce::MidiFile& midi)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

/** Writes a small two-hit pattern (kick, snare). */
inline juce::File writePattern (const juce::File& file)
{
    return writeMidiFile (file, typeOnePattern ({ { 36, 100, 0 }, { 38, 110, 480 } }));
}

/** Reads a whole MIDI file; false unless every byte belongs to one standard MIDI file. */
inline bool readWholeMidiFile (const juce::File& file, juce::MidiFile& midi)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    juce::MemoryInputStream in (bytes, false);
    return midi.readFrom (in, true);
}

/** Note numbers of the note-ons of every track, in order. */
inline std::vector<int> noteOnsOf (const juce::MidiFile& midi)
{
    std::vector<int> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn())
                notes.push_back (e->message.getNoteNumber());
    return notes;
}

inline int tempoEventsOf (const juce::MidiFile& midi)
{
    int n = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (auto* e : *midi.getTrack (t))
            n += e->message.isTempoMetaEvent() ? 1 : 0;
    return n;
}

/** Records external drags instead of starting them; `accept` says what the framework answers. */
struct RecordedDrags
{
    struct Drag
    {
        juce::StringArray files;
        bool canMoveFiles;
        juce::Component* source;
        std::function<void()> onFinished;
    };
    std::vector<Drag> drags;
    bool accept = true;
    /** Runs during the call, before it returns (as a framework ending a drag at once could). */
    bool finishInsideTheCall = false;

    RecordedDrags()
    {
        previous = EditorSeams::setExternalDragPresenter (
            [this] (const juce::StringArray& files, bool canMove, juce::Component* source, std::function<void()> done)
            {
                drags.push_back ({ files, canMove, source, done });
                if (accept && finishInsideTheCall && done)
                    done();
                return accept;
            });
    }
    ~RecordedDrags() { EditorSeams::setExternalDragPresenter (std::move (previous)); }

    /** Ends the last started drag, as the framework does when the button is released. */
    void finishLast()
    {
        if (! drags.empty() && drags.back().onFinished)
            drags.back().onFinished();
    }

private:
    EditorSeams::ExternalDragPresenter previous;
};

/** A mouse event on c; `dragged` says the mouse moved far enough since the press. */
inline juce::MouseEvent pointerEvent (juce::Component& c, juce::Point<float> position, bool dragged, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { 5.0f, 5.0f }, now, clicks, dragged);
}
} // namespace vantrel::test
