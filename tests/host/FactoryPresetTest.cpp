// The factory presets in the test host: each restores, offline, and plays a factory
// groove cleanly; after a snare hit the reverb presets ring on, the hall longest.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantrel::hosttest;

namespace
{
const juce::File content { juce::String (VANTREL_FACTORY_CONTENT_DIR) };

/** Renders through the program with the preset restored offline: a MIDI file, or one note. */
juce::AudioBuffer<float> render (const juce::File& preset, const juce::StringArray& what, const juce::File& wavFile)
{
    juce::StringArray command { testHostProgram().getFullPathName(), "--plugin", vantrelBundle().getFullPathName(),
                                "--state", preset.getFullPathName(), "--offline", "--rate", "48000", "--bits", "32" };
    command.addArray (what);
    if (! what.contains ("--render"))
        command.addArray ({ "--out", wavFile.getFullPathName() });
    juce::String output;
    EXPECT_EQ (runProgram (command, output), 0) << output;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    EXPECT_TRUE (readWav (wavFile, audio, rate)) << output;
    EXPECT_TRUE (allFinite (audio));
    return audio;
}
} // namespace

TEST (FactoryPresets, EachLoadsInTheHostAndPlaysAFactoryGroove)
{
    const auto groove = content.getChildFile ("MIDI/Rock/Grooves/Straight Eighths.mid");
    ASSERT_TRUE (groove.existsAsFile()) << "the build writes the factory content";
    auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("presets-", {}, false);
    folder.createDirectory();

    constexpr double rate = 48000.0;
    const juce::Range<int> stereo { 0, 2 };
    std::map<juce::String, double> tails;
    for (auto name : { "Dry", "Room", "Big Hall", "Tape" })
    {
        SCOPED_TRACE (name);
        const auto preset = content.getChildFile ("Presets").getChildFile (juce::String (name) + ".preset");
        ASSERT_TRUE (preset.existsAsFile());

        const auto grooveWav = folder.getChildFile (juce::String (name) + "-groove.wav");
        const auto played = render (preset, { "--render", groove.getFullPathName(), grooveWav.getFullPathName(),
                                              "--tail-seconds", "1" }, grooveWav);
        const float level = peak (played, stereo);
        EXPECT_GT (level, 0.05f) << "the groove plays";
        EXPECT_LE (level, 1.0f) << "and does not clip";

        // One snare hit: what still sounds between 1 and 2 seconds after it.
        const auto hit = render (preset, { "--note", "38", "--velocity", "110", "--seconds", "3" },
                                 folder.getChildFile (juce::String (name) + "-snare.wav"));
        EXPECT_GT (peak (hit, stereo), 0.05f);
        tails[name] = rms (hit, stereo, (int) (1.0 * rate), (int) (1.0 * rate));
    }
    EXPECT_GT (tails["Room"], 4.0 * tails["Dry"] + 1.0e-6);
    EXPECT_GT (tails["Big Hall"], 4.0 * tails["Room"]);
}
