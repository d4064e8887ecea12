#pragma once

#include <juce_core/juce_core.h>

/** One kit file of the library. */
struct KitInfo
{
    juce::String name;
    juce::File file;
};
