/*
 * Gives its first child the full height and the width right of a half-height margin: 60×25 gives
 * {12, 0, 48, 25}.
 */
#include "LabelHolder.h"

namespace KelvaneGUI::Widgets
{
LabelHolder::~LabelHolder() = default;

void LabelHolder::resized()
{
    if (auto* child = getChildComponent (0))
    {
        const int w = getWidth(), h = getHeight();
        child->setBounds (h / 2, 0, juce::jmax (w - h / 2, 0), h);
    }
}
} // namespace KelvaneGUI::Widgets
