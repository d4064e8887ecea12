// Listing folders that hold links, FIFOs and devices, and walking nested folders linked
// into each other.
#include "engine/FolderWalk.h"
#include "support/HostileFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
// Folders get a trailing "/" so the expectations tell them apart from files. sort (false) is
// case-sensitive, which orders ".hidden.mid" before "LinkedSub/" and "Sub/", and those before
// "linked.mid".
juce::StringArray walkNames (const juce::Array<FolderWalk::Entry>& entries)
{
    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.file.getFileName() + (e.isFolder ? "/" : ""));
    names.sort (false);
    return names;
}

juce::StringArray walkNames (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** Walks the folder like the preset menu does: children sorted, folders first. */
void walkTree (FolderWalk::Walk& walk, const juce::File& folder, const juce::String& path, juce::StringArray& seen)
{
    // The same walk is passed down every level of recursion, so the tests below can check that
    // depth, folders already entered and the entry budget apply to the whole tree.
    FolderWalk::Walk::Scope scope (walk, folder, true);
    for (const auto& child : scope.children)
    {
        // The path records the road actually taken, so a file reached through a link shows the
        // link's name.
        const auto childPath = path + "/" + child.file.getFileName();
        if (child.isFolder)
            walkTree (walk, child.file, childPath, seen);
        else
            seen.add (childPath);
    }
}
} // namespace

TEST (FolderWalk, ListsRegularFilesAndFoldersOnlyWithoutOpeningAnything)
{
    ScopedFreshHome home;
    const auto dir = home.home().getChildFile ("listed");
    dir.getChildFile ("Sub").createDirectory();
    dir.getChildFile ("plain.mid").replaceWithText ("x");
    dir.getChildFile (".hidden.mid").replaceWithText ("x");
    dir.getChildFile ("upper.MID").replaceWithText ("x");
    // The folder mixes a FIFO, a link to a device, a broken link, and links to a regular file and
    // to a folder.
    makeFifo (dir.getChildFile ("fifo.mid"));
    linkTo (dir.getChildFile ("zero.mid"), "/dev/zero");
    linkTo (dir.getChildFile ("broken.mid"), dir.getChildFile ("nowhere").getFullPathName());
    linkTo (dir.getChildFile ("linked.mid"), dir.getChildFile ("plain.mid").getFullPathName());
    linkTo (dir.getChildFile ("LinkedSub"), dir.getChildFile ("Sub").getFullPathName());
    // Counts opens of the FIFO, so the final check can show that listing never opened it.
    FifoWatch watch (juce::Array<juce::File> { dir.getChildFile ("fifo.mid") });

    using FolderWalk::Keep;
    struct Case
    {
        const char* label;
        Keep keep;
        bool hidden;
        juce::StringArray expected;
    };
    // The FIFO, the device link and the broken link never appear; the link to a file is kept as a
    // file, and LinkedSub is kept as a folder.
    const Case cases[] = {
        { "everything", Keep::filesAndFolders, true, { ".hidden.mid", "LinkedSub/", "Sub/", "linked.mid", "plain.mid", "upper.MID" } },
        { "no hidden", Keep::filesAndFolders, false, { "LinkedSub/", "Sub/", "linked.mid", "plain.mid", "upper.MID" } },
        { "files", Keep::files, true, { ".hidden.mid", "linked.mid", "plain.mid", "upper.MID" } },
        { "folders", Keep::folders, false, { "LinkedSub/", "Sub/" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (walkNames (FolderWalk::list (dir, c.keep, c.hidden)), c.expected) << c.label;

    // The suffix is compared exactly.
    EXPECT_EQ (walkNames (FolderWalk::files (dir, ".mid", false)), juce::StringArray ({ "linked.mid", "plain.mid" }));
    // The File overload of walkNames adds no "/", so folders appear as bare names here.
    EXPECT_EQ (walkNames (FolderWalk::folders (dir, false)), juce::StringArray ({ "LinkedSub", "Sub" }));

    // Nothing to list: a missing folder, a file, a FIFO.
    EXPECT_TRUE (FolderWalk::list (dir.getChildFile ("none"), Keep::filesAndFolders, true).isEmpty());
    // A regular file and a FIFO passed as the folder both list as empty.
    EXPECT_TRUE (FolderWalk::list (dir.getChildFile ("plain.mid"), Keep::filesAndFolders, true).isEmpty());
    EXPECT_TRUE (FolderWalk::list (dir.getChildFile ("fifo.mid"), Keep::filesAndFolders, true).isEmpty());
    EXPECT_EQ (watch.opened.load(), 0);
}

TEST (FolderWalk, AListingLooksAtABoundedNumberOfEntries)
{
    ScopedFreshHome home;
    const auto dir = home.home().getChildFile ("many");
    dir.createDirectory();
    for (int i = 0; i < 50; ++i)
        dir.getChildFile ("f" + juce::String (i)).replaceWithText ("x");

    // With no limit all 50 files are listed; a limit of 20 caps the result and a limit of 0 yields
    // nothing.
    EXPECT_EQ (FolderWalk::list (dir, FolderWalk::Keep::files, true).size(), 50);
    EXPECT_EQ (FolderWalk::list (dir, FolderWalk::Keep::files, true, 20).size(), 20);
    EXPECT_EQ (FolderWalk::list (dir, FolderWalk::Keep::files, true, 0).size(), 0);
}

TEST (FolderWalk, AWalkEntersEveryFolderOnceAndStopsAtItsDepth)
{
    ScopedFreshHome home;
    const auto root = home.home().getChildFile ("root");
    // The tree is root/A/B, with r.preset in root and b.preset in B.
    const auto a = root.getChildFile ("A"), b = a.getChildFile ("B");
    b.createDirectory();
    root.getChildFile ("r.preset").replaceWithText ("x");
    b.getChildFile ("b.preset").replaceWithText ("x");
    const auto outside = home.home().getChildFile ("outside");
    outside.createDirectory();
    outside.getChildFile ("o.preset").replaceWithText ("x");

    // Links back up (twice), sideways into a folder already listed, and out to a folder
    // listed nowhere else, reached by two links.
    linkTo (root.getChildFile ("loop1"), root.getFullPathName());
    // Two links lead back to root; up leads from B to A; out1 and out2 both lead to outside.
    linkTo (root.getChildFile ("loop2"), root.getFullPathName());
    linkTo (b.getChildFile ("up"), a.getFullPathName());
    linkTo (b.getChildFile ("out1"), outside.getFullPathName());
    linkTo (root.getChildFile ("out2"), outside.getFullPathName());

    FolderWalk::Walk walk;
    juce::StringArray seen;
    walkTree (walk, root, "", seen);
    seen.sort (false);

    // Every file once, whichever road reached its folder first.
    EXPECT_EQ (seen.size(), 3) << seen.joinIntoString (" ");
    // Each file must be reached by exactly one path, whichever link reached its folder first.
    for (auto name : { "r.preset", "b.preset", "o.preset" })
    {
        int found = 0;
        for (const auto& path : seen)
            found += path.endsWith (juce::String ("/") + name) ? 1 : 0;
        EXPECT_EQ (found, 1) << name;
    }

    // The same folder by another path is the same folder.
    FolderWalk::Walk again;
    juce::Array<FolderWalk::Entry> children;
    // The first enter of root succeeds; loop1 resolves to the same folder, so entering it fails
    // and leaves children empty.
    EXPECT_TRUE (again.enter (root, true, children));
    EXPECT_FALSE (again.enter (root.getChildFile ("loop1"), true, children));
    EXPECT_TRUE (children.isEmpty());
    // Only the successful enter is matched by a leave.
    again.leave();
    EXPECT_EQ (FolderWalk::canonicalPath (root.getChildFile ("loop1")), FolderWalk::canonicalPath (root));
    // A path that does not exist has no canonical form and gives an empty string.
    EXPECT_EQ (FolderWalk::canonicalPath (root.getChildFile ("missing")), juce::String());
}

TEST (FolderWalk, ADeepChainOfFoldersIsWalkedDownToTheLimitOnly)
{
    ScopedFreshHome home;
    const auto root = home.home().getChildFile ("deep");
    auto folder = root;
    // Levels 0 to maxDepth + 3 create maxDepth + 4 nested folders, each holding one file, so three
    // levels lie beyond the limit.
    for (int level = 0; level <= FolderWalk::maxDepth + 3; ++level)
    {
        folder.createDirectory();
        folder.getChildFile ("level" + juce::String (level) + ".preset").replaceWithText ("x");
        folder = folder.getChildFile ("d");
    }

    FolderWalk::Walk walk;
    juce::StringArray seen;
    walkTree (walk, root, "", seen);
    // The first folder and maxDepth folders below it.
    EXPECT_EQ (seen.size(), FolderWalk::maxDepth + 1);
    // level3.preset sits three "d" folders below root, well inside the limit.
    EXPECT_TRUE (seen.contains ("/d/d/d/level3.preset"));
}

TEST (FolderWalk, AWalkStopsListingWhenItsEntryBudgetIsSpent)
{
    ScopedFreshHome home;
    const auto root = home.home().getChildFile ("budget");
    for (auto sub : { "A", "B", "C" })
    {
        root.getChildFile (sub).createDirectory();
        for (int i = 0; i < 6; ++i)
            root.getChildFile (sub).getChildFile (juce::String (i) + ".preset").replaceWithText ("x");
    }

    struct Case
    {
        int budget;
        int filesSeen;
    };
    // The root's 3 entries, then 6 a folder while the budget lasts; the last listing is cut short.
    for (const auto& c : { Case { 100, 18 }, Case { 9, 6 }, Case { 12, 9 }, Case { 3, 0 } })
    {
        FolderWalk::Walk walk (FolderWalk::maxDepth, c.budget);
        juce::StringArray seen;
        walkTree (walk, root, "", seen);
        // Budget 9 spends 3 on A, B and C, then 6 on A's files, giving 6; budget 12 leaves 3 for
        // B, giving 9; budget 3 is spent on the root alone, giving 0.
        EXPECT_EQ (seen.size(), c.filesSeen) << "budget " << c.budget;
    }
}
