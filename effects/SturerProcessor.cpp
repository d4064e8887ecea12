/*
 * Holds the tape stage's runtime logic. The constructor builds one filter cascade per speed and
 * loads the tube preamp's fixed settings, and `designCurveSections` copies each curve's enabled
 * filters into block cascades at `hostRate`. `parameterChanged` feeds settings to the preamp or to
 * atomics that the audio thread picks up. `process` runs the selected curve, then the oversampled
 * preamp, the trim and the speed-switch fade, in that order.
 */
#include "SturerProcessor.h"

#include <algorithm>
#include <cmath>

using DeruvivurIZE::KelvaneDSP::DynamicsMath::decibelsToGain;
using DeruvivurIZE::KelvaneDSP::DynamicsMath::truncToInt;

juce::Array<float> SturerProcessor::speedCurveGroups (int speed)
{
    // Filter types: 0 low-pass, 5 all-pass, 6 peak, 10 state-variable high-pass.
    switch (speed)
    {
        case 0:
            return { 5, 50.0f, 0.8f, 0.0f, 1 };
        case 1:
            return { 5, 50.0f, 0.8f, 0.0f, 1,
                     6, 16.0f, 0.66723f, 3.871502f, 1,
                     10, 4.0f, 0.7f, 0.0f, 1,
                     6, 82.386f, 0.711603f, -0.672423f, 1,
                     6, 2248.18f, 0.7f, -0.259358f, 1,
                     0, 14718.76f, 0.7f, 0.0f, 1,
                     6, 7692.482f, 0.7f, 0.7f, 1 };
        case 2:
            return { 5, 50.0f, 0.8f, 0.0f, 1,
                     6, 31.062f, 0.66723f, 3.388505f, 1,
                     10, 8.324f, 0.7f, 0.0f, 1,
                     6, 92.103f, 0.514995f, -0.402531f, 1,
                     6, 407.923f, 1.002646f, 0.408651f, 1,
                     0, 14718.76f, 0.7f, 0.0f, 0,
                     6, 5578.77f, 0.7f, -0.358987f, 1 };
        case 3:
            return { 5, 50.0f, 0.8f, 0.0f, 1,
                     6, 55.401f, 0.66723f, 2.9f, 1,
                     10, 16.834f, 0.7f, 0.0f, 1,
                     6, 228.941f, 0.514995f, -0.650351f, 1,
                     6, 2312.248f, 0.614842f, -0.341329f, 1,
                     0, 21132.86f, 0.5f, 0.0f, 1,
                     6, 831.556f, 1.0f, 0.155113f, 1 };
        default:
            return {};
    }
}

SturerProcessor::SturerProcessor()
{
    for (int speed = 0; speed < numSpeeds; ++speed)
        speedCurves.add (new DeruvivurIZE::KelvaneDSP::IIRCascade (speedCurveGroups (speed)));

    // The preamp is usable before `prepareToPlay`, and `designCurveSections` below takes its
    // pre-emphasis at the default `hostRate` of 44100.
    preamp.prepare ({ 44100.0, 512, 1 });

    const std::pair<const char*, float> preampSettings[] {
        { "B1Freq", 26.7f },      { "B1Q", 0.3f },   { "B1Gain", -2.0f },
        { "B2Freq", 600.0f },     { "B2Q", 0.7f },   { "B2Gain", 0.0f },
        { "B3Freq", 3999.9998f }, { "B3Q", 0.7f },   { "B3Gain", 0.0f },
        { "HSFreq", 6409.07f },   { "HSQ", 0.5f },   { "HSGain", -12.0f },
        { "bias", 0.02f },        { "grid", 1.5f },  { "tubegain", 1.0f },
        { "clippos", 4.0f },      { "clipneg", -3.8f },
        { "dcOff1", 10.0f },      { "dcOff2", 5.0f }, { "dcBlock", 3.0f }, { "smoothBias", 1.0f },
    };

    for (const auto& [name, value] : preampSettings)
        preamp.parameterChanged (name, value);
    designCurveSections();

    // The swap copies the pending speed only when the switch fires, so `tapeSpeed` changes on the
    // audio thread and never in the middle of a block.
    speedSwitch.callback = [this] { tapeSpeed = pendingTapeSpeed.load (std::memory_order_relaxed); };

    oversampler.prepareHook = [this] (juce::dsp::ProcessSpec s) { preamp.prepare (s); };
    oversampler.processHook = [this] (juce::dsp::ProcessContextReplacing<float> c) { preamp.process (c); };
    oversampler.oversamplingIndex = 0;
}

void SturerProcessor::parameterChanged (const juce::String& name, float value)
{
    // A NaN would otherwise reach the preamp or the trim target unchecked.
    if (std::isnan (value))
        return;

    if (name == "power")
        enabled = (value == 1.0f);

    if (name == "gain")
        preamp.parameterChanged ("gain", value * 0.75f);

    if (name == "trim")
        trimTarget = decibelsToGain (value);

    if (name == "ips")
    {
        // The speed is not range-checked here; `process` treats any speed outside 0..3 as no
        // curve.
        pendingTapeSpeed = truncToInt (value);
        speedSwitch.requestSwitch();
    }

    if (name == "bias")
    {
        // The panel and the stored tree hold 0..100; the tube mapping is made for 0..1 (0 gives
        // bias 0.02 and grid 1.5, 1 gives 8.0 and 0.2). Unscaled, 100 would give a bias of 798 that
        // turns any input into a square wave about 20 times louder than a quiet input.
        const auto b = std::clamp (value / biasRange, 0.0f, 1.0f);
        // Example: value 50 gives b = 0.5, so bias 0.5 * 7.98 + 0.02 = 4.01 and grid |0.65 - 1.5|
        // = 0.85.
        preamp.parameterChanged ("bias", b * 7.98f + 0.02f);
        preamp.parameterChanged ("grid", std::abs (b * 1.3f - 1.5f));
    }

    if (name == "mloversampling")
        oversampler.oversamplingIndex = truncToInt (value);
}

void SturerProcessor::prepareToPlay (juce::dsp::ProcessSpec spec)
{
    const auto fs = (float) spec.sampleRate;
    // A non-finite or non-positive rate returns early and leaves the previous preparation in
    // place.
    if (! (std::isfinite (fs) && fs > 0.0f))
        return;

    for (auto* curve : speedCurves)
        curve->prepare (fs);
    hostRate = fs;
    designCurveSections();

    speedSwitch.prepare (fs);
    oversampler.prepare (spec);

    // Setting the gain before `prepare` makes the trim start at its target instead of ramping from
    // the old gain.
    trim.setGainLinear (trimTarget.load (std::memory_order_relaxed));
    trim.setRampDurationSeconds (0.02);
    trim.prepare (spec);
}

void SturerProcessor::designCurveSections()
{
    const auto emphasis = preamp.preEmphasisDesignAt (hostRate);
    for (int speed = 0; speed < numSpeeds; ++speed)
    {
        DeruvivurIZE::KelvaneDSP::StereoBiquadCascade::Design design;
        for (auto* filter : speedCurves.getUnchecked (speed)->left)
            if (filter->enabled.load (std::memory_order_relaxed))   // a filter that is off passes
                design.addSection (filter->designed());

        // Clearing after every redesign keeps old filter state out of the new coefficients.
        curveSections[speed].setDesignNow (design);
        curveSections[speed].clear();

        auto both = design;
        bool fits = true;
        // The `&&` stops adding sections after the first one that does not fit, so the speed falls
        // back to the curve alone and the preamp runs its own pre-emphasis.
        for (int s = 0; s < emphasis.numSections; ++s)
            fits = fits && both.addSection (emphasis.sections[s]);
        withEmphasisFits[speed] = fits;
        curveWithEmphasis[speed].setDesignNow (fits ? both : design);
        curveWithEmphasis[speed].clear();
    }
}

void SturerProcessor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto n = (int) block.getNumSamples();

    // A speed outside 0..3 selects no curve: preamp and trim only. At the host rate the curve's
    // cascade runs the pre-emphasis too (the oversampler calls the preamp on this very block).
    const bool curve = numChannels >= 1 && tapeSpeed >= 0 && tapeSpeed < numSpeeds;
    // The combined cascade is used only at the host rate; with oversampling, the pre-emphasis has
    // to run inside the oversampled preamp.
    const bool withEmphasis = curve && oversampler.currentIndex == 0 && withEmphasisFits[tapeSpeed]
                           && ! separateEmphasisForTests.load (std::memory_order_relaxed);
    if (curve)
    {
        auto& sections = withEmphasis ? curveWithEmphasis[tapeSpeed] : curveSections[tapeSpeed];
        sections.process (block.getChannelPointer (0), numChannels >= 2 ? block.getChannelPointer (1) : nullptr, n);
    }
    // The preamp skips its own pre-emphasis exactly when the curve's cascade has already run it.
    // With no curve, it runs the pre-emphasis itself.
    preamp.runPreEmphasis = ! withEmphasis;

    oversampler.process (context);

    trim.setGainLinear (trimTarget.load (std::memory_order_relaxed));
    trim.process (context);

    // Running last, the fade covers the curve, preamp and trim together, so a speed swap happens
    // at silence.
    speedSwitch.process (context);
}
