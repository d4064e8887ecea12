/*
 * Implements NativeTheme, a dark look-and-feel on LookAndFeel_V4. Its constructor registers
 * framework colours and the theme's own colour table, and its overrides paint buttons, tick boxes,
 * alerts, progress bars, editors, menus, combo boxes, labels, title bars and property panels.
 * File-local pieces are shared across them: the grey or blue three-tone palette, the menu fill and
 * outline, and the themeColours table, which feeds both setColours and findThemeColour's fallback.
 * drawButtonFromRect is the raised face reused by text buttons and combo boxes, and
 * drawPopupMenuBackground also frames alerts.
 */
#include "NativeTheme.h"

#include <cmath>

namespace NativeGUI
{
namespace
{
// The three tones of a raised face: the highlight shows along the top edge, the shadow along the
// bottom and the face over the rest.
struct Palette
{
    juce::Colour face, shadow, highlight;
};

// Blue marks the on or ticked state; every other state is grey.
Palette paletteFor (bool blue)
{
    if (blue)
        return { juce::Colour (NativeTheme::blueFace), juce::Colour (NativeTheme::blueShadow),
                 juce::Colour (NativeTheme::blueHighlight) };
    return { juce::Colour (NativeTheme::greyFace), juce::Colour (NativeTheme::greyShadow),
             juce::Colour (NativeTheme::greyHighlight) };
}

/** Rectangle with negative sizes clamped to 0. */
juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    // For example, a 3 px wide rectangle inset by 2 px on each side asks for width -1 and gets 0.
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

// menuFill and menuOutline are shared by list boxes, popup menus, alert windows, progress bars and
// level meters.
const juce::Colour menuFill (0xFF393939);
const juce::Colour menuOutline (0xFF474747);
const juce::Colour arrowColour (0xFFE6E6E6);

struct ThemeColour
{
    NativeTheme::ColourIds id;
    juce::uint32 argb;
};

// One table serves both setColours and findThemeColour, so the registered colours and the fallback
// defaults cannot drift apart.
const ThemeColour themeColours[] = {
    { NativeTheme::accentColourId, 0xFF76A1EA },
    { NativeTheme::blueFaceColourId, NativeTheme::blueFace },
    { NativeTheme::errorTextColourId, 0xFFFF8A80 },
    { NativeTheme::messageBackgroundColourId, 0xFF393939 },
    { NativeTheme::messageOutlineColourId, 0xFF474747 },
    { NativeTheme::mainBackgroundColourId, 0xFF121212 },
    { NativeTheme::pageColourId, 0xFF0E0E0E },
    { NativeTheme::panelColourId, 0xFF151514 },
    { NativeTheme::wellColourId, 0xFF0D0D0D },
    { NativeTheme::wellOutlineColourId, 0xFF565656 },
    { NativeTheme::padColourId, 0xFF2B2B2B },
    { NativeTheme::padOutlineColourId, 0xFF626262 },
    { NativeTheme::stripColourId, 0xFF303030 },
    { NativeTheme::stripBoxColourId, 0xFF171717 },
    { NativeTheme::soloOnColourId, 0xFFB89D5E },
    { NativeTheme::muteOnColourId, 0xFF804242 },
    { NativeTheme::faderScaleColourId, 0xFF6A6A6A },
    { NativeTheme::faderTrackColourId, 0xFF161616 },
    { NativeTheme::faderCapShadowColourId, 0x2D000000 },
    { NativeTheme::faderCapColourId, 0xFF8E8A8A },
    { NativeTheme::faderCapGripColourId, 0xFFADAAAA },
    { NativeTheme::faderCapLineColourId, 0xFF4D6081 },
};
} // namespace

// If any component in the parent chain, or its look-and-feel, specifies the id, the lookup goes to
// findColour with inheritance. A component under NativeTheme always takes that branch, since the
// constructor registers every table id. The table is reached only under another look-and-feel, and
// an id missing from it asserts in debug builds and yields a default-constructed colour.
juce::Colour NativeTheme::findThemeColour (const juce::Component& component, ColourIds id)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->isColourSpecified (id) || c->getLookAndFeel().isColourSpecified (id))
            return component.findColour (id, true);

    for (const auto& t : themeColours)
        if (t.id == id)
            return juce::Colour (t.argb);
    jassertfalse;
    return {};
}

//==============================================================================
NativeTheme::LookAndFeel_V4_DocumentWindowButton::LookAndFeel_V4_DocumentWindowButton (const juce::String& name,
                                                                                      juce::Colour c,
                                                                                      const juce::Path& normal,
                                                                                      const juce::Path& toggled)
    : juce::Button (name), colour (c), normalShape (normal), toggledShape (toggled)
{
}

NativeTheme::LookAndFeel_V4_DocumentWindowButton::~LookAndFeel_V4_DocumentWindowButton() = default;

// Pressed or disabled buttons stay at 0.6 alpha even while hovered. The shape keeps its
// proportions and is fitted into a square of the button's height, centred and inset 30% per side:
// a 20 px tall button draws into an 8×8 square.
void NativeTheme::LookAndFeel_V4_DocumentWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // No background; the shape in translucent white, brighter while hovered.
    float alpha = highlighted ? 0.999f : 0.6f;
    if (! isEnabled() || down)
        alpha = 0.6f;
    g.setColour (juce::Colours::white.withAlpha (alpha));

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    const int side = getHeight();
    const auto square = juce::Rectangle<int> (side, side).withCentre (getLocalBounds().getCentre());
    const auto target = square.toFloat().reduced ((float) side * 0.3f);
    if (! shape.isEmpty() && ! target.isEmpty())
        g.fillPath (shape, shape.getTransformToScaleToFit (target, true));
}

//==============================================================================
NativeTheme::NativeTheme()
{
    setColours();
}

NativeTheme::~NativeTheme() = default;

// Theme table entries are applied last, so an id that also appears above takes the table's value.
void NativeTheme::setColours()
{
    const auto grey112 = juce::Colour::fromRGB (112, 112, 112);
    setColour (juce::ScrollBar::thumbColourId, grey112);
    setColour (juce::ScrollBar::trackColourId, grey112.darker (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white.withAlpha (0.5f));
    setColour (juce::ToggleButton::tickColourId, juce::Colours::aliceblue);
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::AlertWindow::textColourId, juce::Colours::white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF1674DA));
    setColour (juce::PopupMenu::textColourId, juce::Colours::white.withAlpha (0.8f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white.withAlpha (0.8f));
    setColour (juce::ListBox::backgroundColourId, menuFill);
    setColour (juce::ListBox::outlineColourId, menuOutline);
    setColour (juce::ListBox::textColourId, juce::Colour (0xFFE6E6E6));
    setColour (juce::Slider::backgroundColourId, juce::Colours::black.withAlpha (0.1f));
    setColour (juce::Slider::trackColourId, juce::Colours::grey.darker (0.4f));
    setColour (juce::Slider::thumbColourId, juce::Colours::grey.brighter (0.4f));
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xFF29292B));

    for (const auto& t : themeColours)
        setColour (t.id, juce::Colour (t.argb));
}

int NativeTheme::getDefaultScrollbarWidth()
{
    return 8;
}

//==============================================================================
void NativeTheme::drawButtonFromRect (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool, bool)
{
    // A face with a half-pixel highlight along its top and a one-pixel shadow along
    // its bottom: highlight, then shadow 1 px lower, then face 0.5 px lower.
    const auto palette = paletteFor (on);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // on selects the blue palette, and the last two flags are ignored. The drop shadow follows the
    // face inset by 1 px, and the face is 2 px shorter than r to leave room for the shadow layer
    // under it.
    juce::Path shadowShape;
    shadowShape.addRoundedRectangle (clampedRect (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), 4.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.25f), 1, {}).drawForPath (g, shadowShape);

    const auto face = clampedRect (x, y, w, h - 2.0f);
    g.setColour (palette.highlight);
    g.fillRoundedRectangle (face, 4.0f);
    g.setColour (palette.shadow);
    g.fillRoundedRectangle (face.translated (0.0f, 1.0f), 4.0f);
    g.setColour (palette.face);
    g.fillRoundedRectangle (face.translated (0.0f, 0.5f), 4.0f);
}

void NativeTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // Every text button looks the same whatever its colour, hover or press state.
    drawButtonFromRect (g, button.getLocalBounds().toFloat(), false, false, false);
}

void NativeTheme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (juce::Colours::white.withAlpha (0.8f));

    // For an 80×24 button with a 14 px font: yIndent 4, corner size 12, side indents min(8, 2 + 6)
    // = 8, so the text gets 64 px of width from y = 3, 16 px tall, in up to two lines. A side
    // joined to a neighbour quarters the corner share instead of halving it.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // A button too narrow for both indents draws no text.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, (int) ((float) yIndent * 0.83f), textWidth,
                          button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void NativeTheme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // A 16 px tall toggle uses a 12 pt font and a 13.2 px tick box centred at y = 1.4, and its
    // text starts 23 px from the left.
    const float fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    const float tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    // White text, also while disabled.
    g.setColour (juce::Colours::white);
    g.setFont (fontSize);
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

void NativeTheme::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float, bool ticked,
                               bool, bool, bool)
{
    // A round box: a raised disc, blue with a white dot when ticked. Only the width sizes it.
    const auto palette = paletteFor (ticked);
    // The disc has diameter w − 4 at (x + 2, y + 2), so a width of 13.2 gives 9.2. The face inset
    // by half a pixel leaves a thin gradient rim. The dot sits 3.5 px inside the disc with
    // diameter d − 7, so boxes narrower than 11 px show no dot.
    const float d = w - 4.0f;
    const auto outer = clampedRect (x + 2.0f, y + 2.0f, d, d);

    juce::Path disc;
    disc.addEllipse (outer);
    juce::DropShadow (juce::Colours::black.withAlpha (0.05255f), 2, {}).drawForPath (g, disc);

    // The gradient runs from the highlight at the disc's top to the shadow at its centre; below
    // the centre the shadow colour continues.
    g.setGradientFill (juce::ColourGradient (palette.highlight, outer.getCentreX(), outer.getY(), palette.shadow,
                                             outer.getCentreX(), outer.getCentreY(), false));
    g.fillEllipse (outer);

    g.setColour (palette.face);
    g.fillEllipse (clampedRect (x + 2.5f, y + 2.5f, d - 1.0f, d - 1.0f));

    if (ticked)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillEllipse (clampedRect (x + 5.5f, y + 5.5f, d - 7.0f, d - 7.0f));
    }
}

//==============================================================================
void NativeTheme::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    const int w = alert.getWidth(), h = alert.getHeight();
    // The window body reuses the popup-menu background, so alerts get the same fill and outline.
    drawPopupMenuBackground (g, w, h);

    // An 18 px dark title strip, inset 2 px, carries the window name.
    const auto titleStrip = clampedRect (2.0f, 2.0f, (float) w - 4.0f, 18.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (titleStrip, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText (alert.getName(), titleStrip, juce::Justification::centred, true);

    // Icon at the top right.
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // The icon square is 26 px, ending 9 px from the right edge, 24 px down. Warnings get a
        // triangle with a lowered "!", and other types get a disc with "?" for questions and "i"
        // for the rest.
        const juce::Rectangle<float> iconArea ((float) w - 35.0f, 24.0f, 26.0f, 26.0f);
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            juce::Path triangle;
            triangle.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                                  iconArea.getX(), iconArea.getBottom());
            g.setColour (juce::Colour (0x66FF2A00));
            g.fillPath (triangle);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (iconArea.getHeight() * 0.7f, juce::Font::bold));
            g.drawText ("!", iconArea.withTrimmedTop (iconArea.getHeight() * 0.25f), juce::Justification::centred);
        }
        else
        {
            g.setColour (juce::Colour (0xFF00B0B9).withAlpha (0.4f));
            g.fillEllipse (iconArea);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (iconArea.getHeight() * 0.7f, juce::Font::bold));
            g.drawText (type == juce::MessageBoxIconType::QuestionIcon ? "?" : "i", iconArea,
                        juce::Justification::centred);
        }
    }

    // The message as laid out by the window (its colour is the window's text colour, white here).
    const int messageHeight = juce::jmax (h - getAlertWindowButtonHeight() - 20, 0);
    // The text area keeps its x and width but always starts at y = 30, with a height of the window
    // height minus the button height minus 20.
    textLayout.draw (g, juce::Rectangle<int> (textArea.getX(), 30, textArea.getWidth(), messageHeight).toFloat());
}

//==============================================================================
void NativeTheme::getSpinnerArc (juce::uint32 milliseconds, float& startDegrees, float& endDegrees, float& rotation)
{
    // One turn every 3.6 s. The arc grows from 22.5 degrees to 337.5 degrees in the
    // second quarter of the turn and shrinks back from its start in the second half.
    const float r = (float) ((milliseconds / 10) % 360);
    // Integer division keeps r a whole degree from 0 to 359, so n runs from 0 to just under 1 and
    // the cycle lasts 3600 ms.
    const float n = r / 360.0f;

    startDegrees = r;
    endDegrees = r + 22.5f;

    // At 4500 ms, r is 90 and n is 0.25, so the arc spans 90 to 112.5 degrees and begins to grow.
    // At n = 0.5 (r = 180) it spans 180 to 517.5, its full 337.5 degrees, which matches where the
    // growth ended.
    if (n >= 0.25f && n < 0.5f)
    {
        endDegrees += (4.0f * n - 1.0f) * 315.0f;
    }
    else if (n >= 0.5f && n <= 1.0f)
    {
        endDegrees = r + 337.5f;
        // At 6300 ms, r is 270 and n is 0.75, so the end is 607.5 and the start 427.5, a
        // 180-degree arc; as n nears 1 the start closes to 22.5 degrees behind the end.
        startDegrees = endDegrees - 22.5f - (1.0f - (2.0f * n - 1.0f)) * 315.0f;
    }

    // The whole arc also turns 2.25 π radians per cycle, on top of its own movement.
    rotation = n * 2.25f * juce::MathConstants<float>::pi;
}

void NativeTheme::drawCircularProgressBar (juce::Graphics& g, juce::ProgressBar& bar, const juce::String&)
{
    // The faint full ring is drawn first and the brighter arc over it, both with the same 4 px
    // rounded stroke; the text argument is ignored.
    const auto bounds = bar.getLocalBounds().toFloat().reduced (2.0f);
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float rx = bounds.getWidth() * 0.5f, ry = bounds.getHeight() * 0.5f;
    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path ring;
    ring.addCentredArc (cx, cy, rx, ry, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, true);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.strokePath (ring, stroke);

    float start = 0.0f, end = 0.0f, rotation = 0.0f;
    // The arc comes from the current millisecond counter, so each repaint shows the spinner's
    // phase at that moment.
    getSpinnerArc (juce::Time::getMillisecondCounter(), start, end, rotation);

    juce::Path arc;
    arc.addCentredArc (cx, cy, rx, ry, rotation, juce::degreesToRadians (start), juce::degreesToRadians (end), true);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.strokePath (arc, stroke);
}

void NativeTheme::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                   const juce::String& textToShow)
{
    // A square bar becomes the spinner and ignores both progress and text.
    if (width == height)
    {
        drawCircularProgressBar (g, bar, {});
        return;
    }

    const float w = (float) width, h = (float) height;
    const auto bounds = clampedRect (0.0f, 0.0f, w, h);

    g.setColour (menuOutline);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (menuFill);
    g.fillRoundedRectangle (clampedRect (1.0f, 1.0f, w - 2.0f, h - 2.0f), 6.0f);

    // NaN and the indeterminate -1 both show an empty bar.
    const float amount = std::isfinite (progress) ? (float) juce::jlimit (0.0, 0.999, progress) : 0.0f;
    // Progress is capped at 0.999 of the track inset by 2 px on each side: 0.5 on a 204 px bar
    // fills 100 px.
    const auto filled = clampedRect (2.0f, 2.0f, amount * (w - 4.0f), h - 4.0f);
    g.setColour (juce::Colour (0xFF1674DA).darker (0.4f));
    g.fillRoundedRectangle (filled, 4.0f);

    if (! filled.isEmpty() && width > 0 && height > 0)
    {
        // Stripes: parallelograms of width h every 2h, sliding with time, painted from
        // an image of the filled part in the bright blue.
        juce::Image fillImage (juce::Image::ARGB, width, height, true);
        {
            // The filled part alone is painted onto a cleared ARGB image; used as the brush for
            // the stripes, it shows only where a stripe overlaps the filled part.
            juce::Graphics ig (fillImage);
            ig.setColour (juce::Colour (0xFF1674DA));
            ig.fillRoundedRectangle (filled, 4.0f);
        }

        const float period = 2.0f * h;
        // The stripes slide one period every 2h × 15 ms: at h = 20 the period is 40 px and moves 1
        // px per 15 ms. The loop starts more than h left of 0 for every shift, so the first stripe
        // begins outside the bar.
        const float shift = std::fmod ((float) juce::Time::getMillisecondCounter() / 15.0f, period);
        juce::Path stripes;
        for (float x = -period + shift - h; x < w + h; x += period)
            stripes.addQuadrilateral (x, h, x + h, 0.0f, x + 2.0f * h, 0.0f, x + h, h);

        juce::Path track;
        track.addRoundedRectangle (bounds, 6.0f);

        // The saved state restores clip, brush and opacity once the stripes are drawn.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (track);
        g.setFillType (juce::FillType (fillImage, {}));
        g.setOpacity (0.85f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (h * 0.6f);
        g.drawText (textToShow, bounds, juce::Justification::centred, false);
    }
}

//==============================================================================
void NativeTheme::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Editors inside alert windows keep the base look. Elsewhere an empty editor draws no
    // background, and a non-empty one gets a dark rounded fill with a darker outline.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }

    if (editor.isEmpty())
        return;

    const auto bounds = clampedRect (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (juce::Colour::fromRGB (73, 73, 73).darker (0.4f));
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (juce::Colour::fromRGB (39, 39, 39));
    g.drawRoundedRectangle (bounds, 2.0f, 1.0f);
}

// No outline is drawn in any state.
void NativeTheme::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

//==============================================================================
void NativeTheme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The 2 px outline is centred on the bounds, so its outer half falls outside the menu and is
    // clipped.
    g.fillAll (menuFill);
    g.setColour (menuOutline);
    g.drawRoundedRectangle (clampedRect (0.0f, 0.0f, (float) width, (float) height), 4.0f, 2.0f);
}

void NativeTheme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        // A dark line over a light one, 5 px in from both sides, at the middle height.
        auto r = area.reduced (5, 0);
        // For a 9 px tall separator 4 px are skipped, which puts the dark line at y 4 and the
        // light one at y 5 within the area.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (juce::Colour (0x33000000));
        g.fillRect (r.removeFromTop (1));
        g.setColour (juce::Colour (0x66FFFFFF));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto itemTextColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    // Only active items highlight; an inactive item under the mouse is drawn like a plain one.
    const bool highlight = isHighlighted && isActive;
    auto r = area.reduced (1);

    if (highlight)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (itemTextColour);
    }
    // The 0.3 opacity holds only until the next setColour, which the tick also makes; a submenu
    // arrow drawn without a tick is what stays dimmed.
    if (! isActive)
        g.setOpacity (0.3f);

    // The side margin is at most 5 px and smaller on narrow menus: a 60 px wide item gets 3 px.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // The font shrinks to fit: a row whose inner height is 20 px caps it at about 15.4 px.
    const float maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    g.setFont (font);

    // The icon column is 5/4 of the row height, inset 3 px, so a 20 px row gives a 19×14 icon
    // area. The text starts after this column whether or not an icon is drawn.
    const auto iconArea = r.removeFromLeft ((r.getHeight() * 5) / 4).reduced (3).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
    }
    else if (isTicked)
    {
        // The tick stretched into the icon area; its colour stays for the arrow.
        const auto tick = getTickShape (0.75f);
        const auto tickArea = iconArea.reduced (4.0f, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        if (! tickArea.isEmpty())
            g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, false));
    }

    if (hasSubMenu)
    {
        // The arrow is 60% of the font's ascent tall, sits in a strip cut from the right of r, and
        // is 0.6 of its height wide.
        const float arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        const float x = (float) r.removeFromRight ((int) arrowHeight).getX();
        const float midY = (float) r.getCentreY();
        juce::Path arrow;
        arrow.addTriangle (x, midY - arrowHeight * 0.5f, x, midY + arrowHeight * 0.5f, x + arrowHeight * 0.6f, midY);
        g.fillPath (arrow);
    }

    // Keeps 3 px clear at the right of the text and the shortcut.
    r.removeFromRight (3);

    // The text keeps its full colour, also for an inactive item.
    g.setColour (highlight ? findColour (juce::PopupMenu::highlightedTextColourId) : itemTextColour);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is right-aligned in the same area as the item text, at 75% height and 95%
        // width.
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void NativeTheme::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (juce::Colours::white);
    // The text starts 12 px in, is 16 px narrower than the area and rests on the bottom of its
    // upper 80%.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void NativeTheme::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    // The same two greys as the title bar, each darkened by 0.4.
    g.setGradientFill (juce::ColourGradient (juce::Colour::fromRGB (69, 69, 71).darker (0.4f), 0.0f, 0.0f,
                                             juce::Colour::fromRGB (57, 57, 57).darker (0.4f), 0.0f, (float) height,
                                             false));
    g.fillRect (0, 0, width, height);
}

void NativeTheme::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                                   bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    // A disabled bar shows half-white text; an open or hovered item gets a grey fill with slightly
    // dimmed text.
    if (! bar.isEnabled())
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        g.setColour (juce::Colour::fromRGB (55, 55, 55));
        g.fillRect (0, 0, width, height);
        g.setColour (juce::Colours::white.darker (0.4f));
    }
    else
    {
        g.setColour (juce::Colours::white);
    }

    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

//==============================================================================
void NativeTheme::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    // The geometry arguments are ignored and sizes come from the box. A 100×24 box gets a grey
    // face over the whole box and a blue button at {80, 2, 18, 20} holding an up and a down arrow.
    const float w = (float) box.getWidth(), h = (float) box.getHeight();
    drawButtonFromRect (g, clampedRect (0.0f, 0.0f, w, h), false, false, false);

    const auto button = clampedRect (w - h + 4.0f, 2.0f, h - 6.0f, h - 4.0f);
    drawButtonFromRect (g, button, true, false, false);

    const float bx = button.getX(), by = button.getY(), bw = button.getWidth(), bh = button.getHeight();
    juce::Path arrows;
    // The two triangles point away from a gap between 45% and 55% of the button height.
    arrows.addTriangle (bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw, by + 0.45f * bh);
    arrows.addTriangle (bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw, by + 0.55f * bh);
    g.setColour (arrowColour);
    g.fillPath (arrows);
}

void NativeTheme::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The label's in-place editor writes white too.
    label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::white);

    // While editing, nothing is painted here; the label's in-place editor shows the text.
    if (label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
        return;
    }

    // No background, no outline, always a 14-point plain font.
    const juce::Font font (14.0f, juce::Font::plain);
    g.setFont (font);
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // As many lines as whole font heights fit, at least one: a 40 px text area holds two 14 px
    // lines.
    const int lines = juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight()));
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(), lines,
                      label.getMinimumHorizontalScale());
}

void NativeTheme::drawConcertinaPanelHeader (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                             juce::ConcertinaPanel&, juce::Component& panel)
{
    // A darkened rounded strip with the panel's name 4 px in; the open and hover flags are
    // ignored.
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (area.toFloat().reduced (0.5f), 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (juce::Font (14.0f));
    g.drawText (panel.getName(), area.withTrimmedLeft (4), juce::Justification::centredLeft, true);
}

//==============================================================================
void NativeTheme::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                              int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                              bool drawTitleTextOnLeft)
{
    // A zero-sized title bar draws nothing.
    if (w * h == 0)
        return;

    const bool active = window.isActiveWindow();

    g.setGradientFill (juce::ColourGradient (juce::Colour::fromRGB (69, 69, 71), 0.0f, 0.0f,
                                             juce::Colour::fromRGB (57, 57, 57), 0.0f, (float) h, false));
    g.fillRect (0, 0, w, h);

    const juce::Font font ((float) h * 0.65f, juce::Font::bold);
    g.setFont (font);

    const auto title = window.getName();
    int textW = font.getStringWidth (title);
    int iconW = 0, iconH = 0;
    // The icon is scaled to the font height plus a 4 px gap: a 30 px bar has a 19.5 px font, so a
    // 32×32 icon takes 19 + 4 = 23 px.
    if (icon != nullptr && icon->isValid() && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // Icon and text together are centred in the bar, or placed at the left of the title space,
    // limited to the title space and pulled left if they would run past its end.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        // An inactive window's icon is drawn at 60% opacity and its title at 0.5 alpha instead of
        // 0.7.
        g.setOpacity (active ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, juce::jmin (iconH, h),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
        textX += iconW;
        textW -= iconW;
    }

    // Soft shadow of the title's glyphs, then the title.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, title, (float) textX, 0.0f, (float) juce::jmax (textW, 0), (float) h,
                          juce::Justification::centred, 2);
    juce::Path outlines;
    glyphs.createPath (outlines);
    // The shadow is cast from the laid-out glyph outlines, 4 px lower, before the title is drawn
    // over it.
    juce::DropShadow (juce::Colours::black.withAlpha (0.14f), 2, { 0, 4 }).drawForPath (g, outlines);

    g.setColour (juce::Colours::white.withAlpha (active ? 0.7f : 0.5f));
    g.drawText (title, textX, 0, juce::jmax (textW, 0), h, juce::Justification::centred, true);

    const float windowWidth = (float) window.getWidth();
    g.setColour (juce::Colour::fromRGB (92, 92, 92));
    // The lines span the full window width, light along the top of the bar and dark along its
    // bottom.
    g.drawLine (0.0f, 0.0f, windowWidth, 0.0f, 2.0f);
    g.setColour (juce::Colour::fromRGB (29, 29, 29));
    g.drawLine (0.0f, (float) h, windowWidth, (float) h, 2.0f);
}

juce::Button* NativeTheme::createDocumentWindowButton (int buttonType)
{
    // Unit shapes, scaled into the button by paintButton.
    const float thickness = 0.15f;
    juce::Path shape;

    // Close and minimise use the same path for both states. The button is created with new and
    // handed to the caller.
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
        return new LookAndFeel_V4_DocumentWindowButton ("close", juce::Colour (0xFFE0524C), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return new LookAndFeel_V4_DocumentWindowButton ("minimise", juce::Colour (0xFFE0B24C), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        juce::Path square;
        square.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
        // The maximise square is stroked into an outline; the toggled shape is a front frame plus
        // the open edges of a frame behind it.
        juce::PathStrokeType (thickness).createStrokedPath (shape, square);

        // Restore: two overlapping frames.
        juce::Path front, back, toggled;
        front.addRectangle (0.0f, 0.3f, 0.7f, 0.7f);
        back.startNewSubPath (0.3f, 0.3f);
        back.lineTo (0.3f, 0.0f);
        back.lineTo (1.0f, 0.0f);
        back.lineTo (1.0f, 0.7f);
        back.lineTo (0.7f, 0.7f);
        juce::PathStrokeType (thickness).createStrokedPath (toggled, front);
        juce::Path backOutline;
        juce::PathStrokeType (thickness).createStrokedPath (backOutline, back);
        toggled.addPath (backOutline);

        return new LookAndFeel_V4_DocumentWindowButton ("maximise", juce::Colour (0xFF52B05C), shape, toggled);
    }

    // Any other button type asserts in debug builds and gets no button.
    jassertfalse;
    return nullptr;
}

//==============================================================================
void NativeTheme::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width,
                                                  int height)
{
    const float w = (float) width, h = (float) height;
    g.setColour (juce::Colours::darkgrey);
    g.fillRoundedRectangle (clampedRect (0.0f, 1.0f, w - 2.0f, h - 2.0f), 1.0f);

    // The plus/minus box is 75% of the row height, centred with an equal left indent, and the name
    // starts 2 px after it: a 20 px row gives a 15 px box at 2.5 and text at x 22.
    const float boxSize = h * 0.75f;
    const float boxIndent = (h - boxSize) * 0.5f;
    drawTreeviewPlusMinusBox (g, { boxIndent, boxIndent, boxSize, boxSize }, juce::Colours::white, isOpen, false);

    const int textX = (int) (boxIndent * 2.0f + boxSize + 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (h * 0.7f));
    g.drawText (name, textX, 0, juce::jmax (width - textX - 4, 0), height, juce::Justification::centredLeft, true);
}

// No background is drawn behind property components.
void NativeTheme::drawPropertyComponentBackground (juce::Graphics&, int, int, juce::PropertyComponent&) {}

void NativeTheme::drawPropertyComponentLabel (juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    // The indent is at most 10 px, and the font is 65% of the row height capped at 24: a 30 px row
    // gets 15.6.
    const int indent = juce::jmin (10, component.getWidth() / 10);
    g.setColour (juce::Colours::white.withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f));
    g.setFont ((float) juce::jmin (height, 24) * 0.65f);

    const auto content = getPropertyComponentContentPosition (component);
    // The name fills the space left of the content and ends 5 px before it.
    g.drawFittedText (component.getName(), indent, content.getY(), content.getX() - 5, content.getHeight(),
                      juce::Justification::centredLeft, 1, 1.0f);
}

void NativeTheme::drawLevelMeter (juce::Graphics& g, int width, int height, float level)
{
    const float w = (float) width, h = (float) height;
    g.setColour (menuOutline);
    g.drawRoundedRectangle (clampedRect (1.0f, 1.0f, w - 2.0f, h - 2.0f), 3.0f, 1.0f);

    // Seven segments; a NaN or out-of-range level lights none or all of them.
    const float safeLevel = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    // A level of 0.6 lights round(4.2) = 4 segments; the seventh segment, lit only near the top,
    // is red.
    const int lit = juce::roundToInt (safeLevel * 7.0f);
    // Segments share the width inside a 3 px margin: a 76 px meter has a 10 px pitch, and each
    // segment is 8 px wide with 1 px clear on each side and corner radius 4.
    const float pitch = (w - 6.0f) / 7.0f;

    for (int i = 0; i < 7; ++i)
    {
        if (i < lit)
            g.setColour (i < 6 ? juce::Colours::lightblue.withAlpha (0.5f) : juce::Colours::red);
        else
            g.setColour (juce::Colours::grey.withAlpha (0.6f));

        g.fillRoundedRectangle (clampedRect (3.0f + (float) i * pitch + 0.1f * pitch, 3.0f, 0.8f * pitch, h - 6.0f),
                                0.4f * pitch);
    }
}
} // namespace NativeGUI
