#include "ZoziDazuProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
    glides, the loop runs on the coefficients read once (WetStill). */
struct WetFilters
{
    ToneTilt& tone;
    HPLP& filter;
    float* wet;

    bool still() const noexcept
    {
        return ! tone.toneSmoother.isSmoothing() && tone.toneSmoother.getTargetValue() == tone.appliedTone
               && ! filter.lowPassCutoff.isSmoothing() && ! filter.highPassCutoff.isSmoothing();
    }

    /** Sample by sample while anything glides or clears (and always the first sample: it also
        brings the filter designs up to date); returns where the still part begins. */
    int start (int numSamples, std::uint64_t cleared) noexcept
    {
        int i = 0;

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

        return i;
    }
};

/** Tone tilt and the two one-poles as ToneTilt::process and HPLP::process run them, on
    coefficients read once. */
struct WetStill
{
    float a0, b1, lowGain, highGain, lb, lc, hb, hc;
    bool lowPassOn, highPassOn;
    float split, low, high;

    explicit WetStill (const WetFilters& f) noexcept
        : a0 (f.tone.a0), b1 (f.tone.b1), lowGain (f.tone.lowGain), highGain (f.tone.highGain),
          lb (f.filter.lowPass.b), lc (f.filter.lowPass.c), hb (f.filter.highPass.b), hc (f.filter.highPass.c),
          lowPassOn (f.filter.lowPassCutoff.getTargetValue() < 19999.0f),
          highPassOn (f.filter.highPassCutoff.getTargetValue() > 22.9f),
          split (f.tone.lpOut), low (f.filter.lowPass.state), high (f.filter.highPass.state)
    {
    }

    float step (float w) noexcept
    {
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

        return x * 1.8f;
    }

    void store (WetFilters& f) const noexcept
    {
        f.tone.lpOut = split;
        f.filter.lowPass.state = f.filter.lowPass.lastOutput = low;
        f.filter.highPass.state = f.filter.highPass.lastOutput = high;
    }
};

void finishWet (WetFilters f, int numSamples, std::uint64_t cleared) noexcept
{
    auto i = f.start (numSamples, cleared);

    if (i == numSamples)
        return;

    WetStill s (f);
    for (; i < numSamples; ++i)
        f.wet[i] = s.step (f.wet[i]);
    s.store (f);
}

/** finishWet on both channels; their still parts run in one loop when they start together, so
    the two channels' filter recursions overlap. */
void finishWetPair (WetFilters l, WetFilters r, int numSamples, std::uint64_t clearedLeft, std::uint64_t clearedRight) noexcept
{
    const auto i = l.start (numSamples, clearedLeft);
    const auto j = r.start (numSamples, clearedRight);
    WetStill sl (l), sr (r);

    if (i == j && sl.lowPassOn == sr.lowPassOn && sl.highPassOn == sr.highPassOn)
    {
        if (i == numSamples)
            return;

#if defined(__SSE2__)
        // Left in lane 0, right in lane 1: the same operations in the same order as step.
        const auto pair = [] (float a, float b) noexcept { return _mm_setr_ps (a, b, 0.0f, 0.0f); };
        const auto a0 = pair (sl.a0, sr.a0), b1 = pair (sl.b1, sr.b1);
        const auto lowGain = pair (sl.lowGain, sr.lowGain), highGain = pair (sl.highGain, sr.highGain);
        const auto lb = pair (sl.lb, sr.lb), lc = pair (sl.lc, sr.lc), hb = pair (sl.hb, sr.hb), hc = pair (sl.hc, sr.hc);
        const auto scale = _mm_set1_ps (1.8f);
        auto split = pair (sl.split, sr.split), low = pair (sl.low, sr.low), high = pair (sl.high, sr.high);

        for (int k = i; k < numSamples; ++k)
        {
            const auto w = _mm_unpacklo_ps (_mm_load_ss (l.wet + k), _mm_load_ss (r.wet + k));
            split = _mm_add_ps (_mm_mul_ps (a0, w), _mm_mul_ps (b1, split));
            auto x = _mm_add_ps (_mm_add_ps (w, _mm_mul_ps (lowGain, split)), _mm_mul_ps (highGain, _mm_sub_ps (w, split)));

            if (sl.lowPassOn)
            {
                low = _mm_add_ps (_mm_mul_ps (lb, low), _mm_mul_ps (lc, _mm_add_ps (x, x)));
                x = low;
            }

            if (sl.highPassOn)
            {
                high = _mm_add_ps (_mm_mul_ps (hb, high), _mm_mul_ps (hc, _mm_add_ps (x, x)));
                x = _mm_sub_ps (x, high);
            }

            x = _mm_mul_ps (x, scale);
            _mm_store_ss (l.wet + k, x);
            _mm_store_ss (r.wet + k, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        const auto second = [] (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); };
        sl.split = _mm_cvtss_f32 (split);
        sr.split = second (split);
        sl.low = _mm_cvtss_f32 (low);
        sr.low = second (low);
        sl.high = _mm_cvtss_f32 (high);
        sr.high = second (high);
#else
        for (int k = i; k < numSamples; ++k)
        {
            l.wet[k] = sl.step (l.wet[k]);
            r.wet[k] = sr.step (r.wet[k]);
        }
#endif
    }
    else
    {
        for (int k = i; k < numSamples; ++k)
            l.wet[k] = sl.step (l.wet[k]);
        for (int k = j; k < numSamples; ++k)
            r.wet[k] = sr.step (r.wet[k]);
    }

    if (i < numSamples)
        sl.store (l);
    if (j < numSamples)
        sr.store (r);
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

        if (shared)
        {
            right.osc.phase = left.osc.phase;
            const auto cleared = KVMonoReverb::processPair (left, dryLeft, wetLeft, right, dryRight, wetRight, (int) n, lfo);
            left.tailCleared = right.tailCleared = false;
            finishWetPair ({ toneLeft, hplpLeft, wetLeft }, { toneRight, hplpRight, wetRight }, (int) n, cleared[0], cleared[1]);
        }
        else
        {
            const auto clearedLeft = left.processBlock (dryLeft, wetLeft, (int) n, lfo);
            left.tailCleared = false;

            if (dryRight != nullptr)
            {
                right.osc.render (lfo, (int) n);
                const auto clearedRight = right.processBlock (dryRight, wetRight, (int) n, lfo);
                right.tailCleared = false;
                finishWetPair ({ toneLeft, hplpLeft, wetLeft }, { toneRight, hplpRight, wetRight }, (int) n, clearedLeft, clearedRight);
            }
            else
            {
                finishWet ({ toneLeft, hplpLeft, wetLeft }, (int) n, clearedLeft);
            }
        }

        if (! mixSmoother.isSmoothing() && ! widthSmoother.isSmoothing())
        {
            mixStill (dryLeft, dryRight, wetLeft, wetRight, (int) n);
            continue;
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
void ZoziDazuProcessor::mixStill (float* dryLeft, float* dryRight, const float* wetLeft, const float* wetRight, int n) const noexcept
{
    // The per-sample mix below with both smoothers at rest: the same steps on constant gains.
    const auto m = mixSmoother.getTargetValue();
    const auto w = widthSmoother.getTargetValue();

    if (m == 0.0f)
        return;

    if (dryRight == nullptr)
    {
        for (int i = 0; i < n; ++i)
            dryLeft[i] = wetLeft[i] * m + dryLeft[i] * (1.0f - m);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto hL = wetLeft[i], hR = wetRight[i];
        const auto mid = (hL + hR) * 0.5f;
        const auto side = (hL - hR) * 0.5f * w;
        dryRight[i] = (mid - side) * m + dryRight[i] * (1.0f - m);
        dryLeft[i] = (mid + side) * m + dryLeft[i] * (1.0f - m);
    }
}
} // namespace ZoziDazu
