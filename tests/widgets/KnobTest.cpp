// Knob: value mapping, filmstrip frames, the vector drawing, the value bubble and the menu.
#include "WidgetTestSupport.h"

#include "widgets/Background.h"
#include "widgets/Knob.h"
#include "widgets/PopupManager.h"
#include "widgets/VectorKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using KelvaneGUI::Widgets::Background;
using KelvaneGUI::Widgets::Knob;
using KelvaneGUI::Widgets::PopupManager;
using KelvaneGUI::Widgets::VectorKnob;
using namespace vantrel::test;

namespace
{
/** A filmstrip whose frame i is filled with the grey level i (alpha 255). */
juce::Image numberedStrip (int frames, int frameW, int frameH, bool grid)
{
    // Each grid column holds rows = frames / 10 frames, because the grid always has 10 columns; 60
    // frames give 6 rows. The strip branch never reads this value.
    const int rows = frames / 10;
    // A grid is 10 frames wide and rows frames tall, and a strip is one frame wide and frames
    // tall. The final true clears the image to transparent, so pixels outside any frame have alpha
    // 0.
    juce::Image image (juce::Image::ARGB, grid ? frameW * 10 : frameW, grid ? frameH * rows : frameH * frames, true);
    for (int i = 0; i < frames; ++i)
    {
        // Grid frames run down each column first. For frame 58 with 6 rows this gives column 58 /
        // 6 = 9 and row 58 % 6 = 4, which is the cell (90, 40) in 10 px frames. Strip frames stack
        // downwards.
        const juce::Rectangle<int> cell = grid ? juce::Rectangle<int> ((i / rows) * frameW, (i % rows) * frameH, frameW, frameH)
                                               : juce::Rectangle<int> (0, i * frameH, frameW, frameH);
        // All three channels of frame i carry i, so reading any channel of a painted pixel gives
        // back the frame number. The uint8 cast wraps above 255, but these tests use at most 101
        // frames.
        image.clear (cell, juce::Colour::fromRGB ((juce::uint8) i, (juce::uint8) i, (juce::uint8) i));
    }
    return image;
}

/** The frame number painted into the middle of the knob. */
int paintedFrame (Knob& k)
{
    // Every pixel of a numbered frame carries that frame's number, so the red channel at the
    // centre names the frame the knob drew, whatever part of the frame lands there.
    return (int) paintComponent (k).getPixelAt (k.getWidth() / 2, k.getHeight() / 2).getRed();
}

bool isAccent (juce::Colour c)
{
    // This picks out the accent blue and rejects the greys. The default accent 0xFF76A1EA has blue
    // 234 and red 118, a gap of 116 that passes the test, while any grey has blue equal to red and
    // fails.
    return c.getAlpha() > 150 && (int) c.getBlue() - (int) c.getRed() > 70;
}
} // namespace

TEST (Knob, Defaults)
{
    Knob k;
    EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (k.getNumDecimalPlacesToDisplay(), 2);
    // By default a 60 frame strip is used with its last frame skipped; FilmstripFrameIndex traces
    // what these two settings mean.
    EXPECT_EQ (k.numFrames, 60);
    EXPECT_TRUE (k.skipLastFrame);
    EXPECT_TRUE (k.automatable);
    EXPECT_EQ (k.noteDivisionNames.size(), 16);
    EXPECT_EQ (k.noteDivisionNames[0], " 1/1 ");
    EXPECT_EQ (k.noteDivisionNames[14], " 1/16 T ");
    EXPECT_EQ (k.noteDivisionNames[15], " 1/32 ");
    // The value label is edited with a single click, never a double click, and it lives inside
    // labelHolder, which LabelHolder's test shows keeps a left margin.
    EXPECT_TRUE (k.valueLabel.isEditableOnSingleClick());
    EXPECT_FALSE (k.valueLabel.isEditableOnDoubleClick());
    EXPECT_EQ (k.valueLabel.getParentComponent(), &k.labelHolder);

    VectorKnob v;
    EXPECT_EQ (v.arcMode, 0);
    EXPECT_FALSE (v.isHovered);
    // This default accent is the colour that isAccent is tuned to find in the VectorKnob paint
    // tests.
    EXPECT_EQ (v.accentColour, juce::Colour (0xFF76A1EA));
    EXPECT_EQ (v.getSliderStyle(), juce::Slider::RotaryVerticalDrag);

    PopupManager bubble;
    EXPECT_FLOAT_EQ (bubble.widthFactor, 1.35f);
    EXPECT_FLOAT_EQ (bubble.offsetY, 0.0f);
    EXPECT_EQ (bubble.bubbleColour, juce::Colour::fromRGBA (44, 44, 44, 190));
}

// An inverted range mirrors the proportion: 2.5 in 0..10 maps to 0.25 normally and to 1 - 0.25 =
// 0.75 when inverted. The reverse mapping mirrors the same way, so a round trip still returns the
// value.
TEST (Knob, InvertedRangeMirrorsTheMapping)
{
    Knob k;
    k.setRange (0.0, 10.0);
    EXPECT_NEAR (k.valueToProportionOfLength (2.5), 0.25, 1e-12);
    EXPECT_NEAR (k.proportionOfLengthToValue (0.25), 2.5, 1e-12);
    k.invertedRange = true;
    EXPECT_NEAR (k.valueToProportionOfLength (2.5), 0.75, 1e-12);
    EXPECT_NEAR (k.proportionOfLengthToValue (0.25), 7.5, 1e-12);
    EXPECT_NEAR (k.proportionOfLengthToValue (k.valueToProportionOfLength (3.3)), 3.3, 1e-12);
}

TEST (Knob, FilmstripFrameIndex)
{
    struct Case
    {
        int frames;
        bool fullRange, skipLast;
        double value;  // range 0..1
        int frame;
    };
    // The cases imply this index: round(value * span), capped at frames - 1. The span is frames -
    // 2 when not full range and skipping the last frame, frames - 1 when exactly one of the two
    // flags is set, and frames when full range without skipping. Worked values: 0.01 * 58 = 0.58
    // gives 1, 0.0086 * 58 = 0.4988 gives 0, 0.5 * 99 = 49.5 gives 50, and 1.0 * 60 = 60 is capped
    // to 59.
    const Case cases[] = {
        { 60, false, true, 1.0, 58 },  { 60, false, true, 0.5, 29 }, { 60, false, true, 0.0, 0 },
        { 60, true, true, 1.0, 59 },   { 60, false, false, 1.0, 59 },
        { 60, true, false, 1.0, 59 },  // would be frame 60: kept on the last frame
        { 60, true, false, 0.5, 30 },  { 101, false, true, 0.5, 50 }, { 60, false, true, 0.01, 1 }, // 0.58 rounds up
        { 60, false, true, 0.0086, 0 },                                                             // 0.4988 rounds down
    };
    for (const auto& c : cases)
    {
        Knob k;
        k.setRange (0.0, 1.0);
        // The value is set before the frame count and flags change, so getFrameIndex must work
        // from the current value whenever it is called, not a value cached at setValue time.
        k.setValue (c.value, juce::dontSendNotification);
        k.numFrames = c.frames;
        k.fullFrameRange = c.fullRange;
        k.skipLastFrame = c.skipLast;
        EXPECT_EQ (k.getFrameIndex(), c.frame) << c.frames << " " << c.fullRange << c.skipLast << " " << c.value;

        // The painted frame, from a strip numbered by grey level.
        k.filmstrip = numberedStrip (c.frames, 8, 8, false);
        // The knob is 16 px for 8 px frames, so the sampled centre pixel lies inside whatever
        // frame the knob scales into its bounds.
        k.setSize (16, 16);
        EXPECT_EQ (paintedFrame (k), c.frame);
    }
}

TEST (Knob, FilmstripLayoutStripOrGrid)
{
    Knob k;
    k.setRange (0.0, 1.0);
    k.setSize (20, 20);

    // Vertical strip: narrower than tall.
    k.filmstrip = numberedStrip (60, 10, 10, false);
    k.setValue (1.0, juce::dontSendNotification);
    // In a strip, value 1.0 gives frame 58, because the last frame is skipped; frame 58 starts at
    // y = 58 * 10 = 580.
    EXPECT_EQ (k.getFrameSourceArea(), juce::Rectangle<int> (0, 580, 10, 10));

    // Grid of 10 columns and 6 rows, frames running down each column first.
    k.filmstrip = numberedStrip (60, 10, 10, true);
    // A 100 x 60 image is wider than it is tall, so it is read as a grid without any extra flag.
    EXPECT_EQ (k.getFrameSourceArea(), juce::Rectangle<int> (90, 40, 10, 10)); // frame 58: column 9, row 4
    EXPECT_EQ (paintedFrame (k), 58);
    k.setValue (0.5, juce::dontSendNotification);
    // Value 0.5 gives frame 29, which in this grid is column 29 / 6 = 4, row 29 % 6 = 5.
    EXPECT_EQ (paintedFrame (k), 29);

    // forceGridLayout reads a tall image as a grid too.
    k.filmstrip = juce::Image (juce::Image::ARGB, 100, 600, true);
    k.forceGridLayout = true;
    // With forceGridLayout, the 100 x 600 image is split into 10 columns of 10 px and 6 rows of
    // 100 px, so frame 29 is the cell (40, 500, 10, 100).
    EXPECT_EQ (k.getFrameSourceArea(), juce::Rectangle<int> (40, 500, 10, 100)); // frame 29: column 4, row 5

    // Fewer than 4 frames (and not full range) would be a grid without rows: nothing is drawn.
    k.forceGridLayout = false;
    k.numFrames = 3;
    k.filmstrip = numberedStrip (3, 10, 10, false);
    // Three frames give 3 / 10 = 0 grid rows, so the source area is empty and painting leaves
    // every pixel transparent.
    EXPECT_TRUE (k.getFrameSourceArea().isEmpty());
    EXPECT_EQ (maxAlpha (paintComponent (k)), 0);
    k.fullFrameRange = true; // a three-frame strip read as a strip
    // With full range and the last frame skipped, value 0.5 gives round(0.5 * 2) = frame 1, read
    // from the strip at y = 10.
    EXPECT_EQ (k.getFrameSourceArea(), juce::Rectangle<int> (0, 10, 10, 10));

    // No filmstrip, or no frames: nothing.
    k.filmstrip = {};
    EXPECT_EQ (maxAlpha (paintComponent (k)), 0);
    k.filmstrip = numberedStrip (10, 10, 10, false);
    // A zero or negative frame count must paint nothing and must not fail, even though a valid
    // strip is set.
    k.numFrames = 0;
    EXPECT_EQ (maxAlpha (paintComponent (k)), 0);
    k.numFrames = -5;
    EXPECT_EQ (maxAlpha (paintComponent (k)), 0);
}

TEST (VectorKnob, ValueArcForEachModeAtKeyValues)
{
    // A 404 x 408 knob has scale 4: ring inset 32, ring radius 170 about (202, 202),
    // value arc on radius 138 with stroke 12, body radius 114.
    const float probes[] = { -120.0f, -60.0f, -5.0f, 1.27f, 5.0f, 60.0f, 120.0f };
    struct Case
    {
        int mode;
        double p;
        bool lit[7];
    };
    const Case cases[] = {
        { 0, 0.0, { false, false, false, false, false, false, false } },
        { 0, 0.5, { true, true, true, false, false, false, false } },
        { 0, 0.51, { true, true, true, true, false, false, false } },
        { 0, 1.0, { true, true, true, true, true, true, true } },
        { 1, 0.0, { true, true, true, false, false, false, false } },
        { 1, 0.5, { false, false, false, false, false, false, false } },
        { 1, 0.51, { false, false, false, true, false, false, false } },
        { 1, 1.0, { false, false, false, true, true, true, true } },
        { 2, 0.0, { true, true, true, true, true, true, true } },
        { 2, 0.5, { false, false, false, true, true, true, true } },
        { 2, 0.51, { false, false, false, false, true, true, true } },
        { 2, 1.0, { false, false, false, false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        VectorKnob k;
        k.setRange (0.0, 1.0);
        k.setValue (c.p, juce::dontSendNotification);
        k.arcMode = c.mode;
        // The height is 4 px larger than the width, yet the centre used below is (202, 202). The
        // drawing is therefore laid out from the width, in a square at the top.
        k.setSize (404, 408);
        const auto image = paintComponent (k);

        for (size_t i = 0; i < std::size (probes); ++i)
        {
            const float a = juce::degreesToRadians (probes[i]);
            // x grows with sin and y shrinks with cos, so angle 0 is straight up and positive
            // angles go clockwise, which matches the probe convention.
            const int x = juce::roundToInt (202.0f + 138.0f * std::sin (a));
            const int y = juce::roundToInt (202.0f - 138.0f * std::cos (a));
            EXPECT_EQ (isAccent (image.getPixelAt (x, y)), c.lit[i])
                << "mode " << c.mode << " p " << c.p << " at " << probes[i] << " degrees";
        }
    }
}

// The pointer angle is -127 + 254 * p degrees; an inverted range uses 1 - p, so 0.25 inverted
// gives -127 + 254 * 0.75 = 63.5.
TEST (VectorKnob, PointerFollowsTheValueAndInvertedRange)
{
    struct Case
    {
        double p;
        bool inverted;
        float angle;
    };
    const Case cases[] = { { 0.0, false, -127.0f }, { 0.5, false, 0.0f }, { 1.0, false, 127.0f }, { 0.25, true, 63.5f } };
    for (const auto& c : cases)
    {
        VectorKnob k;
        k.setRange (0.0, 1.0);
        k.setValue (c.p, juce::dontSendNotification);
        k.invertedRange = c.inverted;
        k.setSize (404, 408);
        const auto image = paintComponent (k);
        // Pointer centre: 74 px from the centre (its top at 28 units, diameter 8 units).
        const float a = juce::degreesToRadians (c.angle);
        EXPECT_TRUE (isAccent (image.getPixelAt (juce::roundToInt (202.0f + 74.0f * std::sin (a)),
                                                 juce::roundToInt (202.0f - 74.0f * std::cos (a)))))
            << c.p << " " << c.inverted;
        // The point mirrored through the centre must not be accent. This proves the accent pixel
        // comes from the pointer and not from a full accent ring.
        EXPECT_FALSE (isAccent (image.getPixelAt (juce::roundToInt (202.0f - 74.0f * std::sin (a)),
                                                  juce::roundToInt (202.0f + 74.0f * std::cos (a)))));
    }
}

// The painted edges round down to whole pixels: the track edge at 4 - 0.84 = 3.16 lands in column
// 3, the mark top at 2.24 in row 2, and the right edge mirrors the left one at 60 - 3 = 57.
TEST (VectorKnob, GeometryScalesWithTheWidth)
{
    // 60 wide: scale 0.56, ring inset 4, stroke 1.68. The track's left edge lies at
    // x = 4 - 0.84 and the top mark (diameter 4.48) starts at y = 2.24.
    VectorKnob k;
    k.setRange (0.0, 1.0);
    k.setValue (0.0, juce::dontSendNotification);
    k.setSize (60, 64);
    const auto painted = opaqueBounds (paintComponent (k), 0);
    EXPECT_EQ (painted.getX(), 3);
    EXPECT_EQ (painted.getY(), 2);
    EXPECT_EQ (painted.getRight(), 57);
}

TEST (VectorKnob, HoverBrightensTheBaseColour)
{
    VectorKnob k;
    k.setRange (0.0, 1.0);
    k.setSize (104, 108);
    // Pixel (52, 75) lies on the knob body below the centre, where only the base colour is drawn.
    const auto body = [&k] { return paintComponent (k).getPixelAt (52, 75).getBrightness(); };
    const float normal = body();
    k.mouseEnter (mouseEvent (k, {}));
    EXPECT_TRUE (k.isHovered);
    // Hovering multiplies the body's brightness by about 1.4; leaving restores it exactly, so the
    // hover state changes nothing else in the drawing.
    EXPECT_NEAR (body() / normal, 1.4f, 0.05f);
    k.mouseExit (mouseEvent (k, {}));
    EXPECT_FALSE (k.isHovered);
    EXPECT_NEAR (body(), normal, 1e-6);
}

TEST (VectorKnob, TinyAndOddSizesPaintWithoutFault)
{
    // Zero, one pixel and very thin sizes are painted in every arc mode, including the undefined
    // mode 7. The test passes as long as nothing fails.
    for (auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 3, 2 }, { 4, 4 }, { 5, 200 }, { 200, 5 }, { 7, 9 } })
    {
        VectorKnob k;
        k.setSize (size.x, size.y);
        for (int mode : { 0, 1, 2, 7 })
        {
            k.arcMode = mode;
            paintComponent (k);
        }
    }
    SUCCEED();
}

/** A window holding a panel (Background) with a knob, and the bubble beside the panel. */
struct BubbleFixture : ::testing::Test
{
    juce::Component window;
    Background panel;
    VectorKnob knob;
    PopupManager bubble;

    BubbleFixture()
    {
        window.setSize (400, 300);
        panel.setBounds (50, 40, 300, 200);
        knob.setBounds (20, 30, 60, 60);
        knob.setRange (0.0, 10.0);
        knob.setValue (2.0, juce::dontSendNotification);
        window.addAndMakeVisible (panel);
        panel.addAndMakeVisible (knob);
        window.addChildComponent (bubble);
        // Hovering, painting and changing the value all act on the bubble through this pointer.
        // The knob does not own the bubble.
        knob.valueBubble = &bubble;
    }

    static int textWidth (const juce::String& text)
    {
        return (int) juce::Font (14.0f, juce::Font::plain).getStringWidthFloat (text);
    }
};

TEST_F (BubbleFixture, BubbleSitsUnderTheKnobInItsPanelsParentSpace)
{
    // Entering the knob shows the bubble and fills in the value with two decimals.
    knob.mouseEnter (mouseEvent (knob, {}));
    EXPECT_TRUE (bubble.isVisible());
    EXPECT_EQ (bubble.bubbleText, "2.00");

    // Centre x = 50 + 20 + 30 = 100, top = 40 + 30 + 60 = 130, height 35; the width
    // then follows the text: int (text width + 30).
    const int w = juce::jmax ((int) (juce::Font (14.0f).getStringWidthFloat ("2.00") + 30.0f), 0);
    // The bubble is first sized from the knob width, int(60 * 1.35) = 81, and centred at x = 100,
    // so firstX = 60. After that, the text width sets the final width and the bubble is centred
    // again on firstX + 40 = 100.
    const int firstW = (int) (60 * 1.35f);
    const int firstX = 100 - firstW / 2;
    EXPECT_EQ (bubble.getBounds(), juce::Rectangle<int> (firstX + firstW / 2 - w / 2, 130, w, 35));

    knob.mouseExit (mouseEvent (knob, {}));
    EXPECT_FALSE (bubble.isVisible());
}

TEST_F (BubbleFixture, OffsetYAndTheParentsBottomEdge)
{
    bubble.offsetY = 40.0f;
    knob.mouseEnter (mouseEvent (knob, {}));
    // offsetY lifts the bubble by that many pixels: 130 - 40 = 90.
    EXPECT_EQ (bubble.getY(), 90);

    bubble.offsetY = 0.0f;
    window.setSize (400, 150); // bubble bottom 165 would lie below 150
    knob.mouseEnter (mouseEvent (knob, {}));
    // The bubble would end at 130 + 35 = 165, below the window's 150, so it is moved up to 150 -
    // 39 = 111. That is its height of 35 plus a 4 px gap above the parent's bottom edge, and its
    // height stays unchanged.
    EXPECT_EQ (bubble.getY(), 150 - 39);
    EXPECT_EQ (bubble.getHeight(), 35);
}

TEST_F (BubbleFixture, WithoutABackgroundTheOriginIsZero)
{
    juce::Component plainPanel;
    plainPanel.setBounds (50, 40, 300, 200);
    window.addAndMakeVisible (plainPanel);
    plainPanel.addAndMakeVisible (knob);
    knob.mouseEnter (mouseEvent (knob, {}));
    // A plain Component parent adds no offset, so the bubble's top is the knob's own bottom, 30 +
    // 60, rather than 130.
    EXPECT_EQ (bubble.getY(), 30 + 60);
}

TEST_F (BubbleFixture, BubbleWidthFollowsTheTextAndScale)
{
    knob.mouseEnter (mouseEvent (knob, {}));
    const int centre = bubble.getX() + bubble.getWidth() / 2;
    // The width scale applies only to the text width; the 30 px padding is added after it.
    knob.bubbleWidthScale = 0.5f;
    knob.setValue (7.25, juce::dontSendNotification);
    // paintOverlay recomputes the text and width. The bubble stays centred on the same x to within
    // a pixel of integer halving.
    knob.paintOverlay();
    const float tw = juce::Font (14.0f).getStringWidthFloat ("7.25");
    EXPECT_EQ (bubble.getWidth(), (int) (tw * 0.5f + 30.0f));
    EXPECT_NEAR (bubble.getX() + bubble.getWidth() / 2, centre, 1);
}

TEST_F (BubbleFixture, NoteDivisionTexts)
{
    knob.setRange (0.0, 20.0, 1.0);
    knob.showNoteDivision = true;
    struct Case
    {
        double value;
        const char* text;
    };
    // With a step of 1, the value indexes noteDivisionNames directly, so 7 is " 1/4 * ". Values of
    // 16 and above fall past the 16 names and give an empty text.
    const Case cases[] = { { 0, " 1/1 " }, { 7, " 1/4 * " }, { 15, " 1/32 " }, { 16, "" }, { 20, "" } };
    knob.mouseEnter (mouseEvent (knob, {}));
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        knob.paintOverlay();
        EXPECT_EQ (bubble.bubbleText, juce::String (c.text)) << c.value;
    }
}

TEST_F (BubbleFixture, AnAutomatedKnobShowsNoBubbleUntilRemoved)
{
    auto menu = knob.createAutomationMenu();
    juce::PopupMenu::Item* slot3 = nullptr;
    // The second argument makes the iterator descend into submenus, where the numbered automation
    // slots live. The item pointer stays valid because menu outlives it.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Automation 3")
            slot3 = &it.getItem();
    ASSERT_NE (slot3, nullptr);
    slot3->action();
    EXPECT_EQ (knob.automationSlot, 3);

    knob.mouseEnter (mouseEvent (knob, {}));
    // While the knob is assigned to an automation slot, hovering does not show the value bubble.
    EXPECT_FALSE (bubble.isVisible());

    auto again = knob.createAutomationMenu();
    bool removed = false;
    for (juce::PopupMenu::MenuItemIterator it (again, true); it.next();)
        if (it.getItem().text == "Remove Automation")
        {
            it.getItem().action();
            removed = true;
        }
    ASSERT_TRUE (removed);
    // Removing the automation resets the slot to 0, which lets the bubble show again.
    EXPECT_EQ (knob.automationSlot, 0);
    knob.mouseEnter (mouseEvent (knob, {}));
    EXPECT_TRUE (bubble.isVisible());
}

TEST_F (BubbleFixture, ADeletedBubbleIsSimplyNotShown)
{
    // The bubble is assigned and then deleted while the knob still refers to it. Hover, paint, a
    // notifying value change and exit must all still complete.
    auto* doomed = new PopupManager();
    window.addChildComponent (doomed);
    knob.valueBubble = doomed;
    delete doomed;
    knob.mouseEnter (mouseEvent (knob, {}));
    knob.paintOverlay();
    knob.setValue (5.0);
    knob.mouseExit (mouseEvent (knob, {}));
    SUCCEED();
}

TEST (PopupManager, PaintsABubbleWithItsText)
{
    PopupManager bubble;
    bubble.setSize (80, 35);
    bubble.bubbleText = "1.00";
    const auto image = paintComponent (bubble);
    // Tip at the top centre, body below y = 8, fill (44, 44, 44) at alpha 190.
    EXPECT_GT (image.getPixelAt (40, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (5, 2).getAlpha(), 0);
    const auto fill = image.getPixelAt (6, 30);
    EXPECT_NEAR (fill.getAlpha(), 190, 2);
    EXPECT_NEAR (fill.getRed(), 44, 2);

    // Degenerate sizes, including a height of 8 that leaves no body below the tip, must paint
    // without failing.
    for (auto size : { juce::Point<int> (1, 1), { 0, 0 }, { 5, 5 }, { 200, 8 } })
    {
        bubble.setSize (size.x, size.y);
        paintComponent (bubble);
    }
}

TEST (Knob, MenuItemsWithAndWithoutAutomation)
{
    Knob k;
    k.setRange (0.0, 10.0);
    k.setValue (4.0, juce::dontSendNotification);

    const auto describe = [] (juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // The walk is not recursive, so the Automation submenu shows only as its own text.
            // Separators become "---" and the custom value field shows as its item ID.
            items.add (item.isSeparator ? "---" : item.customComponent != nullptr ? "[field " + juce::String (item.itemID) + "]" : item.text);
        }
        return items.joinIntoString ("|");
    };

    auto menu = k.createAutomationMenu();
    EXPECT_EQ (describe (menu), "Automation|---|Set To Default|---|[field 1]");
    // Building the menu copies the current value into the value label with two decimals, so the
    // field opens showing "4.00".
    EXPECT_EQ (k.valueLabel.getText(), "4.00");

    k.automatable = false;
    auto reduced = k.createAutomationMenu();
    // With automation off, both the Automation entry and the separator after it are left out.
    EXPECT_EQ (describe (reduced), "Set To Default|---|[field 1]");

    // The field neither triggers the menu nor has a submenu; ideal size 60 x 25.
    for (juce::PopupMenu::MenuItemIterator it (reduced); it.next();)
        if (auto* custom = it.getItem().customComponent.get())
        {
            // The field is not triggered automatically, so clicking into it to type does not
            // dismiss the menu.
            EXPECT_FALSE (custom->isTriggeredAutomatically());
            int w = 0, h = 0;
            custom->getIdealSize (w, h);
            EXPECT_EQ (w, 60);
            EXPECT_EQ (h, 25);
            EXPECT_EQ (it.getItem().subMenu, nullptr);
        }
}

TEST (Knob, SetToDefaultAndTypedValues)
{
    Knob k;
    k.setRange (0.0, 10.0);
    k.setDoubleClickReturnValue (true, 6.5);
    k.setValue (1.0, juce::dontSendNotification);
    int changes = 0;
    float last = -1.0f;
    k.onKnobValueChanged = [&] (float v) { ++changes; last = v; };

    auto menu = k.createAutomationMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Set To Default")
            it.getItem().action();
    // Set To Default uses the double-click return value, 6.5, and the value is set at once.
    EXPECT_DOUBLE_EQ (k.getValue(), 6.5);
    // onKnobValueChanged is reached only after the message loop runs; a single change gives
    // exactly one call, with the value as a float.
    runMessageLoopFor (50); // the change notification is asynchronous
    EXPECT_EQ (changes, 1);
    EXPECT_FLOAT_EQ (last, 6.5f);

    struct Case
    {
        const char* typed;
        double expected;
    };
    // Typed text is clamped to the range: 42 gives 10 and -3 gives 0. Text that is not a number,
    // "abc", parses to 0.
    const Case cases[] = { { "7.5", 7.5 }, { "42", 10.0 }, { "-3", 0.0 }, { "abc", 0.0 }, { "3.25", 3.25 } };
    for (const auto& c : cases)
    {
        k.valueLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (k.getValue(), c.expected) << c.typed;
    }

    // A view's own text parser may produce non-finite values: they are ignored.
    k.valueFromTextFunction = [] (const juce::String& t)
    {
        if (t == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (t == "inf")
            return std::numeric_limits<double>::infinity();
        if (t == "-inf")
            return -std::numeric_limits<double>::infinity();
        return t.getDoubleValue();
    };
    for (const char* typed : { "nan", "inf", "-inf" })
    {
        k.valueLabel.setText (typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (k.getValue(), 3.25) << typed;
    }
    k.valueLabel.setText ("8", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (k.getValue(), 8.0);
}

TEST (Knob, RightClickShowsTheMenuInTheTopLevelComponent)
{
    juce::Component window;
    window.setSize (400, 400);
    Background panel;
    panel.setBounds (10, 10, 300, 300);
    window.addAndMakeVisible (panel);
    Knob k;
    k.setBounds (100, 100, 60, 60);
    k.setRange (0.0, 10.0);
    k.setValue (3.0, juce::dontSendNotification);
    panel.addAndMakeVisible (k);

    RecordedMenus menus;
    // A right click opens the menu in the top-level window, not in the Background panel, with the
    // knob as its target. It does not pass the press to the slider, so the value stays at 3.0.
    k.mouseDown (mouseEvent (k, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (menus.shown.size(), 1u);
    EXPECT_EQ (menus.shown[0].parent, &window);
    EXPECT_EQ (menus.shown[0].target, &k);
    EXPECT_EQ (RecordedMenus::describe (menus.shown[0].menu), "Automation|---|Set To Default|---|[custom]");
    EXPECT_DOUBLE_EQ (k.getValue(), 3.0) << "the slider got no press";

    // menuWithoutTarget shows the same menu with no target component.
    k.menuWithoutTarget = true;
    k.mouseDown (mouseEvent (k, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (menus.shown.size(), 2u);
    EXPECT_EQ (menus.shown[1].target, nullptr);

    // Typing into the menu's field sets the knob (and dismisses open menus).
    k.valueLabel.setText ("2.5", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (k.getValue(), 2.5);

    // Left presses go to the slider.
    k.mouseDown (mouseEvent (k, juce::ModifierKeys::leftButtonModifier));
    // A left press goes to the slider and opens no menu, so the count of shown menus stays at 2.
    EXPECT_EQ (menus.shown.size(), 2u);
}

TEST (Knob, ChangesReportToOnKnobValueChanged)
{
    Knob k;
    k.setRange (-1.0, 1.0);
    std::vector<float> seen;
    k.onKnobValueChanged = [&seen] (float v) { seen.push_back (v); };
    // Each synchronous change calls onKnobValueChanged once, in order, with the value as a float.
    k.setValue (0.25, juce::sendNotificationSync);
    k.setValue (-0.5, juce::sendNotificationSync);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_FLOAT_EQ (seen[0], 0.25f);
    EXPECT_FLOAT_EQ (seen[1], -0.5f);
}

TEST (Knob, HitAreaRestrictsMouseHits)
{
    Knob k;
    k.setSize (50, 50);
    EXPECT_TRUE (k.hitTest (0, 0));
    EXPECT_TRUE (k.hitTest (49, 49));
    // Without a hit area the whole bounds are hit, and x = 50 is just outside a 50 px width.
    EXPECT_FALSE (k.hitTest (50, 10));

    k.useHitArea = true;
    k.hitArea = { 10, 10, 20, 20 };
    struct Case
    {
        int x, y;
        bool hit;
    };
    // The hit area {10, 10, 20, 20} covers 10..29 on both axes. Its right and bottom edges, at 30,
    // are excluded.
    const Case cases[] = { { 10, 10, true }, { 29, 29, true }, { 30, 15, false }, { 15, 30, false }, { 9, 15, false }, { 0, 0, false } };
    for (const auto& c : cases)
        EXPECT_EQ (k.hitTest (c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST (Knob, KnobDeletedWithItsMenuStillAliveLeavesTheMenuSafe)
{
    auto k = std::make_unique<Knob>();
    k->setRange (0.0, 1.0);
    auto menu = k->createAutomationMenu();
    // The knob is destroyed while its menu lives on. Every action, including those in submenus,
    // must then run without failing.
    k.reset();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().action)
            it.getItem().action();
    SUCCEED();
}

TEST (LabelHolder, ChildLeavesHalfTheHeightAtTheLeft)
{
    Knob k;
    k.labelHolder.setSize (60, 25);
    // The label is inset at the left by half the holder's height: 25 / 2 = 12 in integer division,
    // leaving a width of 60 - 12 = 48.
    EXPECT_EQ (k.valueLabel.getBounds(), juce::Rectangle<int> (12, 0, 48, 25));
    k.labelHolder.setSize (10, 30);
    // Half of 30 is 15, which is more than the holder's width of 10, so the label's width clamps
    // to 0 instead of going negative.
    EXPECT_EQ (k.valueLabel.getBounds(), juce::Rectangle<int> (15, 0, 0, 30));
}
