/*
 * Builds left and right chains of Filters from a flat list of five-value groups and runs a sample
 * through each chain in order. prepare clears and redesigns every filter for a rate before
 * processing.
 */
#include "IIRCascade.h"
#include "DynamicsMath.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
IIRCascade::IIRCascade (juce::Array<float> groups)
{
    addFilters (groups);
}

void IIRCascade::addFilters (juce::Array<float>& groups)
{
    int type = 0;
    float frequency = 0.0f, q = 0.0f, gain = 0.0f;
    int position = 0;

    for (const auto value : groups)
    {
        switch (position)
        {
            case 0: type = DynamicsMath::truncToInt (value); break;
            case 1: frequency = value; break;
            case 2: q = value; break;
            case 3: gain = value; break;
            default:
            {
                // Only exactly 1.0 enables the filter; 0.5 or 2 leaves it off.
                const bool enabled = (value == 1.0f);
                left.add (new Filter (type, frequency, q, gain, enabled));
                right.add (new Filter (type, frequency, q, gain, enabled));
                break;
            }
        }

        // position wraps from 0 to 4, so values 5 to 9 form the second group. A trailing group of
        // fewer than five values never reaches the default case.
        position = (position + 1) % 5;
    }
}

void IIRCascade::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto* chain : { &left, &right })
    {
        for (auto* f : *chain)
        {
            // Clearing comes first because reset keeps the filter state, so each filter starts
            // from silence.
            f->clear();
            f->reset (newSampleRate);
        }
    }
}

float IIRCascade::processLeft (float x) noexcept
{
    for (auto* f : left)
        x = f->processEnabled (x);
    return x;
}

float IIRCascade::processRight (float x) noexcept
{
    for (auto* f : right)
        x = f->processEnabled (x);
    return x;
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
