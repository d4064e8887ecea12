/*
 * Implements the filmstrip knob: its value picks a frame that paint cuts out of one image, laid
 * out either as a vertical strip or as a 10-column grid. On hover mouseEnter places the value
 * bubble, and paintOverlay fills it and sizes it about its centre; mouseDrag and valueChanged
 * refresh it. A right click builds a menu whose editable value field feeds typed values back
 * through valueLabelChanged.
 */
#include "Knob.h"

#include "AutomationMenu.h"
#include "Background.h"

#include <cmath>

namespace KelvaneGUI::Widgets
{
Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay (2);

    // Editable on a single click, and typed text is kept when focus is lost; the menu shows it
    // through labelHolder.
    valueLabel.setEditable (true, false, false);
    labelHolder.addAndMakeVisible (valueLabel);
    valueLabel.onTextChange = [this] { valueLabelChanged(); };
}

Knob::~Knob()
{
    valueLabel.onTextChange = nullptr;
}

double Knob::valueToProportionOfLength (double value)
{
    const double p = juce::Slider::valueToProportionOfLength (value);
    // Both overrides mirror the proportion, so they stay inverse: with invertedRange, a value a
    // quarter of the way up reports 0.75.
    return invertedRange ? 1.0 - p : p;
}

double Knob::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (invertedRange ? 1.0 - proportion : proportion);
}

int Knob::getFrameIndex()
{
    const float p = (float) valueToProportionOfLength (getValue());
    // With the defaults (60 frames, fullFrameRange off, skipLastFrame on) k is 2 and the index is
    // round(58 × p), so 0.5 gives frame 29 and the top gives 58.
    const int k = (fullFrameRange ? 0 : 1) + (skipLastFrame ? 1 : 0);
    const int index = juce::roundToInt ((float) (numFrames - k) * p);
    // Full range without skipping reaches index numFrames at the top: keep it on the last frame.
    return juce::jlimit (0, juce::jmax (numFrames - 1, 0), index);
}

juce::Rectangle<int> Knob::getFrameSourceArea()
{
    const int n = numFrames;
    if (! filmstrip.isValid() || n <= 0)
        return {};

    const int index = getFrameIndex();
    const int iw = filmstrip.getWidth(), ih = filmstrip.getHeight();
    // A strip needs an image taller than it is wide and either at least 4 frames or
    // fullFrameRange: a 64×3840 strip of 60 frames has 64 px frames, and frame 29 starts at y =
    // 1856.
    const bool strip = ! forceGridLayout && iw < ih && (n >= 4 || fullFrameRange);

    if (strip)
    {
        const int frameHeight = ih / n;
        return { 0, index * frameHeight, iw, frameHeight };
    }

    // Grid of 10 columns, frames running down each column first.
    const int rows = n / 10;
    if (rows <= 0)
        return {}; // fewer than 10 frames cannot form a grid: draw nothing

    // For 60 frames in a 640×384 grid there are 6 rows of 64×64 cells, and frame 29 sits in column
    // 4, row 5, at {256, 320}.
    const int cellW = iw / 10, cellH = ih / rows;
    return { (index / rows) * cellW, (index % rows) * cellH, cellW, cellH };
}

void Knob::paint (juce::Graphics& g)
{
    const auto source = getFrameSourceArea();
    if (source.isEmpty())
        return;

    g.drawImage (filmstrip, 0, 0, getWidth(), getHeight(),
                 source.getX(), source.getY(), source.getWidth(), source.getHeight(), false);
}

void Knob::resized()
{
    juce::Slider::resized();
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    auto* bubble = valueBubble.getComponent();
    if (automationSlot != 0 || bubble == nullptr)
        return;

    juce::Point<int> base;
    if (auto* background = findParentComponentOfClass<Background>())
        base = background->getPosition();

    // Knob coordinates are offset by the Background's position: base (10, 20), a knob at {100, 50,
    // 40, 40}, offsetY 5 and widthFactor 1.5 give a 60×35 bubble at (100, 105) until paintOverlay
    // sets its width.
    const int centreX = base.x + getX() + getWidth() / 2;
    const int topY = (int) ((float) (base.y + getY() + getHeight()) - bubble->offsetY);
    const int bubbleWidth = (int) ((float) getWidth() * bubble->widthFactor);

    bubble->setBounds (centreX - bubbleWidth / 2, topY, bubbleWidth, 35);

    // A bubble running past its parent's bottom is lifted so that it ends 4 px above it.
    if (auto* parent = bubble->getParentComponent())
        if (bubble->getBottom() > parent->getHeight())
            bubble->setBounds (bubble->getX(), parent->getHeight() - 39, bubble->getWidth(), bubble->getHeight());

    bubble->setVisible (true);
    bubble->toFront (false);
    paintOverlay();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    if (auto* bubble = valueBubble.getComponent())
        bubble->setVisible (false);
}

void Knob::paintOverlay()
{
    auto* bubble = valueBubble.getComponent();
    if (bubble == nullptr)
        return;

    const double value = getValue();
    if (showNoteDivision)
    {
        // The value is truncated to an index, so 4.7 picks entry 4; NaN, infinite or out-of-range
        // indices leave the bubble empty.
        const int index = std::isfinite (value) ? (int) value : -1;
        bubble->bubbleText = juce::isPositiveAndBelow (index, noteDivisionNames.size()) ? noteDivisionNames[index]
                                                                                       : juce::String();
    }
    else
    {
        bubble->bubbleText = getTextFromValue (value);
    }

    const float textWidth = juce::Font (14.0f, juce::Font::plain).getStringWidthFloat (bubble->bubbleText);
    // Width is the text width × bubbleWidthScale + 30, kept centred: 40 px of text in a bubble at
    // x 100, width 60 gives width 70 at x 95.
    const int newWidth = juce::jmax ((int) (textWidth * bubbleWidthScale + 30.0f), 0);
    const auto old = bubble->getBounds();
    bubble->setBounds (old.getX() + old.getWidth() / 2 - newWidth / 2, old.getY(), newWidth, old.getHeight());
    bubble->repaint();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // Unlike the button and the combo box, the knob opens the menu on any right click, with or
    // without a parameterManager.
    if (e.mods.isRightButtonDown())
    {
        doAutomationMenu();
        return;
    }
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (e);
    paintOverlay();
}

bool Knob::hitTest (int x, int y)
{
    if (useHitArea)
        return hitArea.contains (x, y); // left and top inclusive, right and bottom exclusive
    return getLocalBounds().contains (x, y);
}

void Knob::valueChanged()
{
    // onKnobValueChanged may delete the knob. If it does, nothing else runs; otherwise the bubble
    // is refreshed only for a knob without an automation slot whose bubble is showing.
    juce::Component::SafePointer<Knob> safe (this);
    if (onKnobValueChanged)
        onKnobValueChanged ((float) getValue());

    if (safe == nullptr)
        return;

    if (automationSlot == 0 && valueBubble != nullptr && valueBubble->isShowing())
        paintOverlay();
}

juce::PopupMenu Knob::createAutomationMenu()
{
    // The default action can run after this call returns, so it captures a SafePointer rather than
    // this.
    juce::Component::SafePointer<Knob> safe (this);

    juce::PopupMenu menu;
    if (automatable)
        menu.addSubMenu ("Automation",
                         AutomationMenu::createSlotMenu (automationSlot, AutomationMenu::slotAssigner (*this)));
    menu.addSeparator(); // dropped by the menu when nothing precedes it

    juce::PopupMenu::Item setToDefault ("Set To Default");
    setToDefault.itemID = AutomationMenu::setToDefaultId;
    setToDefault.action = [safe]
    {
        if (auto* knob = safe.getComponent())
            knob->setValue (knob->getDoubleClickReturnValue(), juce::sendNotificationAsync);
    };
    menu.addItem (std::move (setToDefault));
    menu.addSeparator();

    // Set without notification, so refreshing the field does not run valueLabelChanged, which
    // would dismiss the menu.
    valueLabel.setText (getTextFromValue (getValue()), juce::dontSendNotification);
    // false keeps a click on the field from triggering the item, so the label can be edited in
    // place.
    menu.addCustomItem (1, labelHolder, 60, 25, false, nullptr, {});
    return menu;
}

void Knob::doAutomationMenu()
{
    AutomationMenu::show (createAutomationMenu(), AutomationMenu::optionsFor (*this, ! menuWithoutTarget));
}

void Knob::valueLabelChanged()
{
    const double value = getValueFromText (valueLabel.getText());
    // Typed text such as "nan" or "inf" must not reach the slider.
    if (std::isfinite (value))
        setValue (value, juce::sendNotificationAsync);
    juce::PopupMenu::dismissAllActiveMenus();
}
} // namespace KelvaneGUI::Widgets
