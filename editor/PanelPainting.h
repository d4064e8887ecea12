// Drawing shared by the editor's pages and panels: panel faces, wells and drum pictures.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace PanelPainting
{
/** A panel's dark rounded face with a black edge; colours from the theme as `panel` finds them
    (as for every function here). [message] */
void paintPanelBackground (const juce::Component& panel, juce::Graphics& g, juce::Rectangle<float> bounds);

/** A page's face: a darker rounded face with a black edge, 8 px inside the page's bounds. [message] */
void paintPageBackground (const juce::Component& panel, juce::Graphics& g, juce::Rectangle<int> pageBounds);

/** The near-black rounded well a picture or a graph sits in, 1 px inside the area, with a grey
    edge. [message] */
void paintWell (const juce::Component& panel, juce::Graphics& g, juce::Rectangle<int> area);

/** The picture, opaque and untinted, centred 4 px inside the area and never enlarged; an invalid
    picture draws nothing. [message] */
void drawPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area);
} // namespace PanelPainting
