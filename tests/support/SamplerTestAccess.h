// Tests, figures and tools reach the sampler's live drum list, its lock and the
// loader's flags through this; the product's own code goes through EditorController.
#pragma once

#include "engine/Sampler.h"

/** References to the sampler's private live state. Use as the sampler itself does: walk
    `drums` under `drumListLock` (or with no load running). */
struct SamplerTestAccess
{
    explicit SamplerTestAccess (Sampler& s)
        : drums (s.drums), drumListLock (s.drumListLock), holdRetiredDrums (s.holdRetiredDrums),
          kitLoaded (s.kitLoaded), kitPiecesReady (s.kitPiecesReady), kitLoadStarted (s.kitLoadStarted),
          kitListChanged (s.kitListChanged), keepFXOnLoad (s.keepFXOnLoad)
    {
    }

    juce::OwnedArray<DrumBrain>& drums;
    juce::CriticalSection& drumListLock;
    std::atomic<bool>& holdRetiredDrums;
    std::atomic<bool>& kitLoaded;
    std::atomic<bool>& kitPiecesReady;
    std::atomic<bool>& kitLoadStarted;
    bool& kitListChanged;
    std::atomic<bool>& keepFXOnLoad;
};
