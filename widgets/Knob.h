// The continuous control of the panels: a rotary slider with a value bubble.
#pragma once

#include "LabelHolder.h"
#include "ParameterManager.h"
#include "PopupManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KelvaneGUI::Widgets
{
/** A rotary slider dragged vertically. While hovered it shows its value in a shared
    bubble (`valueBubble`), placed relative to the nearest `Background` ancestor.
    A right click opens a menu with automation slots, "Set To Default" and an
    editable value field. This class paints frames of a filmstrip image;
    `VectorKnob` draws itself. [message] */
class Knob : public juce::Slider
{
public:
    Knob();
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged() override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    /** Writes the current value text into the bubble and resizes it about its centre. [message] */
    void paintOverlay();

    /** Shows the right-click menu asynchronously. [message] */
    void doAutomationMenu();

    /** The right-click menu; refreshes `valueLabel` with the current value text. [message] */
    juce::PopupMenu createAutomationMenu();

    /** The filmstrip frame shown for the current value (before any image lookup). [message] */
    int getFrameIndex();

    /** The part of `filmstrip` that paint draws; empty when nothing can be drawn. [message] */
    juce::Rectangle<int> getFrameSourceArea();

    ParameterManager* parameterManager = nullptr;
    bool fullFrameRange = false;
    juce::String automationName;
    bool skipLastFrame = true;
    bool forceGridLayout = false;
    std::function<void (float)> onKnobValueChanged;
    juce::StringArray noteDivisionNames { " 1/1 ",  " 1/1 * ",  " 1/1 T ",  " 1/2 ",  " 1/2 * ",  " 1/2 T ",
                                          " 1/4 ",  " 1/4 * ",  " 1/4 T ",  " 1/8 ",  " 1/8 * ",  " 1/8 T ",
                                          " 1/16 ", " 1/16 * ", " 1/16 T ", " 1/32 " };
    float bubbleWidthScale = 1.0f;
    int automationSlot = 0;
    bool showNoteDivision = false;
    juce::Label valueLabel;
    LabelHolder labelHolder;
    bool menuWithoutTarget = false;
    bool automatable = true;
    juce::Image filmstrip;
    int numFrames = 60;
    bool invertedRange = false;
    juce::Component::SafePointer<PopupManager> valueBubble;
    juce::Rectangle<int> hitArea;
    bool useHitArea = false;

private:
    void valueLabelChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace KelvaneGUI::Widgets
