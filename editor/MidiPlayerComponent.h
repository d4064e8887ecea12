// Page 3: the MIDI pattern browser.
#pragma once

#include "FileDropListBox.h"

#include <functional>

class ComponentWithOwnedArrayComponents;

/** Browses the pattern library in three columns (pattern folders of the factory and
    user roots, their categories, the patterns of a category), previews a pattern on a
    double click, drags the selected pattern out to the host, and opens the import
    dialog for ".mid" files or folders dropped onto it. [message] */
class MidiPlayerComponent : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    /** Builds the three columns, lists the pattern folders and wires the columns. [message] */
    MidiPlayerComponent();
    ~MidiPlayerComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Any press in the page (it listens to its children too) clears dragOutActive: a
        drag whose end never came must not block drops for ever. [message] */
    void mouseDown (const juce::MouseEvent&) override;
    /** True exactly while no pattern is being dragged out. [message] */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** Opens the import dialog for the patterns among the dropped paths; a drop with
        none opens nothing, and so does a drop while a drag-out runs. [message] */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Lists the pattern folders: the factory root's, then the user root's, each sorted. [message] */
    void initBox();
    /** The user root, "MIDI/" in the user data folder, created when missing. [message] */
    static juce::String getUserMIDI();
    /** The factory root, "MIDI/" in the plug-in data folder. [message] */
    static juce::File getFactoryMIDI();

    /** Opens the "Import Midi" dialog over the editor for these patterns. [message] */
    void createDialog (juce::Array<juce::File> files);

    /** The import button: checks both names, copies the patterns into the user root,
        lists the folders again and closes the dialog; a refused name or a failure is
        said in `message` and the dialog stays open. Returns whether it imported. [message] */
    bool importMidiFiles (juce::TextEditor& folderNameEditor, juce::TextEditor& categoryNameEditor,
                          juce::Label& message, juce::Array<juce::File> files,
                          ComponentWithOwnedArrayComponents& content);

    /** A folder row clicked: lists its categories and shows the patterns of the
        category row that stays selected (none past the end). [message] */
    void showFolderCategories (juce::File folder);
    /** A category row clicked: lists its patterns. [message] */
    void showCategoryPatterns (juce::File category);
    /** A pattern double-clicked: previews it. [message] */
    void onPatternDoubleClicked (juce::File pattern);

    /** Text of the import dialog's choosers while nothing is chosen. */
    static constexpr const char* chooseExistingText = "Choose Existing...";

    std::function<void (juce::File)> onPlayMidiFile;
    FileDropListBox folderList, categoryList, patternList;
    bool dragOutActive = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPlayerComponent)
};
