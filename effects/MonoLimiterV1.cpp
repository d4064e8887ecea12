#include "MonoLimiterV1.h"

#include <algorithm>
#include <cmath>

using DeruvivurIZE::KelvaneDSP::DynamicsMath::decibelsToGain;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::truncToInt;

MonoLimiterV1::MonoLimiterV1()
{
    // The key passes a +6 dB low shelf at 80 Hz: the flag comes first so that "filter" designs it.
    core.sidechainFilterEnabled = true;

    const std::pair<int, float> settings[] {
        { 0, 0.0f },     // threshold
        { 1, 1000.0f },  // ratio: taken as 24 on the limiter curve
        { 2, 3.0f },     // attack
        { 3, 100.0f },   // release
        { 4, 0.0f },     // hold
        { 5, 0.0f },     // knee: hard
        { 6, 1.0f },     // model: decibel-domain envelope
        { 7, 2.0f },     // tcm
        { 8, 0.0f },     // pdm: peak
        { 9, 6.0f },     // filter
        { 13, 0.0f }, { 23, 0.0f }, { 25, 0.0f }, { 30, 0.0f }, { 31, 0.0f },   // switches off
        { 28, 0.0f }, { 21, 0.0f },                                              // feedback off
        { 10, 1.0f }, { 20, 1.0f }, { 36, 1.0f },                                // curves
        { 37, 1.0f }, { 11, 1.0f },                                              // makeup, mix
        { 14, 5.0f }, { 15, 20.0f }, { 16, 0.0f }, { 17, 0.0f }, { 18, 0.0f }, { 19, 1.0f },
        { 32, 0.0f }, { 33, -1.0f }, { 34, 1.0f }, { 35, 10.0f },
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
    prepared = windowLength > 0 && bufferLength >= windowLength;
}

void MonoLimiterV1::setParameter (int index, float value)
{
    if (std::isnan (value))
        return;

    value = std::clamp (value, -1.0e30f, 1.0e30f);

    switch (index)
    {
        case 0: inputGain = decibelsToGain (value); break;
        case 1: release = value; break;
        case 2: crestAmount = value; break;
        case 3: sensitivity = value; break;
        case 4: lowSensitivity = value; break;
        case 99:
        {
            const bool isSoft = truncToInt (value) == 1;
            soft = isSoft;
            core.setParameter (2, isSoft ? 0.0f : 3.0f);
            break;
        }
        default: break;
    }
}

void MonoLimiterV1::clearWindow() noexcept
{
    sumSquares = sumLowSquares = {};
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

void MonoLimiterV1::pushToWindow (float x, float low, bool withCrest) noexcept
{
    // Without a crest weight the release needs only the low-passed sum; the window's sum of
    // squares and its peak are rebuilt from the buffers when a weight is set.
    if (withCrest && ! crestTracked)
        startCrestTracking();
    crestTracked = withCrest;

    auto* rms = rmsBuffer.getWritePointer (0);
    auto* peak = peakBuffer.getWritePointer (0);
    auto* lows = lowBuffer.getWritePointer (0);

    // Squares of floats are exact in double; each addition's rounding error is kept as well, so a
    // quiet window after a loud one is not left with the loud samples' rounding.
    const auto leavingLow = (double) lows[writePos];
    sumLowSquares.add ((double) low * low);
    sumLowSquares.add (-(leavingLow * leavingLow));

    ++samplesWritten;

    if (withCrest)
    {
        const auto leaving = (double) rms[writePos];
        sumSquares.add ((double) x * x);
        sumSquares.add (-(leaving * leaving));

        // The entry leaving the window goes first.
        if (peakCount > 0 && peakExpiry[peakFront] == samplesWritten)
        {
            peakFront = peakFront + 1 < windowLength ? peakFront + 1 : 0;
            --peakCount;
        }
        pushPeak (std::abs (x), samplesWritten + (juce::uint32) windowLength);
    }

    rms[writePos] = x;
    peak[writePos] = x;
    lows[writePos] = low;

    writePos = writePos + 1 < windowLength ? writePos + 1 : 0;

    // Once per pass over the window the sums start afresh from the buffers (an absurd input's
    // huge squares leave nothing behind).
    if (writePos == 0)
    {
        CompensatedSum l;
        for (int i = 0; i < windowLength; ++i)
            l.add ((double) lows[i] * lows[i]);
        sumLowSquares = l;

        if (withCrest)
        {
            CompensatedSum s;
            for (int i = 0; i < windowLength; ++i)
                s.add ((double) rms[i] * rms[i]);
            sumSquares = s;
        }
    }
}

void MonoLimiterV1::analyse (float crestWeight) noexcept
{
    float crest = 0.0f;
    if (crestWeight != 0.0f)
    {
        const auto maxAbs = peakCount > 0 ? peakValues[peakFront] : 0.0f;
        const auto rmsLevel = (float) std::sqrt (std::max (0.0, sumSquares.value()) / (double) windowLength);
        crest = maxAbs > 0.0f ? rmsLevel / maxAbs : 0.0f;
    }
    const auto lowRms = (float) std::sqrt (std::max (0.0, sumLowSquares.value()) / (double) windowLength);
    const auto base = release.load (std::memory_order_relaxed);

    computedRelease = (float) ((double) base + 3.2 * (double) base * (double) crest * (double) crestWeight * 10.0);
    lowLevel = std::abs (lowRms) * lowSensitivity.load (std::memory_order_relaxed);

    if (soft.load (std::memory_order_relaxed))
        computedRelease = 2.0f * computedRelease;

    computedRelease = lowLevel * 40.0f * 100.0f + computedRelease;

    if (computedRelease != appliedRelease)
    {
        appliedRelease = computedRelease;
        // Only the follower's release: the core runs model 1, never the model-2 smoother.
        core.setFollowerRelease (computedRelease);
    }
}

float MonoLimiterV1::processSample (float input, float sidechain)
{
    if (! prepared)
        return 0.0f;

    // The input gain glides over 20 ms: a step would click.
    if (settleInput)
    {
        // Set before the first sample after a prepare: at once.
        settleInput = false;
        inputSmoother.setCurrentAndTargetValue (inputGain.load (std::memory_order_relaxed));
    }
    inputSmoother.setTargetValue (inputGain.load (std::memory_order_relaxed));
    const auto gainIn = inputSmoother.getNextValue();
    auto xi = input * gainIn;
    auto si = sidechain * gainIn;
    if (! std::isfinite (xi))
        xi = 0.0f;
    if (! std::isfinite (si))
        si = 0.0f;

    auto low = lowPass.processSampleLP (xi);
    if (! std::isfinite (low))
    {
        lowPass.state = lowPass.lastOutput = 0.0f;
        low = 0.0f;
    }
    // Read once: the window and the analysis agree on whether the crest term is in use.
    const auto crestWeight = crestAmount.load (std::memory_order_relaxed);
    pushToWindow (xi, low, crestWeight != 0.0f);

    if (analysisCounter >= 3)
    {
        analysisCounter = 0;
        analyse (crestWeight);
    }

    ++analysisCounter;

    core.keyValue = transientGate.process (xi, -1.0f, 0.0f, 1.0f);
    core.useKey = true;

    lookaheadDelay.pushSample (0, si);
    const auto d = lookaheadDelay.popSample (0);

    const auto y = core.process (d);
    return std::clamp (y, -1.0f, 1.0f);
}
