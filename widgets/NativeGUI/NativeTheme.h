// The editor's look-and-feel for the framework's stock widgets.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace NativeGUI
{
/** Dark grey and blue appearance for menus, lists, labels, text editors, text
    buttons, tick boxes, the dialogs' combo boxes, spinners and dialog title bars.
    One instance is shared by every editor window. [message] */
class NativeTheme : public juce::LookAndFeel_V4
{
public:
    /** The window-frame button of the dialogs: a shape in translucent white. */
    class LookAndFeel_V4_DocumentWindowButton : public juce::Button
    {
    public:
        LookAndFeel_V4_DocumentWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normal,
                                             const juce::Path& toggled);
        ~LookAndFeel_V4_DocumentWindowButton() override;

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        const juce::Colour colour;
        const juce::Path normalShape, toggledShape;
    };

    /** Grey face, shadow and highlight of the drawn buttons. */
    static constexpr juce::uint32 greyFace = 0xFF585858, greyShadow = 0xFF494949, greyHighlight = 0xFF7D7D7D;
    /** Blue ("on") face, shadow and highlight. */
    static constexpr juce::uint32 blueFace = 0xFF1674DA, blueShadow = 0xFF1B528D, blueHighlight = 0xFF5BA1ED;

    /** The editor's own colours, in the theme's colour table beside the framework's. */
    enum ColourIds
    {
        accentColourId = 0x56540001, ///< knob arcs, meters, curves, hovered and selected outlines
        blueFaceColourId,            ///< selected list rows (darkened)
        errorTextColourId,           ///< messages of a failure
        messageBackgroundColourId,   ///< the window's message line
        messageOutlineColourId,
        mainBackgroundColourId, ///< behind the pages
        pageColourId,           ///< a page's face
        panelColourId,          ///< a panel's face
        wellColourId,           ///< the well a picture or graph sits in
        wellOutlineColourId,
        padColourId, ///< a drum pad's face (brightness follows its glow)
        padOutlineColourId,
        stripColourId,    ///< a mixer strip's face
        stripBoxColourId, ///< a strip's name and output boxes
        soloOnColourId,
        muteOnColourId,
        faderScaleColourId,
        faderTrackColourId,
        faderCapShadowColourId,
        faderCapColourId,
        faderCapGripColourId,
        faderCapLineColourId
    };

    /** The colour `id` as `component` finds it (set on it, on a parent or in its look-and-feel); the
        theme's own value when none of them holds it. [message] */
    static juce::Colour findThemeColour (const juce::Component& component, ColourIds id);

    NativeTheme();
    ~NativeTheme() override;

    /** Writes the theme's colour table. [message] */
    void setColours();

    int getDefaultScrollbarWidth() override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawConcertinaPanelHeader (juce::Graphics&, const juce::Rectangle<int>& area, bool isMouseOver,
                                    bool isMouseDown, juce::ConcertinaPanel&, juce::Component& panel) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawLevelMeter (juce::Graphics&, int width, int height, float level) override;

    /** A raised rounded face: blue when `on`, else grey; the last two flags are ignored. [message] */
    void drawButtonFromRect (juce::Graphics&, juce::Rectangle<float> area, bool on, bool, bool);

    /** The loading spinner: a faint ring and a moving arc. [message] */
    void drawCircularProgressBar (juce::Graphics&, juce::ProgressBar&, const juce::String&);

    /** The spinner's arc at a given millisecond counter: start and end in degrees
        clockwise from 12 o'clock, before a rotation of `rotation` radians. [any] */
    static void getSpinnerArc (juce::uint32 milliseconds, float& startDegrees, float& endDegrees, float& rotation);
};
} // namespace NativeGUI
