/*
 * Shows a file list through a ListBox that uses this object as its model. setStringArray replaces
 * the files. The paint callbacks draw each row's name. refreshComponentForRow puts a drag-out
 * layer on the selected row when dragging is enabled. Clicks on rows, or on a layer, call
 * onRowClicked or onRowDoubleClicked with the row's file.
 */
#include "FileDropListBox.h"
#include "DragOutListComponent.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <algorithm>

using NativeGUI::NativeTheme;

FileDropListBox::FileDropListBox()
{
    listBox.setModel (this);
    listBox.setRowHeight (22);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentWhite);
    addAndMakeVisible (listBox);
}

FileDropListBox::~FileDropListBox()
{
    // The model is cleared before the ListBox member is destroyed, so the list box holds no
    // pointer to this half-destroyed model.
    listBox.setModel (nullptr);
}

void FileDropListBox::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    // The inset is limited to half the size, so a component under 4 px never gets a negative
    // field.
    const auto field = area.reduced (juce::jmin (2.0f, area.getWidth() / 2), juce::jmin (2.0f, area.getHeight() / 2));
    g.setColour (juce::Colours::white.withAlpha (0.025f));
    g.fillRoundedRectangle (field, 4.0f);
}

void FileDropListBox::resized()
{
    listBox.setBounds (getLocalBounds());
}

int FileDropListBox::getNumRows()
{
    return files.size();
}

void FileDropListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Even rows are brighter (alpha 0.1) than odd rows (0.05); a selected row uses the darkened
    // accent.
    const auto fill = selected ? NativeTheme::findThemeColour (*this, NativeTheme::accentColourId).darker (0.4f)
                               : juce::Colours::white.withAlpha (row % 2 == 0 ? 0.1f : 0.05f);
    g.setColour (fill);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - 4), 4.0f);

    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.setFont (14.0f);
    // fileAt gives an empty file for out-of-range rows, so painting a stale row index draws no
    // name.
    g.drawText (fileAt (row).getFileNameWithoutExtension(), 10, 0, juce::jmax (0, width - 10), height,
                juce::Justification::centredLeft, true);
}

juce::Component* FileDropListBox::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    if (! dragOutEnabled || ! selected || ! juce::isPositiveAndBelow (row, files.size()))
    {
        // The model owns the old row component, so a row that gets none must delete it here.
        delete existing;
        return nullptr;
    }

    const auto file = files.getReference (row);
    auto* layer = dynamic_cast<DragOutListComponent*> (existing);
    if (layer == nullptr || layer->file != file)
    {
        // A row that shows another file gets a new layer; the same file keeps its own,
        // so a refresh in the middle of a gesture does not pull it from under the mouse.
        delete existing;
        layer = new DragOutListComponent (file.getFileName(), row, file);
    }

    // The callbacks are rebound on every refresh so they carry the row's current file.
    layer->onPressed = [this, file] { if (onRowClicked) onRowClicked (file); };
    layer->onDoubleClick = [this, file] { if (onRowDoubleClicked) onRowDoubleClicked (file); };
    layer->onDragStarted = onDragStarted;
    layer->onDragFinished = onDragFinished;
    layer->dragFileConverter = nullptr;
    if (dragFileConverter)
        layer->dragFileConverter = [this] (juce::File f) { return dragFileConverter ? dragFileConverter (f) : f; };
    return layer;
}

void FileDropListBox::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click outside the files passes an empty file.
    if (onRowClicked)
        onRowClicked (fileAt (row));
}

void FileDropListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (onRowDoubleClicked)
        onRowDoubleClicked (fileAt (row));
}

void FileDropListBox::setStringArray (const juce::Array<juce::File>& list, bool sort)
{
    files = list;
    // The list is sorted before updateContent, so the ListBox asks for rows in their final order.
    if (sort)
        sortByPath (files);
    listBox.updateContent();
    repaint();
    listBox.repaint();
}

juce::File FileDropListBox::fileAt (int row) const
{
    return juce::isPositiveAndBelow (row, files.size()) ? files.getReference (row) : juce::File();
}

void FileDropListBox::sortByPath (juce::Array<juce::File>& list)
{
    // Paths that compare equal have no defined order between them, since std::sort is not stable.
    std::sort (list.begin(), list.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });
}
