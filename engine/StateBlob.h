#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The host-state bytes: a zlib stream of the framework's binary value-tree form.
    [any] */
namespace StateBlob
{
/** Compresses a tree at zlib's default level (header 0x78 0x9C). */
juce::MemoryBlock encode (const juce::ValueTree& tree);

/** Inflates and parses a state; an invalid tree for anything damaged. The parser
    checks every count and size against the bytes that remain, limits nesting and the
    number of nodes, properties and array elements (100,000), so hostile input can
    neither allocate without bound nor recurse without end. */
juce::ValueTree decode (const void* data, size_t size);

/** Parses the binary value-tree form with the same checks. */
juce::ValueTree readTree (const void* data, size_t size);
} // namespace StateBlob
