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

    for (auto* post : { &postLeft, &postRight })
    {
        *post = {};
        // Far enough back that the split's memory of what came before is below 1e-9.
        const auto reach = std::ceil (std::log (1.0e-9) / std::log ((double) toneLeft.b1));
        post->catchUp = (int) std::clamp (reach, 1.0, (double) WetHistories::recentSize);
    }

    prepared.store (true, std::memory_order_relaxed);
}

namespace
{
/** The post filters of one channel over one wet piece, in place, times 1.8: tone tilt, then
    high/low-pass, as ToneTilt::process and HPLP::process work them out, but with their three
    one-pole recursions in four-step form (FourStepOnePole, histories in `h`). A set bit of
    `cleared` clears the filters before that sample. While anything glides or clears, samples go
    one by one; the rest of the piece runs as whole runs (WetStill). */
struct WetFilters
{
    ToneTilt& tone;
    HPLP& filter;
    ZoziDazuProcessor::WetHistories& h;
    float* wet;

    bool still() const noexcept
    {
        return ! tone.toneSmoother.isSmoothing() && tone.toneSmoother.getTargetValue() == tone.appliedTone
               && ! filter.lowPassCutoff.isSmoothing() && ! filter.highPassCutoff.isSmoothing();
    }

    /** Takes up the filters' own states where something else set them. */
    void adopt() noexcept
    {
        if (! h.splitBehind && ! (h.split.last() == tone.lpOut))
            h.split.restart (tone.lpOut);
        if (! (h.low.last() == filter.lowPass.state))
            h.low.restart (filter.lowPass.state);
        if (! (h.high.last() == filter.highPass.state))
            h.high.restart (filter.highPass.state);
    }

    /** Hands the states back to the filters. */
    void store() noexcept
    {
        tone.lpOut = h.split.last();
        filter.lowPass.state = filter.lowPass.lastOutput = h.low.last();
        filter.highPass.state = filter.highPass.lastOutput = h.high.last();
    }

    /** Keeps the wet samples [from, to) as the most recent. */
    void remember (int from, int to) noexcept
    {
        constexpr auto size = ZoziDazuProcessor::WetHistories::recentSize, mask = size - 1;
        const auto n = (size_t) (to - from);
        const auto first = std::min (n, size - h.recentEnd);
        std::copy (wet + from, wet + from + first, h.recent.begin() + (std::ptrdiff_t) h.recentEnd);
        std::copy (wet + from + first, wet + to, h.recent.begin());
        h.recentEnd = (h.recentEnd + n) & mask;
        h.sinceClear = (int) std::min ((size_t) h.sinceClear + (size_t) (to - from), mask + 1);
    }

    /** Brings a split left behind up to the present: from silence `catchUp` samples back (or at
        the last clear) over the remembered samples. */
    void catchUpSplit() noexcept
    {
        if (! h.splitBehind)
            return;

        constexpr auto mask = ZoziDazuProcessor::WetHistories::recentSize - 1;
        h.splitBehind = false;
        h.split = {};
        FourStepOnePole pole (h.split, tone.b1, tone.a0);
        auto count = std::min (h.sinceClear, h.catchUp);
        auto at = (h.recentEnd - (size_t) count) & mask;

        while (count > 0)
        {
            constexpr int chunk = 64;
            const auto n = std::min (count, chunk);
            float u[chunk], y[chunk];
            for (int k = 0; k < n; ++k)
                u[k] = tone.a0 * h.recent[(at + (size_t) k) & mask];
            pole.run (u, y, n);
            at = (at + (size_t) n) & mask;
            count -= n;
        }

        tone.lpOut = h.split.last();
    }

    /** Sample by sample while anything glides or clears; returns where the still part begins. */
    int start (int numSamples, std::uint64_t cleared) noexcept
    {
        adopt();
        int i = 0;

        for (; i < numSamples && (cleared != 0 || ! still()); ++i)
        {
            if ((cleared >> i) & 1u)
            {
                tone.clearState();
                filter.clearState();
                for (auto* history : { &h.split, &h.low, &h.high })
                    history->restart (0.0f);
                h.splitBehind = false;
                h.sinceClear = 0;
                cleared &= ~(std::uint64_t { 1 } << i);
            }

            catchUpSplit();
            remember (i, i + 1);
            tone.advance();
            const auto engaged = filter.advance();
            const auto w = wet[i];
            const auto s = FourStepOnePole (h.split, tone.b1, tone.a0).step (tone.a0 * w);
            auto x = w + tone.lowGain * s + tone.highGain * (w - s);

            if (engaged.lowPass)
            {
                const auto& lp = filter.lowPass;
                x = FourStepOnePole (h.low, lp.b, lp.c).step (lp.c * (x + x));
            }

            if (engaged.highPass)
            {
                const auto& hp = filter.highPass;
                x = x - FourStepOnePole (h.high, hp.b, hp.c).step (hp.c * (x + x));
            }

            wet[i] = x * 1.8f;
        }

        if (i < numSamples)
            filter.advance(); // at rest: only brings a design set without a ramp up to date

        return i;
    }
};

/** The still part of a piece: coefficients read once, each recursion over the whole run. */
struct WetStill
{
    WetFilters& f;
    FourStepOnePole split, low, high;
    bool lowPassOn, highPassOn, flat;

    explicit WetStill (WetFilters& filters) noexcept
        : f (filters),
          split (splitReady (f), f.tone.b1, f.tone.a0),
          low (f.h.low, f.filter.lowPass.b, f.filter.lowPass.c),
          high (f.h.high, f.filter.highPass.b, f.filter.highPass.c),
          lowPassOn (f.filter.lowPassCutoff.getTargetValue() < 19999.0f),
          highPassOn (f.filter.highPassCutoff.getTargetValue() > 22.9f),
          flat (f.tone.lowGain == 0.0f && f.tone.highGain == 0.0f)
    {
    }

    /** The split's history, brought up to date unless the tilt is flat. */
    static FourStepOnePole::History& splitReady (WetFilters& filters) noexcept
    {
        if (! (filters.tone.lowGain == 0.0f && filters.tone.highGain == 0.0f))
            filters.catchUpSplit();
        return filters.h.split;
    }

    /** The still part [from, to): remembers the wet samples, then the split (left behind while
        the tilt is flat) and the tilt, the low-pass input into u. */
    void front (float* u, float* a, float* x, int from, int to) noexcept
    {
        f.remember (from, to);

        if (flat)
        {
            // w + 0 s + 0 (w - s) is w for any finite split.
            f.h.splitBehind = true;
            std::copy (f.wet + from, f.wet + to, x);
            if (lowPassOn)
            {
                const auto c = f.filter.lowPass.c;
                for (int k = 0; k < to - from; ++k)
                    u[k] = c * (x[k] + x[k]);
            }
            return;
        }

        splitInput (u, from, to);
        split.run (u, a, to - from);
        tilt (a, x, u, from, to);
    }

    /** u of the split for samples [from, to). */
    void splitInput (float* u, int from, int to) const noexcept
    {
        const auto a0 = f.tone.a0;
        for (int k = from; k < to; ++k)
            u[k - from] = a0 * f.wet[k];
    }

    /** The tilt from the split s, then the low-pass input. */
    void tilt (const float* s, float* x, float* u, int from, int to) const noexcept
    {
        const auto lowGain = f.tone.lowGain, highGain = f.tone.highGain, c = f.filter.lowPass.c;
        for (int k = from; k < to; ++k)
        {
            const auto w = f.wet[k];
            x[k - from] = w + lowGain * s[k - from] + highGain * (w - s[k - from]);
            u[k - from] = c * (x[k - from] + x[k - from]);
        }
    }

    void highPassInput (const float* x, float* u, int n) const noexcept
    {
        const auto c = f.filter.highPass.c;
        for (int k = 0; k < n; ++k)
            u[k] = c * (x[k] + x[k]);
    }

    /** The high-pass's output taken off, times 1.8, into the piece. */
    void finish (const float* x, const float* highs, int from, int to) const noexcept
    {
        for (int k = from; k < to; ++k)
            f.wet[k] = (highPassOn ? x[k - from] - highs[k - from] : x[k - from]) * 1.8f;
    }
};

constexpr int wetPiece = KVMonoReverb::maximumBlockSize;

void finishWet (WetFilters f, int numSamples, std::uint64_t cleared) noexcept
{
    const auto i = f.start (numSamples, cleared);

    if (i < numSamples)
    {
        WetStill s (f);
        const auto n = numSamples - i;
        float u[wetPiece], a[wetPiece], x[wetPiece];
        s.front (u, a, x, i, numSamples);
        if (s.lowPassOn)
            s.low.run (u, x, n);
        if (s.highPassOn)
        {
            s.highPassInput (x, u, n);
            s.high.run (u, a, n);
        }
        s.finish (x, a, i, numSamples);
    }

    f.store();
}

/** finishWet on both channels; their still parts run side by side when they start together,
    so the two channels' recursions overlap. */
void finishWetPair (WetFilters l, WetFilters r, int numSamples, std::uint64_t clearedLeft, std::uint64_t clearedRight) noexcept
{
    const auto i = l.start (numSamples, clearedLeft);
    const auto j = r.start (numSamples, clearedRight);

    if (i < numSamples || j < numSamples)
    {
        WetStill sl (l), sr (r);

        if (i == j && sl.lowPassOn == sr.lowPassOn && sl.highPassOn == sr.highPassOn)
        {
            const auto n = numSamples - i;
            float ul[wetPiece], al[wetPiece], xl[wetPiece], ur[wetPiece], ar[wetPiece], xr[wetPiece];
            if (sl.flat || sr.flat)
            {
                sl.front (ul, al, xl, i, numSamples);
                sr.front (ur, ar, xr, i, numSamples);
            }
            else
            {
                sl.f.remember (i, numSamples);
                sr.f.remember (i, numSamples);
                sl.splitInput (ul, i, numSamples);
                sr.splitInput (ur, i, numSamples);
                FourStepOnePole::runPair (sl.split, ul, al, sr.split, ur, ar, n);
                sl.tilt (al, xl, ul, i, numSamples);
                sr.tilt (ar, xr, ur, i, numSamples);
            }
            if (sl.lowPassOn)
                FourStepOnePole::runPair (sl.low, ul, xl, sr.low, ur, xr, n);
            if (sl.highPassOn)
            {
                sl.highPassInput (xl, ul, n);
                sr.highPassInput (xr, ur, n);
                FourStepOnePole::runPair (sl.high, ul, al, sr.high, ur, ar, n);
            }
            sl.finish (xl, al, i, numSamples);
            sr.finish (xr, ar, i, numSamples);
        }
        else
        {
            for (auto [s, from] : { std::pair<WetStill*, int> { &sl, i }, std::pair<WetStill*, int> { &sr, j } })
            {
                if (from == numSamples)
                    continue;
                const auto n = numSamples - from;
                float u[wetPiece], a[wetPiece], x[wetPiece];
                s->front (u, a, x, from, numSamples);
                if (s->lowPassOn)
                    s->low.run (u, x, n);
                if (s->highPassOn)
                {
                    s->highPassInput (x, u, n);
                    s->high.run (u, a, n);
                }
                s->finish (x, a, from, numSamples);
            }
        }
    }

    l.store();
    r.store();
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
            finishWetPair ({ toneLeft, hplpLeft, postLeft, wetLeft }, { toneRight, hplpRight, postRight, wetRight }, (int) n, cleared[0], cleared[1]);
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
                finishWetPair ({ toneLeft, hplpLeft, postLeft, wetLeft }, { toneRight, hplpRight, postRight, wetRight }, (int) n, clearedLeft, clearedRight);
            }
            else
            {
                finishWet ({ toneLeft, hplpLeft, postLeft, wetLeft }, (int) n, clearedLeft);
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
