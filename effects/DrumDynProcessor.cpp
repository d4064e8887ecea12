/*
 * Holds the dynamics chain's "dynamicsData" defaults and routes each changed setting, clamped, to
 * the tape stage, the limiter, the transient shaper, the sub-stage switches or the clip level.
 * process runs tape, limiter, transient shaper and clipper in that order, each only when the
 * master switch and its own switch are on. The latency queries add the tape and limiter delays,
 * either for the stages running now or for both. reset prepares every stage and arms the clip
 * smoother to jump to the current level on the next block.
 */
#include "DrumDynProcessor.h"
#include "EffectSettingRanges.h"
#include "TransientPlusStereo.h"

#include <utility>

using namespace EffectSettingRanges;

DrumDynProcessor::DrumDynProcessor()
{
    tree.setProperty ("powerTape", false, nullptr);
    tree.setProperty ("powerLimiter", false, nullptr);
    tree.setProperty ("powerClipper", false, nullptr);
    tree.setProperty ("powerTransient", false, nullptr);
    tree.setProperty ("gain", 0.0, nullptr);
    tree.setProperty ("trim", 0.0, nullptr);
    tree.setProperty ("bias", 0.0, nullptr);
    tree.setProperty ("ips", 2, nullptr);
    tree.setProperty ("input", 0.0, nullptr);
    tree.setProperty ("ceiling", 0.0, nullptr);
    tree.setProperty ("release", 100.0, nullptr);
    tree.setProperty ("sensitivity", 50.0, nullptr);
    tree.setProperty ("level", 0.0, nullptr);
    tree.setProperty ("attack", 0.0, nullptr);
    tree.setProperty ("sustain", 0.0, nullptr);
}

float DrumDynProcessor::limitSetting (const juce::String& name, float v)
{
    if (name == "gain")        return clampTo (v, dynGain);
    if (name == "trim")        return clampTo (v, dynTrim);
    // ips is truncated to a whole number after clamping: 2.7 becomes 2.
    if (name == "ips")         return (float) (int) clampTo (v, dynIps);
    if (name == "bias")        return clampTo (v, dynBias);
    if (name == "input")       return clampTo (v, dynInput);
    if (name == "ceiling")     return clampTo (v, dynCeiling);
    if (name == "release")     return clampTo (v, dynRelease);
    if (name == "sensitivity") return clampTo (v, dynSensitivity);
    if (name == "attack" || name == "sustain") return clampTo (v, dynShape);
    if (name == "level")       return clampTo (v, dynLevel);
    // Names without a range, such as the power switches, pass through unchanged.
    return v;
}

void DrumDynProcessor::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    const juce::ScopedLock writing (writerLock);
    const auto setting = property.toString();
    // The raw value is kept for the switches, so any nonzero value turns one on, including values
    // outside every range.
    const float raw = asFloat (t[property]);
    const float v = limitSetting (setting, raw);

    // Every setting is passed to both the tape stage and the limiter, whatever its name.
    tape.parameterChanged (setting, v);
    limiter.parameterChanged (setting, v);

    if (setting == "attack")
        for (auto& channel : transients)
            channel.attackStage.amount.store ((double) (v / 10.0f));
    else if (setting == "sustain")
        for (auto& channel : transients)
            channel.sustainStage.amount.store ((double) (v / 10.0f));
    else if (setting == "powerTape")
        powerTape = raw != 0.0f;
    else if (setting == "powerLimiter")
        powerLimiter = raw != 0.0f;
    else if (setting == "powerClipper")
        powerClipper = raw != 0.0f;
    else if (setting == "powerTransient")
        powerTransient = raw != 0.0f;
    else if (setting == "level")
        clipLevel = decibelsToGain (v);
}

int DrumDynProcessor::getLatencySamples() const noexcept
{
    // With the master switch off the chain adds no delay, whatever its sub-stage switches say.
    if (! power.load (std::memory_order_relaxed))
        return 0;
    return (powerTape.load (std::memory_order_relaxed) ? tape.getLatencySamples() : 0)
         + (powerLimiter.load (std::memory_order_relaxed) ? limiter.getLatencySamples() : 0);
}

int DrumDynProcessor::getLargestLatencySamples() const noexcept
{
    // Both delays are counted here whatever the switches say, giving the most this chain can add.
    return tape.getLatencySamples() + limiter.getLatencySamples();
}

void DrumDynProcessor::reset (juce::dsp::ProcessSpec spec)
{
    tape.prepareToPlay (spec);
    limiter.prepare (spec);
    for (auto& channel : transients)
        channel.reset ((float) spec.sampleRate);

    // The ramp length is 20 ms of samples (960 at 48 kHz); a zero or negative rate leaves the ramp
    // length as it was.
    if (spec.sampleRate > 0.0)
        clipSmoother.reset ((int) std::floor (spec.sampleRate * 0.02));
    settleClip = true;
}

void DrumDynProcessor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    if (! power.load (std::memory_order_relaxed))
        return;

    if (powerTape.load (std::memory_order_relaxed))
        tape.process (context);
    if (powerLimiter.load (std::memory_order_relaxed))
        limiter.process (context);
    if (powerTransient.load (std::memory_order_relaxed))
        TransientPlusStereo (transients[0], transients[1]).process (context);

    const float level = clipLevel.load (std::memory_order_relaxed);
    // The first block after a reset jumps to the level, so the smoother never glides from a level
    // held before the reset.
    if (std::exchange (settleClip, false))
        clipSmoother.setCurrentAndTargetValue (level);
    if (powerClipper.load (std::memory_order_relaxed))
    {
        // The level glides over 20 ms, so a level step does not click.
        auto& block = context.getOutputBlock();
        clipSmoother.setTargetValue (level);
        // Only the first two channels are clipped; any further channel passes as it is.
        const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const float l = clipSmoother.getNextValue();
            for (size_t c = 0; c < channels; ++c)
            {
                auto& x = block.getChannelPointer (c)[i];
                // The clip is symmetric: each sample is held between -l and l.
                x = juce::jlimit (-l, l, x);
            }
        }
    }
    else
    {
        // While the clipper is off, the smoother follows the level at once, so switching it on
        // does not glide from an old level.
        clipSmoother.setCurrentAndTargetValue (level);
    }
}
