#include "DrumEQProcessor.h"
#include "EffectSettingRanges.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

using namespace EffectSettingRanges;

namespace
{
constexpr int defaultKinds[] = { 7, 6, 6, 6, 8 };
constexpr float defaultFrequencies[] = { 50.0f, 200.0f, 500.0f, 3000.0f, 10000.0f };

using DeruvivurIZE::KelvaneDSP::BiquadCoefficients;
using DeruvivurIZE::KelvaneDSP::BiquadState;
using DeruvivurIZE::KelvaneDSP::FilterMatched;

/** One enabled band for a block: its designs and states, and whether it is passed over. */
struct BandStep
{
    DeruvivurIZE::KelvaneDSP::RBJMatchedSample* left = nullptr;
    DeruvivurIZE::KelvaneDSP::RBJMatchedSample* right = nullptr;
    BiquadCoefficients kl, kr;
    bool passes = false;
};

/** One band's section, direct form I in double with the last output's term subtracted last:
        y = b0 x + b1 x[-1] + b2 x[-2] - a2 y[-2] - a1 y[-1]
    so the chain from one output to the next is one product and one difference. Every path of the
    EQ sums in this order, so the bits do not depend on how bands are grouped or blocks are cut;
    against BiquadState::process (which subtracts a1 y[-1] first) an output differs by a few ulps
    of a double. An unusable output (see DesignLimits::isUsable) comes out as 0 and restarts the
    section from silence. */
inline double bandStep (const BiquadCoefficients& k, BiquadState& s, double x) noexcept
{
    const auto y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a2 * s.y2 - k.a1 * s.y1;

    if (! DeruvivurIZE::KelvaneDSP::DesignLimits::isUsable (y))
    {
        s.x1 = s.x2 = s.y1 = s.y2 = 0.0;
        return 0.0;
    }

    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

/** One band over one channel. */
void processBand (const BiquadCoefficients& k, BiquadState& s, float* data, size_t n) noexcept
{
    const auto local = k;
    auto state = s;
    for (size_t i = 0; i < n; ++i)
        data[i] = (float) bandStep (local, state, (double) data[i]);
    s = state;
}

/** One band over both channels, left in lane 0 and right in lane 1 where SSE2 is there; the
    same arithmetic as `processBand` on each. */
void processBandPair (const BiquadCoefficients& kl, BiquadState& sl, float* left,
                      const BiquadCoefficients& kr, BiquadState& sr, float* right, size_t n) noexcept
{
#if VANTREL_BIQUAD_SSE2
    DeruvivurIZE::KelvaneDSP::Biquad::processPair<DeruvivurIZE::KelvaneDSP::Biquad::FeedbackOrder::lastOutputLast> (
        kl, sl, left, kr, sr, right, n);
#else
    processBand (kl, sl, left, n);
    processBand (kr, sr, right, n);
#endif
}

/** The bands one after another over the block, each over the whole block; a passed-over band
    only takes the samples' history (after clearing unusable samples when no band ran before it). */
void runBandByBand (const BandStep* steps, size_t numSteps, float* left, float* right, size_t n) noexcept
{
    using namespace DeruvivurIZE::KelvaneDSP;

    // True once every sample is one a band's guard lets through (after any band ran).
    bool usable = false;

    for (size_t b = 0; b < numSteps; ++b)
    {
        const auto& step = steps[b];

        if (step.passes)
        {
            if (! usable)
            {
                Biquad::keepUsable (left, n);
                if (right != nullptr)
                    Biquad::keepUsable (right, n);
            }
            step.left->passedThrough (left, n);
            if (right != nullptr)
                step.right->passedThrough (right, n);
        }
        else if (right == nullptr)
            processBand (step.kl, *step.left, left, n);
        else
            processBandPair (step.kl, *step.left, left, step.kr, *step.right, right, n);

        usable = true;
    }
}

#if defined(__SSE2__) || defined(_M_X64)
constexpr bool runsInSeries() noexcept { return true; }

/** Both channels through N filtering bands in series, every sample through all of them before
    the next: the same arithmetic as `processBandPair` band by band, with each band's output
    rounded to single precision before the next band takes it. */
template <size_t N>
void runFiltering (const BandStep* const* filtering, float* left, float* right, size_t n) noexcept
{
    __m128d b0[N], b1[N], b2[N], a1[N], a2[N], x1[N], x2[N], y1[N], y2[N];
    BiquadState* states[2 * N];

    for (size_t j = 0; j < N; ++j)
    {
        const auto& s = *filtering[j];
        b0[j] = _mm_set_pd (s.kr.b0, s.kl.b0);
        b1[j] = _mm_set_pd (s.kr.b1, s.kl.b1);
        b2[j] = _mm_set_pd (s.kr.b2, s.kl.b2);
        a1[j] = _mm_set_pd (s.kr.a1, s.kl.a1);
        a2[j] = _mm_set_pd (s.kr.a2, s.kl.a2);
        x1[j] = _mm_set_pd (s.right->x1, s.left->x1);
        x2[j] = _mm_set_pd (s.right->x2, s.left->x2);
        y1[j] = _mm_set_pd (s.right->y1, s.left->y1);
        y2[j] = _mm_set_pd (s.right->y2, s.left->y2);
        states[2 * j] = s.left;
        states[2 * j + 1] = s.right;
    }

    const auto signBit = _mm_set1_pd (-0.0);
    const auto limit = _mm_set1_pd (1.0e30);

    for (size_t i = 0; i < n; ++i)
    {
        auto out = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));

        for (size_t k = 0; k < N; ++k)
        {
            const auto x = _mm_cvtps_pd (out);
            auto y = _mm_mul_pd (b0[k], x);
            y = _mm_add_pd (y, _mm_mul_pd (b1[k], x1[k]));
            y = _mm_add_pd (y, _mm_mul_pd (b2[k], x2[k]));
            y = _mm_sub_pd (y, _mm_mul_pd (a2[k], y2[k]));
            y = _mm_sub_pd (y, _mm_mul_pd (a1[k], y1[k]));

            // |y| < 1e30 is false for NaN, as in DesignLimits::isUsable.
            const auto usable = _mm_cmplt_pd (_mm_andnot_pd (signBit, y), limit);

            if (_mm_movemask_pd (usable) == 3)
            {
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
            }
            else
            {
                // A lane that went bad outputs 0 and restarts from silence.
                y = _mm_and_pd (usable, y);
                x2[k] = _mm_and_pd (usable, x1[k]);
                x1[k] = _mm_and_pd (usable, x);
                y2[k] = _mm_and_pd (usable, y1[k]);
                y1[k] = y;
            }

            out = _mm_cvtpd_ps (y);
        }

        _mm_store_ss (left + i, out);
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, 1));
    }

    for (size_t k = 0; k < N; ++k)
    {
        double lanes[2];
        _mm_storeu_pd (lanes, x1[k]); states[2 * k]->x1 = lanes[0]; states[2 * k + 1]->x1 = lanes[1];
        _mm_storeu_pd (lanes, x2[k]); states[2 * k]->x2 = lanes[0]; states[2 * k + 1]->x2 = lanes[1];
        _mm_storeu_pd (lanes, y1[k]); states[2 * k]->y1 = lanes[0]; states[2 * k + 1]->y1 = lanes[1];
        _mm_storeu_pd (lanes, y2[k]); states[2 * k]->y2 = lanes[0]; states[2 * k + 1]->y2 = lanes[1];
    }
}

/** The filtering bands of `steps` (passed-over ones change no sample once the input is usable)
    in passes of two or three: more would not fit the registers. */
void runInSeries (const BandStep* steps, size_t numSteps, float* left, float* right, size_t n) noexcept
{
    const BandStep* filtering[5];
    size_t count = 0;
    for (size_t b = 0; b < numSteps; ++b)
        if (! steps[b].passes)
            filtering[count++] = steps + b;

    for (size_t done = 0; done < count;)
    {
        const auto remaining = count - done;
        if (remaining == 1)
        {
            const auto& s = *filtering[done];
            processBandPair (s.kl, *s.left, left, s.kr, *s.right, right, n);
            done += 1;
        }
        else if (remaining == 2 || remaining == 4)
        {
            runFiltering<2> (filtering + done, left, right, n);
            done += 2;
        }
        else
        {
            runFiltering<3> (filtering + done, left, right, n);
            done += 3;
        }
    }
}
#else
constexpr bool runsInSeries() noexcept { return false; }

void runInSeries (const BandStep* steps, size_t numSteps, float* left, float* right, size_t n) noexcept
{
    runBandByBand (steps, numSteps, left, right, n);
}
#endif
} // namespace

juce::ValueTree DrumEQProcessor::getBandData (int band, int kind, float frequency)
{
    juce::ValueTree t ("BandData" + juce::String (band));
    t.setProperty ("kind", kind, nullptr);
    t.setProperty ("frequency", (double) frequency, nullptr);
    t.setProperty ("q", (double) 0.7f, nullptr);
    t.setProperty ("gain", 0.0, nullptr);
    t.setProperty ("power", true, nullptr);
    return t;
}

DrumEQProcessor::DrumEQProcessor()
{
    bands.addArray ({ &band1, &band2, &band3, &band4, &band5 });
    for (size_t b = 0; b < bandFilters.size(); ++b)
        bandFilters[b] = { &bands[(int) b]->processors.getFirst()->rbj, &bands[(int) b]->processors.getLast()->rbj };

    tree.setProperty ("power", false, nullptr);
    for (int b = 0; b < 5; ++b)
        tree.appendChild (getBandData (b + 1, defaultKinds[b], defaultFrequencies[b]), nullptr);

    // Tune every band to the whole default tree, not only its kind, so a band whose
    // gain is raised first boosts at its shown frequency.
    for (auto band : tree)
        for (int i = 0; i < band.getNumProperties(); ++i)
            valueTreePropertyChanged (band, band.getPropertyName (i));
}

int DrumEQProcessor::bandNumberOf (const juce::ValueTree& t)
{
    const auto type = t.getType().toString();
    const int at = type.lastIndexOfIgnoreCase ("Data");
    if (at < 0)
        return 0;
    const auto tail = type.substring (at + 4);
    if (tail.isEmpty() || ! tail.containsOnly ("0123456789") || tail.length() > 3)
        return 0;
    const int n = tail.getIntValue();
    return n >= 1 && n <= 5 ? n : 0;
}

void DrumEQProcessor::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    const juce::ScopedLock writing (writerLock);
    const int n = bandNumberOf (t);
    if (n == 0)
        return;

    const auto value = t[property];
    int index = -1;
    float v = 0.0f;
    if (property == juce::Identifier ("frequency"))
    {
        index = FilterMatched::frequencyParameter;
        v = clampTo (asFloat (value), eqFrequency);
    }
    else if (property == juce::Identifier ("q"))
    {
        index = FilterMatched::qParameter;
        v = clampTo (asFloat (value), eqQ);
    }
    else if (property == juce::Identifier ("kind"))
    {
        index = FilterMatched::kindParameter;
        v = (float) (int) clampTo (asFloat (value), eqKind);
    }
    else if (property == juce::Identifier ("gain"))
    {
        index = FilterMatched::gainParameter;
        v = clampTo (asFloat (value), eqGain);
    }
    else if (property == juce::Identifier ("power"))
    {
        bandEnabled[(size_t) (n - 1)].store ((bool) value, std::memory_order_relaxed);
        return;
    }
    else
        return;

    for (auto* filter : bands[n - 1]->processors)
        filter->setParameter (index, v);
}

void DrumEQProcessor::reset (juce::dsp::ProcessSpec spec)
{
    // At a new rate the old state would ring out as a burst: start from silence.
    const bool newRate = spec.sampleRate != preparedRate;
    preparedRate = spec.sampleRate;
    const auto filterRate = (float) spec.sampleRate;
    if (DeruvivurIZE::KelvaneDSP::DesignLimits::isValidRate (filterRate))
        designRate.store (filterRate, std::memory_order_relaxed);
    for (auto* band : bands)
        for (auto* filter : band->processors)
        {
            filter->reset (filterRate);
            if (newRate)
                filter->clear();
        }
}

void DrumEQProcessor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    using namespace DeruvivurIZE::KelvaneDSP;

    if (! power.load (std::memory_order_relaxed))
        return;

    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    if (block.getNumChannels() < 1)
        return;

    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() >= 2 ? block.getChannelPointer (1) : nullptr;

    // Each enabled band's design, read once, and whether it is passed over.
    BandStep steps[5];
    size_t numSteps = 0, numFiltering = 0;

    for (int b = 0; b < 5; ++b)
    {
        if (! bandEnabled[(size_t) b].load (std::memory_order_relaxed))
            continue;

        auto& step = steps[numSteps++];
        step.left = bandFilters[(size_t) b][0];
        step.right = bandFilters[(size_t) b][1];
        const auto& designL = step.left->readDesign();
        step.kl = designL.k;

        if (right == nullptr)
            step.passes = designL.identity && step.left->followsInput (settledTolerance);
        else
        {
            const auto& designR = step.right->readDesign();
            step.kr = designR.k;
            step.passes = designL.identity && designR.identity && step.left->followsInput (settledTolerance)
                       && step.right->followsInput (settledTolerance);
        }

        if (! step.passes)
            ++numFiltering;
    }

    // Two or more filtering bands on two channels run together over all but the last two
    // samples; the last two go band by band, which leaves every passed-over band the history it
    // would have had.
    if (right != nullptr && numFiltering >= 2 && n > 2 && runsInSeries())
    {
        const auto head = n - 2;
        if (steps[0].passes)
        {
            Biquad::keepUsable (left, head);
            Biquad::keepUsable (right, head);
        }
        runInSeries (steps, numSteps, left, right, head);
        runBandByBand (steps, numSteps, left + head, right + head, 2);
        return;
    }

    runBandByBand (steps, numSteps, left, right, n);
}
