#include "PluginProcessor.h"
#include "FactoryFiles.h"
#include "UserFolders.h"
#include "effects/modelling/DspMaths.h"

#include <cmath>
#include <limits>
#include <utility>

juce::AudioProcessor::BusesProperties GorsettAudioProcessor::makeBuses()
{
    auto buses = BusesProperties()
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    for (int i = 1; i < 16; ++i)
        buses = buses.withOutput ("Stereo " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

GorsettAudioProcessor::GorsettAudioProcessor()
    : AudioProcessor (makeBuses())
{
    dirtyParameter = new juce::AudioParameterFloat (juce::ParameterID ("dirty", 1), "Dirty",
                                                    juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f);
    addParameter (dirtyParameter);

    // The patterns, presets, mappings and manual come with the bundle; any the plug-in data
    // folder lacks are written now, before an editor lists them. With everything present and
    // listed this reads the list and stats each file and factory folder (about a millisecond);
    // a first start writes about 300 KB, far less than the kit the sampler has just written
    // and read, and waits at most a few seconds for another instance's hold on the list.
    if (const auto content = FactoryFiles::contentFolder(); content.isDirectory())
        FactoryFiles::writeMissing (content, juce::File (getPluginFolder()));

    readSettingsFile();

    sampler.suspendCallback = [this] (bool shouldSuspend)
    {
        holdAudioForSwap (shouldSuspend);
        if (! shouldSuspend)
            latencyWatch.changed(); // new drums may carry other latencies
    };
    sampler.kitSwapFadeCallback = [this] (bool fadeOut)
    {
        if (fadeOut)
            fadeOutForKitSwap();
        else
            endFadeForKitSwap();
    };
    latencyWatch.listen();
}

GorsettAudioProcessor::~GorsettAudioProcessor()
{
    // The loader's swaps use members that die before the sampler: finish its jobs first.
    sampler.finishLoadsForShutdown();
}

bool GorsettAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto main = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layout.outputBuses.getReference (0);
    if (main.isDisabled() || main != juce::AudioChannelSet::stereo())
        return false;
    if (layout.inputBuses.size() > 1)
        return false;

    int enabled = 0;
    for (const auto& bus : layout.outputBuses)
    {
        if (bus.isDisabled())
            continue;
        if (bus != juce::AudioChannelSet::stereo())
            return false;
        ++enabled;
    }
    return enabled >= 1 && enabled <= 16;
}

void GorsettAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Hosts re-prepare while a restored state loads, and the VST3 client calls this outside
    // its processing lock. Taking the swap lock first (in the loader's order) keeps swaps
    // and blocks out; the list lock keeps out everyone else who walks the drums.
    int latency = 0;
    {
        const juce::ScopedLock swapExcluded (drumSwapLock);
        const juce::ScopedLock sl (sampler.drumListLock);
        processSpec = { sampleRate, (juce::uint32) juce::jmax (0, samplesPerBlock), 2 };
        for (auto* drum : sampler.drums)
            drum->channelStrip.reset (processSpec);
        latency = computeLatencySamples();
        // Processing restarts: a fade asked for meanwhile counts as done.
        outputFade.jumpToTarget();

        // Room for a few thousand events of the host and a dense preview pattern; merging
        // never goes past it.
        midiScratch.ensureSize ((size_t) midiScratchBytes);
        midiScratchCapacity = midiScratchBytes;

        // A fade's length of every output channel; a tail from before the restart is dropped.
        for (auto* tail : { &outgoingTail, &nextOutgoingTail })
            tail->setSize (getTotalNumOutputChannels(), OutputFade::rampSamples (sampleRate), false, false, true);
        outgoingTailLength = outgoingTailRead = 0;
    }

    // Told outside the locks: a host may answer by re-activating the plug-in, or wait for
    // its audio thread, which an offline block holds the swap lock for.
    setLatencySamples (latency);
}

void GorsettAudioProcessor::releaseResources()
{
    lastBlockAt.store (0.0);
}

int GorsettAudioProcessor::computeLatencySamples() const
{
    const auto& drums = sampler.drums;
    int largest = 0;
    for (int i = 0; i < drums.size() - 1; ++i)
        largest = juce::jmax (largest, drums.getUnchecked (i)->channelStrip.getLatencySamples());
    const int master = drums.size() > 1 ? drums.getLast()->channelStrip.getLatencySamples() : 0;
    return largest + master;
}

void GorsettAudioProcessor::updateLatency()
{
    int latency = 0;
    {
        const juce::ScopedLock sl (sampler.drumListLock);
        latency = computeLatencySamples();
    }
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void GorsettAudioProcessor::updateMeter (DrumBrainProcessor& strip, const juce::AudioBuffer<float>& buffer, int n)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, n));

    const float level = std::pow (peak, 0.25f);
    const float current = strip.meterLevel.load();
    float next;
    if (level > current)
        next = level;
    else
    {
        next = current * strip.meterDecay;
        if ((double) next < 0.001)
            next = 0.0f;
    }
    strip.meterLevel.exchange (next);
}

// How drum swaps and blocks exclude each other.
//
// The framework's clients hold the callback lock around processBlock, and a suspended
// processor gets no processBlock at all: the client outputs silence and drops the block's
// MIDI. That suits real time. Offline (export, freeze, bounce) a block must instead wait
// for a restored state or a kit load to be swapped in, but it would wait while holding
// the callback lock, which suspendProcessing needs: the loader could never swap.
//
// So every swap holds drumSwapLock, a lock of our own that the loader takes without
// holding the callback lock, and the audio thread holds it around the block loop:
//  - real time: the loader first suspends processing (taking the callback lock only
//    briefly, never together with drumSwapLock), then holds drumSwapLock; the audio
//    thread only tries drumSwapLock, so it never waits;
//  - offline: the loader does not suspend; the block waits, outside drumSwapLock, until
//    no load is pending, then takes drumSwapLock, waiting for a swap in progress. No block
//    can fade the old kit out meanwhile, so a whole-kit swap renders that fade itself
//    while it holds drumSwapLock (renderOutgoingTail), and the next blocks add it.
// The loader takes the callback lock only by trying it, and re-reads the mode between
// tries: an offline block that holds the callback lock while it waits makes the loader
// take the offline path instead of blocking on it.

void GorsettAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    AudioProcessor::setNonRealtime (isNonRealtime);
    offlineRendering.store (isNonRealtime);
}

void GorsettAudioProcessor::holdAudioForSwap (bool hold)
{
    if (! hold)
    {
        drumSwapLock.exit();
        if (std::exchange (swapSuspended, false))
            suspendProcessing (false);
        return;
    }

    while (! offlineRendering.load())
    {
        if (getCallbackLock().tryEnter())
        {
            suspendProcessing (true); // re-enters the callback lock held here
            getCallbackLock().exit();
            swapSuspended = true;
            break;
        }
        juce::Thread::sleep (1);
    }
    drumSwapLock.enter();

    // Not suspended: the next block continues from the last one, so what sounds there now
    // fades out on top of the new kit instead of stopping in one sample. Suspended, the
    // fade has taken an earlier such tail down with the rest of the output.
    if (swapSuspended)
        outgoingTailRead = outgoingTailLength;
    else if (kitSwapFading && ! outputFade.isSilent())
        renderOutgoingTail();
}

void GorsettAudioProcessor::fadeOutForKitSwap()
{
    juce::dsp::ProcessSpec spec;
    {
        const juce::ScopedLock sl (sampler.drumListLock); // prepareToPlay writes it under this lock
        spec = processSpec;
    }
    if (! (spec.sampleRate > 0.0))
        return;

    // Offline the block waits for this very load and cannot fade meanwhile: the swap renders
    // the fade (holdAudioForSwap). Only output that a next block continues needs one: none
    // when no block has come since processing was released.
    if (offlineRendering.load())
    {
        if (lastBlockAt.load() > 0.0)
        {
            outputFade.requestFadeOut();
            kitSwapFading = true;
        }
        return;
    }

    // Blocks come at least every two block lengths while the host processes; with none for
    // longer there is nothing to fade (and nobody to do it): the swap goes ahead at once.
    const double idleMs = juce::jmin (1000.0, 2000.0 * spec.maximumBlockSize / spec.sampleRate + 20.0);
    const auto blocksComing = [this, idleMs]
    {
        const double last = lastBlockAt.load();
        return last > 0.0 && juce::Time::getMillisecondCounterHiRes() - last < idleMs;
    };
    if (! blocksComing())
        return;

    outputFade.requestFadeOut();
    kitSwapFading = true;
    // A switch to offline rendering ends the wait too: the swap then renders the rest.
    const double giveUpAt = juce::Time::getMillisecondCounterHiRes() + 1000.0 * OutputFade::rampSeconds + idleMs;
    while (! outputFade.isSilent() && blocksComing() && ! offlineRendering.load() && ! sampler.isClosing()
           && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        juce::Thread::sleep (1);
}

void GorsettAudioProcessor::endFadeForKitSwap()
{
    outputFade.endFadeOut();
    // The old kit's tail fades on top of the new kit, which comes in at full level, as an
    // export that starts with it would play it.
    if (kitSwapFading && ! swapSuspended)
        outputFade.jumpToTarget();
    kitSwapFading = false;
}

void GorsettAudioProcessor::renderOutgoingTail()
{
    // The processor's spec and buffers change only under drumSwapLock, which this thread holds.
    const int channels = getTotalNumOutputChannels();
    const int length = juce::jmin (outgoingTail.getNumSamples(), OutputFade::rampSamples (processSpec.sampleRate));
    const int block = (int) processSpec.maximumBlockSize;
    if (outgoingTail.getNumChannels() != channels || nextOutgoingTail.getNumChannels() != channels || length <= 0
        || block <= 0)
        return;

    // A ramp's length reaches silence from any gain. What is left of an earlier tail (two
    // swaps with no block between them) goes on inside this one.
    for (int start = 0; start < length; start += block)
    {
        juce::AudioBuffer<float> part (nextOutgoingTail.getArrayOfWritePointers(), channels, start,
                                       juce::jmin (block, length - start));
        renderBlock (part, noEvents, true);
    }
    for (int c = 0; c < channels; ++c)
        outgoingTail.copyFrom (c, 0, nextOutgoingTail, c, 0, length);
    outgoingTailLength = length;
    outgoingTailRead = 0;
}

void GorsettAudioProcessor::addOutgoingTail (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int count = juce::jmin (numSamples, outgoingTailLength - outgoingTailRead);
    if (count <= 0)
        return;
    for (int c = 0; c < juce::jmin (buffer.getNumChannels(), outgoingTail.getNumChannels()); ++c)
        buffer.addFrom (c, 0, outgoingTail, c, outgoingTailRead, count);
    outgoingTailRead += count;
}

void GorsettAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopeGuard blockEnded { [this] { lastBlockAt.store (juce::Time::getMillisecondCounterHiRes()); } };

    // A block longer than the host prepared: the framework's own buffers behind it may be
    // no longer than the prepared size, so no sample past it is touched; the block is silent.
    const int prepared = getBlockSize();
    if (buffer.getNumSamples() > prepared)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, juce::jmax (0, prepared));
        midi.clear();
        return;
    }

    if (offlineRendering.load())
    {
        // Offline only: this thread may wait here (see above).
        sampler.waitForPendingLoads (offlineLoadWaitMs);
        const juce::ScopedLock swapExcluded (drumSwapLock);
        renderBlock (buffer, midi);
        return;
    }

    const juce::ScopedTryLock swapExcluded (drumSwapLock);
    if (swapExcluded.isLocked())
    {
        renderBlock (buffer, midi);
        return;
    }

    // A swap is in progress: the same as a suspended block.
    buffer.clear();
    midi.clear();
}

void GorsettAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool outgoingTailPass)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const double rate = getSampleRate();

    for (int c = getTotalNumInputChannels(); c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, n);

    // Host tempo: whole beats per minute, 120 without a usable tempo.
    double tempo = 120.0;
    if (auto* head = outgoingTailPass ? nullptr : getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;
    if (tempo > 10.0 && ! outgoingTailPass)
        hostTempo.store ((int) juce::jmin (tempo, (double) std::numeric_limits<int>::max()));

    // Merge the host's events and the preview's into storage reserved by prepareToPlay;
    // events past what it holds are dropped rather than allocate here.
    midiScratch.clear();
    for (const auto event : midi)
    {
        if (event.samplePosition >= n)
            break;
        if (! addScratchEvent (event.data, event.numBytes, event.samplePosition))
            break;
    }

    if (! outgoingTailPass)
        if (const juce::SpinLock::ScopedTryLockType player (playerLock); player.isLocked())
            mergePreviewEvents (n, rate);

    auto& drums = sampler.drums;
    const bool prepared = rate > 0.0;

    // Every drum is delayed to the largest drum latency; drums on other buses also by the
    // Master strip's, which only the main bus passes.
    int drumLatency = 0;
    for (auto* drum : drums)
        if (drum != drums.getLast())
            drumLatency = juce::jmax (drumLatency, drum->channelStrip.getLatencySamples());
    const int masterLatency = drums.size() > 1 ? drums.getLast()->channelStrip.getLatencySamples() : 0;

    for (auto* drum : drums)
    {
        if (drum->name == "Master")
            continue;

        auto& strip = drum->channelStrip;
        auto& render = strip.renderBuffer;
        if (! prepared || render.getNumSamples() < n || render.getNumChannels() < 2)
            continue; // not prepared for this block size: stays silent

        drum->setCurrentPlaybackSampleRate (rate);

        // A sleeping strip with nothing to play costs nothing (see processUnlessAsleep).
        strip.skippedBlock = strip.isAsleep() && midiScratch.isEmpty() && drum->isIdle();
        if (strip.skippedBlock)
        {
            strip.skipAsleep (n);
            updateMeter (strip, {}, 0);
            continue;
        }

        render.clear();
        drum->beginBlock();
        drum->renderNextBlock (render, midiScratch, 0, n);

        juce::dsp::AudioBlock<float> block (render);
        auto part = block.getSubBlock (0, (size_t) n);
        strip.skippedBlock = ! strip.processUnlessAsleep (juce::dsp::ProcessContextReplacing<float> (part),
                                                          ! drum->hasRenderedVoices());
        if (strip.skippedBlock)
        {
            updateMeter (strip, {}, 0);
            continue;
        }
        const int target = drumLatency + (strip.outputChannel.load (std::memory_order_relaxed) != 0 ? masterLatency : 0);
        strip.alignOutput (target - strip.getLatencySamples(), n);

        updateMeter (strip, render, n);
    }

    buffer.clear();

    int soloCount = 0;
    for (auto* drum : drums)
        if (drum->channelStrip.solo.load (std::memory_order_relaxed))
            ++soloCount;

    const int busCount = getBusCount (false);
    for (auto* drum : drums)
    {
        if (drum->name == "Master")
            continue;

        auto& strip = drum->channelStrip;
        const bool audible = soloCount == 0 ? ! strip.mute.load (std::memory_order_relaxed)
                                            : strip.solo.load (std::memory_order_relaxed);
        const int busIndex = strip.outputChannel.load (std::memory_order_relaxed);
        if (! audible || strip.skippedBlock || ! juce::isPositiveAndBelow (busIndex, busCount)
            || strip.renderBuffer.getNumSamples() < n)
            continue;

        int first = 0;
        const int channels = busChannelsInBuffer (buffer, busIndex, first);
        if (channels < 1)
            continue;
        buffer.addFrom (first, 0, strip.renderBuffer, 0, 0, n);
        if (channels > 1)
            buffer.addFrom (first + 1, 0, strip.renderBuffer, 1, 0, n);
    }

    if (drums.size() > 1 && busCount > 0)
    {
        auto* master = drums.getLast();
        int first = 0;
        const int channels = busChannelsInBuffer (buffer, 0, first);
        if (channels > 0)
        {
            // The Master strip works in place on the main bus. A view of our own refers to
            // the host's channels: pointing the strip's own buffer there would free its
            // memory on this thread.
            auto& strip = master->channelStrip;
            masterBus.setDataToReferTo (buffer.getArrayOfWritePointers() + first, channels, n);
            juce::dsp::AudioBlock<float> block (masterBus);
            // The drums' own tails count as silence below -100 dBFS.
            bool silent = true;
            for (int c = 0; c < channels && silent; ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (masterBus.getReadPointer (c), n);
                silent = -range.getStart() < DrumBrainProcessor::quietLevel && range.getEnd() < DrumBrainProcessor::quietLevel;
            }
            if (strip.processUnlessAsleep (juce::dsp::ProcessContextReplacing<float> (block), silent))
            {
                const float gain = DeruvivurIZE::KelvaneDSP::DspMaths::decibelsToGain (master->volumeMirror.get());
                masterBus.applyGain (std::isfinite (gain) ? gain : 0.0f);
                updateMeter (strip, masterBus, n);
            }
            else
            {
                masterBus.clear();
                updateMeter (strip, {}, 0);
            }
        }
    }

    // Last, over every bus: the Master strip's and the reverbs' tails fade with the drums,
    // and so does the tail of a kit swapped out offline (which fades already when it is
    // carried into the tail of the next swap).
    if (! outgoingTailPass)
        addOutgoingTail (buffer, n);
    outputFade.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n, rate);
    if (outgoingTailPass)
        addOutgoingTail (buffer, n);

    midi.clear();
}

bool GorsettAudioProcessor::addScratchEvent (const juce::uint8* data, int numBytes, int samplePosition)
{
    // The buffer stores a position, a length and the bytes of every event.
    const int needed = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes;
    if (numBytes <= 0 || midiScratch.data.size() + needed > midiScratchCapacity)
        return false;
    midiScratch.addEvent (data, numBytes, samplePosition);
    return true;
}

int GorsettAudioProcessor::busChannelsInBuffer (const juce::AudioBuffer<float>& buffer, int busIndex, int& firstChannel) const
{
    // Hosts may hand over fewer channels than the layout promises: never reach past them.
    const auto* bus = getBus (false, busIndex);
    if (bus == nullptr || ! bus->isEnabled())
        return 0;
    firstChannel = getChannelIndexInProcessBlockBuffer (false, busIndex, 0);
    return juce::jlimit (0, juce::jmax (0, buffer.getNumChannels() - firstChannel), bus->getNumberOfChannels());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GorsettAudioProcessor();
}
