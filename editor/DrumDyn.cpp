/*
 * Builds the dynamics panel, whose controls edit `tree` only through TreeAttachments. The
 * constructor creates one attachment for each knob, each power button and the tape-speed box. Each
 * starts without a tree and writes through writeGate, and setupValues binds the whole set at once.
 * paint places titles and labels from the controls' current bounds, so it follows whatever layout
 * resized set.
 */
#include "DrumDyn.h"
#include "EffectPanelSupport.h"

using namespace EffectSettingRanges;
using namespace EffectPanelSupport;

namespace
{
/** The clipper's knob: its part of the engine's range (-100 dB, silence, stays reachable for stored states). */
constexpr Range levelKnobRange { -32.0f, 0.0f };
} // namespace

DrumDyn::DrumDyn()
{
    ipsBox.justification = juce::Justification::centred;

    for (auto* c : std::initializer_list<juce::Component*> { &gainKnob, &trimKnob, &ipsBox, &biasKnob, &inputKnob,
                                                            &ceilingKnob, &releaseKnob, &sensitivityKnob, &levelKnob,
                                                            &attackKnob, &sustainKnob })
        addAndMakeVisible (c);

    for (auto* button : { &tapeButton, &limiterButton, &clipperButton, &transientButton })
    {
        button->setAltImage ("PowerIconBlue.png", {});
        addAndMakeVisible (button);
    }

    using Setting = EffectPanelSupport::KnobSetting;
    // One row per knob, giving its tree key, its range, and the values and suffix that attachKnobs
    // applies. Attack and sustain share the dynShape range.
    const Setting settings[] = {
        { gainKnob, "gain", dynGain, 16.0, 0.0, " dB" },
        { trimKnob, "trim", dynTrim, 0.0, 0.0, " dB" },
        { biasKnob, "bias", dynBias, 50.0, 0.0, "" },
        { inputKnob, "input", dynInput, 20.0, 0.0, " dB" },
        { ceilingKnob, "ceiling", dynCeiling, -20.0, 0.0, " dB" },
        { releaseKnob, "release", dynRelease, 100.0, 100.0, " ms" },
        { sensitivityKnob, "sensitivity", dynSensitivity, 50.0, 50.0, "" },
        { levelKnob, "level", levelKnobRange, -16.0, 0.0, " dB" },
        { attackKnob, "attack", dynShape, 0.0, 0.0, "" },
        { sustainKnob, "sustain", dynShape, 0.0, 0.0, "" },
    };
    // Adds these knobs' attachments to `attachments`, so bindAll in setupValues reaches them
    // together with the buttons and the box.
    attachKnobs (settings, attachments, writeGate);

    const std::pair<KelvaneGUI::Widgets::Button*, const char*> buttons[] = {
        { &tapeButton, "powerTape" }, { &limiterButton, "powerLimiter" },
        { &clipperButton, "powerClipper" }, { &transientButton, "powerTransient" },
    };
    // Each power button gets an attachment with an empty tree and its power key; setupValues binds
    // it along with the rest.
    for (auto [button, key] : buttons)
        attachments.add (new TreeAttachment (*button, {}, key, TreeAttachment::forwardingTo (writeGate)));

    attachChoiceBox (ipsBox, tapeSpeedNames, "ips", dynIps, attachments, writeGate);
}

DrumDyn::~DrumDyn() = default;

void DrumDyn::setupValues()
{
    // Points every attachment (knobs, buttons and box alike) at the tree currently held in `tree`,
    // so call it again after assigning a new tree.
    bindAll (attachments, tree);
}

void DrumDyn::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (14.0f);
    const std::pair<juce::Component*, const char*> titles[] = {
        { &tapeButton, "Tape" }, { &limiterButton, "Limiter" }, { &clipperButton, "Clipper" },
        { &transientButton, "Transient" },
    };
    // Each title starts 4 px right of its button and 2 px above it, in a box 76 px wide and as
    // tall as the button.
    for (auto [button, text] : titles)
        g.drawText (text, juce::Rectangle<int> (button->getRight() + 4, button->getY() - 2, 76, button->getHeight()),
                    juce::Justification::centredLeft, true);

    const std::pair<juce::Component*, const char*> labels[] = {
        { &gainKnob, "Gain" },       { &trimKnob, "Trim" },       { &ipsBox, "IPS" },
        { &biasKnob, "Bias" },       { &inputKnob, "Input" },     { &ceilingKnob, "Celing" },
        { &releaseKnob, "Release" }, { &sensitivityKnob, "Sensitivity" },
        { &levelKnob, "Level" },     { &attackKnob, "Attack" },   { &sustainKnob, "Sustain" },
    };
    for (auto [control, text] : labels)
        drawLabelLeftOf (g, *control, text);
}

void DrumDyn::resized()
{
    // Three columns 180 px apart: power buttons at x 4, 184 and 364, knobs at x 123, 303 and 483.
    // The 40 px box at x 119 shares the 32 px knobs' centre line at x 139.
    tapeButton.setBounds (4, 4, 24, 28);
    gainKnob.setBounds (123, 30, 32, 36);
    trimKnob.setBounds (123, 62, 32, 36);
    ipsBox.setBounds (119, 98, 40, 28);
    biasKnob.setBounds (123, 126, 32, 36);

    limiterButton.setBounds (184, 4, 24, 28);
    inputKnob.setBounds (303, 30, 32, 36);
    ceilingKnob.setBounds (303, 62, 32, 36);
    releaseKnob.setBounds (303, 94, 32, 36);
    sensitivityKnob.setBounds (303, 126, 32, 36);

    transientButton.setBounds (364, 4, 24, 28);
    attackKnob.setBounds (483, 30, 32, 36);
    sustainKnob.setBounds (483, 62, 32, 36);

    // The clipper shares the third column, with its button and level knob below the transient
    // section.
    clipperButton.setBounds (364, 100, 24, 28);
    levelKnob.setBounds (483, 126, 32, 36);
}
