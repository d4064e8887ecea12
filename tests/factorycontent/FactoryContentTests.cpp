// The factory content maker: the same bytes on every run (in this process and as a
// program), the presets restore what they were made with, the installation replaces
// older factory files and nothing else, and a fresh install fills the window's menus.
#include "tools/factorycontent/FactoryContent.h"
#include "tools/factorycontent/PatternLibrary.h"

#include "editor/EditorFixture.h"
#include "editor/DialogInComponent.h"
#include "engine/StateBlob.h"
#include "state/StateFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace vantrel::test;

namespace
{
const juce::File manualSource { juce::String (VANTREL_FACTORY_MANUAL) };

/** The content written once per test process (presets take a few processors to make). */
const juce::File& sharedContent()
{
    // A function-local static, so the content is written once, on the first call in the process,
    // and every later test reuses that folder; EXPECT_TRUE is used instead of ASSERT_TRUE because
    // gtest's ASSERT macros cannot be used inside a lambda that returns a value, so a failed write
    // is reported but the folder is still returned.
    static const juce::File folder = []
    {
        // The folder sits under the per-process temp root rather than under a test's
        // ScopedFreshHome, so it outlives each test's fresh home.
        auto f = processTempRoot().getChildFile ("shared-factory-content");
        juce::String error;
        EXPECT_TRUE (factorycontent::writeContent (f, manualSource, error)) << error;
        return f;
    }();
    return folder;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

/** Which files differ between two content folders; empty when the same. */
juce::String differences (const juce::File& a, const juce::File& b)
{
    // File lists are compared first, so different sets of files give one fixed message; otherwise
    // the result names every path whose bytes differ, joined as "a.mid, b.mid", and is empty when
    // all match.
    const auto files = factorycontent::listFiles (a);
    if (files != factorycontent::listFiles (b))
        return "different file lists";
    juce::StringArray differing;
    for (const auto& f : files)
        if (bytesOf (a.getChildFile (f)) != bytesOf (b.getChildFile (f)))
            differing.add (f);
    return differing.joinIntoString (", ");
}

juce::File pluginData() { return juce::File (getPluginFolder()); }

// Linear search over the sampler's drums, returning the first with that exact name, or nullptr
// when none matches.
DrumBrain* drumNamed (Sampler& s, const juce::String& name)
{
    for (auto* d : SamplerTestAccess (s).drums)
        if (d->name == name)
            return d;
    return nullptr;
}
} // namespace

TEST (FactoryContent, HoldsThePatternsPresetsMappingsAndManual)
{
    // Every pattern is expected at MIDI/<style>/<category>/<name>.mid, next to four presets, two
    // mappings and the manual at the top level.
    juce::StringArray expected;
    for (const auto& p : factorycontent::patterns())
        expected.add (juce::String ("MIDI/") + p.style + "/" + p.category + "/" + p.name + ".mid");
    for (auto name : { "Big Hall", "Dry", "Room", "Tape" })
        expected.add (juce::String ("Presets/") + name + ".preset");
    expected.add ("Mappings/Kick On 36.map");
    expected.add ("Mappings/Kick On 36, Snare On 40.map");
    expected.add ("Vantrel Manual.html");
    // StringArray equality is order-sensitive, so the expected paths are sorted case-sensitively
    // (the false argument) before they are compared with the list that listFiles returns.
    expected.sort (false);
    EXPECT_EQ (factorycontent::listFiles (sharedContent()), expected);

    // The manual is copied unchanged, and each pattern file holds exactly what toBytes produces
    // for that pattern.
    EXPECT_EQ (bytesOf (sharedContent().getChildFile ("Vantrel Manual.html")), bytesOf (manualSource));
    for (const auto& p : factorycontent::patterns())
        EXPECT_EQ (bytesOf (sharedContent().getChildFile ("MIDI").getChildFile (p.style).getChildFile (p.category)
                                .getChildFile (juce::String (p.name) + ".mid")),
                   factorycontent::toBytes (p));

    // The two-drum mapping moves only note 35 to 36 and note 38 to 40: notes[35] is 36, notes[38]
    // is 40, and every other index maps to itself, for example notes[0] is 0.
    MidiMapFile::Notes notes {};
    ASSERT_TRUE (MidiMapFile::read (sharedContent().getChildFile ("Mappings/Kick On 36, Snare On 40.map"), notes));
    for (int k = 0; k < MidiMapFile::numNotes; ++k)
        EXPECT_EQ (notes[(size_t) k], k == 35 ? 36 : k == 38 ? 40 : k) << k;
}

TEST (FactoryContent, TheSameBytesOnEveryRun)
{
    ScopedFreshHome home;
    const auto again = home.home().getChildFile ("again");
    juce::String error;
    ASSERT_TRUE (factorycontent::writeContent (again, manualSource, error)) << error;
    // An empty difference string means the second write matches the shared content file for file
    // and byte for byte.
    EXPECT_EQ (differences (sharedContent(), again), "");

    // Writing over earlier content replaces it and leaves other files alone.
    again.getChildFile ("MIDI/Old/Grooves/Gone.mid").create();
    again.getChildFile ("notes.txt").replaceWithText ("mine");
    ASSERT_TRUE (factorycontent::writeContent (again, manualSource, error)) << error;
    EXPECT_FALSE (again.getChildFile ("MIDI/Old").exists());
    EXPECT_TRUE (again.getChildFile ("notes.txt").existsAsFile());

#ifdef VANTREL_FACTORY_TOOL
    // The program, run twice in processes of its own, writes what this process wrote.
    for (int run = 0; run < 2; ++run)
    {
        // Each run writes into its own folder, run0 or run1, so each can be compared with the
        // in-process content on its own.
        const auto out = home.home().getChildFile ("run" + juce::String (run));
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { VANTREL_FACTORY_TOOL, "--write", out.getFullPathName(), "--manual",
                                                    manualSource.getFullPathName() }));
        // The output is collected so it can be shown when the exit code is not 0; the wait gives
        // the tool up to 120 seconds.
        const auto output = tool.readAllProcessOutput();
        ASSERT_TRUE (tool.waitForProcessToFinish (120000));
        EXPECT_EQ (tool.getExitCode(), 0u) << output;
        EXPECT_EQ (differences (sharedContent(), out), "") << "run " << run;
    }
    // The user's data folder of the program's home is left alone.
    EXPECT_FALSE (home.home().getChildFile ("Kelvane/UserData").exists());

    // An unknown option must make the tool exit with code 2.
    juce::ChildProcess wrong;
    ASSERT_TRUE (wrong.start (juce::StringArray { VANTREL_FACTORY_TOOL, "--bogus" }));
    wrong.readAllProcessOutput();
    wrong.waitForProcessToFinish (20000);
    EXPECT_EQ (wrong.getExitCode(), 2u);
#endif
}

TEST (FactoryContent, EachPresetRestoresItsSettingsAndSavesTheSameState)
{
    // One row per preset: which effects it switches on, and the snare reverb mode, which is
    // checked only when the snare reverb is on.
    struct Expect
    {
        const char* preset;
        bool snareReverb, kickCompressor, masterTape;
        int reverbMode;
    };
    for (const auto& e : { Expect { "Dry", false, true, false, 0 }, Expect { "Room", true, true, false, 8 },
                           Expect { "Big Hall", true, true, false, 6 }, Expect { "Tape", false, true, true, 0 } })
    {
        ScopedFreshHome home;
        GorsettAudioProcessor processor;
        // The startup kit load is allowed to finish, and kitLoaded is then cleared, so that
        // waitForLoad below waits for the load that the preset starts and not for the startup one.
        processor.sampler.waitForPendingLoads (60000);
        SamplerTestAccess (processor.sampler).kitLoaded.store (false);

        const auto bytes = bytesOf (sharedContent().getChildFile ("Presets").getChildFile (juce::String (e.preset) + ".preset"));
        // Guards against feeding an empty or truncated preset to setStateInformation.
        ASSERT_GT (bytes.getSize(), 100u) << e.preset;
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_TRUE (waitForLoad (processor.sampler)) << e.preset;
        processor.sampler.waitForPendingLoads (60000);

        EXPECT_EQ (processor.presetName, e.preset);
        EXPECT_EQ (processor.sampler.currentKitName, "70s Kit");
        auto* snare = drumNamed (processor.sampler, "Snare");
        auto* kick = drumNamed (processor.sampler, "Kick");
        auto* master = drumNamed (processor.sampler, "Master");
        ASSERT_TRUE (snare && kick && master);
        EXPECT_EQ (snare->channelStrip.verbProcessor.power.load(), e.snareReverb) << e.preset;
        // The kick reverb may be on only in presets whose snare reverb is on.
        EXPECT_FALSE (kick->channelStrip.verbProcessor.power.load() && ! e.snareReverb);
        if (e.snareReverb)
        {
            EXPECT_EQ ((int) snare->channelStrip.verbProcessor.tree["mode"], e.reverbMode) << e.preset;
        }
        EXPECT_EQ (kick->channelStrip.compProcessor.power.load(), e.kickCompressor) << e.preset;
        // The tape preset has to switch on both the master dynamics processor and its tape stage;
        // every other preset leaves both off.
        EXPECT_EQ (master->channelStrip.dynProcessor.power.load(), e.masterTape) << e.preset;
        EXPECT_EQ (master->channelStrip.dynProcessor.powerTape.load(), e.masterTape) << e.preset;

        // Saved again, the state is the preset's.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // The decoded trees are compared rather than the raw bytes; a is asserted valid first, so
        // that two invalid results cannot pass as equivalent.
        const auto a = StateBlob::decode (bytes.getData(), bytes.getSize());
        const auto b = StateBlob::decode (saved.getData(), saved.getSize());
        ASSERT_TRUE (a.isValid());
        EXPECT_TRUE (a.isEquivalentTo (b)) << e.preset;
    }
}

TEST (FactoryContent, InstallReplacesOlderFactoryFilesAndNothingElse)
{
    ScopedFreshHome home;
    const auto target = pluginData();
    const auto userData = juce::File (getUserDataFolder());
    // The user data folder is filled and its tree recorded, so that any change made by install
    // shows up in the comparison at the end.
    userData.getChildFile ("MIDI/Mine/Grooves/Keep.mid").create();
    userData.getChildFile ("User Presets/Mine.preset").create();
    const auto userBefore = treeOf (userData);

    // An older install: files it named, one the user added since, a folder it shares.
    target.getChildFile ("MIDI/Oldies/Grooves/Gone.mid").create();
    target.getChildFile ("MIDI/Rock/Grooves/Retired Groove.mid").create();
    target.getChildFile ("Presets/Retired.preset").create();
    target.getChildFile ("MIDI/Oldies/Grooves/Added By Hand.mid").create();
    const auto outside = home.home().getChildFile ("outside.txt");
    outside.replaceWithText ("not ours");
    // The manifest also names a relative path that climbs out of the target and an absolute path
    // outside it; the file there must survive the install.
    target.getChildFile (factorycontent::manifestName)
        .replaceWithText ("MIDI/Oldies/Grooves/Gone.mid\nMIDI/Rock/Grooves/Retired Groove.mid\nPresets/Retired.preset\n"
                          "../../../outside.txt\n" + outside.getFullPathName() + "\n");

    juce::String error;
    ASSERT_TRUE (factorycontent::install (sharedContent(), target, error)) << error;

    for (const auto& f : factorycontent::listFiles (sharedContent()))
        EXPECT_EQ (bytesOf (target.getChildFile (f)), bytesOf (sharedContent().getChildFile (f))) << f;
    EXPECT_FALSE (target.getChildFile ("MIDI/Oldies/Grooves/Gone.mid").exists());
    EXPECT_FALSE (target.getChildFile ("MIDI/Rock/Grooves/Retired Groove.mid").exists());
    EXPECT_FALSE (target.getChildFile ("Presets/Retired.preset").exists());
    EXPECT_TRUE (target.getChildFile ("MIDI/Oldies/Grooves/Added By Hand.mid").existsAsFile()) << "never listed";
    EXPECT_TRUE (outside.existsAsFile()) << "outside the folder";
    EXPECT_EQ (treeOf (userData), userBefore) << "the user data folder is not touched";

    // The manifest names exactly what was installed; a second install changes nothing.
    auto listed = juce::StringArray::fromLines (target.getChildFile (factorycontent::manifestName).loadFileAsString());
    listed.removeEmptyStrings();
    EXPECT_EQ (listed, factorycontent::listFiles (sharedContent()));
    // A second install over a current install must leave the tree unchanged.
    const auto once = treeOf (target);
    ASSERT_TRUE (factorycontent::install (sharedContent(), target, error)) << error;
    EXPECT_EQ (treeOf (target), once);

    // Factory folders emptied by a later install go; those holding the user's files stay.
    target.getChildFile (factorycontent::manifestName)
        .replaceWithText ("MIDI/Oldies/Grooves/Added By Hand.mid\nMIDI/Gone Style/Fills/Only.mid\n");
    target.getChildFile ("MIDI/Gone Style/Fills/Only.mid").create();
    ASSERT_TRUE (factorycontent::install (sharedContent(), target, error)) << error;
    EXPECT_FALSE (target.getChildFile ("MIDI/Gone Style").exists());
    EXPECT_FALSE (target.getChildFile ("MIDI/Oldies").exists());
    EXPECT_TRUE (target.getChildFile ("MIDI/Rock/Grooves").isDirectory());

    // Install fails when the content folder does not exist.
    EXPECT_FALSE (factorycontent::install (home.home().getChildFile ("no content"), target, error));
}

TEST (FactoryContent, InstallWaitsWhileAStartHoldsTheManifest)
{
    // A plug-in start adds to the manifest before the whole install or after it, never
    // between its removal of the old files and its new manifest.
    ScopedFreshHome home;
    const auto content = sharedContent();
    const auto target = pluginData();
    const auto retired = target.getChildFile ("Presets/Retired.preset");
    ASSERT_TRUE (retired.create());
    ASSERT_TRUE (target.getChildFile (factorycontent::manifestName).replaceWithText ("Presets/Retired.preset\n"));

    // The manifest lock is held on this thread while install runs on a second thread.
    auto held = std::make_unique<FactoryFiles::ManifestLock> (target, 0);
    ASSERT_TRUE (held->isHeld());
    // done is atomic because it is read while the installer is still running; installed and error
    // are plain, and they are read only after join has finished the thread.
    std::atomic<bool> done { false };
    bool installed = false;
    juce::String error;
    const auto installNow = [&]
    {
        installed = factorycontent::install (content, target, error);
        done.store (true);
    };
    std::thread installer (installNow);
    // After 300 ms the install must still be blocked, with the retired file still in place.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (done.load());
    EXPECT_TRUE (retired.existsAsFile()) << "removed while the manifest was held";
    // Releasing the lock lets the install go on, and join waits for it to finish.
    held.reset();
    installer.join();

    EXPECT_TRUE (installed) << error;
    EXPECT_FALSE (retired.exists());
    auto listed = juce::StringArray::fromLines (target.getChildFile (factorycontent::manifestName).loadFileAsString());
    listed.removeEmptyStrings();
    EXPECT_EQ (listed, factorycontent::listFiles (content));
}

namespace
{
/** The window of a processor whose plug-in data folder holds the content: the pattern page,
    the preset, mapping and help menus list the factory items, and a factory preset loads. */
void expectTheWindowListsTheFactoryContent (EditorRig& rig)
{
    auto& editor = rig.openEditor();

    auto& page = rig.main().midiPlayerComponent;
    juce::StringArray styles;
    for (const auto& f : page.folderList.files)
        styles.add (f.getFileName());
    EXPECT_EQ (styles, (juce::StringArray { "Funk", "Jazz", "Rock", "Shuffle" }));
    // Row 2 of the style list is Rock; row 2 of its categories is Grooves, after Endings and
    // Fills. Each list gets both a row selection and the click handler, as a mouse click would
    // give it.
    page.folderList.listBox.selectRow (2);
    page.folderList.listBoxItemClicked (2, mouseEvent (page.folderList, {}));
    page.categoryList.listBox.selectRow (2);
    page.categoryList.listBoxItemClicked (2, mouseEvent (page.categoryList, {}));
    EXPECT_EQ (page.categoryList.files[2].getFileName(), "Grooves");
    // At least three grooves are listed, the minimum per category that PatternLibraryTests
    // requires.
    EXPECT_GE (page.patternList.files.size(), 3);

    auto& presets = editor.presetLoader;
    presets.createPresetMenu();
    juce::StringArray presetNames;
    for (const auto& f : presets.presetFiles)
        presetNames.add (f.getFileNameWithoutExtension());
    EXPECT_EQ (presetNames, (juce::StringArray { "Big Hall", "Dry", "Room", "Tape" }));

    auto mappings = rig.main().midiMapScreen.createMappingMenu();
    EXPECT_NE (findItem (mappings, "Kick On 36"), nullptr);
    EXPECT_NE (findItem (mappings, "Kick On 36, Snare On 40"), nullptr);

    auto help = editor.createHelpMenu();
    // Choosing the help item records the manual's URL in rig.opens, and the test checks that one
    // entry points to the copy in the plug-in data folder.
    ASSERT_TRUE (chooseItem (help, "Vantrel Manual ..."));
    ASSERT_EQ (rig.opens.opened.size(), 1);
    EXPECT_EQ (rig.opens.opened[0], juce::URL (pluginData().getChildFile ("Vantrel Manual.html")).toString (true));

    // A factory preset chosen in the window loads.
    SamplerTestAccess (rig.sampler()).kitLoaded.store (false);
    // Index 2 in the sorted list Big Hall, Dry, Room, Tape is Room.
    editor.loadPresetFile (presets.presetFiles[2]);
    EXPECT_TRUE (rig.waitForRebuild());
    EXPECT_EQ (rig.processor->presetName, "Room");
    EXPECT_EQ (presets.shownName, "Room");
}
} // namespace

TEST (FactoryContent, AFreshInstallFillsThePatternPresetMappingAndHelpMenus)
{
    EditorRig rig (std::vector<TestRecord> {}, false); // the real factory kit
    juce::String error;
    ASSERT_TRUE (factorycontent::install (sharedContent(), pluginData(), error)) << error;
    expectTheWindowListsTheFactoryContent (rig);
}

TEST (FactoryContent, AFirstStartWithOnlyThePluginFillsThePatternPresetMappingAndHelpMenus)
{
    // The content where the bundle keeps it, a fresh home, no install: the processor's start
    // writes it into the plug-in data folder, and nothing of it into the user data folder.
    FactoryFiles::setContentFolder (sharedContent());
    const juce::ScopeGuard bundleAgain { [] { FactoryFiles::setContentFolder ({}); } };
    EditorRig rig (std::vector<TestRecord> {}, false);

    // Every factory file must land byte-identical in the plug-in data folder, and none may appear
    // in the user data folder.
    for (const auto& f : factorycontent::listFiles (sharedContent()))
    {
        EXPECT_EQ (bytesOf (pluginData().getChildFile (f)), bytesOf (sharedContent().getChildFile (f))) << f;
        EXPECT_FALSE (juce::File (getUserDataFolder()).getChildFile (f).exists()) << f;
    }
    expectTheWindowListsTheFactoryContent (rig);
}
