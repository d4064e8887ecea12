#include "KVMonoReverb.h"

#include <algorithm>
#include <cmath>

namespace ZoziDazu
{
namespace
{
// Tank stages 1..8: delay as a multiple of the base size, whether the stereo factor k applies,
// modulation depth (44.1 kHz samples; 0 = integer read).
struct TankStage
{
    float sizeMultiple;
    bool spread;
    float modulation;
};

constexpr std::array<TankStage, 8> tankStages { {
    { 1.0f, true, 0.0f },
    { 1.2f, false, 30.0f },
    { 1.3f, true, 0.0f },
    { 1.5f, false, 20.0f },
    { 1.8f, false, 10.0f },
    { 2.3f, true, 0.0f },
    { 2.5f, false, 10.0f },
    { 2.8f, true, 0.0f },
} };

constexpr float loopDelay = 1323.0f;     // stage 9, 30 ms at 44.1 kHz
constexpr float loopModulation = 10.0f;
constexpr float sizeScale = 2249.1f;      // tank base in samples per unit of size
constexpr float maximumSizeOffset = 0.12f; // "size" 100
constexpr float springMinimumSize = -0.078684f;
constexpr float maximumStereoFactor = 1.1f; // k of the right channel
constexpr float maximumPredelayMs = 100.0f;
constexpr float tapSpacingUnit = 4.0f * 441.0f;
constexpr std::array<float, 6> tapMultiples { 1.1f, 1.778f, 1.954f, 2.08f, 3.477f, 3.687f };

float largestSizeBase() noexcept
{
    float m = 0.0f;
    for (const auto& row : reverbModeSettings)
        m = std::max (m, row.sizeBase);
    return m;
}

float largestReflectionSpacing() noexcept
{
    float m = 0.0f;
    for (const auto& row : reverbModeSettings)
        m = std::max (m, row.reflectionSpacing);
    return m;
}

int rampSteps (double sampleRate, double seconds) noexcept
{
    return (int) std::floor (sampleRate * seconds);
}
} // namespace

KVMonoReverb::KVMonoReverb (int)
{
    tapTimes.insertMultiple (0, 0.0f, (int) tapMultiples.size());
    tapGains.addArray ({ 0.6f, 0.4f, 0.3f, 0.3f, 0.1f, 0.1f });

    // A fresh reverb stands at fade 0, so its first sample loads the mode.
    modeFade.setCurrentAndTargetValue (0.0f);

    for (size_t i = 0; i < tankStages.size(); ++i)
        stages[i].delay.interpolated = tankStages[i].modulation != 0.0f;
}

float KVMonoReverb::maximumStageDelay (int index) noexcept
{
    const auto base = (maximumSizeOffset + largestSizeBase()) * sizeScale;

    if (index >= 0 && index < (int) tankStages.size())
    {
        const auto& s = tankStages[(size_t) index];
        return base * s.sizeMultiple * (s.spread ? maximumStereoFactor : 1.0f);
    }

    if (index == 8)
        return loopDelay;
    if (index == 9)
        return largestReflectionSpacing() * tapSpacingUnit * maximumStereoFactor * tapMultiples.back();
    if (index == 10)
        return maximumPredelayMs * 44.1f;
    return 0.0f;
}

float KVMonoReverb::stageModulation (int index) noexcept
{
    if (index >= 0 && index < (int) tankStages.size())
        return tankStages[(size_t) index].modulation;
    return index == 8 ? loopModulation : 0.0f;
}

void KVMonoReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;

    if (! (std::isfinite (fs) && fs >= 8000.0 && fs <= 384000.0))
    {
        prepared = false;
        return;
    }

    sampleRate = (float) fs;

    for (int i = 0; i < numStages; ++i)
    {
        // Longest read at this rate, its modulation swing, the interpolation's second sample and
        // one sample of margin.
        const auto scale = fs / 44100.0;
        const auto longest = std::floor (maximumStageDelay (i) * scale) + std::floor (stageModulation (i) * scale) + 3.0;

        auto& stage = stages[(size_t) i];
        stage.prepare (spec, (float) longest);
        stage.lfoRate = 0.5f;
        stage.osc.setFrequency (stage.lfoRate, true);
    }

    osc.prepare (0.5f, (float) fs);

    stereoSpread.reset (rampSteps (fs, 0.05));
    predelaySmoother.reset (rampSteps (fs, 0.05));
    earlyLevel.reset (rampSteps (fs, 0.05));
    sizeOffset.reset (rampSteps (fs, 0.02));
    modeFade.reset (rampSteps (fs, 0.02));

    updateDamping();
    clearTail();
    tailCleared = false;
    prepared = true;
}

void KVMonoReverb::updateDamping() noexcept
{
    dampingCutoff = std::max (100.0f, dampingBase - 19000.0f * dampAmount);
    tankDamping.reset (sampleRate, dampingCutoff);
    loopDamping.reset (sampleRate, dampingCutoff);
}

void KVMonoReverb::clearTail() noexcept
{
    for (auto& stage : stages)
        stage.clearState();

    loopOutput = 0.0f;
    tankDamping.state = tankDamping.lastOutput = 0.0f;
    loopDamping.state = loopDamping.lastOutput = 0.0f;
    tailCleared = true;
}

void KVMonoReverb::_setReverb() noexcept
{
    outputGain = 3.17f;
    springFlag = false;

    if (mode >= 0 && mode < numReverbModes)
    {
        const auto& row = reverbModeSettings[(size_t) mode];
        allpassBase = row.allpassBase;
        sizeBase = row.sizeBase;
        loopGain = row.loopGain;
        dampingBase = row.dampingBase;
        reflectionSpacing = row.reflectionSpacing;
        reflectionLevel = row.reflectionLevel;

        if (mode == springishMode)
        {
            springFlag = true;
            outputGain = 0.5f;
        }
    }

    updateDamping();
    // Delay lines, the loop sample and the damping states all go, so nothing of the old tail
    // survives the switch.
    clearTail();
}

void KVMonoReverb::setDecay (float value) noexcept
{
    const auto f = 1.0f - value / 50.0f;
    decayOffset = f > 0.0f ? 2.5f * f : f;
}

void KVMonoReverb::setDamp (float value) noexcept
{
    dampAmount = value / 100.0f;
    updateDamping();
}

void KVMonoReverb::setMode (float value) noexcept
{
    mode = (int) value;
    modeFade.setTargetValue (0.0f);
}

void KVMonoReverb::setPredelay (float milliseconds) noexcept
{
    predelaySmoother.setTargetValue (milliseconds * 44.1f);
}

void KVMonoReverb::setEarlyLevel (float value) noexcept
{
    earlyLevel.setTargetValue (value / 100.0f);
}

void KVMonoReverb::setSize (float value) noexcept
{
    sizeOffset.setTargetValue (value / 100.0f * 0.3f * 0.4f);
}

float KVMonoReverb::process (float x) noexcept
{
    if (! prepared)
        return 0.0f;

    // A non-finite or absurd input must not poison the tank (the dry path still carries it).
    if (! (std::abs (x) < instabilityLimit))
        x = 0.0f;

    const auto lfo = osc.processSample (0.0f);

    const auto fade = modeFade.getNextValue();
    if (fade == 0.0f)
    {
        _setReverb();
        modeFade.setTargetValue (1.0f);
    }

    const auto g = allpassBase + decayOffset * (springFlag ? 0.01f : 0.05f);

    auto sz = sizeOffset.getNextValue();
    if (springFlag && sz < springMinimumSize)
        sz = springMinimumSize;

    const auto base = (float) ((double) (sz + sizeBase) * 2249.1);
    const auto k = std::max (1.0f, 1.0f + 0.2f * stereoSpread.getNextValue());
    const auto xf = x * fade;

    auto v = stages[0].process (lfo, loopOutput * loopGain + xf, g, base * k, 0.0f, 1.0f);
    v = stages[1].process (lfo, v, g, base * 1.2f, 30.0f, 1.0f);
    v = stages[2].process (lfo, v, g, base * 1.3f * k, 0.0f, 1.0f);
    v = stages[3].process (lfo, tankDamping.processSampleLP (v, 0.0f), g, base * 1.5f, 20.0f, 1.0f);
    v = stages[4].process (lfo, v, g, base * 1.8f, 10.0f, 1.0f);
    v = stages[5].process (lfo, v, g, base * 2.3f * k, 0.0f, 1.0f);
    v = stages[6].process (lfo, -v, g, base * 2.5f, 10.0f, 1.0f);
    const auto tankOut = stages[7].process (lfo, v, g, base * 2.8f * k, 0.0f, 1.0f);

    auto loop = stages[8].process (lfo, tankOut, 0.0f, loopDelay, loopModulation, 0.0f);
    if (dampingCutoff < 22000.0f)
        loop = loopDamping.processSampleLP (loop, 0.0f);
    loopOutput = loop;

    const auto spacing = reflectionSpacing * tapSpacingUnit;
    auto* times = tapTimes.getRawDataPointer();
    for (size_t j = 0; j < tapMultiples.size(); ++j)
        times[j] = spacing * k * tapMultiples[j];

    const auto er = stages[9].processMultitapGains (lfo, xf, 0.0f, tapTimes, tapGains, 0.0f, 1.0f);

    auto y = (tankOut + er * reflectionLevel * earlyLevel.getNextValue()) * outputGain;

    const auto p = predelaySmoother.getNextValue();
    if (p > 0.0f)
        y = stages[10].process (lfo, y, 0.0f, p, 0.0f, 0.0f);

    // Guard: should the loop ever run away (it must not for any setting), start again from silence
    // instead of sending infinities or NaN on. Written so that NaN fails the test too.
    if (! (std::abs (loopOutput) < instabilityLimit && std::abs (y) < instabilityLimit))
    {
        clearTail();
        ++guardResets;
        return 0.0f;
    }

    return fade * y;
}

void KVMonoReverb::skipSilence (juce::int64 numSamples) noexcept
{
    osc.skip (numSamples);
}

void KVMonoReverb::TankLfo::skip (juce::int64 numSamples) noexcept
{
    // Step by step, so the phase lands exactly where processSample would have left it.
    for (juce::int64 i = 0; i < numSamples; ++i)
    {
        phase += increment;
        while (phase >= juce::MathConstants<float>::twoPi)
            phase -= juce::MathConstants<float>::twoPi;
    }
}

} // namespace ZoziDazu
