/*
 * Holds a four-band equaliser for a stereo pair and applies it in place to an audio block,
 * skipping any band marked flat. Settings reach each band's two Filters through setEmphasisKey or
 * setBandParameter on the designing thread. setBandParameter also updates the bandFlat flags that
 * process reads on the audio thread. setEmphasisKey drives a pre- and a de-emphasis equaliser
 * together so that their gains mirror each other.
 */
#include "EQ4band.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
EQ4band::EQ4band()
{
    // Types are set directly on the filters here, so bandFlat keeps its initial true for all four
    // bands. In Filter's type list, 6 is the peak and 8 the framework high shelf.
    for (auto* band : { &band1, &band2, &band3 })
        for (auto* f : band->processors)
            f->setParameter (Filter::typeParameter, 6.0f); // peak

    for (auto* f : band4.processors)
        f->setParameter (Filter::typeParameter, 8.0f); // high shelf
}

bool EQ4band::setEmphasisKey (EQ4band& pre, EQ4band& de, const juce::String& name, float value)
{
    struct Key
    {
        const char* name;
        int band;
        Filter::Parameter index;
    };
    // Twelve keys give frequency, Q and gain for each of the four bands. A name matches only by
    // exact, case-sensitive string comparison.
    static constexpr Key keys[] {
        { "B1Freq", 1, Filter::frequencyParameter },
        { "B2Freq", 2, Filter::frequencyParameter },
        { "B3Freq", 3, Filter::frequencyParameter },
        { "HSFreq", 4, Filter::frequencyParameter },
        { "B1Q", 1, Filter::qParameter },
        { "B2Q", 2, Filter::qParameter },
        { "B3Q", 3, Filter::qParameter },
        { "HSQ", 4, Filter::qParameter },
        { "B1Gain", 1, Filter::gainParameter },
        { "B2Gain", 2, Filter::gainParameter },
        { "B3Gain", 3, Filter::gainParameter },
        { "HSGain", 4, Filter::gainParameter },
    };

    for (const auto& key : keys)
    {
        if (name == key.name)
        {
            pre.setBandParameter (key.band, key.index, value);
            // Only the gain is mirrored. A value of 6 dB gives +6 dB on the pre-emphasis band and
            // -6 dB on the de-emphasis band, while both share the same frequency and Q.
            de.setBandParameter (key.band, key.index, key.index == Filter::gainParameter ? -value : value);
            return true;
        }
    }
    return false;
}

StereoProcessor<Filter>* EQ4band::getBand (int band) noexcept
{
    switch (band)
    {
        case 1: return &band1;
        case 2: return &band2;
        case 3: return &band3;
        case 4: return &band4;
        // Band numbers are 1-based. Values 0, 5 or negative give nullptr, which makes
        // setBandParameter do nothing.
        default: return nullptr;
    }
}

void EQ4band::setBandParameter (int band, int index, float value)
{
    if (auto* b = getBand (band))
    {
        for (auto* f : b->processors)
            f->setParameter (index, value);

        // Gain-controlled types (peak and shelves) at exactly 0 dB pass the signal unchanged.
        const auto* f = b->processors.getFirst();
        // Types 6, 7, 8, 12 and 13 are the peak and the shelves, the only gain-controlled types. A
        // band-pass or notch is never marked flat, even at 0 dB.
        const bool gainType = f->type == 6 || f->type == 7 || f->type == 8 || f->type == 12 || f->type == 13;
        // band - 1 maps bands 1 to 4 onto slots 0 to 3. The release store orders the filter
        // updates above before the flag, matching the acquire load in process.
        bandFlat[(size_t) (band - 1)].store (gainType && f->gain == 0.0f, std::memory_order_release);
    }
}

void EQ4band::reset (float sampleRate)
{
    for (auto* band : { &band1, &band2, &band3, &band4 })
        for (auto* f : band->processors)
            f->reset (sampleRate);
}

void EQ4band::clear()
{
    for (auto* band : { &band1, &band2, &band3, &band4 })
        for (auto* f : band->processors)
            f->clear();
}

void EQ4band::process (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // An empty block has no channel 0 to take a pointer from.
    if (numChannels == 0)
        return;

    StereoProcessor<Filter>* const bands[] { &band1, &band2, &band3, &band4 };
    auto* left = block.getChannelPointer (0);

    for (size_t b = 0; b < 4; ++b)
    {
        // A flat band is skipped entirely, so its filters' state does not advance while it stays
        // flat.
        if (bandFlat[b].load (std::memory_order_acquire))
            continue;

        auto& filters = bands[b]->processors;
        // Stereo runs the first filter on channel 0 and the last on channel 1; any channels beyond
        // 1 pass untouched. Mono uses only the first filter.
        if (numChannels >= 2)
            Filter::processPair (*filters.getFirst(), left, *filters.getLast(), block.getChannelPointer (1), numSamples);
        else
            filters.getFirst()->processBlock (left, numSamples);
    }
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
