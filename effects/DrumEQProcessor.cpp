#include "DrumEQProcessor.h"
#include "EffectSettingRanges.h"

using namespace EffectSettingRanges;

namespace
{
constexpr int defaultKinds[] = { 7, 6, 6, 6, 8 };
constexpr float defaultFrequencies[] = { 50.0f, 200.0f, 500.0f, 3000.0f, 10000.0f };
} // namespace

juce::ValueTree DrumEQProcessor::getBandData (int band, int kind, float frequency)
{
    juce::ValueTree t ("BandData" + juce::String (band));
    t.setProperty ("kind", kind, nullptr);
    t.setProperty ("frequency", (double) frequency, nullptr);
    t.setProperty ("q", (double) 0.7f, nullptr);
    t.setProperty ("gain", 0.0, nullptr);
    t.setProperty ("power", true, nullptr);
    return t;
}

DrumEQProcessor::DrumEQProcessor()
{
    bands.addArray ({ &band1, &band2, &band3, &band4, &band5 });

    tree.setProperty ("power", false, nullptr);
    for (int b = 0; b < 5; ++b)
        tree.appendChild (getBandData (b + 1, defaultKinds[b], defaultFrequencies[b]), nullptr);

    // Tune every band to the whole default tree, not only its kind, so a band whose
    // gain is raised first boosts at its shown frequency.
    for (auto band : tree)
        for (int i = 0; i < band.getNumProperties(); ++i)
            valueTreePropertyChanged (band, band.getPropertyName (i));
}

int DrumEQProcessor::bandNumberOf (const juce::ValueTree& t)
{
    const auto type = t.getType().toString();
    const int at = type.lastIndexOfIgnoreCase ("Data");
    if (at < 0)
        return 0;
    const auto tail = type.substring (at + 4);
    if (tail.isEmpty() || ! tail.containsOnly ("0123456789") || tail.length() > 3)
        return 0;
    const int n = tail.getIntValue();
    return n >= 1 && n <= 5 ? n : 0;
}

void DrumEQProcessor::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    const juce::ScopedLock writing (writerLock);
    const int n = bandNumberOf (t);
    if (n == 0)
        return;

    const auto value = t[property];
    int index = -1;
    float v = 0.0f;
    if (property == juce::Identifier ("frequency")) { index = 0; v = clampTo (asFloat (value), eqFrequency); }
    else if (property == juce::Identifier ("q")) { index = 1; v = clampTo (asFloat (value), eqQ); }
    else if (property == juce::Identifier ("kind")) { index = 2; v = (float) (int) clampTo (asFloat (value), eqKind); }
    else if (property == juce::Identifier ("gain")) { index = 3; v = clampTo (asFloat (value), eqGain); }
    else if (property == juce::Identifier ("power"))
    {
        bandEnabled[(size_t) (n - 1)].store ((bool) value, std::memory_order_relaxed);
        return;
    }
    else
        return;

    for (auto* filter : bands[n - 1]->processors)
        filter->setParameter (index, v);
}

void DrumEQProcessor::reset (juce::dsp::ProcessSpec spec)
{
    // At a new rate the old state would ring out as a burst: start from silence.
    const bool newRate = spec.sampleRate != preparedRate;
    preparedRate = spec.sampleRate;
    for (auto* band : bands)
        for (auto* filter : band->processors)
        {
            filter->reset ((float) spec.sampleRate);
            if (newRate)
                filter->clear();
        }
}

void DrumEQProcessor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    using namespace DeruvivurIZE::KelvaneDSP;

    if (! power.load (std::memory_order_relaxed))
        return;

    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    if (block.getNumChannels() < 1)
        return;

    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() >= 2 ? block.getChannelPointer (1) : nullptr;
    // True once every sample is one a band's guard lets through (after any band ran).
    bool usable = false;

    for (int b = 0; b < 5; ++b)
    {
        if (! bandEnabled[(size_t) b].load (std::memory_order_relaxed))
            continue;

        auto& filters = bands[b]->processors;
        auto& l = filters.getFirst()->rbj;
        auto& r = filters.getLast()->rbj;
        const auto& designL = l.readDesign();

        if (right == nullptr)
        {
            if (designL.identity && l.followsInput (settledTolerance))
            {
                if (! usable)
                    Biquad::keepUsable (left, n);
                l.passedThrough (left, n);
            }
            else
                Biquad::process (designL.k, l, left, n);
        }
        else
        {
            const auto& designR = r.readDesign();

            if (designL.identity && designR.identity
                && l.followsInput (settledTolerance) && r.followsInput (settledTolerance))
            {
                if (! usable)
                {
                    Biquad::keepUsable (left, n);
                    Biquad::keepUsable (right, n);
                }
                l.passedThrough (left, n);
                r.passedThrough (right, n);
            }
            else
                Biquad::processPair (designL.k, l, left, designR.k, r, right, n);
        }

        usable = true;
    }
}
