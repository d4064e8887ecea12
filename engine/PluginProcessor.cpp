#include "PluginProcessor.h"
#include "StateBlob.h"
#include "StateValues.h"
#include "KitStream.h"
#include "RegularFile.h"
#include "editor/PluginEditor.h"
#include "effects/modelling/DspMaths.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
} // namespace

juce::AudioProcessor::BusesProperties GorsettAudioProcessor::makeBuses()
{
    auto buses = BusesProperties()
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    for (int i = 1; i < 16; ++i)
        buses = buses.withOutput ("Stereo " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

namespace
{
// A tiny reader for the one XML shape "settings.set" holds:
//   <?xml ...?>  <Name a="v" b="w"/>
// Anything else is rejected before it could reach a general XML parser.
struct SettingsTextReader
{
    juce::String::CharPointerType p;

    void skipSpace() { while (! p.isEmpty() && p.isWhitespace()) ++p; }
    bool accept (const char* s)
    {
        auto q = p;
        for (; *s != 0; ++s, ++q)
            if (q.isEmpty() || *q != (juce::juce_wchar) (juce::uint8) *s)
                return false;
        p = q;
        return true;
    }
    static bool isNameStart (juce::juce_wchar c) { return juce::CharacterFunctions::isLetter (c) || c == '_'; }
    static bool isNameChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '.' || c == ':';
    }
    juce::String readName()
    {
        if (p.isEmpty() || ! isNameStart (*p))
            return {};
        juce::String name;
        while (! p.isEmpty() && isNameChar (*p))
            name += p.getAndAdvance();
        return name;
    }
    bool readQuoted (juce::String& value)
    {
        if (! accept ("\""))
            return false;
        for (;;)
        {
            if (p.isEmpty())
                return false;
            const auto c = p.getAndAdvance();
            if (c == '"')
                return true;
            if (c == '<')
                return false;
            if (c != '&')
            {
                value += c;
                continue;
            }
            if (accept ("amp;")) value += '&';
            else if (accept ("lt;")) value += '<';
            else if (accept ("gt;")) value += '>';
            else if (accept ("quot;")) value += '"';
            else if (accept ("apos;")) value += '\'';
            else if (accept ("#"))
            {
                const bool hex = accept ("x");
                juce::String digits;
                while (! p.isEmpty() && digits.length() < 8
                       && (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : p.isDigit()))
                    digits += p.getAndAdvance();
                const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
                if (digits.isEmpty() || ! accept (";") || code <= 0 || code > 0x10ffff)
                    return false;
                value += (juce::juce_wchar) code;
            }
            else
                return false;
        }
    }
};
} // namespace

juce::ValueTree GorsettAudioProcessor::parseSettingsText (const juce::String& text)
{
    SettingsTextReader r { text.getCharPointer() };
    r.skipSpace();
    if (r.accept ("<?xml"))
    {
        while (! r.p.isEmpty() && ! r.accept ("?>"))
        {
            const auto c = r.p.getAndAdvance();
            if (c == '<' || c == '>')
                return {};
        }
    }
    r.skipSpace();
    if (! r.accept ("<"))
        return {};
    const auto type = r.readName();
    if (type.isEmpty())
        return {};

    juce::ValueTree tree { juce::Identifier (type) };
    for (;;)
    {
        const bool hadSpace = ! r.p.isEmpty() && r.p.isWhitespace();
        r.skipSpace();
        if (r.accept ("/>"))
            break;
        if (! hadSpace)
            return {};
        const auto name = r.readName();
        juce::String value;
        if (name.isEmpty())
            return {};
        r.skipSpace();
        if (! r.accept ("="))
            return {};
        r.skipSpace();
        if (! r.readQuoted (value) || tree.hasProperty (juce::Identifier (name)))
            return {};
        tree.setProperty (juce::Identifier (name), value, nullptr);
    }
    r.skipSpace();
    return r.p.isEmpty() ? tree : juce::ValueTree();
}

GorsettAudioProcessor::GorsettAudioProcessor()
    : AudioProcessor (makeBuses())
{
    dirtyParameter = new juce::AudioParameterFloat (juce::ParameterID ("dirty", 1), "Dirty",
                                                    juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f);
    addParameter (dirtyParameter);

    readSettingsFile();

    sampler.suspendCallback = [this] (bool shouldSuspend)
    {
        holdAudioForSwap (shouldSuspend);
        if (! shouldSuspend)
            latencyWatch.changed(); // new drums may carry other latencies
    };
    latencyWatch.listen();
}

GorsettAudioProcessor::~GorsettAudioProcessor()
{
    // The loader's swaps use members that die before the sampler: finish its jobs first.
    sampler.finishLoadsForShutdown();
}

juce::ValueTree GorsettAudioProcessor::readSettingsTree()
{
    // A FIFO or a link to a device in its place must neither block nor fill memory.
    juce::MemoryBlock bytes;
    if (! RegularFile::readWhole (juce::File (getUserDataFolder() + "settings.set"), 65536, bytes))
        return {};

    const auto* text = static_cast<const char*> (bytes.getData());
    if (! KitStream::isStrictUtf8 (text, (int) bytes.getSize()))
        return {};

    return parseSettingsText (juce::String::fromUTF8 (text, (int) bytes.getSize()));
}

void GorsettAudioProcessor::readSettingsFile()
{
    auto tree = readSettingsTree();
    if (! tree.isValid())
        return;

    settingsTree = tree;
    sampler.keepFXOnLoad = StateValues::asBool (settingsTree["fx"], true);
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

        // Room for a few thousand events of the host and a dense preview pattern; merging
        // never goes past it.
        midiScratch.ensureSize ((size_t) midiScratchBytes);
        midiScratchCapacity = midiScratchBytes;
    }

    // Told outside the locks: a host may answer by re-activating the plug-in, or wait for
    // its audio thread, which an offline block holds the swap lock for.
    setLatencySamples (latency);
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
//    no load is pending, then takes drumSwapLock, waiting for a swap in progress.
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
}

void GorsettAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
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

void GorsettAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const double rate = getSampleRate();

    for (int c = getTotalNumInputChannels(); c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, n);

    // Host tempo: whole beats per minute, 120 without a usable tempo.
    double tempo = 120.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;
    if (tempo > 10.0)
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

void GorsettAudioProcessor::mergePreviewEvents (int n, double rate)
{
    if (! playerRunning || ! (rate > 0.0) || playerMidiFile.getNumTracks() == 0)
        return;

    const double pos = (double) playerPosition;
    const auto* track = playerMidiFile.getTrack (0);
    if (track->getEndTime() <= pos)
        playerRunning = false;

    const double end = pos + n / rate;
    for (const auto* event : *track)
    {
        const double t = event->message.getTimeStamp();
        if (pos <= t && t < end)
        {
            // Rounded to the nearest sample, ties to even, and kept inside the block.
            const int at = (int) std::nearbyint ((t - pos) * rate);
            const auto& message = event->message;
            addScratchEvent (message.getRawData(), message.getRawDataSize(), juce::jlimit (0, juce::jmax (0, n - 1), at));
        }
    }
    playerPosition = (float) (pos + n / rate);
}

namespace
{
using MidiEvent = const juce::MidiMessageSequence::MidiEventHolder*;

/** Every track's events in one time order, without tempo and end-of-track events; at
    equal times note-offs go first (as the framework's reader orders one track), else
    the tracks' own order is kept. `endOfTrack` gets the latest end-of-track time, -1
    when there is none. */
std::vector<MidiEvent> mergedTracks (const juce::MidiFile& source, double& endOfTrack)
{
    std::vector<MidiEvent> events;
    endOfTrack = -1.0;
    for (int t = 0; t < source.getNumTracks(); ++t)
        for (const auto* event : *source.getTrack (t))
        {
            const auto& message = event->message;
            if (message.isEndOfTrackMetaEvent())
                endOfTrack = juce::jmax (endOfTrack, message.getTimeStamp());
            else if (! message.isTempoMetaEvent())
                events.push_back (event);
        }

    std::stable_sort (events.begin(), events.end(), [] (MidiEvent a, MidiEvent b)
    {
        const double ta = a->message.getTimeStamp(), tb = b->message.getTimeStamp();
        if (ta != tb)
            return ta < tb;
        return a->message.isNoteOff() && ! b->message.isNoteOff();
    });
    return events;
}

bool hasNoteOn (const juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
            if (event->message.isNoteOn())
                return true;
    return false;
}
} // namespace

juce::MidiFile GorsettAudioProcessor::rewriteMidiTempoAndTime (const juce::MidiFile& source, double bpm,
                                                               bool addTempoEvent, bool foldKickSnare)
{
    juce::MidiFile result;
    const auto format = (short) source.getTimeFormat();
    result.setTicksPerQuarterNote (format > 0 ? format : 960);

    // Type-1 files keep the tempo map in one track and the notes in others: all are merged.
    double endOfTrack = -1.0;
    juce::MidiMessageSequence track;
    for (const auto* event : mergedTracks (source, endOfTrack))
    {
        auto message = event->message;
        if (message.isNoteOnOrOff())
        {
            int note = message.getNoteNumber();
            if (foldKickSnare)
                note = note == 36 ? 35 : (note == 40 ? 38 : note);
            // The map has rows for 0..126; a 127 stays as it is.
            if (juce::isPositiveAndBelow (note, juce::jmin (127, sampler.midiMap.size())))
                note = sampler.midiMap.getUnchecked (note)->remappedNote.load() & 127;
            message.setNoteNumber (note);
        }
        track.addEvent (message);
    }

    if (addTempoEvent)
    {
        const double microseconds = bpm > 0.0 ? std::trunc (60000000.0 / bpm) : 500000.0;
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) juce::jlimit (1.0, 16777215.0, microseconds)), 0.0);
    }

    // One end-of-track marker, last, so a pattern keeps its full length (a whole bar).
    if (endOfTrack >= 0.0 && (track.getNumEvents() == 0 || endOfTrack >= track.getEndTime()))
        track.addEvent (juce::MidiMessage::endOfTrack(), endOfTrack);

    result.addTrack (track);
    return result;
}

void GorsettAudioProcessor::playMidiFile (juce::File file)
{
    juce::MidiFile read;
    {
        juce::FileInputStream in (file);
        if (in.openedOk())
            if (! read.readFrom (in, true))
                read.clear();
    }

    auto pattern = rewriteMidiTempoAndTime (read, (double) hostTempo.load(), true, true);
    pattern.convertTimestampTicksToSeconds();

    // A file without a note gives no preview; it still ends the one running.
    const bool playable = hasNoteOn (pattern);
    {
        const juce::SpinLock::ScopedLockType lock (playerLock);
        if (playable)
        {
            std::swap (playerMidiFile, pattern);
            playerPosition = 0.0f;
        }
        playerRunning = playable;
    }
    // `pattern` now holds the previous one and is freed here, outside the lock.
}

juce::AudioProcessorEditor* GorsettAudioProcessor::createEditor()
{
    return new GorsettAudioProcessorEditor (*this);
}

void GorsettAudioProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    // A restored state that is not applied yet (its kit still loading, missing or damaged)
    // is saved as it came, so a save never stores what happened to play meanwhile. Its note
    // map rows and preset name took effect at once: those are saved as they are now.
    juce::ValueTree held;
    {
        const juce::ScopedLock sl (sampler.drumListLock);
        held = sampler.getUnappliedState().createCopy();
    }
    if (! held.isValid())
    {
        dest = StateBlob::encode (serializeDrums());
        return;
    }

    const auto midi = makeMidiTree();
    auto heldMidi = held.getChildWithName ("MIDI");
    if (heldMidi.isValid())
        heldMidi.copyPropertiesFrom (midi, nullptr);
    else
        held.appendChild (midi, nullptr);
    held.setProperty ("presetName", presetName, nullptr);
    dest = StateBlob::encode (held);
}

juce::ValueTree GorsettAudioProcessor::makeMidiTree() const
{
    juce::ValueTree midiTree ("MIDI");
    for (auto* row : sampler.midiMap)
    {
        const int remapped = row->remappedNote.load();
        if (remapped != row->kitNote)
            midiTree.setProperty (juce::Identifier ("Note" + juce::String (row->kitNote)), remapped, nullptr);
    }
    return midiTree;
}

void GorsettAudioProcessor::setStateInformation (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    unserializeDrums (StateBlob::decode (data, (size_t) size).createCopy());
}

namespace
{
juce::Identifier typeFromName (const juce::String& name)
{
    const auto type = name.replaceCharacter (' ', '_');
    return type.isNotEmpty() ? juce::Identifier (type) : juce::Identifier ("_");
}
} // namespace

juce::ValueTree GorsettAudioProcessor::serializeDrums()
{
    juce::ValueTree root ("VT_PRESET");
    juce::ValueTree fx ("FXDATA"), mixer ("MIXERDATA"), pieces ("REPLACEMENTS");
    juce::String kitName;

    // Faders write on the message thread and reach the mirrors with the next message
    // loop; a save on that thread may read the Values, and brings the mirrors up to date.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    {
        // The loader exchanges the lists under this lock.
        const juce::ScopedLock sl (sampler.drumListLock);
        kitName = sampler.currentKitName;

        for (auto* drum : sampler.drums)
        {
            auto& strip = drum->channelStrip;
            juce::ValueTree effects (typeFromName (drum->name));
            auto add = [&effects] (const juce::ValueTree& live, bool power, const char* type)
            {
                auto copy = live.isValid() ? live.createCopy() : juce::ValueTree (type);
                copy.setProperty ("power", power, nullptr);
                effects.appendChild (copy, nullptr);
            };
            add (strip.compProcessor.tree, strip.compProcessor.power.load(), "CompressorData");
            add (strip.eqProcessor.tree, strip.eqProcessor.power.load(), "EQData");
            add (strip.verbProcessor.tree, strip.verbProcessor.power.load(), "ReverbData");
            add (strip.dynProcessor.tree, strip.dynProcessor.power.load(), "dynamicsData");
            fx.appendChild (effects, nullptr);

            juce::ValueTree m (typeFromName (drum->name));
            if (onMessageThread)
            {
                drum->volumeMirror.refresh();
                strip.panMirror.refresh();
            }
            // The mirrors, not the Values: the views make those refer to a tree that a
            // fader writes on the message thread, and this may run on any thread.
            m.setProperty ("faderVol", (double) drum->volumeMirror.get(), nullptr);
            m.setProperty ("faderPan", (double) strip.panMirror.get(), nullptr);
            m.setProperty ("width", (double) strip.width.load(), nullptr);
            m.setProperty ("solo", strip.solo.load(), nullptr);
            m.setProperty ("mute", strip.mute.load(), nullptr);
            m.setProperty ("channel", strip.outputChannel.load(), nullptr);
            mixer.appendChild (m, nullptr);
        }

        for (const auto& piece : sampler.replacements)
        {
            juce::ValueTree r (typeFromName (piece.drumName));
            r.setProperty ("drumName", piece.drumName, nullptr);
            r.setProperty ("drumPack", piece.kitFile.getFileName(), nullptr);
            r.setProperty ("drumNote", piece.drumNote, nullptr);
            pieces.appendChild (r, nullptr);
        }
    }

    root.appendChild (fx, nullptr);
    root.appendChild (mixer, nullptr);
    root.appendChild (pieces, nullptr);
    root.appendChild (makeMidiTree(), nullptr);
    root.setProperty ("drumPack", kitName, nullptr);
    root.setProperty ("bv", 1.2, nullptr);
    root.setProperty ("presetName", presetName, nullptr);
    return root;
}

void GorsettAudioProcessor::unserializeDrums (juce::ValueTree tree)
{
    const double version = (double) (float) (double) tree["bv"];
    if (! (version >= 1.2))
        return;

    if (tree.hasType ("VT_PRESET"))
    {
        sampler.kitLoadStarted.store (true);
        const auto kit = getKitInfo (StateValues::asString (tree["drumPack"]));

        const auto replacementsTree = tree.getChildWithName ("REPLACEMENTS");
        const auto mixerData = tree.getChildWithName ("MIXERDATA");
        const auto fxData = tree.getChildWithName ("FXDATA");
        const auto midiTree = tree.getChildWithName ("MIDI");

        for (int i = 0; i < midiTree.getNumProperties(); ++i)
        {
            const auto name = midiTree.getPropertyName (i).toString();
            if (! name.contains ("Note"))
                continue;
            const int row = StateValues::leadingInt (name.replace ("Note", ""));
            // Damaged states may hold any number; the map only ever holds MIDI notes.
            const double remapped = midiTree.getProperty (midiTree.getPropertyName (i));
            if (std::isfinite (remapped) && juce::isPositiveAndBelow (row, juce::jmin (127, sampler.midiMap.size())))
                sampler.midiMap.getUnchecked (row)->remappedNote.store ((int) juce::jlimit (0.0, 127.0, remapped));
        }

        juce::Array<KitPieceInfo> pieces;
        for (auto child : replacementsTree)
            pieces.add ({ StateValues::asString (child["drumName"]),
                          getKitInfo (StateValues::asString (child["drumPack"])).file,
                          StateValues::asInt (child["drumNote"], 0) });

        sampler.holdRestoredState (tree);
        sampler.mainKitLoadWithData (kit, pieces, mixerData, fxData);
    }

    presetName = StateValues::asString (tree["presetName"], "INIT");
}

KitInfo GorsettAudioProcessor::getKitInfo (juce::String name)
{
    for (const auto& kit : sampler.kits)
        if (kit.name == name)
            return kit;

    // Only plain names resolve: a separator or a parent reference would lead out of the library.
    const juce::File folder (getDrumkitsFolder());
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name == "." || name == ".." || name.contains (".."))
        return { name, juce::File() };
    const auto file = folder.getChildFile (name + ".drm");
    if (file.getParentDirectory() != folder)
        return { name, juce::File() };
    return { name, file };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GorsettAudioProcessor();
}
