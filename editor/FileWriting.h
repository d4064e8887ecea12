// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <juce_core/juce_core.h>

/** Replaces target's content with the bytes: written to a hidden temporary file beside
    it (whose name no scan matches), then renamed over it. On failure the previous file
    is untouched and false is returned. [message] */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);
