#include "ZoziDazuProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ZoziDazu
{
namespace
{
struct KeyInfo
{
    const char* name;
    float lowest, highest; // the reverb panel's range
};

// In the order of the processor's Key enumeration.
constexpr KeyInfo keyInfo[] {
    { "decay", 0.0f, 100.0f },
    { "damp", 0.0f, 100.0f },
    { "mode", -1.0f, 13.0f }, // anything outside 0..12 behaves as -1 or 13
    { "width", 0.0f, 100.0f },
    { "mix", 0.0f, 100.0f },
    { "tone", -100.0f, 100.0f },
    { "predelay", 0.0f, 100.0f },
    { "er", 0.0f, 100.0f },
    { "hp", 22.0f, 22000.0f },
    { "lp", 22.0f, 22000.0f },
    { "size", -100.0f, 100.0f },
};
} // namespace

ZoziDazuProcessor::ZoziDazuProcessor()
{
    for (auto& v : pendingValues)
        v.store (0.0f, std::memory_order_relaxed);

    parameterChanged (name + "decay", 50.0f);
    parameterChanged (name + "damping", 0.0f);
    parameterChanged (name + "model", 0.0f);
    parameterChanged (name + "width", 50.0f);
    parameterChanged (name + "mix", 20.0f);
    parameterChanged (name + "tone", 0.0f);
    applyPendingParameters();

    right.stereoSpread.setCurrentAndTargetValue (0.5f);
}

void ZoziDazuProcessor::parameterChanged (const juce::String& parameterName, float value)
{
    if (! std::isfinite (value))
        return;

    for (int key = 0; key < numKeys; ++key)
    {
        if (parameterName == keyInfo[key].name)
        {
            pendingValues[(size_t) key].store (std::clamp (value, keyInfo[key].lowest, keyInfo[key].highest),
                                               std::memory_order_relaxed);
            pendingMask.fetch_or (1u << key, std::memory_order_release);
            return;
        }
    }
}

void ZoziDazuProcessor::applyPendingParameters() noexcept
{
    const auto changed = pendingMask.exchange (0, std::memory_order_acquire);

    if (changed == 0)
        return;

    for (int key = 0; key < numKeys; ++key)
        if ((changed & (1u << key)) != 0)
            apply (key, pendingValues[(size_t) key].load (std::memory_order_relaxed));
}

void ZoziDazuProcessor::apply (int key, float value) noexcept
{
    switch (key)
    {
        case decayKey:
            left.setDecay (value);
            right.setDecay (value);
            decay = left.decayOffset;
            break;
        case dampKey:
            left.setDamp (value);
            right.setDamp (value);
            break;
        case modeKey:
            left.setMode (value);
            right.setMode (value);
            break;
        case widthKey:
            width = value / 50.0f;
            widthSmoother.setTargetValue (width);
            break;
        case mixKey:
            mixSmoother.setTargetValue (value / 100.0f);
            break;
        case toneKey:
            toneLeft.toneSmoother.setTargetValue (value / 100.0f * 6.0f);
            toneRight.toneSmoother.setTargetValue (value / 100.0f * 6.0f);
            break;
        case predelayKey:
            left.setPredelay (value);
            right.setPredelay (value);
            break;
        case erKey:
            left.setEarlyLevel (value);
            right.setEarlyLevel (value);
            break;
        case hpKey:
            hplpLeft.highPassCutoff.setTargetValue (value);
            hplpRight.highPassCutoff.setTargetValue (value);
            break;
        case lpKey:
            hplpLeft.lowPassCutoff.setTargetValue (value);
            hplpRight.lowPassCutoff.setTargetValue (value);
            break;
        case sizeKey:
            left.setSize (value);
            right.setSize (value);
            break;
        default:
            break;
    }
}

void ZoziDazuProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    applyPendingParameters();

    left.prepare (spec);
    right.prepare (spec);

    if (! (left.isPrepared() && right.isPrepared()))
    {
        // The settings stay; they take effect at the next prepare with a usable rate.
        prepared.store (false, std::memory_order_relaxed);
        return;
    }

    sampleRate = (float) spec.sampleRate;
    mixSmoother.reset ((int) std::floor (spec.sampleRate * 0.04));
    widthSmoother.reset ((int) std::floor (spec.sampleRate * 0.02));
    settleWidth = true;

    for (auto* tone : { &toneLeft, &toneRight })
    {
        tone->prepare (sampleRate);
        tone->clearState();
    }

    for (auto* filter : { &hplpLeft, &hplpRight })
    {
        filter->prepare (sampleRate);
        filter->clearState();
    }

    prepared.store (true, std::memory_order_relaxed);
}

void ZoziDazuProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    applyPendingParameters();

    if (! prepared.load (std::memory_order_relaxed))
        return;

    if (std::exchange (settleWidth, false))
        widthSmoother.setCurrentAndTargetValue (width);

    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    auto* l = block.getChannelPointer (0);
    auto* r = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    // After a mode switch (or a guard reset) the post filters lose their old tail as well, so
    // silence in gives exact silence out.
    auto post = [] (KVMonoReverb& reverb, ToneTilt& tone, HPLP& filter, float wet) noexcept
    {
        if (reverb.tailCleared)
        {
            reverb.tailCleared = false;
            tone.clearState();
            filter.clearState();
        }

        return filter.process (tone.process (wet)) * 1.8f;
    };

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto m = mixSmoother.getNextValue();
        const auto w = widthSmoother.getNextValue();
        const auto hL = post (left, toneLeft, hplpLeft, left.process (l[i]));
        auto outL = hL;

        if (r != nullptr)
        {
            const auto hR = post (right, toneRight, hplpRight, right.process (r[i]));
            const auto mid = (hL + hR) * 0.5f;
            // width 1 (50 on the panel) keeps the wet image, 0 is mono, 2 doubles the side.
            const auto side = (hL - hR) * 0.5f * w;
            outL = mid + side;

            if (m != 0.0f)
                r[i] = (mid - side) * m + r[i] * (1.0f - m);
        }

        // Mix 0 leaves the dry sample exactly as it was.
        if (m != 0.0f)
            l[i] = outL * m + l[i] * (1.0f - m);
    }
}
} // namespace ZoziDazu
