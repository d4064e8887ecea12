// The command-line host: describing the module, bouncing a standard MIDI file
// into a WAV file, a single hit, and clean failures on bad input.
#include "MidiFileRender.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
// Each call creates a new, uniquely named folder under the process's temporary root, so tests
// never see each other's files.
juce::File workFolder()
{
    auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("cli-", {}, false);
    folder.createDirectory();
    return folder;
}

/** A small groove at 100 bpm, 960 ticks per quarter note: kick, snare, closed
    hi-hat on eighths over one bar, with note-offs; the tempo sits in its own
    track as DAWs write it. Returns the time of the last event in seconds. */
double writeGroove (const juce::File& file)
{
    // 960 ticks per quarter, so ppq / 2 = 480 ticks is an eighth.
    constexpr int ppq = 960;
    juce::MidiMessageSequence tempoTrack, drums;
    // Microseconds per quarter note: 60000000 / 600000 = 100 bpm, so a quarter lasts 0.6 s.
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 0.0); // 100 bpm
    tempoTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    // Adds a note-on on MIDI channel 10 at the given tick and its note-off 120 ticks (ppq / 8)
    // later.
    auto hit = [&] (int note, int velocity, int tick)
    {
        drums.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), tick);
        drums.addEvent (juce::MidiMessage::noteOff (10, note), tick + ppq / 8);
    };

    // Hi-hat 42 on every eighth, at ticks 0, 480 and so on up to 3360.
    for (int eighth = 0; eighth < 8; ++eighth)
        hit (42, 90, eighth * ppq / 2);

    // Kicks on beats 1 and 3 and snares on beats 2 and 4, each sharing its tick with a hi-hat.
    hit (36, 110, 0);
    hit (35, 110, 2 * ppq);
    hit (38, 100, ppq);
    hit (38, 100, 3 * ppq);
    // Links each note-on to its note-off before the sequence is written.
    drums.updateMatchedPairs();

    // Two tracks, the tempo and time-signature events and the drums, in that order.
    EXPECT_TRUE (writeMidiFile (file, ppq, { &tempoTrack, &drums }));

    // Last note-off: tick 3.5 quarters + 1/8 quarter at 0.6 s per quarter.
    return (3.5 + 0.125) * 0.6;
}

// Builds the full command line: the built test host, --plugin with the built bundle, then the
// given arguments.
juce::StringArray hostCommand (std::initializer_list<juce::String> arguments)
{
    juce::StringArray command { testHostProgram().getFullPathName(), "--plugin", vantrelBundle().getFullPathName() };

    for (const auto& a : arguments)
        command.add (a);

    return command;
}
} // namespace

// Each expected line is checked as a substring of the output, so bus lines match whatever
// indentation precedes them.
TEST (TestHostProgram, DescribesTheModule)
{
    juce::String output;
    ASSERT_EQ (runProgram (hostCommand ({ "--describe" }), output), 0) << output;

    for (const auto* line : { "name: Vantrel", "vendor: Kelvane", "version: 1.0.0", "category: Instrument|Synth",
                              "instrument: yes", "midi input: yes", "midi output: no", "input buses: 0",
                              "output buses: 16", "0: \"Output\" 2 ch, on by default",
                              "15: \"Stereo 15\" 2 ch, off by default", "\"Dirty\"" })
        EXPECT_TRUE (output.contains (line)) << "missing '" << line << "' in:\n" << output;
}

TEST (TestHostProgram, RendersAMidiFileToWav)
{
    const auto folder = workFolder();
    const auto midiFile = folder.getChildFile ("groove.mid");
    const auto wavFile = folder.getChildFile ("groove.wav");
    // The last note-off is 3.625 quarters × 0.6 s = 2.175 s.
    const double lastEvent = writeGroove (midiFile);

    juce::String output;
    ASSERT_EQ (runProgram (hostCommand ({ "--render", midiFile.getFullPathName(), wavFile.getFullPathName(),
                                          "--rate", "44100", "--block", "100", "--tail-seconds", "1.5",
                                          "--bits", "32" }), output), 0) << output;

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (readWav (wavFile, audio, rate)) << output;
    EXPECT_EQ (rate, 44100.0);
    ASSERT_EQ (audio.getNumChannels(), 2);
    // Length is the last event plus the tail: (2.175 + 1.5) × 44100 = 162067.5, rounded up to
    // 162068 samples.
    EXPECT_EQ (audio.getNumSamples(), (int) std::ceil ((lastEvent + 1.5) * 44100.0));
    EXPECT_TRUE (allFinite (audio));
    EXPECT_GT (peak (audio, { 0, 2 }), 0.01f);

    // The first hits sit at time 0; the last snare (beat 4 at 100 bpm, 1.8 s) is heard there.
    EXPECT_LE (firstSampleAbove (audio, { 0, 2 }, 0.0f), (int) (0.01 * 44100.0));
    // The last snare is at 3 quarters × 0.6 s = 1.8 s, sample 79380.
    const int lastSnare = (int) (1.8 * 44100.0);
    // The peak over 0.1 s (4410 samples) from the snare must exceed four times the peak over 2000
    // samples starting 50 ms (2205 samples) earlier, which shows an attack at that place.
    EXPECT_GT (peak (audio, { 0, 2 }, lastSnare, 4410), 4.0f * peak (audio, { 0, 2 }, lastSnare - 2205, 2000))
        << "no attack where the last snare falls";
}

// With --all-buses, every output bus is written: the 16 stereo buses give 32 channels at the
// default 48 kHz.
TEST (TestHostProgram, RendersAllBusesOnRequest)
{
    const auto folder = workFolder();
    const auto midiFile = folder.getChildFile ("groove.mid");
    const auto wavFile = folder.getChildFile ("buses.wav");
    writeGroove (midiFile);

    juce::String output;
    ASSERT_EQ (runProgram (hostCommand ({ "--render", midiFile.getFullPathName(), wavFile.getFullPathName(),
                                          "--all-buses", "--tail-seconds", "0.5" }), output), 0) << output;

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (readWav (wavFile, audio, rate));
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (audio.getNumChannels(), 32);
    EXPECT_GT (peak (audio, { 0, 2 }), 0.01f);
    // Channels 2 to 31 belong to buses that get no sound from this groove and must be exactly
    // silent.
    EXPECT_EQ (peak (audio, { 2, 32 }), 0.0f);
}

TEST (TestHostProgram, RendersASingleHit)
{
    const auto folder = workFolder();
    const auto wavFile = folder.getChildFile ("snare.wav");

    juce::String output;
    ASSERT_EQ (runProgram (hostCommand ({ "--note", "38", "--velocity", "100", "--out", wavFile.getFullPathName(),
                                          "--seconds", "1", "--rate", "96000" }), output), 0) << output;

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (readWav (wavFile, audio, rate));
    EXPECT_EQ (rate, 96000.0);
    // --seconds 1 at 96 kHz means a note-off at 0.1 s plus a 0.9 s tail, 96000 samples in all.
    EXPECT_EQ (audio.getNumSamples(), 96000);
    EXPECT_TRUE (allFinite (audio));
    EXPECT_GT (peak (audio, { 0, 2 }), 0.01f);
}

TEST (TestHostProgram, BadInputFailsWithoutWritingAnything)
{
    const auto folder = workFolder();
    const auto notMidi = folder.getChildFile ("broken.mid");
    // Begins with the file's header tag but is not a valid MIDI file.
    ASSERT_TRUE (notMidi.replaceWithText ("MThd but not really"));
    ASSERT_TRUE (folder.getChildFile ("empty.preset").create().wasOk());
    const auto wavFile = folder.getChildFile ("never.wav");

    struct Case
    {
        juce::StringArray command;
        int exitCode;
    };

    // Exit 2 marks cases that parse rejects, 1 those that fail later. The broken file with --block
    // 0 gives 2 because the arguments are checked before any MIDI file is read.
    const std::vector<Case> cases {
        { hostCommand ({ "--render", notMidi.getFullPathName(), wavFile.getFullPathName() }), 1 },
        { hostCommand ({ "--render", folder.getChildFile ("missing.mid").getFullPathName(), wavFile.getFullPathName() }), 1 },
        { hostCommand ({ "--render", notMidi.getFullPathName(), wavFile.getFullPathName(), "--block", "0" }), 2 },
        { hostCommand ({ "--render", notMidi.getFullPathName(), wavFile.getFullPathName(), "--bits", "8" }), 2 },
        { hostCommand ({ "--render", notMidi.getFullPathName() }), 2 },
        { hostCommand ({ "--note", "38", "--velocity", "0", "--out", wavFile.getFullPathName() }), 2 },
        { hostCommand ({ "--note", "200", "--out", wavFile.getFullPathName() }), 2 },
        { hostCommand ({ "--note", "38", "--rate", "nan", "--out", wavFile.getFullPathName() }), 2 },
        { hostCommand ({ "--describe", "--note", "38" }), 2 },
        { hostCommand ({ "--frobnicate" }), 2 },
        { hostCommand ({ "--note", "38", "--out", wavFile.getFullPathName(), "--state" }), 2 },
        { hostCommand ({ "--note", "38", "--out", wavFile.getFullPathName(), "--offline", "--state",
                         folder.getChildFile ("missing.preset").getFullPathName() }), 1 },
        { hostCommand ({ "--note", "38", "--out", wavFile.getFullPathName(), "--state",
                         folder.getChildFile ("empty.preset").getFullPathName() }), 1 },
        { { testHostProgram().getFullPathName(), "--plugin", folder.getChildFile ("none.vst3").getFullPathName(),
            "--describe" }, 1 },
    };

    for (const auto& c : cases)
    {
        juce::String output;
        EXPECT_EQ (runProgram (c.command, output), c.exitCode) << c.command.joinIntoString (" ") << "\n" << output;
        // Every case shares one WAV path, so a case that fails after writing would also show up
        // here.
        EXPECT_FALSE (wavFile.exists()) << c.command.joinIntoString (" ");
    }
}

// Reads the groove back and checks that each note-on lands on its sample through the file's tempo.
TEST (MidiFileRender, EventsLandOnTheirSamplesThroughTheTempoMap)
{
    const auto folder = workFolder();
    const auto midiFile = folder.getChildFile ("groove.mid");
    writeGroove (midiFile);

    juce::MidiMessageSequence events;
    double bpm = 0.0;
    ASSERT_TRUE (readMidiFile (midiFile, events, bpm).wasOk());
    EXPECT_NEAR (bpm, 100.0, 1.0e-9);

    // At 48 kHz a quarter of 0.6 s is 28800 samples and an eighth is 14400.
    const auto positioned = toSamplePositions (events, 48000.0);
    std::vector<std::pair<int, int>> noteOns;

    for (const auto* holder : positioned)
        if (holder->message.isNoteOn())
            noteOns.emplace_back ((int) holder->message.getTimeStamp(), holder->message.getNoteNumber());

    // Quarter note = 0.6 s = 28800 samples; eighths every 14400.
    ASSERT_EQ (noteOns.size(), 12u);
    // Compared as multisets, so notes that share a sample may come in any order.
    std::multiset<std::pair<int, int>> expected { { 0, 36 }, { 28800, 38 }, { 57600, 35 }, { 86400, 38 } };

    for (int eighth = 0; eighth < 8; ++eighth)
        expected.insert ({ eighth * 14400, 42 });

    const std::multiset<std::pair<int, int>> actual (noteOns.begin(), noteOns.end());
    EXPECT_EQ (actual, expected);
}
