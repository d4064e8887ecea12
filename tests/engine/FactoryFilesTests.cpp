// The factory content the plug-in carries: every start writes what the plug-in data
// folder lacks, through a temporary file, and only looks at what is there (one stat),
// whatever it is; the user data folder never gets any of it.
#include "ProcessorFixture.h"
#include "engine/FactoryFiles.h"
#include "editor/PresetLoader.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vantrel::test;

namespace
{
const juce::StringArray factoryFilesContent { "MIDI/Rock/Grooves/Straight.mid", "MIDI/Rock/Fills/Roll.mid",
                                              "Presets/Dry.preset", "Mappings/Kick On 36.map", "Manual.html" };

juce::String factoryFilesBytesFor (const juce::String& relative)
{
    return "factory bytes of " + relative;
}

/** A content folder like the bundle's, with hidden files that are no content. */
juce::File makeFactoryFilesContent (const juce::String& name)
{
    auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile (name, {}, false);
    for (const auto& relative : factoryFilesContent)
    {
        const auto file = folder.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (factoryFilesBytesFor (relative));
    }
    folder.getChildFile (".DS_Store").replaceWithText ("not content");
    folder.getChildFile (".git/config").create();
    return folder;
}

/** What a file system entry is and when it was last written, without following links. */
struct FactoryFilesStamp
{
    ino_t inode = 0;
    mode_t mode = 0;
    juce::int64 mtimeNs = 0;
    bool operator== (const FactoryFilesStamp& o) const { return inode == o.inode && mode == o.mode && mtimeNs == o.mtimeNs; }
};

std::map<juce::String, FactoryFilesStamp> factoryFilesStamps (const juce::File& root)
{
    std::map<juce::String, FactoryFilesStamp> stamps;
    for (const auto& relative : treeOf (root))
    {
        struct stat info = {};
        if (::lstat (root.getChildFile (relative).getFullPathName().toRawUTF8(), &info) == 0)
            stamps[relative] = { info.st_ino, info.st_mode,
                                 (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
    }
    return stamps;
}

juce::StringArray factoryFilesManifest (const juce::File& target)
{
    auto lines = juce::StringArray::fromLines (target.getChildFile (FactoryFiles::manifestName).loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

/** Points the processor's content folder elsewhere while alive. */
struct ScopedFactoryContent
{
    explicit ScopedFactoryContent (const juce::File& folder) { FactoryFiles::setContentFolder (folder); }
    ~ScopedFactoryContent() { FactoryFiles::setContentFolder ({}); }
};
} // namespace

TEST (FactoryFiles, WritesWhatTheFolderLacksAndLooksAtNothingElse)
{
    const auto content = makeFactoryFilesContent ("content");
    ScopedFreshHome home;
    const auto target = home.home().getChildFile ("data");

    // A first start: everything, the manifest naming it, no temporary file left, nothing hidden copied.
    auto outcome = FactoryFiles::writeMissing (content, target);
    EXPECT_EQ (outcome.written, factoryFilesContent.size());
    EXPECT_EQ (outcome.present, 0);
    EXPECT_EQ (outcome.failed, 0);
    for (const auto& relative : factoryFilesContent)
        EXPECT_EQ (target.getChildFile (relative).loadFileAsString(), factoryFilesBytesFor (relative)) << relative;
    auto sorted = factoryFilesContent;
    sorted.sort (false);
    EXPECT_EQ (factoryFilesManifest (target), sorted);
    auto expectedTree = juce::StringArray { "MIDI", "MIDI/Rock", "MIDI/Rock/Fills", "MIDI/Rock/Grooves", "Mappings",
                                            "Presets", FactoryFiles::manifestName };
    expectedTree.addArray (factoryFilesContent);
    expectedTree.sort (false);
    EXPECT_EQ (treeOf (target), expectedTree);

    // Every later start with everything there writes nothing at all, the manifest included.
    const auto before = factoryFilesStamps (target);
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // a rewrite would show in the times
    outcome = FactoryFiles::writeMissing (content, target);
    EXPECT_EQ (outcome.written, 0);
    EXPECT_EQ (outcome.present, factoryFilesContent.size());
    EXPECT_TRUE (factoryFilesStamps (target) == before);

    // Deleted files come back; an edited one and the rest stay as they are; the manifest keeps
    // what an earlier install named.
    const struct
    {
        const char* what;
        juce::String deleted;
    } cases[] = { { "one preset", "Presets/Dry.preset" },
                  { "a whole style folder", "MIDI/Rock" },
                  { "the manual", "Manual.html" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        target.getChildFile ("Mappings/Kick On 36.map").replaceWithText ("edited by the user");
        target.getChildFile (FactoryFiles::manifestName).replaceWithText ("MIDI/Old Style/Gone.mid\n");
        ASSERT_TRUE (target.getChildFile (c.deleted).deleteRecursively());
        const auto kept = factoryFilesStamps (target);

        outcome = FactoryFiles::writeMissing (content, target);
        int missing = 0;
        for (const auto& relative : factoryFilesContent)
            missing += relative.startsWith (c.deleted) ? 1 : 0;
        EXPECT_EQ (outcome.written, missing);
        for (const auto& relative : factoryFilesContent)
        {
            if (relative.startsWith (c.deleted))
            {
                EXPECT_EQ (target.getChildFile (relative).loadFileAsString(), factoryFilesBytesFor (relative)) << relative;
            }
        }
        EXPECT_EQ (target.getChildFile ("Mappings/Kick On 36.map").loadFileAsString(), "edited by the user");
        const auto after = factoryFilesStamps (target);
        for (const auto& [relative, stamp] : kept)
        {
            // Folders that got a file back have new times; every file but the manifest is untouched.
            if (relative != FactoryFiles::manifestName && ! S_ISDIR (stamp.mode))
            {
                EXPECT_TRUE (after.count (relative) == 1 && after.at (relative) == stamp) << relative << " was rewritten";
            }
        }
        auto manifest = factoryFilesManifest (target);
        EXPECT_TRUE (manifest.contains ("MIDI/Old Style/Gone.mid"));
        for (const auto& relative : factoryFilesContent)
            EXPECT_EQ (manifest.contains (relative), relative.startsWith (c.deleted)) << relative;
    }
}

TEST (FactoryFiles, WhatStandsWhereAFileGoesIsLeftAloneAndNothingHangs)
{
    const auto content = makeFactoryFilesContent ("content-odd");
    // A FIFO in the content itself is no file to copy either.
    ASSERT_EQ (::mkfifo (content.getChildFile ("Presets/Pipe.preset").getFullPathName().toRawUTF8(), 0600), 0);

    ScopedFreshHome home;
    const auto target = home.home().getChildFile ("data");
    const auto fifo = target.getChildFile ("Presets/Dry.preset");
    ASSERT_TRUE (fifo.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (target.getChildFile ("Manual.html").createDirectory());       // a folder
    ASSERT_TRUE (target.getChildFile ("Mappings").replaceWithText ("a file")); // no folder can go there
    const auto dangling = target.getChildFile ("MIDI/Rock/Fills/Roll.mid");    // a link to nothing
    ASSERT_TRUE (dangling.getParentDirectory().createDirectory());
    const auto linkTarget = home.home().getChildFile ("elsewhere.mid");
    ASSERT_EQ (::symlink (linkTarget.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    FactoryFiles::Outcome outcome;
    {
        vantrel::test::FifoWatch watch ({ fifo, content.getChildFile ("Presets/Pipe.preset") });
        outcome = FactoryFiles::writeMissing (content, target);
        EXPECT_EQ (watch.opened.load(), 0) << "a FIFO was opened";
    }

    EXPECT_EQ (outcome.present, 2); // the FIFO and the folder
    EXPECT_EQ (outcome.written, 2); // the groove and the fill in place of the dangling link
    EXPECT_EQ (outcome.failed, 2);  // the mapping (no folder) and the FIFO of the content
    struct stat info = {};
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_TRUE (target.getChildFile ("Manual.html").isDirectory());
    EXPECT_EQ (target.getChildFile ("Mappings").loadFileAsString(), "a file");
    EXPECT_FALSE (dangling.isSymbolicLink());
    EXPECT_EQ (dangling.loadFileAsString(), factoryFilesBytesFor ("MIDI/Rock/Fills/Roll.mid"));
    EXPECT_FALSE (linkTarget.exists()) << "written through the link";
    EXPECT_EQ (target.getChildFile ("MIDI/Rock/Grooves/Straight.mid").loadFileAsString(),
               factoryFilesBytesFor ("MIDI/Rock/Grooves/Straight.mid"));
    EXPECT_FALSE (target.getChildFile ("Presets/Pipe.preset").exists());
    for (const auto& relative : treeOf (target))
        EXPECT_FALSE (relative.endsWith (".tmp")) << relative;

    // Nothing to read from, nowhere to write: nothing happens.
    EXPECT_EQ (FactoryFiles::writeMissing ({}, target).written, 0);
    EXPECT_EQ (FactoryFiles::writeMissing (home.home().getChildFile ("no content"), target).written, 0);
    EXPECT_EQ (FactoryFiles::writeMissing (content, {}).written, 0);
}

TEST (FactoryFiles, TheContentFolderIsTheBundlesUnlessNamed)
{
    // A test program is no "<name>.vst3" bundle: it carries no content.
    EXPECT_EQ (FactoryFiles::contentFolder(), juce::File());
    const auto folder = processTempRoot().getChildFile ("somewhere");
    {
        ScopedFactoryContent named (folder);
        EXPECT_EQ (FactoryFiles::contentFolder(), folder);
    }
    EXPECT_EQ (FactoryFiles::contentFolder(), juce::File());
}

TEST (FactoryFiles, EveryProcessorStartWritesWhatIsMissingIntoThePluginDataFolderOnly)
{
    ScopedFactoryContent named (makeFactoryFilesContent ("content-start"));
    ScopedFreshHome home;
    installAsFactoryKit (threeDrums (64));
    const juce::File userData (getUserDataFolder());
    const juce::File pluginData (juce::File (getPluginFolder()).getFullPathName());

    auto start = [] { return std::make_unique<GorsettAudioProcessor>(); };
    start();
    for (const auto& relative : factoryFilesContent)
    {
        EXPECT_EQ (pluginData.getChildFile (relative).loadFileAsString(), factoryFilesBytesFor (relative)) << relative;
        EXPECT_FALSE (userData.getChildFile (relative).exists()) << relative;
    }
    EXPECT_EQ (treeOf (userData), (juce::StringArray { "Drumkits", "Drumkits/70s Kit.drm" }));

    ASSERT_TRUE (pluginData.getChildFile ("Presets/Dry.preset").deleteFile());
    const auto before = factoryFilesStamps (pluginData);
    start();
    EXPECT_TRUE (pluginData.getChildFile ("Presets/Dry.preset").existsAsFile()) << "back after the next start";
    const auto after = factoryFilesStamps (pluginData);
    for (const auto& [relative, stamp] : before)
    {
        if (relative != FactoryFiles::manifestName && ! S_ISDIR (stamp.mode))
        {
            EXPECT_TRUE (after.count (relative) == 1 && after.at (relative) == stamp) << relative;
        }
    }

    const auto full = factoryFilesStamps (pluginData);
    start();
    EXPECT_TRUE (factoryFilesStamps (pluginData) == full) << "a start with everything there writes nothing";
}
