#include "KitFileBuilder.h"
#include "engine/KitStream.h"

#include <gtest/gtest.h>

namespace
{
/** A PNG built by hand: rows already filtered (each starts with its filter byte). */
juce::MemoryBlock png (int w, int h, int depth, int colourType, const std::vector<juce::uint8>& filteredRows,
                       const std::vector<juce::uint8>& palette = {}, const std::vector<juce::uint8>& trns = {})
{
    auto block = [] (const std::vector<juce::uint8>& v) { return juce::MemoryBlock (v.data(), v.size()); };
    return vantrel::test::KitFileBuilder::handMadePng (w, h, depth, colourType, block (filteredRows), block (palette),
                                                       block (trns));
}

juce::Image decode (const juce::MemoryBlock& b) { return KitStream::decodeImage (b.getData(), b.getSize()); }
} // namespace

TEST (PngDecode, MatchesTheFrameworkOnItsOwnPngs)
{
    juce::Random r (4);
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        juce::Image src (format, 37, 23, true);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                src.setPixelAt (x, y, juce::Colour ((juce::uint8) r.nextInt (256), (juce::uint8) r.nextInt (256),
                                                    (juce::uint8) r.nextInt (256), format == juce::Image::ARGB ? (juce::uint8) 255 : (juce::uint8) 255));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (src, out);
        const auto bytes = out.getMemoryBlock();
        const auto mine = decode (bytes);
        const auto theirs = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (mine.isValid());
        ASSERT_EQ (mine.getWidth(), 37);
        ASSERT_EQ (mine.getHeight(), 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ (mine.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << "," << y;
    }
}

TEST (PngDecode, EveryFilterAndColourType)
{
    // 2x2 RGB, rows with Sub and Paeth filters: pixels (10,20,30) (40,50,60) / (70,80,90) (100,110,120).
    const std::vector<juce::uint8> rgbRows {
        1, 10, 20, 30, 30, 30, 30,              // Sub: second pixel stored as difference
        4, 60, 60, 60, 30, 30, 30 };            // Paeth: a=left, b=up, c=up-left
    auto rgb = decode (png (2, 2, 8, 2, rgbRows));
    ASSERT_TRUE (rgb.isValid());
    EXPECT_EQ (rgb.getPixelAt (0, 0), juce::Colour (10, 20, 30));
    EXPECT_EQ (rgb.getPixelAt (1, 0), juce::Colour (40, 50, 60));
    EXPECT_EQ (rgb.getPixelAt (0, 1), juce::Colour (70, 80, 90));
    EXPECT_EQ (rgb.getPixelAt (1, 1), juce::Colour (100, 110, 120));

    // Palette, 2 bits a pixel, with transparency on entry 1; Up and Average filters.
    const std::vector<juce::uint8> palette { 255, 0, 0, 0, 255, 0, 0, 0, 255 };
    const std::vector<juce::uint8> palRows { 0, 0b00011000, 2, 0b10000000 }; // row 1 adds row 0
    auto pal = decode (png (3, 2, 2, 3, palRows, palette, { 255, 0 }));
    ASSERT_TRUE (pal.isValid());
    EXPECT_EQ (pal.getPixelAt (0, 0), juce::Colour (255, 0, 0));
    EXPECT_EQ (pal.getPixelAt (1, 0).getAlpha(), 0);          // entry 1 is transparent
    EXPECT_EQ (pal.getPixelAt (2, 0), juce::Colour (0, 0, 255));
    EXPECT_EQ (pal.getPixelAt (0, 1), juce::Colour (0, 0, 255)); // 0b10 + 0b00

    // 16-bit grey with alpha, Average filter on the first row (only the left neighbour counts).
    const std::vector<juce::uint8> gaRows { 3, 0x80, 0x00, 0xff, 0xff, 0x40, 0x00, 0x00, 0x00 };
    auto ga = decode (png (2, 1, 16, 4, gaRows));
    ASSERT_TRUE (ga.isValid());
    EXPECT_EQ (ga.getPixelAt (0, 0).getRed(), 0x80);
    EXPECT_EQ (ga.getPixelAt (0, 0).getAlpha(), 0xff);
    EXPECT_EQ (ga.getPixelAt (1, 0).getAlpha(), 0x7f); // 0x00 + (0xff + 0) / 2

    // 1-bit grey: 1 is white.
    auto bits = decode (png (3, 1, 1, 0, { 0, 0b10100000 }));
    ASSERT_TRUE (bits.isValid());
    EXPECT_EQ (bits.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (bits.getPixelAt (1, 0), juce::Colours::black);
}

TEST (PngDecode, DamagedPicturesGiveNoImage)
{
    const std::vector<juce::uint8> rows { 0, 1, 2, 3 };
    auto good = png (1, 1, 8, 2, rows);
    ASSERT_TRUE (decode (good).isValid());

    std::vector<juce::MemoryBlock> bad {
        png (1, 1, 8, 2, { 0, 1, 2 }),                // too little pixel data
        png (1, 1, 8, 2, { 0, 1, 2, 3, 4 }),          // too much
        png (1, 1, 8, 2, { 9, 1, 2, 3 }),             // unknown filter
        png (1, 1, 7, 2, rows),                       // impossible depth
        png (1, 1, 8, 5, rows),                       // unknown colour type
        png (0, 1, 8, 2, rows),                       // empty
        png (100000, 100000, 8, 2, rows),             // absurd size
        png (1, 1, 8, 3, { 0, 0 }),                   // palette image without a palette
        juce::MemoryBlock ("\xff\xd8\xff\xe0", 4),    // JPEG is not taken
        juce::MemoryBlock ("GIF89a\x01\x00\x01\x00", 10),
        juce::MemoryBlock(),
    };
    for (size_t cut = 1; cut < good.getSize() - 12; cut += 3) // the last 12 bytes are the end marker
        bad.push_back (juce::MemoryBlock (good.getData(), cut));
    juce::Random r (8);
    for (int i = 0; i < 200; ++i)
    {
        auto damaged = good;
        damaged[(size_t) r.nextInt ((int) damaged.getSize())] = (char) r.nextInt (256);
        decode (damaged); // anything but a crash
    }
    for (const auto& b : bad)
        EXPECT_FALSE (decode (b).isValid());
}
