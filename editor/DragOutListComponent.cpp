#include "DragOutListComponent.h"
#include "EditorSeams.h"

#include <memory>

DragOutListComponent::DragOutListComponent (juce::String, int, juce::File f) : file (std::move (f)) {}

DragOutListComponent::~DragOutListComponent() = default;

void DragOutListComponent::mouseDown (const juce::MouseEvent&)
{
    dragTriedInGesture = false;
    if (onPressed)
        onPressed();
}

void DragOutListComponent::mouseDrag (const juce::MouseEvent& e)
{
    // One conversion per gesture: the framework sends a drag event for every movement,
    // and rewriting the file the host may already be reading would race it.
    if (dragTriedInGesture || ! e.mouseWasDraggedSinceMouseDown())
        return;
    dragTriedInGesture = true;
    startExternalDrag();
}

void DragOutListComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

bool DragOutListComponent::startExternalDrag()
{
    const auto handed = dragFileConverter ? dragFileConverter (file) : file;
    if (handed == juce::File() || ! handed.existsAsFile())
        return false; // an unreadable pattern starts nothing

    // The end callback may outlive this row (lists rebuild their rows), so it holds
    // only copies; `ended` tells whether it already ran inside the call.
    auto ended = std::make_shared<bool> (false);
    auto finished = onDragFinished;
    const bool started = EditorSeams::performExternalDragDropOfFiles (
        { handed.getFullPathName() }, false, nullptr, [ended, finished]
        {
            *ended = true;
            if (finished)
                finished();
        });

    if (! started)
    {
        // The framework calls no end callback for a refused drag.
        if (onDragFinished)
            onDragFinished();
        return false;
    }
    if (! *ended && onDragStarted)
        onDragStarted();
    return true;
}
