// The toolkit's button without a bottom margin (top bar, MIDI map page).
#pragma once

#include "Button.h"

namespace KelvaneGUI::Widgets
{
/** A `Button` whose painted area reaches its bottom edge: every resize clears
    `bottomMargin`. Built with `Button`'s constructors. [message] */
class NewButton : public Button
{
public:
    using Button::Button;

    void resized() override;
};
} // namespace KelvaneGUI::Widgets
