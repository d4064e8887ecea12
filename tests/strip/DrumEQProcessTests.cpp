// The drum EQ's block processing against the band filters run one sample at a time, the way the
// EQ ran them before it processed both channels of a band together and passed over 0 dB bands.
#include "support/TestSupport.h"
#include "effects/DrumEQProcessor.h"
#include "support/Measure.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace vantrel::test;

namespace
{
constexpr double eqRate = 48000.0;

/** Largest difference allowed where a band sits at exactly 0 dB: there the EQ passes the samples
    on untouched, while the filter of a 0 dB peak (b = a only to rounding) gives them back within
    a few ulps of a double, which can move a float sample by one ulp (at most 3e-8 measured). */
constexpr float flatTolerance = 1.0e-7f;

/** How far a lone band may move a sample from the per-sample filter as it summed before
    (subtracting a1 y[-1] first): each output is a few ulps of a double from the reference's before
    the float is taken, but a band whose poles sit close to 1 (a shelf at 22 Hz at 192 kHz) lets
    its rounding build up in its state as the reference lets its own, up to ~1e-10 of full scale.
    Stated as 2 float ulps of the sample (-132 dB under it) plus 1e-8 of full scale (-160 dBFS). */
bool oneBandWithin (float ours, float theirs)
{
    if (ours == theirs || (std::isnan (ours) && std::isnan (theirs)))
        return true;
    return std::abs (ours - theirs) <= 2.0f * std::ldexp (std::abs (theirs), -23) + 1.0e-8f;
}

/** The previous per-sample loop of one band filter, kept as the reference: direct form I in
    double with the guard that restarts from silence. */
struct ReferenceFilter
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    float process (float in)
    {
        const double x = in;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (! (std::abs (y) < 1.0e30))
        {
            x1 = x2 = y1 = y2 = 0.0;
            return 0.0f;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return (float) y;
    }
};

/** The EQ as it ran before: every enabled band over the whole block, left then right, one
    sample at a time; coefficients copied from the processor's designs. */
struct ReferenceEQ
{
    ReferenceFilter filters[5][2];

    void takeDesigns (DrumEQProcessor& eq)
    {
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 2; ++c)
            {
                const auto& r = eq.bands[b]->processors[c]->rbj;
                auto& f = filters[b][c];
                f.b0 = r.b0; f.b1 = r.b1; f.b2 = r.b2; f.a1 = r.a1; f.a2 = r.a2;
            }
    }

    void process (DrumEQProcessor& eq, juce::AudioBuffer<float>& buffer, int start, int n)
    {
        for (int b = 0; b < 5; ++b)
        {
            if (! eq.bandEnabled[(size_t) b].load())
                continue;
            for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
                for (int i = start; i < start + n; ++i)
                    buffer.setSample (c, i, filters[b][c].process (buffer.getSample (c, i)));
        }
    }
};

/** Decaying noise bursts every 3000 samples, different on each side, with a slow offset. */
juce::AudioBuffer<float> drumSignal (int channels, int length, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, length);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.9f * d (rng) * std::exp (-(float) (i % 3000) / 500.0f)
                                   + 0.05f * (float) std::sin (0.001 * i + c));
    return b;
}

void send (DrumEQProcessor& eq, int band, const char* key, juce::var v)
{
    auto t = eq.tree.getChild (band - 1);
    t.setProperty (key, v, nullptr);
    eq.valueTreePropertyChanged (t, key);
}

DrumEQProcessor* prepared (DrumEQProcessor& eq, int channels)
{
    eq.reset ({ eqRate, 512, (juce::uint32) channels });
    eq.power = true;
    return &eq;
}

/** Runs the EQ over the buffer in blocks of random sizes (1 to 300, with empty blocks in between)
    and the reference over a copy, sample by sample; returns the largest difference. */
float largestDifference (DrumEQProcessor& eq, ReferenceEQ& reference, juce::AudioBuffer<float>& ours,
                         juce::AudioBuffer<float>& theirs, int start, int end, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> size (0, 300);
    float worst = 0.0f;
    for (int at = start; at < end;)
    {
        const int n = std::min (end - at, size (rng));
        juce::dsp::AudioBlock<float> block (ours.getArrayOfWritePointers(), (size_t) ours.getNumChannels(),
                                            (size_t) at, (size_t) n);
        eq.process (juce::dsp::ProcessContextReplacing<float> (block));
        reference.process (eq, theirs, at, n);
        for (int c = 0; c < ours.getNumChannels(); ++c)
            for (int i = at; i < at + n; ++i)
            {
                const float a = ours.getSample (c, i), b = theirs.getSample (c, i);
                if (std::isnan (a) != std::isnan (b))
                    return INFINITY;
                worst = std::max (worst, std::abs (a - b));
            }
        at += n;
    }
    return worst;
}
} // namespace

TEST (DrumEQProcess, MatchesTheBandFiltersRunSampleBySample)
{
    struct Case
    {
        const char* name;
        int channels;
        float gains[5];
        bool enabled[5];
        float tolerance;   // 0: sample for sample identical
    };
    const Case cases[] {
        { "every band boosting, stereo", 2, { 3, 4, 5, 6, 7 }, { true, true, true, true, true }, 0.0f },
        { "cuts and boosts, mono", 1, { -12, 6, -3, 9, -18 }, { true, true, true, true, true }, 0.0f },
        { "bands 2 and 4 off, three channels", 3, { 5, -5, 5, -5, 5 }, { true, false, true, false, true }, 0.0f },
        { "every band at 0 dB", 2, { 0, 0, 0, 0, 0 }, { true, true, true, true, true }, flatTolerance },
        { "0 dB bands between boosts and cuts", 2, { 0, 6, 0, -9, 0 }, { true, true, true, true, true }, flatTolerance },
        { "0 dB bands, mono", 1, { 0, 0, 12, 0, 0 }, { true, true, true, true, true }, flatTolerance },
    };

    for (const auto& c : cases)
    {
        DrumEQProcessor eq;
        prepared (eq, c.channels);
        for (int b = 1; b <= 5; ++b)
        {
            send (eq, b, "gain", c.gains[b - 1]);
            send (eq, b, "q", 1.5);
            send (eq, b, "power", c.enabled[b - 1]);
        }
        ReferenceEQ reference;
        reference.takeDesigns (eq);

        auto ours = drumSignal (c.channels, 24000, 7);
        auto theirs = ours;
        const float worst = largestDifference (eq, reference, ours, theirs, 0, ours.getNumSamples(), 11);
        EXPECT_LE (worst, c.tolerance) << c.name;

        // The third channel is not the EQ's.
        if (c.channels == 3)
        {
            EXPECT_EQ (ours.getSample (2, 1000), drumSignal (3, 24000, 7).getSample (2, 1000)) << c.name;
        }
    }
}

TEST (DrumEQProcess, LeavingAndReturningToZeroDecibelsFollowsTheFilter)
{
    // A boost rings on for a while after its gain returns to 0 dB; the EQ must run the filter
    // through that tail, and a band taken back up from 0 dB starts from the input's history.
    DrumEQProcessor eq;
    prepared (eq, 2);
    send (eq, 1, "frequency", 60.0);   // a slow low shelf: its tail lasts longest
    send (eq, 1, "q", 4.0);
    send (eq, 3, "q", 4.0);
    ReferenceEQ reference;
    auto ours = drumSignal (2, 96000, 3);
    auto theirs = ours;

    const float steps[] { 9.0f, 0.0f, -12.0f, 0.0f, 6.0f };
    int at = 0;
    unsigned seed = 1;
    for (const auto g : steps)
    {
        send (eq, 1, "gain", g);
        send (eq, 3, "gain", -g);
        reference.takeDesigns (eq);
        const int end = at + 19200;
        EXPECT_LE (largestDifference (eq, reference, ours, theirs, at, end, seed++), flatTolerance) << g;
        at = end;

        if (g == 0.0f)
        {
            // By the end of a 0 dB stretch the band's history is the input's.
            const auto& left = eq.bands[0]->processors.getFirst()->rbj;
            EXPECT_LE (std::abs (left.y1 - left.x1), 1.0e-9) << g;
        }
    }
}

TEST (DrumEQProcess, BadSamplesComeOutAsSilenceWhetherOrNotABandFilters)
{
    struct Case
    {
        const char* name;
        float gain;   // on every band
    };
    for (const auto c : { Case { "bands at 0 dB", 0.0f }, Case { "bands boosting", 4.0f } })
    {
        DrumEQProcessor eq;
        prepared (eq, 2);
        for (int b = 1; b <= 5; ++b)
            send (eq, b, "gain", c.gain);
        ReferenceEQ reference;
        reference.takeDesigns (eq);

        auto ours = drumSignal (2, 4096, 5);
        ours.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        ours.setSample (1, 101, std::numeric_limits<float>::infinity());
        ours.setSample (0, 2000, -std::numeric_limits<float>::infinity());
        ours.setSample (1, 3000, 3.0e38f);
        auto theirs = ours;
        EXPECT_LE (largestDifference (eq, reference, ours, theirs, 0, 4096, 9), flatTolerance) << c.name;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_TRUE (std::abs (ours.getSample (ch, i)) < 1.0e30f) << c.name << " " << ch << " " << i;
        if (c.gain == 0.0f)
        {
            EXPECT_EQ (ours.getSample (0, 100), 0.0f);
            EXPECT_EQ (ours.getSample (1, 101), 0.0f);
        }
        EXPECT_NE (ours.getSample (0, 200), 0.0f) << c.name;   // and the bands play on
    }
}

TEST (DrumEQProcess, PeakGainsAtTheirCentresThroughTheBlockPath)
{
    // Magnitude-matched peaks at 1 kHz (+6 dB) and a 0 dB band elsewhere: the gain at 1 kHz is
    // 10^(6/20) by the analog prototype, measured by projection on sine and cosine.
    DrumEQProcessor eq;
    prepared (eq, 2);
    send (eq, 3, "frequency", 1000.0);
    send (eq, 3, "gain", 6.0);
    send (eq, 3, "q", 2.0);

    juce::AudioBuffer<float> one (2, 1);
    auto through = [&] (double x)
    {
        one.setSample (0, 0, (float) x);
        one.setSample (1, 0, (float) -x);
        juce::dsp::AudioBlock<float> block (one);
        eq.process (juce::dsp::ProcessContextReplacing<float> (block));
        EXPECT_EQ (one.getSample (1, 0), -one.getSample (0, 0));
        return (double) one.getSample (0, 0);
    };
    const auto gainDb = toDb (std::abs (measureResponse (through, 1000.0, eqRate)));
    EXPECT_NEAR (gainDb, 6.0, 0.01);
}

TEST (DrumEQProcess, NothingAllocatesWhileProcessing)
{
    DrumEQProcessor eq;
    prepared (eq, 2);
    send (eq, 2, "gain", 6.0);
    auto buffer = drumSignal (2, 512, 1);
    juce::dsp::AudioBlock<float> block (buffer);
    eq.process (juce::dsp::ProcessContextReplacing<float> (block));

    ScopedAllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        eq.process (juce::dsp::ProcessContextReplacing<float> (block));
    EXPECT_EQ (counter.count(), 0u);
}

namespace
{
namespace eq_previous
{
/** The block loop as it was before bands ran together: band after band over the whole block,
    both channels of a band in one pass, settled 0 dB bands passed over. */
void process (DrumEQProcessor& eq, juce::dsp::AudioBlock<float> block)
{
    using namespace DeruvivurIZE::KelvaneDSP;
    const auto n = block.getNumSamples();
    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() >= 2 ? block.getChannelPointer (1) : nullptr;
    bool usable = false;

    for (int b = 0; b < 5; ++b)
    {
        if (! eq.bandEnabled[(size_t) b].load())
            continue;
        auto& l = eq.bands[b]->processors.getFirst()->rbj;
        auto& r = eq.bands[b]->processors.getLast()->rbj;
        const auto& designL = l.readDesign();

        if (right == nullptr)
        {
            if (designL.identity && l.followsInput (DrumEQProcessor::settledTolerance))
            {
                if (! usable)
                    Biquad::keepUsable (left, n);
                l.passedThrough (left, n);
            }
            else
                Biquad::process (designL.k, l, left, n);
        }
        else
        {
            const auto& designR = r.readDesign();
            if (designL.identity && designR.identity && l.followsInput (DrumEQProcessor::settledTolerance)
                && r.followsInput (DrumEQProcessor::settledTolerance))
            {
                if (! usable)
                {
                    Biquad::keepUsable (left, n);
                    Biquad::keepUsable (right, n);
                }
                l.passedThrough (left, n);
                r.passedThrough (right, n);
            }
            else
                Biquad::processPair (designL.k, l, left, designR.k, r, right, n);
        }
        usable = true;
    }
}

/** How far a sample may stand from the previous loop's: 8 float ulps of it (-114 dB under it)
    plus 1e-9 of full scale (-180 dBFS), for bands in series; up to 21 ulps measured here, all on
    samples far below full scale. */
constexpr double sampleUlps = 8.0, sampleFloor = 1.0e-9;
/** How far a band's state may stand from the previous loop's, relative to the largest value in
    it (plus 1e-9 of full scale). */
constexpr double stateTolerance = 1.0e-6;

bool withinUlps (float ours, float theirs)
{
    if (ours == theirs || (std::isnan (ours) && std::isnan (theirs)))
        return true;
    const auto ulp = std::ldexp (std::abs ((double) theirs), -23);
    return std::abs ((double) ours - theirs) <= sampleUlps * ulp + sampleFloor;
}

bool closeStates (DrumEQProcessor& a, DrumEQProcessor& b)
{
    for (int band = 0; band < 5; ++band)
        for (int c = 0; c < 2; ++c)
        {
            const DeruvivurIZE::KelvaneDSP::BiquadState& x = a.bands[band]->processors[c]->rbj;
            const DeruvivurIZE::KelvaneDSP::BiquadState& y = b.bands[band]->processors[c]->rbj;
            const double ours[] { x.x1, x.x2, x.y1, x.y2 }, theirs[] { y.x1, y.x2, y.y1, y.y2 };
            double largest = 0.0;
            for (const auto v : theirs)
                largest = std::max (largest, std::abs (v));
            for (size_t i = 0; i < 4; ++i)
                if (! (std::abs (ours[i] - theirs[i]) <= stateTolerance * largest + 1.0e-9))
                    return false;
        }
    return true;
}
} // namespace eq_previous
} // namespace

TEST (DrumEQProcess, BandsRunTogetherGiveTheSameBitsAsBandAfterBand)
{
    // Gains per band (0: a 0 dB band, passed over once settled) and which bands are on; halfway
    // the gains move (some bands to or from 0 dB). Blocks of 0 to 300 samples, unusable samples.
    struct Case
    {
        const char* name;
        int channels;
        float gains[5], laterGains[5];
        bool enabled[5];
    };
    const Case cases[] {
        { "five filtering bands", 2, { 3, -4, 5, -6, 7 }, { 3, -4, 5, -6, 7 }, { true, true, true, true, true } },
        { "four filtering bands", 2, { 3, -4, 0, -6, 7 }, { 3, 0, 5, -6, 7 }, { true, true, true, true, true } },
        { "three, 0 dB bands first", 2, { 0, 0, 5, -6, 7 }, { 9, 0, 0, -6, 0 }, { true, true, true, true, true } },
        { "two, 0 dB bands between", 2, { 6, 0, 0, 0, -9 }, { 0, 0, 0, 0, -9 }, { true, true, true, true, true } },
        { "two, bands off", 2, { 6, 2, 0, 1, -9 }, { 6, 2, 3, 1, -9 }, { true, false, true, false, true } },
        { "three channels", 3, { 4, 0, -3, 2, 0 }, { 0, 5, -3, 2, 1 }, { true, true, true, true, true } },
        { "mono", 1, { 4, 0, -3, 2, 1 }, { 4, 0, -3, 2, 1 }, { true, true, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrumEQProcessor ours, theirs;
        for (auto* eq : { &ours, &theirs })
        {
            prepared (*eq, c.channels);
            for (int b = 1; b <= 5; ++b)
            {
                send (*eq, b, "gain", c.gains[b - 1]);
                send (*eq, b, "q", 1.2);
                send (*eq, b, "power", c.enabled[b - 1]);
            }
        }

        auto mine = drumSignal (c.channels, 30000, 17);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            mine.setSample (ch, 500 + ch, std::numeric_limits<float>::quiet_NaN());
            mine.setSample (ch, 7001, std::numeric_limits<float>::infinity());
            mine.setSample (ch, 12000 - ch, -std::numeric_limits<float>::infinity());
            mine.setSample (ch, 20000, 3.0e38f);
        }
        auto previous = mine;

        std::mt19937 rng (23);
        std::uniform_int_distribution<int> size (0, 300);
        bool moved = false;
        for (int at = 0; at < mine.getNumSamples();)
        {
            if (! moved && at >= 15000)
            {
                for (auto* eq : { &ours, &theirs })
                    for (int b = 1; b <= 5; ++b)
                        send (*eq, b, "gain", c.laterGains[b - 1]);
                moved = true;
            }
            const int n = std::min (mine.getNumSamples() - at, size (rng) % 7 == 0 ? size (rng) % 4 : size (rng));
            juce::dsp::AudioBlock<float> a (mine.getArrayOfWritePointers(), (size_t) c.channels, (size_t) at, (size_t) n);
            juce::dsp::AudioBlock<float> b (previous.getArrayOfWritePointers(), (size_t) c.channels, (size_t) at, (size_t) n);
            ours.process (juce::dsp::ProcessContextReplacing<float> (a));
            eq_previous::process (theirs, b);

            // The bands now subtract a1 y[-1] last: each output within a few ulps of a double of
            // the previous loop's, so a float sample is the same or an ulp or two beside it, and
            // bands in series carry such steps on.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = at; i < at + n; ++i)
                    ASSERT_TRUE (eq_previous::withinUlps (mine.getSample (ch, i), previous.getSample (ch, i)))
                        << "channel " << ch << ", sample " << i << ": " << mine.getSample (ch, i) << " against "
                        << previous.getSample (ch, i);
            ASSERT_TRUE (eq_previous::closeStates (ours, theirs)) << "block at " << at;
            at += n;
        }
    }
}

TEST (DrumEQProcess, ALoneBandStaysWithinUlpsOfTheFilterAtEveryRateAndSetting)
{
    // One filtering band (the others off or at 0 dB) on two channels and on one, at the ends of
    // the settings' ranges and across rates, against the per-sample filter as it summed before:
    // blocks of 0 to 300 samples, then 1, 5 and 4096; unusable samples now and then.
    struct Case
    {
        const char* name;
        double rate;
        int band, kind;
        float frequency, q, gain;
    };
    const Case cases[] {
        { "peak +6 dB at 500 Hz, 48 kHz", 48000.0, 3, 6, 500.0f, 0.7f, 6.0f },
        { "low shelf +18 dB at 22 Hz, 192 kHz", 192000.0, 1, 7, 22.0f, 4.0f, 18.0f },
        { "high shelf -18 dB at 22 kHz, 44.1 kHz", 44100.0, 5, 8, 22000.0f, 0.1f, -18.0f },
        { "narrow peak +18 dB at 40 Hz, 96 kHz", 96000.0, 2, 6, 40.0f, 4.0f, 18.0f },
        { "wide cut at 3 kHz, 8 kHz", 8000.0, 4, 6, 3000.0f, 0.1f, -18.0f },
    };
    for (const int channels : { 2, 1 })
    for (const auto& kind : { 0, 1, 2, 3, 4, 5, 6, 7, 8 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", kind " + std::to_string (kind) + ", channels " + std::to_string (channels));
            DrumEQProcessor eq;
            eq.reset ({ c.rate, 4096, (juce::uint32) channels });
            eq.power = true;
            for (int b = 1; b <= 5; ++b)
                send (eq, b, "power", b == c.band || b == 1);   // band 1 stays on at 0 dB
            send (eq, c.band, "kind", kind == 0 ? c.kind : kind);
            send (eq, c.band, "frequency", c.frequency);
            send (eq, c.band, "q", c.q);
            send (eq, c.band, "gain", c.gain);
            ReferenceEQ reference;
            reference.takeDesigns (eq);

            auto ours = drumSignal (channels, 30000, 29);
            for (const int at : { 777, 5001, 20000 })
                ours.setSample (at % channels, at, at == 5001 ? std::numeric_limits<float>::infinity()
                                                        : std::numeric_limits<float>::quiet_NaN());
            auto theirs = ours;

            std::mt19937 rng (31);
            std::uniform_int_distribution<int> size (0, 300);
            for (int at = 0; at < 30000;)
            {
                const int n = std::min (30000 - at, at < 20000 ? size (rng) : (at < 20006 ? (at < 20001 ? 1 : 5) : 4096));
                juce::dsp::AudioBlock<float> block (ours.getArrayOfWritePointers(), (size_t) channels, (size_t) at, (size_t) n);
                eq.process (juce::dsp::ProcessContextReplacing<float> (block));
                reference.process (eq, theirs, at, n);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = at; i < at + n; ++i)
                    {
                        ASSERT_TRUE (oneBandWithin (ours.getSample (ch, i), theirs.getSample (ch, i)))
                            << "channel " << ch << ", sample " << i << ": " << ours.getSample (ch, i) << " against "
                            << theirs.getSample (ch, i);
                        ASSERT_TRUE (std::abs (ours.getSample (ch, i)) < 1.0e30f);
                    }
                at += n;
            }
        }
}
