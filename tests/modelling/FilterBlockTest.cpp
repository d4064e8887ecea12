// Block and left/right processing of Filter and EQ4band against their per-sample path.
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace DeruvivurIZE::KelvaneDSP;
using namespace vantrel::test;

namespace
{
// Fills the vector with uniform noise shaped by an envelope exp(-(i mod 2000)/400). The envelope
// falls to about 0.0067 by the end of each 2000-sample stretch and then jumps back to 1.
std::vector<float> whiteNoise (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = d (rng) * std::exp (-(float) (i % 2000) / 400.0f);
    // Samples no filter may pass on, and one a filter may.
    const std::pair<size_t, float> planted[] { { 300, std::numeric_limits<float>::quiet_NaN() },
                                               { 1301, std::numeric_limits<float>::infinity() },
                                               { 2500, 3.0e38f } };
    // A value is planted only when its index fits, so the 256-sample buffers get none of them and
    // the 3000-sample ones get only the first two.
    for (const auto& [index, value] : planted)
        if (index < v.size())
            v[index] = value;
    return v;
}

// Compares bit patterns, so a NaN matches an identical NaN, and +0 and -0 count as different.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

struct Setting
{
    int type;
    float frequency, q, gain;
};

// Sets type, frequency, Q and gain, in that order, through the index-based setParameter.
void apply (Filter& f, const Setting& s)
{
    f.setParameter (Filter::typeParameter, (float) s.type);
    f.setParameter (Filter::frequencyParameter, s.frequency);
    f.setParameter (Filter::qParameter, s.q);
    f.setParameter (Filter::gainParameter, s.gain);
}
} // namespace

TEST (FilterBlock, BlocksAndPairsGiveWhatProcessGivesForEveryType)
{
    // Each type on the left against a type of another structure (or the same) on the right, with a
    // retune between blocks; block sizes random from 0 to 200.
    for (int type = 0; type < 14; ++type)
    {
        // Pairs each type with itself and with the types 5 and 9 places further on, modulo 14.
        // This puts filters of different types on the left and right sides of a pair.
        for (int otherType : { type, (type + 5) % 14, (type + 9) % 14 })
        {
            const Setting first[2] { { type, 900.0f, 0.8f, 6.0f }, { otherType, 2500.0f, 2.0f, -9.0f } };
            const Setting second[2] { { type, 4000.0f, 1.3f, -4.0f }, { otherType, 150.0f, 0.5f, 12.0f } };

            // The pair, block and reference filters start from the same construction and rate, so
            // any difference in output comes from the processing path alone.
            Filter pairL (0, 20000.0f, 0.7f, 0.0f), pairR (0, 20000.0f, 0.7f, 0.0f), mono (0, 20000.0f, 0.7f, 0.0f);
            Filter refL (0, 20000.0f, 0.7f, 0.0f), refR (0, 20000.0f, 0.7f, 0.0f), refMono (0, 20000.0f, 0.7f, 0.0f);
            for (auto* f : { &pairL, &pairR, &mono, &refL, &refR, &refMono })
                f->reset (48000.0f);
            for (auto* f : { &pairL, &refL, &mono, &refMono })
                apply (*f, first[0]);
            apply (pairR, first[1]);
            apply (refR, first[1]);

            auto left = whiteNoise (4000, 1), right = whiteNoise (4000, 2), single = whiteNoise (4000, 3);
            // The seed depends only on the two types, so each combination replays the same
            // sequence of block sizes.
            std::mt19937 rng ((unsigned) (type * 31 + otherType));
            std::uniform_int_distribution<int> size (0, 200);
            bool retuned = false;

            for (int at = 0; at < 4000;)
            {
                // A size of 0 can be drawn, which exercises calls with empty blocks.
                const int n = std::min (4000 - at, size (rng));
                // The reference inputs are copied before processPair and processBlock overwrite
                // left, right and single in place.
                std::vector<float> wantL (left.begin() + at, left.begin() + at + n);
                std::vector<float> wantR (right.begin() + at, right.begin() + at + n);
                std::vector<float> wantMono (single.begin() + at, single.begin() + at + n);
                for (int i = 0; i < n; ++i)
                {
                    wantL[(size_t) i] = refL.process (wantL[(size_t) i]);
                    wantR[(size_t) i] = refR.process (wantR[(size_t) i]);
                    wantMono[(size_t) i] = refMono.process (wantMono[(size_t) i]);
                }
                // processPair must give, bit for bit, what two separate per-sample runs give, even
                // though the left and right filters can differ in type and settings.
                Filter::processPair (pairL, left.data() + at, pairR, right.data() + at, (size_t) n);
                mono.processBlock (single.data() + at, (size_t) n);

                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (sameBits (left[(size_t) (at + i)], wantL[(size_t) i])) << type << "/" << otherType << " L " << at + i;
                    ASSERT_TRUE (sameBits (right[(size_t) (at + i)], wantR[(size_t) i])) << type << "/" << otherType << " R " << at + i;
                    ASSERT_TRUE (sameBits (single[(size_t) (at + i)], wantMono[(size_t) i])) << type << " mono " << at + i;
                }
                at += n;

                // The retune happens once, after 2000 samples, and is applied to both the tested
                // filters and the references. This keeps them in lockstep while the coefficients
                // change between blocks.
                if (! retuned && at > 2000)
                {
                    retuned = true;
                    for (auto* f : { &pairL, &refL, &mono, &refMono })
                        apply (*f, second[0]);
                    apply (pairR, second[1]);
                    apply (refR, second[1]);
                }
            }

            // Every left output, including those that follow the planted NaN and infinity, must be
            // finite and below 1e30 in magnitude.
            for (auto v : left)
                ASSERT_TRUE (std::abs (v) < 1.0e30f) << type;
        }
    }
}

TEST (FilterBlock, EQ4bandGivesWhatItsFiltersGiveSampleBySample)
{
    struct Case
    {
        const char* name;
        int channels;
        float gains[4];
    };
    for (const auto& c : { Case { "stereo, two bands flat", 2, { 6.0f, 0.0f, -4.0f, 0.0f } },
                           Case { "stereo, every band", 2, { 3.0f, -8.0f, 5.0f, -12.0f } },
                           Case { "mono", 1, { 0.0f, 4.0f, 0.0f, 9.0f } } })
    {
        EQ4band eq;
        EQ4band reference;
        const float frequencies[] { 120.0f, 900.0f, 3000.0f, 7000.0f };
        // Both equalisers get the same rate and band settings. Bands are numbered 1 to 4.
        for (auto* e : { &eq, &reference })
        {
            e->reset (96000.0f);
            for (int b = 1; b <= 4; ++b)
            {
                e->setBandParameter (b, 0, frequencies[b - 1]);
                e->setBandParameter (b, 1, 0.9f);
                e->setBandParameter (b, 3, c.gains[b - 1]);
            }
        }

        juce::AudioBuffer<float> buffer (c.channels, 3000);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto v = whiteNoise (3000, (unsigned) (ch + 7));
            buffer.copyFrom (ch, 0, v.data(), 3000);
        }
        // Holds the unprocessed input, which the reference then filters band by band in place.
        auto expected = buffer;

        juce::dsp::AudioBlock<float> whole (buffer);
        // The EQ runs in 30 sub-blocks of 100 samples through the juce::dsp context interface.
        for (size_t at = 0; at < 3000; at += 100)
        {
            auto part = whole.getSubBlock (at, 100);
            eq.process (juce::dsp::ProcessContextReplacing<float> (part));
        }

        for (int b = 1; b <= 4; ++b)
        {
            // The result must match bit for bit, so the EQ must leave a 0 dB band's samples
            // exactly as they are.
            if (c.gains[b - 1] == 0.0f)
                continue;   // a peak or shelf at 0 dB is H(z) = 1
            auto* band = reference.getBand (b);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                // Channel 0 uses the band's first processor and channel 1 its last one.
                auto* f = ch == 0 ? band->processors.getFirst() : band->processors.getLast();
                for (int i = 0; i < 3000; ++i)
                    expected.setSample (ch, i, f->process (expected.getSample (ch, i)));
            }
        }

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 3000; ++i)
                ASSERT_TRUE (sameBits (buffer.getSample (ch, i), expected.getSample (ch, i))) << c.name << " " << ch << " " << i;
    }
}

TEST (FilterBlock, NothingAllocatesInBlocksOrPairs)
{
    Filter a (6, 1000.0f, 1.0f, 6.0f), b (13, 3000.0f, 0.7f, -6.0f), c (10, 200.0f, 0.7f, 0.0f);
    auto l = whiteNoise (256, 4), r = whiteNoise (256, 5);
    // This call runs before the counter starts, so any work done on the first call is not counted.
    Filter::processPair (a, l.data(), b, r.data(), 256);

    // The counted calls pair a with two different partners, run c alone on a block, and retune a
    // between rounds.
    ScopedAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        Filter::processPair (a, l.data(), b, r.data(), 256);
        Filter::processPair (a, l.data(), c, r.data(), 256);
        c.processBlock (l.data(), 256);
        a.setParameter (Filter::frequencyParameter, 1200.0f + 100.0f * (float) i);
    }
    EXPECT_EQ (counter.count(), 0u);
}
