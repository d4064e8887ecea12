// Smoothed one-pole high-pass and low-pass pair on the reverb's output.
#pragma once

#include "effects/modelling/include_DeruvivurIZE.h"

namespace ZoziDazu
{
/** Low-pass below 19999 Hz, then high-pass above 22.9 Hz; at the ends of their ranges (22000 and
    22 Hz) both are bypassed. Cutoffs glide over 20 ms; the filters are redesigned only when a
    cutoff moved. */
struct HPLP
{
    HPLP();

    /** Settles both cutoffs at their targets and designs the filters for the rate.
        [message or loader, audio suspended] */
    void prepare (float newSampleRate);

    /** One sample. [audio] no allocation. */
    float process (float x) noexcept;

    /** Which filters run at the cutoffs of a sample. */
    struct Engaged
    {
        bool lowPass, highPass;
    };

    /** The designs' part of process: moves both cutoffs on by one sample and redesigns the
        filters when they moved; says which filters run at the new cutoffs. [audio] */
    Engaged advance() noexcept;

    /** Zeroes both filter states. [audio] */
    void clearState() noexcept;

    float sampleRate = 44100.0f;
    juce::SmoothedValue<float> highPassCutoff { 22.0f };
    juce::SmoothedValue<float> lowPassCutoff { 22000.0f };
    DeruvivurIZE::KelvaneDSP::OnePole lowPass, highPass;

private:
    void design (float lp, float hp) noexcept;

    float designedLow = 22000.0f, designedHigh = 22.0f;
};
} // namespace ZoziDazu
