// The plug-in's first start in a home folder, seen from the host: the data
// folders and the factory kit appear on first load; damaged or unwritable homes
// leave a working, silent instrument.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
juce::File kitFileIn (const juce::File& home)
{
    return home.getChildFile ("Kelvane/UserData/Vantrel/Drumkits/70s Kit.drm");
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Renders one snare hit at 48 kHz and returns the main bus. */
juce::AudioBuffer<float> renderSnare (PluginHost& host)
{
    host.prepare (48000.0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (38, 100), 0);
    auto audio = host.render (48000, midi);
    host.release();
    return audio;
}
} // namespace

TEST (FirstStart, WritesTheFactoryKitByteForByte)
{
    ScopedFreshHome fresh;
    const auto kit = kitFileIn (fresh.home());
    ASSERT_FALSE (kit.exists());

    const auto expected = bytesOf (factoryKitSource());
    ASSERT_GT (expected.getSize(), 0u) << factoryKitSource().getFullPathName();

    PluginHost host;
    const auto loaded = host.load (vantrelBundle());
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();

    EXPECT_TRUE (fresh.home().getChildFile ("Kelvane/UserData/Vantrel").isDirectory());
    ASSERT_TRUE (kit.existsAsFile());
    EXPECT_EQ (kit.getSize(), (juce::int64) expected.getSize());
    EXPECT_TRUE (bytesOf (kit) == expected) << "the kit on disk differs from the embedded one";

    // A second instance in the same home finds the kit and leaves it as it is.
    PluginHost second;
    ASSERT_TRUE (second.load (vantrelBundle()).wasOk());
    EXPECT_TRUE (bytesOf (kit) == expected);
}

TEST (FirstStart, DamagedKitOnDiskIsLeftAloneAndNothingFails)
{
    ScopedFreshHome fresh;
    const auto kit = kitFileIn (fresh.home());
    ASSERT_TRUE (kit.getParentDirectory().createDirectory());
    const juce::String damage ("this was a kit once");
    ASSERT_TRUE (kit.replaceWithText (damage));

    PluginHost host;
    const auto loaded = host.load (vantrelBundle());
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    EXPECT_EQ (kit.loadFileAsString(), damage);

    // No kit loaded: the instrument plays nothing, and plays it cleanly.
    const auto audio = renderSnare (host);
    EXPECT_TRUE (allFinite (audio));
    EXPECT_EQ (peak (audio, { 0, 2 }), 0.0f);
}

TEST (FirstStart, UnwritableHomeLeavesASilentWorkingInstrument)
{
    ScopedFreshHome fresh;
    // A plain file where the data folder's parent should be: no folder can be made.
    ASSERT_TRUE (fresh.home().getChildFile ("Kelvane").replaceWithText ("not a folder"));

    PluginHost host;
    const auto loaded = host.load (vantrelBundle());
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();

    const auto audio = renderSnare (host);
    EXPECT_TRUE (allFinite (audio));
    EXPECT_EQ (peak (audio, { 0, 2 }), 0.0f);
}
