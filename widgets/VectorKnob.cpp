/*
 * Draws a rotary knob from paths scaled to the component's width. The slider's proportion p in [0,
 * 1] maps to the angle p*254-127 degrees, a sweep from -127 to +127 around 12 o'clock. getValueArc
 * turns that angle into arc endpoints per arcMode, and paint strokes that arc inside the track.
 * Hover only sets a flag that brightens the base colour on the next repaint.
 */
#include "VectorKnob.h"

namespace KelvaneGUI::Widgets
{
namespace
{
juce::Path arc (float cx, float cy, float rx, float ry, float fromDegrees, float toDegrees)
{
    juce::Path p;
    p.addCentredArc (cx, cy, rx, ry, 0.0f, juce::degreesToRadians (fromDegrees), juce::degreesToRadians (toDegrees),
                     true);
    return p;
}
} // namespace

VectorKnob::VectorKnob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

VectorKnob::~VectorKnob() = default;

void VectorKnob::mouseEnter (const juce::MouseEvent& e)
{
    // Forwarding to Knob first keeps its own hover handling; the flag then drives the brighter
    // base on repaint.
    Knob::mouseEnter (e);
    isHovered = true;
    repaint();
}

void VectorKnob::mouseExit (const juce::MouseEvent& e)
{
    Knob::mouseExit (e);
    isHovered = false;
    repaint();
}

bool VectorKnob::getValueArc (float& fromDegrees, float& toDegrees)
{
    const float p = (float) valueToProportionOfLength (getValue());
    // For example, p = 0.25 gives a = -63.5 degrees and p = 0.5 gives 0, straight up.
    const float a = p * 254.0f - 127.0f;

    switch (arcMode)
    {
        case 1:
            // Bipolar: the arc runs from the pointer up to 0 or from 0 to the pointer; exactly at
            // the centre there is no arc, hence false.
            if (p < 0.5f)      { fromDegrees = a; toDegrees = 0.0f; return true; }
            if (p > 0.5f)      { fromDegrees = 0.0f; toDegrees = a; return true; }
            return false;
        case 2:
            fromDegrees = a; toDegrees = 127.0f;
            return true;
        default:
            fromDegrees = -127.0f; toDegrees = a;
            return true;
    }
}

void VectorKnob::paint (juce::Graphics& g)
{
    // Geometry of a 100-unit design scaled to the width:
    //        o          top mark in the 20 degree gap of the track
    //    o /   \ o      end marks 10 degrees beyond the track's ends (+-137)
    //     | ( ) |       body, inset 14 units from the ring
    //                   pointer dot, top at 28 units, rotated to the value
    const float w = (float) getWidth();
    const float s = juce::jmax ((w - 4.0f) / 100.0f, 0.0f); // under 4 px wide the scale would turn negative
    const float H = (float) juce::jmax (getHeight(), 4);
    // m is truncated to whole pixels while d keeps the fractional scale; at w = 104, s = 1, so m =
    // 8 and the dots are 8 px.
    const int m = (int) (8.0f * s);
    const float d = 8.0f * s;

    const juce::Rectangle<float> ring ((float) m, (float) m, juce::jmax (w - 2.0f * (float) m, 0.0f),
                                       juce::jmax (H - 2.0f * (float) m - 4.0f, 0.0f));
    const float cx = ring.getCentreX(), cy = ring.getCentreY();
    const float rx = ring.getWidth() * 0.5f, ry = ring.getHeight() * 0.5f;

    auto base = juce::Colour (0xFF585858);
    if (isHovered)
        base = base.withMultipliedBrightness (1.4f);

    const juce::PathStrokeType stroke (3.0f * s);

    g.setColour (base);
    g.strokePath (arc (cx, cy, rx, ry, -127.0f, -10.0f), stroke);
    g.strokePath (arc (cx, cy, rx, ry, 10.0f, 127.0f), stroke);

    juce::Path mark;
    mark.addEllipse (cx - d * 0.5f, 4.0f * s, d, d);
    g.fillPath (mark);
    // The mark is rotated -137 degrees to the minimum end, then +274 from there to reach +137, the
    // maximum end.
    mark.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (-137.0f), cx, cy));
    g.fillPath (mark);
    mark.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (274.0f), cx, cy));
    g.fillPath (mark);

    // The pointer uses the same angle mapping as getValueArc.
    const float p = (float) valueToProportionOfLength (getValue());
    const float a = p * 254.0f - 127.0f;

    float from = 0.0f, to = 0.0f;
    if (getValueArc (from, to))
    {
        g.setColour (accentColour);
        // The value arc sits one dot diameter inside the track.
        g.strokePath (arc (cx, cy, juce::jmax (rx - d, 0.0f), juce::jmax (ry - d, 0.0f), from, to), stroke);
    }

    g.setColour (base.withAlpha (0.94f));
    g.fillEllipse (ring.getX() + 14.0f * s, ring.getY() + 14.0f * s, juce::jmax (ring.getWidth() - 28.0f * s, 0.0f),
                   juce::jmax (ring.getHeight() - 28.0f * s, 0.0f));

    juce::Path pointer;
    pointer.addEllipse (cx - d * 0.5f, 28.0f * s, d, d);
    pointer.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (a), cx, cy));
    g.setColour (accentColour);
    g.fillPath (pointer);
}
} // namespace KelvaneGUI::Widgets
