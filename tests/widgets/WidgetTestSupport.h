// Helpers for painting widgets without a display.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::test
{
/** Paints a component (and its children) into a transparent ARGB image of its size. */
juce::Image paintComponent (juce::Component& c);

/** Bounds of the pixels whose alpha exceeds `threshold` (0..255); empty when none. */
juce::Rectangle<int> opaqueBounds (const juce::Image& image, int threshold = 127);

/** A mouse event on `c` with the given modifiers (e.g. the right button held). */
juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> position = { 5.0f, 5.0f },
                             int clicks = 1);

/** True when both images have the same size and identical pixels. */
bool sameImages (const juce::Image& a, const juce::Image& b);

/** Where snapshots go: $VANTREL_SNAPSHOT_DIR, else a folder in the test's temporary root. */
juce::File snapshotFolder();

/** Writes a PNG into the snapshot folder; returns the file. */
juce::File writeSnapshot (const juce::Image& image, const juce::String& fileName);

/** Largest alpha (0..255) in the image. */
int maxAlpha (const juce::Image& image);
} // namespace vantrel::test

namespace vantrel::test
{
/** Dispatches pending messages of the message thread for up to `milliseconds`
    (asynchronous clicks, change notifications, menu actions). */
void runMessageLoopFor (int milliseconds = 50);

/** A solid square image of one colour. */
juce::Image solidImage (int side, juce::Colour colour);
} // namespace vantrel::test

#include "widgets/AutomationMenu.h"

#include <vector>

namespace vantrel::test
{
/** Records the menus the widgets show instead of showing them (there is no display). */
struct RecordedMenus
{
    struct Shown
    {
        juce::PopupMenu menu;
        juce::Component* parent;
        juce::Component* target;
        juce::PopupMenu::Options options;
    };
    std::vector<Shown> shown;

    RecordedMenus()
    {
        previous = KelvaneGUI::Widgets::AutomationMenu::setPresenter (
            [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
            { shown.push_back ({ menu, options.getParentComponent(), options.getTargetComponent(), options }); });
    }
    ~RecordedMenus() { KelvaneGUI::Widgets::AutomationMenu::setPresenter (std::move (previous)); }

    /** Texts of the top-level items, separators as "---", custom items as "[custom]". */
    static juce::String describe (juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.add (item.isSeparator ? "---" : item.customComponent != nullptr ? "[custom]" : item.text);
        }
        return items.joinIntoString ("|");
    }

private:
    KelvaneGUI::Widgets::AutomationMenu::Presenter previous;
};
} // namespace vantrel::test
