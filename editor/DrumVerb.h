// The reverb panel of the effects rack.
#pragma once

#include "PanelWriteGate.h"
#include "TreeAttachment.h"
#include "widgets/ComboBox.h"
#include "widgets/VectorKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A mode box and nine knobs in three columns; edits one drum's "ReverbData" tree. [message] */
class DrumVerb : public juce::Component
{
public:
    /** [message] */
    DrumVerb();
    ~DrumVerb() override;

    /** Binds the box and the knobs to `tree` and shows its values. A "mode" outside the
        box's items shows an empty box and stays as stored. [message] */
    void setupValues();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::StringArray reverbModeNames { "Ambience", "Attic",      "Bathroom",   "Canyon",    "Church",
                                        "Garage",   "Hall",       "Plate",      "Room",      "Room Small",
                                        "Small Hall", "Springish", "Warehouse" };
    juce::ValueTree tree;
    KelvaneGUI::Widgets::ComboBox modeBox;
    KelvaneGUI::Widgets::VectorKnob predelayKnob, toneKnob, decayKnob, sizeKnob, dampKnob, hpKnob, lpKnob, widthKnob,
        mixKnob;

    /** Lets writes through only while the bound drum is live; set by the panel holder. */
    PanelWriteGate writeGate;

private:
    juce::OwnedArray<TreeAttachment> attachments; // after the controls: goes first
    JUCE_DECLARE_NON_COPYABLE (DrumVerb)
};
