// The value bubble that knobs show while hovered.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KelvaneGUI::Widgets
{
/** A speech bubble with its tip at the top centre and a line of text. A view owns
    one and lets all its knobs share it; the knobs place, size and fill it. [message] */
class PopupManager : public juce::Component
{
public:
    ~PopupManager() override;

    void paint (juce::Graphics& g) override;

    /** Fills and outlines the bubble shape: body `body`, tip at `tip`; the fill's
        alpha is (alpha + 190) / 255. [message] */
    void drawBubble (juce::Graphics& g, juce::Point<float> tip, juce::Rectangle<float> body, int alpha);

    juce::String bubbleText;
    float widthFactor = 1.35f;  // initial width relative to the knob's width
    float offsetY = 0.0f;       // how far the top sits above the knob's bottom edge
    juce::Colour bubbleColour { juce::Colour::fromRGBA (44, 44, 44, 190) };
};
} // namespace KelvaneGUI::Widgets
