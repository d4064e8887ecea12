#include "StateFixture.h"
#include "engine/EditorController.h"
#include "engine/StateBlob.h"
#include "tests/support/SamplerTestAccess.h"

#include <gtest/gtest.h>
#include <mutex>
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
    SamplerTestAccess (sampler).holdRetiredDrums = true; // this test plays the views: it releases after each check

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, loads { 0 }, states { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        const int notes[] = { 35, 38, 45, 39 };
        int step = 0;
        while (! stop.load())
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, notes[step % 4], 0.8f), step % 128);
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
                sampler.loadPool.addJob ([&]
                                         {
                    sampler.loadKitPiece (other, SamplerTestAccess (sampler).drums, 38, "Snare");
                    SamplerTestAccess (sampler).kitLoaded = true; });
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
            const juce::ScopedLock sl (SamplerTestAccess (sampler).drumListLock);
            ASSERT_GE (SamplerTestAccess (sampler).drums.size(), 1);
            EXPECT_EQ (SamplerTestAccess (sampler).drums.getLast()->name, "Master");
            float meters = 0.0f;
            for (auto* drum : SamplerTestAccess (sampler).drums)
            {
                meters += drum->channelStrip.meterLevel.load();
                if (drum->name != "Master" && r.nextInt (4) == 0)
                    drum->noteOn (1, sampler.midiMap[juce::jlimit (0, 126, drum->note)]->remappedNote.load(), 0.7f);
            }
            EXPECT_TRUE (std::isfinite (meters));
        }
        if (SamplerTestAccess (sampler).kitLoaded.exchange (false))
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

// A host re-prepares (new rate or block size) while restored states, kit-list loads
// and piece loads are swapped in back to back; between re-activations its audio thread
// calls through the suspension gate. The VST3 client prepares outside its processing
// lock, so prepare and the loader must exclude each other on their own: afterwards every
// live strip is sized for the last prepare and plays.
TEST (Stress, PreparesDuringBackToBackLoads)
{
    ProcessorRig rig (threeDrums (3000), 1, 44100.0, 256);
    auto& p = *rig.processor;
    auto& sampler = p.sampler;
    const auto other = writeOtherKit();
    sampler.findKits();
    const auto otherState = [&]
    {
        auto t = p.serializeDrums();
        t.setProperty ("drumPack", "Other Kit", nullptr);
        return StateBlob::encode (t);
    }();
    const auto ownState = [&]
    {
        juce::MemoryBlock b;
        p.getStateInformation (b);
        return b;
    }();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::mutex activation; // the host processes nothing while it re-activates
    std::thread audio ([&]
    {
        // Blocks of 64 samples fit every size prepared below.
        const int notes[] = { 35, 38, 45, 39 };
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int step = 0; ! stop.load(); ++step)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, notes[step % 4], 0.9f), step % 64);
            {
                const std::lock_guard<std::mutex> active (activation);
                const juce::ScopedLock gate (p.getCallbackLock());
                if (! p.isSuspended())
                {
                    buffer.clear();
                    p.processBlock (buffer, midi);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < 64; ++i)
                            if (! std::isfinite (buffer.getSample (c, i)))
                                finite = false;
                    ++blocks;
                }
            }
            std::this_thread::sleep_for (std::chrono::microseconds (300)); // a device's pace, roughly
        }
    });

    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const int sizes[] = { 64, 100, 256, 512, 1024, 4096 };
    juce::Random r (17);
    int prepares = 0, queued = 0;
    const auto until = juce::Time::getMillisecondCounter() + 2500;
    while (juce::Time::getMillisecondCounter() < until || queued < 12 || prepares < 50)
    {
        if (sampler.pendingLoads.load() < 2)
        {
            switch (queued++ % 4)
            {
                case 0: p.setStateInformation (otherState.getData(), (int) otherState.getSize()); break;
                case 1: sampler.mainKitPieceLoad ({ "Snare", other, 38 }, true); break;
                case 2: p.setStateInformation (ownState.getData(), (int) ownState.getSize()); break;
                default: sampler.mainKitLoad ({ "Other Kit", other }, r.nextBool()); break;
            }
        }
        const double rate = rates[r.nextInt (5)];
        const int size = sizes[r.nextInt (6)];
        {
            const std::lock_guard<std::mutex> reactivating (activation);
            p.setRateAndBufferSizeDetails (rate, size);
            p.prepareToPlay (rate, size);
        }
        ++prepares;
        if (SamplerTestAccess (sampler).kitLoaded.exchange (false))
            sampler.releaseRetiredDrums();
        pumpMessages (1);
    }

    ASSERT_TRUE (sampler.waitForPendingLoads (60000));
    stop = true;
    audio.join();
    pumpMessages (10);

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 10);

    // Every live strip is sized for the last prepare, and the kit plays.
    const int lastSize = (int) p.processSpec.maximumBlockSize;
    for (auto* drum : SamplerTestAccess (sampler).drums)
    {
        EXPECT_EQ (drum->channelStrip.renderBuffer.getNumSamples(), lastSize) << drum->name;
        EXPECT_EQ (drum->channelStrip.renderBuffer.getNumChannels(), 2) << drum->name;
    }
    juce::AudioBuffer<float> buffer (2, 64);
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        auto midi = b == 0 ? ProcessorRig::noteOn (38, 0.9f) : juce::MidiBuffer();
        p.processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 64), buffer.getMagnitude (1, 0, 64));
    }
    EXPECT_GT (peak, 0.0f);
}

// Some hosts restore states on a thread of their own, while the message thread rescans the
// kit library (the editor's refresh). The restore looks its kit up in the list the rescan
// replaces: it reads a whole list, old or new, and finds the kit by its header name.
TEST (Stress, StatesRestoredOnAHostThreadWhileTheKitListIsRescanned)
{
    ProcessorRig rig;
    auto& p = *rig.processor;
    auto& sampler = p.sampler;
    for (int i = 0; i < 8; ++i)
        writeOtherKit ("Other " + juce::String (i) + ".drm", "Spare Kit " + juce::String (i));
    writeOtherKit ("Renamed.drm", "Other Kit"); // found only through the scan
    sampler.findKits();
    const auto state = [&]
    {
        auto t = p.serializeDrums();
        t.setProperty ("drumPack", "Other Kit", nullptr);
        return StateBlob::encode (t);
    }();

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
                      {
        while (! stop.load())
        {
            p.setStateInformation (state.getData(), (int) state.getSize());
            ++restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        } });

    int rescans = 0;
    const auto start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - start < 5000
           && (juce::Time::getMillisecondCounter() - start < 1000 || restores.load() < 50))
    {
        sampler.getEditorController().rescanKits();
        ++rescans;
    }
    stop = true;
    host.join();
    sampler.loadPool.removeAllJobs (false, 60000);

    std::cout << "[ rescan ] " << restores.load() << " restores during " << rescans << " rescans\n";
    EXPECT_GE (restores.load(), 50);
    EXPECT_GT (rescans, 10);
    EXPECT_EQ (sampler.currentKitName, "Other Kit");
    EXPECT_EQ (drumNames (sampler), juce::StringArray ({ "Kick", "Clap", "Snare", "Master" }));
}
