// Drawing shared by the drum edit page and the effects page.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace PanelPainting
{
/** A panel's dark rounded face with a black edge. [message] */
void paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> bounds);

/** The near-black rounded well a drum picture sits in, 1 px inside the area, with a grey edge. [message] */
void paintPictureWell (juce::Graphics& g, juce::Rectangle<int> area);

/** The picture, opaque and untinted, centred 4 px inside the area and never enlarged; an invalid
    picture draws nothing. [message] */
void drawPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area);
} // namespace PanelPainting
