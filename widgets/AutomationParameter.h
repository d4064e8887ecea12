// One automation assignment of a widget.
#pragma once

#include <juce_core/juce_core.h>

namespace KelvaneGUI
{
/** A widget's name and its automation slot (1 to 18; 0 means none). */
struct AutomationParameter
{
    juce::String name;
    int slot = 0;
};
} // namespace KelvaneGUI
