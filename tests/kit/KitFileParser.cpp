/*
 * Reads a kit file for the tests. inflateZlib expands exactly one zlib stream, and parseKitFile
 * walks the inflated body with a bounds-checked Cursor. The body is a magic int, two strings, a
 * record count and size-prefixed records. A record that opens with -100 holds several
 * size-prefixed articulation blocks; any other record is one articulation. Each record and each
 * block gets its own sub-cursor, so a wrong size cannot read into its neighbour, and every level
 * must be consumed to its last byte. The first failure, with its cursor offset, becomes the error
 * text.
 */
#include "KitFileParser.h"

#include <zlib.h>

namespace kittest
{
namespace
{
// Reads little-endian int32s, NUL-terminated strings and raw blocks. A read that fails sets
// failed, but later reads still run while bytes remain, so callers test failed before trusting a
// value.
class Cursor
{
public:
    Cursor (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool failed = false;
    std::string failure;

    // pos only moves after a bounds check, so it never passes size and this subtraction cannot
    // wrap.
    size_t remaining() const { return size - pos; }
    size_t position() const { return pos; }

    void fail (const std::string& why)
    {
        // Only the first message is kept, so the error names the earliest problem and not a later
        // one it caused.
        if (! failed)
            failure = why + " at body offset " + std::to_string (pos);
        failed = true;
    }

    int32_t int32()
    {
        if (remaining() < 4)
        {
            fail ("int32 past the end");
            return 0;
        }
        // Bytes are assembled low byte first, so 2a 00 00 00 gives 42. The cast to int32_t turns
        // values with the top bit set into negatives, which is how the -200 and -100 markers can
        // match.
        const uint32_t v = (uint32_t) data[pos] | ((uint32_t) data[pos + 1] << 8)
                         | ((uint32_t) data[pos + 2] << 16) | ((uint32_t) data[pos + 3] << 24);
        pos += 4;
        return (int32_t) v;
    }

    std::string string()
    {
        std::string s;
        // An empty string is a single NUL. Without a terminator, the bytes read so far are
        // returned and the cursor is marked failed.
        while (pos < size && data[pos] != 0)
            s.push_back ((char) data[pos++]);
        if (pos >= size)
            fail ("unterminated string");
        else
            ++pos;
        return s;
    }

    /** A cursor over the next n bytes; this one moves past them. */
    Cursor sub (size_t n)
    {
        // On an overrun this cursor records the failure and does not advance. The inner cursor is
        // then empty and already failed, so parsing inside it stops at its first check.
        const uint8_t* p = bytes (n);
        Cursor inner (p, p != nullptr ? n : 0);
        inner.failed = p == nullptr;
        return inner;
    }

    const uint8_t* bytes (size_t n)
    {
        // The test is done in size_t against the bytes left, so a huge n cannot overflow the
        // comparison.
        if (n > remaining())
        {
            fail ("block of " + std::to_string (n) + " bytes past the end");
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Layout: image size, image bytes, name, kit name, note, a third string, a sample count from 0 to
// 64, then each sample as channels, frames and channel-major 16-bit frames. Returns whether the
// cursor is still unfailed.
bool parseArticulation (Cursor& c, KitArticulation& a)
{
    const int32_t imageSize = c.int32();
    if (imageSize < 0)
    {
        c.fail ("negative image size");
        return false;
    }
    // On an overrun bytes returns null and the image stays empty; the failure is already recorded.
    if (const uint8_t* p = c.bytes ((size_t) imageSize))
        a.image.assign (p, p + imageSize);
    a.name = c.string();
    a.kitName = c.string();
    a.note = c.int32();
    a.third = c.string();
    const int32_t count = c.int32();
    if (count < 0 || count > 64)
    {
        c.fail ("sample count " + std::to_string (count));
        return false;
    }
    for (int i = 0; i < count && ! c.failed; ++i)
    {
        KitSample s;
        s.channels = c.int32();
        s.frames = c.int32();
        // This check runs before any channel is read, so the c.bytes calls below cannot return
        // null. The product is taken in size_t: 2 channels of 44100 frames need 176400 bytes.
        if (s.channels < 1 || s.channels > 8 || s.frames < 1 || (size_t) s.frames * 2 * (size_t) s.channels > c.remaining())
        {
            c.fail ("sample with " + std::to_string (s.channels) + " channels of " + std::to_string (s.frames) + " frames");
            return false;
        }
        for (int ch = 0; ch < s.channels; ++ch)
        {
            const uint8_t* p = c.bytes ((size_t) s.frames * 2);
            std::vector<int16_t> v ((size_t) s.frames);
            for (size_t f = 0; f < v.size(); ++f)
                v[f] = (int16_t) (uint16_t) (p[2 * f] | (p[2 * f + 1] << 8));
            s.data.push_back (std::move (v));
        }
        a.samples.push_back (std::move (s));
    }
    return ! c.failed;
}
} // namespace

// Output is gathered in 1 MiB rounds until inflate stops returning Z_OK. Only Z_STREAM_END with no
// input left over counts as success, so a cut stream and bytes appended after it are both
// rejected.
bool inflateZlib (const void* data, size_t size, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    z_stream zs {};
    if (inflateInit (&zs) != Z_OK)   // zlib format: header and Adler-32 are checked
    {
        error = "inflateInit failed";
        return false;
    }
    zs.next_in = (Bytef*) data;
    zs.avail_in = (uInt) size;

    std::vector<uint8_t> chunk (1 << 20);
    int result = Z_OK;
    while (result == Z_OK)
    {
        zs.next_out = chunk.data();
        zs.avail_out = (uInt) chunk.size();
        result = inflate (&zs, Z_NO_FLUSH);
        // chunk.size() - avail_out is the number of bytes this round produced.
        out.insert (out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
        // A cut stream ends here with Z_BUF_ERROR once all input is used; the Z_STREAM_END check
        // below reports it.
        if (result == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    // avail_in is read before inflateEnd. After Z_STREAM_END it counts the bytes beyond the
    // stream's end.
    const size_t trailing = zs.avail_in;
    inflateEnd (&zs);

    if (result != Z_STREAM_END)
    {
        error = "not a complete zlib stream (inflate returned " + std::to_string (result) + ")";
        return false;
    }
    if (trailing != 0)
    {
        error = std::to_string (trailing) + " bytes after the zlib stream";
        return false;
    }
    return true;
}

bool parseKitFile (const void* data, size_t size, ParsedKit& kit, std::string& error)
{
    std::vector<uint8_t> body;
    if (! inflateZlib (data, size, body, error))
        return false;
    // kit is reset only after a successful inflate. A stream that fails to inflate leaves the
    // caller's kit as it was.
    kit = {};
    kit.bodySize = body.size();

    Cursor c (body.data(), body.size());
    if (c.int32() != -200)
    {
        error = "wrong magic";
        return false;
    }
    kit.name = c.string();
    kit.second = c.string();
    const int32_t recordCount = c.int32();
    if (recordCount < 0 || recordCount > 1000)
    {
        error = "record count " + std::to_string (recordCount);
        return false;
    }

    for (int r = 0; r < recordCount && ! c.failed; ++r)
    {
        const int32_t recordSize = c.int32();
        // The size is checked here, so the sub call below cannot overrun.
        if (recordSize < 0 || (size_t) recordSize > c.remaining())
        {
            c.fail ("record size " + std::to_string (recordSize));
            break;
        }
        Cursor rc = c.sub ((size_t) recordSize);

        KitRecord record;
        // The marker is read from a copy. A single-articulation record starts with its image size,
        // which must not be consumed; only on -100 does the advanced copy replace rc.
        Cursor peek = rc;
        if (peek.int32() == -100)
        {
            record.multi = true;
            rc = peek;
            const int32_t count = rc.int32();
            if (count < 1 || count > 16)
                rc.fail ("articulation count " + std::to_string (count));
            for (int a = 0; a < count && ! rc.failed; ++a)
            {
                const int32_t blockSize = rc.int32();
                if (blockSize < 0 || (size_t) blockSize > rc.remaining())
                {
                    rc.fail ("block size " + std::to_string (blockSize));
                    break;
                }
                Cursor bc = rc.sub ((size_t) blockSize);
                KitArticulation art;
                // A block that parses but leaves bytes over still fails: each block must hold
                // exactly one articulation.
                if (parseArticulation (bc, art) && bc.remaining() != 0)
                    bc.fail (std::to_string (bc.remaining()) + " unused bytes in an articulation block");
                if (bc.failed)
                    rc.fail ("block " + std::to_string (a) + ": " + bc.failure);
                // Partly parsed articulations and records are still appended, but the function
                // then returns false.
                record.articulations.push_back (std::move (art));
            }
        }
        else
        {
            KitArticulation art;
            parseArticulation (rc, art);
            record.articulations.push_back (std::move (art));
        }
        if (! rc.failed && rc.remaining() != 0)
            rc.fail (std::to_string (rc.remaining()) + " unused bytes in the record");
        if (rc.failed)
            c.fail ("record " + std::to_string (r) + ": " + rc.failure);
        kit.records.push_back (std::move (record));
    }

    // Bytes after the declared records make the whole file fail.
    if (! c.failed && c.remaining() != 0)
        c.fail (std::to_string (c.remaining()) + " bytes after the last record");
    if (c.failed)
    {
        error = c.failure;
        return false;
    }
    return true;
}
} // namespace kittest
