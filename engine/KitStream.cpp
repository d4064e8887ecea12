/*
 * Bounded readers and decoders for kit data read through a juce::InputStream. remaining() bounds
 * both readBlock and skip, so neither allocates for nor seeks past bytes the stream lacks.
 * readString collects bytes up to a zero and checks them with isStrictUtf8 before any UTF-8
 * decoding. inflate grows its output in steps up to a byte limit. decodeImage passes only PNG data
 * on to PngDecoder.
 */
#include "KitStream.h"
#include "PngDecoder.h"

#include <juce_graphics/juce_graphics.h>

namespace KitStream
{
juce::int64 remaining (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    // An unknown length (negative) leaves only isExhausted to go by: 0 once exhausted, otherwise
    // unbounded, so callers read until the stream stops.
    if (total < 0)
        return in.isExhausted() ? 0 : std::numeric_limits<juce::int64>::max();
    return juce::jmax ((juce::int64) 0, total - in.getPosition());
}

int readInt (juce::InputStream& in)
{
    char bytes[4];
    // A short read gives 0 rather than a partly filled value.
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
        // Stops at a zero byte or the end of the data; the zero is not stored.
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

    // Fallback: each byte becomes the code point of the same value, so a lone 0xE9 becomes U+00E9.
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
        // The lead byte sets the continuation count; for C3 A9, code starts at 3 and becomes (3 <<
        // 6) | 0x29 = 0xE9, above the 0x80 minimum.
        if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07u; minimum = 0x10000; }
        else return false;
        // Every continuation byte must lie before numBytes.
        if (i + extra >= numBytes)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3fu);
        }
        // Overlong forms decode below their minimum, so C0 80 gives 0, under 0x80, and is refused.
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

    // Clamped to what remains, so asking for 1 GB with 10 bytes left allocates 10.
    const auto wanted = (size_t) juce::jmin ((juce::int64) numBytes, remaining (in));
    block.setSize (wanted);
    const auto got = in.read (block.getData(), (int) wanted);
    // A short read shrinks the block, and a failed (negative) read empties it.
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
            // Capacity stops at maxBytes + 1, so a stream that yields one byte more than allowed
            // is still caught.
            if (used >= maxBytes + 1)
                return refuse();
            // Grows by 64 KB or a quarter, whichever is more: at 1 MB used, the next size is 1.25
            // MB.
            out.setSize (juce::jmin (maxBytes + 1, juce::jmax (used + 65536, used + used / 4)), false);
        }
        const auto room = (int) juce::jmin ((size_t) 65536, out.getSize() - used);
        const auto n = inflater.read (static_cast<char*> (out.getData()) + used, room);
        // End of stream or damage: what was decoded so far is kept.
        if (n <= 0)
            break;
        used += (size_t) n;
        if (used > maxBytes)
            return refuse();
    }
    out.setSize (used);
    return out;
}

juce::Image decodeImage (const void* data, size_t size, juce::int64* pixelBudget)
{
    const auto* d = static_cast<const juce::uint8*> (data);
    if (d == nullptr || size == 0)
        return {};

    // Only data starting with PNG's leading signature bytes is decoded.
    if (size >= 8 && d[0] == 0x89 && d[1] == 'P')
        return PngDecoder::decode (d, size, pixelBudget);

    // Other formats would reach system decoders that do not survive damaged input.
    return {};
}
} // namespace KitStream
