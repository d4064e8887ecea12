#include "FactoryFiles.h"
#include "RegularFile.h"

#include "FileWriting.h"
#include "FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FactoryFiles
{
namespace
{
/** No factory file comes near this; anything larger is no factory file. */
constexpr juce::int64 maxFileBytes = (juce::int64) 64 << 20;
constexpr juce::int64 maxManifestBytes = (juce::int64) 4 << 20;

juce::File& contentFolderOverride()
{
    static juce::File folder;
    return folder;
}

juce::File bundleContentFolder()
{
    // The module is <name>.vst3/Contents/<architecture>/<name>.so.
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto contents = module.getParentDirectory().getParentDirectory();
    if (contents.getFileName() != "Contents" || ! contents.getParentDirectory().hasFileExtension ("vst3"))
        return {};
    return contents.getChildFile ("Resources").getChildFile (bundleFolderName);
}

/** The paths target's manifest names. */
juce::StringArray manifestLines (const juce::File& target)
{
    juce::StringArray lines;
    juce::MemoryBlock old;
    if (RegularFile::readWhole (target.getChildFile (manifestName), maxManifestBytes, old))
        lines.addLines (old.toString());
    lines.trim();
    lines.removeEmptyStrings();
    lines.removeDuplicates (false);
    return lines;
}

/** Adds paths to target's manifest, keeping what it named before, while holding the lock:
    what another instance adds at the same moment is kept too. */
void addToManifest (const juce::File& target, const juce::StringArray& paths, int lockWaitMs)
{
    const ManifestLock lock (target, lockWaitMs);
    auto lines = manifestLines (target);
    const int before = lines.size();
    lines.addArray (paths);
    lines.removeDuplicates (false);
    if (lines.size() == before)
        return;
    lines.sort (false);
    const auto text = lines.joinIntoString ("\n") + "\n";
    replaceFileAtomically (target.getChildFile (manifestName), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Creates folder and its parents; another instance creating one of them at the same
    moment is no failure. */
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || ! makeFolder (parent))
        return false;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || folder.isDirectory();
}

/** True when destination is a regular file (no link) holding exactly source's bytes. */
bool holdsTheSameBytes (const juce::File& source, const juce::File& destination)
{
    if (destination.isSymbolicLink() || ! RegularFile::isRegular (destination))
        return false;
    const auto size = destination.getSize();
    if (size != source.getSize())
        return false;
    juce::MemoryBlock ours, theirs;
    return RegularFile::readWhole (source, maxFileBytes, ours) && RegularFile::readWhole (destination, maxFileBytes, theirs)
        && ours == theirs;
}

/** Removes the temporary files of ours in each folder (full path) beside the factory files
    named for it, when nobody has written to them for ten minutes: a start cut short leaves
    them, while another instance's temporary file in progress is young and stays. */
void removeStaleTemporaryFiles (const std::map<juce::String, juce::StringArray>& factoryNamesByFolder)
{
    const auto staleBefore = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
    for (const auto& [folder, names] : factoryNamesByFolder)
    {
        for (const auto& file : FolderWalk::files (juce::File (folder), ".tmp", true))
        {
            const auto name = file.getFileName();
            const auto isOurs = [&] (const juce::String& factoryName)
            { return isTemporaryFileOf (name, factoryName); };
            if (std::any_of (names.begin(), names.end(), isOurs) && ! file.isSymbolicLink()
                && file.getLastModificationTime() < staleBefore)
                file.deleteFile();
        }
    }
}
} // namespace

juce::File contentFolder()
{
    const auto& chosen = contentFolderOverride();
    return chosen != juce::File() ? chosen : bundleContentFolder();
}

void setContentFolder (const juce::File& folder)
{
    contentFolderOverride() = folder;
}

ManifestLock::ManifestLock (const juce::File& folder, int waitMs)
{
    // A lock of flock(2) belongs to the open folder: each holder opens its own.
    fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, waitMs);
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            held = true;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return;
        juce::Thread::sleep (2);
    }
}

ManifestLock::~ManifestLock()
{
    if (fd >= 0)
        ::close (fd); // and with it the lock
}

Outcome writeMissing (const juce::File& content, const juce::File& target, int lockWaitMs)
{
    Outcome outcome;
    if (content == juce::File() || target == juce::File() || ! content.isDirectory())
        return outcome;

    const auto listed = manifestLines (target);
    const std::set<juce::String> named (listed.begin(), listed.end());
    juce::StringArray toName;
    std::map<juce::String, juce::StringArray> factoryNamesByFolder;
    factoryNamesByFolder[target.getFullPathName()].add (manifestName);
    for (const auto& source : content.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*",
                                                      juce::File::FollowSymlinks::no))
    {
        const auto relative = source.getRelativePathFrom (content);
        const auto destination = target.getChildFile (relative);
        factoryNamesByFolder[destination.getParentDirectory().getFullPathName()].add (destination.getFileName());

        // One stat for a listed file: whatever stands there (the user's edit, a folder, a
        // FIFO) stays. An unlisted one is named when it is the factory file itself.
        if (destination.exists())
        {
            ++outcome.present;
            if (named.count (relative) == 0 && holdsTheSameBytes (source, destination))
            {
                ++outcome.named;
                toName.add (relative);
            }
            continue;
        }

        juce::MemoryBlock bytes;
        if (! makeFolder (destination.getParentDirectory())
            || ! RegularFile::readWhole (source, maxFileBytes, bytes)
            || ! replaceFileAtomically (destination, bytes.getData(), bytes.getSize()))
        {
            ++outcome.failed;
            continue;
        }
        ++outcome.written;
        if (named.count (relative) == 0)
            toName.add (relative);
    }

    removeStaleTemporaryFiles (factoryNamesByFolder);
    if (! toName.isEmpty())
        addToManifest (target, toName, lockWaitMs);
    return outcome;
}
} // namespace FactoryFiles
