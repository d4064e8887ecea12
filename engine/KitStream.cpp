#include "KitStream.h"

#include <juce_graphics/juce_graphics.h>

namespace KitStream
{
juce::int64 remaining (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    if (total < 0)
        return in.isExhausted() ? 0 : std::numeric_limits<juce::int64>::max();
    return juce::jmax ((juce::int64) 0, total - in.getPosition());
}

int readInt (juce::InputStream& in)
{
    char bytes[4];
    if (in.read (bytes, 4) != 4)
        return 0;
    return (int) juce::ByteOrder::littleEndianInt (bytes);
}

juce::String readString (juce::InputStream& in, int maxBytes)
{
    juce::MemoryOutputStream bytes;
    for (int n = 0; n < maxBytes; ++n)
    {
        char c = 0;
        if (in.read (&c, 1) != 1 || c == 0)
            break;
        bytes.writeByte (c);
    }

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getDataSize();
    if (size == 0)
        return {};

    if (isStrictUtf8 (text, size))
        return juce::String::fromUTF8 (text, size);

    juce::String result;
    for (int i = 0; i < size; ++i)
        result += (juce::juce_wchar) (juce::uint8) text[i];
    return result;
}

bool isStrictUtf8 (const char* text, int numBytes)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (text);
    for (int i = 0; i < numBytes;)
    {
        const auto c = p[i];
        int extra = 0;
        juce::uint32 code = 0, minimum = 0;
        if (c == 0) return false;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07u; minimum = 0x10000; }
        else return false;
        if (i + extra >= numBytes)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3fu);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

juce::MemoryBlock readBlock (juce::InputStream& in, int numBytes)
{
    juce::MemoryBlock block;
    if (numBytes <= 0)
        return block;

    const auto wanted = (size_t) juce::jmin ((juce::int64) numBytes, remaining (in));
    block.setSize (wanted);
    const auto got = in.read (block.getData(), (int) wanted);
    block.setSize ((size_t) juce::jmax (0, got));
    return block;
}

void skip (juce::InputStream& in, juce::int64 numBytes)
{
    if (numBytes > 0)
        in.setPosition (in.getPosition() + juce::jmin (numBytes, remaining (in)));
}

juce::MemoryBlock inflate (const void* data, size_t size, size_t maxBytes, bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    auto refuse = [tooLarge]
    {
        if (tooLarge != nullptr)
            *tooLarge = true;
        return juce::MemoryBlock();
    };

    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock out;
    size_t used = 0;
    for (;;)
    {
        // Grown in steps, so a bomb is stopped at the limit, never far beyond it.
        if (out.getSize() - used < 65536)
        {
            if (used >= maxBytes + 1)
                return refuse();
            out.setSize (juce::jmin (maxBytes + 1, juce::jmax (used + 65536, used + used / 4)), false);
        }
        const auto room = (int) juce::jmin ((size_t) 65536, out.getSize() - used);
        const auto n = inflater.read (static_cast<char*> (out.getData()) + used, room);
        if (n <= 0)
            break;
        used += (size_t) n;
        if (used > maxBytes)
            return refuse();
    }
    out.setSize (used);
    return out;
}

namespace
{
constexpr int maxPictureSide = 4096;

juce::uint32 be32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }

/** A small, strict PNG reader of our own: kit pictures come from files anyone can
    write, and the system's PNG library must never see a damaged one. Non-interlaced
    images of every colour type and bit depth are read; anything else gives no image. */
juce::Image decodePng (const juce::uint8* d, size_t n, juce::int64* pixelBudget)
{
    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (n < 8 || std::memcmp (d, signature, 8) != 0)
        return {};

    juce::uint32 width = 0, height = 0;
    int depth = 0, colourType = -1;
    juce::MemoryBlock palette, transparency, compressed;
    bool sawHeader = false;

    for (size_t pos = 8; pos + 12 <= n;)
    {
        const auto length = be32 (d + pos);
        if (length > n - pos - 12)
            return {};
        const auto* type = d + pos + 4;
        const auto* data = d + pos + 8;

        if (std::memcmp (type, "IHDR", 4) == 0 && length >= 13)
        {
            width = be32 (data);
            height = be32 (data + 4);
            depth = data[8];
            colourType = data[9];
            if (data[10] != 0 || data[11] != 0 || data[12] != 0)
                return {}; // unknown compression or filter method, or interlaced
            sawHeader = true;
        }
        else if (std::memcmp (type, "PLTE", 4) == 0)
            palette.replaceAll (data, length);
        else if (std::memcmp (type, "tRNS", 4) == 0)
            transparency.replaceAll (data, length);
        else if (std::memcmp (type, "IDAT", 4) == 0)
            compressed.append (data, length);
        else if (std::memcmp (type, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }

    if (! sawHeader || width == 0 || height == 0 || width > maxPictureSide || height > maxPictureSide)
        return {};
    const auto pixels = (juce::int64) width * (juce::int64) height;
    if (pixelBudget != nullptr && pixels > *pixelBudget)
        return {};

    int channels = 0;
    switch (colourType)
    {
        case 0: channels = 1; if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return {}; break;
        case 2: channels = 3; if (depth != 8 && depth != 16) return {}; break;
        case 3: channels = 1; if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return {}; break;
        case 4: channels = 2; if (depth != 8 && depth != 16) return {}; break;
        case 6: channels = 4; if (depth != 8 && depth != 16) return {}; break;
        default: return {};
    }
    if (colourType == 3 && (palette.getSize() < 3 || palette.getSize() % 3 != 0))
        return {};

    const size_t bitsPerPixel = (size_t) channels * (size_t) depth;
    const size_t rowBytes = ((size_t) width * bitsPerPixel + 7) / 8;
    const size_t pixelBytes = juce::jmax ((size_t) 1, bitsPerPixel / 8);
    const size_t expected = (rowBytes + 1) * height;

    juce::MemoryBlock raw (expected + 1);
    {
        juce::MemoryInputStream in (compressed, false);
        juce::GZIPDecompressorInputStream inflater (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
        size_t got = 0;
        while (got < expected + 1)
        {
            const int r = inflater.read (static_cast<char*> (raw.getData()) + got, (int) juce::jmin ((size_t) 65536, expected + 1 - got));
            if (r <= 0)
                break;
            got += (size_t) r;
        }
        if (got != expected)
            return {};
    }

    // Undo the row filters in place.
    auto* bytes = static_cast<juce::uint8*> (raw.getData());
    for (juce::uint32 y = 0; y < height; ++y)
    {
        auto* row = bytes + y * (rowBytes + 1);
        const auto filter = row[0];
        auto* cur = row + 1;
        const auto* prev = y > 0 ? bytes + (y - 1) * (rowBytes + 1) + 1 : nullptr;
        for (size_t i = 0; i < rowBytes; ++i)
        {
            const int a = i >= pixelBytes ? cur[i - pixelBytes] : 0;
            const int b = prev != nullptr ? prev[i] : 0;
            const int c = (prev != nullptr && i >= pixelBytes) ? prev[i - pixelBytes] : 0;
            int predictor = 0;
            switch (filter)
            {
                case 0: predictor = 0; break;
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                case 3: predictor = (a + b) / 2; break;
                case 4:
                {
                    const int p = a + b - c, pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
                    predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: return {};
            }
            cur[i] = (juce::uint8) (cur[i] + predictor);
        }
    }

    auto sample = [&] (const juce::uint8* row, juce::uint32 x, int channel) -> int
    {
        // Every sample scaled to 8 bits.
        if (depth == 8)  return row[(size_t) x * (size_t) channels + (size_t) channel];
        if (depth == 16) return row[((size_t) x * (size_t) channels + (size_t) channel) * 2];
        const size_t bit = (size_t) x * (size_t) depth;
        const int v = (row[bit / 8] >> (8 - depth - (int) (bit % 8))) & ((1 << depth) - 1);
        return colourType == 3 ? v : v * 255 / ((1 << depth) - 1);
    };

    const auto* pal = static_cast<const juce::uint8*> (palette.getData());
    const auto* trns = static_cast<const juce::uint8*> (transparency.getData());
    const int paletteSize = (int) palette.getSize() / 3;

    juce::Image image (juce::Image::ARGB, (int) width, (int) height, true);
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (juce::uint32 y = 0; y < height; ++y)
    {
        const auto* row = bytes + y * (rowBytes + 1) + 1;
        for (juce::uint32 x = 0; x < width; ++x)
        {
            juce::uint8 r = 0, g = 0, b = 0, alpha = 255;
            switch (colourType)
            {
                case 0: r = g = b = (juce::uint8) sample (row, x, 0); break;
                case 2: r = (juce::uint8) sample (row, x, 0); g = (juce::uint8) sample (row, x, 1); b = (juce::uint8) sample (row, x, 2); break;
                case 3:
                {
                    const int index = sample (row, x, 0);
                    if (index < paletteSize)
                    {
                        r = pal[index * 3]; g = pal[index * 3 + 1]; b = pal[index * 3 + 2];
                        if (index < (int) transparency.getSize())
                            alpha = trns[index];
                    }
                    break;
                }
                case 4: r = g = b = (juce::uint8) sample (row, x, 0); alpha = (juce::uint8) sample (row, x, 1); break;
                case 6:
                    r = (juce::uint8) sample (row, x, 0); g = (juce::uint8) sample (row, x, 1);
                    b = (juce::uint8) sample (row, x, 2); alpha = (juce::uint8) sample (row, x, 3);
                    break;
                default: break;
            }
            out.setPixelColour ((int) x, (int) y, juce::Colour (r, g, b, alpha));
        }
    }
    if (pixelBudget != nullptr)
        *pixelBudget -= pixels;
    return image;
}
} // namespace

juce::Image decodeImage (const void* data, size_t size, juce::int64* pixelBudget)
{
    const auto* d = static_cast<const juce::uint8*> (data);
    if (d == nullptr || size == 0)
        return {};

    if (size >= 8 && d[0] == 0x89 && d[1] == 'P')
        return decodePng (d, size, pixelBudget);

    // Other formats would reach system decoders that do not survive damaged input.
    return {};
}
} // namespace KitStream
