#pragma once

#include <juce_graphics/juce_graphics.h>

/** Bounded readers for kit data: every read stays inside the stream; reads past
    the end give 0, short strings and short blocks. [any] */
namespace KitStream
{
/** Little-endian int32, 0 when fewer than 4 bytes remain. */
int readInt (juce::InputStream& in);

/** Zero-terminated UTF-8 string; stops at the end of the data. Invalid UTF-8 is
    taken byte by byte so damaged names never reach the string decoder. */
juce::String readString (juce::InputStream& in, int maxBytes = std::numeric_limits<int>::max());

/** True for well-formed UTF-8 only: no overlong forms, surrogates or code points past U+10FFFF. */
bool isStrictUtf8 (const char* text, int numBytes);

/** Up to numBytes bytes (never more than remain); negative counts read nothing. */
juce::MemoryBlock readBlock (juce::InputStream& in, int numBytes);

/** Skips up to numBytes bytes. */
void skip (juce::InputStream& in, juce::int64 numBytes);

/** Bytes left to read. */
juce::int64 remaining (juce::InputStream& in);

/** Inflates a zlib stream held in memory; a damaged stream yields what decoded before the damage. */
juce::MemoryBlock inflate (const void* data, size_t size);

/** Decodes a kit's PNG picture with our own strict reader; damaged, interlaced,
    oversized (beyond 4096 pixels a side) or non-PNG pictures give no image. */
juce::Image decodeImage (const void* data, size_t size);
} // namespace KitStream
