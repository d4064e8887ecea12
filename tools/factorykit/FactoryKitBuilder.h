// Builds the factory kit "70s Kit.drm" from the AVL Drumkits "Red Zeppelin 4pc" SoundFont
// (Glen MacArthur, CC BY-SA 3.0; Debian package avldrums.lv2-soundfont).
//
// The kit file is one zlib stream (level 9) of the kit body: magic -200, kit name, a credit
// line, the record count, then one framed record per drum. Its bytes depend only on the
// SoundFont and on this code: no time stamps, no randomness, pictures encoded by PngEncoder.
#pragma once

#include <juce_core/juce_core.h>

namespace kittool
{
class FactoryKitBuilder
{
public:
    /** The hand grab that turns an open crash hit into a choked one, fitted to the recorded
        choke against the open hits of the same cymbal: the choke follows the open crash for
        about 0.25 s, then falls steadily, 60 dB in about 1.4 s. */
    static constexpr int grabHoldFrames = 11025;                      // 0.25 s
    static constexpr double grabDecayPerFrame = 0.9998881216576341;   // 10^(-3 / (1.4 x 44100))

    /** Where Debian installs the SoundFont. */
    static juce::File defaultSoundFont();

    /** Builds the whole kit file (the complete zlib stream). False with a message on failure;
        `report`, when given, receives one line per articulation. [any] */
    static bool build (const juce::File& soundFont, juce::MemoryBlock& kitFile, juce::String& error,
                       juce::StringArray* report = nullptr);

    /** The same from SoundFont bytes already in memory. [any] */
    static bool buildFromMemory (const void* soundFontData, size_t size, juce::MemoryBlock& kitFile,
                                 juce::String& error, juce::StringArray* report = nullptr);
};
} // namespace kittool
