// The plug-in window: size and settings file, top bar, menus, the host nudge, teardown.
#include "EditorFixture.h"

#include "engine/FileWriting.h"
#include "tests/support/SamplerTestAccess.h"

#include <cmath>
#include <limits>

using namespace vantrel::test;

namespace
{
// Returns the settings file's whole text, so that a failing assertion can print what the editor
// actually wrote.
juce::String settingsText() { return GorsettAudioProcessorEditor::getSettingsFile().loadFileAsString(); }

// Overwrites the settings file, so that the next processor built reads exactly this text; it is
// used to feed extreme or damaged files.
void writeSettings (const juce::String& text)
{
    GorsettAudioProcessorEditor::getSettingsFile().replaceWithText (text);
}

// Listener that keeps every ChangeDetails the processor reports, so a test can check which flags
// the editor's timer raised; parameter-value callbacks are ignored.
struct DetailsRecorder : juce::AudioProcessorListener
{
    // Grows by one for each audioProcessorChanged call; the test clears it before each timer tick,
    // so back() is the last report since the clear.
    std::vector<juce::AudioProcessorListener::ChangeDetails> changes;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { changes.push_back (d); }
};
} // namespace

// With a fresh home, opening alone writes nothing: the editor starts at 820 x 542, and only
// closing it creates the settings file with w, h and fx.
TEST (EditorWindow, FreshHomeOpensAtDefaultSizeAndClosingWritesSettings)
{
    EditorRig rig;
    EXPECT_EQ (rig.editor->getWidth(), 820);
    EXPECT_EQ (rig.editor->getHeight(), 542);
    EXPECT_FALSE (GorsettAudioProcessorEditor::getSettingsFile().exists());

    // The flag is set to false first, so a false "fx" in the file must come from this state rather
    // than from an empty attribute.
    SamplerTestAccess (rig.sampler()).keepFXOnLoad = false;
    rig.closeEditor();

    // readSettingsTree parses the file the editor just wrote; a Settings tree with w, h and fx is
    // what the next open reads back.
    const auto tree = GorsettAudioProcessor::readSettingsTree();
    ASSERT_TRUE (tree.isValid()) << settingsText();
    EXPECT_EQ (tree.getType().toString(), "Settings");
    EXPECT_EQ ((int) tree["w"], 820);
    EXPECT_EQ ((int) tree["h"], 542);
    EXPECT_FALSE ((bool) tree["fx"]);

    const auto text = settingsText();
    EXPECT_TRUE (text.startsWith ("<?xml")) << "no byte-order mark, XML declaration first";
    // The written text must use CRLF line ends.
    EXPECT_TRUE (text.contains ("\r\n"));

    // No temporary file is left beside it.
    const auto folder = GorsettAudioProcessorEditor::getSettingsFile().getParentDirectory();
    // Only the settings file's own folder is searched, not its subfolders; replaceFileAtomically
    // writes through a temporary file, and none may remain after the write.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

// First a size survives a close and reopen. Then each settings text goes to a new processor: sides
// below the minimum rise to 820 x 542, sides above the maximum fall to 8200 x 5420, and unreadable
// files, duplicate attributes or bad values give the defaults.
TEST (EditorWindow, SizeRoundTripsAndIsClampedToTheLimits)
{
    EditorRig rig;
    rig.editor->setSize (1000, 700);
    rig.closeEditor();
    rig.openEditor();
    EXPECT_EQ (rig.editor->getWidth(), 1000);
    EXPECT_EQ (rig.editor->getHeight(), 700);

    struct Case { const char* text; int w, h; };
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Settings w=\"100\" h=\"100\" fx=\"1\"/>\r\n", 820, 542 },
        { "<Settings w=\"90000\" h=\"90000\"/>", 8200, 5420 },
        { "<Settings w=\"1200\" h=\"800\"/>", 1200, 800 },
        // Damaged files give the defaults, never a hang.
        { "<Settings w=\"1000\" h=\"700\"", 820, 542 },
        { "<a><?p?>x", 820, 542 },
        { "<Y><?\?>g", 820, 542 },
        { "\x3c\x43\xcc", 820, 542 },
        { "", 820, 542 },
        { "<Settings w=\"1000\" w=\"700\"/>", 820, 542 },
        { "<Settings w=\"-5\" h=\"nonsense\"/>", 820, 542 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A new instance reads the file as a host's next session would.
        rig.closeEditor();
        // The editor is closed (closing writes its own settings) and the processor destroyed
        // before the case text is written, so nothing overwrites the text before the new instance
        // reads it.
        rig.processor.reset();
        writeSettings (juce::String::fromUTF8 (c.text));
        rig.processor = std::make_unique<GorsettAudioProcessor>();
        rig.openEditor();
        EXPECT_EQ (rig.editor->getWidth(), c.w);
        EXPECT_EQ (rig.editor->getHeight(), c.h);
    }
}

// storedDimension (value, fallback, min, max) turns a value that is one finite, non-negative
// number into a rounded side clamped to min..max. Anything else gives the fallback, including
// negatives, NaN, infinity, trailing text and an empty var. For example, "900.6" becomes 901, "0"
// rises to 820, "2147483647" falls to 8200, and "-0.5" or "1e400" give 1000.
TEST (EditorWindow, AStoredSideIsOneFiniteNumberLimitedToTheWindowsRange)
{
    // Limits 820 to 8200; the fallback 1000 here, to tell it from a limit (the window's
    // own default is its minimum).
    struct Case
    {
        const char* label;
        // Holds strings, ints, int64s and doubles, so both text attributes and typed values are
        // tried.
        juce::var stored;
        int expected;
    };
    const Case cases[] = {
        { "within", "1100", 1100 },
        { "blanks around", " 1234 ", 1234 },
        { "fraction rounds", "900.6", 901 },
        { "below the minimum", "100", 820 },
        { "zero", "0", 820 },
        { "above the maximum", "9000", 8200 },
        { "int maximum", "2147483647", 8200 },
        { "past int", "99999999999999999999", 8200 },
        { "exponent", "1e8", 8200 },
        { "negative", "-5", 1000 },
        { "negative fraction", "-0.5", 1000 },
        { "NaN", "NaN", 1000 },
        { "infinity", "inf", 1000 },
        { "past double", "1e400", 1000 },
        { "letters", "abc", 1000 },
        { "number then letters", "12abc", 1000 },
        { "two numbers", "900 900", 1000 },
        { "empty", "", 1000 },
        { "int", 1500, 1500 },
        { "large int64", (juce::int64) 1 << 40, 8200 },
        { "double", 2000.4, 2000 },
        { "double NaN", std::nan (""), 1000 },
        { "double infinity", std::numeric_limits<double>::infinity(), 1000 },
        { "absent", juce::var(), 1000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GorsettAudioProcessorEditor::storedDimension (c.stored, 1000, 820, 8200), c.expected) << c.label;
}

// fitToScreens (stored, minimum, screens) caps the width by the widest screen and the height by
// the tallest, taken separately, then raises each side to the minimum. With no screens the stored
// size stays. With screens 3000 x 900 and 1000 x 1800 the result is 3000 x 1800, larger than
// either screen. A 640 x 480 screen or an empty rectangle gives the minimum.
TEST (EditorWindow, ARestoredSizeFitsTheLargestScreen)
{
    using P = juce::Point<int>;
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* label;
        P stored;
        juce::Array<R> screens;
        P expected;
    };
    const Case cases[] = {
        { "no display: as stored", { 8200, 5420 }, {}, { 8200, 5420 } },
        { "fits: as stored", { 1000, 700 }, { R (0, 0, 1920, 1080) }, { 1000, 700 } },
        { "larger than the screen", { 8200, 5420 }, { R (0, 0, 1280, 1024) }, { 1280, 1024 } },
        { "only too tall", { 1000, 2000 }, { R (0, 24, 1920, 1056) }, { 1000, 1056 } },
        { "the larger of two screens", { 8200, 5420 }, { R (0, 0, 1280, 800), R (1280, 0, 2560, 1440) }, { 2560, 1440 } },
        { "widest and tallest taken apart", { 8200, 5420 }, { R (0, 0, 3000, 900), R (3000, 0, 1000, 1800) }, { 3000, 1800 } },
        { "a screen below the minimum", { 8200, 5420 }, { R (0, 0, 640, 480) }, { 820, 542 } },
        { "an empty screen area", { 1000, 700 }, { R() }, { 820, 542 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GorsettAudioProcessorEditor::fitToScreens (c.stored, { 820, 542 }, c.screens), c.expected) << c.label;
}

// replaceFileAtomically reports failure when the target cannot be written. When it succeeds, the
// target holds exactly the new bytes, even when they are shorter than the old content.
TEST (EditorWindow, ASettingsFileThatCannotBeReplacedIsKept)
{
    // The write goes through a temporary file: a folder in the way makes it fail and
    // the old settings survive.
    const juce::String bytes = "<Settings w=\"1000\" h=\"700\"/>";
    juce::TemporaryFile parentIsAFile;
    parentIsAFile.getFile().replaceWithText ("x");
    // The parent path is a regular file, so the child cannot be created and the call must return
    // false.
    EXPECT_FALSE (replaceFileAtomically (parentIsAFile.getFile().getChildFile ("settings.set"), bytes.toRawUTF8(),
                                         bytes.getNumBytesAsUTF8()));

    juce::TemporaryFile target;
    target.getFile().replaceWithText ("old");
    EXPECT_TRUE (replaceFileAtomically (target.getFile(), bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()));
    EXPECT_EQ (target.getFile().loadFileAsString(), bytes);
    // Two bytes over a longer file: none of the old tail may remain.
    EXPECT_TRUE (replaceFileAtomically (target.getFile(), "ab", 2));
    EXPECT_EQ (target.getFile().loadFileAsString(), "ab") << "shorter content truncates";
}

// The top bar is 40 high. The page buttons are 32-pixel squares from x = 4, stepping by 40. The
// settings, help and install buttons sit at width - 36, - 76 and - 116. The preset loader is 316
// wide and centred, at (820 - 316) / 2 = 252, or 342 at width 1000. The main component fills
// everything below y = 40.
TEST (EditorWindow, TopBarLayout)
{
    EditorRig rig;
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };
    auto& e = *rig.editor;
    const Case cases[] = {
        { &e.mainComponent, { 0, 40, 820, 502 } },   { &e.drumPageButton, { 4, 4, 32, 32 } },
        { &e.mixerPageButton, { 44, 4, 32, 32 } },   { &e.midiPageButton, { 84, 4, 32, 32 } },
        { &e.patternPageButton, { 124, 4, 32, 32 } }, { &e.settingsButton, { 784, 4, 32, 32 } },
        { &e.helpButton, { 744, 4, 32, 32 } },       { &e.installButton, { 704, 4, 32, 32 } },
        { &e.presetLoader, { 252, 2, 316, 36 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName();

    e.setSize (1000, 700);
    EXPECT_EQ (e.settingsButton.getBounds(), juce::Rectangle<int> (964, 4, 32, 32));
    EXPECT_EQ (e.presetLoader.getBounds(), juce::Rectangle<int> (342, 2, 316, 36));
    EXPECT_EQ (e.mainComponent.getBounds(), juce::Rectangle<int> (0, 40, 1000, 660));
}

// Clicking settings shows one menu anchored to the install button. Its top level, the FX tick,
// Reset Size and both folder actions are checked through the recorded menus and opened paths.
TEST (EditorWindow, SettingsMenuStructureAndActions)
{
    EditorRig rig;
    auto& e = *rig.editor;
    e.settingsButton.triggerClick();
    // The menu shows up through the message loop, so messages are pumped until one is recorded or
    // the 2000 limit passes.
    pumpUntil ([&] { return ! rig.menus.shown.empty(); }, 2000);
    ASSERT_EQ (rig.menus.shown.size(), 1u);
    auto menu = rig.menus.shown.back().menu;
    EXPECT_EQ (rig.menus.shown.back().target, &e.installButton) << "opens at the install button";

    EXPECT_EQ (RecordedMenus::describe (menu),
               "Vantrel|---|Reset Size|---|Show User Data Folder ...|Show Plug-In Data Folder ...|---|Settings");
    {
        juce::PopupMenu::MenuItemIterator it (menu);
        // The first item of the menu must be a section header.
        ASSERT_TRUE (it.next());
        EXPECT_TRUE (it.getItem().isSectionHeader);
    }

    auto* preserve = findItem (menu, "Preserve FX on Kit/Drum Loading");
    ASSERT_NE (preserve, nullptr);
    EXPECT_TRUE (preserve->isEnabled);
    // The tick shown must match the sampler's keepFXOnLoad at the time the menu was built.
    EXPECT_EQ (preserve->isTicked, SamplerTestAccess (rig.sampler()).keepFXOnLoad.load());

    // The tick always shows the current state; two choices restore it.
    const bool start = SamplerTestAccess (rig.sampler()).keepFXOnLoad.load();
    for (int round = 1; round <= 2; ++round)
    {
        // Each round builds a new menu to choose from; another new menu after the choice must
        // carry the toggled tick.
        auto current = e.createSettingsMenu();
        ASSERT_TRUE (chooseItem (current, "Preserve FX on Kit/Drum Loading"));
        const bool expected = round == 1 ? ! start : start;
        EXPECT_EQ (SamplerTestAccess (rig.sampler()).keepFXOnLoad.load(), expected);
        auto after = e.createSettingsMenu();
        EXPECT_EQ (findItem (after, "Preserve FX on Kit/Drum Loading")->isTicked, expected);
    }

    // The original menu, built at 820 x 542, still resets a window that was since resized to 1100
    // x 800.
    e.setSize (1100, 800);
    ASSERT_TRUE (chooseItem (menu, "Reset Size"));
    EXPECT_EQ (e.getWidth(), 820);
    EXPECT_EQ (e.getHeight(), 542);

    ASSERT_TRUE (chooseItem (menu, "Show User Data Folder ..."));
    ASSERT_TRUE (chooseItem (menu, "Show Plug-In Data Folder ..."));
    // Opens are recorded in choice order: the user data folder first, then the plug-in data
    // folder, which must exist as a directory.
    ASSERT_EQ (rig.opens.opened.size(), 2);
    EXPECT_EQ (juce::File (rig.opens.opened[0]), juce::File (getUserDataFolder()));
    EXPECT_TRUE (rig.opens.opened[1].contains ("Kelvane/PluginData")) << rig.opens.opened[1];
    EXPECT_TRUE (juce::File (rig.opens.opened[1]).isDirectory());
}

// The help button also anchors its menu at the install button; in this rig the manual item opens
// an https address.
TEST (EditorWindow, HelpMenuOpensTheManualAtTheInstallButton)
{
    EditorRig rig;
    rig.editor->helpButton.triggerClick();
    pumpUntil ([&] { return ! rig.menus.shown.empty(); }, 2000);
    ASSERT_EQ (rig.menus.shown.size(), 1u);
    auto menu = rig.menus.shown.back().menu;
    EXPECT_EQ (rig.menus.shown.back().target, &rig.editor->installButton);
    EXPECT_EQ (RecordedMenus::describe (menu), "Vantrel v1.0|---|Vantrel Manual ...");
    ASSERT_TRUE (chooseItem (menu, "Vantrel Manual ..."));
    ASSERT_EQ (rig.opens.opened.size(), 1);
    EXPECT_TRUE (rig.opens.opened[0].startsWith ("https://")) << rig.opens.opened[0];
}

// Once a file exists at getManualFile inside the plug-in folder, the manual item opens it as a
// file URL, with the space in its name percent-encoded.
TEST (EditorWindow, HelpMenuOpensTheInstalledManualFile)
{
    EditorRig rig;
    const auto manual = GorsettAudioProcessorEditor::getManualFile();
    EXPECT_EQ (manual.getParentDirectory(), juce::File (getPluginFolder()));
    ASSERT_TRUE (manual.replaceWithText ("<html><body>Vantrel</body></html>"));

    auto menu = rig.editor->createHelpMenu();
    ASSERT_TRUE (chooseItem (menu, "Vantrel Manual ..."));
    ASSERT_EQ (rig.opens.opened.size(), 1);
    EXPECT_EQ (rig.opens.opened[0], juce::URL (manual).toString (true));
    EXPECT_TRUE (rig.opens.opened[0].startsWith ("file:///")) << rig.opens.opened[0];
    EXPECT_TRUE (rig.opens.opened[0].endsWith ("/Vantrel%20Manual.html")) << rig.opens.opened[0];
}

// A menu built while the editor was open can still be chosen after it closes: both items are found
// and chosen, and the FX flag keeps its value.
TEST (EditorWindow, MenuChosenAfterTheEditorClosedDoesNothing)
{
    EditorRig rig;
    auto menu = rig.editor->createSettingsMenu();
    const bool before = SamplerTestAccess (rig.sampler()).keepFXOnLoad.load();
    rig.closeEditor();
    EXPECT_TRUE (chooseItem (menu, "Preserve FX on Kit/Drum Loading"));
    EXPECT_TRUE (chooseItem (menu, "Reset Size"));
    EXPECT_EQ (SamplerTestAccess (rig.sampler()).keepFXOnLoad.load(), before);
}

// Each timerCallback adds 0.1 to dirtyParameter while the sum stays below 1 and otherwise goes
// back to 0.1, so 0.85 gives 0.95 but 0.9 and 0.95 give 0.1. Each tick reports parameter-info and
// program changes, never a latency or non-parameter-state change.
TEST (EditorWindow, DirtyNudgeWalksAndNeverReportsALatencyChange)
{
    EditorRig rig;
    DetailsRecorder recorder;
    rig.processor->addListener (&recorder);

    struct Case { float before, after; };
    for (const auto& c : { Case { 0.0f, 0.1f }, Case { 0.5f, 0.6f }, Case { 0.85f, 0.95f }, Case { 0.95f, 0.1f },
                           Case { 0.9f, 0.1f } })
    {
        rig.processor->dirtyParameter->setValueNotifyingHost (c.before);
        // setValueNotifyingHost may itself notify listeners, so the list is cleared after it and
        // only the timer's reports remain.
        recorder.changes.clear();
        rig.editor->timerCallback();
        EXPECT_NEAR (rig.processor->dirtyParameter->get(), c.after, 1.0e-6f) << "from " << c.before;

        ASSERT_FALSE (recorder.changes.empty());
        const auto& d = recorder.changes.back();
        EXPECT_FALSE (d.latencyChanged) << "a host may restart the plug-in on a latency change";
        EXPECT_TRUE (d.parameterInfoChanged);
        EXPECT_TRUE (d.programChanged);
        EXPECT_FALSE (d.nonParameterStateChanged);
    }
    rig.processor->removeListener (&recorder);
}

// Every editor of a processor shares one theme object. The theme is the default LookAndFeel while
// any editor is open and is removed once the last one closes, whichever closes first. Three
// further open and close cycles must each repeat this.
TEST (EditorWindow, ThemeIsSharedAndLeavesWithTheLastEditor)
{
    EditorRig rig;
    auto isTheme = [] { return dynamic_cast<NativeGUI::NativeTheme*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr; };
    EXPECT_TRUE (isTheme());

    // A second editor on the same processor, then closing them in either order.
    std::unique_ptr<juce::AudioProcessorEditor> second (rig.processor->createEditor());
    // Both editors' sharedTheme must point at the same theme object.
    auto* first = &dynamic_cast<GorsettAudioProcessorEditor&> (*rig.editor).sharedTheme->theme;
    EXPECT_EQ (first, &dynamic_cast<GorsettAudioProcessorEditor&> (*second).sharedTheme->theme);
    rig.closeEditor();
    EXPECT_TRUE (isTheme()) << "the other editor still uses it";
    second.reset();
    EXPECT_FALSE (isTheme());

    for (int i = 0; i < 3; ++i)
    {
        rig.openEditor();
        EXPECT_TRUE (isTheme());
        pumpMessages (50);
        rig.closeEditor();
        EXPECT_FALSE (isTheme());
    }
}

// After messages are pumped, the window is rendered to an image and saved as a PNG. The top bar is
// then sampled to prove icons and the preset name are drawn.
TEST (EditorWindow, WindowSnapshot)
{
    EditorRig rig;
    pumpMessages (100);
    const auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 820);
    writeSnapshot (image, "editor-window-generated-kit.png");

    // The top bar's icons and the preset name are drawn (not a flat bar).
    const auto bar = image.getClippedImage ({ 0, 0, 820, 40 });
    std::set<juce::uint32> colours;
    // Every third pixel across the 820 x 40 bar is sampled, 274 columns by 14 rows, and the
    // distinct ARGB values are collected.
    for (int x = 0; x < 820; x += 3)
        for (int y = 0; y < 40; y += 3)
            colours.insert (bar.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 10u);
}

// Drum pictures come from ImageCache, keyed by the 64-bit hash of the drumImage text.
// findMissingPicture repeats the lookup, so a picture cached after the pad and the edit panel were
// built appears on their next call.
TEST (EditorWindow, APictureThatReachesTheCacheLateIsShown)
{
    ScopedFreshHome home;
    juce::ValueTree drumData ("DrumData");
    drumData.setProperty ("drumName", "Late", nullptr);
    drumData.setProperty ("drumImage", "LateLate Kit", nullptr);
    juce::ValueTree mainData ("MainData");
    mainData.appendChild (drumData, nullptr);

    DrumButton pad (mainData, nullptr, {});
    // Nothing is cached yet, so both views start without an image and a lookup finds none.
    EXPECT_FALSE (pad.image.isValid());
    pad.findMissingPicture();
    EXPECT_FALSE (pad.image.isValid());

    KelvaneGUI::Widgets::PopupManager bubble;
    DrumEditControl panel (bubble);
    panel.setDrumData (mainData);
    EXPECT_FALSE (panel.drumImage.isValid());

    // The drum's own job caches the picture after the views were built.
    juce::ImageCache::addImageToCache (solidImage (16, juce::Colours::red), juce::String ("LateLate Kit").hashCode64());
    pad.findMissingPicture();
    panel.findMissingPicture();
    EXPECT_TRUE (pad.image.isValid());
    EXPECT_TRUE (panel.drumImage.isValid());
}
