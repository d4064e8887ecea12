/*
 * These tests drive the audio processor through ProcessorRig, which installs a synthetic kit in a
 * fresh home, constructs and prepares the processor, runs blocks with MIDI, and reads the host
 * buffer bus by bus. They cover the declared buses and parameter, which layouts are accepted,
 * routing with solo, mute and the master fader, meter ballistics, reading the host tempo, where
 * the internal player's events land, degenerate calls, and heap use on the audio path. Settings
 * tests either parse text directly or write settings.set before a processor is constructed,
 * because the constructor is what reads it. Where two rigs must match sample for sample, both are
 * seeded after construction, since seed patches the drums' randomSource.
 */
#include "ProcessorFixture.h"
#include "support/Measure.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace vantrel::test;

namespace
{
// Play head with a fixed answer, changed between blocks so HostTempoRules can step the processor
// through one tempo case per block.
struct FixedPlayHead : juce::AudioPlayHead
{
    // An empty Optional here means the host reports a position but no tempo.
    juce::Optional<double> bpm;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // Returning no PositionInfo at all models a host that cannot report a position, which is a
        // separate case from a missing tempo.
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};
} // namespace

TEST (Processor, DeclaresItsBusesAndOneParameter)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    // Sixteen output buses: main "Output" plus "Stereo 1" to "Stereo 15". This is an ASSERT
    // because the loop below indexes buses 1 to 15.
    ASSERT_EQ (p.getBusCount (false), 16);
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
    for (int b = 1; b < 16; ++b)
    {
        EXPECT_EQ (p.getBus (false, b)->getName(), "Stereo " + juce::String (b));
        EXPECT_FALSE (p.getBus (false, b)->isEnabledByDefault());
        EXPECT_EQ (p.getBus (false, b)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
    ASSERT_EQ (p.getParameters().size(), 1);
    // The single parameter must be a float parameter, and it must be the same object the processor
    // exposes as dirtyParameter.
    auto* dirty = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[0]);
    ASSERT_NE (dirty, nullptr);
    EXPECT_EQ (dirty->getParameterID(), "dirty");
    EXPECT_EQ (dirty->getName (32), "Dirty");
    EXPECT_EQ (dirty->get(), 0.0f);
    EXPECT_EQ (p.dirtyParameter, dirty);
    EXPECT_EQ (p.getName(), "Vantrel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Asking for a program index that does not exist gives an empty name rather than failing.
    EXPECT_EQ (p.getProgramName (3), "");
    // Before any block has seen a play head, the tempo defaults to 120.
    EXPECT_EQ (p.hostTempo.load(), 120);
    EXPECT_EQ (p.presetName, "INIT");
}

TEST (Processor, BusLayoutRules)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();

    // Each case lists output layouts, a count of stereo inputs, and whether the layout is
    // accepted. Together they require a stereo, enabled main bus, aux buses that are stereo or
    // disabled, at most one input, and between one and sixteen outputs.
    struct Case { std::vector<juce::AudioChannelSet> outs; int inputs; bool expected; };
    std::vector<Case> cases {
        { { stereo }, 0, true },
        { { stereo, off, stereo }, 0, true },
        { { off, stereo }, 0, false },                          // main bus disabled
        { { juce::AudioChannelSet::mono() }, 0, false },        // main bus not stereo
        { { stereo, juce::AudioChannelSet::mono() }, 0, false },
        { { stereo }, 1, true },
        { { stereo }, 2, false },                               // two inputs
        { {}, 0, false },                                       // no output bus at all
    };
    // Sixteen stereo outputs is the upper limit; the seventeen-bus case just past it must be
    // rejected.
    std::vector<juce::AudioChannelSet> sixteen (16, stereo);
    cases.push_back ({ sixteen, 0, true });
    auto seventeen = sixteen;
    seventeen.push_back (stereo);
    cases.push_back ({ seventeen, 0, false });

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (auto& o : c.outs)
            layout.outputBuses.add (o);
        for (int i = 0; i < c.inputs; ++i)
            layout.inputBuses.add (stereo);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.expected) << "outs " << c.outs.size() << " ins " << c.inputs;
    }
}

TEST (Processor, NoteSoundsOnMainBusAndNoteOffChangesNothing)
{
    ProcessorRig rig;
    rig.seed (7);
    // 100/127 is MIDI velocity 100 expressed as a float.
    rig.run (512, ProcessorRig::noteOn (38, 100.0f / 127.0f));
    float sum = 0.0f;
    // Summing eight block magnitudes passes as long as any one of the blocks after the hit carries
    // sound.
    for (int b = 0; b < 8; ++b)
        sum += rig.run (512).getMagnitude (0, 512);
    EXPECT_GT (sum, 0.01f);

    // Same hit, with a note-off after it: identical output.
    ProcessorRig a, b;
    // Seeding both rigs with the same value gives identical random draws, so the note-off is the
    // only difference between the two runs.
    a.seed (11);
    a.run (256, ProcessorRig::noteOn (38, 0.8f));
    b.seed (11);
    b.run (256, ProcessorRig::noteOn (38, 0.8f));
    juce::MidiBuffer off;
    // The note-off lands on sample 10 of the first block after the hit.
    off.addEvent (juce::MidiMessage::noteOff (1, 38), 10);
    for (int i = 0; i < 20; ++i)
    {
        auto& outA = a.run (256);
        auto& outB = b.run (256, off);
        // The buffer is cleared after its first use, so only b's first block receives the
        // note-off.
        off.clear();
        // ASSERT inside the sample loop ends the test at the first differing sample instead of
        // reporting thousands of failures.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                ASSERT_EQ (outA.getSample (c, s), outB.getSample (c, s));
    }
}

TEST (Processor, SoloMuteRoutingAndTheMastersSolo)
{
    struct Case
    {
        const char* label;
        bool kickSolo, snareSolo, masterSolo, kickMute, snareMute;
        bool kickHeard, snareHeard;
    };
    // The table shows that solo beats mute on the same strip, that soloing only the Master
    // silences both drums, and that with the Master and the kick soloed only the kick is heard.
    const Case cases[] = {
        { "nothing set", false, false, false, false, false, true, true },
        { "kick muted", false, false, false, true, false, false, true },
        { "snare soloed", false, true, false, false, false, false, true },
        { "snare soloed and muted", false, true, false, false, true, false, true },
        { "both soloed", true, true, false, false, false, true, true },
        { "only master soloed", false, false, true, false, false, false, false },
        { "master and kick soloed", true, false, true, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        // Kick on bus 1, snare on bus 2: each bus shows one drum.
        ProcessorRig rig (threeDrums(), 3);
        auto& kick = rig.drum ("Kick").channelStrip;
        auto& snare = rig.drum ("Snare").channelStrip;
        kick.outputChannel = 1;
        snare.outputChannel = 2;
        kick.solo = c.kickSolo;
        snare.solo = c.snareSolo;
        // The kit has no drum of its own named Master, so drum() finds the master strip here.
        rig.drum ("Master").channelStrip.solo = c.masterSolo;
        kick.mute = c.kickMute;
        snare.mute = c.snareMute;

        juce::MidiBuffer hits;
        hits.addEvent (juce::MidiMessage::noteOn (1, 35, 0.9f), 0);
        hits.addEvent (juce::MidiMessage::noteOn (1, 38, 0.9f), 0);
        rig.run (512, hits);
        // busPeak reads only the most recent run, which is the block after the hits.
        rig.run (512);
        EXPECT_EQ (rig.busPeak (1) > 0.001f, c.kickHeard) << c.label;
        EXPECT_EQ (rig.busPeak (2) > 0.001f, c.snareHeard) << c.label;
        // Both hit drums are routed away and the tom is never played, so the main bus must be
        // exactly zero.
        EXPECT_EQ (rig.busPeak (0), 0.0f) << c.label;
    }
}

TEST (Processor, DrumOnDisabledBusIsSilentThereAndNothingFails)
{
    // Only the main bus is enabled, so bus 3 exists but is off, and index 99 matches no bus at
    // all.
    ProcessorRig rig (threeDrums(), 1);
    rig.drum ("Kick").channelStrip.outputChannel = 3; // "Stereo 3" is off
    rig.drum ("Snare").channelStrip.outputChannel = 99; // no such bus
    juce::MidiBuffer hits;
    hits.addEvent (juce::MidiMessage::noteOn (1, 35, 0.9f), 0);
    hits.addEvent (juce::MidiMessage::noteOn (1, 38, 0.9f), 0);
    rig.run (512, hits);
    auto& out = rig.run (512);
    // With one bus enabled, the host buffer has just the main bus's two channels.
    EXPECT_EQ (out.getNumChannels(), 2);
    // Drums routed to a missing or disabled bus do not fall back to the main bus.
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    // The meters still move.
    EXPECT_GT (rig.drum ("Kick").channelStrip.meterLevel.load(), 0.0f);
}

TEST (Processor, AllSixteenBusesWork)
{
    std::vector<TestRecord> records;
    // Sixteen drums on notes 36 to 51, one per bus.
    for (int i = 0; i < 16; ++i)
        records.push_back ({ { KitFileBuilder::articulation ("Drum" + juce::String (i), 36 + i, 9, 20000) } });
    ProcessorRig rig (records, 16);
    // Sixteen stereo buses give 32 channels.
    ASSERT_EQ (rig.processor->getTotalNumOutputChannels(), 32);

    juce::MidiBuffer hits;
    for (int i = 0; i < 16; ++i)
    {
        // outputChannel is the bus index, and index 0 is the main bus.
        rig.drum ("Drum" + juce::String (i)).channelStrip.outputChannel = i;
        hits.addEvent (juce::MidiMessage::noteOn (1, 36 + i, 1.0f), 0);
    }
    rig.run (512, hits);
    rig.run (512);
    for (int b = 0; b < 16; ++b)
        EXPECT_GT (rig.busPeak (b), 0.001f) << "bus " << b;
}

TEST (Processor, MasterFaderSilencesOnlyTheMainBus)
{
    ProcessorRig rig (threeDrums(), 2);
    rig.drum ("Snare").channelStrip.outputChannel = 1;
    auto& master = rig.drum ("Master");
    // Every fader or pan change in these tests is followed by refreshing its mirror before the
    // next block is run.
    master.volume = -100.0;
    master.volumeMirror.refresh();

    juce::MidiBuffer hits;
    hits.addEvent (juce::MidiMessage::noteOn (1, 35, 0.9f), 0);
    hits.addEvent (juce::MidiMessage::noteOn (1, 38, 0.9f), 0);
    rig.run (512, hits);
    rig.run (512);
    // At -100 dB the main bus must be exactly silent, not just quiet, while the snare on bus 1
    // still sounds.
    EXPECT_EQ (rig.busPeak (0), 0.0f);
    EXPECT_GT (rig.busPeak (1), 0.001f);

    // -6 dB halves the main bus compared with 0 dB.
    ProcessorRig loud (threeDrums(), 1), quiet (threeDrums(), 1);
    quiet.drum ("Master").volume = -6.0;
    quiet.drum ("Master").volumeMirror.refresh();
    loud.seed (3);
    loud.run (512, ProcessorRig::noteOn (35, 0.9f));
    quiet.seed (3);
    quiet.run (512, ProcessorRig::noteOn (35, 0.9f));
    const auto& a = loud.run (512);
    const auto& b = quiet.run (512);
    for (int i = 0; i < 512; i += 37)
        EXPECT_NEAR (b.getSample (0, i), a.getSample (0, i) * std::pow (10.0f, -0.3f), 1e-6f);
}

TEST (Processor, AKitDrumNamedMasterIsSkippedAndTheLastDrumStaysTheMaster)
{
    // A kit may call one of its own drums "Master". Like the master strip it is neither
    // rendered nor routed, and the master strip is still the list's last drum.
    const std::vector<TestRecord> records = { TestRecord { { KitFileBuilder::articulation ("Kick", 35, 9, 44100) } },
                                              TestRecord { { KitFileBuilder::articulation ("Master", 40, 9, 44100) } },
                                              TestRecord { { KitFileBuilder::articulation ("Tom", 45, 9, 44100) } } };
    ProcessorRig rig (records, 2);
    auto& drums = SamplerTestAccess (rig.processor->sampler).drums;
    // Three kit drums plus the master strip appended at index 3.
    ASSERT_EQ (drums.size(), 4);
    auto& kitMaster = *drums[1];
    auto& master = *drums[3];
    EXPECT_EQ (kitMaster.name, "Master");
    EXPECT_EQ (kitMaster.note, 40);
    EXPECT_EQ (master.name, "Master");
    // A note of -1 on the appended master means no key triggers it.
    EXPECT_EQ (master.note, -1);

    kitMaster.channelStrip.outputChannel = 1;
    // Note 40 triggers the kit's own "Master"; neither bus nor its meter may register anything.
    rig.run (512, ProcessorRig::noteOn (40, 0.9f));
    rig.run (512);
    EXPECT_EQ (rig.busPeak (0), 0.0f);
    EXPECT_EQ (rig.busPeak (1), 0.0f);
    EXPECT_EQ (kitMaster.channelStrip.meterLevel.load(), 0.0f);

    // The kit drum's fader is not the master fader.
    kitMaster.volume = -100.0;
    kitMaster.volumeMirror.refresh();
    rig.run (512, ProcessorRig::noteOn (35, 0.9f));
    rig.run (512);
    // The main bus still sounds for the kick, because only the kit drum's fader was lowered.
    EXPECT_GT (rig.busPeak (0), 0.001f);
    EXPECT_GT (master.channelStrip.meterLevel.load(), 0.0f);

    // The last drum's is.
    master.volume = -100.0;
    master.volumeMirror.refresh();
    rig.run (512, ProcessorRig::noteOn (35, 0.9f));
    rig.run (512);
    // Silencing the real master fader must leave the buffer exactly zero and free of NaN or
    // infinity.
    EXPECT_EQ (rig.busPeak (0), 0.0f);
    EXPECT_TRUE (allFinite (rig.buffer));
}

TEST (Processor, MeterDecaysPerBlockAndSnapsToZero)
{
    ProcessorRig rig (threeDrums (2000), 1);
    auto& strip = rig.drum ("Kick").channelStrip;
    // The per-block decay factor is 0.001^(1/352.8), where 352.8 = 44100 × 0.008. This gives about
    // 0.98061, and the meter falls from 1 to 0.001 in roughly 353 blocks.
    const float decay = (float) std::pow ((double) 0.001f, 1.0 / (44100.0 * 0.008));
    EXPECT_NEAR (strip.meterDecay, decay, 1e-7f);
    EXPECT_NEAR (strip.meterDecay, 0.9806f, 1e-4f);

    // The hit is only 2000 frames long, so it has ended before the decay is measured.
    rig.run (512, ProcessorRig::noteOn (35, 1.0f));
    for (int i = 0; i < 10; ++i)
        rig.run (512); // the 2000-frame hit is over well before this
    float level = strip.meterLevel.load();
    ASSERT_GT (level, 0.0f);
    int blocks = 0;
    // The 1000-block cap keeps the loop from running forever if the meter never reaches zero.
    while (strip.meterLevel.load() > 0.0f && blocks < 1000)
    {
        const float before = strip.meterLevel.load();
        rig.run (512);
        const float after = strip.meterLevel.load();
        // A nonzero level must be exactly the previous level times the decay. A zero level is
        // allowed only when that product fell below 0.001, the point where the meter snaps to
        // zero.
        if (after > 0.0f)
            EXPECT_FLOAT_EQ (after, before * decay);
        else
            EXPECT_LT ((double) (before * decay), 0.001);
        ++blocks;
    }
    EXPECT_EQ (strip.meterLevel.load(), 0.0f);
    EXPECT_LT (blocks, 1000);
}

TEST (Processor, MeterTakesTheFourthRootOfThePeak)
{
    ProcessorRig rig (threeDrums(), 1);
    auto& strip = rig.drum ("Kick").channelStrip;
    rig.run (512, ProcessorRig::noteOn (35, 1.0f));
    for (int i = 0; i < 4; ++i)
        rig.run (512);
    // This is the peak of the strip's renderBuffer from the last block. For example, a peak of
    // 0.0625 should show as a meter of about 0.5, and the 0.05 tolerance covers any decay mixed
    // in.
    const float peak = strip.renderBuffer.getMagnitude (0, 512);
    EXPECT_NEAR (strip.meterLevel.load(), std::pow (peak, 0.25f), 0.05f);
}

TEST (Processor, HostTempoRules)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    FixedPlayHead head;
    rig.run (64);
    // Without a play head, the tempo stays at 120.
    EXPECT_EQ (p.hostTempo.load(), 120); // no play head

    p.setPlayHead (&head);
    struct Step { juce::Optional<double> bpm; bool hasPosition; int expected; };
    // From the table: bpm is truncated (140.9 gives 140). A value of 10 or less, or NaN, keeps the
    // previous tempo. A missing tempo or a missing position resets it to 120.
    const Step steps[] = {
        { 140.9, true, 140 },
        { 10.0, true, 140 },   // 10 or less keeps the previous tempo
        { 10.5, true, 10 },
        { 3.0, true, 10 },
        { std::nan (""), true, 10 },
        { {}, true, 120 },     // no tempo: 120
        { 99.0, true, 99 },
        { {}, false, 120 },    // no position: 120
    };
    for (const auto& s : steps)
    {
        head.bpm = s.bpm;
        head.hasPosition = s.hasPosition;
        rig.run (64);
        EXPECT_EQ (p.hostTempo.load(), s.expected);
    }
    // The play head is detached before head, a local, goes out of scope, because the processor
    // keeps its pointer.
    p.setPlayHead (nullptr);
}

TEST (Processor, PreviewEventsLandOnTheirSampleAcrossBlockBoundaries)
{
    // 48 kHz with a 480-sample maximum block.
    ProcessorRig rig (threeDrums(), 1, 48000.0, 480);
    auto& p = *rig.processor;

    // Blocks of 480 samples at 48 kHz are 10 ms long.
    juce::MidiMessageSequence track;
    // Builds a note-on stamped in seconds, the unit the player's track is timed in here.
    auto at = [] (double seconds, int note)
    {
        auto m = juce::MidiMessage::noteOn (1, note, 1.0f);
        m.setTimeStamp (seconds);
        return m;
    };
    track.addEvent (at (0.0, 35));      // block 0, sample 0
    track.addEvent (at (0.010, 38));    // exactly the end of block 0: block 1, sample 0
    track.addEvent (at (0.0125, 45));   // block 1, sample 120
    track.addEvent (at (0.04, 35));
    track.updateMatchedPairs();
    p.playerMidiFile.addTrack (track);
    // playerPosition is in seconds, so one 480-sample block at 48 kHz should advance it by 0.01.
    p.playerPosition = 0.0f;
    p.playerRunning = true;

    rig.seed (1);
    rig.run (480);
    // Only the kick has started in block 0.
    auto voicesOf = [] (DrumBrain& d)
    {
        int n = 0;
        for (int i = 0; i < d.getNumVoices(); ++i)
            n += d.getVoice (i)->isVoiceActive() ? 1 : 0;
        return n;
    };
    // Nine active voices, one per sample of the kick's nine-sample articulation.
    EXPECT_EQ (voicesOf (rig.drum ("Kick")), 9);
    EXPECT_EQ (voicesOf (rig.drum ("Snare")), 0);
    EXPECT_NEAR (p.playerPosition, 0.01f, 1e-7f);

    rig.run (480);
    EXPECT_EQ (voicesOf (rig.drum ("Snare")), 9);
    EXPECT_EQ (voicesOf (rig.drum ("Tom")), 9);

    // The tom started 120 samples into the block: its voices have advanced 360 samples
    // (minus their start delays) while the snare's advanced 480.
    double tomMax = -1e9, snareMax = -1e9;
    // Finds the furthest playPosition among the tom's active voices.
    for (int i = 0; i < rig.drum ("Tom").getNumVoices(); ++i)
        if (auto* v = dynamic_cast<SamplerVoiceEX*> (rig.drum ("Tom").getVoice (i)); v->isVoiceActive())
            tomMax = std::max (tomMax, v->playPosition + (v->getCurrentlyPlayingNote() >= 0 ? 0.0 : 0.0));
    for (int i = 0; i < rig.drum ("Snare").getNumVoices(); ++i)
        if (auto* v = dynamic_cast<SamplerVoiceEX*> (rig.drum ("Snare").getVoice (i)); v->isVoiceActive())
            snareMax = std::max (snareMax, v->playPosition);
    // The source step per output sample is 44100/48000 = 0.91875. So 360 output samples reach at
    // most about 330.75, and 480 reach at most 441.
    const double step = 44100.0 / 48000.0;
    EXPECT_LE (tomMax, 360 * step + 1e-6);
    EXPECT_LE (snareMax, 480 * step + 1e-6);
    // The snare must be further along than the tom, which shows the tom really started later in
    // the same block.
    EXPECT_GT (snareMax, tomMax);

    // The player stops once its track has ended.
    for (int i = 0; i < 10; ++i)
        rig.run (480);
    // The last event is at 0.04 s and ten more blocks reach 0.12 s, so by then the player must
    // have stopped itself.
    EXPECT_FALSE (p.playerRunning);
}

TEST (Processor, ShortHostBlocksRunTheStripOnlyOverTheirSamples)
{
    // A pan change ramps over 50 ms. If the strip ran over the whole maximum block each
    // time, short blocks would finish the ramp 32 times too early.
    ProcessorRig rig (threeDrums(), 1, 44100.0, 512);
    rig.seed (5);
    rig.run (16, ProcessorRig::noteOn (35, 1.0f));
    for (int i = 0; i < 30; ++i)
        rig.run (16); // past the start delays and fade-ins
    auto& strip = rig.drum ("Kick").channelStrip;
    // A hard-right pan at 44100 Hz ramps over 2205 samples, which is 50 ms.
    strip.pan = 100.0;
    strip.panMirror.refresh();
    float left = 0.0f, right = 0.0f;
    // Six 16-sample blocks cover 96 samples. Had the strip run 512 samples per call, they would
    // cover 3072 samples and the ramp would already be finished.
    for (int i = 0; i < 6; ++i)
    {
        auto& out = rig.run (16);
        left = out.getSample (0, 15);
        right = out.getSample (1, 15);
    }
    // 96 samples into a 2205-sample ramp: the left gain has barely moved.
    ASSERT_GT (right, 0.0f);
    EXPECT_GT (left / right, 0.9f);
}

TEST (Processor, DegenerateCallsAreHarmless)
{
    ProcessorRig rig;
    auto& p = *rig.processor;

    // Zero-sample and zero-channel blocks.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi = ProcessorRig::noteOn (35, 1.0f);
    // A zero-length block carrying a note must return without crashing.
    p.processBlock (empty, midi);
    juce::AudioBuffer<float> noChannels (0, 256);
    juce::MidiBuffer midi2 = ProcessorRig::noteOn (38, 1.0f);
    p.processBlock (noChannels, midi2);
    // Even with no channels, the MIDI buffer ends up emptied.
    EXPECT_TRUE (midi2.isEmpty());

    // A block longer than the prepared maximum is silent, not a crash.
    auto& tooLong = rig.run (2048, ProcessorRig::noteOn (35, 1.0f));
    EXPECT_TRUE (allFinite (tooLong));

    // Rate and block size of zero.
    rig.prepare (0.0, 0);
    auto& out = rig.run (64, ProcessorRig::noteOn (35, 1.0f));
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // Then a real preparation plays again.
    rig.prepare (44100.0, 256);
    rig.run (256, ProcessorRig::noteOn (45, 1.0f));
    EXPECT_GT (rig.run (256).getMagnitude (0, 256), 0.0f);
}

TEST (Processor, OddRatesAndBlockSizesStayFinite)
{
    // Five rates times four block sizes gives twenty fresh rigs.
    for (double rate : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
        for (int block : { 1, 7, 128, 1000 })
        {
            ProcessorRig rig (threeDrums (8000), 1, rate, block);
            juce::MidiBuffer hits;
            hits.addEvent (juce::MidiMessage::noteOn (1, 35, 1.0f), 0);
            // The second hit lands on the last sample of the first block; with a block of 1 that
            // is sample 0, the same as the first hit.
            hits.addEvent (juce::MidiMessage::noteOn (1, 38, 0.3f), block - 1);
            bool finite = true;
            float peak = 0.0f;
            // Runs about a tenth of a second of samples. For example, at 44100 Hz with 1000-sample
            // blocks, total takes the values 0 through 4000 before reaching 4410, so five blocks
            // are run.
            for (int i = 0, total = 0; total < (int) rate / 10; ++i, total += block)
            {
                // Only the first block carries the hits.
                auto& out = rig.run (block, i == 0 ? hits : juce::MidiBuffer());
                finite = finite && allFinite (out);
                peak = juce::jmax (peak, out.getMagnitude (0, block));
            }
            EXPECT_TRUE (finite) << rate << " / " << block;
            EXPECT_GT (peak, 0.0f) << rate << " / " << block;
            // A loose upper bound that catches runaway gain without assuming an exact level.
            EXPECT_LT (peak, 20.0f) << rate << " / " << block;
        }
}

TEST (Processor, ProcessBlockAllocatesNothingAfterWarmUp)
{
    ProcessorRig rig (threeDrums(), 2);
    rig.drum ("Snare").channelStrip.outputChannel = 1;
    // Four channels: the main bus plus the one enabled aux bus.
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    // Reserving MIDI storage up front keeps addEvent inside the counted loop from needing the
    // heap.
    midi.ensureSize (4096);
    // The warm-up block runs before the counter exists, so allocations made only on first use are
    // not counted.
    rig.processor->processBlock (buffer, midi); // warm-up
    rig.drum ("Kick").channelStrip.pan = 50.0;  // the first counted block applies a new pan
    rig.drum ("Kick").channelStrip.panMirror.refresh();

    ScopedAllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        midi.clear();
        if (i % 10 == 0)
        {
            // Every tenth block plays note 35, 38 or 41 in turn, at sample offset i. Note 41 has
            // no drum, and the kick's note-off at 300 also exercises the note-off path.
            midi.addEvent (juce::MidiMessage::noteOn (1, 35 + (i % 3) * 3, 0.9f), i % 512);
            midi.addEvent (juce::MidiMessage::noteOff (1, 35), 300);
        }
        buffer.clear();
        rig.processor->processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST (Settings, ParsesOnlyTheShapeItWrites)
{
    struct Case { const char* text; bool valid; };
    // Accepted inputs: a complete settings file with its declaration, a bare element, and another
    // element type whose attribute uses entities. Rejected inputs: unclosed or malformed input,
    // empty text, duplicate attributes, trailing text, unknown entities, and a missing space
    // before an attribute.
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Settings w=\"900\" h=\"600\" fx=\"0\"/>\r\n", true },
        { "<Settings/>", true },
        { "<Other a=\"&amp;&lt;&#65;\"/>", true },
        { "<Settings w=\"1\">", false },
        { "<a><?p?>x", false },
        { "<Y><?\?>g", false },
        { "<C\xcc", false },
        { "", false },
        { "<Settings w=\"1\" w=\"2\"/>", false },
        { "<Settings w=\"1\"/> trailing", false },
        { "<Settings w=\"&bogus;\"/>", false },
        { "<Settingsw=\"1\"/>", false },
    };
    for (const auto& c : cases)
    {
        auto tree = GorsettAudioProcessor::parseSettingsText (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (tree.isValid(), c.valid) << c.text;
    }
    auto tree = GorsettAudioProcessor::parseSettingsText ("<Other a=\"&amp;&lt;&#65;\"/>");
    EXPECT_EQ (tree.getType().toString(), "Other");
    // Standard XML entities are decoded: &amp; becomes &, &lt; becomes <, and &#65; becomes A.
    EXPECT_EQ (tree["a"].toString(), "&<A");
}

TEST (Settings, FileSetsKeepFxAndDamageMeansDefaults)
{
    struct Case { juce::MemoryBlock bytes; bool keepFx; bool treeRead; };
    auto text = [] (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); };
    // Raw bytes that fail to parse, used below as a damaged file.
    const unsigned char cut[] = { 0x3c, 0x43, 0xcc };
    // fx="0" turns keepFXOnLoad off, while fx="1" or a missing fx leaves it on. Any unparsable
    // file keeps that default and leaves the tree unread.
    std::vector<Case> cases {
        { text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Settings w=\"900\" h=\"600\" fx=\"0\"/>\r\n"), false, true },
        { text ("<Settings w=\"900\" h=\"600\" fx=\"1\"/>"), true, true },
        { text ("<Settings w=\"900\"/>"), true, true },       // fx absent: true
        { text ("<Anything fx=\"0\"/>"), false, true },        // any type name is accepted
        { juce::MemoryBlock (cut, sizeof (cut)), true, false },
        { text ("<a><?p?>x"), true, false },
        { text ("<Y><?\?>g"), true, false },
        { text ("not xml at all"), true, false },
    };
    for (auto& c : cases)
    {
        // Each case gets its own home and kit, and the file is written before the processor is
        // built, because the constructor is what reads it.
        ScopedFreshHome home;
        installAsFactoryKit (threeDrums (100));
        juce::File (getUserDataFolder() + "settings.set").replaceWithData (c.bytes.getData(), c.bytes.getSize());
        GorsettAudioProcessor p;
        EXPECT_EQ (SamplerTestAccess (p.sampler).keepFXOnLoad.load(), c.keepFx) << c.bytes.toString();
        // A tree counts as read when it has properties or a type other than "Settings"; damaged
        // files must fail both tests.
        EXPECT_EQ (p.settingsTree.getNumProperties() > 0 || p.settingsTree.getType().toString() != "Settings",
                   c.treeRead) << c.bytes.toString();
    }
}

namespace
{
/** Switches every effect of a strip on with audible settings. */
void allEffectsOn (DrumBrainProcessor& s)
{
    // Sets the property and then calls the listener directly, so the effect's cached settings
    // change immediately whether or not it is registered on the tree.
    auto send = [] (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
    {
        t.setProperty (key, v, nullptr);
        l.valueTreePropertyChanged (t, key);
    };
    send (s.compProcessor, s.compProcessor.tree, "threshold", -20.0);
    // Raises the gain of the EQ band stored as child 2.
    send (s.eqProcessor, s.eqProcessor.tree.getChild (2), "gain", 6.0);
    send (s.verbProcessor, s.verbProcessor.tree, "mix", 30.0);
    for (auto key : { "powerTape", "powerLimiter", "powerTransient", "powerClipper" })
        send (s.dynProcessor, s.dynProcessor.tree, key, true);
    send (s.dynProcessor, s.dynProcessor.tree, "attack", 3.0);
    // Power flags are set after the settings they switch on.
    s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = true;
}
} // namespace

TEST (Processor, MasterStripRunsItsChainOnTheMainBus)
{
    // The Master's clipper at -20 dB limits the main bus; a drum on another bus is untouched.
    ProcessorRig rig (threeDrums(), 2);
    auto& master = rig.drum ("Master").channelStrip;
    // The level is written to the tree and then pushed to the effect by notifying it directly.
    master.dynProcessor.tree.setProperty ("level", -20.0, nullptr);
    master.dynProcessor.valueTreePropertyChanged (master.dynProcessor.tree, "level");
    master.dynProcessor.powerClipper = true;
    master.dynProcessor.power = true;
    rig.drum ("Snare").channelStrip.outputChannel = 1;

    juce::MidiBuffer hits;
    hits.addEvent (juce::MidiMessage::noteOn (1, 35, 1.0f), 0);
    hits.addEvent (juce::MidiMessage::noteOn (1, 38, 1.0f), 0);
    rig.run (512, hits);
    float mainPeak = 0.0f, otherPeak = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        rig.run (512);
        mainPeak = juce::jmax (mainPeak, rig.busPeak (0));
        otherPeak = juce::jmax (otherPeak, rig.busPeak (1));
    }
    EXPECT_GT (mainPeak, 0.05f);
    // -20 dB is 0.1 linear, so the clipped main bus may not exceed 0.1.
    EXPECT_LE (mainPeak, 0.1f + 1e-6f);
    // The snare on bus 1 bypasses the master chain and is allowed to peak above 0.1.
    EXPECT_GT (otherPeak, 0.1f);
}

TEST (Processor, TheFirstBlockAfterPreparingNeitherAllocatesNorFrees)
{
    // The Master strip runs on the host's main bus; its own buffer must not be given up
    // (freed) on the audio thread in the first block after a prepare.
    ProcessorRig rig (threeDrums(), 1, 48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    for (int round = 0; round < 2; ++round)
    {
        // Two rounds, each re-preparing with a different rate and block size before counting.
        rig.prepare (round == 0 ? 44100.0 : 96000.0, round == 0 ? 128 : 256);
        buffer.setSize (2, round == 0 ? 128 : 256, false, false, true);
        // The counter is created after the buffer is resized, so only the three processBlock calls
        // fall inside it.
        ScopedHeapCounter heap;
        for (int i = 0; i < 3; ++i)
            rig.processor->processBlock (buffer, midi);
        EXPECT_EQ (heap.count(), 0u) << round;
    }
}

TEST (Processor, EveryEffectOnInEveryDrumAllocatesNothing)
{
    ProcessorRig rig (threeDrums(), 1, 48000.0, 128);
    // The loop includes the master strip, which is also in the drums list.
    for (auto* d : SamplerTestAccess (rig.processor->sampler).drums)
        allEffectsOn (d->channelStrip);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    rig.processor->processBlock (buffer, midi); // warm-up

    ScopedAllocationCounter counter;
    bool finite = true;
    for (int i = 0; i < 400; ++i)
    {
        midi.clear();
        if (i % 25 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, i % 50 == 0 ? 35 : 38, 0.9f), i % 128);
        buffer.clear();
        rig.processor->processBlock (buffer, midi);
        // Finiteness is accumulated over all 400 blocks and checked once at the end.
        finite = finite && allFinite (buffer);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (finite);
}
