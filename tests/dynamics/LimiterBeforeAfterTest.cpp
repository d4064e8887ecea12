// The limiter against the earlier per-sample implementation, kept here as the reference: every
// sample through the window, the analysis, the onset gate, the framework delay and the full
// compressor core's `process`. The block path takes the core's model-1 path apart into passes over
// the block; outputs, releases and the follower's state must be identical, bit for bit.
#include "DynamicsTestSupport.h"
#include "effects/Limiter101Processor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
/** The earlier channel: its code unchanged but for the name (its doc comments left out). */
class ReferenceLimiterChannel
{
public:
    ReferenceLimiterChannel();

    void prepare (float sampleRate);
    float processSample (float input, float sidechain);
    void setParameter (int index, float value);

    bool isPrepared() const noexcept { return prepared; }

    int writePos = 0;
    int analysisCounter = 0;
    float lowLevel = 0.0f;
    float computedRelease = 0.0f;
    std::atomic<bool> soft { false };
    std::atomic<float> inputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputSmoother { 1.0f };
    float lookahead = 0.0f;
    std::atomic<float> crestAmount { 0.0f };
    std::atomic<float> sensitivity { 0.7f };
    std::atomic<float> lowSensitivity { 0.0f };
    int windowLength = 512;
    std::atomic<float> release { 100.0f };
    AnalogCompressorV2 core;
    juce::AudioBuffer<float> rmsBuffer, peakBuffer, lowBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> lookaheadDelay;
    OnePole lowPass;
    LimiterTransProcessorSample transientGate;

    static constexpr float lookaheadSeconds = 0.011609977f;

private:
    void analyse (float crestWeight) noexcept;
    void pushToWindow (float x, float low, bool withCrest) noexcept;
    void pushPeak (float magnitude, juce::uint32 expiry) noexcept;
    void startCrestTracking() noexcept;
    void clearWindow() noexcept;

    struct CompensatedSum
    {
        double sum = 0.0, error = 0.0;

        void add (double v) noexcept
        {
            const auto t = sum + v;
            const auto z = t - sum;
            error += (sum - (t - z)) + (v - z);
            sum = t;
        }

        double value() const noexcept { return sum + error; }
    };

    CompensatedSum sumSquares, sumLowSquares;

    // Peak of the window: values in falling order with the sample count at which each leaves the
    // window; a ring of `windowLength` entries, allocated by `prepare`.
    juce::HeapBlock<float> peakValues;
    juce::HeapBlock<juce::uint32> peakExpiry;
    int peakCapacity = 0, peakFront = 0, peakCount = 0;
    juce::uint32 samplesWritten = 0;
    bool crestTracked = false;

    bool prepared = false;
    bool settleInput = true;
    float appliedRelease = -1.0f;

    JUCE_DECLARE_NON_COPYABLE (ReferenceLimiterChannel)
};

ReferenceLimiterChannel::ReferenceLimiterChannel()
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

void ReferenceLimiterChannel::prepare (float sampleRate)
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

void ReferenceLimiterChannel::setParameter (int index, float value)
{
    if (std::isnan (value))
        return;

    value = std::clamp (value, -1.0e30f, 1.0e30f);

    switch (index)
    {
        case 0: inputGain = DynamicsMath::decibelsToGain (value); break;
        case 1: release = value; break;
        case 2: crestAmount = value; break;
        case 3: sensitivity = value; break;
        case 4: lowSensitivity = value; break;
        case 99:
        {
            const bool isSoft = DynamicsMath::truncToInt (value) == 1;
            soft = isSoft;
            core.setParameter (2, isSoft ? 0.0f : 3.0f);
            break;
        }
        default: break;
    }
}

void ReferenceLimiterChannel::clearWindow() noexcept
{
    sumSquares = sumLowSquares = {};
    peakFront = peakCount = 0;
    crestTracked = false;
}

void ReferenceLimiterChannel::pushPeak (float a, juce::uint32 expiry) noexcept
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

void ReferenceLimiterChannel::startCrestTracking() noexcept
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

void ReferenceLimiterChannel::pushToWindow (float x, float low, bool withCrest) noexcept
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

void ReferenceLimiterChannel::analyse (float crestWeight) noexcept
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

float ReferenceLimiterChannel::processSample (float input, float sidechain)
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

} // namespace

namespace
{
bool sameFloat (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Pieces of a limiter's life: loud drums, silence, bass, denormal-small noise, absurd levels (far
    beyond -100 dB of reduction), and non-finite samples among loud ones. */
std::vector<std::vector<float>> limiterPieces (double fs)
{
    const int n = (int) (0.1 * fs);
    std::vector<std::vector<float>> pieces;
    auto drums = dyntest::noise (n, 4.0, 51);
    for (int i = 0; i < n; ++i)
        drums[(size_t) i] *= (float) std::exp (-(double) (i % (n / 4)) / (0.01 * fs));
    pieces.push_back (drums);
    pieces.push_back (std::vector<float> ((size_t) n / 2, 0.0f));
    pieces.push_back (dyntest::sine (50.0, fs, n, 0.8));
    pieces.push_back (dyntest::noise (n / 2, 1.0e-20, 52));
    auto absurd = dyntest::noise (n / 2, 1.0e10, 53);
    // Neighbours whose difference overflows inside the delay line's interpolation: NaN comes out.
    absurd[absurd.size() - 20] = 3.0e38f;
    absurd[absurd.size() - 19] = -3.0e38f;
    pieces.push_back (absurd);
    pieces.push_back (dyntest::noise (n, 0.3, 54));
    auto broken = dyntest::noise (n / 2, 2.0, 55);
    const float specials[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
    for (size_t i = 0; i < 5; ++i)
        broken[40 + 97 * i] = specials[i];
    pieces.push_back (broken);
    pieces.push_back (dyntest::sine (3000.0, fs, n, 1.5));
    return pieces;
}

/** Settings applied to both sides before a piece (the fifth, after the absurd levels, releases
    fast enough to come back from beyond -100 dB within its piece). */
struct PieceSettings
{
    float inputDb, releaseMs, crest, lowSensitivity;
    bool soft;
};

const PieceSettings pieceSettings[] {
    { 12.0f, 100.0f, 0.0f, 0.225f, false }, { 0.0f, 100.0f, 0.0f, 0.225f, false },
    { 6.0f, 250.0f, 0.5f, 0.45f, true },    { 24.0f, 10.0f, 0.0f, 0.0f, false },
    { 0.0f, 1.0f, 2.0f, 0.225f, true },     { 12.0f, 10.0f, 0.0f, 0.0f, false },
    { 0.0f, 0.0f, 0.0f, 0.225f, false },    { 18.0f, 100.0f, 1.0f, 0.225f, false },
};

template <typename Limiter>
void applySettings (Limiter& l, const PieceSettings& s)
{
    l.setParameter (MonoLimiterV1::inputGainParameter, s.inputDb);
    l.setParameter (MonoLimiterV1::releaseParameter, s.releaseMs);
    l.setParameter (MonoLimiterV1::crestAmountParameter, s.crest);
    l.setParameter (MonoLimiterV1::lowSensitivityParameter, s.lowSensitivity);
    l.setParameter (MonoLimiterV1::softParameter, s.soft ? 1.0f : 0.0f);
}
} // namespace

TEST (LimiterBeforeAfter, BlocksAndSamplesMatchTheEarlierChannelBitForBit)
{
    const int blockSizes[] { 1, 7, 64, 65, 128, 300, 3, 512, 2 };

    for (const auto fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const bool perSample : { false, true })
        {
            ReferenceLimiterChannel reference;
            MonoLimiterV1 limiter;
            reference.prepare ((float) fs);
            limiter.prepare ((float) fs);

            size_t blockIndex = 0, settingIndex = 0;
            long long position = 0;
            // Twice through the pieces, the second time at a different rate after a prepare.
            for (const auto rate : { fs, fs == 48000.0 ? 44100.0 : 48000.0 })
            {
                if (rate != fs)
                {
                    reference.prepare ((float) rate);
                    limiter.prepare ((float) rate);
                }

                for (const auto& piece : limiterPieces (rate))
                {
                    const auto& s = pieceSettings[settingIndex++ % std::size (pieceSettings)];
                    applySettings (reference, s);
                    applySettings (limiter, s);

                    std::vector<float> expected (piece.size()), actual = piece;
                    for (size_t i = 0; i < piece.size(); ++i)
                        expected[i] = reference.processSample (piece[i], piece[i]);

                    for (size_t start = 0; start < piece.size();)
                    {
                        const auto n = std::min ((size_t) blockSizes[blockIndex++ % std::size (blockSizes)],
                                                 piece.size() - start);
                        if (perSample)
                            for (size_t i = start; i < start + n; ++i)
                                actual[i] = limiter.processSample (actual[i], actual[i]);
                        else
                            limiter.processBlock (actual.data() + start, (int) n);
                        start += n;
                    }

                    for (size_t i = 0; i < piece.size(); ++i)
                        ASSERT_TRUE (sameFloat (expected[i], actual[i]))
                            << "sample " << position + (long long) i << " at " << rate << ": " << expected[i]
                            << " against " << actual[i] << (perSample ? " (per sample)" : "");
                    position += (long long) piece.size();

                    ASSERT_TRUE (sameFloat (reference.computedRelease, limiter.computedRelease)) << rate;
                    ASSERT_TRUE (sameFloat (reference.core.envelope.state, limiter.core.envelope.state)) << rate;
                    ASSERT_TRUE (sameFloat (reference.core.envelope.releaseCoef, limiter.core.envelope.releaseCoef));
                    ASSERT_TRUE (sameFloat (reference.core.envelope.attackCoef, limiter.core.envelope.attackCoef));
                }
            }
        }
    }
}

TEST (LimiterBeforeAfter, StereoProcessorMatchesTwoEarlierChannelsAndTheCeiling)
{
    // The processor (both channels in one interleaved pass) against two earlier channels followed
    // by the same 20 ms ceiling ramp, over uneven blocks, a ceiling change and "soft".
    const double fs = 48000.0;
    const int blockSize = 128;
    Limiter101Processor processor;
    processor.parameterChanged ("input", 12.0f);
    processor.prepare ({ fs, (juce::uint32) blockSize, 2 });

    ReferenceLimiterChannel left, right;
    juce::dsp::Gain<float> ceiling;
    for (auto* c : { &left, &right })
    {
        c->setParameter (MonoLimiterV1::sensitivityParameter, 0.5f);
        c->setParameter (MonoLimiterV1::lowSensitivityParameter, 0.225f);
        c->setParameter (MonoLimiterV1::inputGainParameter, 12.0f);
        c->prepare ((float) fs);
    }
    ceiling.setGainLinear (1.0f);
    ceiling.setRampDurationSeconds (0.02);
    ceiling.prepare ({ fs, (juce::uint32) blockSize, 2 });

    const auto l = dyntest::noise (48000, 3.0, 61), r = dyntest::noise (48000, 1.5, 62);
    const int sizes[] { 128, 1, 63, 64, 65, 100, 7 };
    juce::AudioBuffer<float> ours (2, blockSize), theirs (2, blockSize);
    for (int start = 0, block = 0; start < 48000; ++block)
    {
        const auto n = std::min (sizes[block % 7], 48000 - start);
        if (block == 100)
            processor.parameterChanged ("ceiling", -6.0f);
        if (block == 200)
            processor.parameterChanged ("soft", 1.0f);
        ceiling.setGainLinear (processor.ceilingTarget.load());
        if (block == 200)
            for (auto* c : { &left, &right })
                c->setParameter (MonoLimiterV1::softParameter, 1.0f);

        for (int i = 0; i < n; ++i)
        {
            ours.setSample (0, i, l[(size_t) (start + i)]);
            ours.setSample (1, i, r[(size_t) (start + i)]);
            theirs.setSample (0, i, left.processSample (l[(size_t) (start + i)], l[(size_t) (start + i)]));
            theirs.setSample (1, i, right.processSample (r[(size_t) (start + i)], r[(size_t) (start + i)]));
        }
        juce::dsp::AudioBlock<float> a (ours), b (theirs);
        auto subA = a.getSubBlock (0, (size_t) n), subB = b.getSubBlock (0, (size_t) n);
        processor.process (juce::dsp::ProcessContextReplacing<float> (subA));
        ceiling.process (juce::dsp::ProcessContextReplacing<float> (subB));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameFloat (theirs.getSample (ch, i), ours.getSample (ch, i)))
                    << "channel " << ch << ", sample " << start + i;
        start += n;
    }
}

TEST (LimiterBeforeAfter, ChannelPairsWithUnevenWindowsAndCrestMatchTheEarlierChannel)
{
    // Two channels run as a pair, bit for bit two earlier channels: windows that wrap together or
    // apart (different rates, a later prepare), with the crest term on either, both or neither.
    struct Case
    {
        float leftRate, rightRate, leftCrest, rightCrest;
        int rightLead;   // samples the right channel runs alone first
    };
    const Case cases[] {
        { 48000.0f, 48000.0f, 0.0f, 0.0f, 0 },  { 48000.0f, 48000.0f, 0.5f, 0.0f, 0 },
        { 44100.0f, 44100.0f, 0.0f, 0.25f, 0 }, { 44100.0f, 44100.0f, 1.0f, 0.75f, 0 },
        { 44100.0f, 44100.0f, 1.0f, 0.75f, 5 }, { 48000.0f, 48000.0f, 0.0f, 0.0f, 1 },
        { 48000.0f, 44100.0f, 0.0f, 0.0f, 0 },  { 22050.0f, 96000.0f, 0.5f, 0.5f, 0 },
    };
    const int sizes[] { 128, 1, 63, 64, 65, 300, 7 };

    for (const auto& c : cases)
    {
        ReferenceLimiterChannel referenceLeft, referenceRight;
        MonoLimiterV1 left, right;
        referenceLeft.prepare (c.leftRate);
        left.prepare (c.leftRate);
        referenceRight.prepare (c.rightRate);
        right.prepare (c.rightRate);
        for (auto* l : { &referenceLeft, &referenceRight })
            l->setParameter (MonoLimiterV1::inputGainParameter, 9.0f);
        for (auto* l : { &left, &right })
            l->setParameter (MonoLimiterV1::inputGainParameter, 9.0f);
        referenceLeft.setParameter (MonoLimiterV1::crestAmountParameter, c.leftCrest);
        left.setParameter (MonoLimiterV1::crestAmountParameter, c.leftCrest);
        referenceRight.setParameter (MonoLimiterV1::crestAmountParameter, c.rightCrest);
        right.setParameter (MonoLimiterV1::crestAmountParameter, c.rightCrest);

        // A right channel that ran alone first has equal windows that do not wrap together.
        const int total = 20000;
        const auto a = dyntest::noise (total, 2.0, 71), b = dyntest::noise (total, 1.0, 72);
        for (int k = 0; k < c.rightLead; ++k)
            ASSERT_TRUE (sameFloat (referenceRight.processSample (b[(size_t) k], b[(size_t) k]),
                                    right.processSample (b[(size_t) k], b[(size_t) k])));

        std::vector<float> ours (a.begin(), a.end()), theirs (b.begin(), b.end());
        for (int start = 0, block = 0; start < total; ++block)
        {
            const auto n = std::min (sizes[block % 7], total - start);
            if (block == 40)
            {
                // The crest term switched on mid-run on the left (rebuilt from the window).
                referenceLeft.setParameter (MonoLimiterV1::crestAmountParameter, 0.5f);
                left.setParameter (MonoLimiterV1::crestAmountParameter, 0.5f);
            }
            std::vector<float> expectedLeft ((size_t) n), expectedRight ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                const auto at = (size_t) (start + i);
                expectedLeft[(size_t) i] = referenceLeft.processSample (a[at], a[at]);
                expectedRight[(size_t) i] = referenceRight.processSample (b[at], b[at]);
            }
            MonoLimiterV1::processPair (left, ours.data() + start, right, theirs.data() + start, n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameFloat (expectedLeft[(size_t) i], ours[(size_t) (start + i)]))
                    << "left, sample " << start + i << " at " << c.leftRate << ", crest " << c.leftCrest;
                ASSERT_TRUE (sameFloat (expectedRight[(size_t) i], theirs[(size_t) (start + i)]))
                    << "right, sample " << start + i << " at " << c.rightRate << ", crest " << c.rightCrest;
            }
            start += n;
        }
    }
}

TEST (LimiterBeforeAfter, GainComputerMatchesTheEarlierChannelForOtherKneesAndThresholds)
{
    // The limiter's core is a hard knee at 0 dB; its gain computer also follows the core for soft
    // knees, other thresholds and absurd settings, bit for bit.
    struct Case
    {
        float threshold, knee;
    };
    const Case cases[] { { -3.0f, 6.0f }, { -10.0f, 0.5f }, { 0.0f, 20.0f }, { -20.0f, 40.0f },
                         { 0.0f, 1.0e30f }, { -150.0f, 0.0f }, { 6.0f, 3.0f } };

    for (const auto& c : cases)
    {
        ReferenceLimiterChannel reference;
        MonoLimiterV1 limiter;
        for (auto* core : { &reference.core, &limiter.core })
        {
            core->applyParameter (AnalogCompressorV2::thresholdParameter, c.threshold);
            core->applyParameter (AnalogCompressorV2::kneeParameter, c.knee);
        }
        reference.prepare (48000.0f);
        limiter.prepare (48000.0f);
        reference.setParameter (MonoLimiterV1::inputGainParameter, 12.0f);
        limiter.setParameter (MonoLimiterV1::inputGainParameter, 12.0f);

        auto signal = dyntest::noise (24000, 1.0, 81);
        std::vector<float> expected (signal.size());
        for (size_t i = 0; i < signal.size(); ++i)
            expected[i] = reference.processSample (signal[i], signal[i]);
        limiter.processBlock (signal.data(), (int) signal.size());
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_TRUE (sameFloat (expected[i], signal[i]))
                << "sample " << i << ", threshold " << c.threshold << ", knee " << c.knee;
    }
}

namespace
{
/** A quiet stretch (the key below the knee), a loud one, then quiet again with damaged samples in it. */
std::vector<float> quietThenLoud (double fs, unsigned seed)
{
    const int quietLength = (int) (1.5 * fs), loudLength = (int) (0.3 * fs);
    auto x = dyntest::noise (quietLength * 2 + loudLength, 0.1, seed);
    for (int i = 0; i < (int) x.size(); ++i)
        x[(size_t) i] *= (float) std::exp (-(double) (i % (int) (0.125 * fs)) / (0.02 * fs));
    const auto loud = dyntest::noise (loudLength, 3.0, seed + 1);
    for (int i = 0; i < loudLength; ++i)
        x[(size_t) (quietLength + i)] = loud[(size_t) i];
    const float specials[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             1.0e30f, -std::numeric_limits<float>::infinity() };
    for (size_t k = 0; k < std::size (specials); ++k)
        x[x.size() - (size_t) (0.4 * fs) + 1000 * k] = specials[k];
    return x;
}
} // namespace

TEST (LimiterBeforeAfter, QuietPassesStayWithinTwoMillionthsOfTheEarlierChannel)
{
    // A pass whose keys ask for no gain change while the follower is within 1e-5 dB of 0 dB comes
    // out at gain 1: the earlier channel's gain there is within 1.2e-6 of 1, and the follower's
    // state stays within 1e-5 dB of the earlier one's afterwards. Outputs (within -1..1) agree
    // within 2e-6 (-114 dBFS) everywhere, quiet, loud and after; releases agree exactly.
    constexpr float tolerance = 2.0e-6f;
    struct Case
    {
        double fs;
        float releaseMs;
        bool soft, pair;
        int blockSize;
        float rightGain;   // 30: the right channel limits throughout while the left is quiet
    };
    const Case cases[] { { 48000.0, 10.0f, false, true, 128, 1.0f },  { 44100.0, 10.0f, true, false, 64, 1.0f },
                         { 96000.0, 20.0f, false, true, 7, 30.0f },   { 22050.0, 5.0f, false, false, 1, 1.0f },
                         { 192000.0, 10.0f, true, true, 4096, 1.0f }, { 8000.0, 10.0f, false, true, 65, 1.0f },
                         { 48000.0, 10.0f, false, true, 100, 30.0f } };

    for (const auto& c : cases)
    {
        ReferenceLimiterChannel referenceLeft, referenceRight;
        MonoLimiterV1 left, right;
        for (auto* l : { &referenceLeft, &referenceRight })
        {
            l->setParameter (MonoLimiterV1::releaseParameter, c.releaseMs);
            l->setParameter (MonoLimiterV1::lowSensitivityParameter, 0.225f);
            l->setParameter (MonoLimiterV1::softParameter, c.soft ? 1.0f : 0.0f);
            l->prepare ((float) c.fs);
        }
        for (auto* l : { &left, &right })
        {
            l->setParameter (MonoLimiterV1::releaseParameter, c.releaseMs);
            l->setParameter (MonoLimiterV1::lowSensitivityParameter, 0.225f);
            l->setParameter (MonoLimiterV1::softParameter, c.soft ? 1.0f : 0.0f);
            l->prepare ((float) c.fs);
        }

        const auto a = quietThenLoud (c.fs, 91);
        auto b = quietThenLoud (c.fs, 93);
        for (auto& x : b)
            x *= c.rightGain;
        std::vector<float> ours (a), theirs (b);
        for (size_t start = 0; start < a.size(); start += (size_t) c.blockSize)
        {
            const auto n = (int) std::min ((size_t) c.blockSize, a.size() - start);
            if (c.pair)
            {
                MonoLimiterV1::processPair (left, ours.data() + start, right, theirs.data() + start, n);
            }
            else
            {
                left.processBlock (ours.data() + start, n);
                right.processBlock (theirs.data() + start, n);
            }
        }

        float worst = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const auto expectedLeft = referenceLeft.processSample (a[i], a[i]);
            const auto expectedRight = referenceRight.processSample (b[i], b[i]);
            ASSERT_TRUE (std::isfinite (ours[i]) && std::abs (ours[i]) <= 1.0f) << i;
            ASSERT_TRUE (std::isfinite (theirs[i]) && std::abs (theirs[i]) <= 1.0f) << i;
            worst = std::max ({ worst, std::abs (expectedLeft - ours[i]), std::abs (expectedRight - theirs[i]) });
            ASSERT_LE (worst, tolerance) << "sample " << i << " at " << c.fs << ", blocks of " << c.blockSize;
        }
        EXPECT_TRUE (sameFloat (referenceLeft.computedRelease, left.computedRelease)) << c.fs;
        EXPECT_TRUE (sameFloat (referenceRight.core.envelope.releaseCoef, right.core.envelope.releaseCoef)) << c.fs;
        EXPECT_NEAR (referenceLeft.core.envelope.state, left.core.envelope.state, 1.2e-6f) << c.fs;
        EXPECT_NEAR (referenceRight.core.envelope.state, right.core.envelope.state, 1.2e-6f) << c.fs;
    }
}
