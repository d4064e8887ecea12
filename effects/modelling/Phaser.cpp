/*
 * Phaser over float or double: the input minus the previous output, scaled by a smoothed feedback,
 * runs through a chain of first-order allpass filters sharing one cutoff, and a dry/wet mixer
 * blends the result with the input. A triangle LFO, stepped once every maxUpdateCounter samples
 * and scaled by a smoothed depth, sweeps that cutoff on a log scale around the centre frequency.
 * Setters clamp and then push targets through update.
 */
#include "Phaser.h"

namespace DeruvivurIZE::KelvaneDSP
{
namespace
{
// Keeps v within [lo, hi]; a NaN or an infinity leaves the current value.
template <typename T>
bool limitPhaserSetting (T v, T lo, T hi, T& out) noexcept
{
    if (! std::isfinite (v))
        return false;

    out = std::min (hi, std::max (lo, v));
    return true;
}
} // namespace

template <typename T>
Phaser<T>::Phaser()
{
    osc.initialise ([] (T x) { return triangle (x); });

    for (int n = 0; n < numStages; ++n)
    {
        filters.add (new juce::dsp::FirstOrderTPTFilter<T>());
        filters[n]->setType (juce::dsp::FirstOrderTPTFilterType::allpass);
    }

    dryWet.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    // Log position of the centre within 20..20000 Hz: about 632 Hz gives 0.5.
    normCentreFrequency = juce::mapFromLog10 (centreFrequency, T (20), T (20000));

    // Usable straight away: stereo at 44.1 kHz.
    prepare ({ 44100.0, 512, 2 });
}

template <typename T>
T Phaser<T>::triangle (T x) noexcept
{
    constexpr T pi = juce::MathConstants<T>::pi;
    constexpr T twoPi = juce::MathConstants<T>::twoPi;

    // std::fmod keeps the sign of its first operand, so negative phases are lifted into [0, 2 pi)
    // below. Worked: x = 0 gives -1, x = pi gives +1, x = pi/2 gives 0.
    auto w = std::fmod (x + pi, twoPi);

    if (w < T (0))
        w += twoPi;

    return T (2) * std::abs (w - pi) / pi - T (1);
}

template <typename T>
void Phaser<T>::setRate (T newRateHz)
{
    if (limitPhaserSetting (newRateHz, T (0), T (99.9), rate))
        update();
}

template <typename T>
void Phaser<T>::setDepth (T newDepth)
{
    if (limitPhaserSetting (newDepth, T (0), T (1), depth))
        update();
}

template <typename T>
void Phaser<T>::setCentreFrequency (T newCentreHz)
{
    // The range reaches below 20 Hz and above 20000 Hz, so the log position can leave [0, 1];
    // processChunk clamps the swept position.
    if (limitPhaserSetting (newCentreHz, T (1), T (21999), centreFrequency))
    {
        normCentreFrequency = juce::mapFromLog10 (centreFrequency, T (20), T (20000));
        update();
    }
}

template <typename T>
void Phaser<T>::setFeedback (T newFeedback)
{
    if (limitPhaserSetting (newFeedback, -maxFeedback, maxFeedback, feedback))
        update();
}

template <typename T>
void Phaser<T>::setMix (T newMix)
{
    if (limitPhaserSetting (newMix, T (0), T (1), mix))
        update();
}

template <typename T>
void Phaser<T>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate)) ? spec.sampleRate : 44100.0;
    numChannels = (size_t) spec.numChannels;
    // At least one sample, so the chunk loop in processBlock always advances.
    maxBlockSize = std::max<size_t> (1, (size_t) spec.maximumBlockSize);

    const juce::dsp::ProcessSpec safeSpec { sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) numChannels };

    for (auto* f : filters)
        f->prepare (safeSpec);

    dryWet.prepare (safeSpec);
    feedbackVolume.resize (numChannels);
    lastOutput.resize (numChannels);

    // The LFO advances once per four samples.
    auto lfoSpec = safeSpec;
    // Prepared at the rate it is stepped at, so its frequency stays in hertz: 44100 Hz stepped
    // every fourth sample gives 11025 Hz.
    lfoSpec.sampleRate = sampleRate / maxUpdateCounter;
    lfoSpec.maximumBlockSize = (juce::uint32) (maxBlockSize / maxUpdateCounter + 1);
    osc.prepare (lfoSpec);

    // update before reset: reset jumps each smoother to its target, so after prepare the settings
    // hold at once instead of ramping.
    update();
    reset();
}

template <typename T>
void Phaser<T>::reset()
{
    std::fill (lastOutput.begin(), lastOutput.end(), T (0));

    for (auto* f : filters)
        f->reset();

    osc.reset();
    dryWet.reset();
    // The depth smoother advances once per LFO step, so its 50 ms ramp is timed at the LFO rate;
    // the feedback smoothers advance every sample.
    oscVolume.reset (sampleRate / maxUpdateCounter, 0.05);

    for (auto& v : feedbackVolume)
        v.reset (sampleRate, 0.05);

    updateCounter = 0;
}

template <typename T>
void Phaser<T>::update()
{
    osc.setFrequency (rate);
    // The LFO spans -1..1, so depth 1 moves the log position by up to 0.5 either way: with the
    // centre at 0.5 it sweeps from 20 Hz to the top cutoff.
    oscVolume.setTargetValue (depth * T (0.5));
    dryWet.setWetMixProportion (mix);

    for (auto& v : feedbackVolume)
        v.setTargetValue (feedback);
}

template <typename T>
void Phaser<T>::processBlock (const juce::dsp::AudioBlock<const T>& input,
                              const juce::dsp::AudioBlock<T>& output,
                              bool bypassed) noexcept
{
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());
    const auto channelsInBlock = std::min (input.getNumChannels(), output.getNumChannels());
    // Compares only channel 0's pointers; no channels counts as in place, leaving nothing to copy.
    const bool inPlace = channelsInBlock == 0
                         || (const T*) output.getChannelPointer (0) == input.getChannelPointer (0);

    if (numSamples == 0)
        return;

    // Channels this phaser holds no state for pass through unchanged.
    const auto active = std::min (channelsInBlock, numChannels);

    if (! inPlace)
        for (size_t ch = active; ch < channelsInBlock; ++ch)
            output.getSingleChannelBlock (ch).getSubBlock (0, numSamples)
                  .copyFrom (input.getSingleChannelBlock (ch).getSubBlock (0, numSamples));

    if (active == 0)
        return;

    const auto in = input.getSubsetChannelBlock (0, active);
    const auto out = output.getSubsetChannelBlock (0, active);

    if (bypassed)
    {
        if (! inPlace)
            out.getSubBlock (0, numSamples).copyFrom (in.getSubBlock (0, numSamples));

        return;
    }

    // The dry/wet mixer holds at most maxBlockSize samples: longer blocks go in pieces.
    for (size_t start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto len = std::min (maxBlockSize, numSamples - start);
        processChunk (in.getSubBlock (start, len), out.getSubBlock (start, len));
    }
}

template <typename T>
void Phaser<T>::processChunk (const juce::dsp::AudioBlock<const T>& in,
                              const juce::dsp::AudioBlock<T>& out) noexcept
{
    const auto numSamples = out.getNumSamples();
    const auto channels = out.getNumChannels();
    // Keeps the cutoff below Nyquist: 20000 Hz at 44100 Hz, 15680 Hz at 32000 Hz.
    const auto maxCutoff = (T) std::min (20000.0, 0.49 * sampleRate);

    // The dry copy is taken before any output sample is written, since out may be the same memory
    // as in.
    dryWet.pushDrySamples (in);

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Every fourth sample: the LFO's next value moves all stages to a new cutoff.
        if (updateCounter == 0)
        {
            const auto lfo = osc.processSample (T (0)) * oscVolume.getNextValue();
            const auto pos = juce::jlimit (T (0), T (1), lfo + normCentreFrequency);
            const auto cutoff = juce::mapToLog10 (pos, T (20), maxCutoff);

            for (auto* f : filters)
                f->setCutoffFrequency (cutoff);
        }

        if (++updateCounter == maxUpdateCounter)
            updateCounter = 0;

        for (size_t ch = 0; ch < channels; ++ch)
        {
            // Each channel reads its input sample before writing the same index, which keeps
            // in-place processing correct; the stored feedback enters one sample late.
            auto y = in.getSample ((int) ch, (int) i) - lastOutput[ch];

            for (auto* f : filters)
                y = f->processSample ((int) ch, y);

            out.setSample ((int) ch, (int) i, y);
            lastOutput[ch] = y * feedbackVolume[ch].getNextValue();
        }
    }

    dryWet.mixWetSamples (out);
}

// Explicit instantiations, so the float and double phasers are compiled here.
template class Phaser<float>;
template class Phaser<double>;
} // namespace DeruvivurIZE::KelvaneDSP
