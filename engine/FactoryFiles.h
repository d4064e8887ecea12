// The factory content the plug-in carries in its bundle (patterns, presets, mappings,
// manual) and its copy into the plug-in data folder.
#pragma once

#include <juce_core/juce_core.h>

namespace FactoryFiles
{
/** The bundle's folder of factory content, inside Contents/Resources/. */
constexpr const char* bundleFolderName = "FactoryContent";

/** The list of factory files installed into the plug-in data folder (one relative path a
    line); an installer removes the files it names before it installs newer ones. */
constexpr const char* manifestName = ".factory-files";

/** The factory content of the "<name>.vst3" bundle this code runs from
    (Contents/Resources/FactoryContent/ beside the module's Contents/<architecture>/);
    an empty File when the code does not run from such a bundle (a test program, a tool),
    unless setContentFolder named another folder. [any] */
juce::File contentFolder();

/** Makes contentFolder() return folder; an empty File brings back the bundle's. For
    programs and tests that keep the content elsewhere. [message] */
void setContentFolder (const juce::File& folder);

/** What one writeMissing did, file by file. */
struct Outcome
{
    int present = 0; // already there, as a file of any kind (only looked at, never opened)
    int written = 0;
    int failed = 0; // not readable in the content, or not writable in the target
};

/** Writes every file of content that target lacks, each to a temporary file beside its
    place and then renamed into it, and adds the written ones to target's manifest. A file
    that exists in target, whatever it is (a file, a folder, a FIFO), is only looked at
    with one stat and left as it is. Only regular files of content are read (links
    followed); names starting with "." are not content. [message] writes files. */
Outcome writeMissing (const juce::File& content, const juce::File& target);
} // namespace FactoryFiles
