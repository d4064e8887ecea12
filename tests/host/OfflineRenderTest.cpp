// A project opened and exported at once: the test host restores a state that mutes
// the snare (and pulls the kick down 6 dB), then renders a MIDI file straight away.
// Offline (as a DAW's export) the project's mix is heard from the first sample; in
// real time the first hits still play the default mix while the kit reloads.
#include "MidiFileRender.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
constexpr double rate = 48000.0;
constexpr double snareAt = 0.05, kickAt = 1.0;

juce::File workFolder()
{
    auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("offline-", {}, false);
    folder.createDirectory();
    return folder;
}

/** A snare in the first 100 ms, a kick at 1 s, both at full velocity. */
void writeSnareThenKick (const juce::File& file)
{
    constexpr int ppq = 960; // at the default 120 bpm a quarter note lasts 0.5 s
    juce::MidiMessageSequence track;
    auto hit = [&] (int note, double seconds)
    {
        const auto tick = seconds * 2.0 * ppq;
        track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), tick);
        track.addEvent (juce::MidiMessage::noteOff (10, note), tick + ppq / 8);
    };
    hit (38, snareAt);
    hit (35, kickAt);
    track.updateMatchedPairs();

    ASSERT_TRUE (writeMidiFile (file, ppq, { &track }));
}

/** The plug-in's own state bytes (a preset file) and the host's form of the same state:
    the default state with the snare muted and the kick at -6 dB. */
struct ProjectState
{
    juce::MemoryBlock pluginBytes, hostForm;
};

/** The preset tree inside a host-form state; our zlib stream comes first, the
    framework's trailer after it is not read. */
juce::ValueTree treeOf (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    juce::MemoryInputStream raw (component, false);
    juce::GZIPDecompressorInputStream unzip (raw);
    return juce::ValueTree::readFromStream (unzip);
}

ProjectState makeProjectState()
{
    PluginHost host;
    EXPECT_TRUE (host.load (vantrelBundle(), rate, 512).wasOk());
    auto tree = treeOf (host.getState());
    auto mixer = tree.getChildWithName ("MIXERDATA");
    EXPECT_EQ (mixer.getChild (0).getType().toString(), "Kick");
    EXPECT_EQ (mixer.getChild (1).getType().toString(), "Snare");
    mixer.getChild (0).setProperty ("faderVol", -6.0, nullptr);
    mixer.getChild (1).setProperty ("mute", true, nullptr);

    ProjectState state;
    {
        juce::MemoryOutputStream packed (state.pluginBytes, false);
        juce::GZIPCompressorOutputStream zip (packed);
        tree.writeToStream (zip);
    }

    // The host's form of the same project, once the plug-in has applied it.
    host.setPluginState (state.pluginBytes);
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        const auto now = host.getState();
        if ((bool) treeOf (now).getChildWithName ("MIXERDATA").getChild (1)["mute"])
        {
            state.hostForm = now;
            break;
        }
        juce::Thread::sleep (20);
    }
    EXPECT_FALSE (state.hostForm.isEmpty()) << "the plug-in never applied the edited state";
    return state;
}

/** Renders the file through the program; returns the main bus. */
juce::AudioBuffer<float> renderThroughProgram (const juce::File& midiFile, const juce::StringArray& extra)
{
    const auto wavFile = midiFile.getSiblingFile (midiFile.getFileNameWithoutExtension() + "-"
                                                  + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30))
                                                  + ".wav");
    juce::StringArray command { testHostProgram().getFullPathName(), "--plugin", vantrelBundle().getFullPathName(),
                                "--render", midiFile.getFullPathName(), wavFile.getFullPathName(),
                                "--rate", "48000", "--block", "128", "--tail-seconds", "1", "--bits", "32" };
    command.addArray (extra);

    juce::String output;
    EXPECT_EQ (runProgram (command, output), 0) << command.joinIntoString (" ") << "\n" << output;
    juce::AudioBuffer<float> audio;
    double readRate = 0.0;
    EXPECT_TRUE (readWav (wavFile, audio, readRate)) << output;
    EXPECT_TRUE (allFinite (audio));
    return audio;
}
} // namespace

TEST (OfflineRender, AProjectExportedAtOnceSoundsLikeTheProjectFromTheFirstSample)
{
    const auto folder = workFolder();
    const auto midiFile = folder.getChildFile ("snare-then-kick.mid");
    writeSnareThenKick (midiFile);
    const auto state = makeProjectState();
    ASSERT_FALSE (state.pluginBytes.isEmpty());
    const auto presetFile = folder.getChildFile ("project.preset");
    const auto hostStateFile = folder.getChildFile ("project.vst3state");
    ASSERT_TRUE (presetFile.replaceWithData (state.pluginBytes.getData(), state.pluginBytes.getSize()));
    ASSERT_TRUE (hostStateFile.replaceWithData (state.hostForm.getData(), state.hostForm.getSize()));

    // Reference: the default mix, rendered offline with no state.
    const auto reference = renderThroughProgram (midiFile, { "--offline" });
    const int kickStart = (int) (kickAt * rate);
    const juce::Range<int> stereo { 0, 2 };
    const float snareReference = peak (reference, stereo, 0, kickStart);
    ASSERT_GT (snareReference, 0.05f);

    // Offline after restoring the project, from a preset file or from the host's own
    // form: not a sample of the snare.
    for (const auto* file : { &presetFile, &hostStateFile })
    {
        SCOPED_TRACE (file->getFileName());
        const auto exported = renderThroughProgram (midiFile, { "--state", file->getFullPathName(), "--offline" });
        ASSERT_EQ (exported.getNumSamples(), reference.getNumSamples());
        EXPECT_EQ (peak (exported, stereo, 0, kickStart), 0.0f) << "the muted snare sounds";
        // The kick still plays (its level varies from hit to hit by more than the 6 dB: the
        // humanising is not seeded here; the fader itself is covered by the engine's tests).
        EXPECT_GT (peak (exported, stereo, kickStart, exported.getNumSamples() - kickStart), 0.05f);
    }

    // Real time (today's behaviour): the restore is still loading while the first
    // 100 ms render, so the first snare plays at the default mix.
    const auto live = renderThroughProgram (midiFile, { "--state", presetFile.getFullPathName() });
    EXPECT_GT (peak (live, stereo, 0, (int) (0.3 * rate)), 0.5f * snareReference);
}
