#pragma once

#include <juce_core/juce_core.h>

/** One drum of a kit file, offered or used as a replacement. */
struct KitPieceInfo
{
    juce::String drumName;
    juce::File kitFile;
    int drumNote = 0;
};
