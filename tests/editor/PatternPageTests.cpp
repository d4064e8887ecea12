// The pattern page: its three columns, preview, drag-out through the drag seam, the
// private drag folder, drops and the import dialog.
#include "EditorFixture.h"
#include "PatternFixture.h"
#include "editor/DialogInComponent.h"
#include "editor/DragOutFiles.h"
#include "editor/DragOutListComponent.h"
#include "editor/MidiImporter.h"
#include "engine/PatternFile.h"
#include "support/HostileFiles.h"
#include "tools/factorycontent/PatternLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel::test;

namespace
{
// The tests write patterns under the same folders the page reads, so what they write is what the
// page lists. The factory root comes from the page itself; the user root is the user data folder
// plus "MIDI/", and the missing-roots test checks that getUserMIDI names that same folder.
juce::File factoryRoot() { return MidiPlayerComponent::getFactoryMIDI(); }
juce::File userRoot() { return juce::File (getUserDataFolder() + "MIDI/"); }

// Keeps only file names, in the list's own order, so the expected arrays check names and ordering
// but not which root a folder came from.
juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    return names;
}

// The load result is ignored: a missing file gives an empty block, so a byte comparison against a
// real pattern fails the test instead of throwing.
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

/** An editor whose page lists a library made before it opened. */
struct PageRig
{
    // Members are destroyed in reverse order, so the drag recorder puts the previous presenter
    // back before the rig and its editor go.
    EditorRig rig { threeDrums (4096), false };
    // Its constructor installs the recording presenter, so every drag the page starts in a test is
    // recorded, not handed to the desktop.
    RecordedDrags drags;

    MidiPlayerComponent& page() { return rig.main().midiPlayerComponent; }
    // Opens the editor and presses page button 3, the pattern page. The page lists the library
    // when it opens, so the tests write their files before calling this.
    GorsettAudioProcessorEditor& open()
    {
        auto& e = rig.openEditor();
        e.onPageButtonClicked (3);
        return e;
    }

    /** Clicks a row of a column as the list box does. */
    static void click (FileDropListBox& list, int row)
    {
        // The row is selected before the click is reported, as a real list box does before it
        // calls its model, so the page sees the clicked row as the selected one.
        list.listBox.selectRow (row);
        list.listBoxItemClicked (row, pointerEvent (list, { 5, 5 }, false));
    }

    /** The selected pattern row's draggable layer (null when none). */
    DragOutListComponent* layer()
    {
        // Only the selected row carries a custom component. The dynamic_cast also gives null when
        // the row holds a component of some other type.
        auto& list = page().patternList.listBox;
        return dynamic_cast<DragOutListComponent*> (list.getComponentForRowNumber (list.getSelectedRow()));
    }

    /** Selects pattern row `row` of the category at `folderRow`/`categoryRow`. */
    DragOutListComponent* selectPattern (int folderRow, int categoryRow, int row)
    {
        // The order matters: a folder click fills the category column and a category click fills
        // the pattern column, so `row` indexes the chosen category's sorted patterns.
        click (page().folderList, folderRow);
        click (page().categoryList, categoryRow);
        click (page().patternList, row);
        return layer();
    }

    /** One drag gesture on the layer: a press and several movements. */
    static void dragGesture (DragOutListComponent& l, int moves = 4)
    {
        // The press and a one-pixel move flagged as not dragged must not start anything. The
        // dragged moves that follow land at x = 20, 50, 80 and 110 for the default four, and the
        // tests expect one conversion for the whole gesture, however many moves.
        l.mouseDown (pointerEvent (l, { 5, 5 }, false));
        l.mouseDrag (pointerEvent (l, { 6, 5 }, false)); // still within the click's slack
        for (int i = 0; i < moves; ++i)
            l.mouseDrag (pointerEvent (l, { 20.0f + 30.0f * (float) i, 5 }, true));
    }
};

/** The parts of the open import dialog, found by their ids. */
struct ImportDialog
{
    explicit ImportDialog (juce::Component& editor)
    {
        // With no dialog every part pointer stays null and complete() is false, so ASSERT_TRUE
        // (d.complete()) reports a missing dialog instead of crashing on a null pointer.
        dialog = findDialogIn (editor);
        if (dialog == nullptr)
            return;
        // find dereferences content, so it is only called once this cast has succeeded.
        content = dynamic_cast<ComponentWithOwnedArrayComponents*> (dialog->getContentComponent());
        if (content == nullptr)
            return;
        // Each lookup is by component ID; a missing ID, or a child of another type, leaves that
        // pointer null.
        folderLabel = find<juce::Label> ("folderLabel");
        folderName = find<juce::TextEditor> ("folderNameEditor");
        folderChooser = find<juce::ComboBox> ("folderChooser");
        categoryLabel = find<juce::Label> ("categoryLabel");
        categoryName = find<juce::TextEditor> ("categoryNameEditor");
        categoryChooser = find<juce::ComboBox> ("categoryChooser");
        importList = find<FileDropListBox> ("importList");
        importButton = find<juce::TextButton> ("importButton");
        message = find<juce::Label> ("message");
    }

    // findChildWithID looks at the content's direct children, so every part must be a direct child
    // of the content component.
    template <typename T>
    T* find (const char* id) { return dynamic_cast<T*> (content->findChildWithID (id)); }

    // True only when the content and all nine parts were found.
    bool complete() const
    {
        return content && folderLabel && folderName && folderChooser && categoryLabel && categoryName
               && categoryChooser && importList && importButton && message;
    }

    // Passing false sends no change notification, so the choosers and the dialog do not react to
    // the text; each test then starts the import itself.
    void fill (const juce::String& folder, const juce::String& category)
    {
        folderName->setText (folder, false);
        categoryName->setText (category, false);
    }

    // Item texts in index order, which lets a test check that a chooser is sorted.
    static juce::StringArray items (juce::ComboBox& box)
    {
        juce::StringArray names;
        for (int i = 0; i < box.getNumItems(); ++i)
            names.add (box.getItemText (i));
        return names;
    }

    // Raw pointers into the dialog's children; they are only valid while the dialog lives and are
    // not used after a test closes it.
    InComponentDialog* dialog = nullptr;
    ComponentWithOwnedArrayComponents* content = nullptr;
    juce::Label *folderLabel = nullptr, *categoryLabel = nullptr, *message = nullptr;
    juce::TextEditor *folderName = nullptr, *categoryName = nullptr;
    juce::ComboBox *folderChooser = nullptr, *categoryChooser = nullptr;
    FileDropListBox* importList = nullptr;
    juce::TextButton* importButton = nullptr;
};

// Both checks are needed: a dialog already detached from the editor but not yet deleted still
// counts in numAlive and so still counts as open.
bool noDialogOpen (juce::Component& editor)
{
    return findDialogIn (editor) == nullptr && InComponentDialog::numAlive() == 0;
}

// Dropped files come from a Downloads folder in the home directory, outside both pattern roots,
// created if absent.
juce::File downloadsFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    folder.createDirectory();
    return folder;
}
} // namespace

//==============================================================================
TEST (PatternPage, FolderColumnListsFactoryFoldersThenUserFoldersEachSorted)
{
    // Two factory folders and two user folders, one name in both roots, plus a loose file in a
    // root and a hidden folder that must not be listed.
    PageRig p;
    for (auto name : { "Rock", "Funk" })
        writePattern (factoryRoot().getChildFile (name).getChildFile ("Grooves").getChildFile ("One.mid"));
    writePattern (userRoot().getChildFile ("Latin").getChildFile ("Grooves").getChildFile ("One.mid"));
    writePattern (userRoot().getChildFile ("Funk").getChildFile ("Mine").getChildFile ("One.mid"));
    // Not pattern folders: files in a root, hidden folders.
    writePattern (factoryRoot().getChildFile ("Loose.mid"));
    factoryRoot().getChildFile (".cache").createDirectory();

    p.open();
    // Factory folders come first, sorted (Funk, Rock), then user folders, sorted (Funk, Latin);
    // the two Funk entries are different folders and both stay.
    EXPECT_EQ (namesOf (p.page().folderList.files), (juce::StringArray { "Funk", "Rock", "Funk", "Latin" }));
    // The parent folders tell the two Funk entries apart: index 0 is the factory one and index 2
    // the user one.
    EXPECT_EQ (p.page().folderList.files[0].getParentDirectory(), factoryRoot());
    EXPECT_EQ (p.page().folderList.files[2].getParentDirectory(), userRoot());
}

TEST (PatternPage, MissingRootsListNothingAndTheUserRootIsNotCreatedByListing)
{
    PageRig p;
    p.open();
    // No library was written, so neither root exists and the column is empty.
    EXPECT_TRUE (p.page().folderList.files.isEmpty());
    EXPECT_FALSE (userRoot().exists());
    // Unlike listing, asking for the user folder through getUserMIDI leaves it in place: the next
    // line finds it as a directory.
    EXPECT_EQ (juce::File (MidiPlayerComponent::getUserMIDI()), userRoot());
    EXPECT_TRUE (userRoot().isDirectory());
}

TEST (PatternPage, AFolderClickCarriesTheCategoryRowOver)
{
    PageRig p;
    auto make = [] (const char* folder, const char* category, const char* pattern)
    { writePattern (factoryRoot().getChildFile (folder).getChildFile (category).getChildFile (pattern)); };
    make ("A", "X", "ax.mid");
    make ("A", "Y", "ay.mid");
    make ("B", "P", "bp.mid");
    make ("B", "Q", "bq.mid");
    make ("C", "R", "cr.mid");
    // D is a folder with no categories at all.
    factoryRoot().getChildFile ("D").createDirectory();
    p.open();
    auto& page = p.page();
    ASSERT_EQ (namesOf (page.folderList.files), (juce::StringArray { "A", "B", "C", "D" }));

    // Clicking A lists its categories but no patterns, because no category row is selected yet.
    PageRig::click (page.folderList, 0);
    EXPECT_EQ (namesOf (page.categoryList.files), (juce::StringArray { "X", "Y" }));
    EXPECT_TRUE (page.patternList.files.isEmpty()) << "no category chosen yet";
    PageRig::click (page.categoryList, 1);
    // Category row 1 of A is Y, whose only pattern is ay.mid.
    EXPECT_EQ (namesOf (page.patternList.files), juce::StringArray { "ay.mid" });

    // The second category row stays selected: B's second category shows.
    PageRig::click (page.folderList, 1);
    EXPECT_EQ (namesOf (page.categoryList.files), (juce::StringArray { "P", "Q" }));
    EXPECT_EQ (namesOf (page.patternList.files), juce::StringArray { "bq.mid" });

    // C has one category: the second row is gone, no pattern shows.
    PageRig::click (page.folderList, 2);
    EXPECT_EQ (namesOf (page.categoryList.files), juce::StringArray { "R" });
    EXPECT_TRUE (page.patternList.files.isEmpty());

    // D has none: no pattern of the folder clicked before stays listed.
    PageRig::click (page.folderList, 1);
    // B's first category is chosen so the pattern column is filled before D is clicked; the ASSERT
    // keeps the emptiness checks below meaningful.
    PageRig::click (page.categoryList, 0);
    ASSERT_FALSE (page.patternList.files.isEmpty());
    PageRig::click (page.folderList, 3);
    EXPECT_TRUE (page.categoryList.files.isEmpty());
    EXPECT_TRUE (page.patternList.files.isEmpty());
}

TEST (PatternPage, PatternsAreSortedCaseSensitivelyAndShownWithoutExtension)
{
    PageRig p;
    const auto category = factoryRoot().getChildFile ("Rock").getChildFile ("Grooves");
    // Only a.mid and B.mid should list: c.MID has an upper-case extension, d.txt is no pattern,
    // .hidden.mid is hidden, and the file in Deeper is one level too deep.
    for (auto name : { "a.mid", "B.mid", "c.MID", "d.txt", ".hidden.mid" })
        writePattern (category.getChildFile (name));
    writePattern (category.getChildFile ("Deeper").getChildFile ("x.mid"));
    p.open();
    auto& page = p.page();
    PageRig::click (page.folderList, 0);
    PageRig::click (page.categoryList, 0);
    // A case-sensitive sort puts the capital B before the lower-case a.
    EXPECT_EQ (namesOf (page.patternList.files), (juce::StringArray { "B.mid", "a.mid" }))
        << namesOf (page.patternList.files).joinIntoString ("|");

    // A row shows the name without its extension: the same pixels as a file named "B".
    auto rowPicture = [] (const juce::File& file)
    {
        // Paints row 0 of a one-file list into a 200 by 22 image, the page's row height, so two
        // rows can be compared by their pixels without reading their text.
        FileDropListBox list;
        list.setStringArray ({ file }, false);
        juce::Image image (juce::Image::ARGB, 200, 22, true);
        juce::Graphics g (image);
        list.paintListBoxItem (0, g, 200, 22, false);
        return image;
    };
    EXPECT_TRUE (sameImages (rowPicture (category.getChildFile ("B.mid")), rowPicture (category.getChildFile ("B"))));
    // Rows with different names paint differently, so the match above cannot come from a row that
    // draws nothing.
    EXPECT_FALSE (sameImages (rowPicture (category.getChildFile ("B.mid")), rowPicture (category.getChildFile ("Bm"))));
}

TEST (PatternPage, LayoutFollowsTheWidthInThirds)
{
    PageRig p;
    p.open();
    auto& page = p.page();
    // The columns are 269 px wide at x = 2, 275 and 548, with 4 px between them: (820 − 2·2 − 2·4)
    // / 3 = 269.33, rounded down, and the last ends at 817. All three start at y = 2 and end at
    // 470.
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 820, 502));
    EXPECT_EQ (page.folderList.getBounds(), juce::Rectangle<int> (2, 2, 269, 468));
    EXPECT_EQ (page.categoryList.getBounds(), juce::Rectangle<int> (275, 2, 269, 468));
    EXPECT_EQ (page.patternList.getBounds(), juce::Rectangle<int> (548, 2, 269, 468));
    // The list box fills its column, and its 22 px rows match the row pictures above.
    EXPECT_EQ (page.patternList.listBox.getBounds(), page.patternList.getLocalBounds());
    EXPECT_EQ (page.patternList.listBox.getRowHeight(), 22);
    // Only the pattern column drags files out; the folder and category columns never do.
    EXPECT_TRUE (page.patternList.dragOutEnabled);
    EXPECT_FALSE (page.folderList.dragOutEnabled);
    EXPECT_FALSE (page.categoryList.dragOutEnabled);
}

//==============================================================================
TEST (PatternPage, ADoubleClickPreviewsThePatternThroughTheProcessor)
{
    PageRig p;
    // Snare hits written as GM 40, which the kit plays on its snare (38).
    writeMidiFile (factoryRoot().getChildFile ("Rock").getChildFile ("Fills").getChildFile ("Snare.mid"),
                   typeOnePattern ({ { 40, 120, 0 }, { 40, 100, 240 } }));
    p.open();
    auto& page = p.page();
    auto* layer = p.selectPattern (0, 0, 0);
    ASSERT_NE (layer, nullptr);

    // Renders blocks of 512 samples with empty MIDI buffers and returns the peak of channel 0, so
    // any sound must come from the processor's own player.
    auto& processor = *p.rig.processor;
    auto render = [&processor] (int blocks)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            buffer.clear();
            processor.processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, 512));
        }
        return peak;
    };

    // The row's own double click (no layer under the mouse) and the layer's.
    for (int route = 0; route < 2; ++route)
    {
        // Rendering 200 blocks first lets an earlier preview end, so each route starts with the
        // player stopped.
        render (200);
        ASSERT_FALSE (processor.playerRunning);
        // The snare meter is reset so each route has to raise it again.
        p.rig.drum ("Snare")->channelStrip.meterLevel.store (0.0f);
        if (route == 0)
            page.patternList.listBoxItemDoubleClicked (0, pointerEvent (page.patternList, { 5, 5 }, false, 2));
        else
            layer->mouseDoubleClick (pointerEvent (*layer, { 5, 5 }, false, 2));
        // Route 0 is the row's own double click, route 1 the layer's; both must start the player.
        EXPECT_TRUE (processor.playerRunning) << route;
        EXPECT_GT (render (20), 0.001f) << route;
        EXPECT_GT (p.rig.drum ("Snare")->channelStrip.meterLevel.load(), 0.0f) << route;
        // The kick meter staying at zero shows the remapped snare hits play only the snare.
        EXPECT_EQ (p.rig.drum ("Kick")->channelStrip.meterLevel.load(), 0.0f) << route;
    }
}

//==============================================================================
TEST (PatternPage, DragOutConvertsOncePerGestureIntoThePrivateFolder)
{
    PageRig p;
    // A type-1 pattern with its tempo map first: kick 36 and snare 40 fold, 42 is remapped.
    const auto pattern = writeMidiFile (factoryRoot().getChildFile ("Rock").getChildFile ("Grooves").getChildFile ("Beat One.mid"),
                                        typeOnePattern ({ { 36, 100, 0 }, { 42, 80, 0 }, { 40, 110, 480 }, { 45, 90, 960 } }));
    p.open();
    auto& page = p.page();
    // Note 42 is remapped to 50 in the kit's map before the drag, so the export must apply the
    // live map.
    p.rig.sampler().midiMap[42]->remappedNote = 50;

    int conversions = 0;
    // The editor's converter is wrapped to count calls while keeping its behaviour.
    auto convert = page.patternList.dragFileConverter;
    ASSERT_TRUE (convert != nullptr) << "the editor installs exportForDrag";
    page.patternList.dragFileConverter = [&] (juce::File f) { ++conversions; return convert (f); };

    auto* layer = p.selectPattern (0, 0, 0);
    ASSERT_NE (layer, nullptr);
    bool activeWhenTheDragStarted = true;
    PageRig::dragGesture (*layer);
    // One conversion for the whole gesture, although it moved four times.
    EXPECT_EQ (conversions, 1);
    ASSERT_EQ (p.drags.drags.size(), 1u);
    // Read right after the gesture, while the recorded drag has not been finished.
    activeWhenTheDragStarted = page.dragOutActive;
    EXPECT_TRUE (activeWhenTheDragStarted);
    // While the drag runs, the page accepts no drop, so it cannot take its own file back.
    EXPECT_FALSE (page.isInterestedInFileDrag ({ pattern.getFullPathName() })) << "no drop while it runs";

    const auto& drag = p.drags.drags.back();
    // The target may copy the handed file but not move it away.
    EXPECT_FALSE (drag.canMoveFiles);
    ASSERT_EQ (drag.files.size(), 1);
    const juce::File handed (drag.files[0]);
    EXPECT_EQ (handed.getFileName(), "Beat One.mid");
    // The handed file keeps the pattern's name and lives in the private drag folder under the
    // system temp directory.
    EXPECT_EQ (handed.getParentDirectory(), DragOutFiles::privateFolder());
    EXPECT_TRUE (handed.getParentDirectory().isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));

    juce::MidiFile out;
    // readWholeMidiFile fails unless every byte belongs to one MIDI file, so appended or leftover
    // bytes would fail here.
    ASSERT_TRUE (readWholeMidiFile (handed, out)) << "exactly one MIDI file";
    // Hits at ticks 0, 0, 480 and 960: 36 becomes 35, 42 becomes 50 by the remap, 40 becomes 38,
    // and 45 stays.
    EXPECT_EQ (noteOnsOf (out), (std::vector<int> { 35, 50, 38, 45 }));
    // The tempo map is left out of the exported file, while its 480 ticks per quarter note are
    // kept.
    EXPECT_EQ (tempoEventsOf (out), 0);
    EXPECT_EQ (out.getTimeFormat(), 480);

    // Running the end callback clears the flag and lets drops in again.
    p.drags.finishLast();
    EXPECT_FALSE (page.dragOutActive);
    EXPECT_TRUE (page.isInterestedInFileDrag ({ pattern.getFullPathName() }));

    // A second gesture converts again, into the same file, which then holds only the new conversion.
    p.rig.sampler().midiMap[42]->remappedNote = 42;
    // Setting the remap back to 42 makes the second conversion's content differ, so the file read
    // below shows it was rewritten, not left as before.
    PageRig::dragGesture (*layer, 3);
    EXPECT_EQ (conversions, 2);
    ASSERT_EQ (p.drags.drags.size(), 2u);
    EXPECT_EQ (juce::File (p.drags.drags.back().files[0]), handed);
    ASSERT_TRUE (readWholeMidiFile (handed, out));
    // 42 now stays 42, and no note of the first conversion remains.
    EXPECT_EQ (noteOnsOf (out), (std::vector<int> { 35, 42, 38, 45 }));
    p.drags.finishLast();

    // The folder holds that one file and no leftovers.
    EXPECT_EQ (treeOf (handed.getParentDirectory()), juce::StringArray { "Beat One.mid" });
}

TEST (PatternPage, TheDragFlagIsSetOnlyForAStartedDragAndClearedWhenRefusedOrAtTheNextPress)
{
    PageRig p;
    writePattern (factoryRoot().getChildFile ("Rock").getChildFile ("Grooves").getChildFile ("One.mid"));
    p.open();
    auto& page = p.page();
    auto* layer = p.selectPattern (0, 0, 0);
    ASSERT_NE (layer, nullptr);

    // Refused: no end callback will come, so the flag must not stay set.
    p.drags.accept = false;
    // The flag is set beforehand so the test shows a refused drag also clears a flag left set
    // earlier.
    page.dragOutActive = true; // as after a drag whose end never came
    PageRig::dragGesture (*layer);
    ASSERT_EQ (p.drags.drags.size(), 1u);
    // The presenter answered false and no end callback will come, so the flag ends false.
    EXPECT_FALSE (page.dragOutActive);
    EXPECT_TRUE (page.isInterestedInFileDrag ({ "/x.mid" }));

    // Started, and the end never arrives: the next press in the page clears it.
    p.drags.accept = true;
    PageRig::dragGesture (*layer);
    EXPECT_TRUE (page.dragOutActive);
    // Any press in the page clears a flag whose end callback never arrived.
    page.mouseDown (pointerEvent (page.folderList, { 5, 5 }, false));
    EXPECT_FALSE (page.dragOutActive);

    // Ended inside the call: the flag is not left set afterwards.
    p.drags.finishInsideTheCall = true;
    // The end callback runs before the presenter returns true; the flag must still end false.
    PageRig::dragGesture (*layer);
    // Three drags recorded in all, the refused one included.
    EXPECT_EQ (p.drags.drags.size(), 3u);
    EXPECT_FALSE (page.dragOutActive);
}

TEST (PatternPage, APatternThatCannotBeReadOrHoldsNoNoteStartsNoDrag)
{
    PageRig p;
    const auto category = factoryRoot().getChildFile ("Rock").getChildFile ("Grooves");
    category.createDirectory();
    // Starts like a MIDI header but cannot be read as one; it sorts before the silent file, at row
    // 0.
    category.getChildFile ("A Broken.mid").replaceWithText ("MThd, and then nothing a MIDI reader wants");
    // A valid file with a tempo event and a controller event but not a single note.
    juce::MidiFile silent;
    silent.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    track.addEvent (juce::MidiMessage::controllerEvent (10, 7, 100), 480);
    silent.addTrack (track);
    writeMidiFile (category.getChildFile ("B Silent.mid"), silent);
    p.open();
    auto& page = p.page();

    for (int row = 0; row < 2; ++row)
    {
        auto* layer = p.selectPattern (0, 0, row);
        ASSERT_NE (layer, nullptr) << row << namesOf (page.patternList.files).joinIntoString ("|");
        PageRig::dragGesture (*layer);
        EXPECT_TRUE (p.drags.drags.empty()) << row;
        EXPECT_FALSE (page.dragOutActive) << row;
        // exportForDrag gives the default File for either pattern, which the page treats as "no
        // drag".
        EXPECT_EQ (p.rig.editor->exportForDrag (page.patternList.files[row]), juce::File()) << row;
    }
    // Neither pattern left anything in the private folder.
    EXPECT_TRUE (treeOf (DragOutFiles::privateFolder()).isEmpty()) << "nothing written";
}

TEST (PatternPage, APatternOverItsBudgetSaysSoOnADoubleClickOrADragAndAGoodOneStillPlaysAndDrags)
{
    PageRig p;
    const auto category = factoryRoot().getChildFile ("Rock").getChildFile ("Grooves");
    writePattern (category.getChildFile ("A Good.mid"));
    // Past the size; and within it, past the events (three bytes a note-on).
    const auto large = writeBytes (category.getChildFile ("B Large.mid"),
                                   midiFileBytes ({ noteOnFloodTrack ((size_t) PatternFile::maxBytes + 100, true) }));
    const auto crowded = writeBytes (category.getChildFile ("C Crowded.mid"),
                                     midiFileBytes ({ noteOnFloodTrack ((size_t) PatternFile::maxEvents * 3 + 30, true) }));
    ASSERT_GT (large.getSize(), PatternFile::maxBytes);
    ASSERT_LT (crowded.getSize(), PatternFile::maxBytes);
    category.getChildFile ("D Broken.mid").replaceWithText ("MThd, and then nothing a MIDI reader wants");
    auto& editor = p.open();
    auto& page = p.page();
    // The editor's message line, where the too-large warning appears.
    auto& line = editor.messageLine;

    struct Case
    {
        int row;
        const char* message; // none: the line stays as it was
        bool plays;
    };
    // Rows sort A, B, C, D. The broken file gets no message and does not play, since it fails for
    // being unreadable, not for its size.
    const Case cases[] = {
        { 0, nullptr, true },
        { 1, "The pattern \"B Large\" is too large to play or drag.", false },
        { 2, "The pattern \"C Crowded\" is too large to play or drag.", false },
        { 3, nullptr, false }, // unreadable, not too large
    };
    enum Route
    {
        rowDoubleClick,
        layerDoubleClick,
        drag
    };
    for (const auto& c : cases)
    {
        for (auto route : { rowDoubleClick, layerDoubleClick, drag })
        {
            const auto label = juce::String (c.row) + " route " + juce::String ((int) route);
            auto* layer = p.selectPattern (0, 0, c.row);
            ASSERT_NE (layer, nullptr) << label;
            // The line, the player and the drag count are reset before each route, so every route
            // is judged on its own.
            line.setVisible (false);
            line.text.clear();
            p.rig.processor->playerRunning = false;
            const auto dragsBefore = p.drags.drags.size();

            if (route == rowDoubleClick)
                page.patternList.listBoxItemDoubleClicked (c.row, pointerEvent (page.patternList, { 5, 5 }, false, 2));
            else if (route == layerDoubleClick)
                layer->mouseDoubleClick (pointerEvent (*layer, { 5, 5 }, false, 2));
            else
                PageRig::dragGesture (*layer);

            EXPECT_EQ (line.isVisible(), c.message != nullptr) << label;
            EXPECT_EQ (line.text, c.message != nullptr ? juce::String (c.message) : juce::String()) << label;
            if (route == drag)
            {
                EXPECT_EQ (p.drags.drags.size() - dragsBefore, c.plays ? 1u : 0u) << label;
                // A started drag is finished so its flag does not block the next gesture.
                if (p.drags.drags.size() > dragsBefore)
                    p.drags.finishLast();
            }
            else
            {
                EXPECT_EQ (p.rig.processor->playerRunning, c.plays) << label;
            }
        }
    }

    // The message over the page, as a user sees it after a double click on the large one.
    p.selectPattern (0, 0, 1);
    // The preview is started directly with the large file so the snapshot shows its message.
    editor.onPlayMidiFile (large);
    ASSERT_TRUE (line.isVisible());
    writeSnapshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "editor-pattern-too-large.png");
}

TEST (PatternPage, OnlyTheSelectedRowCarriesTheLayerAndARefreshKeepsItForTheSameFile)
{
    PageRig p;
    const auto category = factoryRoot().getChildFile ("Rock").getChildFile ("Grooves");
    for (auto name : { "One.mid", "Two.mid" })
        writePattern (category.getChildFile (name));
    p.open();
    auto& page = p.page();
    auto* layer = p.selectPattern (0, 0, 0);
    ASSERT_NE (layer, nullptr);
    // The layer carries the file of the row it sits on.
    EXPECT_EQ (layer->file, page.patternList.files[0]);
    EXPECT_EQ (page.patternList.listBox.getComponentForRowNumber (1), nullptr);

    // The safe pointer becomes null if the layer is deleted, which shows whether the refresh
    // rebuilt it.
    juce::Component::SafePointer<DragOutListComponent> kept (layer);
    // Showing the same category again lists the same files; the layer must survive and stay on the
    // selected row.
    page.showCategoryPatterns (page.categoryList.files[0]); // the list refreshed with the same files
    EXPECT_NE (kept.getComponent(), nullptr) << "not deleted";
    EXPECT_EQ (p.layer(), layer);

    // Selecting row 1 moves the layer there and leaves row 0 with none.
    PageRig::click (page.patternList, 1);
    ASSERT_NE (p.layer(), nullptr);
    EXPECT_EQ (p.layer()->file, page.patternList.files[1]);
    EXPECT_EQ (page.patternList.listBox.getComponentForRowNumber (0), nullptr);

    // Lists that do not drag never carry one.
    EXPECT_EQ (page.folderList.listBox.getComponentForRowNumber (page.folderList.listBox.getSelectedRow()), nullptr);
}

//==============================================================================
TEST (DragOutFolder, IsOwnerOnlyAndALinkOrAForeignFolderInItsPlaceIsNeverUsed)
{
    ScopedFreshHome home;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The usual folder is named after the effective user id, so each user gets a folder of their
    // own in the temp directory.
    const auto usual = temp.getChildFile ("vantrel-drag-" + juce::String ((int) ::geteuid()));

    auto folder = DragOutFiles::privateFolder();
    EXPECT_EQ (folder, usual);
    struct stat info {};
    // lstat, not stat, so a link planted at the name would be seen as a link rather than followed.
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    // Only the owner may read, write or enter it.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Opened up by someone: closed again before use.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (DragOutFiles::privateFolder(), usual);
    ::lstat (folder.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A link planted at the name: the write goes elsewhere and the link's target stays empty.
    usual.deleteRecursively();
    const auto victim = temp.getChildFile ("victim");
    victim.createDirectory();
    ASSERT_TRUE (victim.createSymbolicLink (usual, true));
    juce::MidiFile midi;
    // A file holding only the drum track of the pattern.
    midi.addTrack (*typeOnePattern ({ { 38, 100, 0 } }).getTrack (1));
    const auto written = DragOutFiles::write (midi, "Snare.mid");
    ASSERT_TRUE (written.existsAsFile());
    // The write lands in another folder with the same prefix, also 0700, and nothing reaches the
    // link's target.
    EXPECT_NE (written.getParentDirectory(), usual);
    EXPECT_TRUE (written.getParentDirectory().getFileName().startsWith ("vantrel-drag-"));
    EXPECT_TRUE (treeOf (victim).isEmpty());
    ::lstat (written.getParentDirectory().getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A real folder of that name owned by another user is not ours either.
    usual.deleteFile();
    usual.createDirectory();
    // chown usually needs privileges, so without them this check is skipped.
    if (::chown (usual.getFullPathName().toRawUTF8(), 54321, 54321) == 0)
    {
        const auto other = DragOutFiles::privateFolder();
        EXPECT_NE (other, usual);
        EXPECT_NE (other, juce::File());
    }

    // Names that are not plain file names are refused.
    for (auto name : { "", ".", "..", "a/b.mid", "..\\b.mid" })
        EXPECT_EQ (DragOutFiles::write (midi, name), juce::File()) << name;
}

//==============================================================================
TEST (PatternDrops, FilesAndFoldersOneLevelDeepOpenTheImportDialog)
{
    PageRig p;
    auto& editor = p.open();
    auto& page = p.page();

    const auto drop = downloadsFolder().getChildFile ("drop");
    const auto top = writePattern (drop.getChildFile ("Top.mid"));
    // A pattern one level too deep, a text file, and a loose pattern outside the folder.
    writePattern (drop.getChildFile ("Deeper").getChildFile ("Below.mid"));
    drop.getChildFile ("Notes.txt").replaceWithText ("not a pattern");
    const auto single = writePattern (downloadsFolder().getChildFile ("Single.mid"));

    EXPECT_TRUE (page.isInterestedInFileDrag ({ drop.getFullPathName() }));
    // The dropped folder gives only its own patterns; the text file, the deeper pattern and the
    // missing path are left out without complaint.
    page.filesDropped ({ drop.getFullPathName(), single.getFullPathName(), "/no/such/thing.mid" }, 10, 10);
    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());
    // The dialog lists the two patterns sorted, the loose one first.
    EXPECT_EQ (d.importList->files, (juce::Array<juce::File> { single, top })) << "sorted; the sub-folder's pattern left out";
}

TEST (PatternDrops, ADropWithNothingToImportOrDuringADragOutOpensNoDialog)
{
    PageRig p;
    auto& editor = p.open();
    auto& page = p.page();

    const auto empty = downloadsFolder().getChildFile ("empty");
    // The folder only holds a pattern one level down, so it has nothing to import.
    writePattern (empty.getChildFile ("Deeper").getChildFile ("Below.mid"));
    const auto text = downloadsFolder().getChildFile ("notes.txt");
    text.replaceWithText ("x");
    // Upper-case extension and a .mid that is no MIDI file: both are left out, as are the missing
    // and the relative path.
    const auto capitals = writePattern (downloadsFolder().getChildFile ("Loud.MID"));
    const auto fake = downloadsFolder().getChildFile ("Fake.mid");
    fake.replaceWithText ("this is no MIDI file at all");

    page.filesDropped ({ empty.getFullPathName(), text.getFullPathName(), capitals.getFullPathName(),
                         fake.getFullPathName(), "/no/such.mid", "relative.mid" },
                       0, 0);
    // Messages are pumped so a dialog opened asynchronously would have appeared.
    pumpMessages (20);
    EXPECT_EQ (findDialogIn (editor), nullptr);

    const auto good = writePattern (downloadsFolder().getChildFile ("Good.mid"));
    // During a drag-out the page refuses the drop and ignores filesDropped even when called
    // directly.
    page.dragOutActive = true;
    EXPECT_FALSE (page.isInterestedInFileDrag ({ good.getFullPathName() }));
    page.filesDropped ({ good.getFullPathName() }, 0, 0);
    EXPECT_EQ (findDialogIn (editor), nullptr);
}

//==============================================================================
TEST (ImportDialog, LayoutTextsAndChoosers)
{
    PageRig p;
    for (auto folder : { "Rock", "Funk", "Ballads" })
        userRoot().getChildFile (folder).getChildFile ("Grooves").createDirectory();
    userRoot().getChildFile ("Rock").getChildFile ("Fills").createDirectory();
    userRoot().getChildFile ("Funk").getChildFile ("Breaks").createDirectory();
    auto& editor = p.open();
    const auto b = writePattern (downloadsFolder().getChildFile ("b.mid"));
    const auto a = writePattern (downloadsFolder().getChildFile ("a.mid"));
    // Handed in as b, a; the dialog's list shows them sorted.
    p.page().createDialog ({ b, a });

    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());
    EXPECT_EQ (d.dialog->getName(), "Import Midi");
    EXPECT_EQ (d.dialog->getParentComponent(), &editor);
    EXPECT_FALSE (d.dialog->isResizable());
    EXPECT_EQ (d.dialog->getBackgroundColour(), juce::Colours::white.withMultipliedBrightness (0.1f));
    // Rows 22 px tall every 30 px from y = 4, 8 px in from each side of the 400 px content (384
    // wide); the list takes 112 px from y = 184, and the button the right half, from x = 208 to
    // 392, at y = 304.
    EXPECT_EQ (d.content->getWidth(), 400);
    EXPECT_EQ (d.content->getHeight(), 338);

    struct Row { juce::Component* c; juce::Rectangle<int> bounds; };
    for (auto r : { Row { d.folderLabel, { 8, 4, 384, 22 } }, Row { d.folderName, { 8, 34, 384, 22 } },
                    Row { d.folderChooser, { 8, 64, 384, 22 } }, Row { d.categoryLabel, { 8, 94, 384, 22 } },
                    Row { d.categoryName, { 8, 124, 384, 22 } }, Row { d.categoryChooser, { 8, 154, 384, 22 } },
                    Row { d.importList, { 8, 184, 384, 112 } }, Row { d.importButton, { 208, 304, 184, 22 } } })
        EXPECT_EQ (r.c->getBounds(), r.bounds) << r.c->getComponentID();
    EXPECT_FALSE (d.message->getBounds().intersects (d.importButton->getBounds()));

    EXPECT_EQ (d.folderLabel->getText(), "New Midi Folder Name");
    EXPECT_EQ (d.categoryLabel->getText(), "Category Folder Name");
    EXPECT_EQ (d.importButton->getButtonText(), "Import Midi");
    EXPECT_TRUE (d.folderName->getText().isEmpty());
    EXPECT_EQ (d.folderChooser->getText(), "Choose Existing...");
    // Existing user folders, sorted, with item ids from 1: Ballads 1, Funk 2, Rock 3.
    EXPECT_EQ (ImportDialog::items (*d.folderChooser), (juce::StringArray { "Ballads", "Funk", "Rock" }));
    EXPECT_EQ (d.folderChooser->getItemId (0), 1);
    EXPECT_EQ (d.categoryChooser->getText(), "Choose Existing...");
    EXPECT_EQ (d.categoryChooser->getNumItems(), 0);
    EXPECT_EQ (d.importList->files, (juce::Array<juce::File> { a, b }));
    EXPECT_FALSE (d.importList->dragOutEnabled);

    // The choosers fill the names; a second folder replaces the first one's categories.
    pumpMessages (20); // the asynchronous change messages of the initial texts change nothing
    EXPECT_TRUE (d.folderName->getText().isEmpty());
    // Id 3 is Rock: the name field takes it and the category chooser lists Rock's categories,
    // sorted.
    d.folderChooser->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (d.folderName->getText(), "Rock");
    EXPECT_EQ (ImportDialog::items (*d.categoryChooser), (juce::StringArray { "Fills", "Grooves" }));
    // Funk's categories replace Rock's rather than being added to them.
    d.folderChooser->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (d.folderName->getText(), "Funk");
    EXPECT_EQ (ImportDialog::items (*d.categoryChooser), (juce::StringArray { "Breaks", "Grooves" }));
    d.categoryChooser->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (d.categoryName->getText(), "Breaks");
}

TEST (ImportDialog, TrimmedNamesImportIntoTheUserRootAndTheFolderColumnListsTheNewFolder)
{
    PageRig p;
    writePattern (factoryRoot().getChildFile ("Rock").getChildFile ("Grooves").getChildFile ("One.mid"));
    auto& editor = p.open();
    auto& page = p.page();
    const auto a = writePattern (downloadsFolder().getChildFile ("Fill A.mid"));
    const auto b = writeMidiFile (downloadsFolder().getChildFile ("Fill B.mid"), typeOnePattern ({ { 45, 90, 0 } }));
    page.filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 0, 0);
    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());

    // An empty category keeps the dialog open and copies nothing.
    d.fill (" Grooves ", "  ");
    d.importButton->triggerClick();
    pumpMessages (20);
    // The dialog is still the one attached to the editor, and no folder was made.
    EXPECT_EQ (findDialogIn (editor), d.dialog);
    EXPECT_EQ (d.message->getText(), "Category: enter a name");
    EXPECT_FALSE (userRoot().getChildFile ("Grooves").exists());

    // Both names are trimmed: " Grooves " and "Fills\t" become Grooves and Fills.
    d.fill (" Grooves ", "Fills\t");
    d.importButton->triggerClick();
    pumpMessages (20);
    const auto target = userRoot().getChildFile ("Grooves").getChildFile ("Fills");
    // Each pattern is copied byte for byte.
    EXPECT_EQ (fileBytes (target.getChildFile ("Fill A.mid")), fileBytes (a));
    EXPECT_EQ (fileBytes (target.getChildFile ("Fill B.mid")), fileBytes (b));
    // The user root holds just the new folder, its category and the two files.
    EXPECT_EQ (treeOf (userRoot()), (juce::StringArray { "Grooves", "Grooves/Fills", "Grooves/Fills/Fill A.mid",
                                                         "Grooves/Fills/Fill B.mid" }));
    // The folder column is refreshed: the factory Rock, then the new user Grooves.
    EXPECT_EQ (namesOf (page.folderList.files), (juce::StringArray { "Rock", "Grooves" }));
    // The dialog closes after a good import, possibly asynchronously, so the test waits up to 2000
    // ms.
    EXPECT_TRUE (pumpUntil ([&] { return noDialogOpen (editor); }, 2000));
}

TEST (ImportDialog, RefusedNamesSayWhyAndCreateNothingAnywhere)
{
    PageRig p;
    auto& editor = p.open();
    const auto pattern = writePattern (downloadsFolder().getChildFile ("One.mid"));
    p.page().createDialog ({ pattern });
    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The tree above the home folder is recorded so anything a refused name created anywhere near
    // it would show.
    const auto before = treeOf (home.getParentDirectory());

    struct Case { juce::String name, reason; };
    const Case cases[] = {
        { "", "enter a name" },
        { " \t ", "enter a name" },
        { ".", "can't start with \".\"" },
        { "..", "can't start with \".\"" },
        { " ..", "can't start with \".\"" },
        { ".hidden", "can't start with \".\"" },
        { "a/b", "no \"/\" or \"\\\"" },
        { "../../escape", "can't start with \".\"" },
        { "x/../../escape", "no \"/\" or \"\\\"" },
        { "a\\b", "no \"/\" or \"\\\"" },
        { "tab\tinside", "no control characters" },
        { "line\nbreak", "no control characters" },
        { "bell\x07", "no control characters" },
        { "del\x7f", "no control characters" },
        { juce::String::fromUTF8 ("next\xc2\x85line"), "no control characters" },
    };
    for (const auto& c : cases)
    {
        for (bool inFolder : { true, false })
        {
            d.fill (inFolder ? c.name : "Good", inFolder ? "Good" : c.name);
            // Called directly, the import returns false and names the field in the message,
            // "Folder: " or "Category: ", before the reason.
            EXPECT_FALSE (p.page().importMidiFiles (*d.folderName, *d.categoryName, *d.message, { pattern }, *d.content));
            // " .." gets the leading-dot reason, so names are trimmed before that check;
            // "../../escape" gets the same reason while "x/../../escape" gets the slash one, so
            // the leading-dot check comes before the slash check.
            EXPECT_EQ (d.message->getText(), juce::String (inFolder ? "Folder: " : "Category: ") + c.reason)
                << c.name.quoted() << (inFolder ? " as folder" : " as category");
        }
    }
    pumpMessages (20);
    // No refused name closed the dialog.
    EXPECT_EQ (findDialogIn (editor), d.dialog) << "still open";
    auto after = treeOf (home.getParentDirectory());
    after.removeString ("home/Kelvane/UserData/Vantrel/MIDI"); // the root itself may now exist
    auto expected = before;
    expected.removeString ("home/Kelvane/UserData/Vantrel/MIDI");
    EXPECT_EQ (after, expected);
    // No refused name left anything in the user root.
    EXPECT_TRUE (treeOf (userRoot()).isEmpty());

    // Good names still work afterwards, and the message goes.
    d.fill ("Good", "Names");
    // The same dialog accepts good names afterwards, and a success clears the message.
    EXPECT_TRUE (p.page().importMidiFiles (*d.folderName, *d.categoryName, *d.message, { pattern }, *d.content));
    EXPECT_TRUE (d.message->getText().isEmpty());
}

TEST (ImportDialog, SameNamesInOneImportAreKeptAndAnExistingPatternIsReplacedByRename)
{
    PageRig p;
    const auto target = userRoot().getChildFile ("Mine").getChildFile ("Grooves");
    const auto existing = writePattern (target.getChildFile ("Groove.mid"));
    // The old file's inode is recorded to tell a rename over it apart from a write into it.
    struct stat oldInfo {};
    ::stat (existing.getFullPathName().toRawUTF8(), &oldInfo);

    auto& editor = p.open();
    const auto first = writeMidiFile (downloadsFolder().getChildFile ("one").getChildFile ("Groove.mid"),
                                      typeOnePattern ({ { 35, 100, 0 } }));
    const auto second = writeMidiFile (downloadsFolder().getChildFile ("two").getChildFile ("Groove.mid"),
                                       typeOnePattern ({ { 38, 100, 0 } }));
    const auto third = writeMidiFile (downloadsFolder().getChildFile ("three").getChildFile ("Groove.mid"),
                                      typeOnePattern ({ { 42, 100, 0 } }));
    // Three files, all named Groove.mid, from different folders, dropped in one go.
    p.page().filesDropped ({ first.getFullPathName(), second.getFullPathName(), third.getFullPathName() }, 0, 0);
    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());
    d.fill ("Mine", "Grooves");
    d.importButton->triggerClick();
    pumpMessages (20);

    // The first replaces the existing Groove.mid and the next two are numbered (2) and (3), in
    // drop order.
    EXPECT_EQ (treeOf (target), (juce::StringArray { "Groove (2).mid", "Groove (3).mid", "Groove.mid" }));
    EXPECT_EQ (fileBytes (target.getChildFile ("Groove.mid")), fileBytes (first)) << "in drop order";
    EXPECT_EQ (fileBytes (target.getChildFile ("Groove (2).mid")), fileBytes (second));
    EXPECT_EQ (fileBytes (target.getChildFile ("Groove (3).mid")), fileBytes (third));
    struct stat newInfo {};
    ::stat (existing.getFullPathName().toRawUTF8(), &newInfo);
    // A new inode shows the old file was replaced by a rename, not rewritten in place.
    EXPECT_NE (newInfo.st_ino, oldInfo.st_ino) << "a new file renamed over the old one, not written into it";
}

TEST (ImportDialog, AFailedCopyIsSaidAndTheDialogStaysOpen)
{
    PageRig p;
    auto& editor = p.open();
    const auto gone = writePattern (downloadsFolder().getChildFile ("Gone.mid"));
    p.page().filesDropped ({ gone.getFullPathName() }, 0, 0);
    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());
    // The source is deleted after the dialog has listed it, so the copy must fail.
    gone.deleteFile();
    d.fill ("Mine", "Grooves");
    d.importButton->triggerClick();
    pumpMessages (20);
    EXPECT_EQ (d.message->getText(), "Could not copy the files");
    EXPECT_EQ (findDialogIn (editor), d.dialog);
    // The category folder was already made before the copy failed, and it holds nothing.
    EXPECT_TRUE (treeOf (userRoot().getChildFile ("Mine")).contains ("Grooves"));
    EXPECT_EQ (treeOf (userRoot().getChildFile ("Mine").getChildFile ("Grooves")), juce::StringArray());
}

TEST (ImportDialog, EscapeOrAClosedEditorTakesTheDialogAlong)
{
    PageRig p;
    auto& editor = p.open();
    const auto pattern = writePattern (downloadsFolder().getChildFile ("One.mid"));
    p.page().createDialog ({ pattern });
    ASSERT_NE (findDialogIn (editor), nullptr);
    // Escape closes the dialog without importing anything.
    findDialogIn (editor)->escapeKeyPressed();
    EXPECT_TRUE (pumpUntil ([&] { return noDialogOpen (editor); }, 2000));
    EXPECT_FALSE (userRoot().getChildFile ("One.mid").exists());

    p.page().createDialog ({ pattern });
    EXPECT_EQ (InComponentDialog::numAlive(), 1);
    // Closing the editor deletes the dialog that was still open with it.
    p.rig.closeEditor();
    EXPECT_EQ (InComponentDialog::numAlive(), 0);
}

TEST (MidiImporterNames, CheckNameAcceptsOrdinaryNames)
{
    // An empty result means the name is accepted; apostrophes, brackets, accented letters, an
    // inner dot and an ellipsis character all pass.
    for (auto name : { "Grooves", "Rock 'n' Roll", "Fills (Fast)", "Día de los Muertos", "a.b", "…" })
        EXPECT_TRUE (MidiImporter::checkName (juce::String::fromUTF8 (name), "Folder").isEmpty()) << name;
}

//==============================================================================
TEST (PatternPage, Snapshots)
{
    PageRig p;
    // Every factory pattern is written under its style and category, plus one user pattern, so the
    // snapshots show a full library.
    for (const auto& pattern : factorycontent::patterns())
    {
        const auto file = factoryRoot().getChildFile (pattern.style).getChildFile (pattern.category)
                              .getChildFile (juce::String (pattern.name) + ".mid");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (factorycontent::toBytes (pattern).getData(), factorycontent::toBytes (pattern).getSize());
    }
    writePattern (userRoot().getChildFile ("My Grooves").getChildFile ("Live Takes").getChildFile ("Take 1.mid"));
    auto& editor = p.open();
    auto& page = p.page();
    ASSERT_EQ (namesOf (page.folderList.files), (juce::StringArray { "Funk", "Jazz", "Rock", "Shuffle", "My Grooves" }));

    // Rock, Grooves, the fourth pattern selected (it carries the draggable layer).
    PageRig::click (page.folderList, 2);
    PageRig::click (page.categoryList, 2);
    PageRig::click (page.patternList, 3);
    ASSERT_NE (p.layer(), nullptr);
    writeSnapshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "editor-pattern-page.png");

    // The import dialog for two dropped patterns, an existing folder chosen.
    const auto a = writePattern (downloadsFolder().getChildFile ("Backbeat Variation.mid"));
    const auto b = writePattern (downloadsFolder().getChildFile ("Tom Fill In Sixteenths.mid"));
    page.filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 0, 0);
    ImportDialog d (editor);
    ASSERT_TRUE (d.complete());
    pumpMessages (20);
    // Id 1 in each chooser is the only user folder and its only category.
    d.folderChooser->setSelectedId (1, juce::sendNotificationSync);
    d.categoryChooser->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (d.folderName->getText(), "My Grooves");
    EXPECT_EQ (d.categoryName->getText(), "Live Takes");
    writeSnapshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "editor-import-dialog.png");

    // A refused name: the reason under the list, beside the button.
    d.fill ("My Grooves", ".hidden");
    // A category starting with a dot is refused, leaving its reason on show for the last snapshot.
    EXPECT_FALSE (page.importMidiFiles (*d.folderName, *d.categoryName, *d.message, { a, b }, *d.content));
    writeSnapshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f),
                   "editor-import-dialog-refused.png");
}
