/*
 * Parses an SF2 file held in memory and extracts the recordings that the first preset maps to one
 * key. load and loadFromMemory copy the bytes into fileData, reset every table and run parse.
 * parse walks the RIFF and LIST chunks, points sampleData into the copied smpl chunk, and decodes
 * the phdr, pbag, pgen, inst, ibag, igen and shdr records into vectors. getHits then reads only
 * those vectors: the preset's bag range selects an instrument, whose bag range yields the sample
 * zones. sampleData is only valid while fileData is unchanged, so each load replaces both
 * together.
 */
#include "SoundFontReader.h"

#include <algorithm>
#include <cstring>

namespace kittool
{
namespace
{
// SF2 generator operators used here.
constexpr uint16_t genInitialAttenuation = 48;
constexpr uint16_t genInstrument = 41;
constexpr uint16_t genKeyRange = 43;
constexpr uint16_t genVelRange = 44;
constexpr uint16_t genSampleID = 53;

// SF2 stores integers little-endian.
uint16_t readU16 (const uint8_t* p) noexcept { return (uint16_t) (p[0] | (p[1] << 8)); }
uint32_t readU32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
bool isTag (const uint8_t* p, const char* tag) noexcept { return std::memcmp (p, tag, 4) == 0; }

/** A chunk's content, always inside the file. */
struct Chunk
{
    const uint8_t* tag = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

/** Splits [begin, end) into RIFF chunks; false when a chunk claims more bytes than are there. */
bool splitChunks (const uint8_t* begin, const uint8_t* end, std::vector<Chunk>& out)
{
    // Each chunk is an 8-byte header (tag, then little-endian size) followed by its data, padded
    // to an even length; a chunk of size 5 advances 14 bytes.
    const uint8_t* p = begin;
    // Fewer than 8 trailing bytes are ignored rather than treated as damage.
    while (end - p >= 8)
    {
        Chunk c;
        c.tag = p;
        c.size = readU32 (p + 4);
        c.data = p + 8;
        // A size larger than what remains after the header makes the whole list invalid.
        if (c.size > (size_t) (end - c.data))
            return false;
        out.push_back (c);
        const size_t advance = 8 + c.size + (c.size & 1);
        // An odd-sized final chunk without its pad byte ends the walk without failing.
        if (advance > (size_t) (end - p))
            break;
        p += advance;
    }
    return true;
}

// Names are fixed 20-byte fields, NUL-terminated only when shorter.
juce::String fixedName (const uint8_t* p)
{
    size_t n = 0;
    while (n < 20 && p[n] != 0)
        ++n;
    return juce::String::fromUTF8 ((const char*) p, (int) n);
}
} // namespace

bool SoundFontReader::load (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    return loadFromMemory (data.getData(), data.getSize(), error);
}

bool SoundFontReader::loadFromMemory (const void* data, size_t size, juce::String& error)
{
    // Every table is cleared before parsing, so nothing from an earlier file survives, even when
    // this one fails.
    fileData.replaceAll (data, size);
    sampleData = nullptr;
    sampleCount = 0;
    presetBags.clear(); instrumentBags.clear();
    presetGenerators.clear(); instrumentGenerators.clear();
    presetFirstBag.clear(); instrumentFirstBag.clear();
    samples.clear();

    if (! parse (error))
    {
        // On failure samples is emptied, which is what getHits checks. A reader that failed to
        // load therefore reports that no SoundFont is loaded instead of reading half-built tables.
        samples.clear();
        return false;
    }
    return true;
}

bool SoundFontReader::parse (juce::String& error)
{
    auto* begin = (const uint8_t*) fileData.getData();
    auto* end = begin + fileData.getSize();

    if (fileData.getSize() < 12 || ! isTag (begin, "RIFF") || ! isTag (begin + 8, "sfbk"))
    {
        error = "not a SoundFont (RIFF sfbk) file";
        return false;
    }
    const size_t riffSize = readU32 (begin + 4);
    // riffSize counts from byte 8, so it must fit in the bytes after the first 8 and hold at least
    // the sfbk tag.
    if (riffSize < 4 || riffSize > fileData.getSize() - 8)
    {
        error = "RIFF size does not match the file";
        return false;
    }

    std::vector<Chunk> top;
    if (! splitChunks (begin + 12, begin + 8 + riffSize, top))
    {
        error = "damaged RIFF chunk list";
        return false;
    }

    std::vector<Chunk> pdta;
    for (auto& c : top)
    {
        // Only LIST chunks are looked into: their first four data bytes are the list type, and the
        // sub-chunks follow.
        if (! isTag (c.tag, "LIST") || c.size < 4)
            continue;
        std::vector<Chunk> sub;
        if (! splitChunks (c.data + 4, c.data + c.size, sub))
        {
            error = "damaged LIST chunk";
            return false;
        }
        if (isTag (c.data, "sdta"))
        {
            for (auto& s : sub)
                if (isTag (s.tag, "smpl"))
                {
                    // A later smpl chunk replaces an earlier one; samples are 16-bit, so an odd
                    // trailing byte is not counted.
                    sampleData = s.data;
                    sampleCount = s.size / 2;
                }
        }
        else if (isTag (c.data, "pdta"))
        {
            // Likewise, the last pdta list wins.
            pdta = sub;
        }
    }
    juce::ignoreUnused (end);

    if (sampleData == nullptr || pdta.empty())
    {
        error = "no sample data or no preset data";
        return false;
    }

    // Returns the first sub-chunk with the given tag.
    auto find = [&pdta] (const char* tag) -> const Chunk*
    {
        for (auto& c : pdta)
            if (isTag (c.tag, tag))
                return &c;
        return nullptr;
    };

    const Chunk* phdr = find ("phdr");
    const Chunk* pbag = find ("pbag");
    const Chunk* pgen = find ("pgen");
    const Chunk* inst = find ("inst");
    const Chunk* ibag = find ("ibag");
    const Chunk* igen = find ("igen");
    const Chunk* shdr = find ("shdr");
    if (phdr == nullptr || pbag == nullptr || pgen == nullptr || inst == nullptr
        || ibag == nullptr || igen == nullptr || shdr == nullptr)
    {
        error = "incomplete preset data";
        return false;
    }

    // Record sizes as SF2 lays them out: 38-byte preset headers with the bag index at offset 24,
    // 22-byte instrument headers with it at 20, 4-byte bags and generators, and 46-byte sample
    // headers. A trailing partial record is ignored.
    for (size_t i = 0; i + 38 <= phdr->size; i += 38)
        presetFirstBag.push_back (readU16 (phdr->data + i + 24));
    for (size_t i = 0; i + 22 <= inst->size; i += 22)
        instrumentFirstBag.push_back (readU16 (inst->data + i + 20));
    for (size_t i = 0; i + 4 <= pbag->size; i += 4)
        presetBags.push_back ({ readU16 (pbag->data + i) });
    for (size_t i = 0; i + 4 <= ibag->size; i += 4)
        instrumentBags.push_back ({ readU16 (ibag->data + i) });
    for (size_t i = 0; i + 4 <= pgen->size; i += 4)
        presetGenerators.push_back ({ readU16 (pgen->data + i), readU16 (pgen->data + i + 2) });
    for (size_t i = 0; i + 4 <= igen->size; i += 4)
        instrumentGenerators.push_back ({ readU16 (igen->data + i), readU16 (igen->data + i + 2) });
    for (size_t i = 0; i + 46 <= shdr->size; i += 46)
    {
        const uint8_t* p = shdr->data + i;
        // Fields read from each sample header: name, start, end, sample rate and type, at offsets
        // 0, 20, 24, 36 and 44.
        samples.push_back ({ fixedName (p), readU32 (p + 20), readU32 (p + 24), readU32 (p + 36), readU16 (p + 44) });
    }

    // At least two headers are needed because a preset's or instrument's zones run up to the next
    // header's first bag, with the last header as the terminal record.
    if (presetFirstBag.size() < 2 || instrumentFirstBag.size() < 2 || samples.empty())
    {
        error = "no preset, instrument or sample headers";
        return false;
    }
    return true;
}

bool SoundFontReader::keyInRange (uint16_t rangeAmount, int key) noexcept
{
    // The low byte holds the lowest key and the high byte the highest, both inclusive: 9251 (36 *
    // 256 + 35) covers keys 35 and 36.
    const int lo = rangeAmount & 0xff;
    const int hi = (rangeAmount >> 8) & 0xff;
    return key >= lo && key <= hi;
}

std::vector<SoundFontReader::Hit> SoundFontReader::getHits (int key, juce::String& error) const
{
    std::vector<Hit> hits;
    if (samples.empty())
    {
        error = "no SoundFont loaded";
        return hits;
    }

    // Generators of zone z of a bag list, or false when the indices point outside the lists.
    auto zoneGenerators = [] (const std::vector<Bag>& bags, const std::vector<Generator>& gens, size_t zone,
                              const Generator*& first, const Generator*& last)
    {
        // Zone z's generators end where zone z + 1's begin, so the next bag must exist. Indices
        // out of order or past the generator list stop the walk.
        if (zone + 1 >= bags.size())
            return false;
        const size_t a = bags[zone].firstGenerator, b = bags[zone + 1].firstGenerator;
        if (a > b || b > gens.size())
            return false;
        first = gens.data() + a;
        last = gens.data() + b;
        return true;
    };

    // First preset: find the zone that plays this key and its instrument.
    int instrument = -1;
    int presetAttenuation = 0;
    // Only the first preset is searched. The first zone whose key range holds the key and that
    // names an instrument wins; a zone without a key range counts as covering every key.
    for (size_t z = presetFirstBag[0]; z < presetFirstBag[1]; ++z)
    {
        const Generator *g, *gEnd;
        if (! zoneGenerators (presetBags, presetGenerators, z, g, gEnd))
            break;
        bool inRange = true;
        int inst = -1, atten = 0;
        for (; g != gEnd; ++g)
        {
            if (g->op == genKeyRange) inRange = keyInRange (g->amount, key);
            if (g->op == genInstrument) inst = g->amount;
            // Attenuation amounts are signed, hence the cast.
            if (g->op == genInitialAttenuation) atten = (int16_t) g->amount;
        }
        if (inRange && inst >= 0)
        {
            instrument = inst;
            presetAttenuation = atten;
            break;
        }
    }
    // The instrument also needs a following header to bound its zones.
    if (instrument < 0 || (size_t) instrument + 1 >= instrumentFirstBag.size())
    {
        error = "no instrument on key " + juce::String (key);
        return hits;
    }

    int globalAttenuation = 0;
    for (size_t z = instrumentFirstBag[(size_t) instrument]; z < instrumentFirstBag[(size_t) instrument + 1]; ++z)
    {
        const Generator *g, *gEnd;
        if (! zoneGenerators (instrumentBags, instrumentGenerators, z, g, gEnd))
            break;
        bool inRange = true;
        // Each zone starts from the attenuation of the latest zone without a sample, so a global
        // zone's value carries into the zones after it.
        int sample = -1, velocityLow = 0, atten = globalAttenuation;
        for (; g != gEnd; ++g)
        {
            if (g->op == genKeyRange) inRange = keyInRange (g->amount, key);
            if (g->op == genVelRange) velocityLow = g->amount & 0xff;
            if (g->op == genInitialAttenuation) atten = (int16_t) g->amount;
            if (g->op == genSampleID) sample = g->amount;
        }
        if (sample < 0)
        {
            globalAttenuation = atten;   // the instrument's global zone
            continue;
        }
        if (! inRange)
            continue;

        if ((size_t) sample >= samples.size())
        {
            error = "sample index out of range on key " + juce::String (key);
            return {};
        }
        const auto& h = samples[(size_t) sample];
        // Type 1 is the SF2 mono sample type; every other type is rejected.
        if (h.sampleRate != 44100 || h.type != 1)
        {
            error = h.name + ": not a 44.1 kHz mono sample";
            return {};
        }
        // The check is on the sum of instrument and preset attenuation, so only a zero total
        // passes.
        if (atten + presetAttenuation != 0)
        {
            error = h.name + ": zone carries an attenuation";
            return {};
        }
        // end is exclusive and counted in frames of the smpl chunk, which is what keeps the copy
        // below inside the data.
        if (h.start >= h.end || h.end > sampleCount)
        {
            error = h.name + ": sample bounds outside the sample data";
            return {};
        }

        Hit hit;
        hit.name = h.name;
        hit.velocityLow = velocityLow;
        hit.frames.resize (h.end - h.start);
        // Frames start at byte 2 * start of the smpl data and are read as little-endian int16.
        const uint8_t* p = sampleData + 2 * (size_t) h.start;
        for (size_t i = 0; i < hit.frames.size(); ++i)
            hit.frames[i] = (int16_t) readU16 (p + 2 * i);
        hits.push_back (std::move (hit));
    }

    // stable_sort keeps file order among zones with the same velocity low end.
    std::stable_sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.velocityLow < b.velocityLow; });
    // This message is set only when no zone matched; every earlier failure has already returned.
    if (hits.empty())
        error = "no recorded hit on key " + juce::String (key);
    return hits;
}
} // namespace kittool
