/*
 * Builds the drum page: a grid of pads, one per child of the main tree except "Master", and three
 * panels that follow whichever pad was last clicked. DrumView creates a DrumButton per child, lays
 * the pads out in a centred grid of 108 by 140 pixel cells inside a scrolling holder, and on event
 * 0 from a pad marks that pad selected and hands its tree to the three panels. DrumEditControl
 * reads the child "DrumData" for the name and picture, and reads an "Articulations" node whose
 * properties become the rows of its list. The three list boxes share row painting through
 * RowListBox and check every row index, so an out-of-range row draws or reports empty values.
 * Pictures come from the image cache, keyed by the hash of the "drumImage" string, so
 * findMissingPicture can try again later.
 */
#include "DrumEditPage.h"
#include "PanelPainting.h"

#include "engine/EditorController.h"
#include "engine/Sampler.h"
#include "widgets/NativeGUI/NativeTheme.h"

#include <cmath>

using NativeGUI::NativeTheme;

namespace
{
// Font height for the pack, drum and pad names.
constexpr float textHeight = 14.0f;

// Shrinks a box by 2 pixels on every side and clamps the size at zero, so a tiny box gives an
// empty rectangle rather than a negative one; e.g. 100 by 22 gives (2, 2, 96, 18).
juce::Rectangle<float> insetBox (int w, int h)
{
    return juce::Rectangle<int> (2, 2, juce::jmax (w - 4, 0), juce::jmax (h - 4, 0)).toFloat();
}

// Looks the picture up by the 64-bit hash of the node's "drumImage" string; until an image is
// stored under that hash the result is invalid, which is why callers test isValid and may retry.
juce::Image cachedPicture (const juce::ValueTree& drumData)
{
    return juce::ImageCache::getFromHashCode (drumData["drumImage"].toString().hashCode64());
}
} // namespace

using namespace PanelPainting;

// Goes through the sampler's editor controller rather than calling the sampler directly.
void auditionDrums (Sampler& sampler, int note, float velocity)
{
    sampler.getEditorController().audition (note, velocity);
}

//==============================================================================
RowListBox::RowListBox()
{
    // The model is set by each list once it is whole: the ListBox asks it for rows at once.
    list.setRowHeight (22);
    // A transparent list background lets the rounded field drawn by paint show behind the rows.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
}

// Each subclass also detaches the model in its own destructor, which runs first, so the list never
// calls back into a model whose derived part is already gone.
RowListBox::~RowListBox() { list.setModel (nullptr); }

void RowListBox::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.025f));
    g.fillRoundedRectangle (insetBox (getWidth(), getHeight()), 4.0f);
}

void RowListBox::resized() { list.setBounds (getLocalBounds()); }

void RowListBox::paintRow (juce::Graphics& g, int row, int w, int h, const juce::String& text,
                           std::optional<juce::Colour> selectedFill)
{
    // A selected row uses the given fill; other rows alternate 10% and 5% white, so row 0 is the
    // brighter one and row 1 the dimmer.
    g.setColour (selectedFill ? *selectedFill : juce::Colours::white.withAlpha (row % 2 == 0 ? 0.10f : 0.05f));
    g.fillRoundedRectangle (insetBox (w, h), 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    // The text starts 10 pixels in, and the final true lets drawText shorten it with an ellipsis
    // when it does not fit.
    g.drawText (text, juce::Rectangle<int> (10, 0, w - 10, h), juce::Justification::centredLeft, true);
}

//==============================================================================
ArticulationListBox::ArticulationListBox() { list.setModel (this); }

// The row count follows names; setDrumData fills names and notes in step, so the same index is
// valid in both.
int ArticulationListBox::getNumRows() { return names.size(); }

void ArticulationListBox::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool)
{
    // A row past the end draws as "0 : " instead of reading beyond the arrays.
    const bool inside = juce::isPositiveAndBelow (row, names.size());
    const auto text = juce::String (inside ? notes[row] : 0) + " : " + (inside ? names[row] : juce::String());
    paintRow (g, row, w, h, text);
}

void ArticulationListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! onArticulationClicked)
        return;
    // The width is clamped to at least 1, so a zero-width box cannot cause a division by zero.
    const float width = (float) juce::jmax (1, getWidth());
    const float x = juce::jlimit (0.0f, 1.0f, (float) e.x / width);
    // Takes the cube root of the horizontal click position: the left edge gives 0, the middle
    // (0.5) gives about 0.79 and the right edge gives 1, so most of the row plays loud.
    const float velocity = std::pow (x, 0.33333334f);
    // A row outside the notes plays note 0.
    onArticulationClicked (juce::isPositiveAndBelow (row, notes.size()) ? notes[row] : 0, velocity);
}

//==============================================================================
KitListBox::KitListBox() { list.setModel (this); }

int KitListBox::getNumRows() { return kits.size(); }

void KitListBox::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // A selected kit row is filled with the theme's blue face colour darkened by 0.4.
    paintRow (g, row, w, h, juce::isPositiveAndBelow (row, kits.size()) ? kits[row].name : juce::String(),
              selected ? std::optional (NativeTheme::findThemeColour (*this, NativeTheme::blueFaceColourId)
                                            .darker (0.4f))
                       : std::nullopt);
}

void KitListBox::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A row outside the list passes a default-constructed KitInfo.
    if (onKitClicked)
        onKitClicked (juce::isPositiveAndBelow (row, kits.size()) ? kits[row] : KitInfo());
}

void KitListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (onKitDoubleClicked)
        onKitDoubleClicked (juce::isPositiveAndBelow (row, kits.size()) ? kits[row] : KitInfo());
}

//==============================================================================
KitPieceListBox::KitPieceListBox() { list.setModel (this); }

int KitPieceListBox::getNumRows() { return kitPieces.size(); }

void KitPieceListBox::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // The fill is darkened twice, so a selected piece row is darker than a selected kit row.
    paintRow (g, row, w, h, juce::isPositiveAndBelow (row, kitPieces.size()) ? kitPieces[row].drumName : juce::String(),
              selected ? std::optional (NativeTheme::findThemeColour (*this, NativeTheme::blueFaceColourId)
                                            .darker (0.4f)
                                            .darker (0.4f))
                       : std::nullopt);
}

void KitPieceListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // A row outside the list passes a default-constructed KitPieceInfo.
    if (onPieceDoubleClicked)
        onPieceDoubleClicked (juce::isPositiveAndBelow (row, kitPieces.size()) ? kitPieces[row] : KitPieceInfo());
}

//==============================================================================
DrumEditControl::DrumEditControl (KelvaneGUI::Widgets::PopupManager&)
{
    // Only the articulation list is a child component; the picture and the text are drawn directly
    // in paint.
    addAndMakeVisible (articulationList);
}

DrumEditControl::~DrumEditControl() = default;

void DrumEditControl::setDrumData (juce::ValueTree mainData)
{
    // Every later read goes through the "DrumData" child; if it is absent, drumData is invalid and
    // the name and picture come back empty.
    drumData = mainData.getChildWithName ("DrumData");
    drumName = drumData["drumName"].toString();
    drumImage = cachedPicture (drumData);

    juce::StringArray newNames;
    // clearQuick keeps the array's storage. The names are built in a fresh array and assigned
    // afterwards, so index i in notes is the note of name i.
    articulationList.notes.clearQuick();
    const auto articulations = drumData.getChildWithName ("Articulations");
    for (int i = 0; i < articulations.getNumProperties(); ++i)
    {
        const auto name = articulations.getPropertyName (i);
        newNames.add (name.toString());
        // Each property's value is converted to an int note number.
        articulationList.notes.add ((int) articulations[name]);
    }
    articulationList.names = newNames;
    // updateContent is needed because the ListBox caches the row count and would otherwise keep
    // showing the old rows.
    articulationList.list.updateContent();
    articulationList.repaint();
}

void DrumEditControl::findMissingPicture()
{
    // Returns at once when a picture is already present or no drum is bound yet, so repeated calls
    // cost little.
    if (drumImage.isValid() || ! drumData.isValid())
        return;
    drumImage = cachedPicture (drumData);
    if (drumImage.isValid())
        repaint();
}

void DrumEditControl::paint (juce::Graphics& g)
{
    paintPanelBackground (*this, g, getLocalBounds().toFloat());

    const auto& r = imageArea;
    paintWell (*this, g, r);

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (textHeight);
    // The pack name goes on a 30-pixel band near the top, starting at the picture's left edge.
    g.drawText (drumData["drumPack"].toString(),
                juce::Rectangle<int> (r.getX(), 8, juce::jmax (0, getRight() - r.getX()), 30),
                juce::Justification::centred, true);
    // The drum name goes 4 pixels below the picture, as wide as the picture.
    g.drawText (drumName, juce::Rectangle<int> (r.getX(), r.getBottom() + 4, r.getWidth(), 32),
                juce::Justification::centred, true);

    // The picture is drawn last, over the well.
    drawPicture (g, drumImage, r);
}

void DrumEditControl::resized()
{
    // Worked example: a 400 by 300 panel gives s = 200, bandHeight = 280, top = 10 + 140 - 100 =
    // 50 and side = 168, so imageArea is (2, 66, 168, 168) and the list starts at (174, 70) with a
    // height of 160.
    const int s = juce::jmax (0, (int) (getWidth() * 0.5));
    const int bandHeight = juce::jmax (getHeight() - 20, 0);
    const int top = 10 + bandHeight / 2 - s / 2;
    // A half-width of 32 or less gives an empty picture area.
    const int side = s > 32 ? s - 32 : 0;
    imageArea = { 2, top + 16, side, side };

    articulationList.setBounds (imageArea.getRight() + 4, imageArea.getY() + 4,
                                juce::jmax (getRight() - imageArea.getRight() - 8, 0), juce::jmax (side - 8, 0));
}

//==============================================================================
DrumVelocityControl::DrumVelocityControl (KelvaneGUI::Widgets::PopupManager&) { addAndMakeVisible (kitList); }
DrumVelocityControl::~DrumVelocityControl() = default;
void DrumVelocityControl::paint (juce::Graphics& g) { paintPanelBackground (*this, g, getLocalBounds().toFloat()); }
void DrumVelocityControl::resized() { kitList.setBounds (getLocalBounds().reduced (8)); }

//==============================================================================
DrumASDRControl::DrumASDRControl (KelvaneGUI::Widgets::PopupManager&)
{
    addAndMakeVisible (pieceList);
    // addChildComponent adds the spinner hidden; it stays invisible until something makes it
    // visible.
    addChildComponent (pieceSpinner);
}

DrumASDRControl::~DrumASDRControl() = default;
void DrumASDRControl::paint (juce::Graphics& g) { paintPanelBackground (*this, g, getLocalBounds().toFloat()); }

void DrumASDRControl::resized()
{
    pieceList.setBounds (getLocalBounds().reduced (8));
    // Places a 32 by 32 spinner at the panel's centre.
    pieceSpinner.setBounds (getWidth() / 2 - 16, getHeight() / 2 - 16, 32, 32);
}

//==============================================================================
DrumButton::DrumButton (juce::ValueTree data, Sampler* s, std::function<void (DrumButton*, int)> callback)
    : mainData (data), sampler (s), eventCallback (std::move (callback))
{
    // The name and picture are read once here; a picture that reaches the cache later is picked up
    // through findMissingPicture.
    const auto drumData = mainData.getChildWithName ("DrumData");
    name = drumData["drumName"].toString();
    image = cachedPicture (drumData);
}

DrumButton::~DrumButton() = default;

void DrumButton::mouseUp (const juce::MouseEvent& e)
{
    if (sampler != nullptr)
    {
        // The note is read on every release, so a changed "note" property takes effect on the next
        // click.
        const int note = (int) mainData.getChildWithName ("DrumData")["note"];
        const float height = (float) juce::jmax (1, getHeight());
        // The top of the pad plays at full velocity and the bottom at 0; e.g. a click at y 29 on a
        // pad 116 pixels high gives 1 - 0.25 = 0.75.
        const float velocity = 1.0f - juce::jlimit (0.0f, 1.0f, (float) e.y / height);
        auditionDrums (*sampler, note, velocity);
    }
    // The callback fires even without a sampler; event 0 is what DrumView treats as a selection.
    if (eventCallback)
        eventCallback (this, 0);
}

void DrumButton::findMissingPicture()
{
    if (image.isValid())
        return;
    image = cachedPicture (mainData.getChildWithName ("DrumData"));
    if (image.isValid())
        repaint();
}

void DrumButton::paint (juce::Graphics& g)
{
    const auto& r = imageArea;
    const juce::Rectangle<int> face (r.getX() + 1, r.getY() + 1, juce::jmax (r.getWidth() - 2, 0),
                                     juce::jmax (r.getHeight() - 2, 0));
    // glow scales the pad's brightness, with 1 as the normal level.
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::padColourId).withMultipliedBrightness (glow));
    g.fillRoundedRectangle (face.toFloat(), 4.0f);

    // A selected pad gets an accent outline inset 2 pixels; an unselected one gets a dimmed pad
    // outline on the face's edge.
    if (selected)
    {
        const juce::Rectangle<int> inner (r.getX() + 2, r.getY() + 2, juce::jmax (r.getWidth() - 4, 0),
                                          juce::jmax (r.getHeight() - 4, 0));
        g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::accentColourId).darker (0.4f));
        g.drawRoundedRectangle (inner.toFloat(), 3.0f, 1.0f);
    }
    else
    {
        g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::padOutlineColourId).withMultipliedBrightness (0.65f));
        g.drawRoundedRectangle (face.toFloat(), 4.0f, 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (textHeight);
    g.drawText (name, textArea, juce::Justification::centred, true);

    if (image.isValid())
    {
        // The picture swells with the drum's level.
        g.setOpacity (1.0f);
        // The scale is around the picture area's centre; nothing is drawn after this, so the
        // transform affects only the picture.
        g.addTransform (juce::AffineTransform::scale (glow, glow, (float) (r.getX() + r.getWidth() / 2),
                                                      (float) (r.getY() + r.getHeight() / 2)));
        // The picture is drawn with a 10-pixel margin and is only ever shrunk to fit, never
        // enlarged.
        g.drawImageWithin (image, r.getX() + 10, r.getY() + 10, juce::jmax (r.getWidth() - 20, 0),
                           juce::jmax (r.getHeight() - 20, 0),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
}

void DrumButton::resized()
{
    // The picture area is a square as wide as the pad, and the text uses the rest of the height;
    // e.g. 84 by 116 gives an 84 by 84 picture and an 84 by 32 text band at y 84.
    imageArea = { 0, 0, getWidth(), getWidth() };
    textArea = { 0, getWidth(), getWidth(), juce::jmax (getHeight() - getWidth(), 0) };
}

//==============================================================================
DrumView::DrumView (DrumEditControl* edit, DrumVelocityControl* velocity, DrumASDRControl* asdr)
    : editControl (edit), velocityControl (velocity), asdrControl (asdr)
{
    // false means the viewport does not delete padHolder, which is a member of this view.
    viewport.setViewedComponent (&padHolder, false);
    // Only the vertical scrollbar is shown.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

DrumView::~DrumView()
{
    // Detaching before the members are destroyed keeps the viewport from holding a pointer to
    // padHolder as it goes away.
    viewport.setViewedComponent (nullptr, false);
}

void DrumView::setDrumData (juce::ValueTree tree, Sampler* sampler)
{
    // clear (true) deletes the old pads, which takes them out of padHolder.
    buttons.clear (true);
    buttons.minimiseStorageOverheads();
    mainTree = tree;
    createButtons (sampler);
    arrange();
    // Selecting the first pad binds the panels to it; an empty tree leaves the panels showing what
    // they had before.
    if (! buttons.isEmpty())
        callback (buttons.getFirst(), 0);
}

void DrumView::createButtons (Sampler* sampler)
{
    for (auto child : mainTree)
    {
        if (child["id"].toString() == "Master")
            continue;
        // The lambda captures this; the pads are owned by buttons, so none of them outlives the
        // view.
        auto* pad = buttons.add (new DrumButton (child, sampler, [this] (DrumButton* b, int e) { callback (b, e); }));
        padHolder.addAndMakeVisible (pad);
    }
}

void DrumView::arrange()
{
    viewport.setBounds (getLocalBounds());
    // The holder matches the view unless the grid turns out to be taller than the view.
    padHolder.setSize (getWidth(), getHeight());
    if (buttons.isEmpty())
        return;

    const auto area = getLocalBounds().reduced (8);
    const int w = area.getWidth(), h = area.getHeight();
    if (w < 1 || h < 1)
        return;

    const int pads = buttons.size();
    // As many 108-pixel cells as fit, at least one and no more than there are pads. E.g. a view
    // 500 pixels wide leaves 484 after the margins, giving 4 columns; 10 pads then need 3 rows and
    // a grid of 424 by 412.
    const int columns = juce::jmin (juce::jmax (1, w / 108), pads);
    const int rows = (pads + columns - 1) / columns;
    // The 8 subtracted is the gap after the last cell.
    const int gridWidth = columns * 108 - 8;
    const int gridHeight = rows > 0 ? rows * 140 - 8 : 0;

    const int left = area.getX() + (w - gridWidth) / 2;
    int top = area.getY() + (h - gridHeight) / 2;
    if (gridHeight > h)
    {
        // Too many pads for the height: they keep their size and order, and scroll.
        top = area.getY();
        // The holder is narrowed by the scrollbar's thickness so the bar does not cover the pads,
        // and it is made tall enough for the grid plus its margins.
        padHolder.setSize (getWidth() - viewport.getScrollBarThickness(), gridHeight + 16 + 8);
    }

    for (int k = 0; k < pads; ++k)
        buttons.getUnchecked (k)->setBounds (left + 8 + (k % columns) * 108, top + 8 + (k / columns) * 140, 84, 116);
}

void DrumView::callback (DrumButton* button, int event)
{
    // Any event other than 0 is ignored.
    if (event != 0)
        return;

    for (auto* pad : buttons)
    {
        // Exactly one pad ends up selected, and every pad is repainted so the old outline is
        // cleared.
        pad->selected = pad == button;
        pad->repaint();
    }
    // button and all three panel pointers must be non-null here; each panel receives the pad's
    // whole tree.
    editControl->setDrumData (button->mainData);
    editControl->repaint();
    velocityControl->setDrumData (button->mainData);
    asdrControl->setDrumData (button->mainData);
}

void DrumView::paint (juce::Graphics& g)
{
    paintPageBackground (*this, g, getLocalBounds());
}

void DrumView::resized() { arrange(); }
