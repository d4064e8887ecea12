// The factory content the plug-in carries: every start writes what the plug-in data
// folder lacks, through a temporary file, and only looks at what is there and listed (one
// stat), whatever it is; it lists what equals the content's but is not listed (a start cut
// short), removes stale temporary files of ours, and instances starting together take turns
// with the list (a lock no one waits for long); the user data folder never gets any of it.
#include "ProcessorFixture.h"
#include "engine/FactoryFiles.h"
#include "editor/PresetLoader.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // what an earlier install named and names the factory files there, but not the edited one.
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
        EXPECT_EQ (outcome.named, factoryFilesContent.size() - missing - 1);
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
            EXPECT_EQ (manifest.contains (relative), relative != "Mappings/Kick On 36.map") << relative;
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

namespace
{
/** A content folder holding files (relative paths), each with bytes and a size of its own. */
juce::File makeFactoryFilesContentOf (const juce::StringArray& files)
{
    auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("content-many", {}, false);
    for (const auto& relative : files)
    {
        const auto file = folder.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (factoryFilesBytesFor (relative).paddedRight ('x', 2000 + 37 * files.indexOf (relative)));
    }
    return folder;
}

/** The files of a bundle like ours: patterns in nested folders, presets, a mapping, a manual. */
juce::StringArray manyFactoryFiles()
{
    juce::StringArray files;
    for (auto style : { "Funk", "Jazz", "Rock", "Shuffle" })
        for (auto category : { "Grooves", "Fills", "Endings" })
            for (int i = 0; i < 4; ++i)
                files.add (juce::String ("MIDI/") + style + "/" + category + "/Pattern " + juce::String (i) + ".mid");
    for (auto preset : { "Dry", "Room", "Big Hall", "Tape" })
        files.add (juce::String ("Presets/") + preset + ".preset");
    files.addArray ({ "Mappings/Kick On 36.map", "Vantrel Manual.html" });
    return files;
}
} // namespace

TEST (FactoryFiles, InstancesStartingTogetherNameEveryFileTheyWrote)
{
    ScopedFreshHome home;
    constexpr int instances = 8;
    int folders = 0;

    // Eight instances of one bundle, the common case; and eight bundles of a file each, whose
    // files only the lock keeps in the list (no instance can name another's files).
    const struct
    {
        const char* what;
        bool bundleEach;
        int maxRounds;
    } cases[] = { { "one bundle", false, 30 }, { "a bundle each", true, 100 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<juce::File> contents;
        juce::StringArray files;
        std::map<juce::String, juce::String> bytesOf;
        for (int b = 0; b < (c.bundleEach ? instances : 1); ++b)
        {
            const auto own = c.bundleEach ? juce::StringArray { "Presets/Preset " + juce::String (b) + ".preset" }
                                          : manyFactoryFiles();
            contents.push_back (makeFactoryFilesContentOf (own));
            files.addArray (own);
            for (const auto& relative : own)
                bytesOf[relative] = contents.back().getChildFile (relative).loadFileAsString();
        }
        files.sort (false);

        int rounds = 0, shortLists = 0, failed = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1000);
        while (rounds < c.maxRounds && std::chrono::steady_clock::now() < end)
        {
            ++rounds;
            const auto target = home.home().getChildFile ("data-" + juce::String (folders++));
            std::atomic<bool> go { false };
            std::atomic<int> failures { 0 };
            std::vector<std::thread> threads;
            const auto instance = [&] (int i)
            {
                while (! go.load())
                    std::this_thread::yield();
                failures += FactoryFiles::writeMissing (contents[(size_t) i % contents.size()], target).failed;
            };
            for (int i = 0; i < instances; ++i)
                threads.emplace_back (instance, i);
            go.store (true);
            for (auto& t : threads)
                t.join();

            failed += failures.load();
            shortLists += factoryFilesManifest (target) == files ? 0 : 1;
            for (const auto& relative : files)
                EXPECT_EQ (target.getChildFile (relative).loadFileAsString(), bytesOf[relative]) << relative;
            for (const auto& relative : treeOf (target))
                EXPECT_FALSE (relative.endsWith (".tmp")) << relative;
        }
        EXPECT_EQ (shortLists, 0) << "rounds with a short list of " << rounds;
        EXPECT_EQ (failed, 0) << "files failed in " << rounds << " rounds";
    }
}

TEST (FactoryFiles, AStartCutShortIsHealedByTheNext)
{
    // A crash or a full disk after some renames: the files are there, equal to the content's,
    // and the manifest lacks them. The next start names them and writes nothing; files the
    // user changed (same size or not), links and other kinds of file stay unnamed and untouched.
    const auto content = makeFactoryFilesContent ("content-cut-short");
    const struct
    {
        const char* what;
        const char* manifest; // nullptr: none
    } cases[] = { { "no manifest", nullptr },
                  { "an empty manifest", "" },
                  { "a partial manifest", "MIDI/Rock/Fills/Roll.mid\nMIDI/Old Style/Gone.mid\n" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedFreshHome home;
        const auto target = home.home().getChildFile ("data");
        ASSERT_EQ (FactoryFiles::writeMissing (content, target).written, factoryFilesContent.size());
        const auto edited = factoryFilesBytesFor ("Presets/Dry.preset").replaceCharacter ('f', 'F');
        ASSERT_TRUE (target.getChildFile ("Presets/Dry.preset").replaceWithText (edited)); // same size
        ASSERT_TRUE (target.getChildFile ("Mappings/Kick On 36.map").replaceWithText ("mine"));
        const auto manual = target.getChildFile ("Manual.html");
        ASSERT_TRUE (manual.moveFileTo (home.home().getChildFile ("Manual copy.html")));
        ASSERT_EQ (::symlink (home.home().getChildFile ("Manual copy.html").getFullPathName().toRawUTF8(),
                              manual.getFullPathName().toRawUTF8()),
                   0);
        const auto manifest = target.getChildFile (FactoryFiles::manifestName);
        if (c.manifest == nullptr)
            ASSERT_TRUE (manifest.deleteFile());
        else
            ASSERT_TRUE (manifest.replaceWithText (c.manifest));
        const auto before = factoryFilesStamps (target);

        const auto outcome = FactoryFiles::writeMissing (content, target);
        EXPECT_EQ (outcome.written, 0);
        EXPECT_EQ (outcome.present, factoryFilesContent.size());
        const bool rollListed = c.manifest != nullptr && juce::String (c.manifest).contains ("Roll.mid");
        EXPECT_EQ (outcome.named, rollListed ? 1 : 2);

        juce::StringArray expected { "MIDI/Rock/Fills/Roll.mid", "MIDI/Rock/Grooves/Straight.mid" };
        if (rollListed)
            expected.add ("MIDI/Old Style/Gone.mid");
        expected.sort (false);
        EXPECT_EQ (factoryFilesManifest (target), expected);
        const auto after = factoryFilesStamps (target);
        for (const auto& [relative, stamp] : before)
        {
            if (relative != FactoryFiles::manifestName)
            {
                EXPECT_TRUE (after.count (relative) == 1 && after.at (relative) == stamp) << relative << " was rewritten";
            }
        }
        EXPECT_EQ (target.getChildFile ("Presets/Dry.preset").loadFileAsString(), edited);

        // Now that everything there is looked at, the next start changes nothing.
        EXPECT_EQ (FactoryFiles::writeMissing (content, target).named, 0);
        EXPECT_TRUE (factoryFilesStamps (target) == after);
    }
}

TEST (FactoryFiles, StaleTemporaryFilesOfOursBesideFactoryFilesAreRemoved)
{
    const auto content = makeFactoryFilesContent ("content-temporaries");
    ScopedFreshHome home;
    const auto target = home.home().getChildFile ("data");
    ASSERT_EQ (FactoryFiles::writeMissing (content, target).failed, 0);

    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (11);
    const auto recent = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (9);
    const struct
    {
        const char* path;
        juce::Time written;
        bool removed;
    } cases[] = {
        { "Presets/.Dry.preset-1f2e-3a.tmp", old, true },
        { "Presets/.Dry.preset-1f2e-3b.tmp", recent, false }, // another instance may be writing it
        { "..factory-files-1f2e-4.tmp", old, true },
        { "MIDI/Rock/Grooves/.Straight.mid-.tmp", old, true }, // the shape of earlier builds
        { "MIDI/Rock/Fills/.Roll.mid-2.tmp", old, true },
        { "MIDI/Rock/Fills/.Gone.mid-2.tmp", old, false }, // no factory file of this content
        { "Presets/.Mine.preset-2.tmp", old, false },
        { "Presets/.Dry.preset-draft.tmp", old, false },
        { "Presets/Dry.preset-2.tmp", old, false },
        { "Presets/notes.tmp", old, false },
        { "MIDI/Mine/.Straight.mid-2.tmp", old, false }, // no factory folder
        { "MIDI/Rock/.Straight.mid-2.tmp", old, false },
    };
    for (const auto& c : cases)
    {
        const auto file = target.getChildFile (c.path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("half a file"));
        ASSERT_TRUE (file.setLastModificationTime (c.written));
    }
    const auto folder = target.getChildFile ("Presets/.Dry.preset-1f2e-5.tmp"); // a folder stays
    ASSERT_TRUE (folder.createDirectory() && folder.setLastModificationTime (old));

    // A start with everything there cleans up too.
    const auto outcome = FactoryFiles::writeMissing (content, target);
    EXPECT_EQ (outcome.written, 0);
    EXPECT_EQ (outcome.present, factoryFilesContent.size());
    for (const auto& c : cases)
        EXPECT_EQ (target.getChildFile (c.path).existsAsFile(), ! c.removed) << c.path;
    EXPECT_TRUE (folder.isDirectory());
}

namespace
{
/** Another process holding the manifest lock of folder (flock on the folder) until released. */
class FactoryFilesLockInOtherProcess
{
public:
    explicit FactoryFilesLockInOtherProcess (const juce::File& folder)
    {
        const std::string path = folder.getFullPathName().toStdString();
        int ready[2], letGo[2];
        if (::pipe (ready) != 0 || ::pipe (letGo) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            // Only calls a forked child of a threaded process may make.
            ::close (ready[0]);
            ::close (letGo[1]);
            const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY);
            const char locked = fd >= 0 && ::flock (fd, LOCK_EX) == 0 ? 1 : 0;
            [[maybe_unused]] const auto wrote = ::write (ready[1], &locked, 1);
            char c = 0;
            [[maybe_unused]] const auto got = ::read (letGo[0], &c, 1); // until the parent lets go or ends
            ::_exit (0);
        }
        ::close (ready[1]);
        ::close (letGo[0]);
        char locked = 0;
        holding = pid > 0 && ::read (ready[0], &locked, 1) == 1 && locked == 1;
        ::close (ready[0]);
        letGoFd = letGo[1];
    }
    ~FactoryFilesLockInOtherProcess() { release(); }

    void release()
    {
        if (letGoFd >= 0)
            ::close (letGoFd);
        letGoFd = -1;
        if (pid > 0)
            ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    bool holding = false;

private:
    pid_t pid = -1;
    int letGoFd = -1;
};

/** Runs attempt on a thread while a lock is held elsewhere and lets go of it (letGo) once
    attempt has finished or 30 s have passed, so a lock waited for without end fails the
    test instead of hanging it. True when attempt finished while the lock was still held. */
bool factoryFilesFinishesWhileHeld (const std::function<void()>& attempt, const std::function<void()>& letGo)
{
    std::atomic<bool> done { false };
    const auto run = [&]
    {
        attempt();
        done.store (true);
    };
    std::thread thread (run);
    for (int i = 0; i < 3000 && ! done.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const bool finished = done.load();
    letGo();
    thread.join();
    return finished;
}
} // namespace

TEST (FactoryFiles, TheManifestLockIsTakenInTurnsAndNeverWaitedForLong)
{
    ScopedFreshHome home;
    const auto folder = home.home().getChildFile ("data");
    ASSERT_TRUE (folder.createDirectory());

    // Each holder opens the folder itself, so two in one process (threads) take turns too.
    auto first = std::make_unique<FactoryFiles::ManifestLock> (folder, 0);
    ASSERT_TRUE (first->isHeld());
    bool secondHeld = true;
    const auto second = [&]
    { secondHeld = FactoryFiles::ManifestLock (folder, 50).isHeld(); };
    const auto letFirstGo = [&]
    { first.reset(); };
    EXPECT_TRUE (factoryFilesFinishesWhileHeld (second, letFirstGo));
    EXPECT_FALSE (secondHeld);
    EXPECT_TRUE (FactoryFiles::ManifestLock (folder, 0).isHeld()) << "released with its holder";
    EXPECT_FALSE (FactoryFiles::ManifestLock (home.home().getChildFile ("none"), 0).isHeld());

    // Another process holds it and never lets go: a start waits for it no longer than its
    // deadline, then writes its files and the manifest without it.
    const auto content = makeFactoryFilesContent ("content-locked");
    FactoryFilesLockInOtherProcess other (folder);
    ASSERT_TRUE (other.holding);
    constexpr int deadlineMs = 300;
    FactoryFiles::Outcome outcome;
    double tookMs = 0;
    const auto start = [&]
    {
        const auto t0 = std::chrono::steady_clock::now();
        outcome = FactoryFiles::writeMissing (content, folder, deadlineMs);
        tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
    };
    const auto letOtherGo = [&]
    { other.release(); };
    EXPECT_TRUE (factoryFilesFinishesWhileHeld (start, letOtherGo)) << "the start waited for the holder";
    EXPECT_GE (tookMs, deadlineMs) << "the start tried the lock until its deadline";
    EXPECT_EQ (outcome.written, factoryFilesContent.size());
    auto sorted = factoryFilesContent;
    sorted.sort (false);
    EXPECT_EQ (factoryFilesManifest (folder), sorted);
}
