/*
 * Builds the reverb panel: a mode box and nine knobs, each tied through EffectPanelSupport to a
 * named property of tree, with every write passing through writeGate. The constructor creates the
 * attachments once; setupValues then binds them all to the current tree, so tree has to be
 * assigned before that call. paint draws each knob's label to its left, and resized puts the box
 * above a fixed 3 by 3 grid of knobs.
 */
#include "DrumVerb.h"
#include "EffectPanelSupport.h"

using namespace EffectSettingRanges;
using namespace EffectPanelSupport;

DrumVerb::DrumVerb()
{
    modeBox.justification = juce::Justification::centred;

    addAndMakeVisible (modeBox);
    for (auto* knob : { &predelayKnob, &decayKnob, &toneKnob, &sizeKnob, &dampKnob, &hpKnob, &lpKnob, &widthKnob,
                        &mixKnob })
        addAndMakeVisible (knob);

    using Setting = EffectPanelSupport::KnobSetting;
    // Each entry ties a knob to its property name, range and unit suffix; "hp" and "lp" share the
    // cutoff range.
    const Setting settings[] = {
        { predelayKnob, "predelay", verbPredelay, 50.0, 0.0, " ms" },
        { decayKnob, "decay", verbDecay, 50.0, 50.0, "" },
        { toneKnob, "tone", verbTone, 0.0, 0.0, "" },
        { sizeKnob, "size", verbSize, 0.0, 0.0, "" },
        { dampKnob, "damp", verbDamp, 50.0, 0.0, "" },
        { hpKnob, "hp", verbCutoff, 2000.0, 22.0, " Hz" },
        { lpKnob, "lp", verbCutoff, 10000.0, 22000.0, " Hz" },
        { widthKnob, "width", verbWidth, 50.0, 50.0, "" },
        { mixKnob, "mix", verbMix, 50.0, 20.0, "%" },
    };
    // The box stores its choice from reverbModeNames under "mode".
    attachChoiceBox (modeBox, reverbModeNames, "mode", verbMode, attachments, writeGate);
    attachKnobs (settings, attachments, writeGate);
}

DrumVerb::~DrumVerb() = default;

void DrumVerb::setupValues()
{
    // Rebinds every attachment to whichever tree is assigned at the time of the call.
    bindAll (attachments, tree);
}

void DrumVerb::paint (juce::Graphics& g)
{
    const std::pair<juce::Component*, const char*> labels[] = {
        { &predelayKnob, "Pre Delay" }, { &toneKnob, "Tone" }, { &decayKnob, "Decay" },
        { &sizeKnob, "Size" },          { &dampKnob, "Damp" }, { &hpKnob, "HP" },
        { &lpKnob, "LP" },              { &widthKnob, "Width" }, { &mixKnob, "Mix" },
    };
    for (auto [knob, text] : labels)
        drawLabelLeftOf (g, *knob, text);
}

void DrumVerb::resized()
{
    modeBox.setBounds (193, 18, 185, 28);
    // Indexed column first, so columns[1][2] is the LP knob, placed at (283, 116).
    KelvaneGUI::Widgets::VectorKnob* columns[3][3] = { { &predelayKnob, &toneKnob, &decayKnob },
                                                       { &dampKnob, &hpKnob, &lpKnob },
                                                       { &sizeKnob, &widthKnob, &mixKnob } };
    const int xs[] = { 123, 283, 443 };
    const int ys[] = { 48, 82, 116 };
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            columns[col][row]->setBounds (xs[col], ys[row], 32, 36);
}
