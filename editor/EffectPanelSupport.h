// Pieces the four effect panels share: knob set-up, reading stored settings, labels.
#pragma once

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

/** Sets every knob up and makes it pass its key and value, clamped to its range, to
    write(key, value) when turned. [message] */
template <size_t N, typename Write>
void setUpKnobs (const KnobSetting (&settings)[N], Write write)
{
    for (const auto& s : settings)
    {
        setUpKnob (s.knob, s.range, s.midPoint, s.reset, s.suffix);
        const juce::Identifier key (s.key);
        const auto range = s.range;
        s.knob.onKnobValueChanged = [write, key, range] (float v)
        { write (key, EffectSettingRanges::clampTo (v, range)); };
    }
}

/** Fills the box with the names (ids from 1) and makes a choice pass its key and its index,
    clamped to range, to write(key, index); clearing the box writes nothing. [message] */
template <typename Write>
void setUpChoiceBox (KelvaneGUI::Widgets::ComboBox& box, const juce::StringArray& names, const char* key,
                     EffectSettingRanges::Range range, Write write)
{
    box.itemNames = names;
    box.addItemList (names, 1);
    box.onChange = [&box, write, key = juce::Identifier (key), range]
    {
        const int id = box.getSelectedId();
        if (id > 0)
            write (key, (int) EffectSettingRanges::clampTo ((float) (id - 1), range));
    };
}

/** A stored setting as a finite float: missing values and non-numbers read as 0. [any] */
float readSetting (const juce::ValueTree& tree, const juce::Identifier& key);

/** The combo-box id that shows a stored choice: index + 1 when the stored value is a
    number whose integer part lies in 0..count-1, else 0 (an empty box). A missing
    value reads as index 0. [any] */
int choiceIdFor (const juce::ValueTree& tree, const juce::Identifier& key, int count);

/** A control's label, white at 0.7, 14 px, centred in the 80 px to the left of the
    control, shortened with an ellipsis. [message] */
void drawLabelLeftOf (juce::Graphics& g, const juce::Component& control, const juce::String& text);
} // namespace EffectPanelSupport
