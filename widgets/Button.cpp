/*
 * Implements a self-painting toggle button whose look and mouse handling come from public fields
 * set after construction. The constructors and setters only store settings. paint derives a paint
 * area, an image box inside it and a placement rectangle inside that, then layers background,
 * image and caption. Presses go first to the automation menu, then to the press callbacks, and
 * only then to the framework's toggling. mouseUp checks that the button still exists after its
 * callback.
 */
#include "Button.h"

#include "AutomationMenu.h"
#include "Resources.h"

namespace KelvaneGUI::Widgets
{
Button::Button (juce::String imageName, int padding, float alpha, bool shouldDrawBackground, juce::String folder,
                int placement)
{
    // Set before setImage, which leaves drawBackground alone; this constructor always passes
    // offsets of 0.
    drawBackground = shouldDrawBackground;
    setImage (imageName, folder, padding, 0, 0, alpha, placement);
}

Button::Button (juce::String caption, float alpha)
{
    imageAlpha = alpha;
    setText (caption, juce::Justification::centred);
}

Button::Button() = default;

Button::~Button() = default;

void Button::setImage (juce::String name, juce::String folder, int padding, int offsetX, int offsetY, float alpha,
                       int placement)
{
    imagePadding = padding;
    imageOffsetX = offsetX;
    imageOffsetY = offsetY;
    // hasImage becomes true even if the lookup returns an invalid image; paint checks validity, so
    // a missing resource draws nothing.
    image = Resources::fetchImage (name, folder);
    hasImage = true;
    imageAlpha = alpha;
    imagePlacement = placement;
}

void Button::setAltImage (juce::String name, juce::String folder)
{
    altImage = Resources::fetchImage (name, folder);
    useAltImageWhenOn = true;
}

void Button::setText (juce::String caption, juce::Justification newJustification)
{
    text = caption;
    // Each call resets the colour to white and the font to 14-point plain, so a custom textColour
    // or font must be set after setText.
    textColour = juce::Colours::white;
    font = juce::Font (14.0f, juce::Font::plain);
    justification = newJustification;
}

void Button::drawButton (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (area.toFloat(), cornerRadius);
}

juce::PopupMenu Button::createAutomationMenu()
{
    return AutomationMenu::createMenu (automationSlot, automatable, AutomationMenu::slotAssigner (*this));
}

juce::Rectangle<int> Button::getPaintArea() const
{
    // Insets 1 px on each side and drops bottomMargin plus 1 px more at the bottom, clamped at 0:
    // a 40×30 button with bottomMargin 4 gives {1, 1, 38, 24}.
    return { 1, 1, juce::jmax (getWidth() - 2, 0), juce::jmax (getHeight() - bottomMargin - 2, 0) };
}

juce::Rectangle<float> Button::getImageBox() const
{
    const auto area = getPaintArea();
    const float p = (float) imagePadding;
    // A further 2 px plus imagePadding on each side, shifted by the offsets: the area {1, 1, 38,
    // 24} with padding 3 gives the box {6, 6, 28, 14}.
    const float x = (float) area.getX() + 2.0f + p + (float) imageOffsetX;
    const float y = (float) area.getY() + 2.0f + p + (float) imageOffsetY;
    const float w = juce::jmax ((float) juce::jmax (area.getWidth() - 4, 0) - 2.0f * p, 0.0f);
    const float h = juce::jmax ((float) juce::jmax (area.getHeight() - 4, 0) - 2.0f * p, 0.0f);
    return { x, y, w, h };
}

juce::Rectangle<int> Button::getImageDestination() const
{
    const auto box = getImageBox();
    // 0 puts a square of the box height at x = 4, 1 uses the whole box, and 2 puts the square
    // flush with the box's right edge: the box {6, 6, 28, 14} gives {20, 6, 14, 14} for 2.
    switch (imagePlacement)
    {
        case 0:  return { 4, (int) box.getY(), (int) box.getHeight(), (int) box.getHeight() };
        case 1:  return { (int) box.getX(), (int) box.getY(), (int) box.getWidth(), (int) box.getHeight() };
        case 2:  return { (int) (box.getX() + box.getWidth() - box.getHeight()), (int) box.getY(),
                          (int) box.getHeight(), (int) box.getHeight() };
        default: return {};
    }
}

void Button::paint (juce::Graphics& g)
{
    const auto area = getPaintArea();
    const bool over = getState() == juce::Button::buttonOver;
    const bool on = getToggleState();

    // With drawBackground off, hovering still draws one layer.
    if (drawBackground)
        drawButton (g, area);
    if (over)
        drawButton (g, area); // hovering doubles the background's coverage

    const float opacity = toggleOpacity ? (on ? 1.0f : 0.35f) : imageAlpha;
    const auto box = getImageBox();

    if (hasImage)
    {
        if (tintImage)
        {
            auto tint = tintColour;
            // Tinted while on, or while off when tintInverted is set; white in the other state.
            if (tintByToggle)
                tint = (tintInverted != on) ? tintColour : juce::Colours::white;
            g.setColour (tint.withMultipliedBrightness (over ? 1.2f : 1.0f));
        }
        g.setOpacity (opacity); // replaces the colour's alpha

        const auto& shown = (on && useAltImageWhenOn) ? altImage : image;
        const auto dest = getImageDestination();
        // The range check skips the empty default rectangle. The last argument fills the image's
        // alpha with the current colour only when tinting, and onlyReduceInSize shrinks a large
        // image but never enlarges a small one.
        if (imagePlacement >= 0 && imagePlacement <= 2 && shown.isValid())
            g.drawImageWithin (shown, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(),
                               juce::RectanglePlacement::onlyReduceInSize, tintImage);
        // Back to full opacity so the caption is not drawn at the image's alpha.
        g.setOpacity (1.0f);
    }

    if (text.isNotEmpty())
    {
        g.setColour (isEnabled() ? textColour : textColour.withAlpha (0.13f));
        g.setFont (font);
        auto textArea = box;
        if (imagePlacement == 2 && justification == juce::Justification (juce::Justification::centredLeft))
            textArea.setX (textArea.getX() + textArea.getHeight() * 0.5f); // keeps the width
        textArea.setWidth (box.getWidth());
        g.drawText (text, textArea, justification, true);
    }
}

void Button::resized() {}

// If both press callbacks are set, every press goes to one of them and the button never toggles.
// With only onRightClick, right clicks go to it. All other presses reach the base class and toggle
// normally.
void Button::mouseDown (const juce::MouseEvent& e)
{
    const bool right = e.mods.isRightButtonDown();

    if (right && parameterManager != nullptr)
    {
        AutomationMenu::show (createAutomationMenu(), AutomationMenu::optionsFor (*this, true));
        return;
    }

    if (onRightClick && onLeftPress)
    {
        if (right)
            onRightClick();
        else
            onLeftPress();
        return;
    }

    if (right && onRightClick)
    {
        onRightClick();
        return;
    }

    juce::ToggleButton::mouseDown (e);
}

void Button::mouseUp (const juce::MouseEvent& e)
{
    // onMouseUp may delete this button; the base mouseUp, which completes the click, runs only if
    // the button still exists.
    juce::Component::SafePointer<Button> safe (this);
    if (onMouseUp)
        onMouseUp();
    if (safe != nullptr)
        juce::ToggleButton::mouseUp (e);
}

void Button::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
} // namespace KelvaneGUI::Widgets
