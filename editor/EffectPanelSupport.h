// Pieces the four effect panels share: knob set-up and binding, reading stored settings, labels.
#pragma once

#include "TreeAttachment.h"
#include "effects/EffectSettingRanges.h"
#include "widgets/ComboBox.h"
#include "widgets/VectorKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace EffectPanelSupport
{
/** One continuous knob of a panel: the knob, the key it writes, its range, the value at
    mid-travel, its reset value and its suffix. */
struct KnobSetting
{
    KelvaneGUI::Widgets::VectorKnob& knob;
    const char* key;
    EffectSettingRanges::Range range;
    double midPoint, reset;
    const char* suffix;
};

/** Range, optional mid-point skew (the value at mid-travel), reset and suffix of a
    continuous knob. A NaN mid-point leaves the knob linear. [message] */
void setUpKnob (KelvaneGUI::Widgets::Knob& knob, EffectSettingRanges::Range range, double midPoint, double reset,
                const juce::String& suffix);

/** Sets every knob up and binds it to its key through gate (the panel's tree is bound
    later, by bindAll). [message] */
template <size_t N>
void attachKnobs (const KnobSetting (&settings)[N], juce::OwnedArray<TreeAttachment>& attachments,
                  const PanelWriteGate& gate)
{
    for (const auto& s : settings)
    {
        setUpKnob (s.knob, s.range, s.midPoint, s.reset, s.suffix);
        attachments.add (new TreeAttachment (s.knob, {}, s.key, s.range, TreeAttachment::forwardingTo (gate)));
    }
}

/** Fills the box with the names (ids from 1) and binds it to its key through gate; a
    choice writes its index limited to range, clearing the box writes nothing. [message] */
void attachChoiceBox (KelvaneGUI::Widgets::ComboBox& box, const juce::StringArray& names, const char* key,
                      EffectSettingRanges::Range range, juce::OwnedArray<TreeAttachment>& attachments,
                      const PanelWriteGate& gate);

/** Binds every attachment to tree and shows its values; what a control cannot show as
    stored is written back, limited, a message later. [message] */
void bindAll (juce::OwnedArray<TreeAttachment>& attachments, const juce::ValueTree& tree);

/** A stored setting as a finite float: missing values and non-numbers read as 0. [any] */
float readSetting (const juce::ValueTree& tree, const juce::Identifier& key);

/** A control's label, white at 0.7, 14 px, centred in the 80 px to the left of the
    control, shortened with an ellipsis. [message] */
void drawLabelLeftOf (juce::Graphics& g, const juce::Component& control, const juce::String& text);
} // namespace EffectPanelSupport
