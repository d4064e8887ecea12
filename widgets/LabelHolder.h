// Holder of a knob's value field inside its right-click menu.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KelvaneGUI::Widgets
{
/** Lays its one child out with a left margin of half its height. [message] */
class LabelHolder : public juce::Component
{
public:
    ~LabelHolder() override;

    void resized() override;
};
} // namespace KelvaneGUI::Widgets
