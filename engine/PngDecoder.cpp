/*
 * Decodes a PNG held in memory into an ARGB juce::Image, or returns an invalid image when anything
 * is refused. decode walks the chunks to collect the header, palette, transparency and compressed
 * data. It then checks the size and the colour type and bit depth pair, and inflates the zlib
 * stream to exactly the expected byte count. Next it undoes each row's filter in place and
 * converts every pixel to 8-bit ARGB. An optional pixel budget is checked before decoding and is
 * reduced only when an image is returned.
 */
#include "PngDecoder.h"

#include <cstring>

namespace PngDecoder
{
namespace
{
// Reads a big-endian 32-bit value, the order in which PNG stores chunk lengths and header sizes.
juce::uint32 be32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }
} // namespace

// pixelBudget, when given, caps width*height: a 100x50 image needs at least 5000 left and leaves
// the budget 5000 lower.
juce::Image decode (const juce::uint8* d, size_t n, juce::int64* pixelBudget)
{
    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (d == nullptr || n < 8 || std::memcmp (d, signature, 8) != 0)
        return {};

    juce::uint32 width = 0, height = 0;
    int depth = 0, colourType = -1;
    juce::MemoryBlock palette, transparency, compressed;
    bool sawHeader = false;

    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte trailer, hence the 12
    // bytes beyond length; chunks of other types are skipped.
    for (size_t pos = 8; pos + 12 <= n;)
    {
        const auto length = be32 (d + pos);
        // Written as a subtraction from n so a huge length cannot wrap pos around; a chunk running
        // past the end refuses the whole file.
        if (length > n - pos - 12)
            return {};
        const auto* type = d + pos + 4;
        const auto* data = d + pos + 8;

        // A later IHDR overwrites an earlier one, while the data of every IDAT chunk is
        // concatenated in file order.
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

    // The size limits come before the budget check and before any allocation, so nothing is
    // allocated for a refused image.
    if (! sawHeader || width == 0 || height == 0 || width > maxSide || height > maxSide)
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

    // Example: colour type 2 at depth 8 gives 24 bits per pixel, so a 10-pixel row is 30 bytes and
    // takes 31 with its filter byte. A 1-bit grey row of 10 pixels needs 2 bytes. pixelBytes, at
    // least 1, is the left-neighbour distance the filters use.
    const size_t bitsPerPixel = (size_t) channels * (size_t) depth;
    const size_t rowBytes = ((size_t) width * bitsPerPixel + 7) / 8;
    const size_t pixelBytes = juce::jmax ((size_t) 1, bitsPerPixel / 8);
    const size_t expected = (rowBytes + 1) * height;

    // One byte beyond expected is read so that a stream inflating to more than expected is seen:
    // got then reaches expected+1 and the image is refused, as is a short stream.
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
        // The first row has no row above it, so b and c count as 0.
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
                // Integer division floors the average of the left and upper bytes.
                case 3: predictor = (a + b) / 2; break;
                case 4:
                {
                    // Picks whichever of left, above and upper-left is closest to a+b-c,
                    // preferring left and then above on ties.
                    const int p = a + b - c, pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
                    predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                // A filter type other than 0 to 4 refuses the whole image.
                default: return {};
            }
            // The uint8 cast wraps the sum modulo 256, which undoes the stored differences.
            cur[i] = (juce::uint8) (cur[i] + predictor);
        }
    }

    // 16-bit samples keep only their high byte. Depths below 8 are read from the high bits first
    // and scaled to 0..255 (a 2-bit value of 3 becomes 255), except palette indices, which stay
    // raw.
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
                    // An index past the palette leaves the pixel opaque black; a tRNS entry, when
                    // present for the index, sets its alpha.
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
    // The budget is charged only for an image that is actually returned.
    if (pixelBudget != nullptr)
        *pixelBudget -= pixels;
    return image;
}
} // namespace PngDecoder
