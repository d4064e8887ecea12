#pragma once

#include "MidiMapInfo.h"
#include "SamplerSoundEX.h"
#include "SamplerVoiceEX.h"
#include "effects/DrumBrainProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>
#include <atomic>

/** One drum of the loaded kit: a synthesiser with one sound per articulation, its
    voices, its fader volume, round-robin state and channel strip. */
class DrumBrain : public juce::Synthesiser
{
public:
    /** [message or loader] */
    DrumBrain (juce::OwnedArray<MidiMapInfo>& midiMap, juce::String name, juce::String kitName,
               juce::Image image, int note);
    ~DrumBrain() override;

    /** The trigger: chokes the other articulations, picks layer and round-robin
        entry, starts every sample of the sound with blend weights, start delays and
        fade-ins. [message or audio] takes the synthesiser's lock; allocates nothing. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** Renders the voices that sound, skipping free ones, and notes whether any sounded.
        [audio] under the synthesiser's lock, no allocation. */
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    /** Marks the start of a block for isIdle and voicesRendered. [audio] */
    void beginBlock() noexcept
    {
        voiceStartsSeen = voiceStarts.load (std::memory_order_acquire);
        voicesRendered = false;
    }

    /** True when no voice sounded after the last render and none was started since the last
        beginBlock, so a block without events would render nothing. [audio] */
    bool isIdle() const noexcept
    {
        return ! voicesSounding && voiceStarts.load (std::memory_order_acquire) == voiceStartsSeen;
    }

    /** Whether any voice sounded in the renders since the last beginBlock. [audio] */
    bool hasRenderedVoices() const noexcept { return voicesRendered; }

    /** Blend weights: the chosen entry 1, the others 0.2..1 of a random share. [any] */
    juce::Array<float> makeNormalisedRandomArray (int size, int chosenIndex, float peak);

    /** Reserves the per-hit scratch space for sounds of up to sampleCount samples. [loader] */
    void reserveForSampleCount (int sampleCount);

    /** Adds a voice, and room for it in the list of sounding voices the render walks.
        [message or loader] allocates; takes the synthesiser's lock. */
    juce::SynthesiserVoice* addVoice (juce::SynthesiserVoice* newVoice);

    juce::ThreadPool imagePool { 1 };
    juce::OwnedArray<MidiMapInfo>& midiMap;
    juce::String name;
    juce::String kitName;
    juce::Image image;
    int note = -1;
    juce::ValueTree articulations { "Articulations" };
    juce::Value volume { juce::var (0.0) };
    int roundRobinCount[128] {};
    int orderIndex = -1;
    juce::Array<juce::Array<int>> roundRobinOrders;
    bool alternateHit[128] {};
    float blendPeak = 10.25f;
    float delayScale = 1.0f;
    float chosenFadeScale = 1.0f;
    float pitchJitter = 0.0f;
    float lastRandom = 0.0f;
    juce::Array<SamplerVoiceEX*> lastHitVoices;
    DrumBrainProcessor channelStrip;

    /** Where the trigger draws its random numbers: null means the drum's own generator.
        Tests point it at a seeded generator for reproducible hits. */
    juce::Random* randomSource = nullptr;

    /** The fader level as the audio thread sees it (kept in step with `volume`). */
    AtomicValueMirror volumeMirror { volume };

protected:
    /** Steals the oldest voice (a choking one first) without allocating. */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;

private:
    /** A velocity layer: its first sample and how many round-robin entries it has. */
    struct Layer
    {
        int first = 0;
        int entries = 0;
    };

    // The steps of noteOn, under the lock, allocating nothing.
    /** Chokes the voices of this drum's other notes on the channel. */
    void chokeOtherNotes (int midiChannel, int midiNote);
    /** Picks the layer for the sound's sample layout; clamps velocity and may soften a fast repeat
        (lowering velocity and setting extraFade). */
    Layer chooseLayer (int sampleCount, int midiChannel, int midiNote, float& velocity, int& extraFade);
    /** Starts every sample of the sound with its blend weight, fade-in and start delay. */
    void startSamples (SamplerSoundEX& sound, int midiChannel, int midiNote, int chosen, float velocity,
                       int extraFade, int jitter, double playbackRate);
    /** Pushes apart the start delays of this hit's voices that nearly coincide. */
    void spreadCoincidingStarts();

    void fillRandomWeights (float* weights, int size, int chosenIndex, float peak);
    juce::Random& random() { return randomSource != nullptr ? *randomSource : ownRandom; }

    /** Each drum draws from its own generator under its own lock: the framework's shared
        one would be written by the audio thread and by auditions of other drums at once. */
    juce::Random ownRandom;

    /** Voices started so far; bumped under the lock by noteOn (message or audio thread). */
    std::atomic<juce::uint32> voiceStarts { 0 };
    juce::uint32 voiceStartsSeen = 0;
    bool voicesRendered = false;
    bool voicesSounding = false;

    juce::HeapBlock<float> weightScratch;
    int weightCapacity = 0;

    /** Indices of the voices that may sound, ascending, so the render adds them in voice order.
        noteOn adds the voices it starts, renderVoices drops those that ended; both under the
        lock. Storage comes from addVoice; a start that finds it full makes the next render walk
        every voice and rebuild the list. */
    juce::HeapBlock<int> soundingSlots;
    int soundingCount = 0;
    int soundingCapacity = 0;
    bool walkEveryVoice = false;

    /** Puts a started voice in the list. [message or audio] under the lock, no allocation. */
    void listSounding (juce::SynthesiserVoice* voice) noexcept;
    /** Lists every voice that sounds; false when they do not fit. [audio] under the lock. */
    bool relistSounding() noexcept;

    JUCE_DECLARE_NON_COPYABLE (DrumBrain)
};
