/*
 * Paints the framework's combo box as a translucent rounded box showing the selected item's name,
 * and adds a right-click automation menu and a double-click callback. paint recomputes the shown
 * name on every call, so a change to itemNames or to the selection appears at the next repaint.
 */
#include "ComboBox.h"

#include "AutomationMenu.h"

namespace KelvaneGUI::Widgets
{
ComboBox::ComboBox()
    : juce::ComboBox (juce::String())
{
}

ComboBox::~ComboBox() = default;

void ComboBox::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void ComboBox::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void ComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && parameterManager != nullptr)
    {
        AutomationMenu::show (createAutomationMenu(), AutomationMenu::optionsFor (*this, true));
        return;
    }
    juce::ComboBox::mouseDown (e);
}

void ComboBox::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

juce::PopupMenu ComboBox::createAutomationMenu()
{
    return AutomationMenu::createMenu (automationSlot, automatable, AutomationMenu::slotAssigner (*this));
}

juce::String ComboBox::getShownName() const
{
    const auto& names = useAltItemNames ? altItemNames : itemNames;
    // Selected ids start at 1: id 3 shows names[2], while id 0 (no selection) or an id past the
    // list shows nothing.
    const int index = getSelectedId() - 1;
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
}

void ComboBox::paint (juce::Graphics& g)
{
    text = getShownName();

    // The bottom 5 px stay unpainted: a 100×30 box paints {1, 1, 98, 24}.
    const juce::Rectangle<int> box (1, 1, juce::jmax (getWidth() - 2, 0), juce::jmax (getHeight() - 6, 0));
    const auto fill = juce::Colours::white.withAlpha (isEnabled() ? 0.16f : 0.04f);

    g.setColour (fill);
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    if (isHovered)
        g.fillRoundedRectangle (box.toFloat(), 4.0f);

    g.setColour (isEnabled() ? textColour : textColour.withAlpha (0.13f));
    g.setFont (font);
    const auto textArea = box.reduced (2);
    g.drawText (text, textArea, justification, true);
}

void ComboBox::resized() {}
} // namespace KelvaneGUI::Widgets
