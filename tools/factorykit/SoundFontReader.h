// Reads the recorded hits of a drum SoundFont (SF2): one key of the first preset,
// one mono 16-bit recording per velocity zone.
#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace kittool
{
class SoundFontReader
{
public:
    /** One recorded hit: the zone's sample, with the low end of its velocity range. */
    struct Hit
    {
        juce::String name;
        int velocityLow = 0;
        std::vector<int16_t> frames;
    };

    /** Reads and checks the whole file; false with a message when it is no usable SF2. [any] */
    bool load (const juce::File& file, juce::String& error);

    /** Reads from memory; same checks as load. [any] */
    bool loadFromMemory (const void* data, size_t size, juce::String& error);

    /** The hits the first preset plays on this key, softest first. Empty when none. [any]
        Fails (empty, with a message) when a zone is not 44.1 kHz mono or carries an attenuation,
        since the kit keeps the levels recorded into the samples. */
    std::vector<Hit> getHits (int key, juce::String& error) const;

private:
    struct Generator { uint16_t op; uint16_t amount; };
    struct Bag { uint16_t firstGenerator; };
    struct SampleHeader { juce::String name; uint32_t start, end, sampleRate; uint16_t type; };

    juce::MemoryBlock fileData;
    const uint8_t* sampleData = nullptr;   // the "smpl" chunk: int16 little-endian
    size_t sampleCount = 0;

    std::vector<Bag> presetBags, instrumentBags;
    std::vector<Generator> presetGenerators, instrumentGenerators;
    std::vector<uint16_t> presetFirstBag, instrumentFirstBag;   // one per header, terminal record included
    std::vector<SampleHeader> samples;

    bool parse (juce::String& error);
    static bool keyInRange (uint16_t rangeAmount, int key) noexcept;
};
} // namespace kittool
