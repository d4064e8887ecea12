// The factory content from the plug-in itself, seen from the host: a copy of the bundle
// alone, in a fresh home with no install step, fills the plug-in data folder on its first
// start; later starts put back what was deleted and write nothing when all is there, and
// heal what a start cut short left; the user data folder never gets any of it.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <thread>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
const juce::File builtContent { juce::String (VANTREL_FACTORY_CONTENT_DIR) };

juce::File pluginDataIn (const juce::File& home) { return home.getChildFile ("Kelvane/PluginData/Kelvane/VantrelData"); }
juce::File userDataIn (const juce::File& home) { return home.getChildFile ("Kelvane/UserData/Vantrel"); }

/** Every entry below root (links not followed), relative, sorted. */
juce::StringArray entriesBelow (const juce::File& root, int whatToFind = juce::File::findFilesAndDirectories)
{
    juce::StringArray paths;
    for (const auto& f : root.findChildFiles (whatToFind, true, "*", juce::File::FollowSymlinks::no))
        paths.add (f.getRelativePathFrom (root));
    paths.sort (false);
    return paths;
}

juce::StringArray contentFiles() { return entriesBelow (builtContent, juce::File::findFiles); }

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

/** Inode, type and modification time of every entry below root. */
std::map<juce::String, std::tuple<ino_t, mode_t, juce::int64>> stampsBelow (const juce::File& root)
{
    std::map<juce::String, std::tuple<ino_t, mode_t, juce::int64>> stamps;
    for (const auto& relative : entriesBelow (root))
    {
        struct stat info = {};
        if (::lstat (root.getChildFile (relative).getFullPathName().toRawUTF8(), &info) == 0)
            stamps[relative] = { info.st_ino, info.st_mode,
                                 (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
    }
    return stamps;
}

/** A copy of the built bundle somewhere else, as a user or a package would put it. */
const juce::File& copiedBundle()
{
    static const juce::File bundle = []
    {
        const auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("copied-", {}, false);
        const auto copy = folder.getChildFile ("Vantrel.vst3");
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (vantrelBundle().copyDirectoryTo (copy));
        return copy;
    }();
    return bundle;
}

/** One start of the copied bundle in the current home: load, play a snare, unload. */
float startAndPlay()
{
    PluginHost host;
    const auto loaded = host.load (copiedBundle());
    EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    if (! loaded.wasOk())
        return 0.0f;
    host.prepare (48000.0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (38, 100), 0);
    const auto audio = host.render (24000, midi);
    EXPECT_TRUE (allFinite (audio));
    return peak (audio, { 0, 2 });
}
} // namespace

TEST (FactoryContentFromTheBundle, ACopiedBundleAloneFillsThePluginDataFolderOnItsFirstStart)
{
    const auto files = contentFiles();
    ASSERT_GT (files.size(), 40) << "the build writes the factory content";
    ASSERT_TRUE (copiedBundle().getChildFile ("Contents/Resources/FactoryContent").isDirectory());

    ScopedFreshHome fresh;
    EXPECT_GT (startAndPlay(), 0.01f);

    const auto data = pluginDataIn (fresh.home());
    for (const auto& relative : files)
        EXPECT_TRUE (bytesOf (data.getChildFile (relative)) == bytesOf (builtContent.getChildFile (relative))) << relative;
    for (auto kind : { "MIDI/Rock/Grooves/Straight Eighths.mid", "Presets/Room.preset", "Mappings/Kick On 36.map",
                       "Vantrel Manual.html" })
        EXPECT_TRUE (data.getChildFile (kind).existsAsFile()) << kind;

    // The manifest names what was written, so a later install replaces exactly these.
    auto manifest = juce::StringArray::fromLines (data.getChildFile (".factory-files").loadFileAsString());
    manifest.removeEmptyStrings();
    EXPECT_EQ (manifest, files);
    auto expected = files;
    expected.add (".factory-files");
    expected.sort (false);
    EXPECT_EQ (entriesBelow (data, juce::File::findFiles), expected) << "nothing else, no temporary file";

    // The user data folder holds the factory kit and nothing of the content.
    EXPECT_EQ (entriesBelow (userDataIn (fresh.home())), (juce::StringArray { "Drumkits", "Drumkits/70s Kit.drm" }));
}

TEST (FactoryContentFromTheBundle, LaterStartsPutBackWhatWasDeletedAndWriteNothingElse)
{
    ScopedFreshHome fresh;
    startAndPlay();
    const auto data = pluginDataIn (fresh.home());
    const auto files = contentFiles();

    // With everything there a start writes nothing: every entry keeps its inode and time.
    const auto full = stampsBelow (data);
    ASSERT_EQ ((int) full.size(), (int) entriesBelow (data).size());
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    startAndPlay();
    EXPECT_TRUE (stampsBelow (data) == full) << "a start with everything present wrote something";

    // Deleted files come back byte for byte; a file the user edited stays edited.
    ASSERT_TRUE (data.getChildFile ("Presets/Tape.preset").deleteFile());
    ASSERT_TRUE (data.getChildFile ("MIDI/Jazz").deleteRecursively());
    ASSERT_TRUE (data.getChildFile ("Mappings/Kick On 36.map").replaceWithText ("mine now"));
    startAndPlay();
    for (const auto& relative : files)
    {
        if (relative == "Mappings/Kick On 36.map")
            continue;
        EXPECT_TRUE (bytesOf (data.getChildFile (relative)) == bytesOf (builtContent.getChildFile (relative))) << relative;
    }
    EXPECT_EQ (data.getChildFile ("Mappings/Kick On 36.map").loadFileAsString(), "mine now");
    EXPECT_EQ (entriesBelow (userDataIn (fresh.home())), (juce::StringArray { "Drumkits", "Drumkits/70s Kit.drm" }));
}

TEST (FactoryContentFromTheBundle, AFolderOrFifoNamedLikeAFactoryFileNeitherStopsNorHangsTheStart)
{
    ScopedFreshHome fresh;
    const auto data = pluginDataIn (fresh.home());
    const auto fifo = data.getChildFile ("Presets/Room.preset");
    ASSERT_TRUE (fifo.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (data.getChildFile ("Vantrel Manual.html").createDirectory());
    ASSERT_TRUE (data.getChildFile ("Mappings").replaceWithText ("not a folder"));

    EXPECT_GT (startAndPlay(), 0.01f) << "the instrument plays";

    struct stat info = {};
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_TRUE (data.getChildFile ("Vantrel Manual.html").isDirectory());
    EXPECT_EQ (data.getChildFile ("Mappings").loadFileAsString(), "not a folder");
    for (const auto& relative : contentFiles())
    {
        if (relative == "Presets/Room.preset" || relative == "Vantrel Manual.html" || relative.startsWith ("Mappings/"))
            continue;
        EXPECT_TRUE (data.getChildFile (relative).existsAsFile()) << relative;
    }
}

TEST (FactoryContentFromTheBundle, AStartCutShortIsHealedByTheNextStart)
{
    // A first start killed after some renames leaves factory files the list lacks and
    // temporary files: the next start names the files that equal the bundle's (not one the
    // user changed), writes what is missing and removes temporary files nobody has written
    // to for ten minutes.
    ScopedFreshHome fresh;
    startAndPlay();
    const auto data = pluginDataIn (fresh.home());
    const auto files = contentFiles();
    ASSERT_TRUE (data.getChildFile (".factory-files").replaceWithText (files[0] + "\n"));
    ASSERT_TRUE (data.getChildFile ("Presets/Tape.preset").deleteFile());
    ASSERT_TRUE (data.getChildFile ("Mappings/Kick On 36.map").replaceWithText ("mine now"));
    const auto stale = data.getChildFile ("Presets/.Tape.preset-1f2e-3.tmp");
    const auto young = data.getChildFile ("Presets/.Room.preset-1f2e-4.tmp");
    ASSERT_TRUE (stale.replaceWithText ("half") && young.replaceWithText ("half"));
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (11)));

    startAndPlay();
    auto manifest = juce::StringArray::fromLines (data.getChildFile (".factory-files").loadFileAsString());
    manifest.removeEmptyStrings();
    auto expected = files;
    expected.removeString ("Mappings/Kick On 36.map");
    EXPECT_EQ (manifest, expected);
    EXPECT_TRUE (bytesOf (data.getChildFile ("Presets/Tape.preset")) == bytesOf (builtContent.getChildFile ("Presets/Tape.preset")));
    EXPECT_EQ (data.getChildFile ("Mappings/Kick On 36.map").loadFileAsString(), "mine now");
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (young.existsAsFile()) << "another instance may be writing it";
}
