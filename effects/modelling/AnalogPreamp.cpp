/*
 * Routes named settings to the two emphasis equalisers and the stereo tube pair. Each block runs
 * an optional pre-emphasis cascade, then the tubes, then a de-emphasis cascade. `designEmphasis`
 * copies the designs of the equalisers' non-flat bands into two `StereoBiquadCascade` objects,
 * which process both channels together. `prepare` must run first, so that the filters and tubes
 * have the rate.
 */
#include "AnalogPreamp.h"
#include "DynamicsMath.h"

#include <algorithm>
#include <cmath>

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
void AnalogPreamp::parameterChanged (const juce::String& name, float value)
{
    // NaN is dropped here because `std::clamp` would let it through.
    if (std::isnan (value))
        return;

    // Infinities become large finite values, so that products in the tubes stay defined.
    value = std::clamp (value, -1.0e30f, 1.0e30f);

    // The `if`s below are independent, so a name that matches nothing changes nothing.
    if (EQ4band::setEmphasisKey (preEmphasis, deEmphasis, name, value))
        designEmphasis();

    auto& l = tubes.left;
    auto& r = tubes.right;

    if (name == "bias")
        tubes.setBias (value);
    if (name == "grid")
        tubes.setGrid (value);
    if (name == "tubegain")
        l.tubegain = r.tubegain = value;
    if (name == "clippos")
        l.clippos = r.clippos = value;
    if (name == "clipneg")
        l.clipneg = r.clipneg = value;
    if (name == "smoothBias")
        l.smoothBias = r.smoothBias = (value == 1.0f);

    if (name == "dcOff1")
    {
        for (auto* t : { &l, &r })
        {
            t->dcOff1 = value;
            // The grid filters restart at the tubes' current rate with the new value.
            t->gridFilter1.reset (tubes.sampleRate, value);
        }
    }

    if (name == "dcOff2")
    {
        for (auto* t : { &l, &r })
        {
            t->dcOff2 = value;
            t->gridFilter2.reset (tubes.sampleRate, value);
        }
    }

    if (name == "dcBlock")
    {
        l.dcBlocker.setTime (value);
        r.dcBlocker.setTime (value);
    }

    if (name == "gain")
        l.gainTarget = r.gainTarget = DynamicsMath::decibelsToGain (value);
}

/** The bands of an equaliser that are not flat, in order. */
static StereoBiquadCascade::Design cascadeDesignOf (EQ4band& eq) noexcept
{
    StereoBiquadCascade::Design d;
    // Flat bands are skipped, so two active bands give a cascade of two sections.
    for (int band = 1; band <= 4; ++band)
        if (! eq.bandFlat[(size_t) (band - 1)].load (std::memory_order_acquire))
            d.addSection (eq.getBand (band)->processors.getFirst()->designed());
    return d;
}

StereoBiquadCascade::Design AnalogPreamp::preEmphasisDesignAt (float sampleRate)
{
    StereoBiquadCascade::Design d;
    for (int band = 1; band <= 4; ++band)
    {
        if (preEmphasis.bandFlat[(size_t) (band - 1)].load (std::memory_order_acquire))
            continue;
        const auto* f = preEmphasis.getBand (band)->processors.getFirst();
        // A separate filter is designed at the requested rate, and the equaliser's own filter
        // keeps its prepared rate.
        Filter atRate (f->type, f->frequency, f->q, f->gain);
        atRate.reset (sampleRate);
        d.addSection (atRate.designed());
    }
    return d;
}

void AnalogPreamp::designEmphasis() noexcept
{
    preEmphasisSections.setDesign (cascadeDesignOf (preEmphasis));
    deEmphasisSections.setDesign (cascadeDesignOf (deEmphasis));
}

void AnalogPreamp::prepare (juce::dsp::ProcessSpec spec)
{
    const auto fs = (float) spec.sampleRate;
    preEmphasis.reset (fs);
    deEmphasis.reset (fs);
    // Prepared for a new rate or factor: nothing of the old one may ring on.
    preEmphasis.clear();
    deEmphasis.clear();
    designEmphasis();
    preEmphasisSections.clear();
    deEmphasisSections.clear();
    tubes.reset (fs);
}

void AnalogPreamp::process (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto n = (int) block.getNumSamples();

    if (numChannels == 0)
        return;

    // Gain targets are taken once per block, before any sample is processed.
    tubes.left.takeTargets();
    tubes.right.takeTargets();

    auto* left = block.getChannelPointer (0);
    // For mono input, `right` is null and is passed on as null to the cascades and the tubes.
    auto* right = numChannels >= 2 ? block.getChannelPointer (1) : nullptr;

    // Skipping it when the owner has already run pre-emphasis keeps it from being applied twice.
    if (runPreEmphasis)
        preEmphasisSections.process (left, right, n);
    tubes.process (left, right, n);
    deEmphasisSections.process (left, right, n);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
