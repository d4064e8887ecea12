#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <string>

/** Lists folders that anyone may fill with links, FIFOs or devices. Only regular files and
    folders are listed (links followed), so a special file is never named, let alone
    opened; a listing looks at a bounded number of entries; a walk over nested folders
    enters each folder once (by its canonical path), so links back to a folder it already
    entered are not followed again, and it stops at a depth limit. [any] */
namespace FolderWalk
{
/** Entries one listing looks at, at most; a folder with more lists only part of them. */
constexpr int maxEntriesPerListing = 10000;
/** Folders a walk goes down into below its first one, at most. */
constexpr int maxDepth = 16;
/** Entries a whole walk looks at, at most. */
constexpr int maxEntriesPerWalk = 100000;

/** One child of a folder: a regular file or a folder (links followed). */
struct Entry
{
    juce::File file;
    bool isFolder = false;
};

/** What a listing keeps. */
enum class Keep
{
    filesAndFolders,
    files,
    folders
};

/** The folder's children of the kind kept, in the order the file system gives them;
    names starting with "." only with includeHidden. FIFOs, sockets, devices and broken
    links are left out; at most maxEntries entries are looked at. A missing or unreadable
    folder lists nothing. */
juce::Array<Entry> list (const juce::File& folder, Keep keep, bool includeHidden, int maxEntries = maxEntriesPerListing);

/** The regular files in folder (links followed) whose names end with suffix, compared
    case-sensitively (an empty suffix keeps all), in the order the file system gives them.
    Only names with the suffix are looked up. */
juce::Array<juce::File> files (const juce::File& folder, const juce::String& suffix, bool includeHidden);

/** The folders in folder (links followed), in the order the file system gives them. */
juce::Array<juce::File> folders (const juce::File& folder, bool includeHidden);

/** The canonical path of a folder (every link resolved); empty when it cannot be found. */
juce::String canonicalPath (const juce::File& folder);

/** One walk over nested folders: which folders it entered, how deep it is and how many
    entries it has looked at. Use one object per walk, on one thread. */
class Walk
{
public:
    /** A walk going at most depthLimit folders below its first one and looking at no more
        than entryBudget entries in all. */
    explicit Walk (int depthLimit = maxDepth, int entryBudget = maxEntriesPerWalk)
        : depthLeft (depthLimit), entriesLeft (entryBudget)
    {
    }

    /** The children of folder when the walk may enter it (else none): a folder not entered
        before, not deeper than the depth limit below the walk's first folder, while the walk's
        entry budget lasts. Every enter that listed the folder is paired with a leave. */
    bool enter (const juce::File& folder, bool includeHidden, juce::Array<Entry>& children);
    /** Leaves the folder entered last. */
    void leave();

    /** Scoped enter and leave. */
    struct Scope
    {
        Scope (Walk& w, const juce::File& folder, bool includeHidden) : walk (w)
        {
            entered = walk.enter (folder, includeHidden, children);
        }
        ~Scope()
        {
            if (entered)
                walk.leave();
        }
        Walk& walk;
        juce::Array<Entry> children;
        bool entered = false;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

private:
    std::set<std::string> visited;
    int depthLeft, entriesLeft;
    bool started = false;
};
} // namespace FolderWalk
