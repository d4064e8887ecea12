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

void MonoLimiterV1::analyse() noexcept
{
    const auto* rms = rmsBuffer.getReadPointer (0);
    const auto* peak = peakBuffer.getReadPointer (0);
    const auto* low = lowBuffer.getReadPointer (0);

    // Four interleaved partial sums let the compiler vectorise the three window scans.
    float squares[4] {}, lows[4] {}, peaks[4] {};
    int i = 0;
    for (; i + 4 <= windowLength; i += 4)
    {
        for (int k = 0; k < 4; ++k)
        {
            squares[k] += rms[i + k] * rms[i + k];
            lows[k] += low[i + k] * low[i + k];
            peaks[k] = std::max (peaks[k], std::abs (peak[i + k]));
        }
    }
    for (; i < windowLength; ++i)
    {
        squares[0] += rms[i] * rms[i];
        lows[0] += low[i] * low[i];
        peaks[0] = std::max (peaks[0], std::abs (peak[i]));
    }

    const auto sumSquares = (squares[0] + squares[1]) + (squares[2] + squares[3]);
    const auto lowSquares = (lows[0] + lows[1]) + (lows[2] + lows[3]);
    const auto maxAbs = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));

    const auto rmsLevel = std::sqrt (sumSquares / (float) windowLength);
    const auto crest = maxAbs > 0.0f ? rmsLevel / maxAbs : 0.0f;
    const auto lowRms = std::sqrt (lowSquares / (float) windowLength);
    const auto base = release.load (std::memory_order_relaxed);

    computedRelease = (float) ((double) base + 3.2 * (double) base * (double) crest
                                                   * (double) crestAmount.load (std::memory_order_relaxed) * 10.0);
    lowLevel = std::abs (lowRms) * lowSensitivity.load (std::memory_order_relaxed);

    if (soft.load (std::memory_order_relaxed))
        computedRelease = 2.0f * computedRelease;

    computedRelease = lowLevel * 40.0f * 100.0f + computedRelease;

    if (computedRelease != appliedRelease)
    {
        appliedRelease = computedRelease;
        core.applyParameter (3, computedRelease);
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

    rmsBuffer.setSample (0, writePos, xi);
    peakBuffer.setSample (0, writePos, xi);
    auto low = lowPass.processSampleLP (xi);
    if (! std::isfinite (low))
    {
        lowPass.state = lowPass.lastOutput = 0.0f;
        low = 0.0f;
    }
    lowBuffer.setSample (0, writePos, low);

    writePos = writePos + 1 < windowLength ? writePos + 1 : 0;

    if (analysisCounter >= 3)
    {
        analysisCounter = 0;
        analyse();
    }

    ++analysisCounter;

    core.keyValue = transientGate.process (xi, -1.0f, 0.0f, 1.0f);
    core.useKey = true;

    lookaheadDelay.pushSample (0, si);
    const auto d = lookaheadDelay.popSample (0);

    const auto y = core.process (d);
    return std::clamp (y, -1.0f, 1.0f);
}
