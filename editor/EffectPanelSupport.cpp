/*
 * Helpers shared by the effect panels: setUpKnob sets a knob's range, skew, reset and suffix;
 * attachChoiceBox fills a combo box and records its TreeAttachment; bindAll later points every
 * recorded attachment at the panel's tree and shows its values. Attachments are created first with
 * no tree, so bindAll must run before a control writes anywhere.
 */
#include "EffectPanelSupport.h"

#include <cmath>

namespace EffectPanelSupport
{
void setUpKnob (KelvaneGUI::Widgets::Knob& knob, EffectSettingRanges::Range range, double midPoint, double reset,
                const juce::String& suffix)
{
    // An interval of 0 leaves the knob continuous, with no snapping.
    knob.setRange (range.low, range.high, 0.0);
    // A NaN reset turns double-click reset off; the 0.0 passed then is never used.
    knob.setDoubleClickReturnValue (! std::isnan (reset), std::isnan (reset) ? 0.0 : reset);
    if (! std::isnan (midPoint))
        knob.setSkewFactorFromMidPoint (midPoint);
    knob.setTextValueSuffix (suffix);
}

float readSetting (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const float v = EffectSettingRanges::asFloat (tree[key]);
    // NaN or infinite stored values read as 0, so a bad entry cannot reach a control as a
    // non-number.
    return std::isfinite (v) ? v : 0.0f;
}

void attachChoiceBox (KelvaneGUI::Widgets::ComboBox& box, const juce::StringArray& names, const char* key,
                      EffectSettingRanges::Range range, juce::OwnedArray<TreeAttachment>& attachments,
                      const PanelWriteGate& gate)
{
    box.itemNames = names;
    // Item ids start at 1, so names[0] gets id 1; the attachment relies on this when it maps ids
    // to indices.
    box.addItemList (names, 1);
    attachments.add (new TreeAttachment (box, {}, key, range, TreeAttachment::forwardingTo (gate)));
}

void bindAll (juce::OwnedArray<TreeAttachment>& attachments, const juce::ValueTree& tree)
{
    for (auto* a : attachments)
    {
        // The tree is set before the refresh so that any write-back lands in the new tree, not the
        // old one.
        a->setTree (tree);
        a->refreshAndWriteBack();
    }
}

void drawLabelLeftOf (juce::Graphics& g, const juce::Component& control, const juce::String& text)
{
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (14.0f);
    // The label box is the 80 px just left of the control, raised by 4 px. For a control at x=100,
    // y=50 and 40 px tall, the box is (20, 46, 80, 40).
    g.drawText (text, juce::Rectangle<int> (control.getX() - 80, control.getY() - 4, 80, control.getHeight()),
                juce::Justification::centred, true);
}
} // namespace EffectPanelSupport
