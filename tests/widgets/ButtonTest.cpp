// The toolkit's button: image box, opacity, images, tint, background, caption, mouse routing, menu.
#include "WidgetTestSupport.h"

#include "widgets/Button.h"
#include "widgets/NewButton.h"

#include <gtest/gtest.h>

using KelvaneGUI::Widgets::Button;
using KelvaneGUI::Widgets::NewButton;
using namespace vantrel::test;

namespace
{
/** A button showing a solid white square and no background. */
void useSolidImage (Button& b, int side = 100)
{
    // Also turns the background off, so every opaque pixel in a painted result belongs to the
    // image.
    b.image = solidImage (side, juce::Colours::white);
    b.hasImage = true;
    b.drawBackground = false;
}

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }
} // namespace

TEST (Button, DefaultsOfTheThreeConstructors)
{
    Button plain;
    EXPECT_EQ (plain.bottomMargin, 4);
    EXPECT_TRUE (plain.drawBackground);
    EXPECT_EQ (plain.backgroundColour, juce::Colours::white.withAlpha (0.16f));
    EXPECT_EQ (plain.tintColour, juce::Colour (0x00000000));
    EXPECT_EQ (plain.textColour, juce::Colour (0x00000000));
    EXPECT_FLOAT_EQ (plain.cornerRadius, 3.0f);
    EXPECT_EQ (plain.imagePlacement, 1);
    EXPECT_FLOAT_EQ (plain.imageAlpha, 1.0f);
    EXPECT_EQ (plain.justification, juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (plain.automatable);
    EXPECT_EQ (plain.parameterManager, nullptr);
    EXPECT_FALSE (plain.hasImage);
    EXPECT_TRUE (plain.getClickingTogglesState());

    // The checks below bear out this argument order: image file, padding, image alpha, whether to
    // draw the background, an empty string, then placement.
    Button icon ("PowerIconOff.png", 1, 0.7f, false, "", 2);
    EXPECT_TRUE (icon.hasImage);
    EXPECT_TRUE (icon.image.isValid());
    EXPECT_EQ (icon.imagePadding, 1);
    EXPECT_FLOAT_EQ (icon.imageAlpha, 0.7f);
    EXPECT_FALSE (icon.drawBackground);
    EXPECT_EQ (icon.imagePlacement, 2);

    // hasImage is true with no valid image, so painting must cope with an image flag that has
    // nothing behind it.
    Button missing ("noSuchIcon.png", 0, 1.0f, true, "", 1);
    EXPECT_TRUE (missing.hasImage); // set even though nothing was found
    EXPECT_FALSE (missing.image.isValid());

    Button caption ("MIDI Mapping Menu", 0.7f);
    EXPECT_EQ (caption.text, "MIDI Mapping Menu");
    EXPECT_EQ (caption.textColour, juce::Colours::white);
    EXPECT_FLOAT_EQ (caption.font.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (caption.imageAlpha, 0.7f);
    EXPECT_FALSE (caption.hasImage);
}

TEST (Button, ImageBoxForEachPlacementAndPadding)
{
    struct Case
    {
        int w, h, margin, padding, offsetX, offsetY, placement;
        juce::Rectangle<int> dest;
    };
    // Each row gives width, height, bottom margin, padding, x and y offsets, placement and
    // expected box. The rows imply an inset of 3 plus padding on each side. In the first row that
    // inset is 4, so the box is 36 − 8 = 28 wide and 40 − 4 − 8 = 28 high. Placement 0 is a square
    // of the box height at the left, where x ignores offsetX. Placement 2 is the same square flush
    // right, at 60 − 3 − 20 = 37.
    const Case cases[] = {
        { 36, 40, 4, 1, 0, 0, 1, { 4, 4, 28, 28 } },
        { 36, 40, 4, -1, 0, 0, 1, { 2, 2, 32, 32 } },
        { 60, 30, 4, 0, 0, 0, 0, { 4, 3, 20, 20 } },
        { 60, 30, 4, 0, 0, 0, 1, { 3, 3, 54, 20 } },
        { 60, 30, 4, 0, 0, 0, 2, { 37, 3, 20, 20 } },
        { 60, 30, 4, 2, 0, 0, 2, { 39, 5, 16, 16 } },
        { 60, 30, 4, 0, 2, -1, 1, { 5, 2, 54, 20 } },
        { 60, 30, 4, 0, 2, -1, 0, { 4, 2, 20, 20 } }, // placement 0 keeps x = 4
        { 60, 30, 0, 0, 0, 0, 1, { 3, 3, 54, 24 } },
        { 4, 4, 4, 3, 0, 0, 1, { 6, 6, 0, 0 } },       // sizes never negative
    };

    for (const auto& c : cases)
    {
        Button b;
        b.setSize (c.w, c.h);
        b.bottomMargin = c.margin;
        b.imagePadding = c.padding;
        b.imageOffsetX = c.offsetX;
        b.imageOffsetY = c.offsetY;
        b.imagePlacement = c.placement;
        EXPECT_EQ (b.getImageDestination(), c.dest) << c.w << "x" << c.h << " p" << c.padding << " pl" << c.placement;

        // What is painted: a square image scaled down and centred in the destination.
        useSolidImage (b);
        // The 100-pixel image is scaled to the shorter side and centred: for the box (3, 3, 54,
        // 20) that is 20, at x = 3 + (54 − 20) / 2 = 20. Intersecting with the image bounds makes
        // the zero-size last row expect an empty rectangle.
        const auto image = paintComponent (b);
        const int side = juce::jmin (c.dest.getWidth(), c.dest.getHeight());
        const juce::Rectangle<int> expected (c.dest.getX() + (c.dest.getWidth() - side) / 2,
                                             c.dest.getY() + (c.dest.getHeight() - side) / 2, side, side);
        EXPECT_EQ (opaqueBounds (image), expected.getIntersection (image.getBounds()))
            << c.w << "x" << c.h << " p" << c.padding << " pl" << c.placement;
    }
}

TEST (Button, UnknownPlacementDrawsNoImage)
{
    Button b;
    b.setSize (40, 40);
    useSolidImage (b);
    // Only placements 0 to 2 draw an image.
    b.imagePlacement = 3;
    EXPECT_EQ (maxAlpha (paintComponent (b)), 0);
}

TEST (Button, SmallImagesAreNeverEnlarged)
{
    Button b;
    b.setSize (36, 40);
    // A 10-pixel image keeps its size and is centred in the 28-pixel box: 4 + (28 − 10) / 2 = 13.
    b.imagePadding = 1; // box (4, 4, 28, 28)
    useSolidImage (b, 10);
    EXPECT_EQ (opaqueBounds (paintComponent (b)), juce::Rectangle<int> (13, 13, 10, 10));
}

TEST (Button, OpacityFollowsTheToggleWithToggleOpacity)
{
    struct Case
    {
        bool toggleOpacity, on;
        float imageAlpha, expected;
    };
    // With toggleOpacity, on means full opacity and off means 0.35, whatever imageAlpha is.
    // Without it, imageAlpha alone decides. The pixel is compared with expected × 255, e.g. 0.35
    // gives about 89, within 1.5 for rounding.
    const Case cases[] = {
        { true, true, 0.5f, 1.0f },  { true, false, 0.5f, 0.35f }, { true, false, 1.0f, 0.35f },
        { false, true, 0.5f, 0.5f }, { false, false, 0.5f, 0.5f }, { false, false, 0.7f, 0.7f },
    };
    for (const auto& c : cases)
    {
        Button b;
        b.setSize (40, 44);
        useSolidImage (b);
        b.toggleOpacity = c.toggleOpacity;
        b.imageAlpha = c.imageAlpha;
        b.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_NEAR (alphaAt (paintComponent (b), 20, 20), c.expected * 255.0f, 1.5f)
            << c.toggleOpacity << c.on << c.imageAlpha;
    }
}

TEST (Button, AlternativeImageOnlyWhileOn)
{
    Button b ("PowerIconOff.png", 1, 1.0f, false, "", 1);
    b.setSize (40, 44);
    // Sums blue minus red, each weighted by alpha, over the whole painting. This tells the two
    // images apart without reading their pixels.
    const auto blueness = [&b]
    {
        const auto image = paintComponent (b);
        double blue = 0, red = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                blue += c.getFloatBlue() * c.getFloatAlpha();
                red += c.getFloatRed() * c.getFloatAlpha();
            }
        return blue - red;
    };

    const double offPlain = blueness();
    b.setToggleState (true, juce::dontSendNotification);
    // Until setAltImage is called, turning the button on leaves the painting unchanged to within
    // rounding.
    EXPECT_NEAR (blueness(), offPlain, 1e-9) << "no alternative image set: on looks like off";

    b.setAltImage ("PowerIconBlue.png", "");
    EXPECT_TRUE (b.useAltImageWhenOn);
    EXPECT_GT (blueness(), offPlain + 20.0) << "on shows the blue image";
    b.setToggleState (false, juce::dontSendNotification);
    EXPECT_NEAR (blueness(), offPlain, 1e-9) << "off shows the normal image";
}

TEST (Button, TintFollowsToggleAndInversion)
{
    struct Case
    {
        bool byToggle, inverted, on;
        juce::Colour expected;
    };
    const auto red = juce::Colour (0xFFFF0000);
    // Each row gives tintByToggle, tintInverted, toggle state and the colour of the white image.
    // Without tintByToggle the tint always applies, and inversion is ignored. With it, the tint
    // applies when on differs from inverted.
    const Case cases[] = {
        { false, false, false, red }, { false, true, true, red },
        { true, false, true, red },   { true, false, false, juce::Colours::white },
        { true, true, false, red },   { true, true, true, juce::Colours::white },
    };
    for (const auto& c : cases)
    {
        Button b;
        b.setSize (40, 44);
        useSolidImage (b);
        b.tintImage = true;
        b.tintColour = red;
        b.tintByToggle = c.byToggle;
        b.tintInverted = c.inverted;
        b.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (paintComponent (b).getPixelAt (20, 20), c.expected) << c.byToggle << c.inverted << c.on;
    }
}

TEST (Button, HoverPaintsTheBackgroundTwicePressOnce)
{
    Button b;
    b.setSize (40, 44);
    // One layer of white at 0.16 gives 0.16 × 255 ≈ 40.8. Two layers leave 0.84² = 0.7056
    // uncovered, so 1 − 0.7056 = 0.2944, about 75.1.
    const float single = 0.16f * 255.0f, twice = (1.0f - 0.84f * 0.84f) * 255.0f;

    EXPECT_NEAR (alphaAt (paintComponent (b), 20, 20), single, 1.5f);
    b.setState (juce::Button::buttonOver);
    EXPECT_NEAR (alphaAt (paintComponent (b), 20, 20), twice, 1.5f);
    b.setState (juce::Button::buttonDown);
    EXPECT_NEAR (alphaAt (paintComponent (b), 20, 20), single, 1.5f);

    // The background stops bottomMargin + 1 pixels above the bottom edge.
    b.setState (juce::Button::buttonNormal);
    const auto image = paintComponent (b);
    // The button is 44 high with margin 4, so the background ends at row 44 − 5 = 39. It is inset
    // by one pixel on every other side, giving 1 to 38 both ways.
    EXPECT_EQ (opaqueBounds (image, 0), juce::Rectangle<int> (1, 1, 38, 38));

    b.drawBackground = false;
    EXPECT_EQ (maxAlpha (paintComponent (b)), 0);
}

TEST (Button, CaptionDimsWhileDisabled)
{
    Button b ("Solo", 1.0f);
    b.setSize (80, 30);
    b.drawBackground = false;
    EXPECT_GT (maxAlpha (paintComponent (b)), 200);
    b.setEnabled (false);
    const int dimmed = maxAlpha (paintComponent (b));
    EXPECT_GT (dimmed, 0);
    // The dimmed caption may reach ceil(0.13 × 255) = 34 at most.
    EXPECT_LE (dimmed, (int) std::ceil (0.13f * 255.0f));

    Button empty;
    empty.setSize (80, 30);
    empty.drawBackground = false;
    empty.textColour = juce::Colours::white;
    // An empty caption draws nothing even with a visible text colour.
    EXPECT_EQ (maxAlpha (paintComponent (empty)), 0);
}

TEST (Button, CaptionMovesRightOfARightHandImageWhenCentredLeft)
{
    // Both captions are centred-left; the buttons differ only in placement, so any shift in the
    // caption's left edge comes from the image position.
    Button a ("Kick", 1.0f), b ("Kick", 1.0f);
    for (auto* x : { &a, &b })
    {
        x->setSize (120, 30);
        x->drawBackground = false;
        x->imagePlacement = 2;
    }
    a.justification = juce::Justification::centredLeft;
    b.justification = juce::Justification::centredLeft;
    b.imagePlacement = 1;
    const auto shifted = opaqueBounds (paintComponent (a), 30);
    const auto plain = opaqueBounds (paintComponent (b), 30);
    // Box height 20: the caption starts 10 px further right.
    EXPECT_EQ (shifted.getX() - plain.getX(), 10);
}

TEST (Button, NewButtonHasNoBottomMarginAfterEveryResize)
{
    NewButton b ("cogIcon.png", 3, 0.7f, true, "", 1);
    EXPECT_EQ (b.bottomMargin, 4);
    b.setSize (32, 32);
    EXPECT_EQ (b.bottomMargin, 0);
    b.bottomMargin = 6;
    b.setSize (30, 32);
    EXPECT_EQ (b.bottomMargin, 0);
    // Resizing zeroes bottomMargin each time, even after it was set by hand. The box is inset by 3
    // + padding 3 = 6: 30 − 12 = 18 wide and 32 − 12 = 20 high.
    EXPECT_EQ (b.getImageDestination(), juce::Rectangle<int> (6, 6, 18, 20));

    NewButton text ("MIDI Mapping Menu", 0.7f);
    EXPECT_EQ (text.text, "MIDI Mapping Menu");
}

TEST (Button, MouseRouting)
{
    struct Case
    {
        bool rightClick, leftPress, rightButton;
        const char* expected; // "R", "L" or "press" (the framework's own press)
    };
    // Each row gives onRightClick set, onLeftPress set, right button pressed, and the outcome. A
    // right press reaches onRightClick only when it is set. onLeftPress fires only in rows that
    // also set onRightClick; the fifth and seventh rows differ only in that. Every other press is
    // the framework's own, leaving the button in buttonDown.
    const Case cases[] = {
        { false, false, false, "press" }, { false, false, true, "press" }, { true, false, true, "R" },
        { true, false, false, "press" },  { true, true, false, "L" },      { true, true, true, "R" },
        { false, true, false, "press" },  { false, true, true, "press" },
    };

    for (const auto& c : cases)
    {
        Button b;
        b.setSize (40, 40);
        b.setVisible (true);
        juce::String calls;
        if (c.rightClick)
            b.onRightClick = [&calls] { calls << "R"; };
        if (c.leftPress)
            b.onLeftPress = [&calls] { calls << "L"; };

        const auto mods = c.rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        b.mouseDown (mouseEvent (b, juce::ModifierKeys (mods)));

        const juce::String expected (c.expected);
        if (expected == "press")
        {
            EXPECT_TRUE (calls.isEmpty());
            EXPECT_EQ (b.getState(), juce::Button::buttonDown) << c.rightClick << c.leftPress << c.rightButton;
        }
        else
        {
            EXPECT_EQ (calls, expected);
            EXPECT_NE (b.getState(), juce::Button::buttonDown) << "a handled press replaces the framework's";
        }
    }
}

TEST (Button, MouseUpCallsOnMouseUpFirstDoubleClickOnlyItsCallback)
{
    Button b;
    b.setSize (40, 40);
    juce::String calls;
    b.onMouseUp = [&calls] { calls << "U"; };
    b.onClick = [&calls] { calls << "C"; };
    b.onDoubleClick = [&calls] { calls << "D"; };

    b.mouseDown (mouseEvent (b, juce::ModifierKeys::leftButtonModifier));
    b.mouseUp (mouseEvent (b, {}));
    // onMouseUp runs on every release; onClick waits for the framework's own click.
    EXPECT_EQ (calls, "U"); // a synthetic release without a pointer over the button clicks nothing

    b.mouseDoubleClick (mouseEvent (b, juce::ModifierKeys::leftButtonModifier, { 5.0f, 5.0f }, 2));
    EXPECT_EQ (calls, "UD");
    EXPECT_FALSE (b.getToggleState());

    // A real click goes through the framework and toggles the state.
    b.triggerClick();
    // triggerClick posts the click as a message, so nothing happens until the loop runs. The state
    // toggles because clicking toggles it by default, as the defaults test checks.
    runMessageLoopFor (100);
    EXPECT_EQ (calls, "UDC");
    EXPECT_TRUE (b.getToggleState());
}

TEST (Button, OnMouseUpMayDeleteTheButton)
{
    auto b = std::make_unique<Button>();
    b->setSize (40, 40);
    b->onMouseUp = [&b] { b.reset(); };
    auto* raw = b.get();
    // raw keeps the call possible after the callback empties b. The test holds only if mouseUp
    // touches nothing of the button after onMouseUp returns.
    raw->mouseUp (mouseEvent (*raw, {}));
    EXPECT_EQ (b, nullptr);
}

TEST (Button, AutomationMenu)
{
    KelvaneGUI::ParameterManager manager;
    Button b;
    b.parameterManager = &manager;
    b.automationName = "Power";

    auto menu = b.createAutomationMenu();
    juce::PopupMenu::MenuItemIterator top (menu);
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "Automation");
    ASSERT_NE (top.getItem().subMenu, nullptr);
    EXPECT_FALSE (top.next());

    juce::StringArray texts;
    // Points into the submenu owned by menu, which stays alive below, so calling its action later
    // is valid.
    juce::PopupMenu::Item* third = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (*top.getItem().subMenu); it.next();)
    {
        texts.add (it.getItem().text);
        EXPECT_TRUE (it.getItem().isEnabled);
        EXPECT_FALSE (it.getItem().isTicked);
        if (it.getItem().text == "Automation 3")
            third = &it.getItem();
    }
    ASSERT_EQ (texts.size(), 18);
    EXPECT_EQ (texts[0], "Automation 1");
    EXPECT_EQ (texts[17], "Automation 18");

    ASSERT_NE (third, nullptr);
    third->action();
    // Choosing a slot sets it on the button and registers the name with that slot in the manager.
    EXPECT_EQ (b.automationSlot, 3);
    ASSERT_EQ (manager.parameters.size(), 1);
    EXPECT_EQ (manager.parameters[0].name, "Power");
    EXPECT_EQ (manager.parameters[0].slot, 3);

    // With a slot: "Remove Automation", a separator, then the slots with the third ticked.
    auto withSlot = b.createAutomationMenu();
    juce::PopupMenu::MenuItemIterator top2 (withSlot);
    ASSERT_TRUE (top2.next());
    juce::PopupMenu::MenuItemIterator it (*top2.getItem().subMenu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Remove Automation");
    auto* remove = &it.getItem();
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSeparator);
    int ticked = 0;
    while (it.next())
        if (it.getItem().isTicked)
        {
            ++ticked;
            EXPECT_EQ (it.getItem().text, "Automation 3");
        }
    EXPECT_EQ (ticked, 1);

    remove->action();
    // Remove clears the slot to 0 on the button and in the manager.
    EXPECT_EQ (b.automationSlot, 0);
    EXPECT_EQ (manager.parameters[0].slot, 0);

    // Not automatable: an empty menu. Without a name the manager hears nothing.
    b.automatable = false;
    EXPECT_EQ (b.createAutomationMenu().getNumItems(), 0);
    b.automatable = true;
    b.automationName = {};
    auto unnamed = b.createAutomationMenu();
    juce::PopupMenu::MenuItemIterator top3 (unnamed);
    ASSERT_TRUE (top3.next());
    juce::PopupMenu::MenuItemIterator slots (*top3.getItem().subMenu);
    ASSERT_TRUE (slots.next());
    // Without a name the button still takes slot 1, but the manager's entry keeps slot 0.
    slots.getItem().action();
    EXPECT_EQ (b.automationSlot, 1);
    EXPECT_EQ (manager.parameters[0].slot, 0);
}

TEST (Button, MenuActionsOutlivingTheButtonDoNothing)
{
    KelvaneGUI::ParameterManager manager;
    auto b = std::make_unique<Button>();
    b->parameterManager = &manager;
    b->automationName = "Power";
    auto menu = b->createAutomationMenu();
    b.reset();

    juce::PopupMenu::MenuItemIterator top (menu);
    ASSERT_TRUE (top.next());
    juce::PopupMenu::MenuItemIterator slots (*top.getItem().subMenu);
    ASSERT_TRUE (slots.next());
    // The menu holds actions for a button that no longer exists; the manager staying empty shows
    // the action registered nothing.
    slots.getItem().action(); // must not touch the deleted button
    EXPECT_TRUE (manager.parameters.isEmpty());
}

TEST (Button, RightClickWithAManagerShowsTheMenuInTheTopLevelComponent)
{
    KelvaneGUI::ParameterManager manager;
    juce::Component window;
    window.setSize (300, 300);
    juce::Component panel;
    panel.setBounds (20, 20, 200, 200);
    window.addAndMakeVisible (panel);
    Button b;
    b.setBounds (10, 10, 40, 40);
    panel.addAndMakeVisible (b);
    bool rightClick = false;
    b.onRightClick = [&rightClick] { rightClick = true; };

    // menus is checked below for what the button asked to show, with its parent, target and item
    // text.
    RecordedMenus menus;
    b.mouseDown (mouseEvent (b, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (menus.shown.empty()) << "no manager: no menu";
    EXPECT_TRUE (rightClick);

    rightClick = false;
    b.parameterManager = &manager;
    b.mouseDown (mouseEvent (b, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (rightClick) << "the menu takes the right click";
    EXPECT_NE (b.getState(), juce::Button::buttonDown);
    ASSERT_EQ (menus.shown.size(), 1u);
    // The parent is the top-level window, not the panel that holds the button.
    EXPECT_EQ (menus.shown[0].parent, &window);
    EXPECT_EQ (menus.shown[0].target, &b);
    EXPECT_EQ (RecordedMenus::describe (menus.shown[0].menu), "Automation");

    // A left press with a manager is still a press.
    b.mouseDown (mouseEvent (b, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (menus.shown.size(), 1u);
}

TEST (Button, WithoutADisplayTheDefaultPresenterShowsNothingAndDoesNotFail)
{
    KelvaneGUI::ParameterManager manager;
    juce::Component window;
    window.setSize (300, 300);
    Button b;
    b.setBounds (10, 10, 40, 40);
    window.addAndMakeVisible (b);
    b.parameterManager = &manager;
    b.mouseDown (mouseEvent (b, juce::ModifierKeys::rightButtonModifier));
    // With no display the default presenter adds nothing, so the window still has only the button.
    EXPECT_EQ (window.getNumChildComponents(), 1);
}
