// The draggable layer over the selected row of the pattern list.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Lies over a list row and draws nothing: a press, a double click and a drag of the
    row come here. A drag hands the row's file (through dragFileConverter) to the host
    by an external drag; the conversion runs once per gesture, and only a file that
    exists is handed over. [message] */
class DragOutListComponent : public juce::Component
{
public:
    /** Keeps only the file; name and row are the list's. [message] */
    DragOutListComponent (juce::String name, int row, juce::File file);
    ~DragOutListComponent() override;

    /** Calls onPressed; a new gesture may start a drag again. [message] */
    void mouseDown (const juce::MouseEvent&) override;
    /** The first drag movement of a gesture starts the external drag (see the class). [message] */
    void mouseDrag (const juce::MouseEvent&) override;
    /** Calls onDoubleClick. [message] */
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Starts the external drag of the row's file now, as a drag gesture does; false
        when nothing started (no file to hand over, or the framework refused). [message] */
    bool startExternalDrag();

    std::function<void()> onPressed;
    std::function<void()> onDoubleClick;
    std::function<juce::File (juce::File)> dragFileConverter;
    /** Runs when a started drag has ended, and at once when the framework refused one. */
    std::function<void()> onDragFinished;
    /** Runs once the framework has really started a drag. */
    std::function<void()> onDragStarted;
    juce::File file;

private:
    bool dragTriedInGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragOutListComponent)
};
