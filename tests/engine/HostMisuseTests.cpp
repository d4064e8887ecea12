// What careless hosts and interrupted starts do: blocks longer than prepared, floods of
// MIDI events in one block, a first start killed while it writes the factory kit.
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::test;

// The framework's VST3 client hands the plug-in scratch buffers of the prepared size; a
// longer block must not be written past that size, whatever its channels claim.
TEST (HostMisuse, BlocksLongerThanPreparedTouchNothingPastThePreparedSize)
{
    ProcessorRig rig (threeDrums(), 2, 44100.0, 64);
    auto& p = *rig.processor;
    rig.run (64, ProcessorRig::noteOn (35, 1.0f)); // a drum is sounding

    constexpr float sentinel = 12345.0f;
    for (const int length : { 65, 128, 4096 })
    {
        const int channels = p.getTotalNumOutputChannels();
        juce::HeapBlock<float> memory ((size_t) (channels * length));
        std::vector<float*> pointers;
        for (int c = 0; c < channels; ++c)
        {
            pointers.push_back (memory.get() + c * length);
            std::fill (pointers.back(), pointers.back() + length, sentinel);
        }
        juce::AudioBuffer<float> block (pointers.data(), channels, length);
        auto midi = ProcessorRig::noteOn (38, 1.0f, 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, 1.0f), length - 1);
        p.processBlock (block, midi);

        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (pointers[(size_t) c][i], 0.0f) << length << " channel " << c << " sample " << i;
            for (int i = 64; i < length; ++i)
                ASSERT_EQ (pointers[(size_t) c][i], sentinel) << length << " channel " << c << " sample " << i;
        }
        EXPECT_TRUE (midi.isEmpty());
    }

    // Blocks of the prepared size and shorter still play.
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
        peak = juce::jmax (peak, rig.run (b % 2 == 0 ? 64 : 17, b == 0 ? ProcessorRig::noteOn (38, 1.0f) : juce::MidiBuffer()).getMagnitude (0, b % 2 == 0 ? 64 : 17));
    EXPECT_GT (peak, 0.0f);
}

// Ten thousand events in one block: the merge keeps what its reserved storage holds and
// never allocates on the audio thread.
TEST (HostMisuse, AFloodOfEventsInOneBlockAllocatesNothing)
{
    ProcessorRig rig (threeDrums(), 1, 44100.0, 512);
    auto& p = *rig.processor;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 35, 0.5f), 0);
    p.processBlock (buffer, midi); // warm-up

    juce::MidiBuffer flood;
    flood.ensureSize (200000);
    for (int i = 0; i < 10000; ++i)
        flood.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 35 + (i % 3) * 3, 0.9f)
                                   : juce::MidiMessage::noteOff (1, 35 + (i % 3) * 3),
                        (i * 512) / 10000);
    ASSERT_EQ (flood.getNumEvents(), 10000);

    std::vector<juce::MidiBuffer> rounds (3, flood);
    bool finite = true;
    {
        ScopedHeapCounter heap;
        ScopedAllocationCounter counter;
        for (auto& events : rounds)
        {
            buffer.clear();
            p.processBlock (buffer, events);
            finite = finite && std::isfinite (buffer.getMagnitude (0, 512));
        }
        EXPECT_EQ (heap.count(), 0u);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_TRUE (finite);

    // The drums still answer: the first events of the flood got through.
    float peak = 0.0f;
    for (int b = 0; b < 10; ++b)
    {
        juce::MidiBuffer none;
        buffer.clear();
        p.processBlock (buffer, none);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.0f);
}

// A first start killed while it writes the factory kit leaves a temporary file: it is
// never listed as a kit, and the next start removes it once it is stale.
TEST (HostMisuse, TemporaryKitFilesAreNeverListedAndStaleOnesAreRemoved)
{
    ScopedFreshHome home;
    const juce::File kits (getDrumkitsFolder());
    installAsFactoryKit (threeDrums (100));
    const auto kitBytes = [&]
    {
        juce::MemoryBlock b;
        kits.getChildFile ("70s Kit.drm").loadFileAsData (b);
        return b;
    }();

    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    auto leftover = [&] (const char* name, juce::Time modified)
    {
        const auto f = kits.getChildFile (name);
        f.replaceWithData (kitBytes.getData(), kitBytes.getSize());
        f.setLastModificationTime (modified);
        return f;
    };
    const auto ours = leftover (".70s Kit.drm-.tmp", old);
    const auto ours2 = leftover (".70s Kit.drm-2.tmp", old);
    const auto earlierBuild = leftover ("70s Kit_temp1a2b3c4d.drm", old);
    const auto fresh = leftover (".70s Kit.drm-3.tmp", juce::Time::getCurrentTime()); // maybe still being written
    const auto userKit = leftover ("My Kit_temp.drm", old);                              // not ours
    const auto userKit2 = leftover ("70s Kit_tempo.drm", old);

    GorsettAudioProcessor p;
    EXPECT_FALSE (ours.exists());
    EXPECT_FALSE (ours2.exists());
    EXPECT_FALSE (earlierBuild.exists());
    EXPECT_TRUE (fresh.exists());
    EXPECT_TRUE (userKit.exists());
    EXPECT_TRUE (userKit2.exists());

    juce::StringArray listed;
    for (const auto& kit : p.sampler.getKits())
        listed.add (kit.file.getFileName());
    EXPECT_EQ (listed, juce::StringArray ({ "70s Kit.drm", "70s Kit_tempo.drm", "My Kit_temp.drm" }));

    // The first start writes through such a temporary name and leaves none behind.
    ScopedFreshHome again;
    GorsettAudioProcessor first;
    const juce::File newKits (getDrumkitsFolder());
    EXPECT_EQ (newKits.findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_TRUE (newKits.getChildFile ("70s Kit.drm").existsAsFile());
}
