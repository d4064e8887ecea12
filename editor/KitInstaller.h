// Copies kit files into the kit library folder.
#pragma once

#include <juce_core/juce_core.h>

namespace KitInstaller
{
/** What one install did, by file name. */
struct Result
{
    juce::StringArray installed; ///< copied into the folder (or already the file there)
    juce::StringArray notKits;   ///< ".drm" files whose kit body does not start with the kit magic
    juce::StringArray failed;    ///< kits whose copy failed (unreadable, disk full); the old file stays
    int ignored = 0;             ///< other files and folders, and paths that are not absolute
};

/** True for a plain file whose name ends in ".drm" (lower case) and whose kit body
    (the inflated zlib stream) starts with the kit magic -200. [any] */
bool isKitFile (const juce::File& file);

/** Copies each kit file among paths, in order, to a file of the same name directly in
    folder. Each copy goes to a hidden temporary file there and is renamed over the
    target, so a failed copy never deletes or truncates a kit already in the folder. [message] */
Result install (const juce::StringArray& paths, const juce::File& folder);

/** One line that says why nothing was installed. [any] */
juce::String describeFailure (const Result& result);
} // namespace KitInstaller
