// The factory presets: host states of the factory kit with different strip settings,
// written by the processor itself, so each is exactly what getStateInformation gives.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace factorycontent
{
/** Preset name to state bytes: "Dry", "Room", "Big Hall" and "Tape". Runs a processor
    on the factory kit in a temporary home folder of its own (HOME points there while
    it runs), so no user data is read or written. False with a message when the kit
    could not be loaded. [message] */
bool makePresets (std::map<juce::String, juce::MemoryBlock>& presets, juce::String& error);
} // namespace factorycontent
