// The choice control of the effect panels.
#pragma once

#include "ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KelvaneGUI::Widgets
{
/** The framework's combo box for items, selection and popup, painted like the
    toolkit's buttons: a translucent rounded box (doubled while hovered) with the
    selected item's name from `itemNames` (or `altItemNames`). With a
    `parameterManager`, a right click offers the automation menu. [message] */
class ComboBox : public juce::ComboBox
{
public:
    ComboBox();
    ~ComboBox() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The automation menu a right click shows when `parameterManager` is set. [message] */
    juce::PopupMenu createAutomationMenu();

    /** The name shown for the current selection (empty without one). [message] */
    juce::String getShownName() const;

    juce::StringArray itemNames;
    juce::StringArray altItemNames;
    bool useAltItemNames = false;
    std::function<void()> onDoubleClick;
    int automationSlot = 0;
    ParameterManager* parameterManager = nullptr;
    juce::String automationName;
    bool automatable = true;
    bool isHovered = false;
    juce::String text;
    juce::Font font { 14.0f, juce::Font::plain };
    juce::Colour textColour { juce::Colours::white };
    juce::Justification justification { juce::Justification::centredLeft };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBox)
};
} // namespace KelvaneGUI::Widgets
