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

/** How long a start waits for another holder of a folder's manifest lock before it goes
    on without it. */
constexpr int manifestLockWaitMs = 3000;

/** The lock instances and the installer hold while they read, merge and rewrite the
    manifest of a folder: flock(2) on the folder itself, so threads of one process (each
    with its own lock) and separate processes take turns. Tried until waitMs have passed;
    then it goes on without the lock (isHeld() false), so a holder that never lets go
    hangs nobody. Released when destroyed. [any] waits up to waitMs. */
class ManifestLock
{
public:
    explicit ManifestLock (const juce::File& folder, int waitMs = manifestLockWaitMs);
    ~ManifestLock();
    bool isHeld() const { return held; }

private:
    int fd = -1;
    bool held = false;
    JUCE_DECLARE_NON_COPYABLE (ManifestLock)
};

/** What one writeMissing did, file by file. */
struct Outcome
{
    int present = 0; // already there, as a file of any kind
    int named = 0;   // of those, added to the manifest: unnamed there, equal to the content's
    int written = 0;
    int failed = 0; // not readable in the content, or not writable in the target
};

/** Writes every file of content that target lacks, each to a temporary file beside its
    place and then renamed into it, and adds the written ones to target's manifest (under
    the ManifestLock, waiting at most lockWaitMs). A file that exists in target, whatever
    it is (a file, a folder, a FIFO), is left as it is; one the manifest names is only
    looked at with one stat, one it does not name is added to it when it is a regular file
    equal byte for byte to the content's (as a start cut short leaves them). Temporary
    files of ours beside the factory files that nobody has written to for ten minutes are
    removed. Only regular files of content are read (links followed); names starting with
    "." are not content. [any] writes files; calls at the same moment (threads or processes)
    take turns with the manifest, each waiting for the lock at most lockWaitMs. */
Outcome writeMissing (const juce::File& content, const juce::File& target, int lockWaitMs = manifestLockWaitMs);
} // namespace FactoryFiles
