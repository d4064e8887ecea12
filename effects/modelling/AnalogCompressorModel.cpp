/*
 * Turns named settings into calls on the compressor core. parameterChanged offers each name to the
 * emphasis equalisers, handles "linked" itself, and sends compressor keys through the key table to
 * the core's numbered parameters. prepare resets both equalisers and every core to the new sample
 * rate. process puts the stereo compressor between pre-emphasis and de-emphasis when emphasis is
 * enabled.
 */
#include "AnalogCompressorModel.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
namespace
{
// Keys of the core's parameters 0 to 35 and 37 (36, the knee curve, has none).
const char* const compressorKeys[AnalogCompressorV2::numParameters] {
    "threshold",     "ratio",      "attack",          "release",      "hold",         "knee",
    "model",         "tcm",        "pdm",             "filter",       "attackcurve",  "mix",
    "isLin",         "env2Enabled", "env2Attack",     "env2Release",  "env2TCM",      "env2PDM",
    "env2Mix",       "env2Curve",  "gainCurve",       "fgain",        "fgaincurve",   "isRelcast",
    "relcastAmount", "isAuto",     "autoMax",         "badBias",      "classicFeedback", "cfbgain",
    "isDumb",        "isDistressor", "dLowLimitdB",   "dHighLimitdB", "dCurve",       "dAmount",
    nullptr,         "makeup"
};

// Switches that take exactly 1.0 as on and anything else as off.
bool isCompressorSwitchKey (int index) noexcept
{
    // The core already treats isAuto as on for any nonzero value; listing it here means 0.5
    // becomes off, as it does for the other three switches.
    return index == AnalogCompressorV2::env2EnabledParameter || index == AnalogCompressorV2::isAutoParameter
        || index == AnalogCompressorV2::isDumbParameter || index == AnalogCompressorV2::isDistressorParameter;
}
} // namespace

AnalogCompressorModel::AnalogCompressorModel()
{
    prepare ({ 44100.0, 512, 1 });
}

int AnalogCompressorModel::indexOfKey (const juce::String& name) noexcept
{
    // Linear search that skips the null slot, so index 36 can never be reached by name. For
    // example, "makeup" returns 37.
    for (int i = 0; i < AnalogCompressorV2::numParameters; ++i)
        if (compressorKeys[i] != nullptr && name == compressorKeys[i])
            return i;

    return -1;
}

void AnalogCompressorModel::prepare (juce::dsp::ProcessSpec spec)
{
    const auto fs = (float) spec.sampleRate;
    preEmphasis.reset (fs);
    deEmphasis.reset (fs);

    stereoCompressor.applyPendingParameters();
    for (auto* c : stereoCompressor.compressors)
        c->reset (fs);
}

void AnalogCompressorModel::parameterChanged (const juce::String& name, float value)
{
    EQ4band::setEmphasisKey (preEmphasis, deEmphasis, name, value);

    if (name == "linked")
        stereoCompressor.linked = (value == 1.0f);

    const auto index = indexOfKey (name);
    if (index >= 0)
    {
        // Example: isDistressor 0.99 becomes 0 and 1.0 becomes 1; other keys pass their value
        // through unchanged.
        const auto v = isCompressorSwitchKey (index) ? (value == 1.0f ? 1.0f : 0.0f) : value;
        stereoCompressor.setParameter (index, v);
    }
}

void AnalogCompressorModel::process (juce::dsp::ProcessContextReplacing<float> context)
{
    if (emphasisEnabled)
        preEmphasis.process (context);

    stereoCompressor.processBlock (context, nullptr);

    // One flag gates both equalisers, so they are either both applied or both skipped.
    if (emphasisEnabled)
        deEmphasis.process (context);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
