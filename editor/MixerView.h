// Page 1's mixer: one strip per drum, "Master" last.
#pragma once

#include "PanelWriteGate.h"
#include "TreeAttachment.h"
#include "widgets/Button.h"
#include "widgets/Knob.h"
#include "widgets/PopupManager.h"
#include "widgets/VectorKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Sampler;
class DrumBrain;
class DrumFXControl;

/** One drum's channel strip: name, fader with meter, pan and width, solo and mute, and
    the box that names and chooses the output bus. Every control is bound to a tree key:
    volume and pan to the drum's "FaderData" (which the drum follows); width, solo, mute
    and bus to the strip's own `stripData`, whose writes also reach the drum's channel
    strip, found by name in the live drum list each time (under the list's lock). The
    editor's clock reads back meter, bus, solo and mute (readBack). [message] */
class Mixer : public juce::Component
{
public:
    /** [message] */
    Mixer (juce::ValueTree mainData, Sampler* sampler, std::function<void (Mixer*, int)> callback);
    ~Mixer() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Reads the drum's meter, bus, solo and mute; repaints only what moved: the meter's
        pixels when its lit part changed, the output box when the bus changed. [message] */
    void readBack();

    /** The sixteen outputs, the current one ticked; buses the host has not enabled are
        marked, and stay selectable. A choice made after this strip died does nothing. [message] */
    juce::PopupMenu createOutputMenu();
    /** Routes the drum to output bus i (writes "channel"). [message] */
    void onOutputChosen (int index);
    /** The output menu closed, whatever was chosen. [message] */
    void outputMenuClosed();

    /** The y of scale tick j (0 at the top, +12 dB; 12 at the bottom). [message] */
    int getTickY (int j) const;
    /** The centre line of the fader cap for the current fader position. [message] */
    int getFaderCapCentre() const;
    /** The lit part of the meter (zero height when silent). [message] */
    juce::Rectangle<int> getMeterArea() const;

    std::function<void (Mixer*, int)> eventCallback;
    KelvaneGUI::Widgets::PopupManager valueBubble;
    bool soloState = false;
    bool muteState = false;
    Sampler* sampler = nullptr;
    /** How fader and pan reach "FaderData", which the drum's volume and pan refer to: under
        the drum list's lock, so a state save on another thread never reads a half-made write. */
    PanelWriteGate writeGate;
    float faderPosition = 0.5f;
    float meterLevel = 0.0f;
    juce::String name;
    juce::Rectangle<int> outputArea;
    int outputChannel = 0;
    bool outputHover = false;
    bool outputMenuOpen = false;
    juce::StringArray outputNames { "Master",   "Stereo 1",  "Stereo 2",  "Stereo 3",  "Stereo 4",  "Stereo 5",
                                    "Stereo 6", "Stereo 7",  "Stereo 8",  "Stereo 9",  "Stereo 10", "Stereo 11",
                                    "Stereo 12", "Stereo 13", "Stereo 14", "Stereo 15" };
    juce::ValueTree faderData;
    /** "width", "solo", "mute" and "channel" as the drum had them when the strip was made,
        then as the strip's controls set them. */
    juce::ValueTree stripData { "StripData" };
    juce::ValueTree mainData;
    KelvaneGUI::Widgets::VectorKnob panKnob;
    KelvaneGUI::Widgets::VectorKnob widthKnob;
    KelvaneGUI::Widgets::Knob fader;
    KelvaneGUI::Widgets::Button soloButton { "S", 1.0f };
    KelvaneGUI::Widgets::Button muteButton { "M", 1.0f };
    bool selected = false;

    /** Whether the host has enabled an output bus; unset: every bus counts as enabled. */
    std::function<bool (int bus)> isOutputEnabled;

private:
    /** Runs fn (DrumBrain&) on this strip's drum, through the editor controller (under
        the drum list's lock); false when the live list has no drum of this name. */
    template <typename Fn>
    bool withDrum (Fn&& fn);
    void paintToggle (KelvaneGUI::Widgets::Button& button, juce::Colour onColour);
    /** Writes the key of stripData, then hands its new value to apply with the drum while it is live. */
    PanelWriteGate drumGate (const juce::Identifier& key, std::function<void (DrumBrain&, const juce::var&)> apply);

    juce::OwnedArray<TreeAttachment> attachments; // after the controls: goes first
    TreeAttachment* outputAttachment = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Mixer)
};

/** A horizontally scrolling row of strips, one per drum of "MainTree"; selecting a strip
    binds the effects rack to its drum. [message] */
class MixerView : public juce::Component
{
public:
    /** [message] */
    explicit MixerView (DrumFXControl& fxControl);
    ~MixerView() override;

    /** Rebuilds the strips from "MainTree" and selects the first. [message] */
    void setDrumData (juce::ValueTree mainTree, Sampler* sampler);

    /** A strip's event: 0 selects it and binds the rack to its drum. [message] */
    void callback (Mixer* strip, int event);

    /** One tick of the editor's clock: every strip reads back (Mixer::readBack). [message] */
    void readBack();

    /** The meter level strip `index` last read (0 outside the strips). [message] */
    float getStripLevel (int index) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    DrumFXControl* fxControl;
    Sampler* sampler = nullptr;
    juce::Component stripHolder;
    juce::Viewport viewport;
    juce::OwnedArray<Mixer> strips;
    juce::ValueTree mainTree;

    /** Handed to every strip (see Mixer::isOutputEnabled); the window sets it. */
    std::function<bool (int bus)> isOutputEnabled;

private:
    JUCE_DECLARE_NON_COPYABLE (MixerView)
};
