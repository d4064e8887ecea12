/*
 * Wraps one RBJMatchedSample as a per-sample processor. Each setting is written into its fields
 * and then redesigned at its stored rate, and process runs one sample through its filter.
 */
#include "FilterMatched.h"

namespace DeruvivurIZE
{
namespace KelvaneDSP
{
FilterMatched::FilterMatched (int kind, float frequency, float q, float gain)
    : rbj (kind, frequency, q, gain)
{
}

void FilterMatched::reset (float sampleRate)
{
    rbj.reset (sampleRate);
}

float FilterMatched::process (float x)
{
    return (float) rbj.filter (x);
}

void FilterMatched::setParameter (int index, float value)
{
    switch (index)
    {
        case frequencyParameter: rbj.frequency = value; break;
        case qParameter: rbj.q = value; break;
        case kindParameter:
            // The cast truncates, so 8.9 gives kind 8.
            if (value > -1.0f && value < 9.0f)
                rbj.kind = (int) value;
            break;
        case gainParameter: rbj.gain = value; break;
        default: break;
    }

    rbj.reset (rbj.sampleRate);
}
} // namespace KelvaneDSP
} // namespace DeruvivurIZE
