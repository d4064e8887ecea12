#include "ZoziDazuProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace ZoziDazu
{
namespace
{
struct KeyInfo
{
    const char* name;
    EffectSettingRanges::Range range;
};

// In the order of the processor's Key enumeration.
constexpr KeyInfo keyInfo[] {
    { "decay", EffectSettingRanges::verbDecay },
    { "damp", EffectSettingRanges::verbDamp },
    { "mode", EffectSettingRanges::verbMode },
    { "width", EffectSettingRanges::verbWidth },
    { "mix", EffectSettingRanges::verbMix },
    { "tone", EffectSettingRanges::verbTone },
    { "predelay", EffectSettingRanges::verbPredelay },
    { "er", EffectSettingRanges::verbEarly },
    { "hp", EffectSettingRanges::verbCutoff },
    { "lp", EffectSettingRanges::verbCutoff },
    { "size", EffectSettingRanges::verbSize },
};
} // namespace

ZoziDazuProcessor::ZoziDazuProcessor()
{
    static_assert (std::size (keyInfo) == numKeys, "one row per key");

    parameterChanged (name + "decay", 50.0f);
    parameterChanged (name + "damping", 0.0f);
    parameterChanged (name + "model", 0.0f);
    parameterChanged (name + "width", 50.0f);
    parameterChanged (name + "mix", 20.0f);
    parameterChanged (name + "tone", 0.0f);
    applyPendingParameters();

    right.stereoSpread.setCurrentAndTargetValue (0.5f);
}

int ZoziDazuProcessor::keyOf (const juce::String& parameterName) noexcept
{
    for (int key = 0; key < numKeys; ++key)
        if (parameterName == keyInfo[key].name)
            return key;

    return -1;
}

const EffectSettingRanges::Range* ZoziDazuProcessor::rangeOf (const juce::String& parameterName) noexcept
{
    const auto key = keyOf (parameterName);
    return key >= 0 ? &keyInfo[key].range : nullptr;
}

void ZoziDazuProcessor::parameterChanged (const juce::String& parameterName, float value)
{
    const auto key = keyOf (parameterName);

    if (key >= 0 && std::isfinite (value))
        pending.set (key, EffectSettingRanges::clampTo (value, keyInfo[key].range));
}

void ZoziDazuProcessor::applyPendingParameters() noexcept
{
    pending.apply ([this] (int key, float value) { apply (key, value); });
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

namespace
{
/** The post filters over one wet piece, in place, times 1.8: tone tilt, then high/low-pass. A set
    bit of `cleared` clears both filters' states before that sample. While no cutoff or tilt
    glides, the loop runs on the coefficients read once. */
void finishWet (ToneTilt& tone, HPLP& filter, float* wet, int numSamples, std::uint64_t cleared) noexcept
{
    int i = 0;

    auto still = [&]
    {
        return ! tone.toneSmoother.isSmoothing() && tone.toneSmoother.getTargetValue() == tone.appliedTone
               && ! filter.lowPassCutoff.isSmoothing() && ! filter.highPassCutoff.isSmoothing();
    };

    // One sample the ordinary way first: it also brings the filter designs up to date.
    for (; i < numSamples && (i == 0 || cleared != 0 || ! still()); ++i)
    {
        if ((cleared >> i) & 1u)
        {
            tone.clearState();
            filter.clearState();
            cleared &= ~(std::uint64_t { 1 } << i);
        }

        wet[i] = filter.process (tone.process (wet[i])) * 1.8f;
    }

    if (i == numSamples)
        return;

    // Tone tilt and the two one-poles as ToneTilt::process and HPLP::process run them.
    const auto a0 = tone.a0, b1 = tone.b1, lowGain = tone.lowGain, highGain = tone.highGain;
    const auto lowPassOn = filter.lowPassCutoff.getTargetValue() < 19999.0f;
    const auto highPassOn = filter.highPassCutoff.getTargetValue() > 22.9f;
    const auto lb = filter.lowPass.b, lc = filter.lowPass.c, hb = filter.highPass.b, hc = filter.highPass.c;
    auto split = tone.lpOut, low = filter.lowPass.state, high = filter.highPass.state;

    for (; i < numSamples; ++i)
    {
        const auto w = wet[i];
        split = a0 * w + b1 * split;
        auto x = w + lowGain * split + highGain * (w - split);

        if (lowPassOn)
        {
            low = lb * low + lc * (x + x);
            x = low;
        }

        if (highPassOn)
        {
            high = hb * high + hc * (x + x);
            x = x - high;
        }

        wet[i] = x * 1.8f;
    }

    tone.lpOut = split;
    filter.lowPass.state = filter.lowPass.lastOutput = low;
    filter.highPass.state = filter.highPass.lastOutput = high;
}
} // namespace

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

    constexpr auto piece = (size_t) KVMonoReverb::maximumBlockSize;
    float wetLeft[piece], wetRight[piece];

    for (size_t start = 0; start < numSamples; start += piece)
    {
        const auto n = std::min (piece, numSamples - start);
        auto* dryLeft = l + start;
        auto* dryRight = r != nullptr ? r + start : nullptr;

        // After a mode switch (or a guard reset) the post filters lose their old tail as well, so
        // silence in gives exact silence out.
        // Both oscillators run in step unless a mono block moved only the left one: then one
        // serves both.
        float lfo[piece];
        const auto shared = dryRight != nullptr && left.osc.phase == right.osc.phase && left.osc.increment == right.osc.increment;
        left.osc.render (lfo, (int) n);

        finishWet (toneLeft, hplpLeft, wetLeft, (int) n, left.processBlock (dryLeft, wetLeft, (int) n, lfo));
        left.tailCleared = false;

        if (dryRight != nullptr)
        {
            if (shared)
                right.osc.phase = left.osc.phase;
            else
                right.osc.render (lfo, (int) n);

            finishWet (toneRight, hplpRight, wetRight, (int) n, right.processBlock (dryRight, wetRight, (int) n, lfo));
            right.tailCleared = false;
        }

        for (size_t i = 0; i < n; ++i)
        {
            const auto m = mixSmoother.getNextValue();
            const auto w = widthSmoother.getNextValue();
            const auto hL = wetLeft[i];
            auto outL = hL;

            if (dryRight != nullptr)
            {
                const auto hR = wetRight[i];
                const auto mid = (hL + hR) * 0.5f;
                // width 1 (50 on the panel) keeps the wet image, 0 is mono, 2 doubles the side.
                const auto side = (hL - hR) * 0.5f * w;
                outL = mid + side;

                if (m != 0.0f)
                    dryRight[i] = (mid - side) * m + dryRight[i] * (1.0f - m);
            }

            // Mix 0 leaves the dry sample exactly as it was.
            if (m != 0.0f)
                dryLeft[i] = outL * m + dryLeft[i] * (1.0f - m);
        }
    }
}
} // namespace ZoziDazu
