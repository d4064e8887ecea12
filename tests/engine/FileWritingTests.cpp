// Whole-file replacement with writers at the same moment (settings, presets, factory files
// of several plug-in instances in one process): each writer has a temporary file of its
// own, so the target always holds one writer's whole content and no call fails because of
// another; no temporary file stays behind.
#include "engine/FileWriting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace vantrel::test;

namespace
{
/** Writer w's content: its own bytes and its own size. */
juce::MemoryBlock fileWritingContentOf (int writer)
{
    // Each writer's size differs: writer 0 gets 20000 bytes, writer 1 gets 27919 and writer 2 gets
    // 35838, so a truncated or interleaved target cannot equal another writer's content by
    // accident. Byte i is 'A' + (writer + i % 7) % 26, so writer 0 repeats A..G and writer 1
    // repeats B..H.
    juce::MemoryBlock bytes ((size_t) (20000 + 7919 * writer));
    auto* data = static_cast<char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        data[i] = (char) ('A' + (writer + (int) (i % 7)) % 26);
    return bytes;
}

struct FileWritingRace
{
    // rounds counts the rounds run; mixed counts rounds whose target matched no writer's whole
    // content; failedCalls sums the write calls that returned false over all rounds.
    int rounds = 0, mixed = 0, failedCalls = 0;
};

/** Rounds in which `writers` threads replace target at once, each through write (writer
    index), until maxRounds or maxSeconds: a round is mixed when target then equals no
    writer's whole content. */
FileWritingRace raceFileWriters (const juce::File& target, int writers, int maxRounds, double maxSeconds,
                                 const std::function<bool (int)>& write)
{
    // The expected contents are rebuilt here rather than taken from the caller, so the comparison
    // does not depend on what write sends.
    std::vector<juce::MemoryBlock> contents;
    for (int w = 0; w < writers; ++w)
        contents.push_back (fileWritingContentOf (w));

    FileWritingRace race;
    // The loop ends at maxRounds or the deadline, whichever comes first; callers then require more
    // than 10 rounds so a slow machine still runs a real race.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (maxSeconds);
    while (race.rounds < maxRounds && std::chrono::steady_clock::now() < end)
    {
        // Deleting first means a round's result can only come from this round's writers; every
        // content is at least 20000 bytes, so an empty or unreadable result counts as mixed.
        target.deleteFile();
        // Threads spin on go until it is set, so all writes start together instead of one by one
        // as threads are created.
        std::atomic<bool> go { false };
        std::atomic<int> failed { 0 };
        std::vector<std::thread> threads;
        const auto writer = [&] (int w)
        {
            while (! go.load())
                std::this_thread::yield();
            // write returns false on failure, which adds one to this round's failures.
            failed += write (w) ? 0 : 1;
        };
        for (int w = 0; w < writers; ++w)
            threads.emplace_back (writer, w);
        // go is set only after every thread exists, so no writer gets a head start.
        go.store (true);
        // Every writer must finish before the target is read, or a half-done replacement could be
        // judged.
        for (auto& t : threads)
            t.join();

        ++race.rounds;
        race.failedCalls += failed.load();
        juce::MemoryBlock result;
        target.loadFileAsData (result);
        bool whole = false;
        for (const auto& c : contents)
            whole = whole || result == c;
        race.mixed += whole ? 0 : 1;
    }
    return race;
}
} // namespace

TEST (FileWriting, WritersAtTheSameMomentLeaveOneWritersWholeContent)
{
    ScopedFreshHome home;
    const auto folder = home.home().getChildFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("settings.set");

    const struct
    {
        int writers, rounds;
        double seconds;
    } cases[] = { { 2, 2000, 0.6 }, { 8, 500, 0.6 } };
    for (const auto& c : cases)
    {
        std::vector<juce::MemoryBlock> contents;
        for (int w = 0; w < c.writers; ++w)
            contents.push_back (fileWritingContentOf (w));
        // Writer w always writes contents[w], so a whole result identifies exactly one writer.
        const auto writeOwn = [&] (int w)
        { return replaceFileAtomically (target, contents[(size_t) w].getData(), contents[(size_t) w].getSize()); };
        const auto race = raceFileWriters (target, c.writers, c.rounds, c.seconds, writeOwn);
        EXPECT_GT (race.rounds, 10);
        EXPECT_EQ (race.mixed, 0) << "rounds mixed of " << race.rounds << " with " << c.writers << " writers";
        EXPECT_EQ (race.failedCalls, 0) << "calls failed in " << race.rounds << " rounds with " << c.writers << " writers";
    }
    // After both cases the folder must hold only the target, so no temporary file of any writer
    // may remain.
    EXPECT_EQ (treeOf (folder), juce::StringArray { "settings.set" }) << "no temporary file left";
}

TEST (FileWriting, TheFileIsANormalFileUnderTheUmask)
{
    ScopedFreshHome home;
    const auto target = home.home().getChildFile ("settings.set");
    const auto copy = home.home().getChildFile ("copy.set");
    // Expected permission bits are 0666 & ~mask: 002 gives 0664, 022 gives 0644 and 077 gives
    // 0600.
    const mode_t masks[] = { 002, 022, 077 };
    for (const auto mask : masks)
    {
        // The umask is process-wide, so it is restored before any assertion runs; a failed ASSERT
        // then cannot leave the changed mask in place for later tests.
        const auto previous = ::umask (mask);
        const bool written = replaceFileAtomically (target, "abc", 3);
        const bool copied = replaceFileWithCopy (target, copy);
        ::umask (previous);
        ASSERT_TRUE (written && copied);
        for (const auto& f : { target, copy })
        {
            struct stat info = {};
            ASSERT_EQ (::stat (f.getFullPathName().toRawUTF8(), &info), 0);
            // Only the permission bits are compared, masking out the file-type bits of st_mode.
            EXPECT_EQ (info.st_mode & 0777, 0666u & ~mask) << f.getFileName() << " under umask 0" << std::oct << mask;
        }
    }
}

namespace
{
/** Writes beyond `bytes` fail (as on a full disk) while alive. */
struct FileWritingSizeLimit
{
    // Lowers the soft RLIMIT_FSIZE so any write past bytes fails, and ignores SIGXFSZ so crossing
    // the limit makes the write return an error instead of ending the process.
    explicit FileWritingSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        // The signal is ignored before the limit is lowered, so no write can hit the new limit
        // under the default handler.
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Starting from the previous limits keeps the hard limit unchanged; only the soft limit
        // moves.
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the handler, for the same reason the constructor ignores the
    // signal first.
    ~FileWritingSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, oldHandler);
    }
    rlimit previous {};
    void (*oldHandler) (int) = nullptr;
};
} // namespace

TEST (FileWriting, AFailureLeavesThePreviousFileAndNoTemporaryFile)
{
    ScopedFreshHome home;
    const auto folder = home.home().getChildFile ("presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Mine.preset");
    const auto large = home.home().getChildFile ("large.preset");
    // Writer 3's content is 20000 + 3 * 7919 = 43757 bytes, far beyond the 1000-byte limits used
    // below.
    const auto content = fileWritingContentOf (3);
    // The large source is written before any size limit exists.
    ASSERT_TRUE (large.replaceWithData (content.getData(), content.getSize()));
    const auto fifo = home.home().getChildFile ("fifo.preset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        const char* what;
        std::function<bool()> replace;
    } cases[] = {
        { "a full disk", [&]
          {
              // The limit lives only inside this lambda: the call's result is taken before the
              // destructor lifts the limit.
              FileWritingSizeLimit full (1000);
              return replaceFileAtomically (target, content.getData(), content.getSize());
          } },
        { "a full disk while copying", [&]
          {
              FileWritingSizeLimit full (1000);
              return replaceFileWithCopy (large, target);
          } },
        { "a copy stopped", [&]
          { return replaceFileWithCopy (large, target, 1 << 20, []
                                        { return false; }); } },
        { "a source over the limit", [&]
          { return replaceFileWithCopy (large, target, 1000); } },
        { "a FIFO as source", [&]
          { return replaceFileWithCopy (fifo, target); } },
        { "no folder", [&]
          { return replaceFileAtomically (folder.getChildFile ("none/Mine.preset"), "ab", 2); } },
        { "a folder in the way", [&]
          { return replaceFileAtomically (folder.getChildFile ("Folder.preset"), "ab", 2); } },
    };
    // A directory sits where Folder.preset would be written; it also stays in the expected tree
    // below.
    ASSERT_TRUE (folder.getChildFile ("Folder.preset").createDirectory());
    for (const auto& c : cases)
    {
        // The target is reset before each case, so each case is checked on its own.
        ASSERT_TRUE (target.replaceWithText ("previous"));
        EXPECT_FALSE (c.replace()) << c.what;
        EXPECT_EQ (target.loadFileAsString(), "previous") << c.what;
        // The folder must still hold exactly these two entries, so no temporary file or none/
        // folder was left behind.
        EXPECT_EQ (treeOf (folder), (juce::StringArray { "Folder.preset", "Mine.preset" })) << c.what;
    }
}

TEST (FileWriting, CopiesAtTheSameMomentLeaveOneWholeCopy)
{
    ScopedFreshHome home;
    const auto sources = home.home().getChildFile ("sources");
    const auto folder = home.home().getChildFile ("kits");
    ASSERT_TRUE (sources.createDirectory() && folder.createDirectory());
    const auto target = folder.getChildFile ("Kit.drm");

    const struct
    {
        int writers, rounds;
        double seconds;
    } cases[] = { { 2, 1000, 0.4 }, { 8, 250, 0.4 } };
    // Sources live outside the target folder, so the final tree check sees only what copies
    // produced.
    const auto sourceOf = [&] (int w)
    { return sources.getChildFile ("Kit" + juce::String (w) + ".drm"); };
    for (const auto& c : cases)
    {
        // Each case rewrites its sources; writer w copies the file holding fileWritingContentOf
        // (w).
        for (int w = 0; w < c.writers; ++w)
        {
            const auto bytes = fileWritingContentOf (w);
            ASSERT_TRUE (sourceOf (w).replaceWithData (bytes.getData(), bytes.getSize()));
        }
        const auto copyOwn = [&] (int w)
        { return replaceFileWithCopy (sourceOf (w), target); };
        const auto race = raceFileWriters (target, c.writers, c.rounds, c.seconds, copyOwn);
        EXPECT_GT (race.rounds, 10);
        EXPECT_EQ (race.mixed, 0) << "rounds mixed of " << race.rounds << " with " << c.writers << " writers";
        EXPECT_EQ (race.failedCalls, 0) << "calls failed in " << race.rounds << " rounds with " << c.writers << " writers";
    }
    // After both cases only Kit.drm may remain in the folder.
    EXPECT_EQ (treeOf (folder), juce::StringArray { "Kit.drm" }) << "no temporary file left";
}
