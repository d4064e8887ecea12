/*
 * Builds the MIDI map page and its mapping menu, with one MidiMapControl row per map entry inside
 * a vertically scrolled holder. Each row's MiniNoEditControl writes the entry's remappedNote
 * atomic directly. The menu actions (General MIDI, load, save) change those atomics or read them
 * through currentNotes, then call refreshRows so the labels catch up. The same refresh shows
 * changes made elsewhere. File contents pass only through MidiMapFile, and the menu and chooser
 * callbacks hold SafePointers, so a page destroyed before they run is skipped.
 */
#include "MidiMapScreen.h"
#include "EditorSeams.h"
#include "engine/FileWriting.h"
#include "PresetLoader.h"

#include "engine/FolderWalk.h"
#include "engine/UserFolders.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <algorithm>

using NativeGUI::NativeTheme;

namespace
{
// Rows are 28 px tall on a 30 px pitch, leaving a 2 px gap; row i starts at y = 1 + 30 * i, so row
// 3 starts at 91.
constexpr int rowPitch = 30, rowHeight = 28;

/** A typed note: digits are read up to the first other character ("12a" is 12,
    "abc" is 0), a leading minus gives 0; the result is clamped to 0..127. */
int parseNote (const juce::String& text)
{
    const auto t = text.trim();
    if (t.startsWithChar ('-'))
        return 0;
    juce::int64 v = 0;
    for (auto p = t.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        v = juce::jmin<juce::int64> (v * 10 + (*p - '0'), 1000);
    return MidiMapFile::clampNote (v);
}

void drawCellText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawText (text, area.reduced (4, 0), juce::Justification::centredLeft, true);
}

/** "*.map" regular files directly in folder, sorted by full path (case-sensitive). */
juce::Array<juce::File> mappingFilesIn (const juce::File& folder)
{
    auto files = FolderWalk::files (folder, ".map", true);
    // A file named just ".map" has an empty base name and would show as a blank menu item, so it
    // is dropped.
    files.removeIf ([] (const juce::File& f)
                    { return f.getFileNameWithoutExtension().isEmpty(); });
    // String::compare is case-sensitive, so upper-case names sort before lower-case ones ("B.map"
    // before "a.map").
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });
    return files;
}
} // namespace

//==============================================================================
LabelHack::~LabelHack() = default;

juce::TextEditor* LabelHack::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    // With only digits allowed, no minus sign can be typed, and at most "999" can be entered,
    // which commit clamps to 127.
    textEditor->setInputRestrictions (3, "0123456789");
    return textEditor;
}

//==============================================================================
MiniNoEditControl::MiniNoEditControl (std::atomic<int>& v, bool active) : value (v)
{
    // An inactive control never adds its label, so refresh returns at once and commit is never
    // wired.
    if (! active)
        return;

    label.setText (juce::String (value.load()), juce::dontSendNotification);
    addAndMakeVisible (label);
    label.setEditable (true, false, false);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (juce::Font (14.0f));
    // setText calls elsewhere pass dontSendNotification, so only a user edit reaches commit and a
    // shown value never re-enters it.
    label.onTextChange = [this] { commit(); };
}

MiniNoEditControl::~MiniNoEditControl() = default;

void MiniNoEditControl::paint (juce::Graphics&) {}

void MiniNoEditControl::resized()
{
    label.setBounds (getLocalBounds());
}

void MiniNoEditControl::refresh()
{
    // An inactive control has no label to show.
    if (label.getParentComponent() != this || label.isBeingEdited())
        return;
    const int stored = value.load();
    // Only a differing value is written back, so a steady map costs no repaint on each clock tick.
    if (label.getText().getIntValue() != stored)
        showValue (stored);
}

void MiniNoEditControl::commit()
{
    // An emptied field neither stores a value nor calls onValueChanged; it shows the stored value
    // again.
    if (label.getText().trim().isEmpty())
    {
        showValue (value.load());
        return;
    }

    const int note = parseNote (label.getText());
    // The store comes before the label update, so the audio thread sees the new note even if the
    // repaint is late.
    value.store (note);
    showValue (note);
    if (onValueChanged)
        onValueChanged (note);
}

void MiniNoEditControl::showValue (int shown)
{
    label.setText (juce::String (shown), juce::dontSendNotification);
    // The row's highlight follows the value.
    if (auto* row = getParentComponent())
        row->repaint();
}

//==============================================================================
MidiMapControl::MidiMapControl (MidiMapInfo& i) : info (i), noteEditor (i.remappedNote, true)
{
    addAndMakeVisible (noteEditor);
}

MidiMapControl::~MidiMapControl() = default;

// The row splits into three equal thirds, each cell 2 px narrower than its third and inset by 1
// px. A width of 300 gives cells 98 px wide at x = 1, 101 and 201. A third of 2 or less gives
// zero-width cells rather than negative ones.
void MidiMapControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const int third = w / 3;
    const int cellWidth = third > 2 ? third - 2 : 0;
    const int cellHeight = juce::jmax (0, h - 2);
    nameArea = { 1, 1, cellWidth, cellHeight };
    kitNoteArea = { third + 1, 1, cellWidth, cellHeight };
    remappedArea = { 2 * third + 1, 1, cellWidth, cellHeight };
    noteEditor.setBounds (remappedArea.reduced (1));
}

void MidiMapControl::paint (juce::Graphics& g)
{
    const auto name = info.drumName.get();
    g.setColour (juce::Colours::white.withAlpha (name != "---" ? 0.35f : 0.2f));
    g.fillRect (nameArea);

    // showValue repaints this row after every commit, so this highlight follows each edit.
    if (info.remappedNote.load() != info.kitNote)
        g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::accentColourId).withAlpha (0.5f));
    else
        g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.fillRect (remappedArea);

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (kitNoteArea);

    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    drawCellText (g, name, nameArea);
    drawCellText (g, juce::String (info.kitNote), kitNoteArea);
}

//==============================================================================
MidiMapScreen::MidiMapScreen (juce::OwnedArray<MidiMapInfo>& map) : midiMap (map)
{
    // Row i is built on entry i. The rows are owned by rows, and the entries by the caller's
    // array.
    for (auto* entry : midiMap)
        rowHolder.addAndMakeVisible (rows.add (new MidiMapControl (*entry)));

    // false: the viewport does not own rowHolder, a member; the destructor detaches it before the
    // members go.
    viewport.setViewedComponent (&rowHolder, false);
    // Vertical bar only when needed and no horizontal bar, but vertical scrolling stays possible
    // without the bar.
    viewport.setScrollBarsShown (true, false, true, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (mappingMenuButton);
    mappingMenuButton.setClickingTogglesState (false);
    mappingMenuButton.onClick = [this] { showMappingMenu(); };
}

MidiMapScreen::~MidiMapScreen()
{
    // The chooser is dropped first, so an open save dialog goes before the components its page
    // holds.
    saveChooser.reset();
    viewport.setViewedComponent (nullptr, false);
}

void MidiMapScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds (1, 1 + rowPitch * i, juce::jmax (0, w - 2), rowHeight);
    // The holder is always 128 pitches tall (3840 px), whatever the row count. The viewport sits
    // under the 30 px header and leaves room for the button: with h = 600 it spans y 31 to 569,
    // and the button spans 572 to 598.
    rowHolder.setBounds (0, 0, w, 128 * rowPitch);
    viewport.setBounds (1, 31, juce::jmax (0, w - 2), juce::jmax (0, h - 62));

    const int third = w / 3;
    const int headWidth = third > 2 ? third - 2 : 0;
    drumNameHeader = { 1, 1, headWidth, rowHeight };
    kitNoteHeader = { third + 1, 1, headWidth, rowHeight };
    remappedNoteHeader = { 2 * third + 1, 1, headWidth, rowHeight };

    mappingMenuButton.setBounds (2, h - 28, 156, 26);
}

void MidiMapScreen::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    drawCellText (g, "Drum Name", drumNameHeader);
    drawCellText (g, "Original Note", kitNoteHeader);
    drawCellText (g, "Remapped Note", remappedNoteHeader);
}

juce::File MidiMapScreen::getFactoryMappingsFolder()
{
    return juce::File (getPluginFolder() + "Mappings/");
}

juce::File MidiMapScreen::getUserMappingsFolder()
{
    return juce::File (getUserDataFolder() + "Mappings/");
}

juce::PopupMenu MidiMapScreen::createMappingMenu()
{
    juce::Component::SafePointer<MidiMapScreen> safe (this);
    // Each file gets its own action that captures the SafePointer, so a menu outliving the page
    // calls nothing.
    const auto loader = [safe] (juce::File file)
    {
        return [safe, file]
        {
            if (auto* screen = safe.getComponent())
                screen->loadMappingFile (file);
        };
    };

    juce::PopupMenu user;
    for (const auto& file : mappingFilesIn (getUserMappingsFolder()))
        user.addItem (file.getFileNameWithoutExtension(), loader (file));

    juce::PopupMenu menu;
    menu.addItem ("General MIDI", [safe] { if (auto* s = safe.getComponent()) s->resetToGeneralMidi(); });
    menu.addSeparator();
    for (const auto& file : mappingFilesIn (getFactoryMappingsFolder()))
        menu.addItem (file.getFileNameWithoutExtension(), loader (file));

    // Enabled also when empty (the framework's addSubMenu would disable it).
    juce::PopupMenu::Item userItem ("User Mapping");
    // The submenu is attached through an Item so isEnabled can be forced on.
    userItem.subMenu = std::make_unique<juce::PopupMenu> (std::move (user));
    userItem.isEnabled = true;
    menu.addItem (std::move (userItem));

    menu.addSeparator();
    menu.addItem ("Save Current Mapping ...", [safe] { if (auto* s = safe.getComponent()) s->saveMappingAs(); });
    return menu;
}

void MidiMapScreen::showMappingMenu()
{
    EditorSeams::showMenu (createMappingMenu(),
                           juce::PopupMenu::Options()
                               .withTargetComponent (&mappingMenuButton)
                               .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards));
}

void MidiMapScreen::resetToGeneralMidi()
{
    for (auto* entry : midiMap)
        entry->remappedNote.store (entry->kitNote);
    refreshRows();
}

bool MidiMapScreen::loadMappingFile (juce::File file)
{
    // read fills all 127 notes only on success; on failure it returns false before any entry is
    // touched.
    auto notes = currentNotes();
    if (! MidiMapFile::read (file, notes))
        return false;

    // Only as many entries as both the file and the map have are written.
    for (int k = 0; k < juce::jmin (MidiMapFile::numNotes, midiMap.size()); ++k)
        midiMap.getUnchecked (k)->remappedNote.store (notes[(size_t) k]);
    refreshRows();
    return true;
}

void MidiMapScreen::saveMappingAs()
{
    const auto folder = getUserMappingsFolder();
    // The folder is created so the chooser opens inside it; a failure is not checked.
    folder.createDirectory();

    // Kept in a member so the asynchronous dialog stays alive until it answers; a second save
    // replaces the first chooser.
    saveChooser = std::make_unique<EditorSeams::Chooser> ("Save Current Mapping", folder, "*.map");

    juce::Component::SafePointer<MidiMapScreen> safe (this);
    EditorSeams::launchChooser (*saveChooser,
                                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe] (const juce::Array<juce::File>& chosen)
                                {
                                    // A cancelled dialog gives an empty array and nothing is
                                    // written.
                                    if (auto* screen = safe.getComponent(); screen != nullptr && ! chosen.isEmpty())
                                        screen->writeMappingFile (chosen.getFirst().getFullPathName());
                                });
}

bool MidiMapScreen::writeMappingFile (juce::String path)
{
    // juce::File needs an absolute path, so a relative one is refused before a File is built from
    // it.
    if (! juce::File::isAbsolutePath (path))
        return false;

    // "drums" becomes "drums.map", and "kit.MAP" becomes "kit.map".
    const auto target = MidiMapFile::withMapExtension (juce::File (path));
    const auto bytes = MidiMapFile::image (currentNotes());
    return replaceFileAtomically (target, bytes.getData(), bytes.getSize());
}

void MidiMapScreen::refreshRows()
{
    for (auto* row : rows)
        row->noteEditor.refresh();
}

MidiMapFile::Notes MidiMapScreen::currentNotes() const
{
    MidiMapFile::Notes notes {};
    for (int k = 0; k < MidiMapFile::numNotes; ++k)
        notes[(size_t) k] = k < midiMap.size() ? MidiMapFile::clampNote (midiMap.getUnchecked (k)->remappedNote.load()) : k;
    return notes;
}
