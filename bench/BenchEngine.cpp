// Engine figures: kit load against the bare inflate, a dense groove through
// processBlock, and the cost of one note-on.
#include "BenchGroove.h"
#include "BenchRegistry.h"
#include "engine/KitStream.h"
#include "engine/PluginProcessor.h"
#include "tests/support/SamplerTestAccess.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace
{
using vantrel::bench::bestOf;
using vantrel::bench::threadSeconds;

// Counts the voices active at this moment over every drum's voices, through the test access to the
// sampler's drums.
int activeVoices (Sampler& sampler)
{
    int n = 0;
    for (auto* drum : SamplerTestAccess (sampler).drums)
        for (int v = 0; v < drum->getNumVoices(); ++v)
            n += drum->getVoice (v)->isVoiceActive() ? 1 : 0;
    return n;
}

} // namespace

VANTREL_BENCH ("engine")
{
    auto processor = std::make_unique<GorsettAudioProcessor>();
    const juce::File kit (getDrumkitsFolder() + "70s Kit.drm");

    // Kit load against the bare inflate of the same file.
    juce::MemoryBlock raw;
    kit.loadFileAsData (raw);
    // The inflated body is thrown away; only the time counts, and it is the divisor of the ratio
    // printed below.
    const double inflate = bestOf (5, [&] { auto body = KitStream::inflate (raw.getData(), raw.getSize()); });
    // Each load gets a fresh list, so no loaded drums carry over between the five tries.
    const double load = bestOf (5, [&] {
        juce::OwnedArray<DrumBrain> list;
        processor->sampler.loadKit (kit, list);
    });
    std::printf ("kit load: %.1f ms (bare zlib inflate %.1f ms, ratio %.2f)\n", load * 1e3, inflate * 1e3, load / inflate);

    // A background factory-kit load: the whole job and the longest suspension of audio.
    {
        // The wrapper keeps the longest gap between a suspend and the resume that follows it:
        // suspend at 1000.0 ms and resume at 1000.4 ms gives 0.4. It still calls the original
        // callback, so the sampler behaves as usual.
        double suspendedAt = 0.0, longest = 0.0;
        auto original = processor->sampler.suspendCallback;
        processor->sampler.suspendCallback = [&] (bool suspend)
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (suspend)
                suspendedAt = now;
            else
                longest = std::max (longest, now - suspendedAt);
            original (suspend);
        };
        // Clearing the flag first makes the wait below end on this load, not on the earlier kit
        // load.
        SamplerTestAccess (processor->sampler).kitLoaded = false;
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        processor->sampler.mainKitLoad ({ "70s Kit", kit }, true);
        while (! SamplerTestAccess (processor->sampler).kitLoaded.load())
            juce::Thread::sleep (1);
        const double whole = juce::Time::getMillisecondCounterHiRes() - t0;
        // The original is put back because the wrapper captures locals that go out of scope at the
        // end of this block.
        processor->sampler.suspendCallback = original;
        std::printf ("background kit load: %.1f ms in all, audio suspended for at most %.3f ms\n", whole, longest);
    }

    // A dense four-minute groove at 48 kHz in 128-sample blocks.
    const double rate = 48000.0;
    const int block = 128;
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    const auto groove = denseGroove (120); // four minutes
    const double lengthSeconds = 240.0;
    // 240 s × 48000 / 128 = 90000 blocks.
    const int blocks = (int) (lengthSeconds * rate / block);
    juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    // Room for the events of one block is reserved before the loop.
    midi.ensureSize (8192);
    int next = 0, peakVoices = 0;
    double cpu = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        const double start = b * block / rate, end = (b + 1) * block / rate;
        // Takes every groove event that falls before the block's end and turns its time into an
        // offset within the block, clamped to 0..127. For block 10, the start is 1280 / 48000 ≈
        // 0.026667 s, so an event at 0.027 s lands at offset 16.
        for (; next < groove.getNumEvents() && groove.getEventTime (next) < end; ++next)
            midi.addEvent (groove.getEventPointer (next)->message,
                           juce::jlimit (0, block - 1, (int) ((groove.getEventTime (next) - start) * rate)));
        // Only this thread's CPU time around processBlock is summed, so the voice count after it
        // is not in the figure.
        const double t0 = threadSeconds();
        processor->processBlock (buffer, midi);
        cpu += threadSeconds() - t0;
        // The peak is read once per block, after processing, so voices that start and end within
        // one block are not seen.
        peakVoices = std::max (peakVoices, activeVoices (processor->sampler));
    }
    std::printf ("render: %.1fx real time (4 min groove, 48 kHz, 128-sample blocks, %d events), peak voices %d\n",
                 lengthSeconds / cpu, groove.getNumEvents(), peakVoices);

    // The same groove with every effect of every drum (and the Master) on.
    for (auto* drum : SamplerTestAccess (processor->sampler).drums)
    {
        auto& s = drum->channelStrip;
        // Sets the property on the tree, then calls the listener by hand, as a change would, so
        // the processor picks up the value.
        auto send = [] (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
        {
            t.setProperty (key, v, nullptr);
            l.valueTreePropertyChanged (t, key);
        };
        send (s.compProcessor, s.compProcessor.tree, "threshold", -20.0);
        send (s.eqProcessor, s.eqProcessor.tree.getChild (2), "gain", 6.0);
        send (s.verbProcessor, s.verbProcessor.tree, "mix", 30.0);
        for (auto key : { "powerTape", "powerLimiter", "powerTransient", "powerClipper" })
            send (s.dynProcessor, s.dynProcessor.tree, key, true);
        s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = true;
    }
    // The groove restarts from its first event, and the CPU sum restarts from zero.
    next = 0;
    cpu = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        const double start = b * block / rate, end = (b + 1) * block / rate;
        for (; next < groove.getNumEvents() && groove.getEventTime (next) < end; ++next)
            midi.addEvent (groove.getEventPointer (next)->message,
                           juce::jlimit (0, block - 1, (int) ((groove.getEventTime (next) - start) * rate)));
        const double t0 = threadSeconds();
        processor->processBlock (buffer, midi);
        cpu += threadSeconds() - t0;
    }
    std::printf ("render, every effect on in every drum: %.1fx real time\n", lengthSeconds / cpu);

    // One note-on on a nine-sample drum.
    DrumBrain* snare = nullptr;
    // When more than one drum is named "Snare", the last one wins.
    for (auto* d : SamplerTestAccess (processor->sampler).drums)
        if (d->name == "Snare")
            snare = d;
    if (snare != nullptr)
    {
        const int hits = 20000;
        // Velocities cycle through 0.00 to 0.99 over the 20000 hits; the best of three passes is
        // kept.
        const double t = bestOf (3, [&] {
            for (int i = 0; i < hits; ++i)
                snare->noteOn (1, 38, (float) (i % 100) / 100.0f);
        });
        // A best pass of 0.02 s gives 0.02 / 20000 × 1e6 = 1 µs per note-on.
        std::printf ("note-on: %.2f us per DrumBrain::noteOn on a nine-sample drum\n", t / hits * 1e6);
    }
}
