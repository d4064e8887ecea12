// Writes PNG pictures of the toolkit for a person to look at:
//   ctest --test-dir <build> -R vantrel_widgets_tests
// puts them in <build>/tests/widgets/snapshots (or $VANTREL_SNAPSHOT_DIR when the
// test program is run by hand).
#include "WidgetTestSupport.h"

#include "widgets/Background.h"
#include "widgets/Button.h"
#include "widgets/ComboBox.h"
#include "widgets/NewButton.h"
#include "widgets/PopupManager.h"
#include "widgets/Resources.h"
#include "widgets/VectorKnob.h"
#include "widgets/include_NativeGUI.h"

#include <gtest/gtest.h>

using namespace vantrel::test;
namespace W = KelvaneGUI::Widgets;

namespace
{
// Each sheet is filled with this colour before drawing, so the transparent parts of widgets show
// it instead of the sheet's cleared pixels.
const juce::Colour windowBackground (0xFF29292B);

/** The editor's setting: the theme as default look-and-feel, Montserrat as default face. */
struct ScopedEditorLook
{
    // The theme is a member, so it lives exactly as long as the scope that installs it as the
    // default.
    NativeGUI::NativeTheme theme;
    juce::Typeface::Ptr typeface = fontData::createMontserratMedium();

    ScopedEditorLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        theme.setDefaultSansSerifTypeface (typeface);
    }
    // Members are destroyed after the destructor body runs, so the default look-and-feel is reset
    // before the theme goes away. Clearing the typeface cache drops the Montserrat face so that
    // later tests start without it.
    ~ScopedEditorLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};

// Captions are drawn in white at 60% alpha and 12 pt, centred, and squeezed onto at most two
// lines.
void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (text, area, juce::Justification::centred, 2);
}

/** Paints a component at a position of a sheet. */
void place (juce::Graphics& g, juce::Component& c, int x, int y)
{
    // The saved state restores the origin on return, so each placement is measured from the
    // sheet's top-left corner.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (x, y);
    // The true argument makes painting ignore the component's alpha level, and its children are
    // painted too.
    c.paintEntireComponent (g, true);
}

// An unreadable file gives an invalid image with empty bounds, which fails the size check that
// follows.
juce::Image readPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (Snapshots, IconsAtTheirDrawnSizeAndFourTimesLarger)
{
    ScopedEditorLook look;
    struct Icon
    {
        const char* name;
        int shown;
    };
    // These are the sizes the views show the icons at. Each icon is drawn once at this size and
    // once at four times it.
    const Icon icons[] = { { "drumicon.png", 100 }, { "cogIcon.png", 24 },  { "Mixer1.png", 79 },
                           { "helpIcon.png", 24 },  { "midiicon.png", 24 }, { "mixericon.png", 24 },
                           { "PowerIconBlue.png", 16 }, { "PowerIconOff.png", 16 }, { "ArrowF.png", 24 },
                           { "DownloadIcon.png", 24 }, { "drumtest.png", 79 } };

    // The eleven icons fill a 4 x 3 grid. A cell must hold the largest pair: drumicon at 100 px
    // starts its 400 px copy at y + 120, ending at 520, inside 540.
    const int cellW = 430, cellH = 540;
    // The true argument clears the image to transparent before the fill.
    juce::Image sheet (juce::Image::ARGB, cellW * 4, cellH * 3, true);
    juce::Graphics g (sheet);
    g.fillAll (windowBackground);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    for (size_t i = 0; i < std::size (icons); ++i)
    {
        const auto image = KelvaneGUI::Resources::fetchImage (icons[i].name, "");
        ASSERT_TRUE (image.isValid()) << icons[i].name;
        // i % 4 picks the column and i / 4 the row. For example, icon 5 lands at x 430, y 540.
        const int x = (int) (i % 4) * cellW, y = (int) (i / 4) * cellH;
        const int s = icons[i].shown;
        g.setOpacity (1.0f);
        g.drawImageWithin (image, x + 10, y + 10, s, s, juce::RectanglePlacement::centred);
        // The enlarged copy sits 10 px below the small one, which is s px tall starting at y + 10.
        g.drawImageWithin (image, x + 10, y + 20 + s, 4 * s, 4 * s, juce::RectanglePlacement::centred);
        // The caption starts 10 px to the right of the small image and takes the rest of the
        // cell's width.
        caption (g, juce::String (icons[i].name) + "  " + juce::String (s) + " px and 4x", { x + 20 + s, y + 10, cellW - 30 - s, 30 });
    }
    // Reading the PNG back with the sheet's bounds shows that a complete image reached the disk.
    const auto file = writeSnapshot (sheet, "icons.png");
    EXPECT_EQ (readPng (file).getBounds(), sheet.getBounds());
}

TEST (Snapshots, ThemeContactSheet)
{
    ScopedEditorLook look;
    auto& theme = look.theme;
    juce::Image sheet (juce::Image::ARGB, 900, 380, true);
    juce::Graphics g (sheet);
    g.fillAll (windowBackground);

    // Text buttons: normal, hovered, pressed, toggled.
    const char* states[] = { "normal", "hovered", "pressed", "toggled" };
    // setState forces the hover and pressed looks without a real mouse. The toggled look comes
    // from the toggle state instead.
    for (int i = 0; i < 4; ++i)
    {
        juce::TextButton b ("Install");
        b.setSize (100, 28);
        if (i == 1) b.setState (juce::Button::buttonOver);
        if (i == 2) b.setState (juce::Button::buttonDown);
        if (i == 3) b.setToggleState (true, juce::dontSendNotification);
        place (g, b, 20 + i * 120, 20);
        caption (g, states[i], { 20 + i * 120, 50, 100, 16 });
    }

    // Toggle buttons and tick boxes.
    for (int i = 0; i < 3; ++i)
    {
        juce::ToggleButton t (i == 2 ? "Disabled" : (i == 1 ? "Ticked" : "Unticked"));
        t.setSize (130, 24);
        // The disabled button is ticked as well, since i >= 1 holds for i = 2.
        t.setToggleState (i >= 1, juce::dontSendNotification);
        t.setEnabled (i != 2);
        place (g, t, 520 + (i % 3) * 130, 20);
    }

    // Labels: enabled and disabled.
    for (int i = 0; i < 2; ++i)
    {
        juce::Label l ({}, i == 0 ? "Label enabled" : "Label disabled");
        l.setSize (150, 24);
        l.setEnabled (i == 0);
        place (g, l, 20 + i * 160, 80);
    }

    // A text editor with text.
    juce::TextEditor editor;
    editor.setSize (120, 24);
    editor.setText ("120 BPM");
    place (g, editor, 360, 80);

    // A popup menu drawn item by item: normal, highlighted, disabled, ticked with submenu, separator, header.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (20, 130);
        // The clip keeps the menu background inside its 220 x 180 window.
        g.reduceClipRegion (0, 0, 220, 180); // the menu background fills its whole window
        theme.drawPopupMenuBackground (g, 220, 180);
        struct Row
        {
            const char* text;
            bool separator, active, highlighted, ticked, sub;
        };
        const Row rows[] = { { "Set To Default", false, true, false, false, false },
                             { "Automation 3", false, true, true, false, false },
                             { "Disabled item", false, false, false, false, false },
                             { "Automation", false, true, false, true, true },
                             { "", true, true, false, false, false },
                             { "Remove Automation", false, false, false, true, false } };
        // Rows advance by their height: 24 px for items and 10 px for the separator. Five items
        // and one separator take 130 px, so the header starts at y 134 and ends at 158, inside the
        // clip.
        int y = 4;
        for (const auto& r : rows)
        {
            const int h = r.separator ? 10 : 24;
            // The empty braces are the shortcut text. The two null pointers pass no icon and no
            // text colour override.
            theme.drawPopupMenuItem (g, { 2, y, 216, h }, r.separator, r.active, r.highlighted, r.ticked, r.sub, r.text, {}, nullptr, nullptr);
            y += h;
        }
        theme.drawPopupMenuSectionHeader (g, { 2, y, 216, 24 }, "Section");
    }

    // The dialogs' combo box, spinners, a linear bar and a level meter.
    juce::ComboBox box ("chooser");
    box.addItem ("Choose Existing...", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setSize (180, 24);
    place (g, box, 270, 130);

    // All three bars are built on this one variable and read it when painted, so it must stay
    // alive until they are drawn.
    double progress = 0.6;
    juce::ProgressBar spinner (progress);
    spinner.setSize (32, 32);
    place (g, spinner, 270, 170);
    juce::ProgressBar bigSpinner (progress);
    bigSpinner.setSize (64, 64);
    place (g, bigSpinner, 320, 170);
    juce::ProgressBar linear (progress);
    linear.setSize (180, 22);
    place (g, linear, 270, 250);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (470, 130);
        theme.drawLevelMeter (g, 150, 16, 0.8f);
        // setOrigin adds to the current origin, so the concertina header lands at 470, 154 on the
        // sheet.
        g.setOrigin (0, 24);
        juce::ConcertinaPanel concertina;
        juce::Component panelContent;
        panelContent.setName ("Concertina header");
        // The concertina and its content exist to supply the references the call takes, and the
        // content carries a name.
        theme.drawConcertinaPanelHeader (g, { 0, 0, 200, 24 }, false, false, concertina, panelContent);
    }

    // A dialog title bar with its buttons.
    juce::DocumentWindow window ("Install Drumkit", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setSize (400, 300);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (20, 330);
        // The title space starts at x 0 and is 330 px wide. This leaves the right-hand 70 px for
        // the three buttons at x 330, 353 and 376, each 22 px wide and ending at 398.
        theme.drawDocumentWindowTitleBar (window, g, 400, 26, 0, 330, nullptr, false);
        int x = 330;
        for (int kind : { juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton, juce::DocumentWindow::closeButton })
        {
            // The unique_ptr owns the button the theme creates and deletes it at the end of each
            // pass.
            std::unique_ptr<juce::Button> b (theme.createDocumentWindowButton (kind));
            b->setSize (22, 22);
            // Each button gets its own saved state, so its offset is taken from the title bar's
            // origin rather than added to the previous button's offset.
            juce::Graphics::ScopedSaveState inner (g);
            g.setOrigin (x, 2);
            b->paintEntireComponent (g, true);
            x += 23;
        }
    }

    const auto file = writeSnapshot (sheet, "theme.png");
    EXPECT_EQ (readPng (file).getBounds(), sheet.getBounds());
}

TEST (Snapshots, KnobGridArcModesByValueWithAHoveredBubble)
{
    ScopedEditorLook look;
    // The values 0.5 and 0.51 sit either side of the middle. On the -1..1 range they become 0 and
    // 0.02.
    const double values[] = { 0.0, 0.25, 0.5, 0.51, 0.75, 1.0 };
    const int cell = 90;

    juce::Component window;
    window.setSize (cell * 6 + 40, cell * 3 + 70);
    W::Background panel;
    panel.setBounds (20, 20, cell * 6, cell * 3 + 10);
    window.addAndMakeVisible (panel);
    W::PopupManager bubble;
    window.addChildComponent (bubble);

    std::vector<std::unique_ptr<W::VectorKnob>> knobs;
    for (int mode = 0; mode < 3; ++mode)
        for (int i = 0; i < 6; ++i)
        {
            auto k = std::make_unique<W::VectorKnob>();
            k->setRange (-1.0, 1.0);
            // p maps onto -1..1 as -1 + 2p. For example, 0.25 gives -0.5.
            k->setValue (-1.0 + 2.0 * values[i], juce::dontSendNotification);
            // Each row draws one of the arc modes 0, 1 and 2 across the six values.
            k->arcMode = mode;
            k->setBounds (i * cell + 15, mode * cell + 10, 60, 64);
            // All eighteen knobs point at one bubble, which was added as a hidden child.
            k->valueBubble = &bubble;
            panel.addAndMakeVisible (*k);
            knobs.push_back (std::move (k));
        }
    // A synthetic mouse entry on the second knob (0.25, mode 0) must make the shared bubble
    // visible before the window is painted.
    knobs[1]->mouseEnter (mouseEvent (*knobs[1], {}));
    EXPECT_TRUE (bubble.isVisible());

    // The sheet matches the window's size: 580 x 340.
    juce::Image sheet (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    juce::Graphics g (sheet);
    g.fillAll (windowBackground);
    window.paintEntireComponent (g, true);
    // The captions go under the panel at y 310, one under each column.
    for (int i = 0; i < 6; ++i)
        caption (g, "p " + juce::String (values[i]), { 20 + i * cell, cell * 3 + 40, cell, 20 });

    const auto file = writeSnapshot (sheet, "knobs.png");
    EXPECT_EQ (readPng (file).getBounds(), sheet.getBounds());
}

TEST (Snapshots, ButtonsAndComboBoxesInTheirStates)
{
    ScopedEditorLook look;
    juce::Image sheet (juce::Image::ARGB, 760, 300, true);
    juce::Graphics g (sheet);
    g.fillAll (windowBackground);

    // The top bar: seven page and tool buttons, 32 x 40 as the window lays them out.
    const std::pair<const char*, int> topBar[] = { { "drumicon.png", 1 }, { "mixericon.png", -1 }, { "midiicon.png", 2 },
                                                   { "ArrowF.png", 3 },   { "DownloadIcon.png", 3 }, { "helpIcon.png", 3 },
                                                   { "cogIcon.png", 3 } };
    int x = 20;
    // Across the bar, only the image name and the padding value change.
    for (const auto& [name, padding] : topBar)
    {
        W::NewButton b (name, padding, 0.7f, true, "", 1);
        b.setSize (36, 40);
        place (g, b, x, 20);
        // Each button is 36 px wide with an 8 px gap, so the bar ends with x at 328.
        x += 44;
    }
    {
        // An extra cog button, forced into its hover state, is placed 20 px past the end of the
        // bar.
        W::NewButton hovered ("cogIcon.png", 3, 0.7f, true, "", 1);
        hovered.setSize (36, 40);
        hovered.setState (juce::Button::buttonOver);
        place (g, hovered, x + 20, 20);
        caption (g, "hovered", { x + 10, 62, 56, 16 });
    }

    // Power buttons: off, on, hovered off.
    for (int i = 0; i < 3; ++i)
    {
        W::Button power ("PowerIconOff.png", 1, 0.7f, true, "", 1);
        // The power button pairs the off image with an alternate image, and the toggle state alone
        // picks the on look for i = 1.
        power.setAltImage ("PowerIconBlue.png", "");
        power.setSize (22, 24);
        power.setToggleState (i == 1, juce::dontSendNotification);
        if (i == 2) power.setState (juce::Button::buttonOver);
        place (g, power, 20 + i * 40, 100);
    }
    caption (g, "power off / on / hovered", { 20, 128, 160, 16 });

    // Text buttons: caption, disabled, mixer solo colours, image with caption at the left.
    {
        W::NewButton menu ("MIDI Mapping Menu", 0.7f);
        menu.setSize (150, 28);
        place (g, menu, 200, 100);
        W::Button disabled ("Disabled", 1.0f);
        disabled.setSize (100, 28);
        disabled.setEnabled (false);
        place (g, disabled, 360, 100);
        W::Button solo ("S", 1.0f);
        solo.setSize (28, 28);
        // The solo button overrides only its background colour.
        solo.backgroundColour = juce::Colour (0xFFB89D5E);
        place (g, solo, 470, 100);
        W::Button withImage ("drumicon.png", 2, 1.0f, true, "", 2);
        // The image button also carries text, justified centred-left.
        withImage.setText ("Kick", juce::Justification::centredLeft);
        withImage.setSize (160, 34);
        place (g, withImage, 510, 100);
        W::Button tinted ("cogIcon.png", 3, 1.0f, true, "", 1);
        // tintImage and tintColour are set together on the cog button to show a tinted icon.
        tinted.tintImage = true;
        tinted.tintColour = juce::Colour (0xFF76A1EA);
        tinted.setSize (36, 40);
        place (g, tinted, 690, 95);
    }

    // Combo boxes: nothing selected, selected, hovered, disabled.
    const char* comboStates[] = { "no selection", "selected", "hovered", "disabled" };
    for (int i = 0; i < 4; ++i)
    {
        W::ComboBox box;
        box.itemNames = { "Hall", "Plate", "Room" };
        // addItemList numbers the items from 1, so Hall is 1, Plate 2 and Room 3, and selecting id
        // 2 shows Plate.
        box.addItemList (box.itemNames, 1);
        box.justification = juce::Justification::centred;
        box.setSize (150, 28);
        if (i > 0) box.setSelectedId (2, juce::dontSendNotification);
        // A synthetic mouse entry puts the third box into its hovered look.
        if (i == 2) box.mouseEnter (mouseEvent (box, {}));
        if (i == 3) box.setEnabled (false);
        place (g, box, 20 + i * 170, 170);
        caption (g, comboStates[i], { 20 + i * 170, 200, 150, 16 });
    }

    // This sheet is written and read back the same way as the others, and must keep its 760 x 300
    // bounds.
    const auto file = writeSnapshot (sheet, "buttons.png");
    EXPECT_EQ (readPng (file).getBounds(), sheet.getBounds());
}
