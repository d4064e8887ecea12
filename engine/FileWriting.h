// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <limits>

/** Replaces target's content with the bytes: written to a hidden temporary file of this
    call's own beside it (".<name>-<unique>.tmp", created exclusively, a name no scan
    matches), then renamed over it. Writers at the same moment each leave their whole
    content and the last rename wins; none fails because of another. On failure the
    previous file is untouched, no temporary file is left and false is returned. [any] */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);

/** Bytes copied at a time by replaceFileWithCopy. */
constexpr int copyChunkBytes = 1 << 16;

/** Replaces target with a copy of source the same way: the copy goes to a hidden
    temporary file of its own beside target and is renamed over it only when every byte was read
    and written, so an unreadable source or a full disk leaves the previous target
    untouched (and no temporary file). Only a regular file (links followed) of at most
    maxBytes is copied: a FIFO, a device or a larger file is never read. keepGoing, when
    set, is asked before every chunk; false stops the copy like a failure. Returns
    whether target now holds the copy. [any] */
bool replaceFileWithCopy (const juce::File& source, const juce::File& target,
                          juce::int64 maxBytes = std::numeric_limits<juce::int64>::max(),
                          const std::function<bool()>& keepGoing = {});

/** True when fileName has the shape of the temporary files the two functions above write
    for a target named targetName. [any] */
bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName);
