/*
 * Builds the effects rack. DrumFXControl holds four FXList slots and reacts to their events.
 * DrumFXHolder owns the four effect panels and one shared value bubble. When a drum is chosen,
 * DrumFXControl::setDrumData asks the holder to bind each panel to that drum's effect tree through
 * the EditorController. It then syncs each power button with the drum's effect state. Every panel
 * write goes through DrumFXHolder::writeToBoundDrum, so edits reach the drum only while the
 * controller still counts it as live.
 */
#include "EffectsPage.h"
#include "PanelPainting.h"

#include "engine/EditorController.h"
#include "engine/Sampler.h"
#include "widgets/NativeGUI/NativeTheme.h"

using NativeGUI::NativeTheme;

namespace
{
juce::String drumNameOf (const juce::ValueTree& mainData)
{
    // With no "DrumData" child, the name reads as an empty string.
    return mainData.getChildWithName ("DrumData")["drumName"].toString();
}
} // namespace

using namespace PanelPainting;

//==============================================================================
FXList::FXList (std::function<void (FXList*, int)> callback, juce::String kind)
    : eventCallback (std::move (callback)), name (kind), nameButton (kind, 1.0f)
{
    powerButton.setAltImage ("PowerIconBlue.png", {});
    addAndMakeVisible (powerButton);
    addAndMakeVisible (nameButton);

    // Event 0 means "show this slot's panel"; the owner decides what that does.
    nameButton.onClick = [this]
    {
        if (eventCallback)
            eventCallback (this, 0);
    };
    // Fires on every change of the mouse state too (over, down, up), not only on clicks.
    powerButton.onStateChange = [this]
    {
        if (eventCallback)
            eventCallback (this, 1);
    };
    // Unlike onStateChange, this runs only on a real click. It carries the toggled state to
    // whatever setDrumData bound.
    powerButton.onClick = [this]
    {
        if (onPowerChanged)
            onPowerChanged (powerButton.getToggleState());
    };
}

FXList::~FXList() = default;

void FXList::paintOverChildren (juce::Graphics& g)
{
    // Only the selected slot gets the outline.
    if (! selected)
        return;
    const auto b = nameButton.getBounds();
    // The outline sits 1 px inside the name button and stops 4 px short of its bottom. Name bounds
    // (28, 0, 172, 30) give an outline of (29, 1, 170, 24). The jmax calls stop the size from
    // going negative on tiny buttons.
    const juce::Rectangle<int> outline (b.getX() + 1, b.getY() + 1, juce::jmax (b.getWidth() - 2, 0),
                                        juce::jmax (juce::jmax (b.getHeight() - 2, 0) - 4, 0));
    g.setColour (NativeTheme::findThemeColour (*this, NativeTheme::accentColourId).darker (0.4f).darker (0.4f));
    g.drawRoundedRectangle (outline.toFloat(), 3.0f, 2.0f);
}

void FXList::resized()
{
    const int w = getWidth(), h = getHeight();
    // The power button is a square-ish block 4 px narrower than the height. The name button
    // overlaps it by 2 px. With w=200 and h=30, power spans 0–26 and name starts at 28, 172 wide.
    powerButton.setBounds (0, 0, juce::jmax (h, 4) - 4, h);
    nameButton.setBounds (h - 2, 0, juce::jmax (w - h + 2, 0), h);
}

//==============================================================================
DrumFXHolder::DrumFXHolder()
{
    // Only the compressor panel starts visible, matching the slot DrumFXControl marks selected.
    addChildComponent (eqPanel);
    addAndMakeVisible (compPanel);
    addChildComponent (verbPanel);
    addChildComponent (dynPanel);
    // The bubble is a 1×1 component; parentHierarchyChanged moves it into the parent.
    popupManager.setBounds (0, 0, 1, 1);

    for (auto* knob : { &compPanel.thresholdKnob, &compPanel.ratioKnob, &compPanel.attackKnob, &compPanel.releaseKnob,
                        &compPanel.holdKnob, &compPanel.kneeKnob, &compPanel.makeupKnob, &compPanel.mixKnob,
                        &eqPanel.frequencyKnob, &eqPanel.qKnob, &eqPanel.gainKnob,
                        &verbPanel.predelayKnob, &verbPanel.toneKnob, &verbPanel.decayKnob, &verbPanel.sizeKnob,
                        &verbPanel.dampKnob, &verbPanel.hpKnob, &verbPanel.lpKnob, &verbPanel.widthKnob,
                        &verbPanel.mixKnob,
                        &dynPanel.gainKnob, &dynPanel.trimKnob, &dynPanel.biasKnob, &dynPanel.inputKnob,
                        &dynPanel.ceilingKnob, &dynPanel.releaseKnob, &dynPanel.sensitivityKnob,
                        &dynPanel.attackKnob, &dynPanel.sustainKnob, &dynPanel.levelKnob })
        knob->valueBubble = &popupManager;

    // Each panel's writes go through the liveness check in writeToBoundDrum.
    auto gate = [this] (const std::function<void()>& write) { return writeToBoundDrum (write); };
    eqPanel.writeGate = gate;
    compPanel.writeGate = gate;
    verbPanel.writeGate = gate;
    dynPanel.writeGate = gate;
}

DrumFXHolder::~DrumFXHolder() = default;

bool DrumFXHolder::writeToBoundDrum (const std::function<void()>& write)
{
    // Before the first successful setDrumData, boundDrum is empty and nothing is written.
    if (sampler == nullptr || boundDrum.isEmpty())
        return false;
    return sampler->getEditorController().writeToDrum (boundDrum, write);
}

bool DrumFXHolder::isBoundDrumLive()
{
    return sampler != nullptr && sampler->getEditorController().isLive (boundDrum);
}

void DrumFXHolder::setDrumData (juce::ValueTree mainData, juce::String kind)
{
    // Unknown kinds return before boundDrum changes, so the current binding stays.
    const bool known = kind == "EQ" || kind == "COMP" || kind == "VERB" || kind == "DYN";
    if (! known || sampler == nullptr)
        return;

    auto& controller = sampler->getEditorController();
    const auto drum = controller.findDrum (drumNameOf (mainData));
    if (drum.isEmpty())
        return;
    // boundDrum is set before binding, so writes made from the bind callback already pass the
    // gate.
    boundDrum = drum;

    // The drum's trees are read and listened to under the drum list's lock, so the loader
    // cannot retire the drum meanwhile; only this thread touches a live drum's trees.
    controller.bindEffect (drum, kind,
                           [this, &kind] (juce::ValueTree tree, double sampleRate)
                           {
                               if (kind == "EQ")
                               {
                                   // The EQ gets the sample rate before its data, so its display
                                   // is computed with the right rate.
                                   eqPanel.setSampleRate (sampleRate);
                                   eqPanel.setDrumData (tree);
                               }
                               if (kind == "COMP")
                               {
                                   compPanel.tree = tree;
                                   compPanel.setupValues();
                               }
                               if (kind == "VERB")
                               {
                                   verbPanel.tree = tree;
                                   verbPanel.setupValues();
                               }
                               if (kind == "DYN")
                               {
                                   dynPanel.tree = tree;
                                   dynPanel.setupValues();
                               }
                           });
}

void DrumFXHolder::parentHierarchyChanged()
{
    // The knobs place the bubble in the coordinates of this panel's parent.
    if (auto* parent = getParentComponent(); parent != nullptr && popupManager.getParentComponent() != parent)
        parent->addAndMakeVisible (popupManager);
}

void DrumFXHolder::paint (juce::Graphics& g)
{
    paintPanelBackground (*this, g, getLocalBounds().toFloat());
}

void DrumFXHolder::resized()
{
    // All four panels share the full area; visibility decides which one shows.
    for (auto* panel : std::initializer_list<juce::Component*> { &eqPanel, &compPanel, &verbPanel, &dynPanel })
        panel->setBounds (getLocalBounds());
}

//==============================================================================
DrumFXControl::DrumFXControl (DrumFXHolder& h) : holder (h)
{
    for (auto kind : { "COMP", "EQ", "VERB", "DYN" })
    {
        // Slots go in as COMP, EQ, VERB, DYN, which fixes their top-to-bottom order and makes COMP
        // the first.
        auto* slot = fxLists.add (new FXList ([this] (FXList* s, int event) { callback (s, event); }, kind));
        addAndMakeVisible (slot);
    }
    // All panels start dimmed until setDrumData reads the real power states.
    setAlpha ("EQ", false);
    setAlpha ("COMP", false);
    setAlpha ("DYN", false);
    setAlpha ("VERB", false);
    // The compressor panel is the one shown at first: its slot says so.
    fxLists.getFirst()->selected = true;
}

DrumFXControl::~DrumFXControl()
{
    // Slots are removed last to first.
    while (! fxLists.isEmpty())
        fxLists.removeLast();
}

FXList* DrumFXControl::slotFor (const juce::String& kind) const
{
    for (auto* slot : fxLists)
        if (slot->name == kind)
            return slot;
    return nullptr;
}

void DrumFXControl::setDrumData (juce::ValueTree data)
{
    mainData = data;
    const auto drumData = mainData.getChildWithName ("DrumData");
    // The picture may not be cached yet; findMissingPicture looks it up again later.
    image = juce::ImageCache::getFromHashCode (drumData["drumImage"].toString().hashCode64());
    drumName = drumData["drumName"].toString();
    repaint();

    auto* sampler = holder.sampler;
    if (sampler == nullptr)
        return;

    // This binds all four panels, each through the holder's known-kind path.
    for (auto kind : { "EQ", "COMP", "VERB", "DYN" })
        holder.setDrumData (mainData, kind);

    auto& controller = sampler->getEditorController();
    const auto drum = controller.findDrum (drumName);
    if (drum.isEmpty())
        return;

    for (auto* slot : fxLists)
    {
        const auto kind = slot->name;
        const bool on = controller.isEffectOn (drum, kind);
        // dontSendNotification keeps this sync from firing onClick, which would write the state
        // back to the drum.
        slot->powerButton.setToggleState (on, juce::dontSendNotification);
        // A click reaches the drum only while it is live: a load may have retired it
        // before the view rebinds.
        slot->onPowerChanged = [&controller, drum, kind] (bool state)
        { controller.setEffectOn (drum, kind, state); };
        setAlpha (kind, on);
    }
}

void DrumFXControl::setAlpha (juce::String kind, bool on)
{
    const float alpha = on ? 1.0f : 0.5f;
    const std::pair<const char*, juce::Component*> panels[] = {
        { "EQ", &holder.eqPanel }, { "COMP", &holder.compPanel }, { "VERB", &holder.verbPanel },
        { "DYN", &holder.dynPanel },
    };
    // A kind with no match changes nothing.
    for (auto [name, panel] : panels)
        if (kind == name)
        {
            panel->setAlpha (alpha);
            panel->repaint();
        }
}

void DrumFXControl::callback (FXList* slot, int event)
{
    if (slot == nullptr)
        return;
    // This uses the button caption as the kind, which the FXList constructor sets to the slot's
    // name.
    const auto kind = slot->nameButton.text;

    if (event == 1)
    {
        // Each power-button state change re-reads the toggle, so the panel's dimming follows the
        // button even on hover events.
        setAlpha (kind, slot->powerButton.getToggleState());
    }
    else if (event == 0)
    {
        // Exactly one panel becomes visible for a known kind; for other text, all hide.
        holder.eqPanel.setVisible (kind == "EQ");
        holder.compPanel.setVisible (kind == "COMP");
        holder.verbPanel.setVisible (kind == "VERB");
        holder.dynPanel.setVisible (kind == "DYN");
        for (auto* s : fxLists)
        {
            s->selected = s == slot;
            s->repaint();
        }
    }
}

void DrumFXControl::findMissingPicture()
{
    // There is nothing to do once the picture exists or before any drum was bound.
    if (image.isValid() || ! mainData.isValid())
        return;
    image = juce::ImageCache::getFromHashCode (
        mainData.getChildWithName ("DrumData")["drumImage"].toString().hashCode64());
    if (image.isValid())
        repaint();
}

void DrumFXControl::paint (juce::Graphics& g)
{
    paintPanelBackground (*this, g, getLocalBounds().toFloat());

    const auto& r = imageArea;
    paintWell (*this, g, r);

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (14.0f);
    // The drum name sits in a 32 px band starting 4 px under the picture well.
    g.drawText (drumName, juce::Rectangle<int> (r.getX(), r.getBottom() + 4, r.getWidth(), 32),
                juce::Justification::centred, true);

    // The picture is drawn last, over the well.
    drawPicture (g, image, r);
}

void DrumFXControl::resized()
{
    const int W = getWidth(), H = getHeight();
    // The picture square is half the width less 32 px, centred vertically in the height less 20.
    // With W=400 and H=300: s=200, side=168, imageArea=(10, 50, 168, 168).
    const int s = juce::jmax ((int) (W * 0.5), 0);
    const int side = juce::jmax (s - 32, 0);
    imageArea = { 10, 10 + juce::jmax (H - 20, 0) / 2 - s / 2, side, side };

    const int r = imageArea.getRight();
    // Slots share the height less 32 in four steps, from y=17, right of the picture. With the
    // example above: step=67, x=186, width=206, height=65.
    const int step = juce::jmax (H - 32, 0) / 4;
    for (int i = 0; i < fxLists.size(); ++i)
        fxLists.getUnchecked (i)->setBounds (juce::jmin (W, r) + 8, 17 + i * step, W - r > 8 ? W - r - 16 : 0,
                                             juce::jmax (step, 2) - 2);
}
