#pragma once

#include "GuardedString.h"

#include <juce_core/juce_core.h>
#include <atomic>

/** One row of the MIDI note map: which incoming note plays the sounds of a kit note. */
struct MidiMapInfo
{
    MidiMapInfo (int kit, int remapped, const juce::String& drum)
        : kitNote (kit), remappedNote (remapped), drumName (drum) {}

    int kitNote = 0;
    /** Written on the message thread, read on the audio thread. */
    std::atomic<int> remappedNote { 0 };
    /** Written by kit loads on the loader thread while the map page paints it. */
    GuardedString drumName { "---" };
};
