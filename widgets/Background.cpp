/*
 * Out-of-line destructor and a named-property hook that ignores its arguments.
 */
#include "Background.h"

namespace KelvaneGUI::Widgets
{
Background::~Background() = default;

void Background::performProperties (juce::String, juce::Value) {}
} // namespace KelvaneGUI::Widgets
