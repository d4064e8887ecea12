// Figures as ratios to anchors measured in the same run: the voice loop against a tight
// linear-interpolation loop over the same voices, effects on against effects off, each engine
// against the framework's counterpart, the kit load against a bare inflate; plus the idle
// instance's cost and the kit-swap suspension with the processor prepared. Every figure is
// thread CPU time (wall time for the suspension), the median of alternated repetitions.
#include "BenchGroove.h"
#include "BenchRegistry.h"
#include "engine/KitStream.h"
#include "engine/PluginProcessor.h"
#include "effects/Limiter101Processor.h"
#include "effects/SturerProcessor.h"
#include "effects/TransientPlusStereo.h"
#include "tests/support/SamplerTestAccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
using vantrel::bench::threadSeconds;

// Shared by every section below: one minute at this rate in 128-sample blocks is 60 * 48000 / 128
// = 22500 blocks.
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// Takes its argument by value and sorts the copy; an empty list gives 0, and an even count
// averages the middle two, so {1, 4, 2, 3} gives 2.5.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : (v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

/** Runs every function of fns once per repetition, in an order that alternates, and returns the
    median thread CPU time of each. */
std::vector<double> alternated (int repetitions, const std::vector<std::function<void()>>& fns)
{
    // Times are kept per function index, not per slot in the run order, so each median belongs to
    // one function.
    std::vector<std::vector<double>> times (fns.size());
    for (int r = 0; r < repetitions; ++r)
        for (size_t k = 0; k < fns.size(); ++k)
        {
            // Even repetitions run the functions forward and odd ones backward, so three functions
            // go 0, 1, 2 and then 2, 1, 0; no function always runs first or last.
            const size_t i = r % 2 == 0 ? k : fns.size() - 1 - k;
            const double t0 = threadSeconds();
            fns[i]();
            times[i].push_back (threadSeconds() - t0);
        }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back (median (t));
    return medians;
}


// The caller keeps next as a cursor through the sequence: it must start at 0 and block numbers
// must rise, because each call resumes where the last one stopped. Offsets are clamped to 0..127,
// so an event at 0.0030 s in block 1 (which starts at 0.002667 s) lands at (0.0030 - 0.002667) *
// 48000 = 16.
void blockEvents (const juce::MidiMessageSequence& groove, int& next, int b, juce::MidiBuffer& midi)
{
    // Cleared first so the buffer holds only this block's events.
    midi.clear();
    const double start = b * blockSize / rate, end = (b + 1) * blockSize / rate;
    for (; next < groove.getNumEvents() && groove.getEventTime (next) < end; ++next)
        midi.addEvent (groove.getEventPointer (next)->message,
                       juce::jlimit (0, blockSize - 1, (int) ((groove.getEventTime (next) - start) * rate)));
}

// The effect parameters are written the same way for both states, so on and off differ only in the
// four power flags set at the end.
void setEveryEffect (GorsettAudioProcessor& p, bool on)
{
    for (auto* drum : SamplerTestAccess (p.sampler).drums)
    {
        auto& s = drum->channelStrip;
        // Writes the property with no undo manager and then calls the processor's own listener
        // callback with that key, so the processor reacts to the new value at once.
        auto send = [] (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
        {
            t.setProperty (key, v, nullptr);
            l.valueTreePropertyChanged (t, key);
        };
        send (s.compProcessor, s.compProcessor.tree, "threshold", -20.0);
        // Child 2 of the EQ tree is its third band.
        send (s.eqProcessor, s.eqProcessor.tree.getChild (2), "gain", 6.0);
        send (s.verbProcessor, s.verbProcessor.tree, "mix", 30.0);
        for (auto key : { "powerTape", "powerLimiter", "powerTransient", "powerClipper" })
            send (s.dynProcessor, s.dynProcessor.tree, key, true);
        // The chained assignment sets all four power flags to the same value.
        s.compProcessor.power = s.eqProcessor.power = s.verbProcessor.power = s.dynProcessor.power = on;
    }
}

/** One voice as the tight loop sees it. */
struct TightVoice
{
    // Read pointers into the sample's channels; for a mono sample both point at channel 0.
    const float* left;
    const float* right;
    // Position is in source samples and is negative while a start delay is still running; step is
    // the source advance per output sample.
    double position, step;
    float gainLeft, gainRight;
    // The last usable source index for interpolation, capped by snapshotVoices so that k + 1 stays
    // inside the buffer.
    int length;
};

/** The anchor: every voice mixed by plain linear interpolation, start delay skipped, no fade or
    choke. */
void tightLoop (const std::vector<TightVoice>& voices, float* outL, float* outR, int n)
{
    for (const auto& v : voices)
    {
        // Output samples before the voice starts are skipped: a position of -10 with a step of 2
        // starts at i0 = ceil(5) = 5.
        int i0 = 0;
        if (v.position < 0.0)
            i0 = juce::jmin (n, (int) std::ceil (-v.position / v.step));
        // Stops where the interpolation would read past length: position 0, step 1 and length 100
        // give i1 = 99, so the last read is k = 98 and k + 1 = 99. The result is clamped to the
        // range i0..n.
        const int i1 = juce::jlimit (i0, n, (int) ((v.length - 1 - v.position) / v.step));
        for (int i = i0; i < i1; ++i)
        {
            // The fractional source position for output sample i; k is its whole part and f the
            // fraction between k and k + 1.
            const double p = v.position + i * v.step;
            const int k = (int) p;
            const float f = (float) (p - k);
            outL[i] += v.gainLeft * (v.left[k] + f * (v.left[k + 1] - v.left[k]));
            outR[i] += v.gainRight * (v.right[k] + f * (v.right[k + 1] - v.right[k]));
        }
    }
}

// Fills out with the voices that are sounding and have a valid sample buffer. Voices that are not
// SamplerVoiceEX, are not playing, have a sound that is not SamplerSoundEX, or have a sample index
// outside the sound's buffers are left out.
void snapshotVoices (DrumBrain& drum, std::vector<TightVoice>& out)
{
    out.clear();
    for (int i = 0; i < drum.getNumVoices(); ++i)
    {
        auto* v = dynamic_cast<SamplerVoiceEX*> (drum.getVoice (i));
        if (v == nullptr || v->getCurrentlyPlayingNote() < 0)
            continue;
        auto* sound = dynamic_cast<SamplerSoundEX*> (v->getCurrentlyPlayingSound().get());
        if (sound == nullptr || ! juce::isPositiveAndBelow (v->sampleIndex, sound->sampleBuffers.size()))
            continue;
        const auto& b = *sound->sampleBuffers.getUnchecked (v->sampleIndex);
        // The step is floored at 1e-6 because tightLoop divides by it, and the length is capped at
        // two below the buffer size so the interpolation's k + 1 read stays inside the buffer.
        out.push_back ({ b.getReadPointer (0), b.getReadPointer (b.getNumChannels() > 1 ? 1 : 0), v->playPosition,
                         juce::jmax (1.0e-6, v->pitchStep), v->gainLeft, v->gainRight,
                         juce::jmin (sound->playLength, b.getNumSamples() - 2) });
    }
}
/** The voice loop alone against the tight loop over the same voices, block by block; off is the
    effects-off groove time the voice loop's share is given of. */
void voiceLoopFigures (GorsettAudioProcessor& processor, const juce::MidiMessageSequence& groove, int repetitions, double off)
{
    // 22500 blocks make the one-minute groove.
    const int blocks = (int) (60.0 * rate / blockSize);
    juce::MidiBuffer midi;
    // Room for many events is reserved up front so that filling the buffer inside the timed loop
    // does not allocate.
    midi.ensureSize (8192);
    std::vector<double> voiceTimes, tightTimes;
    juce::AudioBuffer<float> scratch (2, blockSize), tight (2, blockSize);
    std::vector<TightVoice> snap;
    // Reserved up front so taking a snapshot does not reallocate while the loop runs.
    snap.reserve (2048);
    double voiceBlocks = 0.0;
    for (int r = 0; r < repetitions; ++r)
    {
        double voice = 0.0, anchor = 0.0;
        // Reset each repetition, so the average printed at the end comes from the last repetition
        // alone: its total voice count divided by the block count.
        voiceBlocks = 0.0;
        int next = 0;
        for (int b = 0; b < blocks; ++b)
        {
            blockEvents (groove, next, b, midi);
            for (auto* drum : SamplerTestAccess (processor.sampler).drums)
            {
                // The drum named Master is left out of both timings.
                if (drum->name == "Master")
                    continue;
                drum->setCurrentPlaybackSampleRate (rate);
                // Events start voices inside the render; the anchor mixes the voices that
                // sound at the block's start.
                snapshotVoices (*drum, snap);
                // Counts only the voices that were sounding at the start of the block, the same
                // ones the anchor mixes.
                voiceBlocks += (double) snap.size();
                tight.clear();
                double t0 = threadSeconds();
                tightLoop (snap, tight.getWritePointer (0), tight.getWritePointer (1), blockSize);
                anchor += threadSeconds() - t0;

                // Cleared so each render starts from silence and the timing covers only the render
                // call.
                scratch.clear();
                t0 = threadSeconds();
                drum->renderNextBlock (scratch, midi, 0, blockSize);
                voice += threadSeconds() - t0;
            }
        }
        voiceTimes.push_back (voice);
        tightTimes.push_back (anchor);
    }
    // The ratio is voice time over anchor time. The share is the voice time as a percentage of the
    // effects-off groove time passed in as off, which includes every other part of processBlock.
    const double v = median (voiceTimes), t = median (tightTimes);
    std::printf ("ratios voice loop %.0f ms against a tight linear-interpolation loop over the same voices "
                 "%.0f ms: %.2fx; voice loop share of effects-off %.0f%%; %.1f voices sound on average\n",
                 v * 1e3, t * 1e3, v / t, 100.0 * v / off, voiceBlocks / blocks);
}
} // namespace

namespace
{
/** A prepared processor and the one-minute groove, rendered block by block. */
struct GrooveRig
{
    std::unique_ptr<GorsettAudioProcessor> processor = std::make_unique<GorsettAudioProcessor>();
    // 30 bars at 120 bpm take 30 * 4 * 0.5 s = 60 s.
    juce::MidiMessageSequence groove = denseGroove (30); // one minute
    // Equal to the one-minute length of the groove: 22500 blocks.
    int blocks = (int) (60.0 * rate / blockSize);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    GrooveRig()
    {
        // Rate and block size are set before prepareToPlay, and the buffer is sized to the
        // processor's output channel count, not a fixed two.
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        buffer.setSize (processor->getTotalNumOutputChannels(), blockSize);
        midi.ensureSize (8192);
    }

    // The event cursor restarts at 0 on every call, so each render replays the groove from its
    // beginning with the processor's state carried over.
    void render()
    {
        int next = 0;
        for (int b = 0; b < blocks; ++b)
        {
            blockEvents (groove, next, b, midi);
            processor->processBlock (buffer, midi);
        }
    }
};
} // namespace

VANTREL_BENCH ("ratios")
{
    const int repetitions = 3;
    // The path is built by plain string concatenation onto the drum kits folder.
    const juce::File kit (getDrumkitsFolder() + "70s Kit.drm");
    GrooveRig rig;
    auto& processor = rig.processor;
    const auto& groove = rig.groove;
    auto& buffer = rig.buffer;
    auto& midi = rig.midi;
    auto renderGroove = [&rig] { rig.render(); };

    // 1. Effects off against every effect on, on the one-minute groove.
    double off = 0.0, on = 0.0;
    {
        std::vector<double> offTimes, onTimes;
        for (int r = 0; r < repetitions; ++r)
            for (int k = 0; k < 2; ++k)
            {
                // Alternates the order between repetitions: even repetitions render effects off
                // first and then on, odd repetitions render on first and then off.
                const bool effects = (r % 2 == 0) == (k == 1);
                setEveryEffect (*processor, effects);
                const double t0 = threadSeconds();
                renderGroove();
                (effects ? onTimes : offTimes).push_back (threadSeconds() - t0);
            }
        off = median (offTimes);
        on = median (onTimes);
        // Effects are switched off again so the voice-loop section starts from the effects-off
        // state.
        setEveryEffect (*processor, false);
        // The share of a core is CPU seconds over the 60 s of audio, so 0.6 s of CPU time prints
        // as 1%.
        std::printf ("ratios groove (1 min, 48 kHz, 128-sample blocks): effects off %.0f ms (%.2f%% of a core), "
                     "every effect on %.0f ms, on/off %.2f\n",
                     off * 1e3, off / 60.0 * 100.0, on * 1e3, on / off);
    }

    // 2. The voice loop alone against the tight loop over the same voices, block by block.
    voiceLoopFigures (*processor, groove, repetitions, off);

    // 3. An idle instance with every effect on: no notes, after the tails died away.
    {
        // Ten seconds of silence (3750 blocks) are rendered untimed first, so reverb and other
        // tails have died away before the timed runs.
        setEveryEffect (*processor, true);
        midi.clear();
        for (int b = 0; b < (int) (10.0 * rate / blockSize); ++b)
            processor->processBlock (buffer, midi);
        std::vector<double> idle;
        for (int r = 0; r < repetitions; ++r)
        {
            const double t0 = threadSeconds();
            for (int b = 0; b < (int) (10.0 * rate / blockSize); ++b)
                processor->processBlock (buffer, midi);
            idle.push_back (threadSeconds() - t0);
        }
        // Median CPU seconds over the 10 s of audio rendered in each run.
        std::printf ("ratios idle instance, every effect on, no notes: %.3f%% of a core\n", median (idle) / 10.0 * 100.0);
        setEveryEffect (*processor, false);
    }

    // 4. Kit swap with the processor prepared: how long audio is held.
    {
        std::vector<double> held;
        double since = 0.0;
        // The wrapper stamps the time just after the original suspend call and takes the reading
        // just before the original resume call, so held measures the wall time between the two. It
        // captures the locals held and since by reference.
        auto original = processor->sampler.suspendCallback;
        processor->sampler.suspendCallback = [&] (bool suspend)
        {
            if (! suspend)
                held.push_back (juce::Time::getMillisecondCounterHiRes() - since);
            original (suspend);
            if (suspend)
                since = juce::Time::getMillisecondCounterHiRes();
        };
        for (int r = 0; r < repetitions; ++r)
        {
            // The loaded flag is cleared before each swap and polled until the load sets it;
            // waitForPendingLoads then lets any remaining work finish before the next swap.
            SamplerTestAccess (processor->sampler).kitLoaded = false;
            processor->sampler.mainKitLoad ({ "70s Kit", kit }, true);
            while (! SamplerTestAccess (processor->sampler).kitLoaded.load())
                juce::Thread::sleep (1);
            processor->sampler.waitForPendingLoads (10000);
        }
        // Restored before held and since go out of scope, because the wrapper refers to both by
        // reference.
        processor->sampler.suspendCallback = original;
        // With no swaps recorded, both the median and the maximum print as 0.
        std::printf ("ratios kit swap, processor prepared: audio held %.3f ms median, %.3f ms at most (%d swaps)\n",
                     median (held), held.empty() ? 0.0 : *std::max_element (held.begin(), held.end()), (int) held.size());
    }

    // 5. Kit load against the bare inflate of the same file.
    {
        juce::MemoryBlock raw;
        kit.loadFileAsData (raw);
        // Results follow the order of the functions: t[0] is the bare inflate and t[1] the full
        // kit load. The inflated body is discarded.
        const auto t = alternated (repetitions, {
            [&] { auto body = KitStream::inflate (raw.getData(), raw.getSize()); },
            [&] { juce::OwnedArray<DrumBrain> list; processor->sampler.loadKit (kit, list); } });
        std::printf ("ratios kit load %.1f ms against a bare zlib inflate %.1f ms: %.2fx\n", t[1] * 1e3, t[0] * 1e3, t[1] / t[0]);
    }
}

/** The voice loop figures alone, with the effects-off groove they are a share of: the quick
    question while working on the voices. */
VANTREL_BENCH ("ratios-voice")
{
    const int repetitions = 5;
    GrooveRig rig;
    auto& processor = rig.processor;
    // Effects are switched off before any timing, so these figures match section 1's effects-off
    // case.
    setEveryEffect (*processor, false);

    std::vector<double> offTimes;
    for (int r = 0; r < repetitions; ++r)
    {
        const double t0 = threadSeconds();
        rig.render();
        offTimes.push_back (threadSeconds() - t0);
    }
    const double off = median (offTimes);
    std::printf ("ratios groove (1 min, 48 kHz, 128-sample blocks): effects off %.0f ms (%.2f%% of a core)\n",
                 off * 1e3, off / 60.0 * 100.0);
    voiceLoopFigures (*processor, rig.groove, repetitions, off);
}

/** The effects-on over effects-off ratio alone, with more repetitions: the quick question while
    working on the strip. VANTREL_BENCH_ON_ONLY=1 renders only the effects-on groove (for profiling). */
VANTREL_BENCH ("ratios-groove")
{
    const int repetitions = 7;
    GrooveRig rig;
    // Only a value whose first character is 1 takes this path; it renders the effects-on groove
    // repeatedly, prints nothing and returns.
    if (const char* only = std::getenv ("VANTREL_BENCH_ON_ONLY"); only != nullptr && *only == '1')
    {
        setEveryEffect (*rig.processor, true);
        for (int r = 0; r < repetitions; ++r)
            rig.render();
        return;
    }
    std::vector<double> offTimes, onTimes;
    for (int r = 0; r < repetitions; ++r)
        for (int k = 0; k < 2; ++k)
        {
            // Same alternation as section 1 of the ratios section: effects off first on even
            // repetitions and on first on odd ones.
            const bool effects = (r % 2 == 0) == (k == 1);
            setEveryEffect (*rig.processor, effects);
            const double t0 = threadSeconds();
            rig.render();
            (effects ? onTimes : offTimes).push_back (threadSeconds() - t0);
        }
    const double off = median (offTimes), on = median (onTimes);
    std::printf ("ratios groove (1 min, 48 kHz, 128-sample blocks): effects off %.0f ms, every effect on %.0f ms, "
                 "on/off %.2f (median of %d)\n", off * 1e3, on * 1e3, on / off, repetitions);
}

namespace
{
/** Decaying stereo noise bursts every 250 ms, one second. */
juce::AudioBuffer<float> drumLikeSignal()
{
    // One second at 48 kHz, two channels.
    juce::AudioBuffer<float> source (2, (int) rate);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < source.getNumSamples(); ++n)
            source.setSample (ch, n, dist (rng) * std::exp (-(float) (n % 12000) / 2400.0f));
    return source;
}

/** One second of the signal through process, in 128-sample blocks. */
template <typename Fn>
std::function<void()> secondThrough (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& work, Fn process)
{
    // Source and work are captured by reference and must outlive the returned function; process is
    // copied in, and the lambda is mutable so that copy can change state between calls.
    return [&source, &work, process]() mutable
    {
        // Only whole blocks are processed; at 48000 samples that is exactly 375 blocks with none
        // left over.
        for (int start = 0; start + blockSize <= source.getNumSamples(); start += blockSize)
        {
            // Fresh input is copied into work for every block, so in-place processing never feeds
            // its own output back in.
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, source, ch, start, blockSize);
            juce::dsp::AudioBlock<float> block (work);
            process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    };
}

void printPair (const char* ours, const char* theirs, const std::vector<double>& t, double goal)
{
    // 48000 / 128 * 128 = 48000 samples, the same count secondThrough processes.
    const double samples = (double) ((int) rate / blockSize * blockSize);
    // The ratio is ours over theirs; the goal is printed next to it and is not checked.
    std::printf ("ratios %-18s %7.1f ns per stereo sample, %-28s %7.1f ns: %.2fx (goal %.1fx)\n", ours,
                 t[0] * 1e9 / samples, theirs, t[1] * 1e9 / samples, t[0] / t[1], goal);
}
} // namespace

VANTREL_BENCH ("ratios-engines")
{
    const int repetitions = 7;
    const auto source = drumLikeSignal();
    juce::AudioBuffer<float> work (2, blockSize);
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

    {
        DrumBrainProcessor strip ("Bench");
        strip.reset (spec);
        strip.verbProcessor.reverb.parameterChanged ("mix", 30.0f);
        juce::dsp::Reverb juceReverb;
        juceReverb.prepare (spec);
        auto& ours = strip.verbProcessor.reverb;
        // The function order makes t[0] the strip's reverb and t[1] the framework's reverb, the
        // order printPair expects.
        const auto t = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { ours.process (c); }),
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { juceReverb.process (c); }) });
        printPair ("reverb", "juce::dsp::Reverb", t, 1.5);
    }
    {
        DrumBrainProcessor strip ("Bench");
        strip.reset (spec);
        auto& eq = strip.eqProcessor;
        for (int b = 0; b < 5; ++b)
        {
            // Band gains become 3, 4, 5, 6 and 7 dB for bands 0 to 4, each pushed through the EQ's
            // listener callback.
            auto band = eq.tree.getChild (b);
            band.setProperty ("gain", 3.0 + b, nullptr);
            eq.valueTreePropertyChanged (band, "gain");
        }
        eq.power = true;
        using Duplicated = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        std::array<Duplicated, 5> juceBands;
        const float frequencies[] { 80.0f, 300.0f, 1000.0f, 3500.0f, 10000.0f };
        for (size_t b = 0; b < 5; ++b)
        {
            *juceBands[b].state = *juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, frequencies[b], 0.7f,
                                                                                          juce::Decibels::decibelsToGain (3.0f + (float) b));
            juceBands[b].prepare (spec);
        }
        const auto t = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { eq.process (c); }),
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { for (auto& f : juceBands) f.process (c); }) });
        printPair ("five-band EQ", "five juce::dsp::IIR::Filter", t, 1.5);

        // The same EQ with bands 1, 3 and 5 back at 0 dB, as most drums leave most bands.
        for (int b : { 0, 2, 4 })
        {
            auto band = eq.tree.getChild (b);
            band.setProperty ("gain", 0.0, nullptr);
            eq.valueTreePropertyChanged (band, "gain");
        }
        const auto flat = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { eq.process (c); }),
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { for (auto& f : juceBands) f.process (c); }) });
        printPair ("EQ, 3 bands at 0 dB", "five juce::dsp::IIR::Filter", flat, 1.5);
    }
    {
        DrumBrainProcessor strip ("Bench");
        strip.reset (spec);
        auto& comp = strip.compProcessor;
        // Only the threshold is set on the strip's compressor; the framework compressor also gets
        // ratio 4, 10 ms attack and 150 ms release.
        comp.tree.setProperty ("threshold", -24.0, nullptr);
        comp.valueTreePropertyChanged (comp.tree, "threshold");
        juce::dsp::Compressor<float> juceComp;
        juceComp.setThreshold (-24.0f);
        juceComp.setRatio (4.0f);
        juceComp.setAttack (10.0f);
        juceComp.setRelease (150.0f);
        juceComp.prepare (spec);
        const auto t = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { comp.compressor.process (c); }),
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { juceComp.process (c); }) });
        printPair ("compressor", "juce::dsp::Compressor", t, 2.5);
    }
    {
        Limiter101Processor limiter;
        // The limiter is driven with 12 on its input parameter, while the framework limiter gets a
        // -12 threshold and 100 ms release.
        limiter.parameterChanged ("input", 12.0f);
        limiter.prepare (spec);
        juce::dsp::Limiter<float> juceLimiter;
        juceLimiter.setThreshold (-12.0f);
        juceLimiter.setRelease (100.0f);
        juceLimiter.prepare (spec);
        const auto t = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { limiter.process (c); }),
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { juceLimiter.process (c); }) });
        printPair ("limiter", "juce::dsp::Limiter", t, 5.0);
    }
    {
        // No framework counterpart: the tape stage (speed "15", drive and bias up) against a plain
        // copy of the same blocks, which is the harness's own cost.
        SturerProcessor tape;
        tape.parameterChanged ("gain", 16.0f);
        tape.parameterChanged ("bias", 50.0f);
        tape.prepareToPlay (spec);
        const auto t = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { tape.process (c); }),
            secondThrough (source, work, [] (juce::dsp::ProcessContextReplacing<float>) {}) });
        // The harness time (t[1]) is subtracted, so the tape figure covers the tape stage alone.
        const double samples = (double) ((int) rate / blockSize * blockSize);
        std::printf ("ratios %-18s %7.1f ns per stereo sample (harness alone %.1f ns)\n", "tape stage",
                     (t[0] - t[1]) * 1e9 / samples, t[1] * 1e9 / samples);
    }
    {
        // The transient shaper shaping (attack 5, sustain -3) and at its defaults (both 0, as in the
        // groove), against the harness alone.
        TransientPlusMono shaped[2], flat[2];
        shaped[0].attackStage.amount = shaped[1].attackStage.amount = 0.5;
        shaped[0].sustainStage.amount = shaped[1].sustainStage.amount = -0.3;
        // All four mono shapers are reset at the bench rate before timing.
        for (auto* m : { &shaped[0], &shaped[1], &flat[0], &flat[1] })
            m->reset ((float) rate);
        // A stereo wrapper is built anew for every block around the same two mono shapers.
        const auto t = alternated (repetitions, {
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { TransientPlusStereo (shaped[0], shaped[1]).process (c); }),
            secondThrough (source, work, [&] (juce::dsp::ProcessContextReplacing<float> c) { TransientPlusStereo (flat[0], flat[1]).process (c); }),
            secondThrough (source, work, [] (juce::dsp::ProcessContextReplacing<float>) {}) });
        // The harness time (t[2]) is subtracted from both shaper figures.
        const double samples = (double) ((int) rate / blockSize * blockSize);
        std::printf ("ratios %-18s %7.1f ns per stereo sample shaping, %.1f ns at amounts 0 (harness alone %.1f ns)\n",
                     "transient shaper", (t[0] - t[2]) * 1e9 / samples, (t[1] - t[2]) * 1e9 / samples, t[2] * 1e9 / samples);
    }
}
