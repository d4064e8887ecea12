/*
 * Adds the rectified, scaled output of one of two one-pole paths to the input; setParameter
 * updates atomics and filter frequencies, then reruns reset so the compensation and both filters
 * follow the stored rate.
 */
#include "Scratcher.h"

namespace DeruvivurIZE::KelvaneDSP
{
Scratcher::Scratcher()
{
    first.setParameter (OnePoleLP::frequencyParameter, 1000.0f);
    second.setParameter (OnePoleLP::frequencyParameter, 1000.0f);
    reset (sampleRate);
}

void Scratcher::reset (float fs)
{
    if (fs > 0.0f && std::isfinite (fs))
        sampleRate = fs;

    // Example: at 88200 Hz the compensation is sqrt (0.5), about 0.707.
    compensation.store (std::sqrt (44100.0f / sampleRate), std::memory_order_relaxed);
    first.reset (sampleRate);
    second.reset (sampleRate);
}

float Scratcher::process (float x)
{
    if (! std::isfinite (x))
        x = 0.0f;

    const auto y = highPass.load (std::memory_order_relaxed) ? x - first.process (x) : second.process (x);
    // The absolute value makes a negative amount act like a positive one, and the added term never
    // lowers the sample.
    return x + std::abs (y * amount.load (std::memory_order_relaxed) * compensation.load (std::memory_order_relaxed));
}

void Scratcher::setParameter (int index, float value)
{
    if (! std::isnan (value))
    {
        switch (index)
        {
            case frequencyParameter:
                first.setParameter (OnePoleLP::frequencyParameter, value);
                second.setParameter (OnePoleLP::frequencyParameter, value);
                break;
            case amountParameter:
                amount.store (juce::jlimit (-100.0f, 100.0f, value), std::memory_order_relaxed);
                break;
            case highPassParameter:
                highPass.store (value == 1.0f, std::memory_order_relaxed);
                break;
            default:
                break;
        }
    }

    // Runs also for NaN values and unknown indices.
    reset (sampleRate);
}
} // namespace DeruvivurIZE::KelvaneDSP
