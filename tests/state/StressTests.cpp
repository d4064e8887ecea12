#include "StateFixture.h"

#include <gtest/gtest.h>
#include <thread>

using namespace vantrel::test;

// The audio thread renders a dense pattern (through the suspension gate, as the
// framework's VST3 client does) while the loader swaps kits and pieces back to
// back, the message thread auditions drums, reads meters and walks the list, and
// another thread saves and restores the state. ThreadSanitizer and AddressSanitizer
// run this in CI.
TEST (Stress, LoadsAuditionsStateAndAudioTogether)
{
    ProcessorRig rig (threeDrums (4000), 1, 48000.0, 128);
    auto& p = *rig.processor;
    auto& sampler = p.sampler;
    const auto other = writeOtherKit();
    const auto factory = juce::File (getDrumkitsFolder()).getChildFile ("70s Kit.drm");
    sampler.findKits();
    sampler.holdRetiredDrums = true; // this test plays the views: it releases after each check

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, loads { 0 }, states { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        int step = 0;
        while (! stop.load())
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, (int[]) { 35, 38, 45, 39 }[step % 4], 0.8f), step % 128);
            ++step;
            const juce::ScopedLock gate (p.getCallbackLock());
            if (p.isSuspended())
                continue;
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
        }
    });

    std::thread loader ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            if (i % 3 == 2)
            {
                sampler.loadPool.addJob ([&, i]
                {
                    sampler.loadKitPiece (other, sampler.drums, 38, "Snare");
                    sampler.kitLoaded = true;
                });
            }
            else
            {
                juce::MessageManager::callAsync ([&, i] { sampler.mainKitLoad (i % 2 == 0 ? KitInfo { "Other Kit", other } : KitInfo { "Synthetic", factory }, true); });
            }
            ++loads;
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
    });

    std::thread stateThread ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            if (states.load() % 4 == 0)
                p.setStateInformation (blob.getData(), (int) blob.getSize());
            ++states;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });

    // The message thread: auditions, meters, list walks, and releasing retired drums after "rebuilds".
    const auto until = juce::Time::getMillisecondCounter() + 2500;
    juce::Random r (3);
    while (juce::Time::getMillisecondCounter() < until)
    {
        pumpMessages (5);
        {
            const juce::ScopedLock sl (sampler.drumListLock);
            ASSERT_GE (sampler.drums.size(), 1);
            EXPECT_EQ (sampler.drums.getLast()->name, "Master");
            float meters = 0.0f;
            for (auto* drum : sampler.drums)
            {
                meters += drum->channelStrip.meterLevel.load();
                if (drum->name != "Master" && r.nextInt (4) == 0)
                    drum->noteOn (1, sampler.midiMap[juce::jlimit (0, 126, drum->note)]->remappedNote.load(), 0.7f);
            }
            EXPECT_TRUE (std::isfinite (meters));
        }
        if (sampler.kitLoaded.exchange (false))
            sampler.releaseRetiredDrums();
    }

    stop = true;
    audio.join();
    loader.join();
    stateThread.join();
    sampler.loadPool.removeAllJobs (false, 60000);
    pumpMessages (20);

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (loads.load(), 5);
    EXPECT_GT (states.load(), 5);
}
