/*
 * Lets the base button lay itself out on resize, then sets the bottom margin to zero.
 */
#include "NewButton.h"

namespace KelvaneGUI::Widgets
{
void NewButton::resized()
{
    Button::resized();
    bottomMargin = 0;
}
} // namespace KelvaneGUI::Widgets
