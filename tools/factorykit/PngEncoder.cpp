/*
 * Encodes a juce::Image as a PNG. The pixels are copied into straight RGBA rows, and each row is
 * given one filter byte chosen by trying all five filters. The filtered stream is zlib-compressed,
 * and IHDR, IDAT and IEND chunks are written after the signature. writeChunk frames each chunk
 * with its big-endian length and a CRC over type and data, computed by crc32.
 */
#include "PngEncoder.h"

#include <array>
#include <cstdlib>

namespace kittool
{
namespace
{
// PNG stores all multi-byte integers with the most significant byte first.
void writeBigEndian (juce::MemoryOutputStream& out, uint32_t v)
{
    const uint8_t b[4] = { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v };
    out.write (b, 4);
}

// A chunk is its data length, the four-letter type, the data, then a CRC over type and data only.
// The length is not covered, which is why type and data are joined into one block before the CRC
// is taken.
void writeChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
{
    writeBigEndian (out, (uint32_t) size);
    juce::MemoryBlock typeAndData (type, 4);
    typeAndData.append (data, size);
    out.write (typeAndData.getData(), typeAndData.getSize());
    writeBigEndian (out, PngEncoder::crc32 ((const uint8_t*) typeAndData.getData(), typeAndData.getSize()));
}

// Paeth predictor: returns whichever neighbour (left a, up b, upper-left c) is closest to a + b -
// c, preferring a, then b, on ties. For a = 10, b = 20, c = 15: p = 15 and the distances are 5, 5
// and 0, so c is returned.
int paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}
} // namespace

uint32_t PngEncoder::crc32 (const uint8_t* data, size_t size, uint32_t crc)
{
    // The lookup table is built once, on the first call. Inverting crc before and after lets a
    // caller continue a CRC by passing the previous result back in.
    static const auto table = []
    {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

juce::MemoryBlock PngEncoder::encode (const juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    // Four bytes per pixel; in the compressed stream each row is one filter-type byte plus stride
    // bytes.
    const size_t stride = (size_t) w * 4;

    // Straight (non-premultiplied) RGBA rows.
    std::vector<uint8_t> rows ((size_t) h * stride);
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto c = bitmap.getPixelColour (x, y);
                uint8_t* p = rows.data() + (size_t) y * stride + (size_t) x * 4;
                p[0] = c.getRed(); p[1] = c.getGreen(); p[2] = c.getBlue(); p[3] = c.getAlpha();
            }
    }

    // Each row takes the filter with the smallest sum of magnitudes (the usual heuristic),
    // ties going to the lower filter number.
    std::vector<uint8_t> filtered;
    filtered.reserve ((size_t) h * (stride + 1));
    std::vector<uint8_t> candidate (stride), best (stride);
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* row = rows.data() + (size_t) y * stride;
        // On the first row there is no row above, so b and c read as 0 and filters 2 and 4 behave
        // like the none and left filters.
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        long bestCost = -1;
        int bestFilter = 0;
        for (int f = 0; f <= 4; ++f)
        {
            long cost = 0;
            for (size_t i = 0; i < stride; ++i)
            {
                // a, b and c are the same channel of the left, upper and upper-left pixel, hence
                // the step of 4; neighbours outside the image count as 0.
                const int a = i >= 4 ? row[i - 4] : 0;
                const int b = up != nullptr ? up[i] : 0;
                const int c = (up != nullptr && i >= 4) ? up[i - 4] : 0;
                int predicted = 0;
                switch (f)
                {
                    case 1: predicted = a; break;
                    case 2: predicted = b; break;
                    case 3: predicted = (a + b) / 2; break;
                    case 4: predicted = paeth (a, b, c); break;
                    default: break;
                }
                // The difference wraps modulo 256. The cost reads the byte as signed, so 255
                // counts as 1 rather than 255, and small residuals on either side of zero both
                // count as cheap.
                candidate[i] = (uint8_t) (row[i] - predicted);
                cost += std::abs ((int) (int8_t) candidate[i]);
            }
            // Strict < keeps the earlier filter on equal cost. Swapping avoids a copy, and the old
            // best left in candidate is overwritten by the next trial.
            if (bestCost < 0 || cost < bestCost)
            {
                bestCost = cost;
                bestFilter = f;
                best.swap (candidate);
            }
        }
        filtered.push_back ((uint8_t) bestFilter);
        filtered.insert (filtered.end(), best.begin(), best.end());
    }

    // The compressor lives in its own scope and is gone before the compressed bytes are used for
    // IDAT.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9, 0);   // windowBits 0: zlib format
        zlib.write (filtered.data(), filtered.size());
        zlib.flush();
    }

    juce::MemoryOutputStream png;
    const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    png.write (signature, 8);

    juce::MemoryOutputStream header;
    // IHDR holds width, height and the five format bytes, 13 bytes in all.
    writeBigEndian (header, (uint32_t) w);
    writeBigEndian (header, (uint32_t) h);
    const uint8_t format[5] = { 8, 6, 0, 0, 0 };   // 8 bits, RGBA, deflate, adaptive filters, no interlace
    header.write (format, 5);

    writeChunk (png, "IHDR", header.getData(), header.getDataSize());
    writeChunk (png, "IDAT", compressed.getData(), compressed.getDataSize());
    writeChunk (png, "IEND", nullptr, 0);
    return png.getMemoryBlock();
}
} // namespace kittool
