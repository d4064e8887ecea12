#pragma once

#include "DrumBrain.h"
#include "KitInfo.h"
#include "KitPieceInfo.h"
#include "MidiMapInfo.h"
#include "UserFolders.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <functional>

/** The kit library, the live drum list and the MIDI note map. */
class Sampler
{
public:
    /** Fills the note map, installs and loads the factory kit, scans the library. [message] */
    explicit Sampler (juce::dsp::ProcessSpec& spec);
    /** Waits for the loader's jobs, then deletes drums and map rows. [message] */
    ~Sampler();

    /** Reads a whole kit and appends its drums and a "Master" drum to list. [loader or constructor] */
    void loadKit (juce::File kitFile, juce::OwnedArray<DrumBrain>& list);

    /** Rescans "Drumkits/" into kits and raises kitListChanged. [message] */
    void findKits();

    /** Lists the drums of one kit file into kitPieces. [loader] */
    void getKitPieceInfo (juce::File kitFile);

    /** One sound record into drums of list; notes already loaded are skipped. [loader] */
    void addSound (juce::Array<int>& loadedNotes, juce::MemoryBlock record, juce::OwnedArray<DrumBrain>& list);

    /** The most drums one kit file may create; further records are ignored. */
    static constexpr int maxDrumsPerKit = 512;

    juce::String currentKitName;
    juce::Array<KitInfo> kits;
    juce::Array<KitPieceInfo> kitPieces;
    juce::Array<KitPieceInfo> replacements;
    juce::ValueTree fxHistory { "FX_HISTORY" };
    juce::ThreadPool loadPool { 1 };
    std::atomic<bool> kitLoaded { false };
    std::atomic<bool> kitPiecesReady { false };
    std::function<void (bool)> suspendCallback;
    std::atomic<bool> kitLoadStarted { false };
    bool kitListChanged = false;
    std::atomic<bool> keepFXOnLoad { true };
    juce::dsp::ProcessSpec& processSpec;
    juce::OwnedArray<DrumBrain> drums;
    juce::OwnedArray<MidiMapInfo> midiMap;

private:
    JUCE_DECLARE_NON_COPYABLE (Sampler)
};
