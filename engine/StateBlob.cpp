/*
 * Stores a ValueTree as its binary stream form compressed with GZIPCompressorOutputStream, and
 * restores it by inflating at most about 64 MiB and parsing the bytes with Reader rather than the
 * framework's own reader. Reader walks the stream in the layout the tags describe: a
 * null-terminated type name, a property count, then each property as a name plus a length-prefixed
 * value, then a child count and each child recursively. Any inconsistency sets a sticky failed
 * flag, and readTree then returns an invalid tree instead of a partial one. Such inconsistencies
 * include a count larger than the bytes left, nesting deeper than 32, more than 100000 items, bad
 * UTF-8, or a value overrunning its declared length.
 */
#include "StateBlob.h"
#include "KitStream.h"

namespace StateBlob
{
namespace
{
// Tags of the framework's binary var form.
enum : int { tagInt = 1, tagTrue = 2, tagFalse = 3, tagDouble = 4, tagString = 5, tagInt64 = 6, tagArray = 7,
             tagBinary = 8, tagUndefined = 9 };

// Limits the nesting of child trees and arrays, which bounds the recursion in tree() and value().
constexpr int maxDepth = 32;
// Once the inflated size reaches this, decode reads no more, so a truncated stream reaches the
// parser and normally fails there.
constexpr size_t maxInflatedBytes = (size_t) 64 << 20;
/** Nodes, properties and array elements one state may hold. A state of 128 drums has
    about 12,000; a few bytes of zlib can otherwise become millions of empty nodes. */
constexpr int maxItems = 100000;

struct Reader
{
    Reader (const void* data, size_t size) : in (data, size, false) {}

    juce::MemoryInputStream in;
    bool failed = false;
    int itemsLeft = maxItems;

    /** Counts one more node, property or element; false (and failed) past the budget. */
    bool take()
    {
        if (--itemsLeft < 0)
            failed = true;
        return ! failed;
    }

    juce::int64 left() { return in.getNumBytesRemaining(); }

    // On failure it returns 0, so the loops that use the count run no iterations.
    int count()
    {
        const int n = in.readCompressedInt();
        // Every entry takes at least one byte, so a count beyond the rest is damage.
        if (n < 0 || n > left())
            failed = true;
        return failed ? 0 : n;
    }

    // Reads up to a zero byte; running out of input before one sets failed.
    juce::String string()
    {
        juce::MemoryOutputStream bytes;
        for (;;)
        {
            char c = 0;
            if (in.read (&c, 1) != 1) { failed = true; break; }
            if (c == 0) break;
            bytes.writeByte (c);
        }
        const auto* text = static_cast<const char*> (bytes.getData());
        const int size = (int) bytes.getDataSize();
        if (size > 0 && ! KitStream::isStrictUtf8 (text, size))
            failed = true;
        return failed ? juce::String() : juce::String::fromUTF8 (text, size);
    }

    // A non-positive length yields a void var without failing. Otherwise the payload spans
    // numBytes bytes from the tag byte onward, and the stream is always moved to its end
    // afterwards, so an unknown tag is skipped whole.
    juce::var value (int depth)
    {
        const int numBytes = in.readCompressedInt();
        if (numBytes <= 0)
            return {};
        if (numBytes > left() || depth > maxDepth)
        {
            failed = true;
            return {};
        }
        const auto end = in.getPosition() + numBytes;
        juce::var result;
        switch (in.readByte())
        {
            case tagInt:      result = in.readInt(); break;
            case tagInt64:    result = in.readInt64(); break;
            case tagTrue:     result = true; break;
            case tagFalse:    result = false; break;
            case tagDouble:   result = in.readDouble(); break;
            case tagString:
            {
                juce::MemoryBlock text;
                // The payload is numBytes - 1 bytes after the tag, and the text stops at the first
                // zero within it. For example, numBytes 4 holding "ab\0" gives "ab".
                text.setSize ((size_t) (numBytes - 1));
                in.read (text.getData(), numBytes - 1);
                const auto* p = static_cast<const char*> (text.getData());
                int len = 0;
                while (len < numBytes - 1 && p[len] != 0)
                    ++len;
                if (! KitStream::isStrictUtf8 (p, len))
                    failed = true;
                else
                    result = juce::String::fromUTF8 (p, len);
                break;
            }
            case tagArray:
            {
                juce::Array<juce::var> items;
                const int n = count();
                // Each array element spends one item from the shared budget, so a huge element
                // count fails instead of building millions of voids.
                for (int i = 0; i < n && take(); ++i)
                    items.add (value (depth + 1));
                result = items;
                break;
            }
            case tagBinary:
            {
                // An empty block is left out: the framework compares empty blocks through
                // memcmp with a null pointer when such a property is set again.
                if (numBytes > 1)
                {
                    juce::MemoryBlock data ((size_t) (numBytes - 1));
                    in.read (data.getData(), numBytes - 1);
                    result = data;
                }
                break;
            }
            case tagUndefined: result = juce::var::undefined(); break;
            default: break;
        }
        // Reading past end means the content was longer than its declared length.
        if (in.getPosition() > end)
            failed = true;
        in.setPosition (end);
        return result;
    }

    juce::ValueTree tree (int depth)
    {
        // Each node costs one item before anything is read.
        if (depth > maxDepth || ! take())
        {
            failed = true;
            return {};
        }
        const auto type = string();
        if (failed || type.isEmpty())
        {
            failed = true;
            return {};
        }
        juce::ValueTree t { juce::Identifier (type) };

        const int numProperties = count();
        for (int i = 0; i < numProperties && take(); ++i)
        {
            const auto name = string();
            const auto v = value (depth + 1);
            if (failed || name.isEmpty())
            {
                failed = true;
                break;
            }
            t.setProperty (juce::Identifier (name), v, nullptr);
        }

        const int numChildren = count();
        // Stops at the first failure; the partly built tree is then discarded.
        for (int i = 0; i < numChildren && ! failed; ++i)
        {
            auto child = tree (depth + 1);
            if (! failed)
                t.appendChild (child, nullptr);
        }
        return failed ? juce::ValueTree() : t;
    }
};
} // namespace

juce::MemoryBlock encode (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zip (out, -1);
        tree.writeToStream (zip);
    }
    return out.getMemoryBlock();
}

juce::ValueTree readTree (const void* data, size_t size)
{
    // Parses uncompressed bytes; null or empty input gives an invalid tree.
    if (data == nullptr || size == 0)
        return {};
    Reader reader (data, size);
    auto tree = reader.tree (0);
    return reader.failed ? juce::ValueTree() : tree;
}

juce::ValueTree decode (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream raw;
    char chunk[16384];
    // Inflates in 16 KiB chunks and stops at end of stream, on a read error, or at the size cap.
    while (raw.getDataSize() < maxInflatedBytes)
    {
        const int n = inflater.read (chunk, (int) sizeof (chunk));
        if (n <= 0)
            break;
        raw.write (chunk, (size_t) n);
    }
    return readTree (raw.getData(), raw.getDataSize());
}
} // namespace StateBlob
