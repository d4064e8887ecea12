// The dynamics panel of the effects rack.
#pragma once

#include "PanelWriteGate.h"
#include "TreeAttachment.h"
#include "widgets/Button.h"
#include "widgets/ComboBox.h"
#include "widgets/VectorKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Tape, limiter, transient and clipper sections, each with its power button; edits
    one drum's "dynamicsData" tree. The whole chain's switch is the rack's "DYN" slot. [message] */
class DrumDyn : public juce::Component
{
public:
    /** [message] */
    DrumDyn();
    ~DrumDyn() override;

    /** Binds every control to `tree` and shows its values. An "ips" outside the box's
        items shows an empty box and stays as stored. [message] */
    void setupValues();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::StringArray tapeSpeedNames { "OFF", "7.5", "15", "30" };
    juce::ValueTree tree;
    KelvaneGUI::Widgets::VectorKnob gainKnob, trimKnob;
    KelvaneGUI::Widgets::ComboBox ipsBox;
    KelvaneGUI::Widgets::VectorKnob biasKnob;
    KelvaneGUI::Widgets::VectorKnob inputKnob, ceilingKnob, releaseKnob, sensitivityKnob;
    KelvaneGUI::Widgets::VectorKnob attackKnob, sustainKnob;
    KelvaneGUI::Widgets::VectorKnob levelKnob;
    KelvaneGUI::Widgets::Button tapeButton { "PowerIconOff.png", 1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::Button limiterButton { "PowerIconOff.png", 1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::Button clipperButton { "PowerIconOff.png", 1, 0.7f, true, {}, 1 };
    KelvaneGUI::Widgets::Button transientButton { "PowerIconOff.png", 1, 0.7f, true, {}, 1 };

    /** Lets writes through only while the bound drum is live; set by the panel holder. */
    PanelWriteGate writeGate;

private:
    juce::OwnedArray<TreeAttachment> attachments; // after the controls: goes first
    JUCE_DECLARE_NON_COPYABLE (DrumDyn)
};
