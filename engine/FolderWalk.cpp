#include "FolderWalk.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace FolderWalk
{
namespace
{
/** Lists like `list` and says how many entries it looked at; names not ending with suffix
    are left out before anything is looked up. */
juce::Array<Entry> listCounting (const juce::File& folder, Keep keep, bool includeHidden, int maxEntries, int& lookedAt,
                                 const char* suffix = "")
{
    const auto suffixLength = std::strlen (suffix);
    lookedAt = 0;
    juce::Array<Entry> found;
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return found;

    while (lookedAt < maxEntries)
    {
        const auto* item = ::readdir (dir);
        if (item == nullptr)
            break;
        if (std::strcmp (item->d_name, ".") == 0 || std::strcmp (item->d_name, "..") == 0)
            continue;
        ++lookedAt;
        if (item->d_name[0] == '.' && ! includeHidden)
            continue;
        const auto nameLength = std::strlen (item->d_name);
        if (nameLength < suffixLength || std::strcmp (item->d_name + nameLength - suffixLength, suffix) != 0)
            continue;

        // stat follows links and never opens: a FIFO or a device is only looked at.
        const auto child = folder.getChildFile (juce::String::fromUTF8 (item->d_name));
        struct stat info = {};
        if (::stat (child.getFullPathName().toRawUTF8(), &info) != 0)
            continue;
        const bool isFolder = S_ISDIR (info.st_mode);
        if (! isFolder && ! S_ISREG (info.st_mode))
            continue;
        if ((isFolder && keep == Keep::files) || (! isFolder && keep == Keep::folders))
            continue;
        found.add ({ child, isFolder });
    }
    ::closedir (dir);
    return found;
}
} // namespace

juce::Array<Entry> list (const juce::File& folder, Keep keep, bool includeHidden, int maxEntries)
{
    int lookedAt = 0;
    return listCounting (folder, keep, includeHidden, maxEntries, lookedAt);
}

juce::Array<juce::File> files (const juce::File& folder, const juce::String& suffix, bool includeHidden)
{
    // The suffix is matched before the stat: a folder of other files costs no look-ups.
    int lookedAt = 0;
    juce::Array<juce::File> found;
    for (const auto& entry : listCounting (folder, Keep::files, includeHidden, maxEntriesPerListing, lookedAt,
                                           suffix.toRawUTF8()))
        found.add (entry.file);
    return found;
}

juce::Array<juce::File> folders (const juce::File& folder, bool includeHidden)
{
    juce::Array<juce::File> found;
    for (const auto& entry : list (folder, Keep::folders, includeHidden))
        found.add (entry.file);
    return found;
}

juce::String canonicalPath (const juce::File& folder)
{
    char* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

bool Walk::enter (const juce::File& folder, bool includeHidden, juce::Array<Entry>& children)
{
    children.clear();
    // The first folder costs no depth; every one below it costs one.
    if ((started && depthLeft <= 0) || entriesLeft <= 0)
        return false;

    const auto canonical = canonicalPath (folder);
    if (canonical.isEmpty() || ! visited.insert (canonical.toStdString()).second)
        return false;

    int lookedAt = 0;
    children = listCounting (folder, Keep::filesAndFolders, includeHidden, juce::jmin (maxEntriesPerListing, entriesLeft),
                             lookedAt);
    entriesLeft -= lookedAt;
    if (started)
        --depthLeft;
    started = true;
    return true;
}

void Walk::leave()
{
    ++depthLeft;
}
} // namespace FolderWalk
