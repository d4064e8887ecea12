// A strict reader of ".drm" kit files written for the tests, independent of the engine's
// reader and of the kit tool: zlib straight from the library, every size checked, and every
// record and articulation block required to be used to its last byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kittest
{
struct KitSample
{
    int channels = 0;
    int frames = 0;
    std::vector<std::vector<int16_t>> data;   // one vector per channel
};

struct KitArticulation
{
    std::vector<uint8_t> image;
    std::string name, kitName, third;
    int note = -1;
    std::vector<KitSample> samples;
};

struct KitRecord
{
    bool multi = false;
    std::vector<KitArticulation> articulations;
};

struct ParsedKit
{
    size_t bodySize = 0;
    std::string name, second;
    std::vector<KitRecord> records;
};

/** Inflates one zlib stream. False when the data is no complete zlib stream or when bytes
    follow it. */
bool inflateZlib (const void* data, size_t size, std::vector<uint8_t>& out, std::string& error);

/** Parses a whole kit file (the zlib stream). False with a message on the first fault. */
bool parseKitFile (const void* data, size_t size, ParsedKit& kit, std::string& error);
} // namespace kittest
