// Resource lookup by file name, the drawn icons, the typeface and the automation model.
#include "WidgetTestSupport.h"

#include "widgets/ParameterManager.h"
#include "widgets/Resources.h"
#include "widgets/include_NativeGUI.h"

#include <gtest/gtest.h>

using KelvaneGUI::Resources::BinaryRawData;
using KelvaneGUI::Resources::fetchImage;

namespace
{
struct IconCase
{
    const char* name;
    int minSide; // drawn at least 2x the largest size a view shows it
};

// Largest shown sizes: top bar 28 px, power icons 18 px, install dialog 100 px, master picture 79 px.
const IconCase icons[] = {
    { "drumicon.png", 200 },  { "cogIcon.png", 56 },       { "Mixer1.png", 158 },      { "helpIcon.png", 56 },
    { "midiicon.png", 56 },   { "mixericon.png", 56 },     { "PowerIconBlue.png", 36 }, { "PowerIconOff.png", 36 },
    { "ArrowF.png", 56 },     { "DownloadIcon.png", 56 },  { "drumtest.png", 158 },
};

/** Mean colour of the pixels at least half opaque. */
juce::Colour meanOpaqueColour (const juce::Image& image)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = data.getPixelColour (x, y); c.getAlpha() > 128)
            {
                r += c.getFloatRed();
                g += c.getFloatGreen();
                b += c.getFloatBlue();
                ++n;
            }
    if (n == 0)
        return {};
    return juce::Colour::fromFloatRGBA ((float) (r / n), (float) (g / n), (float) (b / n), 1.0f);
}
} // namespace

// Each of the thirteen embedded names (the drum kit file, eleven icons and the font) must resolve
// to a non-null pointer and a positive byte count.
TEST (Resources, TheThirteenFilesAreFoundByTheirExactNames)
{
    const char* names[] = { "70s Kit.drm",       "drumicon.png",     "cogIcon.png",   "Mixer1.png",  "helpIcon.png",
                            "midiicon.png",      "mixericon.png",    "PowerIconBlue.png", "PowerIconOff.png",
                            "ArrowF.png",        "DownloadIcon.png", "drumtest.png",  "MontserratMedium.ttf" };
    for (auto* name : names)
    {
        // BinaryRawData resolves the name when it is constructed, and the name streamed after each
        // expectation identifies the entry that failed.
        const BinaryRawData raw (name);
        EXPECT_NE (raw.data, nullptr) << name;
        EXPECT_GT (raw.size, 0) << name;
    }
}

// Wrong case, a missing extension, a trailing space, the empty string and an unknown name must all
// miss. The final check shows that the exact spelling succeeds, so the misses are not caused by
// fetchImage failing for every name.
TEST (Resources, LookupIsCaseSensitiveAndAMissYieldsNothing)
{
    const char* misses[] = { "cogicon.png", "COGICON.PNG", "cogIcon", "cogIcon.png ", "", "Cogicon.png", "nothing.png" };
    for (auto* name : misses)
    {
        const BinaryRawData raw (name);
        // The quotes around the name make a trailing space or an empty name visible in the failure
        // message.
        EXPECT_EQ (raw.data, nullptr) << '"' << name << '"';
        EXPECT_EQ (raw.size, 0) << '"' << name << '"';
        // A miss must also give an invalid image through fetchImage with an empty folder, not only
        // a null pointer through BinaryRawData.
        EXPECT_FALSE (fetchImage (name, "").isValid()) << '"' << name << '"';
    }
    EXPECT_TRUE (fetchImage ("cogIcon.png", "").isValid());
}

TEST (Resources, TheFontIsEmbeddedWhole)
{
    const BinaryRawData raw ("MontserratMedium.ttf");
    ASSERT_NE (raw.data, nullptr);
    // The byte count is checked three ways: from the lookup, from the size constant in fontData,
    // and against the literal.
    EXPECT_EQ (raw.size, 330872);
    EXPECT_EQ (fontData::MontserratMedium_ttfSize, 330872);
    // The pointers are compared, so the lookup must hand out the fontData array itself rather than
    // another buffer.
    EXPECT_EQ ((const void*) fontData::MontserratMedium_ttf, raw.data);
    // A TrueType file starts with the version 1.0 tag.
    const auto* bytes = static_cast<const unsigned char*> (raw.data);
    EXPECT_EQ (bytes[0], 0x00);
    EXPECT_EQ (bytes[1], 0x01);
    EXPECT_EQ (bytes[2], 0x00);
    EXPECT_EQ (bytes[3], 0x00);
}

// The cases show that only a name with an '@' and a '/', looked up with a non-empty folder, is cut
// down to its last path component. For example, "a/b@c/Mixer1.png" in "f" is found as Mixer1.png.
// In every other case the whole name is looked up exactly.
TEST (Resources, FolderRuleDropsThePathOfNamesWithAnAtSign)
{
    struct Case
    {
        const char* name;
        const char* folder;
        bool found;
    };
    const Case cases[] = {
        { "some/where/cogIcon.png", "Images", false },    // no "@": looked up whole
        { "x@2/where/cogIcon.png", "Images", true },      // "@" and a folder: last "/" onwards
        { "x@2/where/cogIcon.png", "", false },           // empty folder: looked up whole
        { "a/b@c/Mixer1.png", "f", true },
        { "cogIcon.png@", "f", false },                   // "@" but no "/": looked up whole
        { "@/cogicon.png", "f", false },                  // still case-sensitive
        { "cogIcon.png", "anything", true },              // the folder is otherwise unused
    };
    // The name and the folder are both streamed so that a failure shows which rule was broken.
    for (const auto& c : cases)
        EXPECT_EQ (fetchImage (c.name, c.folder).isValid(), c.found) << c.name << " in '" << c.folder << "'";
}

// Two fetches of one name must share a single pixel data object. Comparing the pointers shows that
// the second call returns the cached image instead of decoding the file again.
TEST (Resources, RepeatedFetchesShareOneCachedImage)
{
    const auto a = fetchImage ("drumicon.png", "");
    const auto b = fetchImage ("drumicon.png", "");
    ASSERT_TRUE (a.isValid());
    // The equality holds whether this test or an earlier one put the image into the cache.
    EXPECT_EQ (a.getPixelData(), b.getPixelData());
}

TEST (Resources, IconsAreLightGlyphsOnTransparencyDrawnLargerThanShown)
{
    for (const auto& icon : icons)
    {
        const auto image = fetchImage (icon.name, "");
        ASSERT_TRUE (image.isValid()) << icon.name;
        // The shorter side must reach minSide. A 300 x 150 image measured against 200 fails, even
        // though its width is larger.
        EXPECT_GE (juce::jmin (image.getWidth(), image.getHeight()), icon.minSide) << icon.name;
        EXPECT_TRUE (image.hasAlphaChannel()) << icon.name;

        // Transparent corners, something drawn, and light where it is drawn.
        const int w = image.getWidth(), h = image.getHeight();
        // All four extreme pixels must be fully transparent, with alpha exactly 0.
        for (auto corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << icon.name;

        // The bounds of pixels past alpha 128 must span more than half the width and more than a
        // third of the height. For a 56 x 56 icon, that means at least 29 px across and 19 px
        // down.
        const auto drawn = vantrel::test::opaqueBounds (image, 128);
        EXPECT_GT (drawn.getWidth(), w / 2) << icon.name;
        EXPECT_GT (drawn.getHeight(), h / 3) << icon.name;

        const auto mean = meanOpaqueColour (image);
        // PowerIconBlue.png is the only icon checked for hue. Its mean blue must exceed its mean
        // red by 0.3, and its hue must lie within 0.04 of the given colour. Every other icon must
        // be near white, with brightness above 0.8 and saturation below 0.1.
        if (juce::String (icon.name) == "PowerIconBlue.png")
        {
            EXPECT_GT (mean.getFloatBlue(), mean.getFloatRed() + 0.3f) << "blue on state";
            EXPECT_NEAR (mean.getHue(), juce::Colour (0xFF1674DA).getHue(), 0.04f);
        }
        else
        {
            EXPECT_GT (mean.getPerceivedBrightness(), 0.8f) << icon.name;
            EXPECT_LT (mean.getSaturation(), 0.1f) << icon.name;
        }
    }
}

TEST (Typeface, CreatedFromTheWholeFileItDrawsEveryCharacterTheInterfaceUses)
{
    auto typeface = fontData::createMontserratMedium();
    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (typeface->getName().containsIgnoreCase ("Montserrat")) << typeface->getName();

    // The string gathers the characters the interface draws. Spaces are skipped because a space
    // has no outline.
    const juce::String text ("Automation 18 Remove Set To Default 1/16 * T -12.50 dB Hz ms % ?");
    for (auto c : text)
    {
        if (c == ' ')
            continue;
        // A fresh 14-unit font is built from the same typeface for each character, so each
        // arrangement holds only that one glyph.
        juce::Font font (typeface);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withHeight (14.0f), juce::String::charToString (c), 0.0f, 0.0f);
        // ASSERT stops the loop at the first character that does not map to exactly one glyph.
        ASSERT_EQ (glyphs.getNumGlyphs(), 1);
        juce::Path path;
        glyphs.createPath (path);
        EXPECT_FALSE (path.isEmpty()) << "no outline for '" << juce::String::charToString (c) << "'";
    }
}

// Setting an exactly matching name replaces its slot in place, and any other name is appended.
// Gain 3 becomes Gain 7 at index 0, Pan stays at index 1, and "gain" is appended at index 2
// because the match is case-sensitive.
TEST (ParameterManager, KnownNamesAreReplacedNewNamesAppended)
{
    KelvaneGUI::ParameterManager manager;
    manager.setAutomationParameter ({ "Gain", 3 });
    manager.setAutomationParameter ({ "Pan", 4 });
    manager.setAutomationParameter ({ "Gain", 7 });
    manager.setAutomationParameter ({ "gain", 1 }); // differs in case: another entry

    ASSERT_EQ (manager.parameters.size(), 3);
    EXPECT_EQ (manager.parameters[0].name, "Gain");
    EXPECT_EQ (manager.parameters[0].slot, 7);
    EXPECT_EQ (manager.parameters[1].name, "Pan");
    EXPECT_EQ (manager.parameters[1].slot, 4);
    EXPECT_EQ (manager.parameters[2].name, "gain");
    EXPECT_EQ (manager.parameters[2].slot, 1);
}

TEST (Typeface, EveryTableOfTheFontLiesInsideTheSizeItIsCreatedFrom)
{
    // Walk the TrueType table directory: each table's end must lie inside the bytes handed
    // to the typeface. A fixed 197,756-byte size would cut the positioning table (GPOS)
    // of this file, and would read past the end of any smaller file.
    const auto* d = reinterpret_cast<const unsigned char*> (fontData::MontserratMedium_ttf);
    // TrueType stores its integers big-endian, so the high byte is shifted first.
    const auto be16 = [d] (int at) { return (d[at] << 8) | d[at + 1]; };
    const auto be32 = [d] (int at) { return ((juce::uint32) d[at] << 24) | ((juce::uint32) d[at + 1] << 16) | ((juce::uint32) d[at + 2] << 8) | d[at + 3]; };

    // The table count sits at byte 4 of the font's offset table.
    const int numTables = be16 (4);
    // More than eight tables shows that the header was read from real font data.
    ASSERT_GT (numTables, 8);
    juce::uint32 furthestEnd = 0;
    for (int i = 0; i < numTables; ++i)
    {
        // Directory records start after the 12-byte offset table and are 16 bytes each. The offset
        // is at byte 8 of a record and the length at byte 12.
        const int entry = 12 + 16 * i;
        // A table's end is its offset plus its length. For example, a table at offset 1000 with
        // length 500 ends at 1500.
        const juce::uint32 end = be32 (entry + 8) + be32 (entry + 12);
        EXPECT_LE (end, (juce::uint32) fontData::MontserratMedium_ttfSize)
            << juce::String::fromUTF8 ((const char*) d + entry, 4);
        furthestEnd = juce::jmax (furthestEnd, end);
    }
    // A furthest end past 197,756 shows that this file needs more bytes than that size.
    EXPECT_GT (furthestEnd, 197756u);
}
