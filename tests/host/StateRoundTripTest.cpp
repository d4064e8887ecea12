// Host state through the real VST3 path: a plug-in whose drums carry changed mixer
// and effect settings, a replaced drum and a remapped note gives its state to a
// fresh instance, which reloads in the background and gives the same state back.
#include "HostTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace vantrel::host;
using namespace vantrel::hosttest;

namespace
{
/** The host-side state is XML holding the component's bytes: our zlib stream, then the
    framework client's own trailer. */
struct HostState
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock ours, trailer;
    juce::ValueTree tree;

    explicit HostState (const juce::MemoryBlock& state)
    {
        xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return;
        juce::MemoryBlock component;
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

        // Inflate with zlib to find where our stream ends.
        z_stream z {};
        inflateInit (&z);
        z.next_in = (Bytef*) component.getData();
        z.avail_in = (uInt) component.getSize();
        std::vector<unsigned char> raw, chunk (1 << 16);
        int rc = Z_OK;
        while (rc == Z_OK)
        {
            z.next_out = chunk.data();
            z.avail_out = (uInt) chunk.size();
            rc = inflate (&z, Z_NO_FLUSH);
            raw.insert (raw.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        }
        const auto used = (size_t) z.total_in;
        inflateEnd (&z);
        if (rc != Z_STREAM_END)
            return;
        ours = juce::MemoryBlock (component.getData(), used);
        trailer = juce::MemoryBlock (static_cast<const char*> (component.getData()) + used, component.getSize() - used);
        tree = juce::ValueTree::readFromData (raw.data(), raw.size());
    }

    /** The host-side state with `newTree` in place of ours. */
    juce::MemoryBlock with (const juce::ValueTree& newTree) const
    {
        juce::MemoryOutputStream packed;
        {
            juce::GZIPCompressorOutputStream zip (packed);
            newTree.writeToStream (zip);
        }
        packed.write (trailer.getData(), trailer.getSize());
        juce::XmlElement copy (*xml);
        copy.getChildByName ("IComponent")->deleteAllTextElements();
        copy.getChildByName ("IComponent")->addTextElement (packed.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (copy, out);
        return out;
    }
};

template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (condition())
            return true;
        juce::Thread::sleep (20);
    }
    return false;
}
} // namespace

TEST (HostStateRoundTrip, AFreshInstanceGetsEverythingBack)
{
    ScopedFreshHome fresh;
    PluginHost a;
    ASSERT_TRUE (a.load (vantrelBundle()).wasOk());
    a.prepare (48000.0, 512);

    HostState initial (a.getState());
    ASSERT_TRUE (initial.tree.hasType ("VT_PRESET"));
    EXPECT_EQ (initial.tree["drumPack"].toString(), "70s Kit");

    // The changes a user would make: mixer, effects, a replaced drum, a remapped note.
    auto edited = initial.tree.createCopy();
    auto mixer = edited.getChildWithName ("MIXERDATA");
    auto snareMix = mixer.getChild (1);
    ASSERT_EQ (snareMix.getType().toString(), "Snare");
    snareMix.setProperty ("faderVol", -7.5, nullptr);
    snareMix.setProperty ("width", 150.0, nullptr);
    snareMix.setProperty ("channel", 2, nullptr);
    snareMix.setProperty ("mute", true, nullptr);
    auto kickFx = edited.getChildWithName ("FXDATA").getChild (0);
    kickFx.getChildWithName ("CompressorData").setProperty ("power", true, nullptr);
    kickFx.getChildWithName ("CompressorData").setProperty ("threshold", -18.0, nullptr);
    kickFx.getChildWithName ("EQData").getChild (1).setProperty ("gain", 4.0, nullptr);
    kickFx.getChildWithName ("ReverbData").setProperty ("power", true, nullptr);
    kickFx.getChildWithName ("ReverbData").setProperty ("mode", 5, nullptr);
    juce::ValueTree piece ("Snare");
    piece.setProperty ("drumName", "Snare", nullptr);
    piece.setProperty ("drumPack", "70s Kit", nullptr);
    piece.setProperty ("drumNote", 38, nullptr);
    edited.getChildWithName ("REPLACEMENTS").appendChild (piece, nullptr);
    edited.getChildWithName ("MIDI").setProperty ("Note38", 40, nullptr);
    edited.setProperty ("presetName", "Host Trip", nullptr);

    a.setState (initial.with (edited));
    ASSERT_TRUE (waitFor ([&]
    {
        HostState now (a.getState());
        return now.tree.isValid()
            && (double) now.tree.getChildWithName ("MIXERDATA").getChild (1)["faderVol"] == -7.5
            && now.tree.getChildWithName ("REPLACEMENTS").getNumChildren() == 1;
    })) << "the first instance never applied the edited state";

    const auto stateA = a.getState();
    HostState decodedA (stateA);
    EXPECT_EQ (decodedA.tree["presetName"].toString(), "Host Trip");
    EXPECT_EQ ((int) decodedA.tree.getChildWithName ("MIDI")["Note38"], 40);
    EXPECT_EQ ((int) decodedA.tree.getChildWithName ("MIXERDATA").getChild (1)["channel"], 2);
    EXPECT_TRUE ((bool) decodedA.tree.getChildWithName ("FXDATA").getChild (0).getChild (2)["power"]);
    EXPECT_EQ ((double) decodedA.tree.getChildWithName ("FXDATA").getChild (0).getChild (0)["threshold"], -18.0);

    // A fresh instance, as a DAW reopening the project.
    PluginHost b;
    ASSERT_TRUE (b.load (vantrelBundle()).wasOk());
    b.prepare (48000.0, 512);
    b.setState (stateA);
    ASSERT_TRUE (waitFor ([&] { return b.getState() == stateA; })) << "the restored state differs";
    EXPECT_TRUE (HostState (b.getState()).tree.isEquivalentTo (decodedA.tree));

    // The remapped note plays the snare: incoming 40 sounds, on bus 2 only. The saved state
    // is the restored one from the start, so it tells nothing about the load: rendered as an
    // export, the first block waits for the restored kit and settings.
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (40, 120), 0);
    b.enableAllBuses();
    b.getInstance().setNonRealtime (true);
    b.prepare (48000.0, 512);
    auto audio = b.render (24000, midi);
    EXPECT_TRUE (allFinite (audio));
    // Muted: the snare is silent everywhere even though it was routed to bus 2.
    EXPECT_EQ (peak (audio, { 0, audio.getNumChannels() }), 0.0f);
}
