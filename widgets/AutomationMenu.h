// The automation menu shared by the button, the combo box and the knob.
#pragma once

#include "ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KelvaneGUI::Widgets::AutomationMenu
{
constexpr int numSlots = 18;
constexpr int removeAutomationId = 100;    // "Remove Automation"
constexpr int firstSlotId = 101;           // "Automation n" has the id 100 + n
constexpr int setToDefaultId = 200;        // the knob's "Set To Default"

/** The "Automation" submenu: "Remove Automation" and a separator while a slot is set,
    then "Automation 1" to "Automation 18" with the current slot ticked. Each item's
    action passes the chosen slot (0 for remove) to `onChosen`. [message] */
juce::PopupMenu createSlotMenu (int currentSlot, std::function<void (int)> onChosen);

/** The menu of a button or combo box: the submenu under "Automation" when
    `automatable`, else an empty menu. [message] */
juce::PopupMenu createMenu (int currentSlot, bool automatable, std::function<void (int)> onChosen);

/** Asynchronous menu options: the top-level component as parent and, when
    `withTarget`, the widget as target. [message] */
juce::PopupMenu::Options optionsFor (juce::Component& widget, bool withTarget);

/** Shows a menu asynchronously: never through a modal loop, which a plug-in cannot
    run (the host may delete the editor under it). Without a display nothing is
    shown, since a menu cannot be placed there. [message] */
void show (juce::PopupMenu menu, juce::PopupMenu::Options options);

/** As above; `onClosed` gets the result (0 when dismissed) once the shown menu closes.
    A presenter that records menus never closes them. [message] */
void show (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> onClosed);

/** Replaces how `show` presents menus (tests record them instead); an empty
    function restores the default. Returns the previous presenter. [message] */
using Presenter = std::function<void (juce::PopupMenu&, const juce::PopupMenu::Options&)>;
Presenter setPresenter (Presenter presenter);

/** Stores a chosen slot in a widget and reports it to the widget's manager when
    the widget has a name. Holds the widget by a safe pointer, so a menu item
    chosen after the widget died does nothing. [message] */
template <typename Widget>
std::function<void (int)> slotAssigner (Widget& widget)
{
    juce::Component::SafePointer<Widget> safe (&widget);
    return [safe] (int slot)
    {
        auto* w = safe.getComponent();
        if (w == nullptr)
            return;

        w->automationSlot = slot;
        if (w->automationName.isNotEmpty() && w->parameterManager != nullptr)
            w->parameterManager->setAutomationParameter ({ w->automationName, w->automationSlot });
    };
}
} // namespace KelvaneGUI::Widgets::AutomationMenu
