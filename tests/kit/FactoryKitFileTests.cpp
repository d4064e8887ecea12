// The embedded factory kit "70s Kit.drm", read by the tests' own strict parser and checked
// against the kit's table and the needs of the engine's voices.
#include "KitFileParser.h"
#include "tools/factorykit/FactoryKitBuilder.h"
#include "tools/factorykit/SoundFontReader.h"

#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

using kittest::KitArticulation;
using kittest::KitSample;
using kittest::ParsedKit;

namespace
{
constexpr double sampleRate = 44100.0;
/** The gain the kit gives every recording, for headroom: -16 dB. */
constexpr double kitGainDb = -16.0;

const ParsedKit& factoryKit()
{
    static const ParsedKit kit = []
    {
        ParsedKit k;
        std::string error;
        const bool ok = kittest::parseKitFile (BinaryData::_70s_Kit_drm, (size_t) BinaryData::_70s_Kit_drmSize, k, error);
        EXPECT_TRUE (ok) << error;
        return k;
    }();
    return kit;
}

/** Every articulation of the kit in file order, with the index of its record. */
std::vector<std::pair<int, const KitArticulation*>> allArticulations()
{
    std::vector<std::pair<int, const KitArticulation*>> list;
    const auto& kit = factoryKit();
    for (size_t r = 0; r < kit.records.size(); ++r)
        for (auto& a : kit.records[r].articulations)
            list.push_back ({ (int) r, &a });
    EXPECT_EQ (list.size(), 11u) << "the kit has 11 articulations";
    return list;
}

const std::vector<int16_t>& mono (const KitSample& s) { return s.data.at (0); }

int peakOf (const std::vector<int16_t>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    int p = 0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs ((int) x[i]));
    return p;
}

/** RMS level in dB relative to full scale over [t0, t1) seconds. */
double rmsDb (const std::vector<int16_t>& x, double t0, double t1)
{
    const size_t a = (size_t) (t0 * sampleRate), b = std::min (x.size(), (size_t) (t1 * sampleRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += (double) x[i] * x[i];
    const double rms = b > a ? std::sqrt (sum / (double) (b - a)) / 32768.0 : 0.0;
    return 20.0 * std::log10 (std::max (rms, 1e-10));
}

double dbFs (int peak) { return 20.0 * std::log10 (std::max (peak, 1) / 32768.0); }

/** First frame reaching 1/20 of the sample's peak. */
int onsetOf (const std::vector<int16_t>& x)
{
    const int p = peakOf (x);
    for (size_t i = 0; i < x.size(); ++i)
        if (20 * std::abs ((int) x[i]) >= p)
            return (int) i;
    return -1;
}

/** Largest normalised correlation of a and b over the first `frames` frames, lags -4..4. */
double similarity (const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t frames)
{
    double best = 0;
    for (int lag = -4; lag <= 4; ++lag)
    {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 4; i < frames && i + 4 < a.size() && i + 4 < b.size(); ++i)
        {
            const double x = a[i], y = b[(size_t) ((int) i + lag)];
            ab += x * y; aa += x * x; bb += y * y;
        }
        if (aa > 0 && bb > 0)
            best = std::max (best, ab / std::sqrt (aa * bb));
    }
    return best;
}
} // namespace

TEST (FactoryKitFile, IsOneZlibStreamAtLevelNineAndNothingElse)
{
    const auto* bytes = (const uint8_t*) BinaryData::_70s_Kit_drm;
    ASSERT_GT (BinaryData::_70s_Kit_drmSize, 2);
    EXPECT_EQ (bytes[0], 0x78);   // deflate, 32 KB window
    EXPECT_EQ (bytes[1], 0xDA);   // FLEVEL 3: compressed at the highest level

    std::vector<uint8_t> body;
    std::string error;
    EXPECT_TRUE (kittest::inflateZlib (bytes, (size_t) BinaryData::_70s_Kit_drmSize, body, error)) << error;

    // Cut off, or with bytes after it, the file is no kit file.
    EXPECT_FALSE (kittest::inflateZlib (bytes, (size_t) BinaryData::_70s_Kit_drmSize - 1, body, error));
    std::vector<uint8_t> longer (bytes, bytes + BinaryData::_70s_Kit_drmSize);
    longer.push_back (0);
    EXPECT_FALSE (kittest::inflateZlib (longer.data(), longer.size(), body, error));
}

TEST (FactoryKitFile, IsTheCommittedResourceFile)
{
    const juce::File committed (juce::String (VANTREL_SOURCE_DIR) + "/resources/70s Kit.drm");
    juce::MemoryBlock data;
    ASSERT_TRUE (committed.loadFileAsData (data));
    EXPECT_TRUE (data.matches (BinaryData::_70s_Kit_drm, (size_t) BinaryData::_70s_Kit_drmSize));
}

TEST (FactoryKitFile, HeaderAndRecordsFollowTheKitTable)
{
    const auto& kit = factoryKit();
    EXPECT_EQ (kit.name, "70s Kit");

    struct Row { const char* record; bool multi; std::vector<std::tuple<const char*, int, int>> articulations; };
    const std::vector<Row> table {
        { "Kick", false, { { "Kick", 35, 9 } } },
        { "Snare", false, { { "Snare", 38, 9 } } },
        { "Hihat", true, { { "Hihat", 46, 6 }, { "Hihat Closed", 42, 6 }, { "Hihat Pedal", 44, 6 } } },
        { "Crash", true, { { "Crash", 49, 6 }, { "Crash Choke", 54, 6 } } },
        { "Ride", true, { { "Ride", 51, 6 }, { "Ride Bell", 53, 6 } } },
        { "Tom 1", false, { { "Tom 1", 45, 9 } } },
        { "Tom 2", false, { { "Tom 2", 43, 9 } } },
    };

    ASSERT_EQ (kit.records.size(), table.size());
    for (size_t r = 0; r < table.size(); ++r)
    {
        SCOPED_TRACE (table[r].record);
        const auto& record = kit.records[r];
        EXPECT_EQ (record.multi, table[r].multi);
        ASSERT_EQ (record.articulations.size(), table[r].articulations.size());
        EXPECT_EQ (record.articulations[0].name, table[r].record);   // a drum is named after its first articulation
        for (size_t a = 0; a < record.articulations.size(); ++a)
        {
            const auto& art = record.articulations[a];
            const auto& [name, note, count] = table[r].articulations[a];
            EXPECT_EQ (art.name, name);
            EXPECT_EQ (art.note, note);
            EXPECT_EQ ((int) art.samples.size(), count);
            EXPECT_EQ (art.kitName, "70s Kit");
        }
    }
}

TEST (FactoryKitFile, SamplesAreStereoCopiesOfEqualLength)
{
    for (auto& [record, art] : allArticulations())
    {
        SCOPED_TRACE (art->name);
        ASSERT_FALSE (art->samples.empty());
        const int frames = art->samples[0].frames;
        for (auto& s : art->samples)
        {
            EXPECT_EQ (s.channels, 2);
            ASSERT_EQ (s.data.size(), 2u);
            EXPECT_EQ (s.frames, frames);   // voices stop at the frame count of the last sample
            EXPECT_TRUE (s.data[0] == s.data[1]) << "left and right differ";
        }
    }
}

TEST (FactoryKitFile, TailsHaveTheirPlannedLengthsAndTheKitStaysCompact)
{
    // Seconds per articulation; hi-hats keep their natural length.
    const std::map<std::string, std::pair<double, double>> lengths {
        { "Kick", { 1.5, 1.5 } }, { "Snare", { 0.8, 0.8 } }, { "Tom 1", { 1.2, 1.2 } }, { "Tom 2", { 1.8, 1.8 } },
        { "Hihat", { 0.3, 0.8 } }, { "Hihat Closed", { 0.2, 0.5 } }, { "Hihat Pedal", { 0.2, 0.5 } },
        { "Crash", { 4.0, 4.0 } }, { "Crash Choke", { 1.3, 1.3 } }, { "Ride", { 3.5, 3.5 } }, { "Ride Bell", { 3.5, 3.5 } },
    };
    for (auto& [record, art] : allArticulations())
    {
        SCOPED_TRACE (art->name);
        ASSERT_EQ (lengths.count (art->name), 1u);
        const double seconds = art->samples[0].frames / sampleRate;
        EXPECT_GE (seconds, lengths.at (art->name).first - 0.001);
        EXPECT_LE (seconds, lengths.at (art->name).second + 0.001);
    }

    EXPECT_LT (factoryKit().bodySize, (size_t) 24'000'000);
    EXPECT_LT (BinaryData::_70s_Kit_drmSize, 17'000'000);
}

TEST (FactoryKitFile, PicturesOnFirstArticulationsOnlyAndTheyDecode)
{
    std::set<std::vector<uint8_t>> seen;
    ASSERT_EQ (factoryKit().records.size(), 7u);
    for (auto& record : factoryKit().records)
        for (size_t a = 0; a < record.articulations.size(); ++a)
        {
            const auto& art = record.articulations[a];
            SCOPED_TRACE (art.name);
            if (a > 0)
            {
                EXPECT_TRUE (art.image.empty());
                continue;
            }

            ASSERT_GT (art.image.size(), 8u);
            const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
            EXPECT_EQ (std::memcmp (art.image.data(), signature, 8), 0);
            EXPECT_TRUE (seen.insert (art.image).second) << "two drums share a picture";

            juce::PNGImageFormat png;
            juce::MemoryInputStream in (art.image.data(), art.image.size(), false);
            const auto image = png.decodeImage (in);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), image.getHeight());
            EXPECT_GE (image.getWidth(), 64);   // the pads show pictures shrunk into 64 x 64
            EXPECT_LE (image.getWidth(), 256);

            // A drawing on a transparent ground: clear corners, a solid middle, several colours.
            const int w = image.getWidth();
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (w - 1, 0).getAlpha(), 0);
            int opaque = 0;
            std::set<uint32_t> colours;
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    if (c.getAlpha() == 255)
                    {
                        ++opaque;
                        colours.insert (c.getARGB() & 0xF0F0F0F0);
                    }
                }
            EXPECT_GT (opaque, w * w / 10);
            EXPECT_GT (colours.size(), 16u);
        }
}

TEST (FactoryKitFile, NoSampleIsClippedOrSilent)
{
    for (auto& [record, art] : allArticulations())
        for (size_t i = 0; i < art->samples.size(); ++i)
        {
            SCOPED_TRACE (art->name + " sample " + std::to_string (i));
            const auto& x = mono (art->samples[i]);

            // The recordings touch full scale in at most a few single frames; clipping added
            // by the preparation would show as longer runs.
            int fullScale = 0, run = 0, longestRun = 0;
            for (auto v : x)
            {
                run = (v >= 32767 || v <= -32767) ? run + 1 : 0;
                fullScale += run > 0 ? 1 : 0;
                longestRun = std::max (longestRun, run);
            }
            EXPECT_LE (fullScale, 4);
            EXPECT_LE (longestRun, 3);

            // Within 24 dB of full scale (45 dB for the body) before the kit's headroom gain.
            EXPECT_GT (dbFs (peakOf (x)), -24.0 + kitGainDb);
            EXPECT_GT (rmsDb (x, 0.0, 0.1), -45.0 + kitGainDb);
        }
}

TEST (FactoryKitFile, OnsetsAreAlignedNearTheStartAndStartsAreFadedIn)
{
    for (auto& [record, art] : allArticulations())
    {
        SCOPED_TRACE (art->name);
        std::vector<int> onsets;
        for (auto& s : art->samples)
        {
            const auto& x = mono (s);
            onsets.push_back (onsetOf (x));
            EXPECT_GE (onsets.back(), 4);
            EXPECT_LE (onsets.back(), 88);   // within 2 ms
            EXPECT_LE (100 * std::abs ((int) x[0]), peakOf (x)) << "starts with a step";
        }
        const auto [lo, hi] = std::minmax_element (onsets.begin(), onsets.end());
        EXPECT_LE (*hi - *lo, 2) << "onsets of one articulation are not aligned";
    }
}

TEST (FactoryKitFile, TailsFadeToSilence)
{
    for (auto& [record, art] : allArticulations())
        for (size_t i = 0; i < art->samples.size(); ++i)
        {
            SCOPED_TRACE (art->name + " sample " + std::to_string (i));
            const auto& x = mono (art->samples[i]);
            EXPECT_LE (std::abs ((int) x.back()), 1);
            const double end = (double) x.size() / sampleRate;
            EXPECT_LT (rmsDb (x, end - 0.005, end), dbFs (peakOf (x)) - 50.0);
        }
}

TEST (FactoryKitFile, LayersGoFromLoudToSoft)
{
    // The recordings' own levels: some pieces are peak-normalised (every kick hit peaks at
    // full scale), so the loud layer shows in the peak, the body (RMS of the first 100 ms),
    // or both.
    for (auto& [record, art] : allArticulations())
    {
        SCOPED_TRACE (art->name);
        const size_t layers = art->samples.size() / 3;
        std::vector<double> peak (layers, 0.0), body (layers, 0.0);
        for (size_t i = 0; i < art->samples.size(); ++i)
        {
            peak[i / 3] += dbFs (peakOf (mono (art->samples[i]))) / 3.0;
            body[i / 3] += rmsDb (mono (art->samples[i]), 0.0, 0.1) / 3.0;
        }
        for (size_t l = 1; l < layers; ++l)
            EXPECT_GE (peak[l - 1], peak[l] - 0.25) << "layer " << l << " peaks above layer " << l - 1;
        EXPECT_GT (body.front(), body.back() + 0.5) << "the loud layer's body is not louder than the soft one's";
    }
}

TEST (FactoryKitFile, NoLayerPlaysOneRecordingTwice)
{
    for (auto& [record, art] : allArticulations())
        for (size_t layer = 0; layer < art->samples.size(); layer += 3)
            for (size_t i = layer; i < layer + 3; ++i)
                for (size_t j = i + 1; j < layer + 3; ++j)
                    EXPECT_LT (similarity (mono (art->samples[i]), mono (art->samples[j]), 22050), 0.99)
                        << art->name << ": samples " << i << " and " << j << " are one recording";
}

TEST (FactoryKitFile, ChokedCrashDiesWithinASecondAndTheOpenOneRings)
{
    const auto& crash = factoryKit().records.at (3);
    ASSERT_EQ (crash.articulations.size(), 2u);
    for (auto& s : crash.articulations[0].samples)
        EXPECT_LT (rmsDb (mono (s), 0.02, 0.25) - rmsDb (mono (s), 0.9, 1.1), 15.0) << "open crash";
    for (auto& s : crash.articulations[1].samples)
        EXPECT_GT (rmsDb (mono (s), 0.02, 0.25) - rmsDb (mono (s), 0.9, 1.1), 20.0) << "crash choke";
}

TEST (FactoryKitFile, EveryHitAtFullVelocityStaysBelowFullScaleEvenInItsLoudestBlend)
{
    // The engine plays every sample of an articulation on each hit: the picked one at full
    // weight, each other one at w / (10.25 w_picked) with both w drawn from 0.2 to 1, so at
    // most 1 / 2.05 of full weight. The loudest possible hit at velocity 127 is therefore at
    // most (1 + (S - 1) / 2.05) times the loudest sample: it never clips, with 2 dB to spare.
    // (What a hit measures with the blends the engine really draws: the host's kit level test.)
    for (auto& [record, art] : allArticulations())
    {
        int loudest = 0;
        for (auto& s : art->samples)
            loudest = std::max (loudest, peakOf (mono (s)));
        const double bound = (1.0 + (double) (art->samples.size() - 1) / (10.25 * 0.2)) * loudest / 32768.0;
        EXPECT_LE (20.0 * std::log10 (bound), -2.0) << art->name;
    }
}

TEST (FactoryKitFile, DrumsKeepTheRecordingsBalance)
{
    // Every drum's loudest sample is the loudest recording of its SoundFont key at the same
    // gain: -16 dB for all, so the drums stand to each other as recorded.
    const auto file = kittool::FactoryKitBuilder::defaultSoundFont();
    if (! file.existsAsFile())
        GTEST_SKIP() << "the SoundFont is not installed (Debian package avldrums.lv2-soundfont)";
    kittool::SoundFontReader reader;
    juce::String error;
    ASSERT_TRUE (reader.load (file, error)) << error;

    const std::map<std::string, int> sourceKey { { "Kick", 36 }, { "Snare", 38 }, { "Hihat", 46 }, { "Hihat Closed", 42 },
                                                 { "Hihat Pedal", 44 }, { "Crash", 49 }, { "Crash Choke", 49 },
                                                 { "Ride", 51 }, { "Ride Bell", 53 }, { "Tom 1", 45 }, { "Tom 2", 41 } };
    for (auto& [record, art] : allArticulations())
    {
        int kitPeak = 0, sourcePeak = 0;
        for (auto& s : art->samples)
            kitPeak = std::max (kitPeak, peakOf (mono (s)));
        for (auto& hit : reader.getHits (sourceKey.at (art->name), error))
            sourcePeak = std::max (sourcePeak, peakOf (hit.frames));
        ASSERT_GT (sourcePeak, 0) << art->name << " " << error;
        EXPECT_NEAR (20.0 * std::log10 ((double) kitPeak / sourcePeak), kitGainDb, 0.05) << art->name;
    }
}
