// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <juce_core/juce_core.h>

/** Replaces target's content with the bytes: written to a hidden temporary file beside
    it (whose name no scan matches), then renamed over it. On failure the previous file
    is untouched and false is returned. [message] */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);

/** Replaces target with a copy of source the same way: the copy goes to a hidden
    temporary file beside target and is renamed over it only when every byte was read
    and written, so an unreadable source or a full disk leaves the previous target
    untouched (and no temporary file). Returns whether target now holds the copy. [message] */
bool replaceFileWithCopy (const juce::File& source, const juce::File& target);
