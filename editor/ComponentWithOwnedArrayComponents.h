// The content of an in-window dialog: owns the controls its builder puts into it and
// hands painting and file drops to handlers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A dialog's content. A builder appends each control it creates to `children` (the
    content owns it) and then shows it with addAndMakeVisible, here or in another parent
    (the dialog's dimmer lives in the parent of the dialog). [message] */
class ComponentWithOwnedArrayComponents : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    /** An empty content without handlers. [message] */
    ComponentWithOwnedArrayComponents() = default;
    /** Deletes the owned components, the last-added first. [message] */
    ~ComponentWithOwnedArrayComponents() override;

    /** Calls onPaint when it is set. [message] */
    void paint (juce::Graphics& g) override;
    /** True exactly when onFilesDropped is set. [message] */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** Calls onFilesDropped with the dropped paths and the position, when it is set. [message] */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Appends a component to `children` and makes it a visible child; returns it. [message] */
    template <typename ComponentType>
    ComponentType* addOwned (ComponentType* component)
    {
        children.add (component);
        addAndMakeVisible (component);
        return component;
    }

    juce::OwnedArray<juce::Component> children;
    std::function<void (juce::StringArray, int, int)> onFilesDropped;
    std::function<void (juce::Graphics&)> onPaint;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentWithOwnedArrayComponents)
};
