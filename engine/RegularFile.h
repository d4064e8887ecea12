#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Reads files that anyone may have replaced by a FIFO, a device or a link to one.
    Only regular files (links followed) are opened, without ever blocking in the open,
    and never more than a limit is read, whatever the file's size claims. [any] */
namespace RegularFile
{
/** True when file is a regular file (links followed); nothing is opened. */
bool isRegular (const juce::File& file);

/** The whole content of a regular file of at most maxBytes; false for anything else,
    for a larger file and for read errors (result is then empty). */
bool readWhole (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result);

/** A stream over a regular file that ends after maxBytes; null for anything else. */
std::unique_ptr<juce::InputStream> open (const juce::File& file, juce::int64 maxBytes);
} // namespace RegularFile
