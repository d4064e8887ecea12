// A small PNG writer whose bytes depend only on the pixels: 8-bit RGBA, no ancillary
// chunks (no time, text or gamma), a fixed per-row filter choice and zlib level 9.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kittool
{
class PngEncoder
{
public:
    /** The image as a PNG file (non-premultiplied RGBA). [any] */
    static juce::MemoryBlock encode (const juce::Image& image);

    /** CRC-32 as PNG chunks use it (polynomial 0xEDB88320). [any] */
    static uint32_t crc32 (const uint8_t* data, size_t size, uint32_t crc = 0);
};
} // namespace kittool
