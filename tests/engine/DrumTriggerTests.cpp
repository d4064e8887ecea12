// The drum trigger: layer and round-robin choice, blend weights, start delays and
// fade-ins, choking, fast repeats, fader volume, playback rates, voice stealing.
#include "SamplerRig.h"

#include <gtest/gtest.h>
#include <cmath>
#include <climits>
#include <limits>

using namespace vantrel::test;

namespace
{
constexpr float velocityExponent = 1.1111112f;

// One articulation of nine samples, three layers of three, with 20000 frames each by default.
TestRecord nineSample (const juce::String& name, int note, int frames = 20000)
{
    return singleRecord (name, note, 9, frames);
}

// Several articulations in one record: each tuple is (name, note, sample count). They become one
// drum, so their hits share the round-robin rows.
TestRecord multiRecord (std::vector<std::tuple<juce::String, int, int>> arts, int frames = 20000)
{
    TestRecord r;
    for (auto& [name, note, count] : arts)
        r.articulations.push_back (KitFileBuilder::articulation (name, note, count, frames));
    r.forceMulti = true;
    return r;
}

/** Checks the blend of the last hit: the chosen sample at full weight, the others between
    0.2 / (0.2 + 0.8 x 10.25 ... ) of it, as the weight formula bounds them. */
void expectBlend (DrumBrain& drum, int samples, float velocity)
{
    // Each hit starts one voice per sample, and voice i plays sample i.
    ASSERT_EQ (drum.lastHitVoices.size(), samples);
    // Velocity is clamped before the exponent, so 1.5 plays as 1 and -0.5 as 0.
    const float full = std::pow (juce::jlimit (0.0f, 1.0f, velocity), velocityExponent);
    int atFull = 0;
    for (int i = 0; i < samples; ++i)
    {
        auto* v = drum.lastHitVoices[i];
        EXPECT_EQ (v->sampleIndex, i);
        // Blend weights never pan: left and right gains are equal.
        EXPECT_EQ (v->gainLeft, v->gainRight);
        if (v->gainLeft == full)
            ++atFull;
        else
        {
            EXPECT_GE (v->gainLeft, full * (0.2f / 10.25f) * 0.999f);
            EXPECT_LE (v->gainLeft, full * (1.0f / (0.2f * 10.25f)) * 1.001f);
        }
    }
    // At velocity 0 every gain equals full (0), so the single-loudest-voice count does not apply.
    if (full > 0.0f)
    {
        EXPECT_EQ (atFull, 1);
    }
}
} // namespace

// The chosen sample index is the round-robin position plus the layer offset. Velocity 0.66 or more
// takes the loud layer (offset 0), 0.33 or more the middle layer (3), and anything lower the soft
// layer (6). So 0.659 plays middle, 0.329 soft, and 1.5 loud.
TEST (DrumTrigger, LayerAndRoundRobinChoice)
{
    // Round-robin positions picked by the first hits on a fresh drum (rows advance per hit,
    // the count of note 38 runs 1, 2, 0, 1, ...): row {0,1,2}[1], {0,2,1}[2], {2,1,0}[0], ...
    const std::vector<int> base { 1, 1, 2, 2, 1, 0, 1, 1, 0, 2 };
    struct Case { const char* what; std::vector<float> velocities; std::vector<int> offsets; };
    const std::vector<Case> cases {
        { "loud layer", std::vector<float> (10, 0.7f), std::vector<int> (10, 0) },
        { "middle layer", std::vector<float> (10, 0.5f), std::vector<int> (10, 3) },
        { "soft layer", std::vector<float> (10, 0.2f), std::vector<int> (10, 6) },
        { "mixed, with the float boundaries", { 0.2f, 0.5f, 0.7f, 0.33f, 0.66f, 0.329f, 0.659f, 1.0f, 0.0f, 1.5f },
          { 6, 3, 0, 3, 0, 6, 3, 0, 6, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        rig.load ({ nineSample ("Snare", 38) });
        rig.seed (38);
        auto& snare = rig.drum ("Snare");

        for (size_t h = 0; h < c.velocities.size(); ++h)
        {
            snare.noteOn (1, 38, c.velocities[h]);
            SCOPED_TRACE ("hit " + juce::String ((int) h + 1));
            if (c.velocities[h] > 0.0f)   // a silent hit shows no loudest voice
            {
                EXPECT_EQ (chosenIndex (snare), base[h] + c.offsets[h]);
            }
            expectBlend (snare, 9, c.velocities[h]);
            if (h == 0)
            {
                // After the first hit the row index is still 0 and note 38's count is 1, which
                // selects row {0,1,2} entry 1.
                EXPECT_EQ (snare.orderIndex, 0);
                EXPECT_EQ (snare.roundRobinCount[38], 1);
            }
        }
    }
}

// Each case gives the record, its hits as note and velocity, the expected chosen index per hit,
// and the voices per hit.
TEST (DrumTrigger, ChoiceOnOtherDrumShapes)
{
    struct Case
    {
        const char* what;
        TestRecord record;
        std::vector<std::pair<int, float>> hits;   // note, velocity
        std::vector<int> chosen;
        int samples;
    };
    const std::vector<Case> cases {
        // Six samples: two layers of three, split at 0.5.
        { "six samples", singleRecord ("Crash", 49, 6, 2000), { { 49, 0.49f }, { 49, 0.5f }, { 49, 0.2f }, { 49, 1.0f }, { 49, -0.5f } },
          { 4, 1, 5, 2, 4 }, 6 },
        // Rows advance per hit of any articulation, counts per note.
        { "articulations share the rows", multiRecord ({ { "Hat", 46, 6 }, { "Hat Closed", 42, 6 }, { "Pedal", 44, 6 } }, 2000),
          { { 46, 0.8f }, { 42, 0.8f }, { 46, 0.8f }, { 44, 0.8f }, { 46, 0.8f }, { 42, 0.3f } },
          { 1, 2, 0, 2, 2, 5 }, 6 },
        // Note 0's count starts one lower: its first hit takes entry 0.
        { "note 0", nineSample ("Zero", 0, 2000), { { 0, 0.7f }, { 0, 0.7f }, { 0, 0.7f }, { 0, 0.7f } }, { 0, 2, 0, 1 }, 9 },
        // Other sample counts: no layers, the count wraps at the sample count, entries past 2 give 0.
        { "four samples", singleRecord ("Four", 60, 4, 2000), { { 60, 0.1f }, { 60, 0.1f }, { 60, 0.1f }, { 60, 0.1f }, { 60, 0.1f } },
          { 1, 1, 0, 1, 0 }, 4 },
        { "two samples", singleRecord ("Two", 61, 2, 2000), { { 61, 1.0f }, { 61, 1.0f }, { 61, 1.0f }, { 61, 1.0f } }, { 1, 0, 1, 1 }, 2 },
        { "twelve samples", singleRecord ("Twelve", 62, 12, 2000), { { 62, 0.9f }, { 62, 0.9f }, { 62, 0.9f }, { 62, 0.9f } },
          { 1, 1, 0, 0 }, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        rig.load ({ c.record });
        rig.seed (5);
        // The record yields one drum, the first in the list.
        auto& drum = *rig.list[0];
        for (size_t h = 0; h < c.hits.size(); ++h)
        {
            SCOPED_TRACE ("hit " + juce::String ((int) h + 1));
            drum.noteOn (1, c.hits[h].first, c.hits[h].second);
            if (c.hits[h].second > 0.0f)
            {
                EXPECT_EQ (chosenIndex (drum), c.chosen[h]);
            }
            expectBlend (drum, c.samples, c.hits[h].second);
        }
    }

    // One sample: it always plays at full weight, whatever the row says.
    SamplerRig rig;
    rig.load ({ singleRecord ("One", 63, 1, 2000) });
    auto& one = *rig.list[0];
    for (int h = 0; h < 10; ++h)
    {
        one.noteOn (1, 63, 0.6f);
        ASSERT_EQ (one.lastHitVoices.size(), 1);
        // The single sample's gain is always the full 0.6 to the exponent.
        EXPECT_EQ (one.lastHitVoices[0]->gainLeft, std::pow (0.6f, velocityExponent));
    }
}

// makeNormalisedRandomArray (size, chosen, peak) draws each weight as 0.2 + 0.8 r. It multiplies
// the chosen entry by the peak when chosen is in range, then divides everything by the largest.
// With peak 10.25 the other weights then lie between 0.2 / 10.25, about 0.0195, and 1 / (0.2 x
// 10.25), about 0.488. A chosen index of 7 of 5, or -1, raises nothing.
TEST (DrumTrigger, BlendWeights)
{
    SamplerRig rig;
    rig.load ({ nineSample ("Snare", 38, 16) });
    auto& drum = *rig.list[0];
    rig.seed (11);

    struct Case { int size; int chosen; float peak; };
    const std::vector<Case> cases {
        { 9, 4, 10.25f }, { 9, 0, 10.25f }, { 6, 5, 10.25f }, { 1, 0, 10.25f }, { 2, 1, 10.25f }, { 40, 39, 10.25f },
        { 5, 7, 10.25f }, { 5, -1, 10.25f }, { 3, 1, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + " / " + juce::String (c.chosen));
        const bool inRange = c.chosen >= 0 && c.chosen < c.size;
        float lowest = 1.0f, highest = 0.0f;
        // A peak above 5 always makes the raised entry the largest: 0.2 x peak > 1.
        const bool raised = inRange && c.peak > 5.0f;
        for (int trial = 0; trial < 2000; ++trial)
        {
            const auto w = drum.makeNormalisedRandomArray (c.size, c.chosen, c.peak);
            ASSERT_EQ (w.size(), c.size);
            const float largest = *std::max_element (w.begin(), w.end());
            // Dividing by the largest makes the maximum exactly 1.0, so it is compared without a
            // tolerance.
            ASSERT_EQ (largest, 1.0f);
            if (raised)
            {
                ASSERT_EQ (w[c.chosen], 1.0f);
            }
            for (int i = 0; i < c.size; ++i)
            {
                if (raised && i == c.chosen)
                    continue;
                // Without a raised entry each weight is (0.2 + 0.8 r) / largest, so at least 0.2.
                const float lo = raised ? 0.2f / (1.0f * c.peak) : 0.2f;
                const float hi = raised ? 1.0f / (0.2f * c.peak) : 1.0f;
                ASSERT_GE (w[i], lo * 0.999f);
                ASSERT_LE (w[i], hi * 1.001f);
                // Only weights below 1 count toward the observed range, which leaves out the entry
                // that was normalised to 1.
                if (w[i] < 1.0f)
                {
                    lowest = std::min (lowest, w[i]);
                    highest = std::max (highest, w[i]);
                }
            }
        }
        if (raised && c.size >= 6)
        {
            // The bounds are reached: about 0.0195 and 0.488.
            EXPECT_LT (lowest, 0.03f);
            EXPECT_GT (highest, 0.40f);
        }
    }

    // A size of zero or less gives an empty array.
    EXPECT_TRUE (drum.makeNormalisedRandomArray (0, 0, 10.25f).isEmpty());
    EXPECT_TRUE (drum.makeNormalisedRandomArray (-4, 0, 10.25f).isEmpty());
}

TEST (DrumTrigger, StartDelayAndFadeInRanges)
{
    // At 44.1 kHz: delay = jitter (0..255) + d, d in 0..27 for nine samples and
    // 0..(27 + 64 + 64 v) for six; the first voice of a hit is never spread.
    // Fade = (1 - v) * 1024 + 32 + (0..127), or + (0..255) for six samples.
    struct Case { int samples; float velocity; int maxDelay; int fadeLow; int fadeHigh; };
    // Worked bounds. Nine samples: 255 + 27 = 282. Six samples at velocity 1: 255 + 27 + 64 + 64 =
    // 410; at 0.5: 378; at 0.2: 358. Fade at 0.2: 0.8 x 1024 truncates to 819, + 32 = 851, up to
    // 978. Three samples behave like nine.
    const std::vector<Case> cases {
        { 9, 1.0f, 282, 32, 159 }, { 9, 0.5f, 282, 544, 671 }, { 9, 0.0f, 282, 1056, 1183 }, { 9, 0.2f, 282, 851, 978 },
        { 6, 1.0f, 410, 32, 287 }, { 6, 0.5f, 378, 544, 799 }, { 6, 0.2f, 358, 851, 1106 }, { 6, 0.0f, 346, 1056, 1311 },
        { 3, 1.0f, 282, 32, 159 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples at velocity " + juce::String (c.velocity));
        SamplerRig rig;
        rig.load ({ singleRecord ("Drum", 50, c.samples, 1000) });
        rig.seed (1234 + c.samples);
        auto& drum = *rig.list[0];

        double longestFirst = 0.0, shortestFirst = 1.0e9;
        int fadeMin = INT_MAX, fadeMax = INT_MIN;
        for (int hit = 0; hit < 1500; ++hit)
        {
            drum.noteOn (1, 50, c.velocity);
            ASSERT_EQ (drum.lastHitVoices.size(), c.samples);
            // playPosition starts negative by the start delay, so its negation is the delay in
            // whole samples.
            const double first = -drum.lastHitVoices[0]->playPosition;
            ASSERT_GE (first, 0.0);
            ASSERT_LE (first, c.maxDelay);
            ASSERT_EQ (first, std::floor (first));
            longestFirst = std::max (longestFirst, first);
            shortestFirst = std::min (shortestFirst, first);
            for (auto* v : drum.lastHitVoices)
            {
                ASSERT_LE (v->playPosition, 0.0);
                // Later voices of a hit may start up to 11 samples per voice index beyond the
                // first voice's range.
                ASSERT_GE (v->playPosition, -(c.maxDelay + 11.0 * (c.samples - 1)));
                ASSERT_GE (v->fadeInLength, c.fadeLow);
                ASSERT_LE (v->fadeInLength, c.fadeHigh);
                // At 44.1 kHz the pitch step is exactly 1.
                ASSERT_EQ (v->pitchStep, 1.0);
                fadeMin = std::min (fadeMin, v->fadeInLength);
                fadeMax = std::max (fadeMax, v->fadeInLength);
            }
        }
        // Across 1500 hits the draws reach close to both ends: within 45 of the longest delay,
        // within 25 of zero, and within 2 of each fade bound.
        EXPECT_GE (longestFirst, c.maxDelay - 45);
        EXPECT_LE (shortestFirst, 25.0);
        EXPECT_LE (fadeMin, c.fadeLow + 2);
        EXPECT_GE (fadeMax, c.fadeHigh - 2);
    }
}

TEST (DrumTrigger, ChokeOfTheOpenHiHat)
{
    // Open hat on a constant level; the closed and pedal hats are silent so the output is the
    // open hat alone. Reference: the same hits with the choking note on another channel.
    auto kit = [] {
        auto r = multiRecord ({ { "Hihat", 46, 6 }, { "Hihat Closed", 42, 6 }, { "Hihat Pedal", 44, 6 } }, 20000);
        for (size_t a = 1; a < 3; ++a)
            for (auto& s : r.articulations[a].samples)
            {
                s.frames = 500;
                // The closed and pedal samples produce only zeros.
                s.value = [] (int, int) { return 0; };
            }
        return r;
    };

    // Holds the output after the choking hit, the count of open-hat voices marked choking, and the
    // active open voices just before and just after the quarter second.
    struct Result { juce::AudioBuffer<float> out; int openActive = 0; int openChoking = 0; int openActiveLate = 0; };
    auto run = [&] (double rate, int openChannel, int chokeChannel, int chokeNote)
    {
        SamplerRig rig;
        rig.load ({ kit() }, rate);
        rig.seed (46);
        auto& hat = rig.drum ("Hihat");
        hat.noteOn (openChannel, 46, 1.0f);
        render (hat, 4096);   // past every start delay and fade-in
        hat.noteOn (chokeChannel, chokeNote, 1.0f);

        Result r;
        for (auto* v : voicesOfNote (hat, 46))
            r.openChoking += v->choking ? 1 : 0;
        // A quarter second in samples (11025 at 44.1 kHz). Rendering stops 20 short of it, while
        // the choked voices still play, then 40 more passes it.
        const int quarter = (int) (rate * 0.25);
        r.out = render (hat, quarter - 20);
        r.openActive = activeVoices (hat, 46);
        render (hat, 40);
        r.openActiveLate = activeVoices (hat, 46);
        return r;
    };

    // A choke needs the same channel and the closed or pedal note. Another channel, an unrelated
    // note or a second open hit leaves the open voices ringing.
    struct Case { double rate; int openChannel; int chokeChannel; int chokeNote; bool chokes; };
    const std::vector<Case> cases {
        { 44100.0, 1, 1, 42, true }, { 48000.0, 1, 1, 42, true }, { 96000.0, 16, 16, 42, true }, { 44100.0, 3, 3, 44, true },
        { 44100.0, 1, 2, 42, false }, { 44100.0, 16, 1, 44, false },
        { 44100.0, 1, 1, 35, false },   // a note none of the hat's articulations plays
        { 44100.0, 1, 1, 46, false },   // a second open hit leaves the first one ringing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + juce::String (c.rate) + " channels " + juce::String (c.openChannel) + "/"
                      + juce::String (c.chokeChannel) + " note " + juce::String (c.chokeNote));
        const auto r = run (c.rate, c.openChannel, c.chokeChannel, c.chokeNote);
        // A second hit on 46 adds six more open voices, 12 in all.
        const int openVoices = c.chokeNote == 46 ? 12 : 6;
        EXPECT_EQ (r.openChoking, c.chokes ? 6 : 0);
        EXPECT_EQ (r.openActive, c.chokes ? 6 : openVoices);
        EXPECT_EQ (r.openActiveLate, c.chokes ? 0 : openVoices);

        if (c.chokes)
        {
            // The release is exponential: -30 dB at 0.125 s, -15 dB at 0.0625 s, -60 dB at 0.25 s.
            const auto ref = run (c.rate, c.openChannel, c.chokeChannel == 1 ? 2 : 1, c.chokeNote);
            ASSERT_EQ (ref.openChoking, 0);
            for (double seconds : { 0.0625, 0.125, 0.2 })
            {
                const int t = (int) (c.rate * seconds);
                // The envelope at sample t is 0.001 raised to (t + 1) / (rate x 0.25). At 0.2 s
                // and 44.1 kHz, t = 8820 gives about 0.004.
                const double expected = std::pow (0.001, (t + 1) / (c.rate * 0.25));
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double reference = ref.out.getSample (ch, t);
                    ASSERT_GT (std::abs (reference), 0.01);
                    EXPECT_NEAR (r.out.getSample (ch, t) / reference, expected, expected * 0.01) << seconds << " s";
                }
            }
        }
    }
}

// The choke starts, and 0.2 s of its 0.25 s release has passed when more closed hits arrive. The
// renders after the choke add up to 8820 + 1000 + 1245 = 11065 samples, 40 past the release end,
// so the open voices must be gone.
TEST (DrumTrigger, RepeatedClosedHitsDoNotRestartARunningChoke)
{
    SamplerRig rig;
    rig.load ({ multiRecord ({ { "Hihat", 46, 6 }, { "Hihat Closed", 42, 6 } }, 20000) });
    rig.seed (42);
    auto& hat = rig.drum ("Hihat");

    hat.noteOn (1, 46, 1.0f);
    render (hat, 4096);
    hat.noteOn (1, 42, 1.0f);
    render (hat, (int) (44100 * 0.2));
    ASSERT_EQ (activeVoices (hat, 46), 6);
    // More closed hits while the open hat is releasing: the release runs on to its end.
    hat.noteOn (1, 42, 0.7f);
    render (hat, 1000);
    hat.noteOn (1, 42, 0.9f);
    render (hat, (int) (44100 * 0.05) + 40 - 1000);
    EXPECT_EQ (activeVoices (hat, 46), 0);
    // The closed hits themselves ring on: a note never chokes its own earlier hits.
    EXPECT_EQ (activeVoices (hat, 42), 18);
}

// Hit three is softened and checked; hit two never is. The gap of 0 leaves earlier voices still
// inside their start delay, and a gap of 4800 puts them past 4096 source samples; neither softens.
TEST (DrumTrigger, FastRepeatsAreSoftened)
{
    // A nine-sample drum hit again while a voice of the same note and channel sits between
    // source samples 0 and 4096: every second such hit loses 12/127 to 36/127 of its velocity
    // and fades in 64 to 127 samples longer. Velocity 0.68 stays in the loud layer even when
    // softened below 0.66: the layer is picked before the softening.
    struct Case { const char* what; int gap; int thirdChannel; bool thirdSoftened; };
    const std::vector<Case> cases {
        { "hits 1000 samples apart", 1000, 1, true },
        { "third hit on another channel", 1000, 2, false },
        { "earlier voices still waiting out their start delay", 0, 1, false },
        { "earlier voices past 4096 source samples", 4800, 1, false },
    };

    // 0.68 is in the loud layer (0.66 and up).
    const float velocity = 0.68f;
    const float full = std::pow (velocity, velocityExponent);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SamplerRig rig;
        rig.load ({ nineSample ("Snare", 38, 40000) });
        rig.seed (77);
        auto& snare = rig.drum ("Snare");

        snare.noteOn (1, 38, velocity);
        // The first hit's chosen gain is exactly 0.68 to the exponent.
        EXPECT_EQ (chosenGain (snare), full);
        render (snare, c.gap);
        snare.noteOn (1, 38, velocity);
        EXPECT_EQ (chosenGain (snare), full) << "the second hit is never softened";
        render (snare, c.gap);
        snare.noteOn (c.thirdChannel, 38, velocity);

        const float gain = chosenGain (snare);
        // The chosen sample stays in the loud layer, indices 0 to 2.
        EXPECT_LE (chosenIndex (snare), 2);
        // Inverting the exponent recovers the velocity actually used.
        const double softened = std::pow ((double) gain, 1.0 / velocityExponent);
        // The fade without its random part: (1 - v) x 1024 + 32. Softening adds 64 to 127 on top
        // of the usual 0 to 127 draw.
        const double base = (1.0 - softened) * 1024.0 + 32.0;
        if (c.thirdSoftened)
        {
            const double cut = 1.0 - softened / velocity;
            EXPECT_GE (cut, 12.0 / 127.0 - 1.0e-4);
            EXPECT_LE (cut, 36.0 / 127.0 + 1.0e-4);
            for (auto* v : snare.lastHitVoices)
            {
                EXPECT_GE (v->fadeInLength - base, 64.0 - 1.0);
                EXPECT_LE (v->fadeInLength - base, 127.0 + 127.0 + 1.0);
            }
        }
        else
        {
            EXPECT_EQ (gain, full);
            for (auto* v : snare.lastHitVoices)
            {
                EXPECT_GE (v->fadeInLength - base, -1.0);
                EXPECT_LE (v->fadeInLength - base, 128.0);
            }
        }
    }
}

// Each hit follows the previous one by 600 rendered samples, so the earlier voices are always in
// the 0 to 4096 window. Over 400 hits the velocity cut must cover 12/127 to 36/127.
TEST (DrumTrigger, FastRepeatSofteningCoversItsRange)
{
    SamplerRig rig;
    rig.load ({ nineSample ("Snare", 38, 40000), singleRecord ("Crash", 49, 6, 40000) });
    rig.seed (3);
    auto& snare = rig.drum ("Snare");
    auto& crash = rig.drum ("Crash");

    const float velocity = 0.9f;
    double smallest = 1.0, largest = 0.0;
    int extraMin = INT_MAX, extraMax = INT_MIN;
    for (int hit = 1; hit <= 400; ++hit)
    {
        snare.noteOn (1, 38, velocity);
        const double v = std::pow ((double) chosenGain (snare), 1.0 / velocityExponent);
        // Hits 3, 5, 7 and so on are softened. Hit 1 finds no earlier voice, and the hits between
        // are the unsoftened second hit of each pair.
        const bool expectSoftened = hit >= 3 && hit % 2 == 1;
        if (expectSoftened)
        {
            const double cut = 1.0 - v / velocity;
            smallest = std::min (smallest, cut);
            largest = std::max (largest, cut);
            int lowestFade = INT_MAX;
            for (auto* voice : snare.lastHitVoices)
                lowestFade = std::min (lowestFade, voice->fadeInLength);
            // Extra fade: the shortest voice fade minus the base fade computed from the softened
            // velocity.
            const int extra = lowestFade - (int) ((1.0 - v) * 1024.0 + 32.0);
            extraMin = std::min (extraMin, extra);
            extraMax = std::max (extraMax, extra);
        }
        else
        {
            ASSERT_NEAR (v, velocity, 1.0e-5) << "hit " << hit;
        }

        // Six-sample drums are never softened.
        crash.noteOn (1, 49, velocity);
        ASSERT_EQ (chosenGain (crash), std::pow (velocity, velocityExponent));

        render (snare, 600);
        render (crash, 600);
    }
    EXPECT_NEAR (smallest, 12.0 / 127.0, 0.005);
    EXPECT_NEAR (largest, 36.0 / 127.0, 0.005);
    // The shortest fade of a softened hit is the extra fade plus the smallest of nine draws
    // of 0..127: never below 64, near 64 at times, and far above it at others.
    EXPECT_GE (extraMin, 63);
    EXPECT_LE (extraMin, 70);
    EXPECT_GE (extraMax, 120);
    EXPECT_LE (extraMax, 127 + 127 + 1);
}

// Each run renders every drum, seeded alike, into one shared buffer. Notes 38 and 46 sound at
// samples 0 and 10, plus the case's events at 100. Every run must match the reference sample for
// sample.
TEST (DrumTrigger, NoteOffsChangeNothing)
{
    auto runWith = [] (std::function<void (juce::MidiBuffer&)> addAt100)
    {
        SamplerRig rig;
        rig.load ({ nineSample ("Snare", 38, 3000), multiRecord ({ { "Hihat", 46, 6 }, { "Hihat Closed", 42, 6 } }, 3000) });
        rig.seed (100);
        juce::AudioBuffer<float> out (2, 4096);
        out.clear();
        for (auto* d : rig.list)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 46, (juce::uint8) 90), 10);
            addAt100 (midi);
            d->renderNextBlock (out, midi, 0, out.getNumSamples());
        }
        return out;
    };

    // The reference puts a controller 7 event at sample 100, so it too carries an event there.
    const auto reference = runWith ([] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 100); });
    ASSERT_GT (reference.getMagnitude (0, 4096), 0.01f);

    struct Case { const char* what; std::function<void (juce::MidiBuffer&)> add; };
    const std::vector<Case> cases {
        { "note-off", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOff (1, 38, (juce::uint8) 0), 100); } },
        { "loud note-off", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOff (1, 38, (juce::uint8) 127), 100);
                                                      m.addEvent (juce::MidiMessage::noteOff (1, 46, (juce::uint8) 127), 100); } },
        { "note-on with velocity 0", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 0), 100); } },
        { "all notes off", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::allNotesOff (1), 100); } },
        { "all sound off", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::allSoundOff (1), 100); } },
        { "sustain pedal down and up", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 100);
                                                                  m.addEvent (juce::MidiMessage::noteOff (1, 38), 100);
                                                                  m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 100); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = runWith (c.add);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "sample " << i;
    }
}

// Volume is in dB, and a full-velocity hit's chosen gain is 10^(dB / 20): -6 dB gives about 0.501.
// At -100 dB and below the gain is 0. No voice exceeds the level.
TEST (DrumTrigger, FaderVolumeScalesEveryVoiceAtNoteOn)
{
    struct Case { double dB; double level; };
    const std::vector<Case> cases {
        { 0.0, 1.0 }, { -6.0, std::pow (10.0, -0.3) }, { 6.0, std::pow (10.0, 0.3) }, { -99.0, std::pow (10.0, -4.95) },
        { -100.0, 0.0 }, { -100.5, 0.0 }, { -1000.0, 0.0 },
    };

    SamplerRig rig;
    rig.load ({ nineSample ("Snare", 38, 500) });
    auto& snare = rig.drum ("Snare");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        snare.volume = c.dB;
        // After the Value is assigned, the mirror is refreshed, so the next hit uses the new
        // level.
        snare.volumeMirror.refresh();
        snare.noteOn (1, 38, 1.0f);
        EXPECT_NEAR (chosenGain (snare), c.level, c.level * 1.0e-5);
        for (auto* v : snare.lastHitVoices)
            EXPECT_LE (v->gainLeft, c.level * (1.0 + 1.0e-6));
    }

    // Values that are no number give no sound rather than NaN or infinity.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        snare.volume = bad;
        snare.volumeMirror.refresh();
        snare.noteOn (1, 38, 1.0f);
        for (auto* v : snare.lastHitVoices)
            EXPECT_TRUE (std::isfinite (v->gainLeft));
    }

    // The mirror follows the Value through its listener, also after referTo.
    juce::ValueTree fader ("FaderData");
    fader.setProperty ("faderVol", -6.0, nullptr);
    // After referTo the mirror holds the tree's -6 at once.
    snare.volume.referTo (fader.getPropertyAsValue ("faderVol", nullptr));
    EXPECT_FLOAT_EQ (snare.volumeMirror.get(), -6.0f);
    fader.setProperty ("faderVol", -100.0, nullptr);
    // A synchronous change message updates the mirror before the next check.
    snare.volume.getValueSource().sendChangeMessage (true);
    EXPECT_FLOAT_EQ (snare.volumeMirror.get(), -100.0f);
    snare.noteOn (1, 38, 1.0f);
    EXPECT_EQ (chosenGain (snare), 0.0f);
    snare.volume = 0.0;
    snare.volume.getValueSource().sendChangeMessage (true);
    // Assigning the Value writes through to the shared fader property.
    EXPECT_EQ ((double) fader.getProperty ("faderVol"), 0.0);
    snare.noteOn (1, 38, 1.0f);
    EXPECT_EQ (chosenGain (snare), 1.0f);
}

TEST (DrumTrigger, PlaybackRatesScalePitchStepFadesAndDelays)
{
    // The same seeded hit at 44.1 kHz and at another rate: every random draw is the same, so
    // fades and the (never spread) first delay scale by 44100 / rate.
    auto hitAt = [] (double rate, std::vector<int>& fades, double& firstPosition, std::vector<double>& steps)
    {
        SamplerRig rig;
        rig.load ({ nineSample ("Snare", 38, 3000) }, rate);
        rig.seed (4800);
        auto& snare = rig.drum ("Snare");
        snare.noteOn (1, 38, 0.8f);
        fades.clear();
        steps.clear();
        for (auto* v : snare.lastHitVoices)
        {
            fades.push_back (v->fadeInLength);
            steps.push_back (v->pitchStep);
        }
        // The first voice's position, negative by its start delay.
        firstPosition = snare.lastHitVoices[0]->playPosition;

        // The hit plays through to its end at this rate without NaN, and all voices end.
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer none;
        int rendered = 0;
        // Renders 256-sample blocks until every voice stops, capped at a million samples so a
        // voice that never ends cannot hang the test.
        while (activeVoices (snare) > 0 && rendered < 1000000)
        {
            out.clear();
            snare.renderNextBlock (out, none, 0, 256);
            EXPECT_TRUE (allFinite (out));
            rendered += 256;
        }
        return rendered;
    };

    std::vector<int> fades44;
    std::vector<double> steps44;
    double first44 = 0;
    const int length44 = hitAt (44100.0, fades44, first44, steps44);

    for (double rate : { 48000.0, 22050.0, 32000.0, 88200.0, 96000.0, 192000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<int> fades;
        std::vector<double> steps;
        double first = 0;
        const int length = hitAt (rate, fades, first, steps);
        // At 48 kHz the ratio is 44100 / 48000 = 0.91875, which is also the pitch step checked at
        // the end.
        const double ratio = 44100.0 / rate;
        ASSERT_EQ (fades.size(), fades44.size());
        for (size_t i = 0; i < fades.size(); ++i)
        {
            EXPECT_NEAR (steps[i], ratio, 1.0e-6);
            EXPECT_NEAR (fades[i], fades44[i] * ratio, 1.0);
        }
        EXPECT_NEAR (first, first44 * ratio, 1.0e-3);
        // Playing time scales with the rate (within one block and the spread).
        EXPECT_NEAR (length, length44 / ratio, 256 + 400 / ratio);
    }

    std::vector<int> fades;
    std::vector<double> steps;
    double first = 0;
    hitAt (48000.0, fades, first, steps);
    EXPECT_NEAR (steps[0], 0.91875, 1.0e-7);
}

// With a rate of 0, a hit starts no voice and rendering stays finite. After a real rate is set,
// NaN, infinite, negative, above-one and tiny velocities all give finite gains within 0..1 and
// fades of at least 32.
TEST (DrumTrigger, NoPlaybackRateOrOddVelocitiesDoNoHarm)
{
    SamplerRig rig;
    rig.load ({ nineSample ("Snare", 38, 500) }, 0.0);
    auto& snare = rig.drum ("Snare");
    snare.noteOn (1, 38, 1.0f);
    EXPECT_EQ (activeVoices (snare), 0);
    EXPECT_TRUE (allFinite (render (snare, 512)));

    snare.setCurrentPlaybackSampleRate (44100.0);
    for (float v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), -1.0f, 2.0f, 1.0e-30f })
    {
        SCOPED_TRACE (v);
        snare.noteOn (1, 38, v);
        for (auto* voice : snare.lastHitVoices)
        {
            EXPECT_TRUE (std::isfinite (voice->gainLeft));
            EXPECT_GE (voice->gainLeft, 0.0f);
            EXPECT_LE (voice->gainLeft, 1.0f);
            EXPECT_GE (voice->fadeInLength, 32);
        }
        EXPECT_TRUE (allFinite (render (snare, 700)));
    }
}

// Each case gives the sample count and the drum's voice count: 32 voices, or 128 for six samples.
// Voices are stolen without any allocation.
TEST (DrumTrigger, StealingWhenAllVoicesAreBusyAllocatesNothing)
{
    struct Case { int samples; int voices; };
    for (const auto& c : std::vector<Case> { { 9, 32 }, { 6, 128 }, { 12, 32 }, { 1, 32 } })
    {
        SCOPED_TRACE (c.samples);
        SamplerRig rig;
        rig.load ({ singleRecord ("Drum", 40, c.samples, 30000) });
        rig.seed (9);
        auto& drum = *rig.list[0];
        ASSERT_EQ (drum.getNumVoices(), c.voices);

        // Not even the drum's very first hit allocates.
        {
            // Counts heap allocations within its scope; the drum's very first hit must make none.
            ScopedAllocationCounter counter;
            drum.noteOn (1, 40, 1.0f);
            EXPECT_EQ (counter.count(), 0u);
        }
        ASSERT_EQ (drum.lastHitVoices.size(), c.samples);
        render (drum, 64);
        // Enough hits to overflow every voice: ceil(voices / samples) + 2. For nine samples and 32
        // voices that is 6 hits, or 54 voice starts.
        const int hitsToFill = (c.voices + c.samples - 1) / c.samples + 2;

        juce::AudioBuffer<float> out (2, 512);
        juce::MidiBuffer midi;
        // A MIDI note-on on channel 2 at sample 17, followed by a note-off at 300, which changes
        // nothing.
        midi.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 99), 17);
        midi.addEvent (juce::MidiMessage::noteOff (2, 40), 300);

        size_t allocations = 0;
        {
            ScopedAllocationCounter counter;
            for (int h = 0; h < hitsToFill; ++h)
                drum.noteOn (1, 40, 0.9f);
            out.clear();
            drum.renderNextBlock (out, midi, 0, 512);
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0u);
        // After stealing, every voice is busy.
        EXPECT_EQ (activeVoices (drum), c.voices);
        EXPECT_TRUE (allFinite (out));

        // The last note-on (from MIDI, channel 2) got all its samples, on fresh voices that
        // restarted with their new sample.
        ASSERT_EQ (drum.lastHitVoices.size(), c.samples);
        for (int i = 0; i < c.samples; ++i)
        {
            auto* v = drum.lastHitVoices[i];
            EXPECT_EQ (v->sampleIndex, i);
            EXPECT_TRUE (v->isPlayingChannel (2));
            EXPECT_FALSE (v->choking);
            // The voices restarted at sample 17, so after the block each has advanced at most 512
            // - 17 samples.
            EXPECT_LE (v->playPosition, 512.0 - 17.0);
        }
    }
}
