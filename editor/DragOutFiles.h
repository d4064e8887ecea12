// Where the pattern page puts the MIDI files it hands to the host by drag and drop.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace DragOutFiles
{
/** The plug-in's own folder inside the temporary folder, "vantrel-drag-<uid>": created
    owner-only (0700) when missing, and used only when it is a real folder (not a link)
    owned by this user with no rights for others. When that name is taken by anything
    else, a new folder of a unique name is made instead. None (an empty file) when no
    folder can be had. [message] */
juce::File privateFolder();

/** True when the file holds at least one note-on. [any] */
bool containsNotes (const juce::MidiFile& midi);

/** Writes midi as a type-1 standard MIDI file named fileName into privateFolder():
    to a new hidden file first, then renamed over an earlier file of that name, so a
    host still reading the earlier one keeps it whole. Returns the file, or none when
    the name is not a plain file name or the write failed. [message] */
juce::File write (const juce::MidiFile& midi, const juce::String& fileName);
} // namespace DragOutFiles
