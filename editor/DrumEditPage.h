// Page 0 of the editor: the selected drum's panel, the kit and piece lists, and one
// pad per drum of the loaded kit.
#pragma once

#include "engine/KitInfo.h"
#include "engine/KitPieceInfo.h"
#include "widgets/Background.h"
#include "widgets/PopupManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class Sampler;

/** Plays `note` (a kit note, passed through the MIDI map) at `velocity` on every drum
    of the live list, on channel 1. Notes outside the map play nothing. [message] */
void auditionDrums (Sampler& sampler, int note, float velocity);

/** The drawing and layout the page's three lists share: a translucent field with a
    ListBox of 22-pixel rows over it. [message] */
class RowListBox : public juce::Component, public juce::ListBoxModel
{
public:
    RowListBox();
    ~RowListBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Component* refreshComponentForRow (int, bool, juce::Component*) override { return nullptr; }
    void selectedRowsChanged (int) override {}

    /** Paints one row: striped or `selectedFill`, then its text. [message] */
    static void paintRow (juce::Graphics&, int row, int width, int height, const juce::String& text,
                          std::optional<juce::Colour> selectedFill = {});

    juce::ListBox list;
};

/** The articulations of the selected drum; a click plays one, louder towards the right. [message] */
class ArticulationListBox : public RowListBox
{
public:
    ArticulationListBox();
    ~ArticulationListBox() override { list.setModel (nullptr); }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    juce::Array<int> notes;
    std::function<void (int note, float velocity)> onArticulationClicked;
    juce::StringArray names;
};

/** The kit library: a click lists a kit's drums, a double click loads it. [message] */
class KitListBox : public RowListBox
{
public:
    KitListBox();
    ~KitListBox() override { list.setModel (nullptr); }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    juce::Array<KitInfo> kits;
    std::function<void (KitInfo)> onKitDoubleClicked;
    std::function<void (KitInfo)> onKitClicked;
};

/** The drums of the browsed kit; a double click swaps one into the loaded kit. [message] */
class KitPieceListBox : public RowListBox
{
public:
    KitPieceListBox();
    ~KitPieceListBox() override { list.setModel (nullptr); }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int, const juce::MouseEvent&) override {}
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    juce::Array<KitPieceInfo> kitPieces;
    std::function<void (KitPieceInfo)> onPieceDoubleClicked;
};

/** The selected drum: picture, kit and name, and its articulation list. [message] */
class DrumEditControl : public KelvaneGUI::Widgets::Background
{
public:
    explicit DrumEditControl (KelvaneGUI::Widgets::PopupManager&);
    ~DrumEditControl() override;

    /** Shows the drum of a "MainData" node. [message] */
    void setDrumData (juce::ValueTree mainData);

    /** Looks the picture up again while it is missing (see DrumButton). [message] */
    void findMissingPicture();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ValueTree drumData;
    ArticulationListBox articulationList;
    juce::Image drumImage;
    juce::String drumName;
    juce::Rectangle<int> imageArea;
};

/** The panel holding the kit list. [message] */
class DrumVelocityControl : public KelvaneGUI::Widgets::Background
{
public:
    explicit DrumVelocityControl (KelvaneGUI::Widgets::PopupManager&);
    ~DrumVelocityControl() override;

    /** Nothing shown here depends on the selected drum. [message] */
    void setDrumData (juce::ValueTree) {}

    void paint (juce::Graphics&) override;
    void resized() override;

    KitListBox kitList;
};

/** The panel holding the piece list and its busy spinner. [message] */
class DrumASDRControl : public KelvaneGUI::Widgets::Background
{
public:
    explicit DrumASDRControl (KelvaneGUI::Widgets::PopupManager&);
    ~DrumASDRControl() override;

    /** Nothing shown here depends on the selected drum. [message] */
    void setDrumData (juce::ValueTree) {}

    void paint (juce::Graphics&) override;
    void resized() override;

    KitPieceListBox pieceList;
    double pieceProgress = 2.0;
    juce::ProgressBar pieceSpinner { pieceProgress };
};

/** One drum's pad: picture, name, a glow that follows the drum's meter; a click
    plays the drum at a velocity from the click height and selects it. [message] */
class DrumButton : public juce::Component
{
public:
    DrumButton (juce::ValueTree mainData, Sampler* sampler, std::function<void (DrumButton*, int)> callback);
    ~DrumButton() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Looks the picture up again while it is missing: a drum's picture reaches the
        cache from its own job, which may finish after the pad was built. [message] */
    void findMissingPicture();

    float glow = 1.0f;
    juce::ValueTree mainData;
    Sampler* sampler = nullptr;
    std::function<void (DrumButton*, int)> eventCallback;
    juce::Image image;
    juce::String name;
    juce::Rectangle<int> imageArea, textArea;
    bool selected = false;
};

/** The pads of every drum but "Master", in a centred grid that scrolls when the
    window is too small for all of them. [message] */
class DrumView : public KelvaneGUI::Widgets::Background
{
public:
    DrumView (DrumEditControl* editControl, DrumVelocityControl* velocityControl, DrumASDRControl* asdrControl);
    ~DrumView() override;

    /** Rebuilds the pads from "MainTree" and selects the first. [message] */
    void setDrumData (juce::ValueTree mainTree, Sampler* sampler);
    /** Deletes the pads and makes one per drum. [message] */
    void createButtons (Sampler* sampler);
    /** Lays the pads out in their grid. [message] */
    void arrange();
    /** A pad's event; 0 (a click) selects it and binds the panels to its drum. [message] */
    void callback (DrumButton* button, int event);

    void paint (juce::Graphics&) override;
    void resized() override;

    DrumEditControl* editControl;
    DrumVelocityControl* velocityControl;
    DrumASDRControl* asdrControl;
    juce::ValueTree mainTree;
    juce::OwnedArray<DrumButton> buttons;

    /** Holds the pads; the viewport scrolls it vertically when they need more height
        than there is. */
    juce::Component padHolder;
    juce::Viewport viewport;
};
