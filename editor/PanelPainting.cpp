/*
 * Draws the editor's shared surfaces: rounded panel, page and well faces filled and outlined in
 * colours the theme gives for the passed component, and pictures placed inside a well. Each
 * function sets its own colour or opacity before drawing, so the order of calls doesn't matter.
 */
#include "PanelPainting.h"

#include "widgets/NativeGUI/NativeTheme.h"

using NativeGUI::NativeTheme;

namespace PanelPainting
{
void paintPanelBackground (const juce::Component& panel, juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour (NativeTheme::findThemeColour (panel, NativeTheme::panelColourId));
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bounds, 2.0f, 1.0f);
}

void paintPageBackground (const juce::Component& panel, juce::Graphics& g, juce::Rectangle<int> pageBounds)
{
    // The face sits 8 px inside pageBounds on every side, so a 100 x 60 page at the origin gets an
    // 84 x 44 face at (8, 8).
    const auto area = pageBounds.reduced (8).toFloat();
    g.setColour (NativeTheme::findThemeColour (panel, NativeTheme::pageColourId));
    g.fillRoundedRectangle (area, 2.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (area, 2.0f, 1.0f);
}

void paintWell (const juce::Component& panel, juce::Graphics& g, juce::Rectangle<int> area)
{
    // Width and height are clamped at zero, so an area 2 px wide or less gives an empty well, not
    // a negative one; 40 x 30 at (10, 10) gives 38 x 28 at (11, 11).
    const juce::Rectangle<int> well (area.getX() + 1, area.getY() + 1, juce::jmax (area.getWidth() - 2, 0),
                                     juce::jmax (area.getHeight() - 2, 0));
    g.setColour (NativeTheme::findThemeColour (panel, NativeTheme::wellColourId));
    g.fillRoundedRectangle (well.toFloat(), 4.0f);
    g.setColour (NativeTheme::findThemeColour (panel, NativeTheme::wellOutlineColourId));
    g.drawRoundedRectangle (well.toFloat(), 4.0f, 1.0f);
}

void drawPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area)
{
    if (! picture.isValid())
        return;

    g.setOpacity (1.0f); // a text colour's alpha must not fade the picture
    // The 4 px inset on each side takes 8 px off width and height; a larger picture shrinks to
    // fit, keeping its shape, and a smaller one keeps its size, centred.
    g.drawImageWithin (picture, area.getX() + 4, area.getY() + 4, juce::jmax (area.getWidth() - 8, 0),
                       juce::jmax (area.getHeight() - 8, 0),
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
} // namespace PanelPainting
