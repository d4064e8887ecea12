// The kit tool: reproducible output, damaged SoundFonts, and its building blocks checked
// against closed forms and the framework's own PNG decoder.
#include "tools/factorykit/DrumPictures.h"
#include "tools/factorykit/FactoryKitBuilder.h"
#include "tools/factorykit/PngEncoder.h"
#include "tools/factorykit/SamplePreparation.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using kittool::FactoryKitBuilder;
using kittool::SamplePreparation;

namespace
{
// Size of Red_Zeppelin_4_LV2.sf2 in avldrums.lv2-soundfont 0.5.2-2, the release the kit was built from.
constexpr juce::int64 knownSoundFontSize = 26571984;

// Returns the installed SoundFont's bytes only when its size equals knownSoundFontSize, and an
// empty block otherwise. The damaged-input test then runs only its synthetic cases, because the
// offsets its damage lambdas rely on belong to that one file.
juce::MemoryBlock knownSoundFont()
{
    juce::MemoryBlock data;
    const auto file = FactoryKitBuilder::defaultSoundFont();
    if (file.getSize() == knownSoundFontSize)
        file.loadFileAsData (data);
    return data;
}

/** Offset of the first occurrence of a 4-byte tag, or -1. */
long findTag (const juce::MemoryBlock& data, const char* tag)
{
    const auto* p = (const char*) data.getData();
    // Stopping at i + 4 <= size keeps memcmp inside the block; a block of fewer than 4 bytes gives
    // -1. Every byte offset is tried, so the match can lie anywhere. Callers add 8 to skip the
    // chunk's tag and 32-bit size and reach its data.
    for (size_t i = 0; i + 4 <= data.getSize(); ++i)
        if (std::memcmp (p + i, tag, 4) == 0)
            return (long) i;
    return -1;
}

void putU32 (juce::MemoryBlock& data, long offset, uint32_t v)
{
    // Writes least significant byte first, so 0xffff becomes ff ff 00 00. The offset must leave
    // four bytes inside the block.
    auto* p = (uint8_t*) data.getData() + offset;
    p[0] = (uint8_t) v; p[1] = (uint8_t) (v >> 8); p[2] = (uint8_t) (v >> 16); p[3] = (uint8_t) (v >> 24);
}
} // namespace

TEST (FactoryKitTool, RebuildsTheEmbeddedKitByteForByte)
{
    const auto file = FactoryKitBuilder::defaultSoundFont();
    if (! file.existsAsFile())
        GTEST_SKIP() << "the SoundFont is not installed (Debian package avldrums.lv2-soundfont)";
    if (file.getSize() != knownSoundFontSize)
        GTEST_SKIP() << "a different release of the SoundFont is installed";

    juce::MemoryBlock kit;
    juce::String error;
    // Timing only feeds the printed line and never affects the outcome.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (FactoryKitBuilder::build (file, kit, error)) << error;
    std::printf ("kit built in %.1f s\n", (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

    // Comparing sizes first gives a readable failure when the lengths differ, before the bulk byte
    // comparison.
    EXPECT_EQ (kit.getSize(), (size_t) BinaryData::_70s_Kit_drmSize);
    EXPECT_TRUE (kit.matches (BinaryData::_70s_Kit_drm, (size_t) BinaryData::_70s_Kit_drmSize))
        << "the tool no longer makes the committed kit: rebuild it and commit the result";
}

TEST (FactoryKitTool, DamagedSoundFontsFailWithAMessage)
{
    // The label feeds SCOPED_TRACE. make builds the input only when its case runs.
    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock()> make;
    };

    const juce::MemoryBlock real = knownSoundFont();
    // Each call yields a factory that copies the real SoundFont afresh, so every case damages its
    // own copy and the next one starts from intact bytes. An empty copy is returned undamaged,
    // since the damage writes at offsets it does not have.
    auto damaged = [&real] (std::function<void (juce::MemoryBlock&)> damage)
    {
        return [&real, damage]
        {
            juce::MemoryBlock d (real);
            if (! d.isEmpty())
                damage (d);
            return d;
        };
    };

    std::vector<Case> cases {
        { "empty", [] { return juce::MemoryBlock(); } },
        { "RIFF tag only", [] { return juce::MemoryBlock ("RIFF", 4); } },
        { "RIFF size past the end", []
          {
              // The size field claims far more bytes than the 16 present, so a reader that trusts
              // it would run off the end.
              juce::MemoryBlock d ("RIFF\xff\xff\xff\x7fsfbkLIST", 16);
              return d;
          } },
        { "random bytes", []
          {
              juce::MemoryBlock d (4096);
              // A fixed seed gives the same garbage on every run. The header written over the
              // first 12 bytes lets the reader get past the RIFF and sfbk checks and into the
              // random data.
              juce::Random r (1234);
              for (size_t i = 0; i < d.getSize(); ++i)
                  d[i] = (char) r.nextInt (256);
              std::memcpy (d.getData(), "RIFF\xf8\x0f\x00\x00sfbk", 12);
              return d;
          } },
    };

    if (! real.isEmpty())
    {
        // Cuts range from just the 12-byte header to all but the last 100 bytes. Each factory
        // captures its cut by value.
        for (size_t cut : { (size_t) 12, (size_t) 1000, real.getSize() / 2, real.getSize() - 100 })
            cases.push_back ({ "cut short", [&real, cut] { return juce::MemoryBlock (real.getData(), cut); } });

        cases.push_back ({ "a sample ending past the sample data", damaged ([] (juce::MemoryBlock& d)
        {
            // In an SF2 sample header the 20-byte name and the 4-byte start come before the end
            // field, hence + 24.
            putU32 (d, findTag (d, "shdr") + 8 + 24, 0xfffffff0u);   // end of sample 0, the softest kick
        }) });
        cases.push_back ({ "a zone naming a sample that does not exist", damaged ([] (juce::MemoryBlock& d)
        {
            // The first instrument zone with a sample ID generator (53) gets ID 60000.
            const long igen = findTag (d, "igen") + 8;
            // igen records are 4 bytes: a 16-bit operator and a 16-bit amount, both low byte
            // first. Stepping by 4 from the data start keeps the scan on record boundaries, so an
            // amount is never mistaken for an operator. The loop has no bound; it relies on the
            // known file holding such a zone.
            auto* p = (uint8_t*) d.getData();
            for (long i = igen;; i += 4)
                if (p[i] == 53 && p[i + 1] == 0)
                {
                    // 0x60 then 0xea is 60000 written low byte first.
                    p[i + 2] = 0x60; p[i + 3] = 0xea;
                    break;
                }
        }) });
        cases.push_back ({ "preset bags pointing past the generators", damaged ([] (juce::MemoryBlock& d)
        {
            const long pbag = findTag (d, "pbag") + 8;
            // A pbag entry is a 16-bit generator index then a 16-bit modulator index. putU32 with
            // 0xffff sets the generator index to 0xffff and the modulator index to 0.
            for (int zone = 0; zone < 27; ++zone)
                putU32 (d, pbag + 4 * zone, 0xffffu);
        }) });
        cases.push_back ({ "one recording in two zones of a layer", damaged ([] (juce::MemoryBlock& d)
        {
            // Snare hit 4 (sample 13) made to play hit 5 (sample 14): the loud layer would repeat it.
            const long igen = findTag (d, "igen") + 8;
            auto* p = (uint8_t*) d.getData();
            for (long i = igen;; i += 4)
                if (p[i] == 53 && p[i + 1] == 0 && p[i + 2] == 13 && p[i + 3] == 0)
                {
                    // Only the low byte changes; the high byte of both IDs is 0.
                    p[i + 2] = 14;
                    break;
                }
        }) });
        cases.push_back ({ "a zone with an attenuation", damaged ([] (juce::MemoryBlock& d)
        {
            // The kick's first "pan" generator (17) becomes an initial attenuation (48) of 6 dB.
            const long igen = findTag (d, "igen") + 8;
            auto* p = (uint8_t*) d.getData();
            for (long i = igen;; i += 4)
                if (p[i] == 17 && p[i + 1] == 0)
                {
                    // SF2 attenuation is in centibels, so an amount of 60 is 6 dB.
                    p[i] = 48; p[i + 2] = 60; p[i + 3] = 0;
                    break;
                }
        }) });
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = c.make();
        // Starting from non-empty output shows that a failed build clears it, not merely that it
        // leaves it untouched.
        juce::MemoryBlock kit ("stale", 5);
        juce::String error;
        EXPECT_FALSE (FactoryKitBuilder::buildFromMemory (input.getData(), input.getSize(), kit, error));
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_TRUE (kit.isEmpty());
    }
}

TEST (FactoryKitTool, MissingSoundFontFailsWithAMessage)
{
    juce::MemoryBlock kit;
    juce::String error;
    EXPECT_FALSE (FactoryKitBuilder::build (juce::File ("/nonexistent/none.sf2"), kit, error));
    // The message must name the file, so the user can see which path was missing.
    EXPECT_TRUE (error.contains ("none.sf2"));
}

TEST (FactoryKitTool, GrabEnvelopeHoldsAQuarterSecondThenFalls60dBIn1400ms)
{
    // 11025 frames is a quarter second at 44100 Hz.
    EXPECT_EQ (FactoryKitBuilder::grabHoldFrames, 11025);
    // 0.001 is -60 dB, reached after 1.4 s worth of frames.
    EXPECT_NEAR (std::pow (FactoryKitBuilder::grabDecayPerFrame, 1.4 * 44100.0), 0.001, 1e-9);

    // A constant input makes every output frame equal 20000 times the envelope's gain at that
    // frame.
    SamplePreparation::Frames x ((size_t) (3 * 44100), 20000);
    SamplePreparation::applyGrab (x, FactoryKitBuilder::grabHoldFrames, FactoryKitBuilder::grabDecayPerFrame);
    // The hold is counted from onsetFrame, so holdEnd - 1 is the last frame still at full level.
    const int holdEnd = SamplePreparation::onsetFrame + FactoryKitBuilder::grabHoldFrames;
    EXPECT_EQ (x[(size_t) holdEnd - 1], 20000);
    // After t seconds of decay the gain is 10^(-3 t / 1.4).
    for (double t : { 0.1, 0.7, 1.4 })
        EXPECT_NEAR (x[(size_t) holdEnd + (size_t) (t * 44100.0) - 1], 20000.0 * std::pow (10.0, -3.0 * t / 1.4), 1.0) << t;
}

TEST (FactoryKitTool, AlignOnsetPutsEveryOnsetAtTheSameFrame)
{
    // The cases include a hit at the very first frame and several offsets on both sides of small
    // values, plus one far in.
    for (int onset : { 0, 3, 19, 20, 21, 250 })
    {
        SCOPED_TRACE (onset);
        SamplePreparation::Frames x ((size_t) onset + 1000, 0);
        for (int i = 0; i < onset; ++i)
            x[(size_t) i] = 100;   // pre-roll noise below 1/20 of the peak
        for (size_t i = (size_t) onset; i < x.size(); ++i)
            x[i] = (int16_t) (i % 2 == 0 ? 30000 : -30000);

        const auto y = SamplePreparation::alignOnset (x);
        EXPECT_EQ (SamplePreparation::findOnset (y), SamplePreparation::onsetFrame);
        // For onset 250 in 1250 frames, the 250 frames before the hit are dropped and onsetFrame
        // frames come before it, giving 1000 + onsetFrame.
        EXPECT_EQ (y.size(), x.size() - (size_t) onset + (size_t) SamplePreparation::onsetFrame);
        // Even with onset 0, where the input starts at 30000, the first output frame must be
        // silent.
        EXPECT_EQ (y[0], 0);   // faded in
        EXPECT_EQ (y.back(), x.back());
    }
}

TEST (FactoryKitTool, FitLengthCutsOrPadsAndFadesToZero)
{
    for (int length : { 50, 500, 2000 })
    {
        SCOPED_TRACE (length);
        // A constant 1000 over 1000 frames with a 100-frame fade. Length 50 is shorter than the
        // fade, 500 cuts the sample, and 2000 pads it. Each result must end at 0 and never rise.
        SamplePreparation::Frames x (1000, 1000);
        SamplePreparation::fitLength (x, length, 100);
        ASSERT_EQ ((int) x.size(), length);
        EXPECT_EQ (x.back(), 0);
        for (size_t i = 1; i < x.size(); ++i)
            EXPECT_LE (x[i], x[i - 1]);
        if (length == 500)
        {
            // At length 500 the fade covers the last 100 frames, so frame 399 keeps its full
            // value. At frame 450, halfway through the fade, the curve gives 1000 × (1 − 0.5) =
            // 500.
            EXPECT_EQ (x[399], 1000);          // before the fade
            EXPECT_NEAR (x[450], 500, 15);     // the fade's middle: 3t^2 - 2t^3 at t = 1/2
        }
    }
}

TEST (FactoryKitTool, PngCrcMatchesTheStandardCheckValues)
{
    // The CRC of "123456789" is the standard CRC-32 check value. IEND has no data, so its CRC is
    // the same constant in every PNG.
    EXPECT_EQ (kittool::PngEncoder::crc32 ((const uint8_t*) "123456789", 9), 0xCBF43926u);
    EXPECT_EQ (kittool::PngEncoder::crc32 ((const uint8_t*) "IEND", 4), 0xAE426082u);
}

TEST (FactoryKitTool, PngRoundTripsThroughTheFrameworkDecoder)
{
    // Odd sizes test row widths that are not multiples of 4. Column 0 is fully transparent, and
    // alpha falls by 9 per row, from 255 to 57 at row 22. The blue channel x*y wraps modulo 256.
    juce::Image image (juce::Image::ARGB, 37, 23, true, juce::SoftwareImageType());
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((uint8_t) (x * 7), (uint8_t) (y * 11), (uint8_t) (x * y),
                                                  (uint8_t) (x == 0 ? 0 : 255 - y * 9)));

    const auto png = kittool::PngEncoder::encode (image);
    juce::PNGImageFormat format;
    juce::MemoryInputStream in (png, false);
    const auto decoded = format.decodeImage (in);
    ASSERT_TRUE (decoded.isValid());
    ASSERT_EQ (decoded.getWidth(), 37);
    ASSERT_EQ (decoded.getHeight(), 23);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y), b = decoded.getPixelAt (x, y);
            ASSERT_EQ (a.getAlpha(), b.getAlpha()) << x << "," << y;
            // Fully transparent pixels carry no colour, so only alpha is compared for them.
            if (a.getAlpha() > 0)
            {
                // Both images store premultiplied colours: each side rounds once at this alpha.
                const int tolerance = 1 + 255 / a.getAlpha();
                EXPECT_NEAR (a.getRed(), b.getRed(), tolerance) << x << "," << y;
                EXPECT_NEAR (a.getGreen(), b.getGreen(), tolerance) << x << "," << y;
                EXPECT_NEAR (a.getBlue(), b.getBlue(), tolerance) << x << "," << y;
            }
        }

    // Same pixels, same bytes.
    EXPECT_TRUE (png == kittool::PngEncoder::encode (image.createCopy()));
}

TEST (FactoryKitTool, EveryDrumHasItsOwnPicture)
{
    using Kind = kittool::DrumPictures::Kind;
    std::vector<juce::MemoryBlock> pngs;
    // Each of the seven kinds is drawn and encoded twice to show the result is deterministic; the
    // pairwise loop below then requires all seven to differ.
    for (auto kind : { Kind::kick, Kind::snare, Kind::rackTom, Kind::floorTom, Kind::hiHat, Kind::crash, Kind::ride })
    {
        const auto image = kittool::DrumPictures::draw (kind, 100);
        ASSERT_EQ (image.getWidth(), 100);
        pngs.push_back (kittool::PngEncoder::encode (image));
        EXPECT_TRUE (pngs.back() == kittool::PngEncoder::encode (kittool::DrumPictures::draw (kind, 100)));
    }
    for (size_t i = 0; i < pngs.size(); ++i)
        for (size_t j = i + 1; j < pngs.size(); ++j)
            EXPECT_FALSE (pngs[i] == pngs[j]) << i << " " << j;
}
