#include "EffectPanelSupport.h"

#include <cmath>

namespace EffectPanelSupport
{
void setUpKnob (KelvaneGUI::Widgets::Knob& knob, EffectSettingRanges::Range range, double midPoint, double reset,
                const juce::String& suffix)
{
    knob.setRange (range.low, range.high, 0.0);
    knob.setDoubleClickReturnValue (! std::isnan (reset), std::isnan (reset) ? 0.0 : reset);
    if (! std::isnan (midPoint))
        knob.setSkewFactorFromMidPoint (midPoint);
    knob.setTextValueSuffix (suffix);
}

float readSetting (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const float v = EffectSettingRanges::asFloat (tree[key]);
    return std::isfinite (v) ? v : 0.0f;
}

int choiceIdFor (const juce::ValueTree& tree, const juce::Identifier& key, int count)
{
    const float v = EffectSettingRanges::asFloat (tree[key]);
    if (! std::isfinite (v) || v <= -1.0f || v >= (float) count)
        return 0;
    return (int) v + 1; // truncation toward zero: -0.5 reads as 0
}

void drawLabelLeftOf (juce::Graphics& g, const juce::Component& control, const juce::String& text)
{
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (14.0f);
    g.drawText (text, juce::Rectangle<int> (control.getX() - 80, control.getY() - 4, 80, control.getHeight()),
                juce::Justification::centred, true);
}
} // namespace EffectPanelSupport
