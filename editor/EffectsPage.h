// Page 1's effects rack: the selected drum's four effect slots and the panel of the
// chosen one.
#pragma once

#include "DrumComp.h"
#include "DrumDyn.h"
#include "DrumEQ.h"
#include "DrumVerb.h"
#include "widgets/Background.h"
#include "widgets/Button.h"
#include "widgets/PopupManager.h"

#include "engine/EditorController.h"

#include <functional>

class Sampler;

/** One effect slot: a power button and a name button. The name button reports
    (this, 0); every state change of the power button reports (this, 1), and a click on
    it passes its new state to `onPowerChanged`. [message] */
class FXList : public juce::Component
{
public:
    /** `name` is the effect kind: "COMP", "EQ", "VERB" or "DYN". [message] */
    FXList (std::function<void (FXList*, int)> eventCallback, juce::String name);
    ~FXList() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    std::function<void (FXList*, int)> eventCallback;
    juce::String name;
    std::function<void (bool)> onPowerChanged;
    bool selected = false;
    KelvaneGUI::Widgets::Button powerButton { "PowerIconOff.png", 1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::Button nameButton; // the kind as its caption

private:
    JUCE_DECLARE_NON_COPYABLE (FXList)
};

/** Owns the four effect panels, shows one at a time and binds them to a drum's own
    effect trees. Panel edits reach a tree only while its drum is still in the live
    drum list. [message] */
class DrumFXHolder : public KelvaneGUI::Widgets::Background
{
public:
    /** [message] */
    DrumFXHolder();
    ~DrumFXHolder() override;

    /** Binds the panel of one kind ("EQ", "COMP", "VERB", "DYN") to the effect tree of the
        drum named in mainData, and makes the drum's processor listen to it. Nothing
        happens without a sampler, without such a drum, or for another kind. [message] */
    void setDrumData (juce::ValueTree mainData, juce::String kind);

    /** Runs write under the drum list's lock while the bound drum is live; returns
        whether it ran (never before the first binding). [message] */
    bool writeToBoundDrum (const std::function<void()>& write);

    /** True while the drum the panels are bound to is in the live list. [message] */
    bool isBoundDrumLive();

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    Sampler* sampler = nullptr;
    DrumEQ eqPanel;
    DrumComp compPanel;
    DrumVerb verbPanel;
    DrumDyn dynPanel;
    KelvaneGUI::Widgets::PopupManager popupManager;

private:
    /** The drum the panels are bound to; compared with live drums, never followed. */
    EditorController::DrumRef boundDrum;

    JUCE_DECLARE_NON_COPYABLE (DrumFXHolder)
};

/** The rack: the bound drum's picture and name and its four effect slots. A name
    button shows that effect's panel and outlines the slot; a power button switches the
    effect in the drum's channel strip and dims its panel while off. At first the
    compressor's panel and slot are the chosen ones. [message] */
class DrumFXControl : public KelvaneGUI::Widgets::Background
{
public:
    /** [message] */
    explicit DrumFXControl (DrumFXHolder& holder);
    ~DrumFXControl() override;

    /** Binds the rack and the panels to the drum of a "MainData" node. [message] */
    void setDrumData (juce::ValueTree mainData);

    /** The opacity of the panel of a kind: 1 when on, 0.5 when off. [message] */
    void setAlpha (juce::String kind, bool on);

    /** The slots' events: 0 shows the slot's panel, 1 follows its power state. [message] */
    void callback (FXList* slot, int event);

    /** Looks the picture up again while it is missing (it reaches the cache from the
        drum's own job, possibly after the binding). [message] */
    void findMissingPicture();

    /** The slot of a kind; null for other strings. [message] */
    FXList* slotFor (const juce::String& kind) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    DrumFXHolder& holder;
    juce::ValueTree mainData;
    juce::Image image;
    juce::String drumName;
    juce::Rectangle<int> imageArea;
    juce::OwnedArray<FXList> fxLists;

private:
    JUCE_DECLARE_NON_COPYABLE (DrumFXControl)
};
