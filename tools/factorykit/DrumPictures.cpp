/*
 * Draws each drum of the kit as a vector picture on a square transparent ARGB image, in a 100 by
 * 100 unit space scaled to the requested size. draw picks one routine per Kind. The drums with
 * shells share drawShellDrum, and the cymbals share drawCymbal and drawStand. Helpers in the
 * anonymous namespace supply Bézier ellipse halves, gradients lit from the upper left and chrome
 * parts. Every routine paints back to front, so the order of calls decides what covers what. The
 * geometry uses only constants, sqrt and hard-coded rotation cosines and sines.
 */
#include "DrumPictures.h"

#include <cmath>

namespace kittool
{
namespace
{
using juce::Colour;

// Palette: burnt-orange wrap, chrome, coated heads, bronze.
const Colour wrapDark (0xFF4A1A08), wrapMid (0xFFB5481C), wrapLight (0xFFF08A4B);
const Colour chromeDark (0xFF5A5D64), chromeMid (0xFFB4B8C0), chromeLight (0xFFF4F6F8);
const Colour headLight (0xFFF7F3EA), headDark (0xFFC9C0AF);
const Colour bronzeDark (0xFF7E5214), bronzeMid (0xFFCF9632), bronzeLight (0xFFF7D985);
const Colour outline (0xFF141414);

// Control-point distance of a quarter ellipse drawn as one cubic Bézier curve.
constexpr float kappa = 0.5522847498f;

/** Lower half of an ellipse, left end to right end, as two cubic curves. */
void lowerHalf (juce::Path& p, float cx, float cy, float rx, float ry)
{
    // Expects the path's current point to be the left end (cx - rx, cy), because it never moves
    // there itself. With y growing downward, the first curve ends at the front point (cx, cy + ry)
    // and the second at the right end (cx + rx, cy).
    p.cubicTo (cx - rx, cy + kappa * ry, cx - kappa * rx, cy + ry, cx, cy + ry);
    p.cubicTo (cx + kappa * rx, cy + ry, cx + rx, cy + kappa * ry, cx + rx, cy);
}

/** Upper half of an ellipse, right end to left end. */
void upperHalf (juce::Path& p, float cx, float cy, float rx, float ry)
{
    // Expects the current point at the right end (cx + rx, cy). It passes through the back point
    // (cx, cy - ry).
    p.cubicTo (cx + rx, cy - kappa * ry, cx + kappa * rx, cy - ry, cx, cy - ry);
    p.cubicTo (cx - kappa * rx, cy - ry, cx - rx, cy - kappa * ry, cx - rx, cy);
}

/** Side of a cylinder seen from above: top ellipse centre at `top`, bottom ellipse at `bottom`. */
juce::Path cylinder (float cx, float top, float bottom, float rx, float ry)
{
    // Traces the left side down, the front half of the bottom rim, the right side up, then the
    // back half of the top rim. The coated head painted later covers the front half of the top
    // ellipse.
    juce::Path p;
    p.startNewSubPath (cx - rx, top);
    p.lineTo (cx - rx, bottom);
    lowerHalf (p, cx, bottom, rx, ry);
    p.lineTo (cx + rx, top);
    upperHalf (p, cx, top, rx, ry);
    p.closeSubPath();
    return p;
}

// Left open, so that stroking draws only the front arc. It is used for hoops and the snare bead.
juce::Path lowerArc (float cx, float cy, float rx, float ry)
{
    juce::Path p;
    p.startNewSubPath (cx - rx, cy);
    lowerHalf (p, cx, cy, rx, ry);
    return p;
}

/** Light from the upper left: a bright band a fifth of the way across a round surface. */
juce::ColourGradient acrossGradient (float x0, float x1, float y, Colour dark, Colour mid, Colour light)
{
    // Both ends sit at the same y, so the colour changes only with x. For x0 = 7 and x1 = 93 the
    // highlight falls at 7 + 0.2 × 86 = 24.2, and the right edge ends darker than the left.
    juce::ColourGradient g (dark, x0, y, dark.darker (0.3f), x1, y, false);
    g.addColour (0.2, light);
    g.addColour (0.45, mid);
    g.addColour (0.8, mid.interpolatedWith (dark, 0.6f));
    return g;
}

// Three strokes: a dark one 0.8 wider as the outline, the mid body, then a thin highlight. The
// highlight shifts only in x, so it lies on the left edge of a vertical line but merely slides
// along a horizontal one.
void chromeLine (juce::Graphics& g, float x0, float y0, float x1, float y1, float width)
{
    g.setColour (chromeDark);
    g.drawLine (x0, y0, x1, y1, width + 0.8f);
    g.setColour (chromeMid);
    g.drawLine (x0, y0, x1, y1, width);
    g.setColour (chromeLight.withAlpha (0.7f));
    g.drawLine (x0 - width * 0.2f, y0, x1 - width * 0.2f, y1, width * 0.35f);
}

void chromeBlock (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setGradientFill (acrossGradient (r.getX(), r.getRight(), r.getY(), chromeDark, chromeMid, chromeLight));
    g.fillRoundedRectangle (r, corner);
    g.setColour (outline.withAlpha (0.6f));
    g.drawRoundedRectangle (r, corner, 0.5f);
}

// The radial gradient fades to transparent at radius rx around (cx, cy). Filling it into an
// ellipse only ry high cuts it off sharply above and below, which gives a flat floor shadow.
void dropShadow (juce::Graphics& g, float cx, float cy, float rx, float ry)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), cx, cy,
                                             juce::Colours::transparentBlack, cx + rx, cy, true));
    g.fillEllipse (cx - rx, cy - ry, 2 * rx, 2 * ry);
}
} // namespace

juce::Image DrumPictures::draw (Kind kind, int size)
{
    // The final true clears the image, so everything outside the drum stays transparent.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Every routine draws in 0..100 units. A size of 100 maps one unit to one pixel, and 200 maps
    // it to two.
    g.addTransform (juce::AffineTransform::scale ((float) size / 100.0f));

    switch (kind)
    {
        case Kind::kick:     drawKick (g); break;
        case Kind::snare:    drawSnare (g); break;
        case Kind::rackTom:  drawRackTom (g); break;
        case Kind::floorTom: drawFloorTom (g); break;
        case Kind::hiHat:    drawHiHat (g); break;
        // The stand is drawn before the cymbal, so the cymbal covers the top of its tube.
        case Kind::crash:
            drawStand (g, 50.0f, 36.0f, 88.0f, 30.0f);
            drawCymbalOnStand (g, 50.0f, 34.0f, 45.0f, 11.0f, 0.9781476f, -0.2079117f, 8.5f, 3);   // tilted 12 degrees
            break;
        case Kind::ride:
            drawStand (g, 50.0f, 38.0f, 88.0f, 30.0f);
            drawCymbalOnStand (g, 50.0f, 36.0f, 47.0f, 12.5f, 0.9945219f, 0.1045285f, 13.0f, 6);   // tilted 6 degrees
            break;
    }
    // A Kind outside the enum matches no case and yields a fully transparent image.
    return image;
}

void DrumPictures::drawKick (juce::Graphics& g)
{
    const float cx = 50.0f, cy = 48.0f, r = 44.0f;

    // Drawn first so everything covers it. Its centre y of 93 sits just below the hoop's bottom at
    // cy + r = 92.
    dropShadow (g, 50.0f, 93.0f, 44.0f, 6.0f);

    // Spurs.
    chromeLine (g, 24.0f, 76.0f, 10.0f, 96.0f, 2.0f);
    chromeLine (g, 76.0f, 76.0f, 90.0f, 96.0f, 2.0f);

    // Wooden hoop with the wrap inlay.
    juce::ColourGradient hoop (wrapLight, cx - r, cy - r, wrapDark, cx + r, cy + r, false);
    hoop.addColour (0.5, wrapMid);
    g.setGradientFill (hoop);
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
    g.setColour (outline.withAlpha (0.8f));
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 0.8f);

    // Claws and rods around the hoop, every 45 degrees.
    const float c45 = 0.70710678f;
    const float dirs[8][2] = { { 1, 0 }, { c45, c45 }, { 0, 1 }, { -c45, c45 }, { -1, 0 }, { -c45, -c45 }, { 0, -1 }, { c45, -c45 } };
    for (auto& d : dirs)
    {
        // Claws sit 3 units inside the hoop's edge. For direction (c45, c45): x = 50 + 0.7071 × 41
        // ≈ 79.0 and y = 48 + 29.0 = 77.0.
        const float x = cx + d[0] * (r - 3.0f), y = cy + d[1] * (r - 3.0f);
        chromeBlock (g, { x - 2.6f, y - 2.6f, 5.2f, 5.2f }, 1.2f);
    }

    // Front head with a 70s emblem of concentric rings.
    const float hr = r - 7.0f;
    // A radial gradient centred up and to the left of the head's middle, so the bright spot is off
    // centre.
    juce::ColourGradient head (headLight, cx - hr * 0.35f, cy - hr * 0.35f, headDark, cx + hr, cy + hr, true);
    g.setGradientFill (head);
    g.fillEllipse (cx - hr, cy - hr, 2 * hr, 2 * hr);
    g.setColour (outline.withAlpha (0.5f));
    g.drawEllipse (cx - hr, cy - hr, 2 * hr, 2 * hr, 0.8f);

    const struct { float radius; Colour colour; } rings[] = {
        { 19.0f, Colour (0xFF6B2410) }, { 15.5f, wrapMid }, { 12.0f, Colour (0xFFE8893A) }, { 8.5f, Colour (0xFFF2C25A) }, { 5.0f, headLight }
    };
    // The rings run largest first, so each smaller disc covers the middle of the one before it.
    // All are centred 4 units above the head's centre.
    for (auto& ring : rings)
    {
        g.setColour (ring.colour);
        g.fillEllipse (cx - ring.radius, cy - 4.0f - ring.radius, 2 * ring.radius, 2 * ring.radius);
    }

    // Port hole.
    const float px = cx + 21.0f, py = cy + 21.0f, pr = 5.5f;
    g.setColour (Colour (0xFF101010));
    g.fillEllipse (px - pr, py - pr, 2 * pr, 2 * pr);
    g.setColour (chromeMid);
    g.drawEllipse (px - pr, py - pr, 2 * pr, 2 * pr, 1.1f);
}

void DrumPictures::drawShellDrum (juce::Graphics& g, float cx, float top, float bottom, float rx, float ry,
                                  bool chromeShell, int lugCount)
{
    // Placed just below the bottom rim and 15% wider than the shell, so it shows around the drum's
    // base.
    dropShadow (g, cx, bottom + ry * 0.9f, rx * 1.15f, ry * 0.7f);

    // Shell.
    if (chromeShell)
        g.setGradientFill (acrossGradient (cx - rx, cx + rx, top, chromeDark, chromeMid, chromeLight));
    else
        g.setGradientFill (acrossGradient (cx - rx, cx + rx, top, wrapDark, wrapMid, wrapLight));
    g.fillPath (cylinder (cx, top, bottom, rx, ry));

    if (chromeShell)
    {
        // The bead round the middle of a metal snare shell.
        g.setColour (chromeDark.withAlpha (0.7f));
        // Stroked as an open front arc at mid height, so the bead bends with the shell's
        // curvature.
        g.strokePath (lowerArc (cx, (top + bottom) * 0.5f, rx, ry), juce::PathStrokeType (1.2f));
    }

    // Lugs and tension rods on the visible front of the shell; u is the position across
    // the drum (-1 left edge, 1 right edge), s = sqrt (1 - u^2) how far the point stands forward.
    const float fourLugs[] = { -0.8f, -0.3f, 0.3f, 0.8f };
    const float fiveLugs[] = { -0.87f, -0.5f, 0.0f, 0.5f, 0.87f };
    // A count of 5 takes the five positions, and any other value the four.
    const float* lugs = lugCount == 5 ? fiveLugs : fourLugs;
    const float height = bottom - top;
    for (int i = 0; i < lugCount; ++i)
    {
        const float u = lugs[i];
        // For u = 0 on the snare (top 38, bottom 62, ry 18): s = 1, yTop = 56, yBottom = 80,
        // lugTop = 56 + 0.28 × 24 = 62.72, lugBottom = 73.28, and the block is 2 + 3.2 = 5.2 wide.
        // Lugs nearer the edges sit higher and are narrower.
        const float s = std::sqrt (1.0f - u * u);
        const float x = cx + u * rx;
        const float w = 2.0f + 3.2f * s;
        const float yTop = top + s * ry, yBottom = bottom + s * ry;
        const float lugTop = yTop + height * 0.28f, lugBottom = yBottom - height * 0.28f;
        chromeLine (g, x, yTop, x, lugTop, 0.9f);
        chromeLine (g, x, lugBottom, x, yBottom, 0.9f);
        // A corner of 0.45 w, against a half-width of 0.5 w, makes the lug ends almost round.
        chromeBlock (g, { x - w * 0.5f, lugTop, w, lugBottom - lugTop }, w * 0.45f);
    }

    // Bottom hoop.
    g.setColour (chromeDark);
    g.strokePath (lowerArc (cx, bottom, rx, ry), juce::PathStrokeType (3.0f));
    g.setColour (chromeMid);
    // The lighter stroke is raised 0.6 over the dark one, so the hoop shows a lit upper edge.
    g.strokePath (lowerArc (cx, bottom - 0.6f, rx, ry), juce::PathStrokeType (1.4f));

    // Coated head.
    juce::ColourGradient head (headLight, cx - rx * 0.3f, top - ry * 0.4f, headDark, cx + rx, top + ry, true);
    g.setGradientFill (head);
    // Drawn after the shell and lugs so it covers the shell's top opening and the rods' upper
    // ends.
    g.fillEllipse (cx - rx, top - ry, 2 * rx, 2 * ry);
    g.setColour (headDark.withAlpha (0.5f));
    g.drawEllipse (cx - rx * 0.88f, top - ry * 0.82f, 2 * rx * 0.88f, 2 * ry * 0.82f, 0.6f);

    // Top hoop.
    g.setColour (chromeDark);
    // The hoop comes last so it covers the head's edge. The light ellipse raised by 0.5 gives it a
    // top highlight.
    g.drawEllipse (cx - rx, top - ry, 2 * rx, 2 * ry, 2.8f);
    g.setColour (chromeLight);
    g.drawEllipse (cx - rx, top - ry - 0.5f, 2 * rx, 2 * ry, 1.0f);
}

void DrumPictures::drawSnare (juce::Graphics& g)
{
    drawShellDrum (g, 50.0f, 38.0f, 62.0f, 43.0f, 18.0f, true, 5);

    // Strainer with its throw-off lever on the right.
    chromeBlock (g, { 76.0f, 50.0f, 6.0f, 14.0f }, 1.5f);
    g.setColour (outline);
    g.drawLine (79.0f, 52.0f, 86.0f, 46.0f, 1.8f);
    g.setColour (chromeLight);
    g.drawLine (79.0f, 52.0f, 86.0f, 46.0f, 0.9f);
}

void DrumPictures::drawRackTom (juce::Graphics& g)
{
    // Mount arm behind the shell.
    chromeLine (g, 66.0f, 40.0f, 84.0f, 6.0f, 3.0f);
    chromeBlock (g, { 60.0f, 38.0f, 10.0f, 8.0f }, 1.5f);

    drawShellDrum (g, 48.0f, 34.0f, 68.0f, 40.0f, 16.0f, false, 4);
}

void DrumPictures::drawFloorTom (juce::Graphics& g)
{
    // Legs: one behind, two in front (drawn after the shell).
    chromeLine (g, 54.0f, 60.0f, 58.0f, 90.0f, 1.8f);

    // The shell goes between the legs: the leg drawn before it is covered and reads as the back
    // leg, and the brackets and legs drawn after it stand in front.
    drawShellDrum (g, 50.0f, 22.0f, 70.0f, 35.0f, 14.0f, false, 4);

    chromeBlock (g, { 13.0f, 42.0f, 5.0f, 7.0f }, 1.0f);
    chromeBlock (g, { 82.0f, 42.0f, 5.0f, 7.0f }, 1.0f);
    chromeLine (g, 15.5f, 48.0f, 12.0f, 95.0f, 2.0f);
    chromeLine (g, 84.5f, 48.0f, 88.0f, 95.0f, 2.0f);
    g.setColour (outline);
    g.fillRoundedRectangle (10.0f, 93.0f, 4.5f, 4.0f, 1.0f);
    g.fillRoundedRectangle (85.5f, 93.0f, 4.5f, 4.0f, 1.0f);
}

void DrumPictures::drawStand (juce::Graphics& g, float x, float top, float bottom, float legSpread)
{
    // Painting order is shadow, back leg, tube, then front legs, so the front legs cross over the
    // tube. The hub sits 16 units above the feet, and the tube stops 10 units above them.
    dropShadow (g, x, bottom + 2.0f, legSpread + 6.0f, 4.0f);
    const float hub = bottom - 16.0f;
    chromeLine (g, x, hub, x + 4.0f, bottom - 2.0f, 1.4f);             // back leg
    chromeLine (g, x, top, x, bottom - 10.0f, 2.4f);                   // tube
    chromeLine (g, x, hub, x - legSpread, bottom, 1.8f);               // front legs
    chromeLine (g, x, hub, x + legSpread, bottom, 1.8f);
    chromeBlock (g, { x - 2.5f, hub - 3.0f, 5.0f, 6.0f }, 1.0f);
    chromeBlock (g, { x - 2.2f, (top + hub) * 0.5f, 4.4f, 5.0f }, 1.0f);   // height clamp
}

void DrumPictures::drawCymbal (juce::Graphics& g, float cx, float cy, float rx, float ry, float bellRadius, int rings)
{
    // Body: bronze lit from the upper left, lathe rings, a darker rim.
    g.setGradientFill (acrossGradient (cx - rx, cx + rx, cy, bronzeDark, bronzeMid, bronzeLight));
    g.fillEllipse (cx - rx, cy - ry, 2 * rx, 2 * ry);
    // A second, transparent-edged radial gradient layered over the body to add a soft sheen at the
    // upper left.
    juce::ColourGradient sheen (bronzeLight.withAlpha (0.55f), cx - rx * 0.3f, cy - ry * 0.3f,
                                bronzeLight.withAlpha (0.0f), cx + rx * 0.5f, cy, true);
    g.setGradientFill (sheen);
    g.fillEllipse (cx - rx, cy - ry, 2 * rx, 2 * ry);

    g.setColour (bronzeDark.withAlpha (0.35f));
    for (int i = 1; i <= rings; ++i)
    {
        // Ring scales run from near the rim down to 1 - 0.75 × rings / (rings + 1). For rings = 3
        // they are 0.8125, 0.625 and 0.4375, so no ring drops below a quarter of the radius.
        const float f = 1.0f - (float) i / (float) (rings + 1) * 0.75f;
        g.drawEllipse (cx - rx * f, cy - ry * f, 2 * rx * f, 2 * ry * f, 0.45f);
    }
    g.setColour (bronzeDark);
    g.drawEllipse (cx - rx, cy - ry, 2 * rx, 2 * ry, 0.9f);

    // Bell: a dome on the centre.
    const float by = ry / rx * bellRadius;
    juce::Path bell;
    bell.startNewSubPath (cx - bellRadius, cy);
    lowerHalf (bell, cx, cy, bellRadius, by);
    upperHalf (bell, cx, cy, bellRadius, bellRadius * 0.62f);
    bell.closeSubPath();
    juce::ColourGradient bellFill (bronzeLight, cx - bellRadius * 0.4f, cy - bellRadius * 0.4f,
                                   bronzeDark, cx + bellRadius, cy, true);
    bellFill.addColour (0.5, bronzeMid);
    g.setGradientFill (bellFill);
    g.fillPath (bell);
    g.setColour (bronzeDark);
    g.strokePath (bell, juce::PathStrokeType (0.6f));
}

void DrumPictures::drawCymbalOnStand (juce::Graphics& g, float cx, float cy, float rx, float ry,
                                      float cosTilt, float sinTilt, float bellRadius, int rings)
{
    // Restores the graphics state when the function returns, so the rotation added below does not
    // carry into any later drawing on g.
    juce::Graphics::ScopedSaveState state (g);
    // Rotation about the cymbal's centre, from a fixed cosine and sine.
    g.addTransform (juce::AffineTransform (cosTilt, -sinTilt, cx - cosTilt * cx + sinTilt * cy,
                                           sinTilt, cosTilt, cy - sinTilt * cx - cosTilt * cy));
    drawCymbal (g, cx, cy, rx, ry, bellRadius, rings);

    // Felt and wing nut on top.
    const float top = cy - bellRadius * 0.62f;
    g.setColour (Colour (0xFF2A2A2A));
    g.fillRoundedRectangle (cx - 2.2f, top - 3.0f, 4.4f, 3.2f, 0.8f);
    chromeBlock (g, { cx - 4.0f, top - 5.5f, 8.0f, 2.6f }, 1.0f);
}

void DrumPictures::drawHiHat (juce::Graphics& g)
{
    drawStand (g, 50.0f, 20.0f, 92.0f, 28.0f);

    // Pedal.
    g.setColour (Colour (0xFF2B2B2B));
    g.fillRoundedRectangle (44.0f, 84.0f, 12.0f, 10.0f, 2.0f);
    g.setColour (chromeMid);
    g.drawRoundedRectangle (44.0f, 84.0f, 12.0f, 10.0f, 2.0f, 0.8f);

    // Bottom cymbal, then the top one closing on it.
    drawCymbal (g, 50.0f, 40.0f, 40.0f, 7.5f, 9.0f, 3);
    drawCymbal (g, 50.0f, 32.0f, 40.0f, 7.5f, 9.0f, 3);

    // Pull rod and clutch above the top cymbal.
    chromeLine (g, 50.0f, 8.0f, 50.0f, 27.0f, 1.2f);
    chromeBlock (g, { 46.5f, 19.0f, 7.0f, 5.0f }, 1.2f);
}
} // namespace kittool
