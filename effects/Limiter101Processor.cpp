/*
 * Routes named parameters to a left and a right MonoLimiterV1 and runs audio through an
 * oversampler whose hooks, installed in the constructor, call prepareOversampled and
 * processOversampled at the raised rate. There both channels are limited and then scaled by a
 * ceiling gain. The ceiling target is an atomic written by parameterChanged and read both at
 * prepare and on every block. The lookahead is converted back to host-rate samples so that
 * getLatencySamples can add it to the oversampler's own latency.
 */
#include "Limiter101Processor.h"

#include <cmath>

using DeruvivurIZE::KelvaneDSP::DynamicsMath::decibelsToGain;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::truncToInt;

Limiter101Processor::Limiter101Processor()
{
    ceiling.setGainLinear (1.0f);
    oversampler.prepareHook = [this] (juce::dsp::ProcessSpec s) { prepareOversampled (s); };
    oversampler.processHook = [this] (juce::dsp::ProcessContextReplacing<float> c) { processOversampled (c); };
    oversampler.oversamplingIndex = 0;
    // Starts both channels at sensitivity 0.5 and low sensitivity 0.225.
    parameterChanged ("sensitivity", 50.0f);
}

void Limiter101Processor::parameterChanged (const juce::String& name, float value)
{
    // A NaN value returns here, so no limiter setting and no ceiling target is changed.
    if (std::isnan (value))
        return;

    if (name == "input")
    {
        left.setParameter (MonoLimiterV1::inputGainParameter, value);
        right.setParameter (MonoLimiterV1::inputGainParameter, value);
    }

    if (name == "release")
    {
        left.setParameter (MonoLimiterV1::releaseParameter, value);
        right.setParameter (MonoLimiterV1::releaseParameter, value);
    }

    if (name == "sensitivity")
    {
        for (auto* l : { &left, &right })
        {
            l->setParameter (MonoLimiterV1::sensitivityParameter, value / 100.0f);
            // The low band follows at 45% of the main sensitivity: a value of 50 gives 0.5 and
            // 0.225.
            l->setParameter (MonoLimiterV1::lowSensitivityParameter, value * 0.45f / 100.0f);
        }
    }

    if (name == "soft")
    {
        left.setParameter (MonoLimiterV1::softParameter, (float) truncToInt (value));
        right.setParameter (MonoLimiterV1::softParameter, (float) truncToInt (value));
    }

    if (name == "ceiling")
        ceilingTarget = decibelsToGain (value);

    if (name == "power")
        enabled = (value == 1.0f);

    if (name == "mloversampling")
        oversampler.oversamplingIndex = truncToInt (value);
}

void Limiter101Processor::prepare (juce::dsp::ProcessSpec spec)
{
    oversampler.prepare (spec);
    numChannels = (int) spec.numChannels;
}

void Limiter101Processor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    oversampler.process (context);
}

void Limiter101Processor::prepareOversampled (juce::dsp::ProcessSpec spec)
{
    ceiling.setGainLinear (ceilingTarget.load (std::memory_order_relaxed));
    ceiling.setRampDurationSeconds (0.02);
    // The ceiling gain is loaded before prepare, so playback starts at the current target without
    // ramping up from an old gain.
    ceiling.prepare (spec);   // the gain jumps to its target

    left.prepare ((float) spec.sampleRate);
    right.prepare ((float) spec.sampleRate);

    const auto hostRate = oversampler.spec.sampleRate;
    const auto factor = hostRate > 0.0 ? spec.sampleRate / hostRate : 1.0;
    // The lookahead is counted at the oversampled rate. With 256 samples at four times the host
    // rate, the factor of 4 gives 64 host samples. A host rate of 0 leaves the factor at 1.
    lookaheadSamples.store ((int) std::lround (left.lookahead / (factor > 0.0 ? factor : 1.0)), std::memory_order_relaxed);
}

int Limiter101Processor::getLatencySamples() const noexcept
{
    return lookaheadSamples.load (std::memory_order_relaxed) + oversampler.getLatencySamples();
}

void Limiter101Processor::processOversampled (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto channels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // Only the first two channels go through the limiter pair. A mono block uses the left limiter
    // alone.
    if (channels >= 2)
        MonoLimiterV1::processPair (left, block.getChannelPointer (0), right, block.getChannelPointer (1),
                                    (int) numSamples);
    else if (channels == 1)
        left.processBlock (block.getChannelPointer (0), (int) numSamples);

    ceiling.setGainLinear (ceilingTarget.load (std::memory_order_relaxed));
    // While the gain ramps, or when the context is bypassed, the gain stage handles the block
    // itself, so the ramp advances sample by sample.
    if (context.isBypassed || ceiling.isSmoothing())
    {
        ceiling.process (context);
        return;
    }

    // A steady ceiling is its target on every sample, as the ramp would give it: 1 changes nothing.
    const auto gain = ceiling.getGainLinear();
    if (gain != 1.0f)
        for (size_t ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (block.getChannelPointer (ch), gain, (int) numSamples);
}
