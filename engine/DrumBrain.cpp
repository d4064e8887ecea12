/*
 * Drum voice allocator. For each matching sound, `noteOn` picks a velocity layer and a round-robin
 * entry, chokes other notes on the channel, and starts one voice per sample buffer with random
 * blend weights, fade-ins, delays and pitch. `startSamples` needs `weightScratch` reserved
 * beforehand by `reserveForSampleCount`. A sorted list of sounding voice indices lets
 * `renderVoices` skip idle voices; when the list overflows, it walks every voice until a full
 * relist fits. `addVoice` grows that list under the lock.
 */
#include "DrumBrain.h"
#include "effects/modelling/DspMaths.h"

#include <cmath>
#include <cstring>
#include <mutex>

DrumBrain::DrumBrain (juce::OwnedArray<MidiMapInfo>& map, juce::String drumName, juce::String drumKitName,
                      juce::Image picture, int kitNote)
    : midiMap (map), name (drumName), kitName (drumKitName), note (kitNote), channelStrip (drumName)
{
    roundRobinCount[0] = -1;
    alternateHit[0] = true;

    // Eight rows, each an order of entries 0 to 2; `orderIndex` cycles through the rows, and
    // `row[position]` picks the entry within a layer.
    for (auto row : { std::initializer_list<int> { 0, 1, 2 }, { 0, 2, 1 }, { 2, 1, 0 }, { 1, 2, 0 },
                      { 2, 0, 1 }, { 0, 1, 2 }, { 0, 1, 2 }, { 0, 2, 1 } })
        roundRobinOrders.add (juce::Array<int> (row));

    lastHitVoices.ensureStorageAllocated (10);
    // With ten reserved, sounds of up to ten samples start without allocating; `noteOn` returns at
    // a larger sound until a larger count is reserved.
    reserveForSampleCount (10);

    // The views find drum pictures in the image cache under this key.
    const auto key = (name + kitName).hashCode64();
    // The job captures `this`; the destructor removes the jobs and waits for a running one, so
    // `image` is never written after destruction.
    imagePool.addJob ([this, picture, key]
    {
        // Every drum has its own pool: one lock keeps them from entering the framework's image
        // cache together (it starts its expiry timer outside its own lock).
        static std::mutex imageCacheLock;
        const std::lock_guard<std::mutex> cacheGuard (imageCacheLock);
        juce::ImageCache::addImageToCache (picture, key);
        image = juce::ImageCache::getFromHashCode (key);
    });
}

DrumBrain::~DrumBrain()
{
    imagePool.removeAllJobs (true, -1);
}

void DrumBrain::reserveForSampleCount (int sampleCount)
{
    // The same lock `noteOn` holds, so the scratch is never reallocated while `startSamples` fills
    // it.
    const juce::ScopedLock sl (lock);
    // Only grows; a smaller count keeps the existing buffer.
    if (sampleCount > weightCapacity)
    {
        weightScratch.realloc ((size_t) sampleCount);
        weightCapacity = sampleCount;
    }
    lastHitVoices.ensureStorageAllocated (sampleCount);
}

// Each weight is 0.2 to 1.0, and the chosen one is multiplied by `peak`; division by the largest
// leaves that one at 1. Example: two draws giving 0.6 each, chosen 0, peak 2: 1.2 and 0.6 become
// 0.667 and 0.333 after the sum, then 1.0 and 0.5.
void DrumBrain::fillRandomWeights (float* w, int size, int chosenIndex, float peak)
{
    auto& rng = random();
    float sum = 0.0f;
    for (int i = 0; i < size; ++i)
    {
        w[i] = 0.2f + 0.8f * rng.nextFloat();
        if (i == chosenIndex)
            w[i] *= peak;
        sum += w[i];
    }
    // The sum is zero only when size is 0 or the single weight was scaled to 0; the weights then
    // stay as they are.
    if (sum > 0.0f)
        for (int i = 0; i < size; ++i)
            w[i] /= sum;

    float largest = 0.0f;
    for (int i = 0; i < size; ++i)
        largest = juce::jmax (largest, w[i]);
    if (largest > 0.0f)
        for (int i = 0; i < size; ++i)
            w[i] /= largest;
}

juce::Array<float> DrumBrain::makeNormalisedRandomArray (int size, int chosenIndex, float peak)
{
    juce::Array<float> result;
    if (size < 1)
        return result;
    result.resize (size);
    fillRandomWeights (result.getRawDataPointer(), size, chosenIndex, peak);
    return result;
}

juce::SynthesiserVoice* DrumBrain::addVoice (juce::SynthesiserVoice* newVoice)
{
    const juce::ScopedLock sl (lock);
    // One slot per voice, so a full list can hold every voice; the allocation happens here, off
    // the audio path.
    const int needed = voices.size() + 1;
    if (needed > soundingCapacity)
    {
        soundingSlots.realloc ((size_t) needed);
        soundingCapacity = needed;
    }
    return juce::Synthesiser::addVoice (newVoice);
}

// Keeps `soundingSlots` ascending and free of duplicates. Example: slots {1, 4} and index 3 give
// at = 1, and the memmove yields {1, 3, 4}. If the list is full, the voice is not listed and every
// voice is walked instead.
void DrumBrain::listSounding (juce::SynthesiserVoice* voice) noexcept
{
    const int index = voices.indexOf (voice);
    if (index < 0)
        return;

    int at = 0;
    while (at < soundingCount && soundingSlots[at] < index)
        ++at;
    if (at < soundingCount && soundingSlots[at] == index)
        return; // a stolen voice is listed already
    if (soundingCount >= soundingCapacity)
    {
        walkEveryVoice = true;
        return;
    }
    std::memmove (soundingSlots + at + 1, soundingSlots + at, sizeof (int) * (size_t) (soundingCount - at));
    soundingSlots[at] = index;
    ++soundingCount;
}

// Rebuilds the list in index order. When the capacity is too small it empties the list and returns
// false, so the walk-every-voice mode stays on.
bool DrumBrain::relistSounding() noexcept
{
    soundingCount = 0;
    for (int i = 0; i < voices.size(); ++i)
    {
        if (voices.getUnchecked (i)->getCurrentlyPlayingNote() < 0)
            continue;
        if (soundingCount >= soundingCapacity)
        {
            soundingCount = 0;
            return false;
        }
        soundingSlots[soundingCount++] = i;
    }
    return true;
}

// Among voices that can play the sound, prefers the oldest one that is choking, otherwise the
// oldest overall; returns null only when no voice can play the sound.
juce::SynthesiserVoice* DrumBrain::findVoiceToSteal (juce::SynthesiserSound* sound, int, int) const
{
    juce::SynthesiserVoice* oldest = nullptr;
    juce::SynthesiserVoice* oldestChoking = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (sound))
            continue;
        if (oldest == nullptr || voice->wasStartedBefore (*oldest))
            oldest = voice;
        if (auto* v = dynamic_cast<SamplerVoiceEX*> (voice); v != nullptr && v->choking)
            if (oldestChoking == nullptr || voice->wasStartedBefore (*oldestChoking))
                oldestChoking = voice;
    }
    return oldestChoking != nullptr ? oldestChoking : oldest;
}

void DrumBrain::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (walkEveryVoice && relistSounding())
        walkEveryVoice = false;

    bool sounding = false;
    if (walkEveryVoice)
    {
        for (auto* voice : voices)
        {
            if (voice->getCurrentlyPlayingNote() < 0)
                continue; // a free voice adds nothing
            voicesRendered = true;
            voice->renderNextBlock (buffer, startSample, numSamples);
            // Checked after rendering, since a voice can end within the block.
            sounding = sounding || voice->getCurrentlyPlayingNote() >= 0;
        }
        voicesSounding = sounding;
        return;
    }

    // Only the listed voices; those that end leave the list.
    int kept = 0;
    // Compacts in place; `kept` never exceeds `j`, so writes never overtake reads.
    for (int j = 0; j < soundingCount; ++j)
    {
        const int index = soundingSlots[j];
        auto* voice = voices[index];
        if (voice == nullptr || voice->getCurrentlyPlayingNote() < 0)
            continue;
        voicesRendered = true;
        voice->renderNextBlock (buffer, startSample, numSamples);
        if (voice->getCurrentlyPlayingNote() >= 0)
            soundingSlots[kept++] = index;
    }
    soundingCount = kept;
    voicesSounding = kept > 0;
}

namespace
{
// How a sound's samples split into velocity layers of round-robin entries, loud layer first:
//
//   samples | layers x entries | entries by velocity v                | fade range | extra delay
//   --------+------------------+--------------------------------------+------------+--------------
//   9       | 3 x 3            | v < 0.33: 6-8, v < 0.66: 3-5, else 0-2 | 128        | none
//   6       | 2 x 3            | v < 0.5: 3-5, else 0-2                 | 256        | 64 + 64 v
//   other   | 1 x all          | all                                    | 128        | none
//
// With three layers of three, every second hit of a fast repeat is softened.
constexpr int threeLayersOfThree = 9;
constexpr int twoLayersOfThree = 6;
constexpr int entriesPerLayer = 3;
} // namespace

void DrumBrain::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);

    // The range check allows channel 0; `midiChannel < 1` rejects it, leaving channels 1 to 16.
    if (! juce::isPositiveAndBelow (midiNoteNumber, 128) || ! juce::isPositiveAndNotGreaterThan (midiChannel, 16)
        || midiChannel < 1)
        return;

    // Without a playback rate no voice can be timed.
    const double playbackRate = getSampleRate();
    // Also rejects a NaN rate, since the comparison is false for it.
    if (! (playbackRate > 0.0))
        return;

    if (! std::isfinite (velocity))
        velocity = 0.0f;

    auto& rng = random();
    const int n = midiNoteNumber;

    // Collects the voices this call starts, for `spreadCoincidingStarts`.
    lastHitVoices.clearQuick();
    // Flips once per note-on, however many sounds match.
    alternateHit[n] = ! alternateHit[n];
    int extraFade = 0;

    for (auto* s : sounds)
    {
        auto* sound = dynamic_cast<SamplerSoundEX*> (s);
        if (sound == nullptr || ! sound->appliesToNote (n) || ! sound->appliesToChannel (midiChannel))
            continue;

        // Up to 255 extra samples of delay, shared by every voice of this sound.
        const int jitter = rng.nextInt (256);
        chokeOtherNotes (midiChannel, n);

        const int sampleCount = sound->sampleBuffers.size();
        // `roundRobinCount` is per note, while `orderIndex` is shared by all notes and moves on
        // for every matching sound.
        roundRobinCount[n] += 1;
        orderIndex += 1;
        if (orderIndex >= roundRobinOrders.size())
            orderIndex = 0;

        const auto layer = chooseLayer (sampleCount, midiChannel, n, velocity, extraFade);
        if (roundRobinCount[n] >= layer.entries)
            roundRobinCount[n] = 0;

        const auto& row = roundRobinOrders.getReference (orderIndex);
        const int position = roundRobinCount[n];
        // Example: a nine-sample sound at velocity 0.5 gives first = 3; position 1 on row {0, 2,
        // 1} gives 2 + 3 = 5.
        const int chosen = (position >= 0 && position < entriesPerLayer ? row[position] : 0) + layer.first;

        if (sampleCount < 1)
            return;
        if (sampleCount > weightCapacity)
            return; // scratch not reserved for this sound: never allocate here

        startSamples (*sound, midiChannel, n, chosen, velocity, extraFade, jitter, playbackRate);
        // Runs after each sound, over every voice collected so far in this note-on.
        spreadCoincidingStarts();
    }
}

void DrumBrain::chokeOtherNotes (int midiChannel, int midiNote)
{
    // Earlier hits of this note ring on.
    for (auto* voice : voices)
        if (voice->getCurrentlyPlayingNote() >= 0 && voice->getCurrentlyPlayingNote() != midiNote
            && voice->isPlayingChannel (midiChannel))
            stopVoice (voice, -999.0f, true);
}

// Clamps `velocity` into [0, 1] in every branch; `extraFade` is set only on a softened hit of a
// nine-sample sound.
DrumBrain::Layer DrumBrain::chooseLayer (int sampleCount, int midiChannel, int midiNote, float& velocity, int& extraFade)
{
    Layer layer { 0, sampleCount };
    if (sampleCount == threeLayersOfThree)
    {
        layer.first = (double) velocity < 0.33 ? 6 : ((double) velocity < 0.66 ? 3 : 0);
        layer.entries = entriesPerLayer;

        // Fast repeats: every second hit within 4096 source samples is softened.
        for (auto* voice : voices)
        {
            auto* v = dynamic_cast<SamplerVoiceEX*> (voice);
            // Only the first voice of this note and channel found between 0 and 4096 is
            // considered, because of the break below.
            if (v != nullptr && v->getCurrentlyPlayingNote() == midiNote && v->isPlayingChannel (midiChannel)
                && v->playPosition > 0.0 && v->playPosition < 4096.0)
            {
                if (alternateHit[midiNote])
                {
                    auto& rng = random();
                    const float r = rng.nextFloat();
                    const float r2 = rng.nextFloat();
                    // Removes 12 to 36 127ths of the velocity: r = 0.5 takes off 24/127, so 0.8
                    // becomes 0.649.
                    velocity -= velocity * (12.0f + 24.0f * r) / 127.0f;
                    extraFade = (int) (64.0f + 64.0f * r2);
                }
                break;
            }
        }
        velocity = juce::jlimit (0.0f, 1.0f, velocity);
    }
    else if (sampleCount == twoLayersOfThree)
    {
        velocity = juce::jlimit (0.0f, 1.0f, velocity);
        layer.first = velocity < 0.5f ? 3 : 0;
        layer.entries = entriesPerLayer;
    }
    else
    {
        velocity = juce::jlimit (0.0f, 1.0f, velocity);
    }
    return layer;
}

void DrumBrain::startSamples (SamplerSoundEX& sound, int midiChannel, int midiNote, int chosen, float velocity,
                              int extraFade, int jitter, double playbackRate)
{
    auto& rng = random();
    const int sampleCount = sound.sampleBuffers.size();
    fillRandomWeights (weightScratch.get(), sampleCount, chosen, blendPeak);

    const bool twoLayers = sampleCount == twoLayersOfThree;
    // Example: velocity 1 and no extra fade give 32; velocity 0 gives 1056 plus the extra fade.
    const double fadeBase = (1.0 - velocity) * 1024.0 + (extraFade + 32);
    const int fadeRange = twoLayers ? 256 : 128;
    const float delayExtra = twoLayers ? velocity * 64.0f + 64.0f : 0.0f;

    const float dB = volumeMirror.get();
    const float level = DeruvivurIZE::KelvaneDSP::DspMaths::decibelsToGain (dB);
    const float velocityCurve = std::pow (velocity, 1.1111112f);
    // Times below are in 44.1 kHz samples and are rescaled by this ratio: at 88.2 kHz, 0.5.
    const float ratio = (float) (44100.0 / playbackRate);

    for (int i = 0; i < sampleCount; ++i)
    {
        // Stealing is allowed; a null voice leaves this buffer unplayed.
        auto* voice = findFreeVoice (&sound, midiChannel, midiNote, true);
        if (voice == nullptr)
            continue;

        startVoice (voice, &sound, midiChannel, midiNote, weightScratch[i] * velocityCurve * level);
        if (voice->getCurrentlyPlayingNote() >= 0)
            listSounding (voice);

        if (auto* v = dynamic_cast<SamplerVoiceEX*> (voice))
        {
            // A voice that did not start gets no timing, is not counted, and is not kept for
            // spreading.
            if (! v->isVoiceActive())
                continue;

            voiceStarts.fetch_add (1, std::memory_order_release);
            lastHitVoices.add (v);
            lastRandom = rng.nextFloat();
            v->sampleIndex = i;
            v->fadeInLength = (int) (rng.nextInt (fadeRange) + fadeBase);
            // Example: delayScale 1 on a two-layer sound at velocity 0.5: 28 + 96 = 124.
            const int delayRange = (int) ((float) (int) (28.0f * delayScale) + delayExtra);
            const int d = delayRange > 0 ? rng.nextInt (delayRange) : 0;
            v->playPosition = -(double) (d + jitter);
            if (i == chosen)
                v->fadeInLength = (int) ((float) v->fadeInLength * chosenFadeScale);
            v->fadeInLength = (int) ((float) v->fadeInLength * ratio);
            v->playPosition *= ratio;
            // The pitch step is the rate ratio plus up to `pitchJitter / 30`, scaled by this
            // voice's random value.
            v->pitchStep = pitchJitter / 30.0f * lastRandom + ratio;
        }
    }
}

// For each pair of delayed voices closer than 6, moves the later-listed one further negative by 0
// to 5 plus the gap's shortfall. Example: -10 and -12 are 2 apart, so the second drops by 4 to 9,
// to at most -16.
void DrumBrain::spreadCoincidingStarts()
{
    auto& rng = random();
    for (int i = 0; i < lastHitVoices.size(); ++i)
        for (int j = i + 1; j < lastHitVoices.size(); ++j)
        {
            auto* a = lastHitVoices.getUnchecked (i);
            auto* b = lastHitVoices.getUnchecked (j);
            if (a->playPosition < 0.0 && b->playPosition < 0.0)
            {
                const float distance = (float) std::abs (a->playPosition - b->playPosition);
                if (distance < 6.0f)
                    b->playPosition -= (float) rng.nextInt (6) + (6.0f - distance);
            }
        }
}
