// The ranges the effect panels and the mixer can set. Stored states (presets, host projects) are
// clamped to them before they reach an engine, so a crafted file cannot make a drum
// produce NaN or run away.
#pragma once

#include "modelling/DspMaths.h"

#include <juce_core/juce_core.h>
#include <cmath>

namespace EffectSettingRanges
{
struct Range
{
    float low, high;
};

/** v limited to r; NaN becomes the value nearest 0 inside r. */
inline float clampTo (float v, Range r)
{
    if (std::isnan (v))
        v = 0.0f;
    return juce::jlimit (r.low, r.high, v);
}

using DeruvivurIZE::KelvaneDSP::DspMaths::asFloat;
using DeruvivurIZE::KelvaneDSP::DspMaths::decibelsToGain;

// EQ band
constexpr Range eqFrequency { 22.0f, 22000.0f };
constexpr Range eqQ { 0.1f, 4.0f };
constexpr Range eqGain { -18.0f, 18.0f };
constexpr Range eqKind { 0.0f, 8.0f };

// Compressor
constexpr Range compThreshold { -60.0f, 0.0f };
constexpr Range compRatio { 1.0f, 100.0f };
constexpr Range compAttack { 0.0f, 500.0f };
constexpr Range compRelease { 0.0f, 2000.0f };
constexpr Range compHold { 0.0f, 10.0f };
constexpr Range compKnee { 1.0f, 20.0f };
constexpr Range compMakeup { -100.0f, 24.0f };
constexpr Range compMix { 0.0f, 100.0f };

// Reverb
constexpr Range verbPredelay { 0.0f, 100.0f };
constexpr Range verbTone { -100.0f, 100.0f };
constexpr Range verbDecay { 0.0f, 100.0f };
constexpr Range verbSize { -100.0f, 100.0f };
constexpr Range verbDamp { 0.0f, 100.0f };
constexpr Range verbCutoff { 22.0f, 22000.0f };
constexpr Range verbWidth { 0.0f, 100.0f };
constexpr Range verbMix { 0.0f, 100.0f };
constexpr Range verbEarly { 0.0f, 100.0f };
/** The modes are 0..12; -1 and 13 stand for anything below or above, which keeps the loaded mode's
    row (a stored 13 stays 13 in the tree and reaches the engine as 13). */
constexpr Range verbMode { -1.0f, 13.0f };
constexpr Range verbOutput { -100.0f, 100.0f };

// Dynamics
constexpr Range dynGain { 0.0f, 32.0f };
constexpr Range dynTrim { -24.0f, 24.0f };
constexpr Range dynIps { 0.0f, 3.0f };
constexpr Range dynBias { 0.0f, 100.0f };
constexpr Range dynInput { 0.0f, 40.0f };
constexpr Range dynCeiling { -40.0f, 0.0f };
constexpr Range dynRelease { 0.0f, 1000.0f };
constexpr Range dynSensitivity { 0.0f, 100.0f };
constexpr Range dynShape { -10.0f, 10.0f };
/** The clipper's knob spans -32..0 dB; -100 (silence) is kept reachable for stored states. */
constexpr Range dynLevel { -100.0f, 0.0f };

// Mixer strip
constexpr Range mixerVolume { -100.0f, 12.0f };
constexpr Range mixerPan { -100.0f, 100.0f };
constexpr Range mixerWidth { 0.0f, 200.0f };
/** The output buses 0 ("Master") to 15. */
constexpr Range mixerOutput { 0.0f, 15.0f };
} // namespace EffectSettingRanges
