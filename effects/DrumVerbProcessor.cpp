/*
 * Builds the reverb's default "ReverbData" tree and hands each changed setting to the reverb
 * engine. Every change takes the writer lock, reads the property as a float and limits it through
 * limitSetting before the engine sees it.
 */
#include "DrumVerbProcessor.h"
#include "EffectSettingRanges.h"

using namespace EffectSettingRanges;

DrumVerbProcessor::DrumVerbProcessor()
{
    tree.setProperty ("power", false, nullptr);
    tree.setProperty ("predelay", 0.0, nullptr);
    tree.setProperty ("tone", 0.0, nullptr);
    tree.setProperty ("decay", 50.0, nullptr);
    tree.setProperty ("size", 0.0, nullptr);
    tree.setProperty ("damp", 0.0, nullptr);
    tree.setProperty ("hp", 22.0, nullptr);
    tree.setProperty ("lp", 22000.0, nullptr);
    tree.setProperty ("width", 50.0, nullptr);
    tree.setProperty ("mix", 20.0, nullptr);
    tree.setProperty ("output", 0.0, nullptr);
    tree.setProperty ("mode", 0, nullptr);
}

float DrumVerbProcessor::limitSetting (const juce::String& name, float v)
{
    if (name == "output")
        return clampTo (v, verbOutput);

    // "output" is checked first, so its panel range wins over any range the engine gives. "mode"
    // is clamped and then truncated toward zero, so 2.7 reaches the engine as 2.
    if (const auto* range = ZoziDazu::ZoziDazuProcessor::rangeOf (name))
        return name == "mode" ? (float) (int) clampTo (v, *range) : clampTo (v, *range);

    // Names with no range pass unchanged, except that infinities become 0 as well as NaN.
    return std::isfinite (v) ? v : 0.0f;
}

void DrumVerbProcessor::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    const juce::ScopedLock writing (writerLock);
    const auto setting = property.toString();
    reverb.parameterChanged (setting, limitSetting (setting, asFloat (t[property])));
}
