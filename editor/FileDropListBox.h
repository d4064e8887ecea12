// One column of the pattern page (and the import dialog's file list): a list of files.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A list of files shown by name without extension, in 22-pixel striped rows over a
    translucent field. With dragOutEnabled the selected row carries a
    DragOutListComponent, which drags its file out of the window. [message] */
class FileDropListBox : public juce::Component, public juce::ListBoxModel
{
public:
    /** An empty list; the ListBox's model is this object. [message] */
    FileDropListBox();
    ~FileDropListBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    /** The selected row of a drag-enabled list gets a DragOutListComponent for its file;
        one already there for the same file is kept. Every other row gets none. [message] */
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    /** Replaces the rows by list, sorted by full path (case-sensitive) when sort is
        true; the selected index is kept while it is a row. [message] */
    void setStringArray (const juce::Array<juce::File>& list, bool sort);

    /** The file of a row; an empty file past the end. [message] */
    juce::File fileAt (int row) const;

    /** Sorts files by full path, comparing characters (upper case before lower case). [any] */
    static void sortByPath (juce::Array<juce::File>& files);

    std::function<void (juce::File)> onRowClicked;
    std::function<void (juce::File)> onRowDoubleClicked;
    std::function<juce::File (juce::File)> dragFileConverter;
    juce::Array<juce::File> files;
    juce::ListBox listBox;
    bool dragOutEnabled = false;
    std::function<void()> onDragFinished;
    std::function<void()> onDragStarted;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDropListBox)
};
