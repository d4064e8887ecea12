/*
 * Runs one drum's stereo strip on the audio thread, once reset has sized its work buffers,
 * alignment ring and meter decay from the spec. process applies width, balanced pan, then
 * compressor, EQ, reverb and dynamics in that order. processUnlessAsleep wraps process with a
 * quiet counter that skips silent blocks once the output stayed quiet long enough and stagesAtRest
 * agrees. alignOutput delays renderBuffer through a power-of-two ring so strips of different
 * latencies line up. attachValueTree hooks an effect processor to its tree on the message thread.
 */
#include "DrumBrainProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

DrumBrainProcessor::DrumBrainProcessor (const juce::String& drumName)
{
    name = drumName;
}

void DrumBrainProcessor::reset (juce::dsp::ProcessSpec spec)
{
    panner.prepare (spec);

    const auto length = (int) spec.maximumBlockSize;
    // Resizing only when the shape differs keeps a repeated reset with the same block size from
    // reallocating.
    if (renderBuffer.getNumChannels() != 2 || renderBuffer.getNumSamples() != length)
        renderBuffer.setSize (2, length);
    if (midSideBuffer.getNumChannels() != 2 || midSideBuffer.getNumSamples() != length)
        midSideBuffer.setSize (2, length);

    eqProcessor.reset (spec);
    compProcessor.compressor.prepare (spec);
    verbProcessor.reverb.prepare (spec);
    dynProcessor.reset (spec);

    // Room to delay this strip by twice the largest latency a strip can have (a drum behind the
    // Master's limiter on another bus), plus a block.
    const int largest = 2 * dynProcessor.getLargestLatencySamples();
    // Example: a largest strip latency of 64 gives 128; with a 512-sample block that is 128 + 512
    // + 1 = 641, rounded up to a 1024-sample ring.
    const int ringLength = juce::nextPowerOfTwo (juce::jmax (1, largest + length + 1));
    const bool newRate = spec.sampleRate != preparedRate;
    preparedRate = spec.sampleRate;
    // A new ring length clears the history and restarts writing at 0; the same length at a new
    // rate still clears, so no samples recorded at the old rate play back.
    if (alignmentRing.getNumChannels() != 2 || alignmentRing.getNumSamples() != ringLength)
    {
        alignmentRing.setSize (2, ringLength);
        alignmentRing.clear();
        alignmentWrite = 0;
    }
    else if (newRate)
    {
        alignmentRing.clear();
    }
    // One block of the ring stays behind the write position: a 1024 ring with 512-sample blocks
    // allows at most 512 samples of delay.
    maximumAlignment.store (ringLength - juce::jmax (1, length), std::memory_order_relaxed);

    // A reset always wakes the strip and restarts the quiet count.
    asleep = false;
    quietSamples = 0;

    // Meter release: -60 dB over 8 ms worth of blocks' samples.
    meterDecay = spec.sampleRate > 0.0
                     ? (float) std::pow ((double) 0.001f, 1.0 / (spec.sampleRate * 0.008))
                     : 0.0f;
}

void DrumBrainProcessor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    const float p = panMirror.get();
    // The panner is set again only when the mirrored pan changes; a NaN pan never equals the
    // cache, so it is reapplied each block and centres the strip.
    if (! (p == cachedPan))
    {
        cachedPan = p;
        panner.setRule (juce::dsp::PannerRule::balanced);
        // The pan is held in percent: 50 becomes 0.5, and 250 is limited to 1.
        panner.setPan (std::isfinite (cachedPan) ? juce::jlimit (-1.0f, 1.0f, cachedPan / 100.0f) : 0.0f);
    }

    // Width is held in percent, so the default 100 becomes w = 1, which leaves the stereo image as
    // it is.
    processWidth (context, width.load (std::memory_order_relaxed) / 100.0f);
    panner.process (context);

    if (compProcessor.power.load (std::memory_order_relaxed))
        compProcessor.compressor.process (context);
    eqProcessor.process (context);
    if (verbProcessor.power.load (std::memory_order_relaxed))
        verbProcessor.reverb.process (context);
    dynProcessor.process (context);
}

int DrumBrainProcessor::sleepHoldSamples() const noexcept
{
    // Half a second of samples (24000 at 48 kHz), capped so the int cast stays in range for any
    // rate.
    return (int) juce::jmin (1.0e9, preparedRate * 0.5);
}

bool DrumBrainProcessor::stagesAtRest() const noexcept
{
    // A stage that is switched off keeps its state in a strip that runs, too: only running stages count.
    if (compProcessor.power.load (std::memory_order_relaxed))
        for (auto* core : compProcessor.compressor.stereoCompressor.compressors)
            if (! core->isAtRest())
                return false;

    // With the dynamics chain switched off none of its stages run, so none of them can keep the
    // strip awake.
    const auto& dyn = dynProcessor;
    if (! dyn.power.load (std::memory_order_relaxed))
        return true;

    // The tape stage counts as at rest only once trim and the speed fade have stopped gliding and
    // the fade sits at 1.
    if (dyn.powerTape.load (std::memory_order_relaxed)
        && (dyn.tape.trim.isSmoothing() || dyn.tape.speedSwitch.fade.isSmoothing()
            || dyn.tape.speedSwitch.fade.getCurrentValue() != 1.0f))
        return false;

    if (dyn.powerLimiter.load (std::memory_order_relaxed)
        && ! (dyn.limiter.left.isAtRest() && dyn.limiter.right.isAtRest()))
        return false;

    if (dyn.powerTransient.load (std::memory_order_relaxed))
        for (const auto& channel : dyn.transients)
            if (channel.outputGain.isSmoothing() || ! channel.attackStage.isAtRest()
                || ! channel.sustainStage.isAtRest())
                return false;

    // The clipper holds no state but its level ramp, so it blocks sleep only while that ramp
    // moves.
    return ! (dyn.powerClipper.load (std::memory_order_relaxed) && dyn.clipSmoother.isSmoothing());
}

bool DrumBrainProcessor::processUnlessAsleep (juce::dsp::ProcessContextReplacing<float> context, bool inputSilent) noexcept
{
    auto& block = context.getOutputBlock();
    const auto n = (int) block.getNumSamples();

    // While asleep with silent input, only the reverb's LFO moves on and the block is left
    // untouched.
    if (inputSilent && isAsleep())
    {
        skipAsleep (n);
        return false;
    }

    // Any block that runs wakes the strip, and waking restarts the quiet count.
    if (std::exchange (asleep, false))
        quietSamples = 0;

    process (context);

    // Sounding input restarts the count, so only output after the input stops can build toward
    // sleep.
    if (! inputSilent)
    {
        quietSamples = 0;
        return true;
    }

    float peak = 0.0f;
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer (c), n);
        // The peak is the largest magnitude over both channels, taken from each channel's minimum
        // and maximum.
        peak = juce::jmax (peak, -range.getStart(), range.getEnd());
    }
    // A NaN peak never counts as quiet.
    quietSamples = peak < quietLevel ? quietSamples + juce::jmin (n, std::numeric_limits<int>::max() - quietSamples) : 0;
    // Example: at 48 kHz with 512-sample blocks, 47 quiet blocks reach the 24000-sample hold;
    // sleep also needs sleepAllowed and every running stage at rest.
    asleep = quietSamples >= sleepHoldSamples() && sleepAllowed.load (std::memory_order_relaxed) && stagesAtRest();
    return true;
}

void DrumBrainProcessor::alignOutput (int delaySamples, int numSamples) noexcept
{
    const int ringLength = alignmentRing.getNumSamples();
    // n is limited by the render buffer and the ring, so a short buffer or ring never lets a copy
    // run past its end.
    const int n = juce::jmin (numSamples, renderBuffer.getNumSamples(), ringLength);
    if (n <= 0 || renderBuffer.getNumChannels() < 2)
        return;

    const int mask = ringLength - 1;
    // The delay leaves at least a block of the ring behind the write position, so the block can
    // be stored whole before it is read back: no read reaches a sample this block overwrote.
    const int delay = juce::jlimit (0, juce::jmin (getMaximumAlignment(), ringLength - n), delaySamples);
    // The write may wrap: writing 512 samples at position 800 of a 1024 ring stores 224 at the end
    // and 288 at the start.
    const int firstPart = juce::jmin (n, ringLength - alignmentWrite);
    // Masking wraps a negative start: write position 100 with delay 300 reads from 824.
    const int readStart = (alignmentWrite - delay) & mask;
    const int firstRead = juce::jmin (n, ringLength - readStart);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* ring = alignmentRing.getWritePointer (ch);
        auto* x = renderBuffer.getWritePointer (ch);
        std::memcpy (ring + alignmentWrite, x, sizeof (float) * (size_t) firstPart);
        std::memcpy (ring, x + firstPart, sizeof (float) * (size_t) (n - firstPart));
        // A zero delay still stores the block, so a later nonzero delay plays real history.
        if (delay == 0)
            continue;
        std::memcpy (x, ring + readStart, sizeof (float) * (size_t) firstRead);
        std::memcpy (x + firstRead, ring, sizeof (float) * (size_t) (n - firstRead));
    }
    alignmentWrite = (alignmentWrite + n) & mask;
}

void DrumBrainProcessor::attachValueTree (juce::String kind, juce::ValueTree& tree)
{
    auto attach = [&] (auto& processor)
    {
        processor.name = name;
        tree.addListener (&processor);
    };

    if (kind == "EQ")
        attach (eqProcessor);
    if (kind == "COMP")
        attach (compProcessor);
    if (kind == "VERB")
        attach (verbProcessor);
    if (kind == "DYN")
        attach (dynProcessor);
}

void DrumBrainProcessor::processWidth (juce::dsp::ProcessContextReplacing<float> context, float w)
{
    auto& block = context.getOutputBlock();
    if (block.getNumChannels() < 2)
        return;

    const auto n = (int) juce::jmin (block.getNumSamples(), (size_t) midSideBuffer.getNumSamples());
    if (n <= 0)
        return;

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    auto* mid = midSideBuffer.getWritePointer (0);
    auto* side = midSideBuffer.getWritePointer (1);
    const float sideGain = std::isfinite (w) ? w / 1.4142135f : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        mid[i] = (left[i] + right[i]) * 0.70710677f;
        side[i] = (left[i] - right[i]) * sideGain;
    }
    for (int i = 0; i < n; ++i)
    {
        left[i] = (mid[i] + side[i]) * 0.70710677f;
        right[i] = (mid[i] - side[i]) * 0.70710677f;
    }
}
