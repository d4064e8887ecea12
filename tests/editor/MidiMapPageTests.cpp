// The MIDI map page: layout, rows and their highlight, typing a note, the mapping menu,
// mapping files saved and loaded, and the page bound to the engine's map.
#include "EditorFixture.h"
#include "editor/MidiMapScreen.h"
#include "state/StateFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

namespace
{
/** A page on a map of its own (127 rows, Kick on 35, Snare on 38). */
struct MapRig
{
    // A fresh home for the rig's lifetime, so the mapping folders below start out empty.
    ScopedFreshHome home;
    // Records popup menus instead of showing them, so the button's menu can be read from shown.
    RecordedMenus menus;
    juce::OwnedArray<MidiMapInfo> map;
    std::unique_ptr<MidiMapScreen> screen;

    MapRig()
    {
        // Builds 127 identity entries for notes 0 to 126. Each starts with its remapped note equal
        // to its kit note and the name ---.
        for (int i = 0; i < 127; ++i)
            map.add (new MidiMapInfo (i, i, "---"));
        map[35]->drumName = "Kick";
        map[38]->drumName = "Snare";
        screen = std::make_unique<MidiMapScreen> (map);
        screen->setSize (820, 502);
    }
    // The screen goes first, before the map that its rows point into.
    ~MapRig() { screen.reset(); }

    std::vector<int> notes() const
    {
        std::vector<int> n;
        // Reads each entry's remapped note in map order, so index k is kit note k.
        for (auto* row : map)
            n.push_back (row->remappedNote.load());
        return n;
    }

    void setNotes (const std::vector<int>& n)
    {
        // Writes only as many entries as both sizes allow, so a short vector leaves the rest
        // untouched.
        for (int k = 0; k < juce::jmin ((int) n.size(), map.size()); ++k)
            map.getUnchecked (k)->remappedNote.store (n[(size_t) k]);
    }

    /** A map that differs from the identity everywhere it can: kit note k plays 126 - k. */
    static std::vector<int> reversed()
    {
        std::vector<int> n;
        // Entry 0 plays 126 and entry 126 plays 0. Only entry 63 maps to itself, since 126 - 63 =
        // 63.
        for (int k = 0; k < 127; ++k)
            n.push_back (126 - k);
        return n;
    }

    static std::vector<int> identity()
    {
        std::vector<int> n;
        for (int k = 0; k < 127; ++k)
            n.push_back (k);
        return n;
    }

    // Returns the note editor in the remapped cell of the given row.
    MiniNoEditControl& editor (int row) { return screen->rows[row]->noteEditor; }
};

/** 127 little-endian int32 values and then `extra` more bytes of 0xFF. */
juce::MemoryBlock mapBytes (const std::vector<int>& values, size_t keep = 508, int extra = 0)
{
    juce::MemoryBlock b;
    for (int v : values)
    {
        const auto u = (juce::uint32) v;
        // Lowest byte first: 300 becomes 2C 01 00 00, and -1 becomes four 0xFF bytes.
        const juce::uint8 le[] = { (juce::uint8) u, (juce::uint8) (u >> 8), (juce::uint8) (u >> 16), (juce::uint8) (u >> 24) };
        b.append (le, 4);
    }
    // Cuts the data to keep bytes, 508 = 127 × 4 by default. A smaller keep makes a truncated
    // file, and extra appends 0xFF bytes after the cut.
    b.setSize (juce::jmin (keep, b.getSize()));
    for (int i = 0; i < extra; ++i)
    {
        const juce::uint8 ff = 0xFF;
        b.append (&ff, 1);
    }
    return b;
}

/** The values of a mapping file, decoded byte by byte. */
std::vector<int> decode (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    std::vector<int> values;
    const auto* p = static_cast<const juce::uint8*> (b.getData());
    // Stops at the last complete group of 4 bytes, so trailing bytes are ignored. The int32 cast
    // makes FF FF FF FF read as -1.
    for (size_t i = 0; i + 4 <= b.getSize(); i += 4)
        values.push_back ((int) (juce::int32) ((juce::uint32) p[i] | ((juce::uint32) p[i + 1] << 8) | ((juce::uint32) p[i + 2] << 16) | ((juce::uint32) p[i + 3] << 24)));
    return values;
}

juce::File writeMap (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.createDirectory();
    auto f = folder.getChildFile (name);
    // An empty block is turned into an existing zero-length file, so the empty case loads a file
    // that is present but holds nothing.
    if (bytes.getSize() == 0)
    {
        f.deleteFile();
        f.create();
    }
    else
    {
        f.replaceWithData (bytes.getData(), bytes.getSize());
    }
    return f;
}

/** Types into a row the way a user does: the editor opens (as on a single click), keys,
    then Return. Returns the text the editor held. */
juce::String typeInto (MiniNoEditControl& control, const juce::String& keys, bool clearFirst = true)
{
    auto& label = control.label;
    // Opens the editor directly, as a single click would, since the label edits on a single click.
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    if (editor == nullptr)
        return "<no editor>";
    if (clearFirst)
    {
        editor->selectAll();
        // Selecting everything and pressing Delete empties the field first, unless clearFirst is
        // false.
        editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    }
    for (auto c : keys)
        editor->insertTextAtCaret (juce::String::charToString (c));
    // The text is captured before Return, since Return hands it to the control, which may store or
    // revert it.
    const auto held = editor->getText();
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Waits up to 2 s for editing to end, so the label's text is settled before the caller reads
    // it.
    pumpUntil ([&] { return ! label.isBeingEdited(); }, 2000);
    return held;
}

/** A row painted over black. */
juce::Image paintRow (MidiMapControl& row)
{
    // A cleared RGB image filled with black, so a translucent fill reads as its colour scaled by
    // its alpha.
    juce::Image image (juce::Image::RGB, row.getWidth(), row.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    row.paintEntireComponent (g, true);
    return image;
}

/** The colour at the empty right end of a cell. */
juce::Colour cellColour (const juce::Image& image, juce::Rectangle<int> cell)
{
    // Samples 3 pixels in from the right edge at mid-height, away from the left-aligned text, so
    // only the cell's fill is read.
    return image.getPixelAt (cell.getRight() - 3, cell.getCentreY());
}

void expectColour (juce::Colour actual, juce::Colour expected, const juce::String& what)
{
    // Each channel may differ by up to 2, to allow for rounding in the blend.
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << what;
}

/** c at alpha a over black. */
juce::Colour overBlack (juce::Colour c, float a)
{
    // Multiplies each channel by the alpha: white at 0.35 gives about 89, 89, 89.
    return juce::Colour::fromFloatRGBA (c.getFloatRed() * a, c.getFloatGreen() * a, c.getFloatBlue() * a, 1.0f);
}
} // namespace

TEST (MidiMapPage, LayoutOfHeadsRowsViewportAndButton)
{
    MapRig rig;
    auto& s = *rig.screen;

    ASSERT_EQ (s.rows.size(), 127);
    // Rows are 28 high on a 30-pixel pitch starting at y 1: row 13 starts at 391 and row 126 at
    // 3781.
    for (int i : { 0, 1, 13, 126 })
        EXPECT_EQ (s.rows[i]->getBounds(), juce::Rectangle<int> (1, 1 + 30 * i, 818, 28)) << i;
    EXPECT_EQ (s.rowHolder.getBounds(), juce::Rectangle<int> (0, 0, 820, 3840));
    // The holder is 3840 high against a 440-high viewport, hence the vertical scroll bar alone.
    EXPECT_EQ (s.viewport.getBounds(), juce::Rectangle<int> (1, 31, 818, 440));
    EXPECT_EQ (s.viewport.getViewedComponent(), &s.rowHolder);
    EXPECT_TRUE (s.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (s.viewport.isHorizontalScrollBarShown());
    // 440 / 30 gives 14 whole rows in view.
    EXPECT_EQ (s.viewport.getViewHeight() / 30, 14) << "about 14 rows at once";

    // Three headers, each 271 wide with 2-pixel gaps, at x 1, 274 and 547, the last ending at 818.
    EXPECT_EQ (s.drumNameHeader, juce::Rectangle<int> (1, 1, 271, 28));
    EXPECT_EQ (s.kitNoteHeader, juce::Rectangle<int> (274, 1, 271, 28));
    EXPECT_EQ (s.remappedNoteHeader, juce::Rectangle<int> (547, 1, 271, 28));
    EXPECT_EQ (s.mappingMenuButton.getBounds(), juce::Rectangle<int> (2, 474, 156, 26));
    EXPECT_EQ (s.mappingMenuButton.text, "MIDI Mapping Menu");
    EXPECT_FLOAT_EQ (s.mappingMenuButton.imageAlpha, 0.7f);

    // A row of 818 x 28: thirds of 272.
    auto& row = *s.rows[5];
    // Each area is its 272-wide third inset by one pixel, so the third cell starts at 544 + 1 =
    // 545 and is 270 wide.
    EXPECT_EQ (row.nameArea, juce::Rectangle<int> (1, 1, 270, 26));
    EXPECT_EQ (row.kitNoteArea, juce::Rectangle<int> (273, 1, 270, 26));
    EXPECT_EQ (row.remappedArea, juce::Rectangle<int> (545, 1, 270, 26));
    // The editor sits one more pixel inside the remapped area and fills 268 by 24, and its label
    // fills the editor.
    EXPECT_EQ (row.noteEditor.getBounds(), juce::Rectangle<int> (546, 2, 268, 24));
    EXPECT_EQ (row.noteEditor.label.getBounds(), juce::Rectangle<int> (0, 0, 268, 24));

    // Too small for anything: no negative sizes.
    s.setSize (4, 20);
    // At height 20 the viewport's top at 31 is already below the bottom, so its height is 0. The
    // width is 4 - 2 = 2.
    EXPECT_EQ (s.viewport.getBounds(), juce::Rectangle<int> (1, 31, 2, 0));
    EXPECT_EQ (s.drumNameHeader.getWidth(), 0);
    EXPECT_EQ (s.rows[0]->nameArea.getWidth(), 0);
    // Rows keep their own 28-pixel height, so the area height stays 26 even when the page is tiny.
    EXPECT_EQ (s.rows[0]->remappedArea.getHeight(), 26);
}

TEST (MidiMapPage, RowsShowNameAndNoteAndHighlightRemappedNotes)
{
    MapRig rig;
    rig.map[38]->remappedNote = 40;
    // Changing the map alone does not update the labels. refreshRows makes the Snare row show 40.
    rig.screen->refreshRows();
    auto& kick = *rig.screen->rows[35];
    auto& snare = *rig.screen->rows[38];
    auto& empty = *rig.screen->rows[60];

    EXPECT_EQ (kick.noteEditor.label.getText(), "35");
    EXPECT_EQ (snare.noteEditor.label.getText(), "40");

    const auto white = juce::Colours::white;
    const auto blue = juce::Colour (0xFF76A1EA);
    struct Case { MidiMapControl* row; float nameAlpha; bool remapped; };
    // A named row's name cell is drawn at 0.35 and an unnamed one (row 60) at 0.2. Only a row
    // whose remapped note differs from its kit note gets the blue fill at 0.5.
    for (const auto& c : { Case { &kick, 0.35f, false }, Case { &snare, 0.35f, true }, Case { &empty, 0.2f, false } })
    {
        const auto image = paintRow (*c.row);
        const auto what = juce::String (c.row->info.kitNote);
        expectColour (cellColour (image, c.row->nameArea), overBlack (white, c.nameAlpha), "name " + what);
        expectColour (cellColour (image, c.row->kitNoteArea), overBlack (white, 0.05f), "kit note " + what);
        expectColour (cellColour (image, c.row->remappedArea),
                      c.remapped ? overBlack (blue, 0.5f) : overBlack (white, 0.2f), "remapped " + what);
        // The name and the kit note are written in white at the left of their cells.
        int bright = 0;
        // Counts bright pixels in the first 30 columns of the kit-note cell. More than 5 shows
        // that text is drawn there.
        for (int x = c.row->kitNoteArea.getX(); x < c.row->kitNoteArea.getX() + 30; ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                bright += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        EXPECT_GT (bright, 5) << what;
    }
}

TEST (MidiMapPage, TypingANote)
{
    struct Case { const char* keys; const char* held; int stored; const char* shown; bool changes; };
    // Values above 127 are clamped (200 gives 127), leading zeros are dropped in the display, and
    // a minus sign cannot be typed, so -5 stores 5.
    const Case cases[] = {
        { "200", "200", 127, "127", true },
        { "0", "0", 0, "0", true },
        { "127", "127", 127, "127", true },
        { "12a", "12", 12, "12", true },     // letters cannot be typed
        { "1234", "123", 123, "123", true }, // nor a fourth digit
        { "a1b2c3d4", "123", 123, "123", true },
        { "007", "007", 7, "7", true },
        { "abc", "", 50, "50", false },      // an emptied field reverts
        { "", "", 50, "50", false },
        { "-5", "5", 5, "5", true },
    };

    MapRig rig;
    auto& control = rig.editor (36);
    auto& label = control.label;
    // Edits start on a single click only, and losing focus keeps the typed value rather than
    // discarding it.
    EXPECT_TRUE (label.isEditableOnSingleClick());
    EXPECT_FALSE (label.isEditableOnDoubleClick());
    EXPECT_FALSE (label.doesLossOfFocusDiscardChanges());

    int calls = 0, lastReported = -1;
    control.onValueChanged = [&] (int v) { ++calls; lastReported = v; };

    for (const auto& c : cases)
    {
        // Each case starts from 50, refreshed into the label, so any change shows and is reported.
        rig.map[36]->remappedNote = 50;
        control.refresh();
        ASSERT_EQ (label.getText(), "50");
        calls = 0;

        EXPECT_EQ (typeInto (control, c.keys), c.held) << c.keys;
        EXPECT_EQ (rig.map[36]->remappedNote.load(), c.stored) << c.keys;
        EXPECT_EQ (label.getText(), c.shown) << c.keys;
        // The callback fires once for each accepted entry, with the stored value, and never when
        // an emptied field reverts.
        EXPECT_EQ (calls, c.changes ? 1 : 0) << c.keys;
        if (c.changes)
        {
            EXPECT_EQ (lastReported, c.stored) << c.keys;
        }
    }

    // Only this row changed.
    for (int k = 0; k < 127; ++k)
        if (k != 36)
        {
            EXPECT_EQ (rig.map[k]->remappedNote.load(), k);
        }
}

TEST (MidiMapPage, RowsFollowChangesMadeElsewhereButNotWhileEdited)
{
    MapRig rig;
    auto& control = rig.editor (40);
    rig.map[40]->remappedNote = 99;
    // The label keeps its old text until refresh is called.
    EXPECT_EQ (control.label.getText(), "40") << "until the row is refreshed";
    control.refresh();
    EXPECT_EQ (control.label.getText(), "99");

    control.label.showEditor();
    rig.map[40]->remappedNote = 12;
    // While the row is being edited, refresh leaves the open editor's text at 99 so the user's
    // input is not overwritten.
    control.refresh();
    EXPECT_TRUE (control.label.isBeingEdited());
    EXPECT_EQ (control.label.getCurrentTextEditor()->getText(), "99");
    // hideEditor(true) discards the editor's contents, and the next refresh then shows the map's
    // 12.
    control.label.hideEditor (true);
    control.refresh();
    EXPECT_EQ (control.label.getText(), "12");

    // An inactive control stays empty.
    std::atomic<int> value { 5 };
    // Per its comment, false makes the control inactive: it has no child components and its text
    // stays empty even after refresh.
    MiniNoEditControl inactive (value, false);
    inactive.refresh();
    EXPECT_EQ (inactive.getNumChildComponents(), 0);
    EXPECT_TRUE (inactive.label.getText().isEmpty());
}

TEST (MidiMapPage, GeneralMidiRestoresTheIdentityAndRemovesEveryHighlight)
{
    MapRig rig;
    // The reversed map makes every row except 63 remapped, so the reset has to touch nearly all of
    // them.
    rig.setNotes (MapRig::reversed());
    rig.screen->refreshRows();
    ASSERT_EQ (rig.screen->rows[0]->noteEditor.label.getText(), "126");

    auto menu = rig.screen->createMappingMenu();
    // Choosing General MIDI puts each entry back to its kit note and removes the blue fill from
    // every row.
    ASSERT_TRUE (chooseItem (menu, "General MIDI"));
    EXPECT_EQ (rig.notes(), MapRig::identity());

    const auto grey = overBlack (juce::Colours::white, 0.2f);
    for (auto* row : rig.screen->rows)
    {
        EXPECT_EQ (row->noteEditor.label.getText(), juce::String (row->info.kitNote));
        expectColour (cellColour (paintRow (*row), row->remappedArea), grey, "row " + juce::String (row->info.kitNote));
    }
}

TEST (MidiMapPage, MenuWithEmptyFolders)
{
    MapRig rig;
    auto menu = rig.screen->createMappingMenu();
    // Entries are listed in order, with --- for separators. With no mapping files the user submenu
    // is present but empty.
    EXPECT_EQ (RecordedMenus::describe (menu), "General MIDI|---|User Mapping|---|Save Current Mapping ...");
    auto* user = findItem (menu, "User Mapping");
    ASSERT_NE (user, nullptr);
    ASSERT_NE (user->subMenu, nullptr);
    EXPECT_EQ (user->subMenu->getNumItems(), 0);
    EXPECT_TRUE (user->isEnabled) << "enabled also when empty";
    // Building the menu does not create the user folder.
    EXPECT_FALSE (MidiMapScreen::getUserMappingsFolder().exists()) << "created only by a save";

    // The button shows it above itself.
    rig.screen->mappingMenuButton.triggerClick();
    // RecordedMenus captures the popup when the button shows it, so the test polls until one has
    // been recorded.
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.menus.shown.empty(); }, 2000));
    auto& shown = rig.menus.shown.back();
    EXPECT_EQ (shown.target, &rig.screen->mappingMenuButton);
    // The menu opens upwards from the button, which sits at the bottom of the page.
    EXPECT_EQ (shown.options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::upwards);
    EXPECT_EQ (RecordedMenus::describe (shown.menu), "General MIDI|---|User Mapping|---|Save Current Mapping ...");
}

TEST (MidiMapPage, MenuListsTheMappingFilesOfBothFolders)
{
    MapRig rig;
    const auto factory = MidiMapScreen::getFactoryMappingsFolder();
    const auto user = MidiMapScreen::getUserMappingsFolder();
    const auto bytes = mapBytes (MapRig::reversed());
    // Only lower-case .map files directly inside a folder are listed, without their extension and
    // in sorted order. LOUD.MAP, Other.MAP, notes.txt, Jazz.map.bak, Sub/Deep.map and the
    // directory Folder.map are all left out.
    for (auto name : { "Rock.map", "Jazz.map", "LOUD.MAP", "notes.txt", "Jazz.map.bak" })
        writeMap (factory, name, bytes);
    writeMap (factory.getChildFile ("Sub"), "Deep.map", bytes);
    for (auto name : { "mine.map", "Mine.map", "Other.MAP" })
        writeMap (user, name, bytes);
    factory.getChildFile ("Folder.map").createDirectory();

    auto menu = rig.screen->createMappingMenu();
    EXPECT_EQ (RecordedMenus::describe (menu), "General MIDI|---|Jazz|Rock|User Mapping|---|Save Current Mapping ...");
    auto* userItem = findItem (menu, "User Mapping");
    ASSERT_NE (userItem, nullptr);
    EXPECT_EQ (RecordedMenus::describe (*userItem->subMenu), "Mine|mine") << "sorted by path, case-sensitive";

    // Choosing a listed file loads its 127 values into the map. The map is reset to identity in
    // between, so the user file's load is seen on its own.
    ASSERT_TRUE (chooseItem (menu, "Rock"));
    EXPECT_EQ (rig.notes(), MapRig::reversed());
    rig.setNotes (MapRig::identity());
    ASSERT_TRUE (chooseItem (*userItem->subMenu, "mine"));
    EXPECT_EQ (rig.notes(), MapRig::reversed());
}

TEST (MidiMapPage, SavedMappingIsExactly508BytesNamedMapAndLoadsBack)
{
    MapRig rig;
    ScriptedChooser chooser;
    std::vector<int> values = MapRig::reversed();
    // Values 0 and 127 at the first two entries cover both ends of the note range.
    values[0] = 0;
    values[1] = 127;
    rig.setNotes (values);

    const auto user = MidiMapScreen::getUserMappingsFolder();
    // The chosen name has no extension. The save must add .map, as the checks below show.
    chooser.answer = user.getChildFile ("Rock");
    auto menu = rig.screen->createMappingMenu();
    ASSERT_TRUE (chooseItem (menu, "Save Current Mapping ..."));
    ASSERT_EQ (chooser.launches, 1);
    // The chooser is launched once, in save mode for files, with an overwrite warning.
    EXPECT_EQ (chooser.lastFlags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting);

    const auto saved = user.getChildFile ("Rock.map");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (user.getChildFile ("Rock").exists()) << "always with the extension";
    // 127 values of 4 bytes each.
    EXPECT_EQ (saved.getSize(), 508);
    EXPECT_EQ (decode (saved), values);
    // The folder holds only the saved file.
    EXPECT_EQ (user.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1) << "no temporary file left";

    // It is listed, and loading it restores the same 127 values.
    rig.setNotes (MapRig::identity());
    auto after = rig.screen->createMappingMenu();
    auto* userItem = findItem (after, "User Mapping");
    ASSERT_NE (userItem, nullptr);
    EXPECT_EQ (RecordedMenus::describe (*userItem->subMenu), "Rock");
    ASSERT_TRUE (chooseItem (*userItem->subMenu, "Rock"));
    EXPECT_EQ (rig.notes(), values);
    EXPECT_EQ (rig.screen->rows[1]->noteEditor.label.getText(), "127");

    // Names as typed: the extension is added, an upper-case one made lower-case, a whole one kept.
    struct Case { const char* typed; const char* file; };
    // Jazz.map keeps its name, Funk.MAP has its extension made lower-case, and Two.dots gains .map
    // because .dots is not the mapping extension.
    for (const auto& c : { Case { "Jazz.map", "Jazz.map" }, Case { "Funk.MAP", "Funk.map" }, Case { "Two.dots", "Two.dots.map" } })
    {
        ASSERT_TRUE (rig.screen->writeMappingFile (user.getChildFile (c.typed).getFullPathName())) << c.typed;
        EXPECT_EQ (user.getChildFile (c.file).getSize(), 508) << c.typed;
    }

    // Saving over an existing mapping replaces it whole.
    writeMap (user, "Big.map", mapBytes (MapRig::reversed(), 508, 4000));
    ASSERT_TRUE (rig.screen->writeMappingFile (user.getChildFile ("Big.map").getFullPathName()));
    EXPECT_EQ (user.getChildFile ("Big.map").getSize(), 508);
    EXPECT_EQ (decode (user.getChildFile ("Big.map")), values);

    // Cancelled: nothing written.
    chooser.answer = juce::File();
    const auto count = user.findChildFiles (juce::File::findFiles, false).size();
    rig.screen->saveMappingAs();
    EXPECT_EQ (user.findChildFiles (juce::File::findFiles, false).size(), count);

    // Not a path: nothing written.
    EXPECT_FALSE (rig.screen->writeMappingFile ("relative.map"));
    EXPECT_FALSE (rig.screen->writeMappingFile (user.getChildFile ("No Folder/x.map").getFullPathName()));
}

TEST (MidiMapPage, LoadingMappingFiles)
{
    MapRig rig;
    const auto folder = MidiMapScreen::getUserMappingsFolder();
    // Takes the vector by value, so each call changes a copy of the given map.
    auto with = [] (std::vector<int> v, int k, int value) { v[(size_t) k] = value; return v; };
    // Entry 20 is set to 99, so a rejected file can be seen to leave the map untouched.
    const auto start = with (MapRig::identity(), 20, 99);

    struct Case { const char* label; juce::MemoryBlock bytes; bool loads; std::vector<int> expected; };
    // Out-of-range values are clamped to 0..127: 300 and 0x7FFFFFFF give 127, while -5 and
    // 0x80000000 give 0. A longer file loads its first 508 bytes, and anything shorter, even by
    // one byte, is rejected.
    const std::vector<Case> cases = {
        { "300 for kit note 36", mapBytes (with (MapRig::identity(), 36, 300)), true, with (MapRig::identity(), 36, 127) },
        { "negative", mapBytes (with (MapRig::identity(), 36, -5)), true, with (MapRig::identity(), 36, 0) },
        { "most negative", mapBytes (with (MapRig::identity(), 36, (int) 0x80000000)), true, with (MapRig::identity(), 36, 0) },
        { "largest", mapBytes (with (MapRig::identity(), 36, 0x7FFFFFFF)), true, with (MapRig::identity(), 36, 127) },
        { "longer file: the first 508 bytes", mapBytes (MapRig::reversed(), 508, 600), true, MapRig::reversed() },
        { "507 bytes", mapBytes (MapRig::reversed(), 507), false, start },
        { "100 bytes", mapBytes (MapRig::reversed(), 100), false, start },
        { "empty", {}, false, start },
    };

    for (const auto& c : cases)
    {
        rig.setNotes (start);
        const auto file = writeMap (folder, "case.map", c.bytes);
        EXPECT_EQ (rig.screen->loadMappingFile (file), c.loads) << c.label;
        EXPECT_EQ (rig.notes(), c.expected) << c.label;
    }

    rig.setNotes (start);
    // A missing file and a directory named like a mapping both return false and leave the map as
    // it was.
    EXPECT_FALSE (rig.screen->loadMappingFile (folder.getChildFile ("missing.map")));
    folder.getChildFile ("dir.map").createDirectory();
    EXPECT_FALSE (rig.screen->loadMappingFile (folder.getChildFile ("dir.map")));
    EXPECT_EQ (rig.notes(), start);
}

TEST (MidiMapPage, SaveChooserAnsweredAfterThePageDiedDoesNothing)
{
    MapRig rig;
    EditorSeams::ChooserCallback pending;
    // The presenter keeps the chooser's callback instead of answering it, so the answer can be
    // given after the page is gone.
    auto previous = EditorSeams::setChooserPresenter ([&] (juce::FileChooser&, int, EditorSeams::ChooserCallback done)
                                                      { pending = std::move (done); });
    rig.screen->saveMappingAs();
    ASSERT_TRUE (pending != nullptr);
    rig.screen.reset();
    // The answer comes after the screen is destroyed. It must write no Late.map.
    pending (juce::Array<juce::File> { MidiMapScreen::getUserMappingsFolder().getChildFile ("Late") });
    // The previous presenter is put back so later tests see the usual chooser.
    EditorSeams::setChooserPresenter (std::move (previous));
    EXPECT_FALSE (MidiMapScreen::getUserMappingsFolder().getChildFile ("Late.map").exists());
}

TEST (MidiMapPage, BoundToTheEnginesMapInTheWindow)
{
    EditorRig rig;
    auto& page = rig.main().midiMapScreen;
    auto& map = rig.sampler().midiMap;
    ASSERT_EQ (page.rows.size(), 127);
    // Each row refers to the engine's own map entry, not to a copy, so a typed note changes what
    // the engine plays.
    for (int k = 0; k < 127; ++k)
        ASSERT_EQ (&page.rows[k]->info, map[k]) << k;
    EXPECT_EQ (page.getBounds(), rig.main().getLocalBounds());
    EXPECT_EQ (page.rows[35]->info.drumName.get(), "Kick");
    EXPECT_EQ (page.rows[45]->info.drumName.get(), "Tom");

    rig.editor->midiPageButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page.isVisible(); }, 2000));
    EXPECT_FALSE (rig.main().drumView.isVisible());

    // A typed note is what the engine plays: kit note 35 (Kick) now answers note 60.
    EXPECT_EQ (typeInto (page.rows[35]->noteEditor, "60"), "60");
    EXPECT_EQ (map[35]->remappedNote.load(), 60);

    // Plays 8 blocks with a single note-on at velocity 0.9 and takes the peak across all channels.
    auto peakAfter = [&] (int note)
    {
        auto& p = *rig.processor;
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, 512));
        }
        return peak;
    };
    // Note 35 now reaches no drum, so its output is exactly silent.
    EXPECT_EQ (peakAfter (35), 0.0f) << "the kit note itself no longer plays the kick";
    EXPECT_GT (peakAfter (60), 0.01f);
}

TEST (MidiMapPage, RowsFollowAHostStateRestore)
{
    EditorRig rig;
    rig.editor->onPageButtonClicked (2); // shown: the editor's clock refreshes its rows
    auto& page = rig.main().midiMapScreen;
    auto& map = rig.sampler().midiMap;
    // Three values away from identity, including both ends of the range, are saved in the state.
    map[35]->remappedNote = 36;
    map[38]->remappedNote = 127;
    map[100]->remappedNote = 0;
    juce::MemoryBlock state;
    rig.processor->getStateInformation (state);

    // Resetting to General MIDI first makes the restored values visible as changes on the rows.
    page.resetToGeneralMidi();
    ASSERT_EQ (page.rows[35]->noteEditor.label.getText(), "35");

    rig.processor->setStateInformation (state.getData(), (int) state.getSize());
    // The restore reaches the rows only through the editor's periodic refresh, so the test polls
    // for up to 5 s.
    EXPECT_TRUE (pumpUntil ([&]
    {
        return page.rows[35]->noteEditor.label.getText() == "36" && page.rows[38]->noteEditor.label.getText() == "127"
               && page.rows[100]->noteEditor.label.getText() == "0";
    }, 5000));
    // An entry not changed before the save keeps its identity value.
    EXPECT_EQ (page.rows[37]->noteEditor.label.getText(), "37");
}

TEST (MidiMapPage, Snapshot)
{
    EditorRig rig (std::vector<TestRecord> {}); // the factory kit
    auto& page = rig.main().midiMapScreen;
    auto& map = rig.sampler().midiMap;
    map[35]->remappedNote = 36;
    map[38]->remappedNote = 40;
    // Notes 42 and 44 are swapped, so each of the two rows points at the other.
    map[42]->remappedNote = 44;
    map[44]->remappedNote = 42;
    page.refreshRows();
    rig.editor->onPageButtonClicked (2);
    // Scrolls 30 rows (900 pixels) down, so the remapped rows 35 to 44 are in view for the
    // snapshot.
    page.viewport.setViewPosition (0, 30 * 30);

    const auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
    writeSnapshot (image, "editor-midi-map-page.png");

    // The highlighted cell of row 38 is blue.
    const auto row = page.rows[38]->getBounds();
    const auto area = page.rows[38]->remappedArea;
    // The sample point is 60 pixels right of the remapped cell's centre, clear of the number,
    // converted from the row holder's coordinates to the editor's.
    const auto onEditor = rig.editor->getLocalPoint (&page.rowHolder, juce::Point<int> (row.getX() + area.getCentreX() + 60,
                                                                                     row.getY() + area.getCentreY()));
    const auto pixel = image.getPixelAt (onEditor.x, onEditor.y);
    // The blue channel must exceed the red by more than 30 where the fill is blue.
    EXPECT_GT (pixel.getBlue(), pixel.getRed() + 30) << "remapped rows are highlighted";
}
