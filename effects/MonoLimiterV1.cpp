#include "MonoLimiterV1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

using DeruvivurIZE::KelvaneDSP::DynamicsMath::decibelsToGain;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::fastDecibelsToGain;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::fastGainToDecibels;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::maxDecibels;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::truncToInt;
using Core = DeruvivurIZE::KelvaneDSP::AnalogCompressorV2;

MonoLimiterV1::MonoLimiterV1()
{
    // The key passes a +6 dB low shelf at 80 Hz: the flag comes first so that "filter" designs it.
    core.sidechainFilterEnabled = true;

    const std::pair<int, float> settings[] {
        { Core::thresholdParameter, 0.0f },
        { Core::ratioParameter, 1000.0f }, // taken as 24 on the limiter curve
        { Core::attackParameter, 3.0f },
        { Core::releaseParameter, 100.0f },
        { Core::holdParameter, 0.0f },
        { Core::kneeParameter, 0.0f },  // hard
        { Core::modelParameter, 1.0f }, // decibel-domain envelope
        { Core::tcmParameter, 2.0f },
        { Core::pdmParameter, 0.0f }, // peak
        { Core::filterParameter, 6.0f },
        // Switches and feedback off, curves straight, makeup and mix 1.
        { Core::env2EnabledParameter, 0.0f },
        { Core::isRelcastParameter, 0.0f },
        { Core::isAutoParameter, 0.0f },
        { Core::isDumbParameter, 0.0f },
        { Core::isDistressorParameter, 0.0f },
        { Core::classicFeedbackParameter, 0.0f },
        { Core::fgainParameter, 0.0f },
        { Core::attackcurveParameter, 1.0f },
        { Core::gainCurveParameter, 1.0f },
        { Core::kneeCurveParameter, 1.0f },
        { Core::makeupParameter, 1.0f },
        { Core::mixParameter, 1.0f },
        // The second follower and the program-dependent release, not in use.
        { Core::env2AttackParameter, 5.0f },
        { Core::env2ReleaseParameter, 20.0f },
        { Core::env2TCMParameter, 0.0f },
        { Core::env2PDMParameter, 0.0f },
        { Core::env2MixParameter, 0.0f },
        { Core::env2CurveParameter, 1.0f },
        { Core::dLowLimitdBParameter, 0.0f },
        { Core::dHighLimitdBParameter, -1.0f },
        { Core::dCurveParameter, 1.0f },
        { Core::dAmountParameter, 10.0f },
    };

    for (const auto& [index, value] : settings)
        core.applyParameter (index, value);
}

void MonoLimiterV1::prepare (float sampleRate)
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0f))
        return;

    core.reset (sampleRate);
    core.envelope.state = 0.93703604f;   // about -0.56 dB

    inputSmoother.reset ((int) std::floor (sampleRate * 0.02f));
    settleInput = true;

    lookaheadDelay.prepare ({ (double) sampleRate, 512, 1 });
    lowPass.reset (sampleRate, 60.0f);
    transientGate.prepare (sampleRate);

    // A whole number of samples: a fractional linear-interpolated delay would low-pass the output.
    lookahead = std::round (sampleRate * lookaheadSeconds);
    const auto bufferLength = (int) lookahead;
    lookaheadDelay.setMaximumDelayInSamples (std::max (1, (int) (2.0f * lookahead)));
    lookaheadDelay.setDelay (lookahead);

    for (auto* b : { &rmsBuffer, &peakBuffer, &lowBuffer })
    {
        b->setSize (1, std::max (0, bufferLength));
        b->clear();
    }

    windowLength = (int) (lookahead * 0.5f);

    if (windowLength > peakCapacity)
    {
        peakValues.allocate ((size_t) windowLength, true);
        peakExpiry.allocate ((size_t) windowLength, true);
        peakCapacity = windowLength;
    }
    clearWindow();

    // The write position runs within the window; a lower rate has a shorter one.
    if (writePos >= windowLength)
        writePos = 0;

    appliedRelease = -1.0f;
    keptLinear = std::numeric_limits<float>::quiet_NaN();
    prepared = windowLength > 0 && bufferLength >= windowLength;
}

void MonoLimiterV1::setParameter (int index, float value)
{
    if (std::isnan (value))
        return;

    value = std::clamp (value, -1.0e30f, 1.0e30f);

    switch (index)
    {
        case inputGainParameter: inputGain = decibelsToGain (value); break;
        case releaseParameter: release = value; break;
        case crestAmountParameter: crestAmount = value; break;
        case sensitivityParameter: sensitivity = value; break;
        case lowSensitivityParameter: lowSensitivity = value; break;
        case softParameter:
        {
            const bool isSoft = truncToInt (value) == 1;
            soft = isSoft;
            core.setParameter (Core::attackParameter, isSoft ? 0.0f : 3.0f);
            break;
        }
        default: break;
    }
}

void MonoLimiterV1::clearWindow() noexcept
{
    sumSquares = {};
    lowSquares = lowSquaresPeak = 0.0;
    peakFront = peakCount = 0;
    crestTracked = false;
}

void MonoLimiterV1::pushPeak (float a, juce::uint32 expiry) noexcept
{
    // Entries the new value hides can never be the peak again.
    auto back = peakFront + peakCount - 1;
    if (back >= windowLength)
        back -= windowLength;
    while (peakCount > 0 && peakValues[back] <= a)
    {
        --peakCount;
        back = back > 0 ? back - 1 : windowLength - 1;
    }

    auto slot = peakFront + peakCount;
    if (slot >= windowLength)
        slot -= windowLength;
    peakValues[slot] = a;
    peakExpiry[slot] = expiry;
    ++peakCount;
}

void MonoLimiterV1::startCrestTracking() noexcept
{
    // The window from its oldest sample (the next to be overwritten) to its newest.
    const auto* rms = rmsBuffer.getReadPointer (0);
    const auto* peak = peakBuffer.getReadPointer (0);
    sumSquares = {};
    peakFront = peakCount = 0;

    for (int j = 0; j < windowLength; ++j)
    {
        auto i = writePos + j;
        if (i >= windowLength)
            i -= windowLength;
        sumSquares.add ((double) rms[i] * rms[i]);
        pushPeak (std::abs (peak[i]), samplesWritten + 1u + (juce::uint32) j);
    }

    crestTracked = true;
}

void MonoLimiterV1::restartSquares() noexcept
{
    const auto* rms = rmsBuffer.getReadPointer (0);
    CompensatedSum s;
    for (int i = 0; i < windowLength; ++i)
        s.add ((double) rms[i] * rms[i]);
    sumSquares = s;
}

double MonoLimiterV1::lowSquaresAfresh() const noexcept
{
    const auto* lows = lowBuffer.getReadPointer (0);
    int i = 0;
    double sum = 0.0;
#if defined(__SSE2__)
    __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
    for (; i + 4 <= windowLength; i += 4)
    {
        const __m128 x = _mm_loadu_ps (lows + i);
        const __m128d u = _mm_cvtps_pd (x), v = _mm_cvtps_pd (_mm_movehl_ps (x, x));
        a = _mm_add_pd (a, _mm_mul_pd (u, u));
        b = _mm_add_pd (b, _mm_mul_pd (v, v));
    }
    a = _mm_add_pd (a, b);
    sum = _mm_cvtsd_f64 (a) + _mm_cvtsd_f64 (_mm_unpackhi_pd (a, a));
#endif
    for (; i < windowLength; ++i)
        sum += (double) lows[i] * lows[i];
    return sum;
}

void MonoLimiterV1::pushCrest (float x, juce::uint32 written) noexcept
{
    // Before the buffers take x: the square leaving the window is still there.
    const auto leaving = (double) rmsBuffer.getReadPointer (0)[writePos];
    sumSquares.add ((double) x * x);
    sumSquares.add (-(leaving * leaving));

    // The entry leaving the window goes first.
    if (peakCount > 0 && peakExpiry[peakFront] == written)
    {
        peakFront = peakFront + 1 < windowLength ? peakFront + 1 : 0;
        --peakCount;
    }
    pushPeak (std::abs (x), written + (juce::uint32) windowLength);
}

float MonoLimiterV1::lowRmsOf (const WindowSums& sums) const noexcept
{
    return (float) std::sqrt (std::max (0.0, sums.lowSquares) / (double) windowLength);
}


float MonoLimiterV1::analyse (const Settings& settings, const WindowSums& sums, float lowRms) noexcept
{
    const auto crestWeight = settings.crestWeight;
    float crest = 0.0f;
    if (crestWeight != 0.0f)
    {
        const auto maxAbs = sums.peak;
        const auto rmsLevel = (float) std::sqrt (std::max (0.0, sums.squares) / (double) windowLength);
        crest = maxAbs > 0.0f ? rmsLevel / maxAbs : 0.0f;
    }
    const auto base = settings.release;

    computedRelease = (float) ((double) base + 3.2 * (double) base * (double) crest * (double) crestWeight * 10.0);
    lowLevel = std::abs (lowRms) * settings.lowSensitivity;

    if (settings.soft)
        computedRelease = 2.0f * computedRelease;

    computedRelease = lowLevel * 40.0f * 100.0f + computedRelease;
    return computedRelease;
}

MonoLimiterV1::Settings MonoLimiterV1::loadSettings() const noexcept
{
    return { inputGain.load (std::memory_order_relaxed), crestAmount.load (std::memory_order_relaxed),
             release.load (std::memory_order_relaxed), lowSensitivity.load (std::memory_order_relaxed),
             soft.load (std::memory_order_relaxed) };
}

float MonoLimiterV1::kneeBound() noexcept
{
    // As the core's own shortcut: levels up to 10^((threshold - halfKnee) / 20), lowered by 1e-4
    // (under 0.001 dB, far more than the rounding of a level in dB), get no gain change; NaN
    // (nothing is below) where the -100 dB floor or absurd settings could matter.
    const auto threshold = core.threshold, halfKnee = core.halfKnee;
    if (threshold != kneeThreshold || halfKnee != kneeHalfKnee)
    {
        kneeThreshold = threshold;
        kneeHalfKnee = halfKnee;
        const double start = (double) threshold - (double) halfKnee;
        kneeLevel = std::abs (threshold) <= 1000.0f && std::abs (halfKnee) <= 1000.0f && start > -99.0
                        ? (float) (std::pow (10.0, start / 20.0) * (1.0 - 1.0e-4))
                        : std::numeric_limits<float>::quiet_NaN();
    }
    return kneeLevel;
}

float MonoLimiterV1::processSample (float input, float sidechain)
{
    float out = 0.0f;
    Chunk chunk;
    if (beginChunk (loadSettings(), chunk))
        processChunk (&input, &sidechain, &out, 1, chunk);
    return out;
}

void MonoLimiterV1::processBlock (float* data, int numSamples) noexcept
{
    const auto settings = loadSettings();
    Chunk chunk;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        auto* d = data + start;
        const auto n = std::min (chunkLength, numSamples - start);
        if (beginChunk (settings, chunk))
            processChunk (d, d, d, n, chunk);
        else
            std::fill (d, d + n, 0.0f);
    }
}

void MonoLimiterV1::processChunk (const float* input, const float* sidechain, float* output, int n, Chunk& chunk) noexcept
{
    gainStage (input, sidechain, n, chunk);
    recursionPair (*this, chunk, nullptr, nullptr, n);
    windowStage (n, chunk);
    onsetStage (n, chunk);
    core.sidechainFilter.processBlock (chunk.key, (size_t) n);
    float endDb = 0.0f;
    if (computeGainChanges (n, chunk) && quietFollower (n, endDb))
    {
        quietReleaseStage (chunk);
        finishChunk (output, n, chunk, true, endDb);
        return;
    }
    releaseStage (n, chunk);
    auto follower = startFollower();
    for (int i = 0; i < n; ++i)
        followSample (i, follower, chunk);
    finishChunk (output, n, chunk, false, 0.0f);
}

void MonoLimiterV1::processPair (MonoLimiterV1& left, float* leftData, MonoLimiterV1& right, float* rightData,
                                 int numSamples) noexcept
{
    // The two channels' steps alternate sample by sample: their filters, envelopes, delay lines
    // and followers are separate chains that the processor overlaps.
    const auto leftSettings = left.loadSettings(), rightSettings = right.loadSettings();
    Chunk l, r;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        auto* a = leftData + start;
        auto* b = rightData + start;
        const auto n = std::min (chunkLength, numSamples - start);
        const auto leftReady = left.beginChunk (leftSettings, l);
        const auto rightReady = right.beginChunk (rightSettings, r);
        if (! (leftReady && rightReady))
        {
            // Unprepared (both are prepared together): one at a time.
            if (leftReady)
                left.processChunk (a, a, a, n, l);
            else
                std::fill (a, a + n, 0.0f);
            if (rightReady)
                right.processChunk (b, b, b, n, r);
            else
                std::fill (b, b + n, 0.0f);
            continue;
        }

        left.gainStage (a, a, n, l);
        right.gainStage (b, b, n, r);
        recursionPair (left, l, &right, &r, n);
        left.windowStage (n, l);
        right.windowStage (n, r);
        left.onsetStage (n, l);
        right.onsetStage (n, r);
        DeruvivurIZE::KelvaneDSP::Filter::processPair (left.core.sidechainFilter, l.key, right.core.sidechainFilter,
                                                       r.key, (size_t) n);
        float leftEnd = 0.0f, rightEnd = 0.0f;
        const auto leftQuiet = left.computeGainChanges (n, l) && left.quietFollower (n, leftEnd);
        const auto rightQuiet = right.computeGainChanges (n, r) && right.quietFollower (n, rightEnd);
        if (leftQuiet)
            left.quietReleaseStage (l);
        else
            left.releaseStage (n, l);
        if (rightQuiet)
            right.quietReleaseStage (r);
        else
            right.releaseStage (n, r);

        auto fl = left.startFollower(), fr = right.startFollower();
        if (! (leftQuiet || rightQuiet))
        {
            for (int i = 0; i < n; ++i)
            {
                left.followSample (i, fl, l);
                right.followSample (i, fr, r);
            }
        }
        else if (! leftQuiet)
        {
            for (int i = 0; i < n; ++i)
                left.followSample (i, fl, l);
        }
        else if (! rightQuiet)
        {
            for (int i = 0; i < n; ++i)
                right.followSample (i, fr, r);
        }
        left.finishChunk (a, n, l, leftQuiet, leftEnd);
        right.finishChunk (b, n, r, rightQuiet, rightEnd);
    }
}

bool MonoLimiterV1::beginChunk (const Settings& settings, Chunk& chunk) noexcept
{
    if (! prepared)
        return false;

    // Parameters waiting in the core (the attack, from "soft") apply as its `process` would.
    core.applyPendingParameters();

    // The input gain glides over 20 ms: a step would click.
    if (settleInput)
    {
        // Set before the first sample after a prepare: at once.
        settleInput = false;
        inputSmoother.setCurrentAndTargetValue (settings.inputGain);
    }
    inputSmoother.setTargetValue (settings.inputGain);

    chunk.settings = settings;
    chunk.withCrest = settings.crestWeight != 0.0f;
    chunk.analyses = 0;
    return true;
}

void MonoLimiterV1::gainStage (const float* input, const float* sidechain, int n, Chunk& chunk) noexcept
{
    if (inputSmoother.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto gainIn = inputSmoother.getNextValue();
            const auto xi = input[i] * gainIn, si = sidechain[i] * gainIn;
            chunk.key[i] = std::isfinite (xi) ? xi : 0.0f;
            chunk.delayed[i] = std::isfinite (si) ? si : 0.0f;
        }
        return;
    }

    // A steady gain (the target, as `getNextValue` gives it).
    const auto gainIn = inputSmoother.getTargetValue();
    int i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps (gainIn), largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; i + 4 <= n; i += 4)
    {
        const __m128 xi = _mm_mul_ps (_mm_loadu_ps (input + i), g);
        const __m128 si = _mm_mul_ps (_mm_loadu_ps (sidechain + i), g);
        _mm_storeu_ps (chunk.key + i, _mm_and_ps (xi, _mm_cmple_ps (_mm_and_ps (xi, magnitude), largest)));
        _mm_storeu_ps (chunk.delayed + i, _mm_and_ps (si, _mm_cmple_ps (_mm_and_ps (si, magnitude), largest)));
    }
#endif
    for (; i < n; ++i)
    {
        const auto xi = input[i] * gainIn, si = sidechain[i] * gainIn;
        chunk.key[i] = std::isfinite (xi) ? xi : 0.0f;
        chunk.delayed[i] = std::isfinite (si) ? si : 0.0f;
    }
}

MonoLimiterV1::LowPassRun MonoLimiterV1::startLowPass() noexcept
{
    const auto [b, c] = lowPass.takeCoefficients();
    return { b, c, lowPass.state };
}

void MonoLimiterV1::finishLowPass (const LowPassRun& run) noexcept
{
    lowPass.state = lowPass.lastOutput = run.state;
}

forcedinline void MonoLimiterV1::recursionSample (int i, LowPassRun& low, LimiterTransProcessorSample::States& gate,
                                                  Chunk& chunk) noexcept
{
    // The 60 Hz low-pass as `OnePole::processSampleLP` steps it; a non-finite output restarts it.
    const auto x = chunk.key[i];
    const auto y = low.b * low.state + low.c * (x + x);
    low.state = std::isfinite (y) ? y : 0.0f;
    chunk.lows[i] = low.state;

    // The onset gate's envelopes step here; its square roots and divisions run in `onsetStage`.
    transientGate.stepStates (gate, x);
    chunk.slowStates[i] = gate.slow;
    chunk.fastStates[i] = gate.fast;
}

#if defined(__SSE2__)
namespace
{
/** The four recursions of a channel in the lanes of one register: the onset gate's slow, fast and
    long envelopes and the 60 Hz low-pass, each as (input x a) - (b x state), so that the
    low-pass's b x state + c x (x + x) is (c x (x + x)) - (-b x state), the same float. */
struct RecursionLanes
{
    __m128 a, b, state, limit, inputMask, inputScale;

    RecursionLanes (const LimiterTransProcessorSample& gate, float lowB, float lowC, float lowState) noexcept
    {
        a = _mm_setr_ps (gate.slowOneMinusP, gate.fastOneMinusP, gate.longOneMinusP, lowC);
        b = _mm_setr_ps (gate.slowMinusP, gate.fastMinusP, gate.longMinusP, -lowB);
        state = _mm_setr_ps (gate.slowState, gate.fastState, gate.longState, lowState);
        // The gate's states stay below 1e30 in magnitude, the low-pass finite (NaN fails both).
        limit = _mm_setr_ps (1.0e30f, 1.0e30f, 1.0e30f, std::numeric_limits<float>::infinity());
        // The gate takes |x|, the low-pass x + x (= 2 x).
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        inputMask = _mm_or_ps (magnitude, _mm_castsi128_ps (_mm_setr_epi32 (0, 0, 0, -1)));
        inputScale = _mm_setr_ps (1.0f, 1.0f, 1.0f, 2.0f);
    }

    forcedinline __m128 step (float x) noexcept
    {
        const __m128 input = _mm_mul_ps (_mm_and_ps (_mm_set1_ps (x), inputMask), inputScale);
        const __m128 next = _mm_sub_ps (_mm_mul_ps (input, a), _mm_mul_ps (b, state));
        const __m128 magnitude = _mm_and_ps (next, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        state = _mm_and_ps (next, _mm_cmplt_ps (magnitude, limit));
        return state;
    }
};

/** Lanes of n steps to the chunk's arrays: the slow and fast states and the low-pass outputs. */
void storeRecursions (const __m128* steps, int n, float* slow, float* fast, float* lows) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 r0 = steps[i], r1 = steps[i + 1], r2 = steps[i + 2], r3 = steps[i + 3];
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm_storeu_ps (slow + i, r0);
        _mm_storeu_ps (fast + i, r1);
        _mm_storeu_ps (lows + i, r3);
    }
    for (; i < n; ++i)
    {
        float lanes[4];
        _mm_storeu_ps (lanes, steps[i]);
        slow[i] = lanes[0];
        fast[i] = lanes[1];
        lows[i] = lanes[3];
    }
}
} // namespace
#endif

void MonoLimiterV1::recursionPair (MonoLimiterV1& left, Chunk& l, MonoLimiterV1* right, Chunk* r, int n) noexcept
{
#if defined(__SSE2__)
    // One channel's recursions in one register; a second channel's alongside (separate chains
    // that the processor overlaps).
    auto lanesOf = [] (MonoLimiterV1& m)
    {
        const auto [b, c] = m.lowPass.takeCoefficients();
        return RecursionLanes (m.transientGate, b, c, m.lowPass.state);
    };
    auto finish = [] (MonoLimiterV1& m, const RecursionLanes& lanes)
    {
        float v[4];
        _mm_storeu_ps (v, lanes.state);
        m.transientGate.setStates ({ v[0], v[1], v[2] });
        m.lowPass.state = m.lowPass.lastOutput = v[3];
    };

    __m128 stepsLeft[chunkLength], stepsRight[chunkLength];
    auto a = lanesOf (left);
    if (right == nullptr)
    {
        for (int i = 0; i < n; ++i)
            stepsLeft[i] = a.step (l.key[i]);
    }
    else
    {
        auto b = lanesOf (*right);
        for (int i = 0; i < n; ++i)
        {
            stepsLeft[i] = a.step (l.key[i]);
            stepsRight[i] = b.step (r->key[i]);
        }
        storeRecursions (stepsRight, n, r->slowStates, r->fastStates, r->lows);
        finish (*right, b);
    }
    storeRecursions (stepsLeft, n, l.slowStates, l.fastStates, l.lows);
    finish (left, a);
#else
    for (auto [m, chunk] : { std::pair<MonoLimiterV1*, Chunk*> { &left, &l }, { right, r } })
    {
        if (m == nullptr)
            continue;
        auto low = m->startLowPass();
        auto gate = m->transientGate.states();
        for (int i = 0; i < n; ++i)
            m->recursionSample (i, low, gate, *chunk);
        m->finishLowPass (low);
        m->transientGate.setStates (gate);
    }
#endif
}

forcedinline void MonoLimiterV1::delaySample (int i, Chunk& chunk) noexcept
{
    lookaheadDelay.pushSample (0, chunk.delayed[i]);
    chunk.delayed[i] = lookaheadDelay.popSample (0);
}

void MonoLimiterV1::windowStage (int n, Chunk& chunk) noexcept
{
    auto* rms = rmsBuffer.getWritePointer (0);
    auto* peak = peakBuffer.getWritePointer (0);
    auto* lows = lowBuffer.getWritePointer (0);
    if (! chunk.withCrest)
        crestTracked = false;

    // Squares of floats are exact in double. Each step rounds by at most 2^-52 of the largest sum
    // since the last fresh one, and there are fewer than `windowLength` (under 2^12 up to 384 kHz)
    // of them: an analysis that finds the sum below 2^-14 of that largest sums afresh, and so
    // reads it within 2^-26 of itself.
    constexpr double restartRatio = 16384.0;
    auto s = lowSquares, largest = lowSquaresPeak;
    const auto start = writePos;
    for (int i = 0; i < n; ++i)
    {
        const auto x = chunk.key[i], low = chunk.lows[i];
        if (chunk.withCrest)
        {
            // The crest term reads the samples leaving the window: the buffers take each sample
            // in turn.
            if (! crestTracked)
                startCrestTracking();
            pushCrest (x, samplesWritten + 1);
            rms[writePos] = x;
            peak[writePos] = x;
        }
        ++samplesWritten;

        const auto leaving = (double) lows[writePos];
        lows[writePos] = low;
        s += (double) low * low - leaving * leaving;
        largest = std::max (largest, s);

        // Once per pass over the window, and for an analysis after a fall (a loud or absurd
        // input's rounding must not stay behind), the sums start afresh from the buffers.
        if (++writePos >= windowLength)
        {
            writePos = 0;
            s = largest = lowSquaresAfresh();
            if (chunk.withCrest)
                restartSquares();
        }
        else if (analysisCounter >= 3 && s * restartRatio < largest)
        {
            s = largest = lowSquaresAfresh();
        }

        analysisSample (i, chunk, s);
        delaySample (i, chunk);
    }
    lowSquares = s;
    lowSquaresPeak = largest;

    if (! chunk.withCrest)
    {
        // The pass's samples into the two plain buffers (later laps over a short window last).
        for (int i = 0, at = start; i < n; at = 0)
        {
            const auto length = std::min (n - i, windowLength - at);
            std::memcpy (rms + at, chunk.key + i, sizeof (float) * (size_t) length);
            std::memcpy (peak + at, chunk.key + i, sizeof (float) * (size_t) length);
            i += length;
        }
    }
}

forcedinline void MonoLimiterV1::analysisSample (int i, Chunk& chunk, double lowSum) noexcept
{
    if (analysisCounter >= 3)
    {
        // The sums as this sample leaves them; the release follows in `releaseStage`.
        analysisCounter = 0;
        auto& w = chunk.sums[chunk.analyses];
        w.lowSquares = lowSum;
        if (chunk.withCrest)
        {
            w.squares = sumSquares.value();
            w.peak = peakCount > 0 ? peakValues[peakFront] : 0.0f;
        }
        chunk.analysedAt[chunk.analyses++] = i;
    }

    ++analysisCounter;
}

void MonoLimiterV1::onsetStage (int n, Chunk& chunk) noexcept
{
    LimiterTransProcessorSample::onsetKeys (chunk.slowStates, chunk.fastStates, chunk.key, chunk.key, n);
    transientGate.settleEnvelopes();
    for (int i = 0; i < n; ++i)
        chunk.key[i] = std::isfinite (chunk.key[i]) ? chunk.key[i] : 0.0f;

    core.keyValue = chunk.key[n - 1];
    core.useKey = true;
}

void MonoLimiterV1::quietReleaseStage (const Chunk& chunk) noexcept
{
    // Only the pass's last analysis: its release, and the follower's coefficient from it, are
    // what the pass would leave.
    if (chunk.analyses == 0)
        return;

    const auto& sums = chunk.sums[chunk.analyses - 1];
    const auto lastRelease = analyse (chunk.settings, sums, lowRmsOf (sums));
    if (lastRelease != appliedRelease)
    {
        appliedRelease = lastRelease;
        if (! std::isnan (lastRelease))
        {
            auto& follower = core.envelope;
            follower.releaseMs = std::clamp (lastRelease, -1.0e30f, 1.0e30f);
            follower.releaseCoef = DeruvivurIZE::KelvaneDSP::DynamicsMath::fastTimeCoefficient (
                follower.timeConstantFactor, follower.releaseMs, follower.sampleRate);
        }
    }
}

void MonoLimiterV1::releaseStage (int n, Chunk& chunk) noexcept
{
    // The releases from the sums (apart from the window updates, the analyses' square roots,
    // divisions and exponentials overlap), then each sample's coefficient as the follower met it:
    // a new release retunes only the follower's release, as `AnalogCompressorV2::setFollowerRelease`
    // does (the core runs model 1, never the model-2 smoother).
    auto& follower = core.envelope;
    float releases[maxAnalyses], releaseMs[maxAnalyses], coefficients[maxAnalyses], lowRms[maxAnalyses];
    int a = 0;
#if defined(__SSE2__)
    // The low-passed RMS of two analyses at a time: their divisions and square roots in double lanes.
    const __m128d length = _mm_set1_pd ((double) windowLength);
    for (; a + 2 <= chunk.analyses; a += 2)
    {
        const __m128d squares = _mm_set_pd (chunk.sums[a + 1].lowSquares, chunk.sums[a].lowSquares);
        const __m128 rms = _mm_cvtpd_ps (_mm_sqrt_pd (_mm_div_pd (_mm_max_pd (squares, _mm_setzero_pd()), length)));
        lowRms[a] = _mm_cvtss_f32 (rms);
        lowRms[a + 1] = _mm_cvtss_f32 (_mm_shuffle_ps (rms, rms, 1));
    }
#endif
    for (; a < chunk.analyses; ++a)
        lowRms[a] = lowRmsOf (chunk.sums[a]);

    for (a = 0; a < chunk.analyses; ++a)
    {
        releases[a] = analyse (chunk.settings, chunk.sums[a], lowRms[a]);
        releaseMs[a] = std::clamp (releases[a], -1.0e30f, 1.0e30f);
    }
    DeruvivurIZE::KelvaneDSP::DynamicsMath::fastTimeCoefficients (follower.timeConstantFactor, releaseMs,
                                                                   follower.sampleRate, coefficients, chunk.analyses);

    int i = 0;
    for (a = 0; a < chunk.analyses; ++a)
    {
        const auto rc = std::clamp (follower.releaseCoef, 0.0f, 1.0f);
        for (; i < chunk.analysedAt[a]; ++i)
            chunk.releaseCoef[i] = rc;

        if (releases[a] != appliedRelease)
        {
            appliedRelease = releases[a];
            if (! std::isnan (releases[a]))
            {
                follower.releaseMs = releaseMs[a];
                follower.releaseCoef = coefficients[a];
            }
        }
    }
    const auto rc = std::clamp (follower.releaseCoef, 0.0f, 1.0f);
    for (; i < n; ++i)
        chunk.releaseCoef[i] = rc;
}

bool MonoLimiterV1::computeGainChanges (int n, Chunk& chunk) noexcept
{
    // The gain computer: levels up to the knee bound are 0 dB without the logarithm.
    const auto bound = kneeBound();
    int i = 0;
#if defined(__SSE2__)
    {
        // The whole pass first, four at a time: often every level is within the bound (NaN never is).
        const __m128 boundLanes = _mm_set1_ps (bound);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 within = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        for (; i + 4 <= n; i += 4)
            within = _mm_and_ps (within, _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (chunk.key + i), magnitude), boundLanes));
        bool quiet = _mm_movemask_ps (within) == 15;
        for (; i < n && quiet; ++i)
            quiet = std::abs (chunk.key[i]) <= bound;
        if (quiet)
        {
            std::fill (chunk.key, chunk.key + n, 0.0f);
            return true;
        }
        i = 0;
    }

    // Two at a time: the logarithm when either level is above the bound, then the core's
    // `computeGain` in double lanes (the knee's curve only when a level falls in it); NaN as no
    // change, the result clamped to +-1e30.
    const __m128d threshold = _mm_set1_pd ((double) core.threshold), h = _mm_set1_pd ((double) core.halfKnee);
    const __m128d minusH = _mm_set1_pd (-(double) core.halfKnee);
    const __m128d slope = _mm_set1_pd ((double) core.slope), knee = _mm_set1_pd ((double) core.knee);
    const __m128 boundLanes = _mm_set1_ps (bound);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; i + 2 <= n; i += 2)
    {
        double pair;
        std::memcpy (&pair, chunk.key + i, sizeof (pair));
        const __m128 levels = _mm_and_ps (_mm_castpd_ps (_mm_set_sd (pair)), magnitude);
        const __m128 quiet = _mm_cmple_ps (levels, boundLanes);
        if ((_mm_movemask_ps (quiet) & 3) == 3)
        {
            chunk.key[i] = chunk.key[i + 1] = 0.0f;
            continue;
        }

        const __m128 levelsDb = DeruvivurIZE::KelvaneDSP::DynamicsMath::fastGainToDecibelsLanes (levels);
        const __m128d over = _mm_sub_pd (_mm_cvtps_pd (levelsDb), threshold);
        const __m128d belowKnee = _mm_cmple_pd (over, minusH), withinKnee = _mm_cmple_pd (over, h);
        __m128d g = _mm_mul_pd (slope, over);
        if (_mm_movemask_pd (_mm_andnot_pd (belowKnee, withinKnee)) != 0)
        {
            const __m128d overH = _mm_add_pd (over, h);
            const __m128d curve = _mm_div_pd (_mm_mul_pd (_mm_mul_pd (_mm_mul_pd (slope, overH), overH), _mm_set1_pd (0.5)), knee);
            g = _mm_or_pd (_mm_and_pd (withinKnee, curve), _mm_andnot_pd (withinKnee, g));
        }
        g = _mm_andnot_pd (belowKnee, g);
        g = _mm_and_pd (g, _mm_cmpord_pd (g, g));
        g = _mm_min_pd (_mm_max_pd (g, _mm_set1_pd (-1.0e30)), _mm_set1_pd (1.0e30));
        const __m128 gainDb = _mm_andnot_ps (quiet, _mm_cvtpd_ps (g));
        std::memcpy (chunk.key + i, &(pair = _mm_cvtsd_f64 (_mm_castps_pd (gainDb))), sizeof (pair));
    }
#endif
    for (; i < n; ++i)
    {
        const auto level = std::abs (chunk.key[i]);
        chunk.key[i] = level <= bound ? 0.0f : core.computeGain (fastGainToDecibels (level));
    }

    bool none = true;
    for (i = 0; i < n; ++i)
        none &= chunk.key[i] == 0.0f;
    return none;
}

MonoLimiterV1::FollowerRun MonoLimiterV1::startFollower() const noexcept
{
    const auto& follower = core.envelope;
    return { follower.state == keptLinear ? keptDecibels : fastGainToDecibels (follower.state), follower.attackCoef };
}

forcedinline void MonoLimiterV1::followSample (int i, FollowerRun& run, Chunk& chunk) noexcept
{
    // The follower in dB: attack while the gain change is below the state, release otherwise.
    const auto gainDb = chunk.key[i];
    auto s = run.stateDb;
    if (s > gainDb)
        s = s * run.attack + (1.0f - run.attack) * gainDb;
    else
        s = s * chunk.releaseCoef[i] + (1.0f - chunk.releaseCoef[i]) * gainDb;

    // A non-finite state starts again from 0 dB; beyond -100..+100 dB the linear value holds
    // only the limit, and so the next sample starts from the limit.
    if (! std::isfinite (s))
        s = 0.0f;
    chunk.stateDb[i] = s;
    if (! (s > -100.0f && s <= maxDecibels))
        s = fastGainToDecibels (fastDecibelsToGain (s));
    run.stateDb = s;
}

bool MonoLimiterV1::quietFollower (int n, float& endDb) const noexcept
{
    // With no gain change in the pass the follower only moves its state towards 0 dB (attack
    // above, release below, coefficients within 0..1): from within `quietDecibels` of 0 dB it
    // stays there, and the gain is taken as 1. Its state goes on as if the coefficient at the
    // start held for the whole pass.
    const auto run = startFollower();
    const auto s = run.stateDb;
    if (! (std::abs (s) <= quietDecibels))
        return false;

    auto c = std::clamp (s > 0.0f ? run.attack : core.envelope.releaseCoef, 0.0f, 1.0f);
    auto power = 1.0f;
    for (auto k = (unsigned) n; k != 0; k >>= 1, c *= c)
        if ((k & 1) != 0)
            power *= c;
    // A non-finite state starts again from 0 dB, as in `followSample`.
    endDb = std::isfinite (s * power) ? s * power : 0.0f;
    return true;
}

void MonoLimiterV1::finishChunk (float* output, int n, const Chunk& chunk, bool unity, float endDb) noexcept
{
    const auto mix = core.mixSmoother.getCurrentValue();
    const auto makeup = core.makeup;
    float gains[chunkLength];
    if (unity)
        std::fill (gains, gains + n, 1.0f);
    else
        DeruvivurIZE::KelvaneDSP::DynamicsMath::fastDecibelsToGains (chunk.stateDb, gains, n);

    int i = 0;
#if defined(__SSE2__)
    // Four at a time, as below: the gain within 0..1 (NaN as 0), a non-finite sample as
    // silence, the result clamped to -1..1 (the sum is never NaN: every term is finite but
    // for an overflow to infinity in the first).
    const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    const __m128 wet = _mm_set1_ps (mix * makeup), dry = _mm_set1_ps (1.0f - mix);
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; i + 4 <= n; i += 4)
    {
        const __m128 gain = _mm_loadu_ps (gains + i);
        const __m128 gc = _mm_and_ps (_mm_cmpgt_ps (gain, zero), _mm_min_ps (gain, one));
        __m128 x = _mm_loadu_ps (chunk.delayed + i);
        x = _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, magnitude), largest));
        const __m128 y = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (wet, gc), x), _mm_mul_ps (dry, x));
        _mm_storeu_ps (output + i, _mm_max_ps (_mm_min_ps (y, one), _mm_set1_ps (-1.0f)));
    }
#endif
    for (; i < n; ++i)
    {
        const auto gain = gains[i];
        const auto gc = gain > 0.0f ? std::min (gain, 1.0f) : 0.0f;
        auto x = chunk.delayed[i];
        if (! std::isfinite (x))
            x = 0.0f;
        output[i] = std::clamp (mix * makeup * gc * x + (1.0f - mix) * x, -1.0f, 1.0f);
    }

    // The follower keeps its state linear, as the core leaves it, with the dB value beside it.
    const auto last = unity ? endDb : chunk.stateDb[n - 1];
    const auto gain = unity ? DeruvivurIZE::KelvaneDSP::DynamicsMath::fastDecibelsToGain (last) : gains[n - 1];
    core.envelope.state = gain;
    keptDecibels = last;
    keptLinear = last > -100.0f && last <= maxDecibels ? gain : std::numeric_limits<float>::quiet_NaN();
}

bool MonoLimiterV1::isAtRest() const noexcept
{
    // The onset gate scales the key by min (1, sqrt (slow / fast)). From rest, a hit's gated key
    // reaches the knee K (0 dB, 1.5 dB lower when soft) no sooner than where slow >=
    // K sqrt ((1 - p) (1 - q)), p and q the slow and fast poles; a slow state left at s moves it
    // there by at most s / (2 K sqrt ((1 - p) (1 - q))) of itself. States under
    // 1.6e-7 sqrt ((1 - p) (1 - q)) keep that under 1e-7 (-140 dB); the fast state weighs less,
    // a hit fills it faster. Its long follower has power 0 here: its state changes nothing.
    const float gateFollowerRest = 1.6e-7f * std::sqrt (transientGate.slowOneMinusP * transientGate.fastOneMinusP);
    return ! inputSmoother.isSmoothing() && core.isAtRest()
           && std::abs (transientGate.slowState) <= gateFollowerRest && std::abs (transientGate.fastState) <= gateFollowerRest;
}
