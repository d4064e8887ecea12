// Embedded files looked up by the file names they had on disk.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KelvaneGUI::Resources
{
/** The bytes of one embedded file, found by its exact (case-sensitive) file name.
    `data` is null and `size` 0 when no embedded file has that name. */
class BinaryRawData
{
public:
    /** Looks the name up among the embedded files, in their build order. [any] */
    explicit BinaryRawData (juce::String fileName);

    const void* data = nullptr;
    int size = 0;
};

/** The decoded image of an embedded file, shared through juce::ImageCache; a null
    image when no file has that name. With a non-empty folder, a name holding "@"
    is reduced to the part after its last "/" first; the folder is otherwise unused.
    [message] */
juce::Image fetchImage (juce::String name, juce::String folder);
} // namespace KelvaneGUI::Resources
