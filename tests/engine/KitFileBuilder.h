// Writes ".drm" kit files for tests: a zlib stream of the kit body.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <vector>

namespace vantrel::test
{
struct TestSample
{
    int channels = 2;
    int frames = 64;
    /** Value of channel c at frame i, as a 16-bit integer. */
    std::function<int (int c, int i)> value = [] (int, int) { return 8192; };
};

struct TestArticulation
{
    juce::String name;
    juce::String kitName { "Test Kit" };
    int note = 0;
    juce::MemoryBlock image;
    std::vector<TestSample> samples;
    /** When not empty, written in place of name (lets tests store invalid UTF-8). */
    juce::MemoryBlock rawName {};
};

struct TestRecord
{
    /** One articulation: a single record; more: a multi-articulation record. */
    std::vector<TestArticulation> articulations;
    bool forceMulti = false;
    /** When not empty, the record content as it stands, in place of the articulations. */
    juce::MemoryBlock rawBytes {};
};

class KitFileBuilder
{
public:
    static void writeInt (juce::MemoryOutputStream& out, int v) { out.writeInt (v); }
    static void writeString (juce::MemoryOutputStream& out, const juce::String& s)
    {
        out.write (s.toRawUTF8(), s.getNumBytesAsUTF8());
        out.writeByte (0);
    }

    static juce::MemoryBlock articulationBytes (const TestArticulation& a)
    {
        juce::MemoryOutputStream out;
        writeInt (out, (int) a.image.getSize());
        out.write (a.image.getData(), a.image.getSize());
        if (a.rawName.getSize() > 0)
        {
            out.write (a.rawName.getData(), a.rawName.getSize());
            out.writeByte (0);
        }
        else
        {
            writeString (out, a.name);
        }
        writeString (out, a.kitName);
        writeInt (out, a.note);
        writeString (out, "");
        writeInt (out, (int) a.samples.size());
        for (const auto& s : a.samples)
        {
            writeInt (out, s.channels);
            writeInt (out, s.frames);
            for (int c = 0; c < s.channels; ++c)
                for (int i = 0; i < s.frames; ++i)
                    out.writeShort ((short) s.value (c, i));
        }
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock recordBytes (const TestRecord& r)
    {
        if (r.rawBytes.getSize() > 0)
            return r.rawBytes;
        if (r.articulations.size() == 1 && ! r.forceMulti)
            return articulationBytes (r.articulations.front());

        juce::MemoryOutputStream out;
        writeInt (out, -100);
        writeInt (out, (int) r.articulations.size());
        for (const auto& a : r.articulations)
        {
            auto block = articulationBytes (a);
            writeInt (out, (int) block.getSize());
            out.write (block.getData(), block.getSize());
        }
        return out.getMemoryBlock();
    }

    /** The uncompressed kit body. */
    static juce::MemoryBlock body (const juce::String& kitName, const std::vector<TestRecord>& records,
                                   int magic = -200)
    {
        juce::MemoryOutputStream out;
        writeInt (out, magic);
        writeString (out, kitName);
        writeString (out, "");
        writeInt (out, (int) records.size());
        for (const auto& r : records)
        {
            auto bytes = recordBytes (r);
            writeInt (out, (int) bytes.getSize());
            out.write (bytes.getData(), bytes.getSize());
        }
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock compress (const juce::MemoryBlock& raw)
    {
        juce::MemoryOutputStream result;
        {
            juce::GZIPCompressorOutputStream zip (result, 6);
            zip.write (raw.getData(), raw.getSize());
        }
        return result.getMemoryBlock();
    }

    static void write (const juce::File& file, const juce::MemoryBlock& raw)
    {
        file.getParentDirectory().createDirectory();
        const auto packed = compress (raw);
        file.replaceWithData (packed.getData(), packed.getSize());
    }

    /** Writes bytes as they are (no compression): for files that are no zlib stream. */
    static void writeRaw (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        if (bytes.getSize() == 0)
        {
            // replaceWithData deletes the file for no data; an empty file is wanted here.
            file.deleteFile();
            file.create();
            return;
        }
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    /** A PNG file of the given size, filled with one colour. */
    static juce::MemoryBlock png (int width, int height)
    {
        juce::Image picture (juce::Image::ARGB, width, height, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    /** A PNG built by hand from rows already filtered (each starting with its filter byte),
        with optional palette and transparency chunks; the CRCs are left 0 (the kit reader
        does not check them). */
    static juce::MemoryBlock handMadePng (int width, int height, int depth, int colourType,
                                          const juce::MemoryBlock& filteredRows,
                                          const juce::MemoryBlock& palette = {}, const juce::MemoryBlock& transparency = {},
                                          int compressionLevel = -1)
    {
        auto chunk = [] (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& data)
        {
            out.writeIntBigEndian ((int) data.getSize());
            out.write (type, 4);
            out.write (data.getData(), data.getSize());
            out.writeIntBigEndian (0);
        };
        juce::MemoryOutputStream out;
        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        out.write (signature, 8);
        juce::MemoryOutputStream header;
        header.writeIntBigEndian (width);
        header.writeIntBigEndian (height);
        for (int v : { depth, colourType, 0, 0, 0 })
            header.writeByte ((char) v);
        chunk (out, "IHDR", header.getMemoryBlock());
        if (! palette.isEmpty())
            chunk (out, "PLTE", palette);
        if (! transparency.isEmpty())
            chunk (out, "tRNS", transparency);
        juce::MemoryOutputStream packed;
        {
            juce::GZIPCompressorOutputStream zip (packed, compressionLevel);
            zip.write (filteredRows.getData(), filteredRows.getSize());
        }
        chunk (out, "IDAT", packed.getMemoryBlock());
        chunk (out, "IEND", {});
        return out.getMemoryBlock();
    }

    /** A drum with `count` samples of `frames` frames; sample k holds the constant (k + 1) * 1000. */
    static TestArticulation articulation (const juce::String& name, int note, int count, int frames = 4096)
    {
        TestArticulation a;
        a.name = name;
        a.note = note;
        for (int k = 0; k < count; ++k)
        {
            TestSample s;
            s.frames = frames;
            s.value = [k] (int, int) { return (k + 1) * 1000; };
            a.samples.push_back (s);
        }
        return a;
    }
};
} // namespace vantrel::test
