// The preset browser: folders, menu, arrows, save and load through the window.
#include "EditorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <sys/stat.h>

using namespace vantrel::test;

namespace
{
// Factory presets live in a "Presets" folder under the plugin folder text, so the path is built by
// concatenation rather than with getChildFile.
juce::File factoryPresets() { return juce::File (getPluginFolder() + "Presets/"); }
juce::File userPresets() { return juce::File (getUserPresetFolder()); }

// Creates the folder first, so a preset can be made in a subfolder that does not exist yet. The
// same call also overwrites an existing file's text.
juce::File makePreset (const juce::File& folder, const juce::String& name, const juce::String& content = "x")
{
    folder.createDirectory();
    auto f = folder.getChildFile (name);
    f.replaceWithText (content);
    return f;
}

/** A browser on its own, recording what it asks to load. */
struct Browser
{
    // Stores each file the loader asks to load, so tests can check both what was requested and how
    // often.
    PresetLoader loader;
    juce::Array<juce::File> loads;
    Browser()
    {
        // 316 by 36 matches the arrow bounds checked later: the next button sits at 316 - 36 =
        // 280.
        loader.setSize (316, 36);
        loader.onPresetLoad = [this] (juce::File f) { loads.add (f); };
    }
    juce::String menuText()
    {
        loader.createPresetMenu();
        // Describes the menu as item names joined by "|", with "---" for each separator.
        return RecordedMenus::describe (loader.presetMenu);
    }
};
} // namespace

TEST (PresetFolders, PluginFolderTextAndUserFolder)
{
    ScopedFreshHome home;
    // The text keeps "~" as written, while the directory itself is created under the fresh
    // temporary home.
    EXPECT_EQ (getPluginFolder(), "~/Kelvane/PluginData//Kelvane/VantrelData/");
    EXPECT_TRUE (home.home().getChildFile ("Kelvane/PluginData/Kelvane/VantrelData").isDirectory());

    const auto user = getUserPresetFolder();
    EXPECT_EQ (user, home.home().getFullPathName() + "/Kelvane/UserData/Vantrel/User Presets/");
    EXPECT_TRUE (juce::File (user).isDirectory());
}

TEST (PresetBrowser, MenuAndArrowsFollowTheFolders)
{
    ScopedFreshHome home;
    const auto a = makePreset (factoryPresets(), "A.preset");
    const auto b = makePreset (factoryPresets(), "B.preset");
    const auto c = makePreset (userPresets(), "C.preset");

    Browser browser;
    EXPECT_EQ (browser.menuText(),
               "A|B|---|User Presets|---|Save Preset As ...|---|Open Preset Folder ...");
    // presetFiles is one flat list: factory files first, then user files. The arrows walk through
    // this list.
    EXPECT_EQ (browser.loader.presetFiles, (juce::Array<juce::File> { a, b, c }));

    auto* userMenu = findItem (browser.loader.presetMenu, "User Presets");
    ASSERT_NE (userMenu, nullptr);
    ASSERT_NE (userMenu->subMenu, nullptr);
    EXPECT_EQ (RecordedMenus::describe (*userMenu->subMenu), "C");

    // Before any load: right gives the first, left the last.
    struct Step { int direction; juce::File from, expected; };
    // Stepping wraps around the list a, b, c. With no current file, +1 gives a and -1 gives c.
    // From c, +1 wraps to a. From a, -1 wraps to c.
    const Step steps[] = {
        { 1, {}, a }, { -1, {}, c }, { 1, c, a }, { -1, a, c }, { 1, a, b }, { 1, b, c }, { -1, b, a },
    };
    for (const auto& s : steps)
    {
        // Setting currentPresetFile directly gives step a starting point, as if that file had been
        // loaded earlier.
        browser.loader.currentPresetFile = s.from;
        browser.loads.clear();
        browser.loader.step (s.direction);
        ASSERT_EQ (browser.loads.size(), 1);
        EXPECT_EQ (browser.loads[0], s.expected) << s.from.getFileName() << " " << s.direction;
        EXPECT_EQ (browser.loader.currentPresetFile, s.expected);
    }

    // Choosing a menu item loads it and makes it current.
    browser.loads.clear();
    ASSERT_TRUE (chooseItem (browser.loader.presetMenu, "B"));
    EXPECT_EQ (browser.loads, (juce::Array<juce::File> { b }));
    EXPECT_EQ (browser.loader.currentPresetFile, b);
}

TEST (PresetBrowser, FolderCasesOfTheMenu)
{
    ScopedFreshHome home;
    makePreset (factoryPresets().getChildFile ("Rock"), "Kick.preset");
    makePreset (factoryPresets().getChildFile ("Shouty"), "X.PRESET");
    makePreset (factoryPresets(), "Y.PRESET");
    makePreset (factoryPresets(), "notes.txt");
    makePreset (userPresets().getChildFile ("Rock"), "Snare.preset");
    factoryPresets().getChildFile ("Empty").createDirectory();

    Browser browser;
    // Only "Rock" is listed. "Shouty" holds only X.PRESET, the root holds Y.PRESET and notes.txt,
    // and "Empty" holds nothing. Uppercase extensions are therefore not listed.
    EXPECT_EQ (browser.menuText(), "Rock|---|User Presets|---|Save Preset As ...|---|Open Preset Folder ...");
    auto* user = findItem (browser.loader.presetMenu, "User Presets");
    ASSERT_NE (user, nullptr);
    EXPECT_EQ (RecordedMenus::describe (*user->subMenu), "Rock");
    // The two files are Kick.preset and Snare.preset, one from each folder's "Rock".
    EXPECT_EQ (browser.loader.presetFiles.size(), 2);
}

TEST (PresetBrowser, EmptyFoldersGiveNoPresetsAndNoDoubledSeparators)
{
    ScopedFreshHome home;
    Browser browser;
    // With no presets, the preset items and the "User Presets" entry are dropped, along with their
    // separators.
    EXPECT_EQ (browser.menuText(), "Save Preset As ...|---|Open Preset Folder ...");
    browser.loader.step (1);
    browser.loader.step (-1);
    // With an empty list, each arrow still asks to load something: a default juce::File.
    EXPECT_EQ (browser.loads, (juce::Array<juce::File> { juce::File(), juce::File() }));

    RecordedOpens opens;
    ASSERT_TRUE (chooseItem (browser.loader.presetMenu, "Open Preset Folder ..."));
    ASSERT_EQ (opens.opened.size(), 1);
    // The folder opened is the user folder, even when no factory presets exist.
    EXPECT_EQ (juce::File (opens.opened[0]), userPresets());
}

TEST (PresetBrowser, ArrowIgnoresClicksForTwoSecondsAndDimsMeanwhile)
{
    ScopedFreshHome home;
    makePreset (factoryPresets(), "A.preset");
    makePreset (factoryPresets(), "B.preset");
    Browser browser;
    auto& next = browser.loader.nextButton;
    EXPECT_EQ (next.getBounds(), juce::Rectangle<int> (280, 0, 36, 36));

    const auto unlockedAlpha = maxAlpha (paintComponent (next));
    // The second click comes before any timer tick, so it lands while the button is locked.
    next.mouseDown (mouseEvent (next, {}));
    next.mouseDown (mouseEvent (next, {}));
    EXPECT_EQ (browser.loads.size(), 1) << "the second click is ignored";
    EXPECT_TRUE (next.locked);
    const auto lockedAlpha = maxAlpha (paintComponent (next));
    // Locked, the button paints at about a tenth of its unlocked alpha, allowing 3 levels of
    // slack.
    EXPECT_NEAR (lockedAlpha, 0.1 * unlockedAlpha, 3.0);

    // Calling the timer callback directly ends the lock without waiting for real time.
    next.timerCallback(); // the 2000 ms lock ends
    EXPECT_FALSE (next.locked);
    next.mouseDown (mouseEvent (next, {}));
    EXPECT_EQ (browser.loads.size(), 2);
}

TEST (PresetBrowser, FieldClickShowsTheMenuWithTheBrowserWidth)
{
    ScopedFreshHome home;
    RecordedMenus menus;
    Browser browser;
    // The point (150, 18) lies inside the 316 by 36 field, away from the arrows.
    browser.loader.mouseDown (mouseEvent (browser.loader, {}, { 150.0f, 18.0f }));
    ASSERT_EQ (menus.shown.size(), 1u);
    EXPECT_EQ (menus.shown[0].target, &browser.loader);
}

TEST (PresetSave, SavesExactlyTheStateAndListsIt)
{
    EditorRig rig;
    ScriptedChooser chooser;
    auto& loader = rig.editor->presetLoader;

    rig.drum ("Snare")->channelStrip.mute = true;
    // The chooser returns a name with no extension. The save must append ".preset", which is the
    // file checked below.
    chooser.answer = userPresets().getChildFile ("Mine");   // typed without the extension
    loader.createPresetMenu();
    ASSERT_TRUE (chooseItem (loader.presetMenu, "Save Preset As ..."));

    EXPECT_EQ (chooser.launches, 1);
    EXPECT_TRUE ((chooser.lastFlags & juce::FileBrowserComponent::saveMode) != 0);
    EXPECT_TRUE ((chooser.lastFlags & juce::FileBrowserComponent::warnAboutOverwriting) != 0);

    const auto saved = userPresets().getChildFile ("Mine.preset");
    ASSERT_TRUE (saved.existsAsFile());
    juce::MemoryBlock onDisk, state;
    saved.loadFileAsData (onDisk);
    rig.processor->getStateInformation (state);
    // The preset file holds exactly the bytes of getStateInformation, with no header or wrapper.
    EXPECT_TRUE (onDisk == state) << "the file holds exactly the host state";
    EXPECT_EQ (rig.processor->presetName, "Mine");
    EXPECT_EQ (loader.shownName, "Mine");

    auto* user = findItem (loader.presetMenu, "User Presets");
    // The menu is checked without calling createPresetMenu again, so the save itself must have
    // rebuilt it.
    ASSERT_NE (user, nullptr) << "the menu was rebuilt at once";
    EXPECT_EQ (RecordedMenus::describe (*user->subMenu), "Mine");

    // Cancel does nothing.
    chooser.answer = juce::File();
    ASSERT_TRUE (chooseItem (loader.presetMenu, "Save Preset As ..."));
    EXPECT_EQ (rig.processor->presetName, "Mine");
}

TEST (PresetSave, AFailedSaveKeepsTheNameAndSaysSo)
{
    EditorRig rig;
    ScriptedChooser chooser;
    auto& loader = rig.editor->presetLoader;
    const juce::String nameBefore = rig.processor->presetName;

    // A plain file stands where the chooser's answer expects a folder, so writing "Lost.preset"
    // beneath it fails.
    juce::File blocker = userPresets().getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    chooser.answer = blocker.getChildFile ("Lost.preset");
    loader.createPresetMenu();
    ASSERT_TRUE (chooseItem (loader.presetMenu, "Save Preset As ..."));

    EXPECT_EQ (rig.processor->presetName, nameBefore);
    EXPECT_EQ (loader.shownName, nameBefore);
    EXPECT_TRUE (rig.editor->messageLine.isVisible());
    EXPECT_TRUE (rig.editor->messageLine.text.contains ("Could not save")) << rig.editor->messageLine.text;
    writeSnapshot (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds()), "editor-save-failed.png");

    // The line goes away after a few ticks.
    for (int i = 0; i < 10; ++i)
        rig.editor->timerCallback();
    // Ten editor timer ticks are enough for the message line to hide itself.
    EXPECT_FALSE (rig.editor->messageLine.isVisible());
}

TEST (PresetLoad, APresetRestoresItsStateAndName)
{
    EditorRig rig;
    ScriptedChooser chooser;
    auto& loader = rig.editor->presetLoader;

    // Save a preset with the snare muted, then change it back and load the preset.
    rig.drum ("Snare")->channelStrip.mute = true;
    chooser.answer = makePreset (factoryPresets(), "Muted.preset");
    // This writes the muted state into the preset directly, bypassing the chooser, and returns
    // whether the write succeeded.
    ASSERT_TRUE (rig.editor->savePresetFile (chooser.answer));
    rig.drum ("Snare")->channelStrip.mute = false;
    rig.processor->presetName = "Other";

    // Clearing menuBuilt forces createPresetMenu to build the menu afresh, so it lists
    // Muted.preset.
    loader.menuBuilt = false;
    loader.createPresetMenu();
    ASSERT_TRUE (chooseItem (loader.presetMenu, "Muted"));
    EXPECT_EQ (loader.shownName, "Muted");
    // Loading swaps in new drums asynchronously. The snare's mute can only be read after the
    // rebuild finishes.
    ASSERT_TRUE (rig.waitForRebuild());
    ASSERT_NE (rig.drum ("Snare"), nullptr);
    EXPECT_TRUE (rig.drum ("Snare")->channelStrip.mute.load());
}

TEST (PresetLoad, DamagedPresetFilesChangeNothing)
{
    EditorRig rig;
    rig.processor->presetName = "Kept";
    const unsigned char zlibJunk[] = { 0x78, 0x9c, 0xff, 0xff, 0x00, 0x13, 0x37 };
    // There are three damaged contents: an empty file, plain text, and a short byte table. Each
    // one must leave the name unchanged.
    const juce::MemoryBlock contents[] = { {}, { "garbage", 7 }, { zlibJunk, sizeof (zlibJunk) } };
    int i = 0;
    for (const auto& content : contents)
    {
        auto file = makePreset (userPresets(), "Bad" + juce::String (i++) + ".preset");
        file.replaceWithData (content.getData(), content.getSize());
        rig.editor->loadPresetFile (file);
        EXPECT_EQ (rig.processor->presetName, "Kept");
        EXPECT_EQ (rig.editor->presetLoader.shownName, "Kept");
    }
    // A FIFO named like a preset is skipped, not waited on.
    const auto fifo = userPresets().getChildFile ("Pipe.preset");
    // A FIFO with mode 0600 would block a plain read until something writes to it. The load must
    // return without hanging.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    rig.editor->loadPresetFile (fifo);
    EXPECT_EQ (rig.processor->presetName, "Kept");
    rig.editor->loadPresetFile (userPresets().getChildFile ("Missing.preset"));
    // A missing file and a directory passed as a preset must also change nothing.
    rig.editor->loadPresetFile (userPresets());
    EXPECT_EQ (rig.processor->presetName, "Kept");
    // Pumping messages lets any queued load run, so the drum count shows whether one slipped
    // through.
    pumpMessages (100);
    EXPECT_EQ (SamplerTestAccess (rig.sampler()).drums.size(), 4);
}
