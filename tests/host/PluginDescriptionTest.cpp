// What a DAW sees when it scans and instantiates the built module: the class
// description, the buses and the host parameters.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
/** One instance shared by the read-only checks of this file. */
class LoadedVantrel : public ::testing::Test
{
protected:
    // Runs once before the fixture's first test; the load result is kept, not asserted, so SetUp
    // can report it in each test.
    static void SetUpTestSuite()
    {
        host = std::make_unique<PluginHost>();
        loadResult = host->load (vantrelBundle());
    }

    // Deletes the shared instance after the suite's last test.
    static void TearDownTestSuite() { host.reset(); }

    // Stops each test when the shared load failed, before any test reaches getInstance without an
    // instance.
    void SetUp() override
    {
        ASSERT_TRUE (loadResult.wasOk()) << loadResult.getErrorMessage();
    }

    // Shared by every test of the fixture, so a test that changes the instance affects the ones
    // after it.
    static std::unique_ptr<PluginHost> host;
    static juce::Result loadResult;
};

std::unique_ptr<PluginHost> LoadedVantrel::host;
// Overwritten by SetUpTestSuite before any test runs.
juce::Result LoadedVantrel::loadResult = juce::Result::ok();
} // namespace

TEST (PluginScan, ModuleDeclaresOneInstrumentClass)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // One description per class the bundle declares; exactly one is expected.
    const auto result = PluginHost::scan (vantrelBundle(), found);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Vantrel");
    EXPECT_EQ (d.manufacturerName, "Kelvane");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    // Two channels: only the stereo main bus counts while the other buses are off.
    EXPECT_EQ (d.numOutputChannels, 2) << "only the main bus is active by default";
}

TEST (PluginScan, MissingOrForeignBundlesFailCleanly)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // A missing path fails at scan's first check, before the VST3 format is consulted.
    EXPECT_TRUE (PluginHost::scan (vantrelBundle().getSiblingFile ("NoSuchPlugin.vst3"), found).failed());

    // The file has the bundle extension but holds text, so only its content marks it as foreign.
    const auto notABundle = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("fake", ".vst3");
    ASSERT_TRUE (notABundle.replaceWithText ("not a module"));
    PluginHost host;
    EXPECT_TRUE (host.load (notABundle).failed());
    EXPECT_FALSE (host.isLoaded());
}

TEST_F (LoadedVantrel, InstanceTakesMidiAndNoAudio)
{
    auto& instance = host->getInstance();
    EXPECT_EQ (instance.getName(), "Vantrel");
    EXPECT_TRUE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    // No input buses at all, not just disabled ones.
    EXPECT_EQ (instance.getBusCount (true), 0);
    EXPECT_EQ (instance.getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance.getLatencySamples(), 0);
}

TEST_F (LoadedVantrel, SixteenStereoOutputsWithOnlyTheMainOneOn)
{
    const auto buses = host->getBuses (false);
    ASSERT_EQ (buses.size(), 16u);

    for (size_t i = 0; i < buses.size(); ++i)
    {
        SCOPED_TRACE ("bus " + std::to_string (i));
        // Bus 0 is named Output, buses 1 to 15 "Stereo 1" to "Stereo 15".
        const auto expectedName = i == 0 ? juce::String ("Output") : "Stereo " + juce::String ((int) i);
        EXPECT_EQ (buses[i].name, expectedName);
        EXPECT_EQ (buses[i].defaultNumChannels, 2);
        EXPECT_EQ (buses[i].enabledByDefault, i == 0);
        EXPECT_EQ (buses[i].enabled, i == 0);
        EXPECT_EQ (host->getInstance().getChannelLayoutOfBus (false, (int) i),
                   i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    }

    EXPECT_EQ (host->getNumOutputChannels(), 2);
}

TEST_F (LoadedVantrel, OneOwnParameterDirtyAndNoControllerParameters)
{
    const auto parameters = host->getParameters();
    std::vector<ParameterReport> own;

    for (const auto& p : parameters)
    {
        // Any parameter named as a MIDI controller fails the test.
        EXPECT_FALSE (p.name.startsWithIgnoreCase ("MIDI CC")) << p.name;

        if (! p.isBypass)
            own.push_back (p);
    }

    // The framework's own bypass may exist; nothing else besides "dirty".
    EXPECT_LE (parameters.size(), 2u);
    ASSERT_EQ (own.size(), 1u);
    EXPECT_EQ (own[0].name, "Dirty");
    EXPECT_EQ (own[0].defaultValue, 0.0f);
    // VST3 parameter IDs of the framework's client are the hash of the parameter ID
    // string, top bit cleared: hosts store automation under this number.
    const auto expectedId = (juce::uint32) juce::String ("dirty").hashCode() & 0x7fffffffu;
    // ParameterReport holds the ID in decimal, so the number is compared as a string.
    EXPECT_EQ (own[0].id, juce::String (expectedId));
}

TEST_F (LoadedVantrel, StateRoundTripKeepsThePluginWorking)
{
    // The state read back is written back at once, then a 24000-sample note (0.5 s at 48 kHz)
    // checks that processing still gives finite samples.
    const auto state = host->getState();
    host->setState (state);

    host->prepare (48000.0, 256);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (38, 100), 0);
    const auto audio = host->render (24000, midi);
    // Leaves the shared instance unprepared for the tests after this one.
    host->release();
    EXPECT_TRUE (allFinite (audio));
}
