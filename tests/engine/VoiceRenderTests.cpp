// Voice rendering: linear interpolation of the 44.1 kHz source with the fade-in ramp,
// mono and stereo samples and outputs, unequal sample lengths, block splits.
#include "SamplerRig.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace vantrel::test;

namespace
{
// One synthetic sample for recordOf: its length in frames, its channel count and its 16-bit value
// per channel and frame.
struct Source
{
    int frames;
    int channels;
    std::function<int (int c, int i)> value;
};

// Packs every source into one articulation on the given note, in order, so a sample's index in the
// sound is its position in sources.
TestRecord recordOf (const juce::String& name, int note, const std::vector<Source>& sources)
{
    TestArticulation a;
    a.name = name;
    a.note = note;
    for (const auto& s : sources)
    {
        TestSample t;
        t.channels = s.channels;
        t.frames = s.frames;
        t.value = s.value;
        a.samples.push_back (t);
    }
    return { { a } };
}

/** Renders one voice alone, as the synthesiser would, into a buffer of its own. */
juce::AudioBuffer<float> renderVoice (SamplerVoiceEX& voice, int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, numSamples);
    out.clear();
    voice.renderNextBlock (out, 0, numSamples);
    return out;
}

/** Number of output samples a voice renders before its read position passes playLength. */
int framesUntilEnd (double position, double step, int playLength)
{
    int n = 0;
    // Counts steps while the position is still at or below playLength. Starting at 0 with step 1
    // and playLength 300 gives 301, and a start of -2 gives 303.
    while (position <= playLength)
    {
        position += step;
        ++n;
    }
    return n;
}
} // namespace

TEST (VoiceRender, LinearInterpolationWithTheFadeInRamp)
{
    // Source: a sine on the left and a cosine of another frequency on the right, as 16-bit values.
    const int frames = 600;
    auto left = [] (int i) { return (int) std::lround (12000.0 * std::sin (0.05 * i)); };
    auto right = [] (int i) { return (int) std::lround (9000.0 * std::cos (0.031 * i)); };
    const Source source { frames, 2, [=] (int c, int i) { return c == 0 ? left (i) : right (i); } };
    // The expected source in full-scale floats (value / 32768), zero outside the recorded frames,
    // so interpolating at the last frame blends with silence.
    auto src = [&] (int c, long k) -> double
    {
        if (k < 0 || k >= frames)
            return 0.0;   // zeros past the recorded frames
        return (c == 0 ? left ((int) k) : right ((int) k)) / 32768.0;
    };

    // The pitch step is 44100 / rate: 0.91875 at 48 kHz, 2 at 22.05 kHz, about 1.19 at 37 kHz.
    // These rates give steps below, at and above one sample.
    for (double rate : { 44100.0, 48000.0, 22050.0, 96000.0, 37000.0, 2000000.0 })
    {
        SCOPED_TRACE (rate);
        SamplerRig rig;
        rig.load ({ recordOf ("Sine", 70, { source }) }, rate);
        // Seeding before the hit fixes whatever random draws the note-on makes, so each rate's run
        // repeats.
        rig.seed (70);
        auto& drum = *rig.list[0];
        // At 2 MHz the shortest fades scale down to no samples at all.
        const float velocity = rate > 1.0e6 ? 1.0f : 0.8f;
        drum.noteOn (1, 70, velocity);
        // The articulation has a single sample, so a hit starts exactly one voice.
        ASSERT_EQ (drum.lastHitVoices.size(), 1);
        auto& voice = *drum.lastHitVoices[0];

        // The expectation starts from the voice's own start position, step, fade length and gains,
        // and recomputes only the interpolation and the ramp.
        double p = voice.playPosition;
        const double step = voice.pitchStep;
        const double fade = voice.fadeInLength;
        const double gain[2] = { voice.gainLeft, voice.gainRight };
        EXPECT_NEAR (step, 44100.0 / rate, 1.0e-6);
        // Gain is velocity raised to 1.1111112: 0.8 gives about 0.780, and 1.0 gives 1.
        EXPECT_NEAR (gain[0], std::pow ((double) velocity, 1.1111112), 1.0e-6);

        // Renders 50 samples past the voice's end, so the check also covers zeros after the end
        // and the voice's release.
        const int total = framesUntilEnd (p, step, frames) + 50;
        const auto out = render (drum, total);
        ASSERT_TRUE (allFinite (out));
        EXPECT_EQ (activeVoices (drum), 0);

        int checked = 0;
        for (int m = 0; m < total; ++m, p += step)
        {
            for (int c = 0; c < 2; ++c)
            {
                double expected = 0.0;
                // Outside 0..frames the expected value is zero. A negative start position delays
                // the voice, and a position past frames is past its end.
                if (p >= 0.0 && p <= frames)
                {
                    const long k = (long) std::floor (p);
                    const double f = p - (double) k;
                    const double interpolated = (1.0 - f) * src (c, k) + f * src (c, k + 1);
                    // The ramp is position / fade length, capped at 1: a fade of 64 at position 16
                    // gives 0.25. A zero fade length skips the ramp.
                    const double ramp = fade > 0.0 ? std::min (p / fade, 1.0) : 1.0;
                    expected = ramp * interpolated * gain[c];
                }
                // Doubles on this side against the float output, hence a tolerance rather than
                // equality.
                ASSERT_NEAR (out.getSample (c, m), expected, 2.0e-5) << "sample " << m << " channel " << c << " at " << p;
            }
            ++checked;
        }
        EXPECT_EQ (checked, total);
    }
}

TEST (VoiceRender, StereoAndMonoSamplesInOneSound)
{
    SamplerRig rig;
    rig.load ({ recordOf ("Mixed", 71, { { 400, 2, [] (int c, int) { return c == 0 ? 4000 : -2000; } },
                                         { 400, 1, [] (int, int) { return 3000; } } }) });
    rig.seed (71);
    auto& drum = *rig.list[0];
    // The sound keeps one buffer per sample with that sample's own channel count; the mono sample
    // stays one channel after loading.
    auto* sound = dynamic_cast<SamplerSoundEX*> (drum.getSound (0).get());
    ASSERT_EQ (sound->sampleBuffers.size(), 2);
    EXPECT_EQ (sound->sampleBuffers[0]->getNumChannels(), 2);
    EXPECT_EQ (sound->sampleBuffers[1]->getNumChannels(), 1);

    // Both samples of the articulation sound on one hit, one voice each.
    drum.noteOn (1, 71, 1.0f);
    ASSERT_EQ (drum.lastHitVoices.size(), 2);
    for (auto* v : drum.lastHitVoices)
    {
        SCOPED_TRACE (v->sampleIndex);
        const auto out = renderVoice (*v, 1000);
        int sounding = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float l = out.getSample (0, i), r = out.getSample (1, i);
            // Frames where both sides are zero, before a delayed start or after the end, are
            // skipped, so only sounding output is compared.
            if (l == 0.0f && r == 0.0f)
                continue;
            ++sounding;
            if (v->sampleIndex == 1)
                ASSERT_EQ (l, r) << i;                 // the mono sample plays on both sides
            else
            {
                // Right holds -2000 against 4000 on the left, so each rendered right value is -0.5
                // times the left. That holds only if both sides get the same ramp and gain.
                ASSERT_NEAR (r, -0.5f * l, 1.0e-7f) << i;
            }
        }
        // More than 300 sounding frames out of the 400 recorded rule out a voice that stops early.
        EXPECT_GT (sounding, 300);
    }
}

TEST (VoiceRender, UnequalSampleLengthsEndTogetherAtTheLastSamplesLength)
{
    // The last sample is the middle, longest or shortest length, and one set has a tiny sample
    // beside a long one. The play length follows the last sample, not the longest.
    const std::vector<std::vector<int>> lengths { { 100, 300, 200 }, { 100, 200, 300 }, { 300, 200, 100 }, { 5, 1000, 50 } };
    for (const auto& set : lengths)
    {
        SCOPED_TRACE (::testing::PrintToString (set));
        std::vector<Source> sources;
        for (size_t k = 0; k < set.size(); ++k)
            sources.push_back ({ set[k], 2, [k] (int, int) { return 1000 * (int) (k + 1); } });
        SamplerRig rig;
        rig.load ({ recordOf ("Uneven", 72, sources) });
        rig.seed (72);
        auto& drum = *rig.list[0];
        auto* sound = dynamic_cast<SamplerSoundEX*> (drum.getSound (0).get());

        const int longest = *std::max_element (set.begin(), set.end());
        EXPECT_EQ (sound->playLength, set.back());
        ASSERT_EQ (sound->sampleBuffers.size(), (int) set.size());
        for (size_t k = 0; k < set.size(); ++k)
        {
            auto& b = *sound->sampleBuffers[(int) k];
            // Every buffer is padded to the longest sample plus 4 frames and is zero past its own
            // length, so reads beyond a short sample find silence.
            ASSERT_EQ (b.getNumSamples(), longest + 4);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    ASSERT_EQ (b.getSample (c, i), i < set[k] ? 1000.0f * (float) (k + 1) / 32768.0f : 0.0f);
        }

        drum.noteOn (1, 72, 1.0f);
        ASSERT_EQ (drum.lastHitVoices.size(), (int) set.size());
        for (auto* v : drum.lastHitVoices)
        {
            SCOPED_TRACE (v->sampleIndex);
            const double start = v->playPosition;
            // Step 1.0 because the rig plays at 44.1 kHz, the source rate. A start of -3 with a
            // last length of 200 gives 204 frames.
            const int expectedLength = framesUntilEnd (start, 1.0, set.back());
            // Rendering one frame short of that count must keep the voice on, and the next single
            // frame must end it, pinning the end to the exact frame.
            const auto out = renderVoice (*v, expectedLength - 1);
            EXPECT_TRUE (v->isVoiceActive()) << "ended early";
            renderVoice (*v, 1);
            EXPECT_FALSE (v->isVoiceActive()) << "still playing past the last sample's length";

            // A shorter sample plays silence up to the end.
            const int own = set[(size_t) v->sampleIndex];
            // The first output index whose position is past this sample's data. With start -3 and
            // its own length 100, index 103 reads position 100.
            const int silentFrom = (int) -start + own;
            for (int i = juce::jmax (0, silentFrom); i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
            // The frame before must still sound, so the silence starts exactly at the sample's own
            // length and not earlier.
            if (own < set.back() && silentFrom > 0)
            {
                EXPECT_NE (out.getSample (0, silentFrom - 1), 0.0f);
            }
        }
    }
}

TEST (VoiceRender, MonoOutputAddsTheAverageOfBothSides)
{
    // Renders the same seeded hit through the drum's renderNextBlock into a buffer of the given
    // channel count, prefilled with a constant.
    auto run = [] (int channels, float prefill)
    {
        SamplerRig rig;
        rig.load ({ recordOf ("Wide", 73, { { 2000, 2, [] (int c, int i) { return c == 0 ? 6000 : -1000 + (i % 50) * 90; } },
                                           { 2000, 2, [] (int c, int i) { return c == 0 ? (i % 30) * 100 : 2500; } },
                                           { 1500, 1, [] (int, int i) { return 4000 - i; } } }) });
        rig.seed (73);
        auto& drum = *rig.list[0];
        drum.noteOn (1, 73, 0.9f);
        // 3000 frames outlast every sample (2000 at most), so each run holds whole voices.
        juce::AudioBuffer<float> out (channels, 3000);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), prefill, out.getNumSamples());
        juce::MidiBuffer none;
        drum.renderNextBlock (out, none, 0, out.getNumSamples());
        return out;
    };

    const auto stereo = run (2, 0.0f);
    const auto mono = run (1, 0.25f);   // voices add to what is already there
    ASSERT_GT (stereo.getMagnitude (0, 3000), 0.05f);
    // A one-channel output gets (left + right) / 2 of each voice on top of the prefill: stereo
    // values 0.1 and 0.3 must add 0.2.
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (mono.getSample (0, i) - 0.25f, 0.5f * (stereo.getSample (0, i) + stereo.getSample (1, i)), 1.0e-6f) << i;

    // More than two output channels: the voices write the first two only.
    const auto wide = run (4, 0.0f);
    for (int i = 0; i < 3000; ++i)
    {
        // The first two channels match the stereo run bit for bit, so extra outputs change nothing
        // in what those two receive.
        ASSERT_EQ (wide.getSample (0, i), stereo.getSample (0, i));
        ASSERT_EQ (wide.getSample (1, i), stereo.getSample (1, i));
        ASSERT_EQ (wide.getSample (2, i), 0.0f);
        ASSERT_EQ (wide.getSample (3, i), 0.0f);
    }
}

TEST (VoiceRender, BlockSplitsGiveTheSameOutput)
{
    // Hits at fixed sample times (open hat, a closed hat choking it, another open hit), rendered
    // in one block per stretch and in random blocks of 0 to 700 samples placed at startSample.
    struct Event { int at; int note; float velocity; };
    // The last two hits fall one sample apart, so a split may land between them.
    const std::vector<Event> events { { 0, 46, 1.0f }, { 3000, 42, 0.8f }, { 5000, 46, 0.5f }, { 5001, 38, 0.7f } };
    const int total = 16000;

    // With a null splitter, each stretch between events renders in one block. Otherwise a random
    // size, capped at the next event, is drawn for each block.
    auto run = [&] (juce::Random* splitter)
    {
        SamplerRig rig;
        TestRecord hat;
        hat.articulations = { KitFileBuilder::articulation ("Hihat", 46, 6, 9000), KitFileBuilder::articulation ("Hihat Closed", 42, 6, 3000) };
        // Replaces the first open-hat sample with a sine whose phase differs per channel, so a
        // channel mix-up in the split run shows.
        hat.articulations[0].samples[0].value = [] (int c, int i) { return (int) (8000 * std::sin (0.01 * i + c)); };
        rig.load ({ hat, singleRecord ("Snare", 38, 9, 4000, [] (int k, int, int i) { return (k + 1) * ((i * 37) % 2000 - 1000); }) });
        rig.seed (500);

        juce::AudioBuffer<float> out (2, total);
        out.clear();
        juce::MidiBuffer none;
        int pos = 0;
        size_t next = 0;
        while (pos < total)
        {
            // Hits fire before rendering at their exact sample position. Every note goes to every
            // drum in the list.
            while (next < events.size() && events[next].at == pos)
            {
                for (auto* d : rig.list)
                    d->noteOn (1, events[next].note, events[next].velocity);
                ++next;
            }
            // A block never crosses the next event, so each hit starts at its sample time in both
            // runs: at pos 2800 the limit is 200.
            const int limit = (next < events.size() ? events[next].at : total) - pos;
            // nextInt (701) yields 0 to 700. A zero-length block renders nothing, and the loop
            // draws again.
            const int n = splitter != nullptr ? juce::jmin (limit, splitter->nextInt (701)) : limit;
            for (auto* d : rig.list)
                d->renderNextBlock (out, none, pos, n);
            pos += n;
        }
        return out;
    };

    const auto whole = run (nullptr);
    ASSERT_GT (whole.getMagnitude (0, total), 0.05f);
    // Three split patterns must each match the unsplit run exactly, not within a tolerance.
    for (int seed : { 1, 2, 3 })
    {
        juce::Random splitter (seed);
        const auto split = run (&splitter);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (split.getSample (c, i), whole.getSample (c, i)) << "seed " << seed << " sample " << i;
    }
}

TEST (VoiceRender, EmptyOutputsDoNoHarm)
{
    SamplerRig rig;
    rig.load ({ singleRecord ("Snare", 38, 9, 500) });
    auto& drum = *rig.list[0];
    drum.noteOn (1, 38, 1.0f);
    juce::MidiBuffer midi;
    // A note-on at offset 0 goes with every render call below, so each call also has an event to
    // handle.
    midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 90), 0);

    // A buffer with no channels but 256 samples.
    juce::AudioBuffer<float> noChannels (0, 256);
    drum.renderNextBlock (noChannels, midi, 0, 256);
    // A stereo buffer with no samples, rendered over an empty range.
    juce::AudioBuffer<float> noSamples (2, 0);
    drum.renderNextBlock (noSamples, midi, 0, 0);
    juce::AudioBuffer<float> stereo (2, 256);
    stereo.clear();
    // An empty range at the start of a real buffer, then a single sample at its last index, 255.
    drum.renderNextBlock (stereo, midi, 0, 0);
    drum.renderNextBlock (stereo, midi, 255, 1);
    EXPECT_TRUE (allFinite (stereo));

    // Rendering 2000 samples afterwards checks that the voices left by these calls still give
    // finite output.
    const auto out = render (drum, 2000);
    EXPECT_TRUE (allFinite (out));
}
