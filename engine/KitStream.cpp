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

    if (juce::CharPointer_UTF8::isValidString (text, size))
        return juce::String::fromUTF8 (text, size);

    juce::String result;
    for (int i = 0; i < size; ++i)
        result += (juce::juce_wchar) (juce::uint8) text[i];
    return result;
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

juce::MemoryBlock inflate (const void* data, size_t size)
{
    // A kit decompresses to tens of megabytes; anything past this cap is not a kit.
    constexpr size_t maxInflatedBytes = (size_t) 1 << 30;

    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream out;
    juce::HeapBlock<char> chunk (65536);
    while (out.getDataSize() < maxInflatedBytes)
    {
        const auto n = inflater.read (chunk.get(), 65536);
        if (n <= 0)
            break;
        out.write (chunk.get(), (size_t) n);
    }
    return out.getMemoryBlock();
}

namespace
{
constexpr int maxPictureSide = 4096;

bool dimensionsAcceptable (juce::int64 w, juce::int64 h)
{
    return w > 0 && h > 0 && w <= maxPictureSide && h <= maxPictureSide;
}

juce::uint32 be32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }
int be16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
int le16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }

/** Reads the picture's declared size from its header so a hostile header cannot
    make the decoder allocate gigabytes. Unknown formats are refused. */
bool headerLooksSafe (const juce::uint8* d, size_t n)
{
    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (n >= 24 && std::memcmp (d, png, 8) == 0)
        return dimensionsAcceptable (be32 (d + 16), be32 (d + 20));

    if (n >= 10 && std::memcmp (d, "GIF8", 4) == 0)
        return dimensionsAcceptable (le16 (d + 6), le16 (d + 8));

    if (n >= 4 && d[0] == 0xff && d[1] == 0xd8)
    {
        // Walk the JPEG markers to the first start-of-frame.
        size_t i = 2;
        while (i + 9 < n)
        {
            if (d[i] != 0xff) return false;
            const auto marker = d[i + 1];
            if (marker == 0xff) { ++i; continue; }
            const auto len = (size_t) be16 (d + i + 2);
            const bool isSof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (isSof)
                return dimensionsAcceptable (be16 (d + i + 7), be16 (d + i + 5));
            if (len < 2) return false;
            i += 2 + len;
        }
        return false;
    }
    return false;
}
} // namespace

juce::Image decodeImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || ! headerLooksSafe (static_cast<const juce::uint8*> (data), size))
        return {};
    return juce::ImageFileFormat::loadFrom (data, size);
}
} // namespace KitStream
