/*
 * Paints the knob value bubble: a body starting 8 pixels down with its tip at the top centre, then
 * the text centred in that body.
 */
#include "PopupManager.h"

namespace KelvaneGUI::Widgets
{
PopupManager::~PopupManager() = default;

void PopupManager::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Point<float> tip ((float) (w / 2), 0.0f);
    // A height under 8 gives an empty body rather than a negative one; drawBubble then takes only
    // the tip's area as the maximum.
    const juce::Rectangle<float> body (0.0f, 8.0f, (float) w, (float) juce::jmax (h - 8, 0));
    drawBubble (g, tip, body, 0);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText (bubbleText, body, juce::Justification::centred, true);
}

void PopupManager::drawBubble (juce::Graphics& g, juce::Point<float> tip, juce::Rectangle<float> body, int alpha)
{
    const juce::Rectangle<float> tipArea (tip.x, tip.y, 1.0f, 1.0f);
    const auto maximumArea = body.isEmpty() ? tipArea : body.getUnion (tipArea);
    // The arrow base is capped at 15 and at a fifth of each side, so a 100 by 40 body gives
    // min(15, 20, 8) = 8.
    const float arrowBase = juce::jmin (15.0f, 0.2f * body.getWidth(), 0.2f * body.getHeight());

    juce::Path bubble;
    bubble.addBubble (body.reduced (0.5f), maximumArea, tip, 5.0f, arrowBase);

    g.setColour (bubbleColour.withAlpha ((float) (alpha + 190) / 255.0f));
    g.fillPath (bubble);
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.strokePath (bubble, juce::PathStrokeType (0.5f));
}
} // namespace KelvaneGUI::Widgets
