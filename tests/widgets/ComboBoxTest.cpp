// The toolkit's combo box: painting, hover, disabled state, mouse routing, menu.
#include "WidgetTestSupport.h"

#include "widgets/ComboBox.h"

#include <gtest/gtest.h>

using KelvaneGUI::Widgets::ComboBox;
using namespace vantrel::test;

namespace
{
// The box is held by unique_ptr so a test can delete it before the message loop runs. The alt list
// has two names against three items with ids 1 to 3, so id 3 with alt names has no name.
struct Filled
{
    std::unique_ptr<ComboBox> box = std::make_unique<ComboBox>();

    Filled()
    {
        box->itemNames = { "Room", "Hall", "Plate" };
        box->altItemNames = { "R", "H" };
        box->addItemList (box->itemNames, 1);
        box->setSize (120, 30);
    }
};

int pixelAlpha (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }
} // namespace

TEST (ComboBox, Defaults)
{
    ComboBox box;
    EXPECT_EQ (box.getName(), "");
    EXPECT_FLOAT_EQ (box.font.getHeight(), 14.0f);
    EXPECT_EQ (box.textColour, juce::Colours::white);
    EXPECT_EQ (box.justification, juce::Justification (juce::Justification::centredLeft));
    EXPECT_TRUE (box.automatable);
    EXPECT_EQ (box.parameterManager, nullptr);
}

TEST (ComboBox, ShownNameFollowsSelectionAndNameList)
{
    Filled f;
    auto& box = *f.box;
    struct Case
    {
        int id;
        bool alt;
        const char* shown;
    };
    // The shown name is looked up as list entry id − 1 during painting, which is why each case
    // paints before checking. Id 0 selects nothing and shows nothing. Id 3 with alt names lies
    // past the two-entry list and also shows nothing.
    const Case cases[] = { { 0, false, "" }, { 1, false, "Room" }, { 3, false, "Plate" }, { 2, true, "H" }, { 3, true, "" } };
    for (const auto& c : cases)
    {
        box.setSelectedId (c.id, juce::dontSendNotification);
        box.useAltItemNames = c.alt;
        paintComponent (box);
        EXPECT_EQ (box.text, juce::String (c.shown)) << c.id << c.alt;
    }

    // An id beyond the name list: the framework still holds the item, the box shows nothing.
    box.useAltItemNames = false;
    box.addItem ("Spring", 4);
    box.setSelectedId (4, juce::dontSendNotification);
    paintComponent (box);
    EXPECT_EQ (box.text, "");
}

TEST (ComboBox, PaintsATranslucentBoxAndTheName)
{
    Filled f;
    auto& box = *f.box;
    box.justification = juce::Justification::centred;

    // Nothing selected: only the box, (1, 1, 118, 24), white at alpha 0.16.
    auto empty = paintComponent (box);
    // On 120 × 30 the box ends at row 25, five above the bottom edge, and has a one-pixel inset
    // elsewhere. White at 0.16 gives about 40.8.
    EXPECT_EQ (opaqueBounds (empty, 0), juce::Rectangle<int> (1, 1, 118, 24));
    EXPECT_EQ (maxAlpha (empty), pixelAlpha (empty, 60, 12));
    EXPECT_NEAR (pixelAlpha (empty, 60, 12), 0.16f * 255.0f, 1.5f);

    box.setSelectedId (2, juce::dontSendNotification);
    const auto named = paintComponent (box);
    EXPECT_GT (maxAlpha (named), 200) << "the name is drawn in white";
    EXPECT_FALSE (sameImages (named, empty));

    // Hover doubles the box.
    box.mouseEnter (mouseEvent (box, {}));
    EXPECT_TRUE (box.isHovered);
    // Two layers of 0.16 give 1 − 0.84² ≈ 0.294, about 75. Leaving restores exactly the unhovered
    // picture.
    EXPECT_NEAR (pixelAlpha (paintComponent (box), 3, 12), (1.0f - 0.84f * 0.84f) * 255.0f, 1.5f);
    box.mouseExit (mouseEvent (box, {}));
    EXPECT_FALSE (box.isHovered);
    EXPECT_TRUE (sameImages (paintComponent (box), named));

    // Disabled: box at alpha 0.04, name at alpha 0.13.
    box.setEnabled (false);
    const auto disabled = paintComponent (box);
    EXPECT_NEAR (pixelAlpha (disabled, 3, 12), 0.04f * 255.0f, 1.5f);
    // The box alone is 0.04 × 255 ≈ 10. Where the name at 0.13 lies over it, alpha is 1 − 0.96 ×
    // 0.87 ≈ 0.165, or 42.02. ceil gives 43, plus 1 for rounding gives 44.
    EXPECT_LE (maxAlpha (disabled), (int) std::ceil ((1.0f - 0.96f * 0.87f) * 255.0f) + 1);
    EXPECT_GT (maxAlpha (disabled), pixelAlpha (disabled, 3, 12));
}

TEST (ComboBox, TinySizesPaintWithoutFault)
{
    Filled f;
    f.box->setSelectedId (1, juce::dontSendNotification);
    // Zero, tiny and very flat sizes; the test passes if painting neither asserts nor crashes.
    for (auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 3, 5 }, { 6, 6 }, { 300, 2 } })
    {
        f.box->setSize (size.x, size.y);
        paintComponent (*f.box);
    }
    SUCCEED();
}

TEST (ComboBox, RightClickWithoutManagerDoesNothingLeftClickOpensThePopup)
{
    Filled f;
    auto& box = *f.box;
    RecordedMenus menus;
    // Without a manager a right press opens neither the item popup nor any menu.
    box.mouseDown (mouseEvent (box, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (box.isPopupActive());
    EXPECT_TRUE (menus.shown.empty());

    box.mouseDown (mouseEvent (box, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (box.isPopupActive());
    // The framework shows its popup asynchronously on the desktop: delete the box first.
    f.box.reset();
    runMessageLoopFor (20);
}

TEST (ComboBox, DoubleClickCallsOnlyItsCallback)
{
    Filled f;
    int calls = 0;
    f.box->onDoubleClick = [&calls] { ++calls; };
    // A double click reaches onDoubleClick and leaves the item popup closed.
    f.box->mouseDoubleClick (mouseEvent (*f.box, juce::ModifierKeys::leftButtonModifier, { 5.0f, 5.0f }, 2));
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (f.box->isPopupActive());
}

TEST (ComboBox, AutomationMenuWithAManager)
{
    KelvaneGUI::ParameterManager manager;
    juce::Component window;
    window.setSize (300, 300);
    Filled f;
    auto& box = *f.box;
    window.addAndMakeVisible (box);
    box.parameterManager = &manager;
    box.automationName = "Mode";

    auto menu = box.createAutomationMenu();
    int items = 0;
    // The iterator walks into submenus, so it counts the top "Automation" item plus its 18 slots;
    // choosing the last slot sets 18 on the box and in the manager.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        ++items;
        if (it.getItem().text == "Automation 18")
            it.getItem().action();
    }
    EXPECT_EQ (items, 1 + 18);
    EXPECT_EQ (box.automationSlot, 18);
    ASSERT_EQ (manager.parameters.size(), 1);
    EXPECT_EQ (manager.parameters[0].slot, 18);

    RecordedMenus menus;
    // With a manager the right press shows the automation menu on the top-level window instead of
    // the item popup.
    box.mouseDown (mouseEvent (box, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (box.isPopupActive()) << "the item popup stays closed";
    ASSERT_EQ (menus.shown.size(), 1u);
    EXPECT_EQ (menus.shown[0].parent, &window);
    EXPECT_EQ (menus.shown[0].target, &box);
    EXPECT_EQ (RecordedMenus::describe (menus.shown[0].menu), "Automation");

    box.automatable = false;
    EXPECT_EQ (box.createAutomationMenu().getNumItems(), 0);
}
