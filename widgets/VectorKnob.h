// The knob drawn in code: track, marks, value arc, body and pointer.
#pragma once

#include "Knob.h"

namespace KelvaneGUI::Widgets
{
/** A `Knob` that draws itself at any size (the geometry scales with the width).
    `arcMode` selects the value arc: 0 from the minimum end, 1 from the top centre
    (bipolar controls), 2 to the maximum end. [message] */
class VectorKnob : public Knob
{
public:
    VectorKnob();
    ~VectorKnob() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The value arc's start and end angles in degrees clockwise from 12 o'clock;
        false when no arc is drawn. [message] */
    bool getValueArc (float& fromDegrees, float& toDegrees);

    int arcMode = 0;
    bool isHovered = false;
    juce::Colour accentColour { 0xFF76A1EA };
};
} // namespace KelvaneGUI::Widgets
