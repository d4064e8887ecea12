// Draws the interface's icons as vector paths and writes them as PNG files.
//
//   vantrel_icon_painter <output folder>
//
// Every icon is a light glyph on a transparent background, drawn two to four
// times larger than the views show it: the views only ever reduce images.
// The output is committed in resources/; run the "vantrel_icons" target after
// changing a drawing here.
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <functional>
#include <iterator>

namespace
{
const juce::Colour glyph (0xFFEDEDED);        // light glyph colour
const juce::Colour productBlue (0xFF1674DA);  // blue of the "on" state
const juce::Colour blueHighlight (0xFF5BA1ED);

/** Strokes a path in unit coordinates (0..1) scaled to a square of side s. */
void strokeUnit (juce::Graphics& g, juce::Path p, float s, float width)
{
    p.applyTransform (juce::AffineTransform::scale (s));
    g.strokePath (p, juce::PathStrokeType (width * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillUnit (juce::Graphics& g, juce::Path p, float s)
{
    p.applyTransform (juce::AffineTransform::scale (s));
    g.fillPath (p);
}

/** A rounded line segment in unit coordinates. */
juce::Path line (float x1, float y1, float x2, float y2)
{
    juce::Path p;
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    return p;
}

// Cog: a toothed ring with a round hole.
void drawCog (juce::Graphics& g, float s)
{
    g.setColour (glyph);
    const int teeth = 8;
    const float cx = 0.5f, cy = 0.5f, outer = 0.46f, inner = 0.36f;
    juce::Path cog;
    for (int i = 0; i < teeth; ++i)
    {
        // Each tooth spans 40 % of its pitch, with slanted flanks.
        const float pitch = juce::MathConstants<float>::twoPi / (float) teeth;
        const float a0 = (float) i * pitch;
        const float pts[4][2] = { { a0 - 0.30f * pitch, inner }, { a0 - 0.17f * pitch, outer },
                                  { a0 + 0.17f * pitch, outer }, { a0 + 0.30f * pitch, inner } };
        for (int k = 0; k < 4; ++k)
        {
            const auto pt = juce::Point<float> (cx, cy).getPointOnCircumference (pts[k][1], pts[k][0]);
            if (i == 0 && k == 0)
                cog.startNewSubPath (pt);
            else
                cog.lineTo (pt);
        }
        // Arc of the root circle to the next tooth.
        const float from = a0 + 0.30f * pitch, to = a0 + 0.70f * pitch;
        for (int k = 1; k <= 6; ++k)
            cog.lineTo (juce::Point<float> (cx, cy).getPointOnCircumference (inner, from + (to - from) * (float) k / 6.0f));
    }
    cog.closeSubPath();
    cog.addEllipse (cx - 0.15f, cy - 0.15f, 0.30f, 0.30f);
    cog.setUsingNonZeroWinding (false);
    fillUnit (g, cog, s);
}

// Question mark in a ring.
void drawHelp (juce::Graphics& g, float s)
{
    g.setColour (glyph);
    juce::Path ring;
    ring.addEllipse (0.06f, 0.06f, 0.88f, 0.88f);
    strokeUnit (g, ring, s, 0.075f);

    juce::Path hook;
    hook.addCentredArc (0.5f, 0.38f, 0.14f, 0.13f, 0.0f, -1.35f, 1.6f, true);
    hook.quadraticTo (0.5f, 0.50f, 0.5f, 0.60f);
    strokeUnit (g, hook, s, 0.085f);

    juce::Path dot;
    dot.addEllipse (0.445f, 0.68f, 0.11f, 0.11f);
    fillUnit (g, dot, s);
}

// Five-pin DIN socket, the symbol of MIDI.
void drawMidi (juce::Graphics& g, float s)
{
    g.setColour (glyph);
    juce::Path ring;
    ring.addEllipse (0.06f, 0.06f, 0.88f, 0.88f);
    strokeUnit (g, ring, s, 0.075f);

    juce::Path pins;
    const float r = 0.27f, d = 0.11f;
    for (int i = 0; i < 5; ++i)
    {
        const float angle = juce::degreesToRadians (-90.0f + 45.0f * (float) i);
        const auto c = juce::Point<float> (0.5f, 0.5f).getPointOnCircumference (r, angle);
        pins.addEllipse (c.x - d / 2, c.y - d / 2, d, d);
    }
    pins.addRoundedRectangle (0.43f, 0.70f, 0.14f, 0.09f, 0.02f);
    fillUnit (g, pins, s);
}

// Three channel faders at different heights.
void drawMixerGlyph (juce::Graphics& g, float s, float inset)
{
    const float xs[3] = { 0.22f, 0.5f, 0.78f };
    const float caps[3] = { 0.62f, 0.32f, 0.50f };
    const float span = 1.0f - 2.0f * inset;
    for (int i = 0; i < 3; ++i)
    {
        const float x = inset + xs[i] * span;
        g.setColour (glyph.withAlpha (0.55f));
        strokeUnit (g, line (x, inset + 0.06f * span, x, inset + 0.94f * span), s, 0.075f * span);
        g.setColour (glyph);
        juce::Path cap;
        const float y = inset + caps[i] * span;
        cap.addRoundedRectangle (x - 0.12f * span, y - 0.08f * span, 0.24f * span, 0.16f * span, 0.04f * span);
        fillUnit (g, cap, s);
    }
}

void drawMixerIcon (juce::Graphics& g, float s) { drawMixerGlyph (g, s, 0.04f); }

// The master strip's picture: faders framed like a console panel.
void drawMaster (juce::Graphics& g, float s)
{
    juce::Path frame;
    frame.addRoundedRectangle (0.08f, 0.08f, 0.84f, 0.84f, 0.08f);
    g.setColour (glyph.withAlpha (0.12f));
    fillUnit (g, frame, s);
    g.setColour (glyph.withAlpha (0.8f));
    strokeUnit (g, frame, s, 0.03f);
    drawMixerGlyph (g, s, 0.18f);
}

// Power symbol: an open ring with a bar through its gap.
void drawPower (juce::Graphics& g, float s, juce::Colour c)
{
    g.setColour (c);
    juce::Path arc;
    arc.addCentredArc (0.5f, 0.54f, 0.34f, 0.34f, 0.0f, juce::degreesToRadians (35.0f),
                       juce::degreesToRadians (325.0f), true);
    strokeUnit (g, arc, s, 0.11f);
    strokeUnit (g, line (0.5f, 0.10f, 0.5f, 0.50f), s, 0.11f);
}

void drawPowerOff (juce::Graphics& g, float s) { drawPower (g, s, glyph); }

void drawPowerBlue (juce::Graphics& g, float s)
{
    // The product blue with a lighter core so the glyph reads on dark faces.
    juce::Image layer (juce::Image::ARGB, (int) s, (int) s, true);
    {
        juce::Graphics lg (layer);
        drawPower (lg, s, productBlue);
    }
    g.drawImageAt (layer, 0, 0);
    juce::Graphics::ScopedSaveState state (g);
    juce::Path arc;
    arc.addCentredArc (0.5f, 0.54f, 0.34f, 0.34f, 0.0f, juce::degreesToRadians (35.0f),
                       juce::degreesToRadians (325.0f), true);
    g.setColour (blueHighlight);
    strokeUnit (g, arc, s, 0.05f);
    strokeUnit (g, line (0.5f, 0.10f, 0.5f, 0.50f), s, 0.05f);
}

// Forward arrow of the pattern page.
void drawArrow (juce::Graphics& g, float s)
{
    g.setColour (glyph);
    strokeUnit (g, line (0.12f, 0.5f, 0.80f, 0.5f), s, 0.10f);
    juce::Path head;
    head.startNewSubPath (0.54f, 0.22f);
    head.lineTo (0.84f, 0.5f);
    head.lineTo (0.54f, 0.78f);
    strokeUnit (g, head, s, 0.10f);
}

// Arrow down into a tray.
void drawDownload (juce::Graphics& g, float s)
{
    g.setColour (glyph);
    strokeUnit (g, line (0.5f, 0.08f, 0.5f, 0.62f), s, 0.10f);
    juce::Path head;
    head.startNewSubPath (0.27f, 0.42f);
    head.lineTo (0.5f, 0.65f);
    head.lineTo (0.73f, 0.42f);
    strokeUnit (g, head, s, 0.10f);
    juce::Path tray;
    tray.startNewSubPath (0.10f, 0.66f);
    tray.lineTo (0.10f, 0.90f);
    tray.lineTo (0.90f, 0.90f);
    tray.lineTo (0.90f, 0.66f);
    strokeUnit (g, tray, s, 0.10f);
}

// A snare drum seen slightly from above, with two crossed sticks.
void drawDrum (juce::Graphics& g, float s)
{
    const float l = 0.14f, r = 0.86f, top = 0.42f, bottom = 0.78f, ry = 0.10f;

    juce::Path shell;
    shell.startNewSubPath (l, top);
    shell.lineTo (l, bottom);
    // Angles run clockwise from 12 o'clock: 3/2 pi down through pi is the front rim.
    shell.addCentredArc (0.5f, bottom, 0.5f - l, ry, 0.0f, 1.5f * juce::MathConstants<float>::pi,
                         juce::MathConstants<float>::halfPi, false);
    shell.lineTo (r, top);
    g.setColour (glyph.withAlpha (0.22f));
    juce::Path body (shell);
    body.closeSubPath();
    fillUnit (g, body, s);
    g.setColour (glyph);
    strokeUnit (g, shell, s, 0.035f);

    // Tension rods between the hoops.
    for (int i = 0; i < 5; ++i)
    {
        const float t = juce::MathConstants<float>::pi * (0.12f + 0.76f * (float) i / 4.0f);
        const float x = 0.5f - (0.5f - l) * std::cos (t);
        const float dy = ry * std::sin (t);
        strokeUnit (g, line (x, top + dy + 0.03f, x, bottom + dy - 0.03f), s, 0.022f);
    }

    juce::Path head;
    head.addEllipse (l, top - ry, r - l, 2.0f * ry);
    g.setColour (glyph.withAlpha (0.35f));
    fillUnit (g, head, s);
    g.setColour (glyph);
    strokeUnit (g, head, s, 0.035f);

    // Sticks crossing above the head.
    strokeUnit (g, line (0.22f, 0.08f, 0.62f, 0.34f), s, 0.04f);
    strokeUnit (g, line (0.80f, 0.06f, 0.40f, 0.34f), s, 0.04f);
    juce::Path tips;
    tips.addEllipse (0.19f, 0.05f, 0.06f, 0.06f);
    tips.addEllipse (0.77f, 0.03f, 0.06f, 0.06f);
    fillUnit (g, tips, s);
}

// A bass drum from the front: hoops, head and lugs.
void drawBassDrum (juce::Graphics& g, float s)
{
    juce::Path hoop;
    hoop.addEllipse (0.06f, 0.06f, 0.88f, 0.88f);
    g.setColour (glyph.withAlpha (0.18f));
    fillUnit (g, hoop, s);
    g.setColour (glyph);
    strokeUnit (g, hoop, s, 0.05f);

    juce::Path innerHoop;
    innerHoop.addEllipse (0.14f, 0.14f, 0.72f, 0.72f);
    strokeUnit (g, innerHoop, s, 0.02f);

    juce::Path lugs;
    for (int i = 0; i < 10; ++i)
    {
        const auto c = juce::Point<float> (0.5f, 0.5f).getPointOnCircumference (0.44f, juce::MathConstants<float>::twoPi * (float) i / 10.0f);
        lugs.addEllipse (c.x - 0.025f, c.y - 0.025f, 0.05f, 0.05f);
    }
    fillUnit (g, lugs, s);

    // Port hole and a small logo band.
    juce::Path port;
    port.addEllipse (0.58f, 0.58f, 0.14f, 0.14f);
    strokeUnit (g, port, s, 0.025f);
    g.setColour (glyph.withAlpha (0.7f));
    juce::Path band;
    band.addRoundedRectangle (0.30f, 0.36f, 0.40f, 0.12f, 0.04f);
    fillUnit (g, band, s);
}

struct Icon
{
    const char* fileName;
    int size;
    std::function<void (juce::Graphics&, float)> draw;
};

juce::Image paintIcon (const Icon& icon)
{
    juce::Image image (juce::Image::ARGB, icon.size, icon.size, true);
    juce::Graphics g (image);
    icon.draw (g, (float) icon.size);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    std::printf ("%s %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && ! (argc == 4 && juce::String (argv[2]) == "--sheet"))
    {
        std::fprintf (stderr, "usage: %s <output folder> [--sheet <preview.png>]\n", argv[0]);
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // Sizes: top-bar icons are shown at 20 to 28 px, power icons at 14 to 18 px,
    // the install dialog's drum at 100 px and the master picture at up to 79 px.
    const Icon icons[] = {
        { "drumicon.png", 256, drawDrum },
        { "cogIcon.png", 96, drawCog },
        { "Mixer1.png", 256, drawMaster },
        { "helpIcon.png", 96, drawHelp },
        { "midiicon.png", 96, drawMidi },
        { "mixericon.png", 96, drawMixerIcon },
        { "PowerIconBlue.png", 64, drawPowerBlue },
        { "PowerIconOff.png", 64, drawPowerOff },
        { "ArrowF.png", 96, drawArrow },
        { "DownloadIcon.png", 96, drawDownload },
        { "drumtest.png", 256, drawBassDrum },
    };

    bool ok = true;
    for (const auto& icon : icons)
        ok = writePng (paintIcon (icon), folder.getChildFile (icon.fileName)) && ok;

    if (argc == 4)
    {
        // Preview: every icon at full size and reduced to 24 px on the window background.
        const int cell = 272;
        juce::Image sheet (juce::Image::ARGB, cell * (int) std::size (icons), cell + 40, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xFF29292B));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        for (size_t i = 0; i < std::size (icons); ++i)
        {
            const auto image = paintIcon (icons[i]);
            const int x = (int) i * cell;
            g.drawImageAt (image, x + (cell - image.getWidth()) / 2, (cell - image.getHeight()) / 2);
            g.drawImageWithin (image, x + cell / 2 - 12, cell + 8, 24, 24, juce::RectanglePlacement::centred);
        }
        ok = writePng (sheet, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3])) && ok;
    }
    return ok ? 0 : 1;
}
