// Base of every panel that owns knobs; anchors the knobs' value bubble.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KelvaneGUI::Widgets
{
/** A plain component that knobs look for among their ancestors: its position is the
    origin of their value bubble's placement. [message] */
class Background : public juce::Component
{
public:
    ~Background() override;

    /** Hook for panels that take named properties; does nothing here. [message] */
    virtual void performProperties (juce::String name, juce::Value value);
};
} // namespace KelvaneGUI::Widgets
