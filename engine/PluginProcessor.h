#pragma once

#include "GuardedString.h"
#include "OutputFade.h"
#include "Sampler.h"
#include "effects/StripLatency.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

/** The plug-in's audio processor: buses, the "dirty" parameter, the settings
    tree, the preview player and the audio block loop.

    Its members are defined by job: PluginProcessor.cpp (buses, latency, the block
    loop and meters), SettingsReader.cpp ("settings.set"), Preview.cpp (pattern
    rewrite and preview), ProcessorState.cpp (host state, preset trees, kit names). */
class GorsettAudioProcessor : public juce::AudioProcessor
{
public:
    /** Builds the buses and the sampler (which installs and loads the factory kit), writes the
        bundle's factory files missing from the plug-in data folder and reads "settings.set". [message] */
    GorsettAudioProcessor();
    /** Finishes the loader's jobs, then destroys the sampler and the rest. [message] */
    ~GorsettAudioProcessor() override;

    const juce::String getName() const override { return "Vantrel"; }
    /** Resets every strip for the new rate and block size. [message] */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    /** Notes that blocks stop coming, so a kit swap does not wait for them to fade. [message] */
    void releaseResources() override;
    /** Renders one block; a block longer than the prepared size stays silent and untouched
        past that size. [audio] no allocation. In real time it waits for nothing: it only
        tries the drum-swap lock (silence while a swap holds it). In non-real-time rendering
        only, it waits for pending kit loads and for a swap in progress, so that it plays the
        result. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** Records the rendering mode for the block loop and the loader. [any] the VST3 client
        calls it on the audio thread before every block, and from setupProcessing. */
    void setNonRealtime (bool isNonRealtime) noexcept override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** The editor; defined beside it (editor/PluginEditor.cpp). [message] */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    /** The state blob: of the live state, or of a restored state until it is applied
        (see Sampler::holdRestoredState). [message] */
    void getStateInformation (juce::MemoryBlock&) override;
    /** Restores a state (see unserializeDrums). [message]; some hosts call it on a thread
        of their own, which it allows. */
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Starts a preview of a MIDI pattern at the host tempo, through the note map.
        Replaces a running preview; a file without a note (or unreadable) only stops it.
        When given, overBudget tells whether the file was refused for its budget
        (PatternFile::read). [message] */
    void playMidiFile (juce::File file, bool* overBudget = nullptr);

    /** One track holding every track of source merged in time, with tempo events
        dropped, notes mapped through the note map (36→35 and 40→38 first when
        foldKickSnare), when addTempoEvent one tempo event for bpm at time 0, and the
        latest end-of-track marker last. [message] */
    juce::MidiFile rewriteMidiTempoAndTime (const juce::MidiFile& source, double bpm, bool addTempoEvent,
                                            bool foldKickSnare);

    /** The preset tree of the live state: kit, replacements, mixer and effect settings,
        non-default note map rows, preset name. [message]; safe beside the editor's drum edits
        from a host's saving thread too: the drums' trees are copied under the drum list's
        lock, which those edits take. */
    juce::ValueTree serializeDrums();

    /** Applies a preset tree: reloads the kit in the background with its settings. [message],
        or a host's restoring thread */
    void unserializeDrums (juce::ValueTree tree);

    /** The scanned kit with that header name, else "Drumkits/<name>.drm"; a name that
        would leave the Drumkits folder resolves to no file. [any] */
    KitInfo getKitInfo (juce::String name);

    /** The plug-in's latency as the drums stand: the largest latency of a drum's strip plus the
        Master strip's. Every drum is delayed to match it (processBlock). [message or audio] the
        message thread holds the drum list's lock. */
    int computeLatencySamples() const;

    /** Reports computeLatencySamples() to the host when it changed. Runs when a stage with
        latency is switched, after every drum swap and in prepareToPlay. [message] */
    void updateLatency();

    /** Parses "settings.set" text; an invalid tree when the text is not exactly
        the single-element form this plug-in writes. [any] */
    static juce::ValueTree parseSettingsText (const juce::String& text);

    /** The tree in "settings.set", read through parseSettingsText; invalid when the
        file is missing, too large, not UTF-8 or not of that form. [any] */
    static juce::ValueTree readSettingsTree();

    juce::ValueTree settingsTree { "Settings" };
    juce::AudioParameterFloat* dirtyParameter = nullptr;
    juce::dsp::ProcessSpec processSpec { 0.0, 0, 0 };
    /** Hears switches of stages with latency, in any drum; listens once the processor is built,
        and outlives the sampler's worker. */
    StripLatency::Watch latencyWatch { [this] { updateLatency(); } };
    Sampler sampler { processSpec };
    int currentView = 0;
    juce::MidiFile playerMidiFile;
    float playerPosition = 0.0f;
    bool playerRunning = false;
    std::atomic<int> hostTempo { 120 };
    /** Written by the editor and state restores, read by a host's save on its own thread. */
    GuardedString presetName { "INIT" };

    /** A non-real-time block waits at most this long for pending loads, then plays what it has. */
    static constexpr int offlineLoadWaitMs = 60000;

private:
    static BusesProperties makeBuses();
    /** The block loop proper; the caller has excluded drum swaps. With outgoingTailPass it
        renders on without the host tempo and the preview, for renderOutgoingTail. [audio, or
        loader with the audio kept out] */
    void renderBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&, bool outgoingTailPass = false);
    /** Renders the rest of the output fade of the kit being swapped out into outgoingTail,
        for the blocks after the swap to add. [loader] holds drumSwapLock, processing not suspended */
    void renderOutgoingTail();
    /** Adds what is left of outgoingTail to the block. [audio] no allocation */
    void addOutgoingTail (juce::AudioBuffer<float>& buffer, int numSamples);
    /** Ends the fade of a whole-kit swap: the output comes back, at once when the swap
        rendered the old kit's tail itself. [loader] holds drumSwapLock */
    void endFadeForKitSwap();
    /** The sampler's suspend callback: keeps the audio thread out of a drum swap. [loader] */
    void holdAudioForSwap (bool hold);
    /** Fades the output out before a whole-kit swap and waits for silence, at most a few
        blocks' time; returns at once when rendering offline or when no blocks come. [loader] waits */
    void fadeOutForKitSwap();
    void updateMeter (DrumBrainProcessor& strip, const juce::AudioBuffer<float>& buffer, int numSamples);
    void readSettingsFile();
    /** Adds the preview pattern's events of this block to midiScratch and moves the
        preview on; the caller holds playerLock. [audio] no allocation */
    void mergePreviewEvents (int numSamples, double sampleRate);
    /** Adds one event to midiScratch if it fits the storage reserved for it; false when
        it does not. [audio] no allocation */
    bool addScratchEvent (const juce::uint8* data, int numBytes, int samplePosition);
    /** The "MIDI" child of the preset tree: the note map's non-default rows. [any] */
    juce::ValueTree makeMidiTree() const;
    int busChannelsInBuffer (const juce::AudioBuffer<float>& buffer, int busIndex, int& firstChannel) const;

    /** Guards the preview fields: the message thread holds it while it installs a
        pattern (a pointer swap), the audio thread only tries it and skips the
        preview for one block when it is busy. The old pattern is freed on the
        message thread, after the lock is released. */
    juce::SpinLock playerLock;

    /** Host and preview events of the current block; sized in prepareToPlay to hold
        midiScratchBytes (about 3,600 short events), never more. */
    juce::MidiBuffer midiScratch;
    static constexpr int midiScratchBytes = 32768;
    /** What midiScratch is known to hold without allocating: 0 until the first prepare. */
    int midiScratchCapacity = 0;

    /** Held by the loader around every drum swap and by the audio thread around each block
        (tried in real time, waited for offline); see holdAudioForSwap. */
    juce::CriticalSection drumSwapLock;
    /** Whether the swap in progress also suspended processing. [loader] */
    bool swapSuspended = false;
    /** Whether the whole-kit swap in progress asked for the output fade. [loader] */
    bool kitSwapFading = false;

    /** The last 8 ms of the kit swapped out, faded to silence. Offline no block runs while
        a load is pending, so a swap then renders the fade itself and the blocks after it add
        it to the new kit's output; the next such swap renders into nextOutgoingTail. Sized in
        prepareToPlay; used under drumSwapLock only. */
    juce::AudioBuffer<float> outgoingTail, nextOutgoingTail;
    int outgoingTailLength = 0, outgoingTailRead = 0;
    juce::MidiBuffer noEvents;
    /** Mirror of isNonRealtime() that the loader may read. */
    std::atomic<bool> offlineRendering { false };

    /** The fade of the whole output around whole-kit swaps; see OutputFade. */
    OutputFade outputFade;
    /** When the last block ended (Time::getMillisecondCounterHiRes), 0 when none is
        expected: written by the audio thread, read by the loader. */
    std::atomic<double> lastBlockAt { 0.0 };

    /** Refers to the main bus's channels while the Master strip runs; owns no memory. */
    juce::AudioBuffer<float> masterBus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GorsettAudioProcessor)
};
