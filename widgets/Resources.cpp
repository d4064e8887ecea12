/*
 * Resolves embedded files by their original disk names and decodes images from them through
 * juce::ImageCache.
 */
#include "Resources.h"

#include "BinaryData.h"

#include <cstring>

namespace KelvaneGUI::Resources
{
BinaryRawData::BinaryRawData (juce::String fileName)
{
    // First match in build order wins; names compare byte for byte.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (fileName == juce::String::fromUTF8 (BinaryData::originalFilenames[i]))
        {
            int bytes = 0;
            if (auto* found = BinaryData::getNamedResource (BinaryData::namedResourceList[i], bytes))
            {
                data = found;
                size = bytes;
            }
            // Returning on the first name match, even when getNamedResource yields null, leaves
            // data null and size 0.
            return;
        }
    }
}

juce::Image fetchImage (juce::String name, juce::String folder)
{
    if (folder.isNotEmpty() && name.contains ("@"))
        name = name.fromLastOccurrenceOf ("/", false, true);

    const BinaryRawData raw (name);
    if (raw.data == nullptr || raw.size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (raw.data, raw.size);
}
} // namespace KelvaneGUI::Resources
