/*
 * Owns the compressor's "CompressorData" defaults and turns each tree setting into what the
 * compressor model takes: clamped to the panel's range, makeup changed from decibels to linear
 * gain, and mix from percent to a fraction. The constructor first sends the model's fixed
 * character keys, then replays every tree property through the same listener, so the starting
 * state and later changes follow one path. Names that convertSetting does not know, "power" among
 * them, never reach the model.
 */
#include "DrumCompProcessor.h"
#include "EffectSettingRanges.h"

using namespace EffectSettingRanges;

DrumCompProcessor::DrumCompProcessor()
{
    tree.setProperty ("power", false, nullptr);
    tree.setProperty ("threshold", 0.0, nullptr);
    tree.setProperty ("ratio", 4.0, nullptr);
    tree.setProperty ("attack", 10.0, nullptr);
    tree.setProperty ("release", 150.0, nullptr);
    tree.setProperty ("hold", 0.0, nullptr);
    tree.setProperty ("knee", 1.0, nullptr);
    tree.setProperty ("makeup", 0.0, nullptr);
    tree.setProperty ("mix", 100.0, nullptr);

    // The model's fixed character, then the whole default tree, so a fresh compressor runs
    // exactly as its panel shows.
    for (auto [key, value] : { std::pair<const char*, float> { "model", 0.0f }, { "tcm", 0.0f }, { "pdm", 0.0f },
                               { "filter", 0.0f }, { "linked", 1.0f } })
        compressor.parameterChanged (key, value);

    // Replaying all properties sends each default through convertSetting; "power" is refused there
    // and is not sent.
    for (int i = 0; i < tree.getNumProperties(); ++i)
        valueTreePropertyChanged (tree, tree.getPropertyName (i));
}

bool DrumCompProcessor::convertSetting (const juce::String& name, float v, float& sent)
{
    if (name == "threshold")     sent = clampTo (v, compThreshold);
    else if (name == "ratio")    sent = clampTo (v, compRatio);
    else if (name == "attack")   sent = clampTo (v, compAttack);
    else if (name == "release")  sent = clampTo (v, compRelease);
    else if (name == "hold")     sent = clampTo (v, compHold);
    else if (name == "knee")     sent = clampTo (v, compKnee);
    else if (name == "makeup")   sent = decibelsToGain (clampTo (v, compMakeup));
    else if (name == "mix")      sent = clampTo (v, compMix) / 100.0f;
    else                         return false;
    return true;
}

void DrumCompProcessor::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    // The lock keeps two setting writers from reaching the model at once.
    const juce::ScopedLock writing (writerLock);
    const auto setting = property.toString();
    float sent = 0.0f;
    if (convertSetting (setting, asFloat (t[property]), sent))
        compressor.parameterChanged (setting, sent);
}
