// The native theme: colour table, buttons, tick boxes, labels, menus, progress, dialogs.
#include "WidgetTestSupport.h"

#include "widgets/include_NativeGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using NativeGUI::NativeTheme;
using namespace vantrel::test;

namespace
{
juce::Image drawInto (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    // The image starts fully transparent, so any pixel the drawing leaves alone reads alpha 0.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** Pixels of b that differ from a. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // The loop walks a's size, so both images are expected to be the same size.
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

/** A component that uses the theme for its lifetime. */
template <typename Comp>
struct Themed : Comp
{
    template <typename... Args>
    Themed (NativeTheme& theme, Args&&... args) : Comp (std::forward<Args> (args)...)
    {
        // The theme is set for the component's whole life and cleared in the destructor. In each
        // test the theme is declared before the component, so it outlives it.
        this->setLookAndFeel (&theme);
    }
    ~Themed() override { this->setLookAndFeel (nullptr); }
};
} // namespace

TEST (NativeTheme, ColourTable)
{
    NativeTheme theme;
    struct Case
    {
        int id;
        juce::Colour colour;
    };
    const auto grey112 = juce::Colour::fromRGB (112, 112, 112);
    const Case cases[] = {
        { juce::ScrollBar::thumbColourId, grey112 },
        { juce::ScrollBar::trackColourId, grey112.darker (0.4f) },
        { juce::TextEditor::highlightedTextColourId, juce::Colours::white },
        { juce::TextEditor::textColourId, juce::Colours::white },
        { juce::CaretComponent::caretColourId, juce::Colours::white.withAlpha (0.5f) },
        { juce::ToggleButton::tickColourId, juce::Colours::aliceblue },
        { juce::Label::textColourId, juce::Colours::white },
        { juce::AlertWindow::textColourId, juce::Colours::white },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF1674DA) },
        { juce::PopupMenu::textColourId, juce::Colours::white.withAlpha (0.8f) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white.withAlpha (0.8f) },
        { juce::ListBox::backgroundColourId, juce::Colour (0xFF393939) },
        { juce::ListBox::outlineColourId, juce::Colour (0xFF474747) },
        { juce::ListBox::textColourId, juce::Colour (0xFFE6E6E6) },
        { juce::Slider::backgroundColourId, juce::Colours::black.withAlpha (0.1f) },
        { juce::Slider::trackColourId, juce::Colours::grey.darker (0.4f) },
        { juce::Slider::thumbColourId, juce::Colours::grey.brighter (0.4f) },
        { juce::ResizableWindow::backgroundColourId, juce::Colour (0xFF29292B) },
        // The editor's own colours.
        { NativeTheme::accentColourId, juce::Colour (0xFF76A1EA) },
        { NativeTheme::blueFaceColourId, juce::Colour (0xFF1674DA) },
        { NativeTheme::errorTextColourId, juce::Colour (0xFFFF8A80) },
        { NativeTheme::messageBackgroundColourId, juce::Colour (0xFF393939) },
        { NativeTheme::messageOutlineColourId, juce::Colour (0xFF474747) },
        { NativeTheme::mainBackgroundColourId, juce::Colour::fromRGB (18, 18, 18) },
        { NativeTheme::pageColourId, juce::Colour (0xFF0E0E0E) },
        { NativeTheme::panelColourId, juce::Colour (0xFF151514) },
        { NativeTheme::wellColourId, juce::Colour (0xFF0D0D0D) },
        { NativeTheme::wellOutlineColourId, juce::Colour (0xFF565656) },
        { NativeTheme::padColourId, juce::Colour (0xFF2B2B2B) },
        { NativeTheme::padOutlineColourId, juce::Colour (0xFF626262) },
        { NativeTheme::stripColourId, juce::Colour (0xFF303030) },
        { NativeTheme::stripBoxColourId, juce::Colour (0xFF171717) },
        { NativeTheme::soloOnColourId, juce::Colour (0xFFB89D5E) },
        { NativeTheme::muteOnColourId, juce::Colour (0xFF804242) },
        { NativeTheme::faderScaleColourId, juce::Colour (0xFF6A6A6A) },
        { NativeTheme::faderTrackColourId, juce::Colour (0xFF161616) },
        { NativeTheme::faderCapShadowColourId, juce::Colour (0x2D000000) },
        { NativeTheme::faderCapColourId, juce::Colour (0xFF8E8A8A) },
        { NativeTheme::faderCapGripColourId, juce::Colour (0xFFADAAAA) },
        { NativeTheme::faderCapLineColourId, juce::Colour (0xFF4D6081) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (theme.findColour (c.id), c.colour) << std::hex << c.id;
    // The scrollbar width is set by the theme, separately from its colour table.
    EXPECT_EQ (theme.getDefaultScrollbarWidth(), 8);
}

TEST (NativeTheme, ButtonFaceHasHighlightAboveAndShadowBelow)
{
    NativeTheme theme;
    for (bool on : { false, true })
    {
        const auto image = drawInto (60, 24, [&] (juce::Graphics& g) { theme.drawButtonFromRect (g, { 0.0f, 0.0f, 60.0f, 24.0f }, on, true, true); });
        // The on flag picks the blue set of constants, off the grey set. The face, shadow and
        // highlight each come from the same set.
        const auto face = juce::Colour (on ? NativeTheme::blueFace : NativeTheme::greyFace);
        const auto shadow = juce::Colour (on ? NativeTheme::blueShadow : NativeTheme::greyShadow);
        const auto highlight = juce::Colour (on ? NativeTheme::blueHighlight : NativeTheme::greyHighlight);
        EXPECT_EQ (image.getPixelAt (30, 10), face) << on;
        // Top row: half highlight, half face; bottom face row (y = 22): the 1 px shadow.
        const auto top = image.getPixelAt (30, 0);
        // The top row is a half-and-half blend of face and highlight, and row 22, just above the
        // bottom, blends face and shadow. The test allows 2 levels of rounding.
        EXPECT_NEAR (top.getRed(), (face.getRed() + highlight.getRed()) / 2, 2) << on;
        EXPECT_NEAR (top.getBlue(), (face.getBlue() + highlight.getBlue()) / 2, 2) << on;
        EXPECT_NEAR (image.getPixelAt (30, 22).getBlue(), (face.getBlue() + shadow.getBlue()) / 2, 2) << on;
    }

    // Negative sizes draw nothing and do not fail.
    const auto none = drawInto (10, 10, [&] (juce::Graphics& g) { theme.drawButtonFromRect (g, { 2.0f, 2.0f, -5.0f, 1.0f }, false, false, false); });
    // A rectangle with negative width draws nothing solid; alpha below 80 allows for stray
    // antialiasing.
    EXPECT_LT (maxAlpha (none), 80);
}

TEST (NativeTheme, TextButtonLooksTheSameInEveryState)
{
    NativeTheme theme;
    Themed<juce::TextButton> button (theme, "Install");
    button.setSize (90, 26);
    const auto normal = paintComponent (button);
    EXPECT_GT (maxAlpha (normal), 200);

    // Button and button-on colours are set here only to show that the theme ignores them. Hovered,
    // pressed and toggled buttons paint the same pixels as a normal one.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    button.setState (juce::Button::buttonOver);
    EXPECT_TRUE (sameImages (paintComponent (button), normal)) << "hovered";
    button.setState (juce::Button::buttonDown);
    EXPECT_TRUE (sameImages (paintComponent (button), normal)) << "pressed";
    button.setState (juce::Button::buttonNormal);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (sameImages (paintComponent (button), normal)) << "toggled";

    // Its text is white at alpha 0.8 over the grey face.
    bool lightText = false;
    for (int y = 0; y < normal.getHeight(); ++y)
        for (int x = 0; x < normal.getWidth(); ++x)
            lightText = lightText || normal.getPixelAt (x, y).getRed() > 200;
    EXPECT_TRUE (lightText);
}

TEST (NativeTheme, TickBoxesAreRoundBlueWithADotWhenTicked)
{
    NativeTheme theme;
    juce::Component owner;
    // 24 wide: circle (2, 2, 20, 20), face circle (2.5, 2.5, 19, 19), dot (5.5, 5.5, 13, 13).
    const auto ticked = drawInto (24, 24, [&] (juce::Graphics& g) { theme.drawTickBox (g, owner, 0, 0, 24, 24, true, true, false, false); });
    const auto unticked = drawInto (24, 24, [&] (juce::Graphics& g) { theme.drawTickBox (g, owner, 0, 0, 24, 24, false, true, false, false); });

    // Ticked means a near-white, unsaturated dot at the centre. Below the dot, at y = 20, the blue
    // face ring shows.
    EXPECT_GT (ticked.getPixelAt (12, 12).getBrightness(), 0.85f) << "white dot";
    EXPECT_LT (ticked.getPixelAt (12, 12).getSaturation(), 0.15f);
    EXPECT_EQ (ticked.getPixelAt (12, 20), juce::Colour (NativeTheme::blueFace)) << "blue ring outside the dot";
    EXPECT_EQ (unticked.getPixelAt (12, 12), juce::Colour (NativeTheme::greyFace)) << "grey, no dot";
    EXPECT_EQ (unticked.getPixelAt (0, 0).getAlpha(), 0);

    // Taller than wide: a circle of the width, nothing further down.
    const auto tall = drawInto (20, 60, [&] (juce::Graphics& g) { theme.drawTickBox (g, owner, 0, 0, 20, 60, true, true, false, false); });
    const auto drawn = opaqueBounds (tall, 40);
    EXPECT_EQ (drawn, juce::Rectangle<int> (2, 2, 16, 16));

    // Tiny boxes do not fail.
    drawInto (4, 4, [&] (juce::Graphics& g) { theme.drawTickBox (g, owner, 0, 0, 3, 3, true, true, false, false); });
}

TEST (NativeTheme, ToggleButtonTextStaysWhiteWhenDisabled)
{
    NativeTheme theme;
    Themed<juce::ToggleButton> toggle (theme, "Keep FX");
    toggle.setSize (120, 20);
    const auto enabled = paintComponent (toggle);
    toggle.setEnabled (false);
    const auto disabled = paintComponent (toggle);
    // Disabling changes nothing, so the tick box and the text look the same either way.
    EXPECT_TRUE (sameImages (enabled, disabled));
}

TEST (NativeTheme, LabelsUseTheirOwnColourAtHalfAlphaWhenDisabledAndIgnoreTheirFont)
{
    NativeTheme theme;
    Themed<juce::Label> label (theme, "name", "Kick Drum");
    label.setSize (120, 24);
    const auto enabled = paintComponent (label);
    EXPECT_EQ (maxAlpha (enabled), 255);
    EXPECT_EQ (label.findColour (juce::TextEditor::textColourId), juce::Colours::white);

    label.setEnabled (false);
    const auto disabled = paintComponent (label);
    // Disabled text keeps its colour at half alpha, about 128, and keeps exactly the same bounds.
    EXPECT_NEAR (maxAlpha (disabled), 128, 1);
    EXPECT_EQ (opaqueBounds (disabled, 0), opaqueBounds (enabled, 0));

    label.setEnabled (true);
    // A large bold font leaves the painted pixels unchanged, because the theme draws with its own
    // font.
    label.setFont (juce::Font (30.0f, juce::Font::bold));
    EXPECT_TRUE (sameImages (paintComponent (label), enabled)) << "the label's own font has no effect";

    // Label background and outline colours are set only to show that the theme draws neither.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    label.setColour (juce::Label::outlineColourId, juce::Colours::green);
    EXPECT_TRUE (sameImages (paintComponent (label), enabled)) << "no background, no outline";
}

TEST (NativeTheme, DisabledMenuItemsKeepTheirTextUndimmed)
{
    NativeTheme theme;
    const juce::Rectangle<int> area (0, 0, 200, 24);
    const auto item = [&] (bool active, bool ticked, bool sub)
    {
        return drawInto (200, 24, [&] (juce::Graphics& g)
                         { theme.drawPopupMenuItem (g, area, false, active, false, ticked, sub, "Set To Default", {}, nullptr, nullptr); });
    };
    EXPECT_TRUE (sameImages (item (true, false, false), item (false, false, false)));

    // The submenu arrow of an inactive item is dimmed, the text is not: only pixels
    // right of the text differ.
    const auto activeSub = item (true, false, true), inactiveSub = item (false, false, true);
    int differing = 0, differingInText = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            if (activeSub.getPixelAt (x, y) != inactiveSub.getPixelAt (x, y))
            {
                ++differing;
                // The 200 px item is split at x = 180. Pixels to the right belong to the submenu
                // arrow, so all differences must fall there and none in the text.
                if (x < 180)
                    ++differingInText;
            }
    EXPECT_GT (differing, 0);
    EXPECT_EQ (differingInText, 0);

    // A ticked item draws its tick in white at alpha 0.7, which then colours the arrow too.
    EXPECT_TRUE (sameImages (item (true, true, true), item (false, true, true)));
    EXPECT_GT (differingPixels (item (true, false, false), item (true, true, false)), 0);

    // Highlighted: the area reduced by 1 in the highlight colour.
    const auto highlighted = drawInto (200, 24, [&] (juce::Graphics& g)
                                       { theme.drawPopupMenuItem (g, area, false, true, true, false, false, "x", {}, nullptr, nullptr); });
    // The highlight fills the area reduced by 1 px: (1, 1) and (198, 22) are inside it, while the
    // corner (0, 0) stays transparent.
    EXPECT_EQ (highlighted.getPixelAt (1, 1), juce::Colour (0xFF1674DA));
    EXPECT_EQ (highlighted.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (highlighted.getPixelAt (198, 22), juce::Colour (0xFF1674DA));
}

TEST (NativeTheme, MenuSeparatorAndBackground)
{
    NativeTheme theme;
    const auto sep = drawInto (100, 10, [&] (juce::Graphics& g)
                               { theme.drawPopupMenuItem (g, { 0, 0, 100, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr); });
    // 5 px in from both sides, a dark line at the middle and a light one under it.
    EXPECT_EQ (sep.getPixelAt (4, 5).getAlpha(), 0);
    EXPECT_EQ (sep.getPixelAt (95, 5).getAlpha(), 0);
    EXPECT_EQ (sep.getPixelAt (50, 4), juce::Colour (0x33000000));
    EXPECT_EQ (sep.getPixelAt (50, 5), juce::Colour (0x66FFFFFF));

    const auto back = drawInto (100, 60, [&] (juce::Graphics& g) { theme.drawPopupMenuBackground (g, 100, 60); });
    // The menu background uses the same fill and outline as the theme's message colours,
    // 0xFF393939 and 0xFF474747. The outline covers the top row.
    EXPECT_EQ (back.getPixelAt (50, 30), juce::Colour (0xFF393939));
    EXPECT_EQ (back.getPixelAt (50, 0), juce::Colour (0xFF474747));
}

TEST (NativeTheme, SquareProgressBarIsASpinnerOfRadius14OthersLinear)
{
    NativeTheme theme;
    double progress = 0.4;
    Themed<juce::ProgressBar> bar (theme, progress);
    bar.setPercentageDisplay (true);

    // A square bar is drawn as a spinner; the 64 x 32 size below is wider than tall and is drawn
    // as a linear bar.
    bar.setSize (32, 32);
    const auto spinner = paintComponent (bar);
    // Ring of radius 14 and stroke 4 about (16, 16): painted from 12 to 16 px out, nothing at the centre.
    for (int angle = 0; angle < 360; angle += 15)
    {
        const float a = juce::degreesToRadians ((float) angle);
        // The ring probe at radius 14, moved half a pixel to pixel centres, must be painted, while
        // radius 10 must be empty. This bounds the stroke from both sides.
        EXPECT_GT (spinner.getPixelAt (juce::roundToInt (16 + 14 * std::sin (a) - 0.5f), juce::roundToInt (16 - 14 * std::cos (a) - 0.5f)).getAlpha(), 0) << angle;
        EXPECT_EQ (spinner.getPixelAt (juce::roundToInt (16 + 10 * std::sin (a) - 0.5f), juce::roundToInt (16 - 10 * std::cos (a) - 0.5f)).getAlpha(), 0) << angle;
    }
    EXPECT_EQ (spinner.getPixelAt (16, 16).getAlpha(), 0);
    EXPECT_EQ (spinner.getPixelAt (0, 0).getAlpha(), 0);
    // The cap is (1 - 0.94 * 0.3) * 255 = 183, plus 2. Even with percentage display on, the
    // spinner draws no text and only translucent strokes.
    EXPECT_LE (maxAlpha (spinner), (int) ((1.0f - 0.94f * 0.3f) * 255.0f) + 2) << "no text, only translucent strokes";

    bar.setSize (64, 32);
    const auto linear = paintComponent (bar);
    // The linear track has an outer row in the outline colour and an inner fill in the message
    // background colour.
    EXPECT_EQ (linear.getPixelAt (32, 1), juce::Colour (0xFF393939)) << "inner track";
    EXPECT_EQ (linear.getPixelAt (32, 0), juce::Colour (0xFF474747)) << "outer track";
    EXPECT_EQ (linear.getPixelAt (50, 16).getAlpha(), 255);
}

TEST (NativeTheme, SpinnerArcGrowsShrinksAndTurnsContinuously)
{
    // Arc length: 22.5 degrees for the first quarter, grows to 337.5 by half a turn,
    // stays anchored at its end while its start catches up, and is back to 22.5 at
    // the end of the turn.
    const auto length = [] (juce::uint32 ms)
    {
        float start = 0, end = 0, rotation = 0;
        NativeTheme::getSpinnerArc (ms, start, end, rotation);
        return end - start;
    };
    EXPECT_NEAR (length (0), 22.5f, 1e-4f);
    EXPECT_NEAR (length (890), 22.5f, 1e-4f);
    EXPECT_NEAR (length (900), 22.5f, 1e-3f);        // n = 0.25
    EXPECT_NEAR (length (1350), 22.5f + 157.5f, 1e-3f);
    EXPECT_NEAR (length (1790), 22.5f + 315.0f * (4.0f * 179.0f / 360.0f - 1.0f), 1e-3f);
    EXPECT_NEAR (length (1800), 337.5f, 1e-3f);      // n = 0.5
    EXPECT_NEAR (length (3590), 22.5f + 315.0f * (1.0f / 360.0f) * 2.0f, 1e-2f);
    EXPECT_NEAR (length (3600), 22.5f, 1e-3f);        // wraps

    float start = 0, end = 0, rotation = 0;
    NativeTheme::getSpinnerArc (1800, start, end, rotation);
    // The rotation is n * 2.25 * pi, so half a cycle gives 1.125 * pi.
    EXPECT_NEAR (rotation, 0.5f * 2.25f * juce::MathConstants<float>::pi, 1e-5f);
    // Sampling every 10 ms over a cycle checks that the length stays within 22.5..337.5 and that
    // both ends stay finite.
    for (juce::uint32 ms = 0; ms < 3600; ms += 10)
    {
        NativeTheme::getSpinnerArc (ms, start, end, rotation);
        EXPECT_GE (end - start, 22.5f - 1e-3f);
        EXPECT_LE (end - start, 337.5f + 1e-3f);
        EXPECT_TRUE (std::isfinite (start) && std::isfinite (end));
    }
}

TEST (NativeTheme, LinearBarFillAndOddProgressValues)
{
    NativeTheme theme;
    double progress = 0.5;
    Themed<juce::ProgressBar> bar (theme, progress);
    bar.setPercentageDisplay (false);
    bar.setSize (104, 20);
    for (double p : { -1.0, 0.0, 0.5, 1.0, 7.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        const auto image = drawInto (104, 20, [&] (juce::Graphics& g) { theme.drawProgressBar (g, bar, 104, 20, p, {}); });
        const auto filled = image.getPixelAt (4, 10);
        // At x = 4, a fill shows as blue clearly above red. Only finite progress above zero fills;
        // negative, NaN and infinite values leave the track bare.
        const bool isBlue = filled.getBlue() > filled.getRed() + 40;
        EXPECT_EQ (isBlue, std::isfinite (p) && p > 0.0) << p;
        // Pixel 102 keeps the track colour even at progress 1 or 7, so the fill stops short of the
        // bar's right end.
        EXPECT_EQ (image.getPixelAt (102, 10), juce::Colour (0xFF393939)) << "never quite full: " << p;
    }
    // Empty and tiny bars drawn with a text must not fail.
    for (auto size : { juce::Point<int> (0, 0), { 1, 3 }, { 3, 1 }, { 2, 2 } })
        drawInto (4, 4, [&] (juce::Graphics& g) { theme.drawProgressBar (g, bar, size.x, size.y, 0.5, "50%"); });
}

TEST (NativeTheme, DialogComboBoxHasABlueArrowButton)
{
    NativeTheme theme;
    Themed<juce::ComboBox> box (theme, "chooser");
    box.addItem ("One", 1);
    box.setSize (154, 22);
    const auto image = paintComponent (box);
    // Arrow button (136, 2, 16, 18): blue face with light triangles.
    const auto face = image.getPixelAt (139, 10);
    EXPECT_GT (face.getBlue(), face.getRed() + 60);
    EXPECT_EQ (image.getPixelAt (144, 9), juce::Colour (0xFFE6E6E6));  // upper triangle
    EXPECT_EQ (image.getPixelAt (144, 12), juce::Colour (0xFFE6E6E6)); // lower triangle
    EXPECT_EQ (image.getPixelAt (60, 10), juce::Colour (NativeTheme::greyFace));

    // Sizes too small for an arrow button must draw without failing.
    for (auto size : { juce::Point<int> (10, 6), { 5, 3 }, { 0, 0 } })
        drawInto (12, 12, [&] (juce::Graphics& g) { box.setSize (size.x, size.y); theme.drawComboBox (g, size.x, size.y, false, 0, 0, 0, 0, box); });
}

TEST (NativeTheme, TextEditorBackgroundOnlyForNonEmptyEditors)
{
    NativeTheme theme;
    Themed<juce::TextEditor> editor (theme);
    editor.setSize (80, 20);
    const auto empty = drawInto (80, 20, [&] (juce::Graphics& g) { theme.fillTextEditorBackground (g, 80, 20, editor); });
    // An empty editor gets no background at all. Once it has text, it is filled with grey 73
    // darkened by 0.4. No outline is ever drawn.
    EXPECT_EQ (maxAlpha (empty), 0);
    editor.setText ("120");
    const auto filled = drawInto (80, 20, [&] (juce::Graphics& g) { theme.fillTextEditorBackground (g, 80, 20, editor); });
    EXPECT_EQ (filled.getPixelAt (40, 10), juce::Colour::fromRGB (73, 73, 73).darker (0.4f));
    const auto outline = drawInto (80, 20, [&] (juce::Graphics& g) { theme.drawTextEditorOutline (g, 80, 20, editor); });
    EXPECT_EQ (maxAlpha (outline), 0);
}

TEST (NativeTheme, LevelMeterLightsSegmentsAndSurvivesBadLevels)
{
    NativeTheme theme;
    const auto litCount = [&] (float level)
    {
        const auto image = drawInto (76, 12, [&] (juce::Graphics& g) { theme.drawLevelMeter (g, 76, 12, level); });
        // Segment centres: x = 3 + (i + 0.5) * 10.
        int lit = 0;
        for (int i = 0; i < 7; ++i)
        {
            const auto c = image.getPixelAt (3 + i * 10 + 5, 6);
            // A segment counts as lit if it is bluish or a strong red, the two lit colours. The
            // unlit segments fail both tests.
            if (c.getBlue() > c.getGreen() + 5 || (c.getRed() > 200 && c.getGreen() < 50))
                ++lit;
        }
        return lit;
    };
    struct Case
    {
        float level;
        int lit;
    };
    // Half level lights 4 of the 7 segments. Levels above 1 light all 7, while negative, NaN and
    // infinite levels light none.
    const Case cases[] = { { 0.0f, 0 }, { 0.5f, 4 }, { 1.0f, 7 }, { 2.0f, 7 }, { -1.0f, 0 },
                           { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (litCount (c.level), c.lit) << c.level;
}

TEST (NativeTheme, DocumentWindowButtonsAndTitleBar)
{
    NativeTheme theme;
    for (int kind : { juce::DocumentWindow::closeButton, juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton })
    {
        // The caller owns each created button, hence the unique_ptr.
        std::unique_ptr<juce::Button> button (theme.createDocumentWindowButton (kind));
        ASSERT_NE (button, nullptr);
        EXPECT_NE (dynamic_cast<NativeTheme::LookAndFeel_V4_DocumentWindowButton*> (button.get()), nullptr);
        button->setSize (30, 20);
        const auto normal = paintComponent (*button);
        const int normalAlpha = maxAlpha (normal);
        EXPECT_GT (normalAlpha, 40) << button->getName();
        // Buttons draw at alpha 0.6, about 153. The minimise bar is too thin to cover a whole
        // pixel, so its alpha only has to stay within 40..154.
        EXPECT_LE (normalAlpha, 154) << button->getName();
        if (kind != juce::DocumentWindow::minimiseButton) // a thin bar covers no whole pixel
        {
            EXPECT_NEAR (normalAlpha, 0.6f * 255.0f, 2.0f) << button->getName();
        }
        // The shape fits the square of the height reduced by 0.3 of it, centred: (11, 6, 8, 8).
        const auto bounds = opaqueBounds (normal, 0);
        // The allowed bounds are the expected 8 px square at (11, 6), widened by 1 px on each side
        // for antialiasing.
        EXPECT_GE (bounds.getX(), 10);
        EXPECT_LE (bounds.getRight(), 20);
        EXPECT_GE (bounds.getY(), 5);
        EXPECT_LE (bounds.getBottom(), 15);

        button->setState (juce::Button::buttonOver);
        // Hovering raises the alpha from 0.6 to 0.999, a ratio of about 1.665. Pressed and
        // disabled buttons paint the same as normal ones.
        EXPECT_NEAR ((float) maxAlpha (paintComponent (*button)) / (float) normalAlpha, 0.999f / 0.6f, 0.05f) << "highlighted";
        button->setState (juce::Button::buttonDown);
        EXPECT_TRUE (sameImages (paintComponent (*button), normal)) << "pressed";
        button->setState (juce::Button::buttonNormal);
        button->setEnabled (false);
        EXPECT_TRUE (sameImages (paintComponent (*button), normal)) << "disabled";
    }
    std::unique_ptr<juce::Button> close (theme.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    EXPECT_EQ (close->getName(), "close");

    juce::DocumentWindow window ("Install Drumkit", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel (&theme);
    window.setSize (300, 200);
    const auto bar = drawInto (300, 26, [&] (juce::Graphics& g) { theme.drawDocumentWindowTitleBar (window, g, 300, 26, 0, 270, nullptr, false); });
    // The title bar has a light line of red 92 along its top edge, and its gradient reaches about
    // 63 halfway down.
    EXPECT_EQ (bar.getPixelAt (5, 0).getRed(), 92);   // light line along the top edge
    EXPECT_NEAR (bar.getPixelAt (5, 12).getRed(), 63, 3); // gradient midway
    EXPECT_GT (maxAlpha (bar), 0);
    // A title bar of zero width must draw without failing.
    drawInto (10, 10, [&] (juce::Graphics& g) { theme.drawDocumentWindowTitleBar (window, g, 0, 26, 0, 0, nullptr, false); });
    window.setLookAndFeel (nullptr);
}

TEST (NativeTheme, PartsTheEditorNeverShowsStillDraw)
{
    NativeTheme theme;

    juce::MenuBarComponent bar (nullptr);
    bar.setSize (200, 24);
    const auto barBack = drawInto (300, 40, [&] (juce::Graphics& g) { theme.drawMenuBarBackground (g, 200, 24, false, bar); });
    const auto top = juce::Colour::fromRGB (69, 69, 71).darker (0.4f);
    // The menu bar top is grey (69, 69, 71) darkened by 0.4 and fully opaque. Only the 200 x 24
    // bar area is filled, so (250, 10) stays transparent.
    EXPECT_NEAR (barBack.getPixelAt (100, 0).getRed(), top.getRed(), 2);
    EXPECT_NEAR (barBack.getPixelAt (100, 0).getBlue(), top.getBlue(), 2);
    EXPECT_EQ (barBack.getPixelAt (100, 0).getAlpha(), 255);
    EXPECT_EQ (barBack.getPixelAt (250, 10).getAlpha(), 0) << "only the bar is filled";

    const auto open = drawInto (80, 24, [&] (juce::Graphics& g) { theme.drawMenuBarItem (g, 80, 24, 0, "File", false, true, false, bar); });
    // An open menu bar item is filled with grey 55. In a disabled bar, the item text drops to
    // about half alpha.
    EXPECT_EQ (open.getPixelAt (2, 2), juce::Colour::fromRGB (55, 55, 55));
    bar.setEnabled (false);
    const auto disabled = drawInto (80, 24, [&] (juce::Graphics& g) { theme.drawMenuBarItem (g, 80, 24, 0, "File", false, false, false, bar); });
    EXPECT_NEAR (maxAlpha (disabled), 128, 2);

    const auto header = drawInto (200, 24, [&] (juce::Graphics& g) { theme.drawPropertyPanelSectionHeader (g, "Section", true, 200, 24); });
    // The property section header fills with dark grey, and its label draws solidly. The property
    // background draws nothing.
    EXPECT_EQ (header.getPixelAt (150, 12), juce::Colours::darkgrey);
    EXPECT_GT (maxAlpha (header), 200);

    juce::TextPropertyComponent property (juce::Value(), "Name", 20, false);
    property.setSize (200, 25);
    const auto label = drawInto (200, 25, [&] (juce::Graphics& g) { theme.drawPropertyComponentLabel (g, 200, 25, property); });
    EXPECT_GT (maxAlpha (label), 200);
    const auto none = drawInto (200, 25, [&] (juce::Graphics& g) { theme.drawPropertyComponentBackground (g, 200, 25, property); });
    EXPECT_EQ (maxAlpha (none), 0);

    juce::ConcertinaPanel concertina;
    juce::Component content;
    content.setName ("Panel");
    const auto concertinaHeader = drawInto (120, 24, [&] (juce::Graphics& g) { theme.drawConcertinaPanelHeader (g, { 0, 0, 120, 24 }, false, false, concertina, content); });
    // The concertina header is drawn at alpha 0.3, about 77.
    EXPECT_NEAR (concertinaHeader.getPixelAt (100, 12).getAlpha(), 0.3f * 255.0f, 2.0f);
}
