// The kit's drum pictures, drawn as vector shapes: a 70s kit with an orange wrap, a chrome
// snare, coated heads and bronze cymbals, seen from a little above, on a transparent ground.
// Only shapes whose geometry needs no trigonometry at run time are used (ellipses, Bézier
// curves, straight lines, fixed rotation matrices), so the pixels are the same everywhere.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kittool
{
class DrumPictures
{
public:
    enum class Kind
    {
        kick,
        snare,
        rackTom,
        floorTom,
        hiHat,
        crash,
        ride
    };

    /** The picture of one drum, size x size pixels, transparent around the drum. [any] */
    static juce::Image draw (Kind kind, int size);

private:
    static void drawKick (juce::Graphics&);
    static void drawShellDrum (juce::Graphics&, float cx, float top, float bottom, float rx, float ry,
                               bool chromeShell, int lugCount);
    static void drawSnare (juce::Graphics&);
    static void drawRackTom (juce::Graphics&);
    static void drawFloorTom (juce::Graphics&);
    static void drawHiHat (juce::Graphics&);
    static void drawCymbalOnStand (juce::Graphics&, float cx, float cy, float rx, float ry, float cosTilt,
                                   float sinTilt, float bellRadius, int rings);
    static void drawCymbal (juce::Graphics&, float cx, float cy, float rx, float ry, float bellRadius, int rings);
    static void drawStand (juce::Graphics&, float x, float top, float bottom, float legSpread);
};
} // namespace kittool
