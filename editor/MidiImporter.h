// Copies dropped MIDI patterns into the user's pattern library.
#pragma once

#include <juce_core/juce_core.h>

namespace MidiImporter
{
/** True for a file named "*.mid" (lower case) that starts like a standard MIDI file
    ("MThd") and is no larger than a pattern library needs. [any] */
bool isPatternFile (const juce::File& file);

/** The patterns among dropped paths, in order: a file when it is a pattern file; a
    folder gives the pattern files directly inside it (no sub-folders), in the order
    the file system lists them. Missing paths and anything else are skipped. [message] */
juce::Array<juce::File> collectDroppedPatterns (const juce::StringArray& paths);

/** Why a folder or category name (already trimmed) cannot be used, in a few words
    after `what` ("Folder", "Category"); empty when it can. Refused: empty, ".", "..",
    a leading ".", "/" or "\\", and control characters. [any] */
juce::String checkName (const juce::String& name, const juce::String& what);

/** What one import did. */
struct Result
{
    juce::File folder;       ///< where the patterns went (none when refused)
    juce::StringArray copied; ///< file names written there, in order
    juce::String problem;     ///< one line for the user when something went wrong; empty otherwise
};

/** Copies files into userRoot/folderName/categoryName/ (names trimmed and checked
    first; the target must lie inside userRoot, and is created with its parents). Each
    copy goes to a hidden temporary file and is renamed over its target, so an
    existing pattern is replaced only by a whole new one. Two files of one name in one
    import both stay: the later ones get " (2)", " (3)", ... before the extension.
    Failed copies are skipped; `problem` says so when none was written. [message] */
Result importFiles (const juce::Array<juce::File>& files, const juce::File& userRoot, const juce::String& folderName,
                    const juce::String& categoryName);
} // namespace MidiImporter
