// Playing the factory kit through the VST3 interface: a snare hit on the main
// bus, note-offs ignored, all sixteen buses enabled, and hosts that send odd block
// sizes or run at unusual sample rates.
//
// Every hit blends several recordings with random weights, start delays and
// fade-ins drawn inside the module, so two renders of one hit are never equal.
// The checks compare what the randomness cannot move: silence versus sound,
// where a hit starts, and levels and lengths within wide margins.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
constexpr int snare = 38;
const juce::Range<int> mainBus { 0, 2 };

// A hit's voices start after a random delay of up to 28 + 255 output samples at
// any rate, plus at most 11 samples of spreading per earlier voice of the hit.
constexpr int maxStartDelaySamples = 28 + 255 + 8 * 11;

/** A freshly loaded instance, so that every test starts at the same round-robin place. */
std::unique_ptr<PluginHost> loadFresh()
{
    auto host = std::make_unique<PluginHost>();
    const auto loaded = host->load (vantrelBundle());
    EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    return loaded.wasOk() ? std::move (host) : nullptr;
}

/** Renders the main bus with one event list; block sizes come from the given list in turn. */
juce::AudioBuffer<float> renderWithBlocks (PluginHost& host, int numSamples, const juce::MidiBuffer& events,
                                           const std::vector<int>& blockSizes)
{
    const int numChannels = host.getNumOutputChannels();
    juce::AudioBuffer<float> output (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, host.getMaximumBlockSize());
    juce::MidiBuffer blockMidi;
    size_t next = 0;

    for (int start = 0; start < numSamples;)
    {
        const int length = juce::jmin (blockSizes[next++ % blockSizes.size()], numSamples - start);
        block.setSize (numChannels, length, false, false, true);
        block.clear();
        blockMidi.clear();

        for (const auto m : events)
            if (m.samplePosition >= start && m.samplePosition < start + length)
                blockMidi.addEvent (m.getMessage(), m.samplePosition - start);

        host.processBlock (block, blockMidi);

        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, start, block, c, 0, length);

        start += length;
    }

    return output;
}

double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12)); }

/** Checks one rendered hit that was triggered at sample hitAt. */
void expectOneHit (const juce::AudioBuffer<float>& audio, int hitAt)
{
    ASSERT_TRUE (allFinite (audio));
    EXPECT_EQ (peak (audio, mainBus, 0, hitAt), 0.0f) << "sound before the note";

    const auto level = peak (audio, mainBus);
    EXPECT_GT (level, 0.01f) << "the snare hit is (nearly) silent";
    EXPECT_LT (level, 4.0f);
    EXPECT_GT (peak (audio, { 0, 1 }), 0.1f * level) << "left side silent";
    EXPECT_GT (peak (audio, { 1, 2 }), 0.1f * level) << "right side silent";

    const int onset = firstSampleAbove (audio, mainBus, 0.0f);
    EXPECT_GE (onset, hitAt);
    EXPECT_LE (onset, hitAt + maxStartDelaySamples + 1);
}
} // namespace

TEST (Render, NothingPlayedIsExactSilence)
{
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, 512);
    const auto audio = host->render (48000, juce::MidiBuffer());
    EXPECT_TRUE (allFinite (audio));
    EXPECT_EQ (peak (audio, mainBus), 0.0f);
}

TEST (Render, SnareHitSoundsOnTheMainBus)
{
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, 512);

    juce::MidiBuffer midi;
    const int hitAt = 1003; // inside a block, not at its start
    midi.addEvent (noteOn (snare, 100), hitAt);
    const auto audio = host->render (48000, midi);
    expectOneHit (audio, hitAt);
}

TEST (Render, NoteOffsChangeNothing)
{
    // One hit rendered alone and one followed by note-offs (its own note after
    // 10 ms, then every other note): a drum is a one-shot and plays to its end.
    const int length = 96000;
    const int noteOffAt = 480;
    juce::AudioBuffer<float> plain, withNoteOffs;

    for (const bool sendNoteOffs : { false, true })
    {
        auto host = loadFresh();
        ASSERT_NE (host, nullptr);
        host->prepare (48000.0, 256);
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (snare, 100), 0);

        if (sendNoteOffs)
        {
            midi.addEvent (noteOff (snare), noteOffAt);

            for (int note = 0; note < 128; ++note)
                midi.addEvent (juce::MidiMessage::noteOff (1 + note % 16, note, 0.5f), noteOffAt + 1 + note);
        }

        (sendNoteOffs ? withNoteOffs : plain) = host->render (length, midi);
    }

    ASSERT_TRUE (allFinite (withNoteOffs));
    const auto reference = rms (plain, mainBus, noteOffAt);
    ASSERT_GT (reference, 1.0e-4);

    // Level after the note-off, and in windows of 40 ms while the reference sounds. The two
    // hits are humanised differently (their blend weights are random), so only a drop far
    // beyond that spread counts: a stopped hit would fall by tens of decibels.
    EXPECT_NEAR (toDb (rms (withNoteOffs, mainBus, noteOffAt)), toDb (reference), 12.0);

    const int window = 1920;
    int firstQuietWindow = -1;

    for (int start = noteOffAt; start + window <= length && firstQuietWindow < 0; start += window)
    {
        const auto expected = rms (plain, mainBus, start, window);

        if (expected < 1.0e-3 * reference)
            break;

        if (rms (withNoteOffs, mainBus, start, window) < 0.1 * expected)
            firstQuietWindow = start;
    }

    EXPECT_EQ (firstQuietWindow, -1) << "the hit fell (nearly) silent after the note-offs";

    // The hit rings as long as without note-offs (its length is fixed by the recordings).
    const auto threshold = 1.0e-3f * peak (plain, mainBus);
    const auto endPlain = lastSampleAbove (plain, mainBus, threshold);
    const auto endWithNoteOffs = lastSampleAbove (withNoteOffs, mainBus, threshold);
    EXPECT_GT (endWithNoteOffs, noteOffAt + 2400);
    EXPECT_GT (endWithNoteOffs, endPlain * 3 / 4);
}

TEST (Render, AllSixteenBusesEnabledByTheHostWork)
{
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->enableAllBuses());
    EXPECT_EQ (host->getNumOutputChannels(), 32);

    for (int bus = 0; bus < 16; ++bus)
    {
        EXPECT_TRUE (host->getInstance().getBus (false, bus)->isEnabled()) << "bus " << bus;
        EXPECT_EQ (host->getOutputBusChannels (bus), juce::Range<int> (2 * bus, 2 * bus + 2));
    }

    host->prepare (48000.0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (snare, 100), 0);
    const auto audio = host->render (48000, midi);
    ASSERT_EQ (audio.getNumChannels(), 32);
    expectOneHit (audio, 0);

    // Every drum of a fresh instance goes to the main bus; the others stay clean.
    EXPECT_EQ (peak (audio, { 2, 32 }), 0.0f);

    // Back to the main bus alone: the instrument still plays.
    for (int bus = 1; bus < 16; ++bus)
        ASSERT_TRUE (host->setBusEnabled (false, bus, false));

    EXPECT_EQ (host->getNumOutputChannels(), 2);
    ASSERT_TRUE (host->isPrepared());
    const auto mainOnly = host->render (48000, midi);
    expectOneHit (mainOnly, 0);
}

TEST (Render, HostMayDisableTheMainBus)
{
    // VST3 lets a host switch any bus off, the main one included. With only
    // "Stereo 1" on, the drums (all on the main bus) are not heard and nothing
    // fails; with the main bus back on, they are.
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->setBusEnabled (false, 1, true));
    ASSERT_TRUE (host->setBusEnabled (false, 0, false));
    ASSERT_EQ (host->getNumOutputChannels(), 2);
    EXPECT_EQ (host->getOutputBusChannels (1), juce::Range<int> (0, 2));

    host->prepare (48000.0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (snare, 100), 0);
    const auto withoutMain = host->render (24000, midi);
    EXPECT_TRUE (allFinite (withoutMain));
    EXPECT_EQ (peak (withoutMain, { 0, 2 }), 0.0f);

    host->render (48000 * 3, juce::MidiBuffer()); // let the hit ring out
    ASSERT_TRUE (host->setBusEnabled (false, 0, true));
    ASSERT_EQ (host->getNumOutputChannels(), 4);
    expectOneHit (host->render (24000, midi), 0);
}

TEST (Render, NoteStormStaysFinite)
{
    // Every note on every channel at full velocity, every 64 samples for half a
    // second: all drums steal voices all the time. Nothing may fail or blow up.
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, 64);
    juce::MidiMessageSequence storm;

    for (int start = 0; start < 24000; start += 64)
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; note += (channel == 10 ? 1 : 7))
                storm.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 127)
                                    .withTimeStamp (start + (note % 64)));

    storm.sort();
    const auto audio = host->render (48000, storm);
    ASSERT_TRUE (allFinite (audio));
    EXPECT_GT (peak (audio, mainBus), 0.01f);
}

struct BlockCase
{
    int maximumBlockSize;
    std::vector<int> blockSizes;
};

class OddBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P (OddBlocks, HitIsPlacedAndSoundsFinite)
{
    const auto& param = GetParam();
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, param.maximumBlockSize);

    juce::MidiBuffer midi;
    const int hitAt = 5500; // mid-block for the larger sizes
    midi.addEvent (noteOn (snare, 100), hitAt);
    const auto audio = renderWithBlocks (*host, hitAt + 4800, midi, param.blockSizes);
    expectOneHit (audio, hitAt);
}

INSTANTIATE_TEST_SUITE_P (Render, OddBlocks, ::testing::Values (
    BlockCase { 1, { 1 } },
    BlockCase { 7, { 7 } },
    BlockCase { 1000, { 1000 } },
    // A host that prepares for 1000 and then splits blocks freely (automation points, loop ends).
    BlockCase { 1000, { 1, 7, 1000, 333, 2, 999, 64, 1 } },
    // Empty blocks in between (hosts send them to flush parameter changes).
    BlockCase { 512, { 0, 512, 0, 1, 0, 77 } }),
    [] (const ::testing::TestParamInfo<BlockCase>& testInfo)
    {
        const auto& sizes = testInfo.param.blockSizes;
        return "max" + std::to_string (testInfo.param.maximumBlockSize)
             + (sizes.size() == 1 ? "_blocks" + std::to_string (sizes[0])
                                  : "_mixedBlocks" + std::to_string (testInfo.index));
    });

class SampleRates : public ::testing::TestWithParam<double>
{
protected:
    /** Two seconds of a fresh instance's first snare hit at 48 kHz, rendered once. */
    static const juce::AudioBuffer<float>& firstSnareAt48k()
    {
        static const juce::AudioBuffer<float> reference = []
        {
            auto host = loadFresh();

            if (host == nullptr)
                return juce::AudioBuffer<float>();

            host->prepare (48000.0, 512);
            juce::MidiBuffer midi;
            midi.addEvent (noteOn (snare, 100), 0);
            return host->render (96000, midi);
        }();
        return reference;
    }
};

TEST_P (SampleRates, HitSoundsFiniteAndLastsAsLongAsAt48k)
{
    const double rate = GetParam();
    const auto& reference = firstSnareAt48k();
    ASSERT_GT (reference.getNumSamples(), 0);

    auto host = loadFresh();
    ASSERT_NE (host, nullptr);
    host->prepare (rate, 512);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (snare, 100), 0);
    const auto atRate = host->render ((int) (2.0 * rate), midi);
    expectOneHit (atRate, 0);

    // The recordings play at their own speed whatever the host's rate: the hit
    // decays to -60 dB below its peak at the same time as at 48 kHz (the snare's
    // recordings fix that time; random weights and delays move it by milliseconds).
    auto endSeconds = [] (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        return lastSampleAbove (audio, mainBus, 1.0e-3f * peak (audio, mainBus)) / sampleRate;
    };
    const auto expected = endSeconds (reference, 48000.0);
    EXPECT_GT (expected, 0.05);
    EXPECT_NEAR (endSeconds (atRate, rate), expected, 0.05 * expected + 0.01);
}

INSTANTIATE_TEST_SUITE_P (Render, SampleRates, ::testing::Values (22050.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& testInfo)
                          { return std::to_string ((int) testInfo.param) + "Hz"; });

TEST (Render, PreparingAgainAtAnotherRateKeepsPlaying)
{
    auto host = loadFresh();
    ASSERT_NE (host, nullptr);

    for (const auto& [rate, block] : std::vector<std::pair<double, int>> { { 48000.0, 512 }, { 96000.0, 64 },
                                                                           { 22050.0, 1000 }, { 48000.0, 128 } })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (block));
        host->prepare (rate, block);
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (snare, 100), 0);
        auto audio = host->render ((int) rate, midi);
        expectOneHit (audio, 0);
        // Let the hit ring out before the next round.
        host->render ((int) (3.0 * rate), juce::MidiBuffer());
    }
}
