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
    return index == 13 || index == 25 || index == 30 || index == 31;
}

// Emphasis keys: band number and the Filter parameter index they set.
struct CompressorEmphasisKey
{
    const char* name;
    int band;
    int index;
};

constexpr CompressorEmphasisKey compressorEmphasisKeys[] {
    { "B1Freq", 1, 0 }, { "B2Freq", 2, 0 }, { "B3Freq", 3, 0 }, { "HSFreq", 4, 0 },
    { "B1Q", 1, 1 },    { "B2Q", 2, 1 },    { "B3Q", 3, 1 },    { "HSQ", 4, 1 },
    { "B1Gain", 1, 3 }, { "B2Gain", 2, 3 }, { "B3Gain", 3, 3 }, { "HSGain", 4, 3 },
};
} // namespace

AnalogCompressorModel::AnalogCompressorModel()
{
    prepare ({ 44100.0, 512, 1 });
}

int AnalogCompressorModel::indexOfKey (const juce::String& name) noexcept
{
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
    for (const auto& key : compressorEmphasisKeys)
    {
        if (name == key.name)
        {
            preEmphasis.setBandParameter (key.band, key.index, value);
            deEmphasis.setBandParameter (key.band, key.index, key.index == 3 ? -value : value);
        }
    }

    if (name == "linked")
        stereoCompressor.linked = (value == 1.0f);

    const auto index = indexOfKey (name);
    if (index >= 0)
    {
        const auto v = isCompressorSwitchKey (index) ? (value == 1.0f ? 1.0f : 0.0f) : value;
        stereoCompressor.setParameter (index, v);
    }
}

void AnalogCompressorModel::process (juce::dsp::ProcessContextReplacing<float> context)
{
    if (emphasisEnabled)
        preEmphasis.process (context);

    stereoCompressor.processBlock (context, nullptr);

    if (emphasisEnabled)
        deEmphasis.process (context);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
