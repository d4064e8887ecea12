/*
 * Browses the MIDI pattern library in three FileDropListBox columns that drive one another. A
 * folder click lists its categories and replays the category click for the selected row, which
 * lists that category's patterns; a pattern double click goes to onPlayMidiFile. The pattern
 * column's drag callbacks set dragOutActive, which blocks file drops while a pattern is dragged
 * out, and any press inside the page clears it. Dropped paths are filtered by MidiImporter and
 * shown in an import dialog, and a successful import lists the folders again.
 */
#include "MidiPlayerComponent.h"
#include "ComponentWithOwnedArrayComponents.h"
#include "DialogInComponent.h"
#include "MidiImporter.h"
#include "PresetLoader.h"

#include "engine/FolderWalk.h"
#include "engine/UserFolders.h"
#include "widgets/NativeGUI/NativeTheme.h"

using NativeGUI::NativeTheme;

namespace
{
// Controls sit at x 8 and are 384 px wide, leaving 8 px on each side; the bottom row, at y 304 and
// 22 px tall, ends at 326, inside the 338 px height.
constexpr int dialogWidth = 400, dialogHeight = 338;
constexpr auto hint = " Drag MIDI pattern to DAW    |    Drag in Midi Files or Folders To Add More Patterns (General MIDI)";

/** Direct sub-folders (links followed, hidden ones left out), sorted by path. */
juce::Array<juce::File> subFolders (const juce::File& folder)
{
    auto found = FolderWalk::folders (folder, false);
    FileDropListBox::sortByPath (found);
    return found;
}

juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    return names;
}

void fillChooser (juce::ComboBox& box, const juce::StringArray& items)
{
    box.clear (juce::dontSendNotification);
    // Item IDs start at 1, because a ComboBox ID of 0 means nothing is selected.
    box.addItemList (items, 1);
    // The text is not among the items, so it shows with no item selected.
    box.setText (MidiPlayerComponent::chooseExistingText, juce::dontSendNotification);
}
} // namespace

MidiPlayerComponent::MidiPlayerComponent()
{
    for (auto* list : { &folderList, &categoryList, &patternList })
        addAndMakeVisible (list);
    patternList.dragOutEnabled = true;
    initBox();

    categoryList.onRowClicked = [this] (juce::File category) { showCategoryPatterns (category); };
    folderList.onRowClicked = [this] (juce::File folder) { showFolderCategories (folder); };
    patternList.onRowDoubleClicked = [this] (juce::File pattern) { onPatternDoubleClicked (pattern); };
    patternList.onDragStarted = [this] { dragOutActive = true; };
    // While this flag is set, this page refuses file drops, so a pattern dragged out and let go
    // over the page is not imported back.
    patternList.onDragFinished = [this] { dragOutActive = false; };

    // Presses on the columns and their rows reach mouseDown too.
    addMouseListener (this, true);
}

MidiPlayerComponent::~MidiPlayerComponent()
{
    // Undoes the listener added on its children in the constructor.
    removeMouseListener (this);
}

void MidiPlayerComponent::mouseDown (const juce::MouseEvent&)
{
    dragOutActive = false;
}

juce::String MidiPlayerComponent::getUserMIDI()
{
    const auto path = getUserDataFolder() + "MIDI/";
    // Creates the user root on every call. initBox builds the same path without creating it, so a
    // missing root just lists no user folders.
    juce::File (path).createDirectory();
    return path;
}

juce::File MidiPlayerComponent::getFactoryMIDI()
{
    return juce::File (getPluginFolder() + "MIDI/");
}

void MidiPlayerComponent::initBox()
{
    auto folders = subFolders (getFactoryMIDI());
    // Factory folders come first and user folders after them, each group sorted on its own.
    folders.addArray (subFolders (juce::File (getUserDataFolder() + "MIDI/")));
    folderList.setStringArray (folders, false);
}

void MidiPlayerComponent::showFolderCategories (juce::File folder)
{
    categoryList.setStringArray (subFolders (folder), true);
    if (categoryList.files.isEmpty())
    {
        // Nothing to choose from: no patterns of the folder clicked before stay listed.
        patternList.setStringArray ({}, false);
        return;
    }
    // Replays the category click for the row left selected, so the patterns follow the new folder.
    if (categoryList.onRowClicked)
        categoryList.onRowClicked (categoryList.fileAt (categoryList.listBox.getSelectedRow()));
}

void MidiPlayerComponent::showCategoryPatterns (juce::File category)
{
    // Regular files only, and ".mid" in lower case: a FIFO or a device is never listed.
    juce::Array<juce::File> patterns;
    // A default File, as for no selected category, lists no patterns.
    if (category != juce::File())
        patterns = FolderWalk::files (category, ".mid", false);
    patternList.setStringArray (patterns, true);
}

void MidiPlayerComponent::onPatternDoubleClicked (juce::File pattern)
{
    if (onPlayMidiFile)
        onPlayMidiFile (pattern);
}

void MidiPlayerComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    // The hint fills the bottom 26 px, which resized keeps free by making the columns 34 px
    // shorter than the page.
    g.drawText (hint, 4, getHeight() - 26, juce::jmax (0, getWidth() - 8), 22, juce::Justification::centredLeft, true);
}

void MidiPlayerComponent::resized()
{
    const int third = getWidth() / 3;
    const int height = juce::jmax (0, getHeight() - 34);
    int i = 0;
    // Three equal columns: a width of 600 puts the lists at x 2, 202 and 402, each 196 px wide.
    for (auto* list : { &folderList, &categoryList, &patternList })
        list->setBounds (2 + i++ * third, 2, juce::jmax (0, third - 4), height);
}

bool MidiPlayerComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return ! dragOutActive;
}

void MidiPlayerComponent::filesDropped (const juce::StringArray& paths, int, int)
{
    // Checked again here as well as in isInterestedInFileDrag.
    if (dragOutActive)
        return;
    const auto patterns = MidiImporter::collectDroppedPatterns (paths);
    if (! patterns.isEmpty())
        createDialog (patterns);
}

void MidiPlayerComponent::createDialog (juce::Array<juce::File> files)
{
    juce::DialogWindow::LaunchOptions options;
    setUpDialogOptions (options, "Import Midi", this);

    auto* content = new ComponentWithOwnedArrayComponents();
    // The dialog options own content, and content owns every control placed in it.
    options.content.setOwned (content);
    content->setSize (dialogWidth, dialogHeight);

    // Sets the ID, gives a 22 px tall bound (x 8, width 384 unless given) and hands ownership to
    // content.
    auto place = [content] (juce::Component* c, const char* id, int y, int x = 8, int width = 384)
    {
        c->setComponentID (id);
        c->setBounds (x, y, width, 22);
        content->addOwned (c);
    };

    auto* folderLabel = new juce::Label ({}, "New Midi Folder Name");
    auto* folderNameEditor = new juce::TextEditor();
    auto* folderChooser = new juce::ComboBox();
    auto* categoryLabel = new juce::Label ({}, "Category Folder Name");
    auto* categoryNameEditor = new juce::TextEditor();
    auto* categoryChooser = new juce::ComboBox();
    auto* importList = new FileDropListBox();
    auto* importButton = new juce::TextButton ("Import Midi");
    auto* message = new juce::Label();

    place (folderLabel, "folderLabel", 4);
    place (folderNameEditor, "folderNameEditor", 34);
    place (folderChooser, "folderChooser", 64);
    place (categoryLabel, "categoryLabel", 94);
    place (categoryNameEditor, "categoryNameEditor", 124);
    place (categoryChooser, "categoryChooser", 154);
    place (importList, "importList", 184);
    // Taller than the other rows: the list runs from y 184 to 296, just above the button row at
    // 304.
    importList->setSize (384, 112);
    place (importButton, "importButton", 304, 208, 184);
    // Why an import was refused, one line left of the button.
    place (message, "message", 304, 8, 192);
    message->setColour (juce::Label::textColourId, NativeTheme::findThemeColour (*this, NativeTheme::errorTextColourId));
    message->setFont (juce::Font (13.0f));
    message->setMinimumHorizontalScale (0.75f);

    const juce::File userRoot (getUserDataFolder() + "MIDI/");
    fillChooser (*folderChooser, namesOf (subFolders (userRoot)));
    fillChooser (*categoryChooser, {});
    folderChooser->setText (chooseExistingText, juce::sendNotificationAsync);
    categoryChooser->setText (chooseExistingText, juce::sendNotificationAsync);

    // The raw pointers stay valid because content owns both choosers and the editors on which
    // these handlers live.
    folderChooser->onChange = [folderChooser, folderNameEditor, categoryChooser, userRoot]
    {
        const auto text = folderChooser->getText();
        // The placeholder text fills nothing, so resetting a chooser to it leaves the editors
        // alone.
        if (text == chooseExistingText)
            return;
        folderNameEditor->setText (text, true);
        const auto folder = userRoot.getChildFile (text);
        // Categories are listed only for an existing direct child of the user root; a typed name
        // such as "a/b" has parent "a", not the root, and is left out.
        if (userRoot.isDirectory() && text.isNotEmpty() && folder.isDirectory() && folder.getParentDirectory() == userRoot)
            fillChooser (*categoryChooser, namesOf (subFolders (folder)));
    };
    categoryChooser->onChange = [categoryChooser, categoryNameEditor]
    {
        const auto text = categoryChooser->getText();
        if (text != chooseExistingText)
            categoryNameEditor->setText (text, true);
    };

    importList->setStringArray (files, true);

    juce::Component::SafePointer<MidiPlayerComponent> safe (this);
    // The files are captured by value, so the button imports the same list for as long as the
    // dialog lives.
    importButton->onClick = [safe, folderNameEditor, categoryNameEditor, message, files, content]
    {
        if (auto* page = safe.getComponent())
            page->importMidiFiles (*folderNameEditor, *categoryNameEditor, *message, files, *content);
    };

    // Over the editor (the parent of the main view that holds this page).
    auto* parent = getParentComponent() != nullptr && getParentComponent()->getParentComponent() != nullptr
                       ? getParentComponent()->getParentComponent()
                       : getTopLevelComponent();
    showDialogInComponent (options, content, parent);
}

bool MidiPlayerComponent::importMidiFiles (juce::TextEditor& folderNameEditor, juce::TextEditor& categoryNameEditor,
                                           juce::Label& message, juce::Array<juce::File> files,
                                           ComponentWithOwnedArrayComponents& content)
{
    const auto result = MidiImporter::importFiles (files, juce::File (getUserMIDI()), folderNameEditor.getText(),
                                                   categoryNameEditor.getText());
    // Nothing copied: the problem stays shown and the dialog stays open.
    if (result.copied.isEmpty())
    {
        message.setText (result.problem, juce::dontSendNotification);
        // A non-default folder means the folder was made even though no file was copied.
        if (result.folder != juce::File())
            initBox(); // the folder was made: it is in the library now
        return false;
    }

    message.setText ({}, juce::dontSendNotification);
    initBox();
    // The dialog is found from content, so this works whatever window holds it.
    if (auto* dialog = content.findParentComponentOfClass<juce::DialogWindow>())
        dialog->closeButtonPressed();
    return true;
}
