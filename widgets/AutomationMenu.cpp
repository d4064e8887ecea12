/*
 * Builds the automation popup menus and shows them asynchronously, through a process-wide
 * presenter that can take over the showing. createSlotMenu and createMenu build the items, whose
 * actions call onChosen with the slot. optionsFor positions the menu. show either passes menu and
 * options to the presenter or calls showMenuAsync.
 */
#include "AutomationMenu.h"

#include <utility>

namespace KelvaneGUI::Widgets::AutomationMenu
{
namespace
{
// A function-local static that stays empty until setPresenter stores one, so by default show falls
// back to showMenuAsync.
Presenter& currentPresenter()
{
    static Presenter presenter;
    return presenter;
}
} // namespace

void show (juce::PopupMenu menu, juce::PopupMenu::Options options)
{
    show (std::move (menu), std::move (options), nullptr);
}

void show (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> onClosed)
{
    // A presenter takes the menu instead, and onClosed is never called.
    if (auto& presenter = currentPresenter())
    {
        presenter (menu, options);
        return;
    }

    // Without a primary display the menu is dropped, and onClosed is not called either.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    if (onClosed)
        menu.showMenuAsync (options, std::move (onClosed));
    else
        menu.showMenuAsync (options);
}

Presenter setPresenter (Presenter presenter)
{
    // std::exchange stores the new presenter and hands back the old one, so a test can restore it
    // afterwards.
    return std::exchange (currentPresenter(), std::move (presenter));
}

juce::PopupMenu createSlotMenu (int currentSlot, std::function<void (int)> onChosen)
{
    juce::PopupMenu slots;
    if (currentSlot > 0)
    {
        juce::PopupMenu::Item remove ("Remove Automation");
        remove.itemID = removeAutomationId;
        // Each action holds its own copy of onChosen; slot 0 means remove.
        remove.action = [onChosen] { if (onChosen) onChosen (0); };
        slots.addItem (std::move (remove));
        slots.addSeparator();
    }

    for (int n = 1; n <= numSlots; ++n)
    {
        juce::PopupMenu::Item item ("Automation " + juce::String (n));
        // Slot n gets the id 100 + n, so slot 1 is 101 and slot 18 is 118.
        item.itemID = firstSlotId + n - 1;
        item.isTicked = (n == currentSlot);
        item.action = [onChosen, n] { if (onChosen) onChosen (n); };
        slots.addItem (std::move (item));
    }
    return slots;
}

juce::PopupMenu createMenu (int currentSlot, bool automatable, std::function<void (int)> onChosen)
{
    juce::PopupMenu menu;
    if (automatable)
        menu.addSubMenu ("Automation", createSlotMenu (currentSlot, std::move (onChosen)));
    return menu;
}

juce::PopupMenu::Options optionsFor (juce::Component& widget, bool withTarget)
{
    auto options = juce::PopupMenu::Options().withParentComponent (widget.getTopLevelComponent());
    if (withTarget)
        options = options.withTargetComponent (&widget);
    return options;
}
} // namespace KelvaneGUI::Widgets::AutomationMenu
