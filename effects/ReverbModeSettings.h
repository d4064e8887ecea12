// The thirteen reverb modes: the tank coefficients each mode loads when the reverb switches to it.
#pragma once

#include <array>

namespace ZoziDazu
{
/** One mode's tank settings. Delay times derive from sizeBase in samples at 44.1 kHz. */
struct ReverbModeRow
{
    const char* name;
    float allpassBase;       // allpass coefficient at decay 50
    float sizeBase;          // tank size before the size offset (x 2249.1 samples)
    float loopGain;          // gain of the long loop back into the first stage
    float dampingBase;       // tank damping cutoff at damp 0, Hz
    float reflectionSpacing; // early-reflection tap spacing (x 4 x 441 samples)
    float reflectionLevel;   // early-reflection level
};

constexpr int numReverbModes = 13;

/** Index = the "mode" value; the reverb panel lists the names in this order. */
constexpr std::array<ReverbModeRow, numReverbModes> reverbModeSettings { {
    { "Ambience",   0.5618f, 0.1864f,  2.4916f, 16036.56f, 0.1688f, 0.3234f },
    { "Attic",      0.5f,    0.2319f, -1.9868f,  8155.97f, 0.0581f, 0.2038f },
    { "Bathroom",   0.5f,    0.1461f,  3.5307f, 17049.7f,  0.0711f, 0.1739f },
    { "Canyon",     0.5f,    0.8213f,  3.2311f, 22000.0f,  1.0f,    0.184f  },
    { "Church",     0.5f,    0.5918f,  2.5135f, 22000.0f,  0.8726f, 0.3212f },
    { "Garage",     0.5f,    0.3058f, -2.4839f, 14473.91f, 0.2761f, 0.3212f },
    { "Hall",       0.5f,    0.3419f,  3.2781f,  8828.49f, 1.0f,    0.2892f },
    { "Plate",      0.5f,    0.3897f,  3.0406f, 22000.0f,  0.3084f, 0.2821f },
    { "Room",       0.5f,    0.2511f,  2.275f,  22000.0f,  0.2048f, 0.2451f },
    { "Room Small", 0.5f,    0.2083f,  2.275f,  22000.0f,  0.2483f, 0.2451f },
    { "Small Hall", 0.5f,    0.266f,   2.1703f,  9561.38f, 1.0f,    0.2892f },
    { "Springish",  0.3682f, 0.0981f, -2.2393f, 22000.0f,  1.0f,    0.0f    },
    { "Warehouse",  0.5f,    0.672f,   3.2116f, 22000.0f,  1.0f,    0.2106f },
} };

/** The mode that also sets the spring flag and the lower output gain. */
constexpr int springishMode = 11;
} // namespace ZoziDazu
