// The compressor panel of the effects rack.
#pragma once

#include "PanelWriteGate.h"
#include "TreeAttachment.h"
#include "effects/EffectSettingRanges.h"
#include "widgets/VectorKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Eight knobs in two columns and a drawing of the compressor's transfer curve; edits
    one drum's "CompressorData" tree. The curve follows the knobs, not the signal. [message] */
class DrumComp : public juce::Component
{
public:
    /** [message] */
    DrumComp();
    ~DrumComp() override;

    /** Binds the knobs to `tree` and shows its values; each knob writes its value back,
        limited to its range, when that changes what it shows. [message] */
    void setupValues();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The drawing of the transfer curve in a curve area. */
    struct Curve
    {
        juce::Path path;          // from column 2 to the last column
        int columns = 0;          // N
        int plotHeight = 0;       // Hc
        int x0 = 0, y0 = 0;       // the plot's top left
        int markerColumn = -1;    // first column whose input exceeds the (halved) threshold; -1 none
        float endLevel = 0.0f;    // |output| at the last column, 0..1
    };

    /** The curve for threshold and knee in dB and a ratio, drawn as this panel draws it
        (threshold and knee enter at half their values). [any] */
    static Curve computeCurve (juce::Rectangle<int> area, float thresholdDb, float ratio, float kneeDb);

    juce::ValueTree tree;
    KelvaneGUI::Widgets::VectorKnob thresholdKnob, ratioKnob, attackKnob, releaseKnob, holdKnob, kneeKnob, makeupKnob,
        mixKnob;
    juce::Rectangle<int> curveArea;

    /** Lets writes through only while the bound drum is live; set by the panel holder. */
    PanelWriteGate writeGate;

private:
    juce::OwnedArray<TreeAttachment> attachments; // after the knobs: goes first

    JUCE_DECLARE_NON_COPYABLE (DrumComp)
};
