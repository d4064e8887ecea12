// The toolkit's button: icons, power switches and text toggles.
#pragma once

#include "ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KelvaneGUI::Widgets
{
/** A toggle button that paints itself: a translucent rounded background (doubled
    while hovered), an image placed by one of three rules (optionally tinted, or
    swapped for `altImage` while on) and a caption. Mouse presses can be routed to
    the callbacks below; with a `parameterManager`, a right click offers the
    automation menu. Views configure it through its public members. [message] */
class Button : public juce::ToggleButton
{
public:
    /** Image button: all defaults, `drawBackground`, then setImage (imageName, folder,
        imagePadding, 0, 0, imageAlpha, imagePlacement). [message] */
    Button (juce::String imageName, int imagePadding, float imageAlpha = 1.0f, bool drawBackground = true,
            juce::String folder = {}, int imagePlacement = 1);

    /** Text button: all defaults, `imageAlpha`, then setText (text, centred). [message] */
    Button (juce::String text, float imageAlpha);

    /** No image and no text. [message] */
    Button();

    ~Button() override;

    /** Stores the image box settings and the looked-up image; sets `hasImage` even
        when nothing was found. Does not repaint. [message] */
    void setImage (juce::String name, juce::String folder, int padding, int offsetX, int offsetY, float alpha,
                   int placement);

    /** The image shown while on; sets `useAltImageWhenOn`. [message] */
    void setAltImage (juce::String name, juce::String folder);

    /** Caption in white, 14-point plain font. [message] */
    void setText (juce::String text, juce::Justification justification);

    /** Fills `area` as a rounded rectangle of `cornerRadius` in `backgroundColour`. [message] */
    void drawButton (juce::Graphics& g, juce::Rectangle<int> area);

    /** The automation menu a right click shows when `parameterManager` is set. [message] */
    juce::PopupMenu createAutomationMenu();

    /** The image box of the current size and settings (before placement). [message] */
    juce::Rectangle<float> getImageBox() const;

    /** Where the image is drawn for the current placement; empty for an unknown placement. [message] */
    juce::Rectangle<int> getImageDestination() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int bottomMargin = 4;
    bool tintByToggle = false;
    bool tintInverted = false;
    bool tintImage = false;
    juce::Colour tintColour { 0x00000000 };
    juce::Colour backgroundColour = juce::Colours::white.withAlpha (0.16f);
    bool drawBackground = true;
    bool toggleOpacity = false;
    float cornerRadius = 3.0f;
    bool useAltImageWhenOn = false;
    std::function<void()> onDoubleClick;
    std::function<void()> onRightClick;
    std::function<void()> onLeftPress;
    std::function<void()> onMouseUp;
    int automationSlot = 0;
    ParameterManager* parameterManager = nullptr;
    juce::String automationName;
    bool automatable = true;
    int imagePlacement = 1;
    int imagePadding = 0;
    int imageOffsetX = 0;
    int imageOffsetY = 0;
    float imageAlpha = 1.0f;
    juce::String text;
    juce::Font font;
    juce::Colour textColour { 0x00000000 };
    juce::Justification justification { juce::Justification::centred };
    juce::Image image;
    juce::Image altImage;
    bool hasImage = false;

private:
    juce::Rectangle<int> getPaintArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};
} // namespace KelvaneGUI::Widgets
