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

/** The most bytes a kit body may inflate to (the factory kit's is 23 MB): a file that
    inflates to more is no kit. */
constexpr size_t maxKitBodyBytes = (size_t) 256 << 20;

/** Inflates a zlib stream held in memory; a damaged stream yields what decoded before
    the damage, a stream that would inflate to more than maxBytes yields nothing (and
    sets tooLarge when given). */
juce::MemoryBlock inflate (const void* data, size_t size, size_t maxBytes = maxKitBodyBytes, bool* tooLarge = nullptr);

/** Decodes a kit's PNG picture with our own strict reader; damaged, interlaced,
    oversized (beyond 4096 pixels a side) or non-PNG pictures give no image. With a
    pixel budget, a picture with more pixels than are left gives no image either, and a
    decoded one takes its pixels from the budget (checked before anything is inflated). */
juce::Image decodeImage (const void* data, size_t size, juce::int64* pixelBudget = nullptr);
} // namespace KitStream
