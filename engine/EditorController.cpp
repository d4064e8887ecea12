/*
 * Routes every editor request to the sampler, taking the drum list's lock around each access to a
 * drum. A DrumRef's pointer is only compared against the live list and followed after a match, so
 * a drum the loader swapped out is never touched. Effect kinds are mapped by name to the tree and
 * power flag in the drum's channel strip. A count of open views decides whether the sampler keeps
 * retired drums. Kit, piece and flag calls forward straight to the sampler.
 */
#include "EditorController.h"
#include "Sampler.h"

#include <utility>

namespace
{
/** The tree and power flag of one effect kind ("EQ", "COMP", "VERB", "DYN") of a drum's
    strip; both null for other kinds. */
struct EffectParts
{
    juce::ValueTree* tree = nullptr;
    std::atomic<bool>* power = nullptr;
};

// Works for any processor that exposes members named tree and power.
template <typename Processor>
EffectParts partsOf (Processor& p)
{
    return { &p.tree, &p.power };
}

// An unknown kind yields both pointers null, which every caller treats as "nothing to do".
EffectParts effectOf (DrumBrain& drum, const juce::String& kind)
{
    auto& strip = drum.channelStrip;
    if (kind == "EQ")
        return partsOf (strip.eqProcessor);
    if (kind == "COMP")
        return partsOf (strip.compProcessor);
    if (kind == "VERB")
        return partsOf (strip.verbProcessor);
    if (kind == "DYN")
        return partsOf (strip.dynProcessor);
    return {};
}
} // namespace

EditorController::EditorController (Sampler& s) : sampler (s) {}

//==============================================================================
void EditorController::viewOpened()
{
    // While any view is open the sampler keeps retired drums instead of deleting them.
    ++openViews;
    sampler.holdRetiredDrums = true;
}

void EditorController::viewClosed()
{
    // Only the close that brings the count to zero or below goes on: with two views open, the
    // first close leaves 1 and returns, and the second clears the hold and frees the waiting
    // drums.
    if (--openViews > 0)
        return;
    // Brings a count driven below zero back to 0, so the next open counts from one.
    openViews = 0;
    sampler.holdRetiredDrums = false;
    sampler.releaseRetiredDrums();
}

void EditorController::releaseRetiredDrums()
{
    sampler.releaseRetiredDrums();
}

juce::ValueTree EditorController::makeMainTree (const std::function<juce::ValueTree (DrumBrain&)>& makeNode)
{
    juce::ValueTree tree ("MainTree");
    // Held across every makeNode call, so the loader cannot swap the list while the tree is built.
    const juce::ScopedLock sl (sampler.drumListLock);
    for (auto* drum : sampler.drums)
    {
        auto node = makeNode (*drum);
        auto fader = node.getChildWithName ("FaderData");
        // After referTo the drum's volume shares the node's "faderVol" property, so a fader edit
        // changes the drum's Value directly.
        drum->volume.referTo (fader.getPropertyAsValue ("faderVol", nullptr, false));
        drum->channelStrip.pan.referTo (fader.getPropertyAsValue ("faderPan", nullptr, false));
        tree.appendChild (node, nullptr);
    }
    return tree;
}

bool EditorController::contains (const DrumRef& drum) const
{
    // A null ref is never live. The const_cast only lets the pointer be searched for in the list
    // of non-const pointers; it is not dereferenced here.
    return drum.drum != nullptr && sampler.drums.contains (const_cast<DrumBrain*> (drum.drum));
}

EditorController::DrumRef EditorController::findDrum (const juce::String& name)
{
    // An empty callback turns the named lookup into a plain search.
    return withDrumNamed (name, [] (DrumBrain&) {});
}

bool EditorController::isLive (const DrumRef& drum)
{
    const juce::ScopedLock sl (sampler.drumListLock);
    return contains (drum);
}

bool EditorController::withDrum (const DrumRef& drum, const std::function<void (DrumBrain&)>& fn)
{
    // Under the lock a load cannot retire the drum (or give it other trees) mid-call.
    const juce::ScopedLock sl (sampler.drumListLock);
    if (! contains (drum))
        return false;
    // Safe to follow only because contains just matched it under the lock still held.
    fn (*const_cast<DrumBrain*> (drum.drum));
    return true;
}

EditorController::DrumRef EditorController::withDrumNamed (const juce::String& name,
                                                           const std::function<void (DrumBrain&)>& fn)
{
    const juce::ScopedLock sl (sampler.drumListLock);
    // Names are matched in list order, so with duplicate names only the first drum is ever found.
    for (auto* drum : sampler.drums)
        if (drum->name == name)
        {
            fn (*drum);
            return DrumRef (drum);
        }
    return {};
}

bool EditorController::writeToDrum (const DrumRef& drum, const Write& write)
{
    // The drum is only a liveness gate; the write itself reaches whatever it captured.
    return withDrum (drum, [&write] (DrumBrain&)
                     { write(); });
}

EditorController::Gate EditorController::gateFor (const DrumRef& drum)
{
    // Captures this and the ref by value, so the gate must not outlive the controller.
    return [this, drum] (const Write& write)
    { return writeToDrum (drum, write); };
}

EditorController::Gate EditorController::lockedGate()
{
    return [this] (const Write& write)
    {
        // Makes no liveness check, which is why it always reports true.
        const juce::ScopedLock sl (sampler.drumListLock);
        write();
        return true;
    };
}

bool EditorController::bindEffect (const DrumRef& drum, const juce::String& kind,
                                   const std::function<void (juce::ValueTree, double)>& bind)
{
    bool bound = false;
    withDrum (drum,
              [&] (DrumBrain& d)
              {
                  auto* tree = effectOf (d, kind).tree;
                  if (tree == nullptr)
                      return;
                  auto& strip = d.channelStrip;
                  // Only "EQ" needs a rate, to design its filters; the others get 0.0. The
                  // processor is attached after bind so it follows the tree as bind left it.
                  bind (*tree, kind == "EQ" ? strip.eqProcessor.getSampleRate() : 0.0);
                  strip.attachValueTree (kind, *tree);
                  bound = true;
              });
    return bound;
}

bool EditorController::isEffectOn (const DrumRef& drum, const juce::String& kind)
{
    bool on = false;
    withDrum (drum,
              [&] (DrumBrain& d)
              {
                  // An unknown kind has no flag, so on stays false.
                  if (auto* flag = effectOf (d, kind).power)
                      on = flag->load();
              });
    return on;
}

bool EditorController::setEffectOn (const DrumRef& drum, const juce::String& kind, bool on)
{
    bool done = false;
    withDrum (drum,
              [&] (DrumBrain& d)
              {
                  if (auto* flag = effectOf (d, kind).power)
                  {
                      flag->store (on);
                      done = true;
                  }
              });
    return done;
}

void EditorController::audition (int note, float velocity)
{
    // The list is walked under its lock, as the loader swaps it.
    const juce::ScopedLock sl (sampler.drumListLock);
    auto& map = sampler.midiMap;
    // Accepts notes from 0 up to one below the smaller of 127 and the map's row count; for a
    // 128-row map that is 0 to 126.
    if (! juce::isPositiveAndBelow (note, juce::jmin (127, map.size())))
        return;
    // Every live drum receives the remapped note on channel 1.
    const int incoming = map.getUnchecked (note)->remappedNote.load();
    if (! juce::isPositiveAndBelow (incoming, 128))
        return;
    for (auto* drum : sampler.drums)
        drum->noteOn (1, incoming, velocity);
}

//==============================================================================
juce::Array<KitInfo> EditorController::getKits() const
{
    return sampler.getKits();
}

void EditorController::rescanKits()
{
    sampler.findKits();
}

void EditorController::loadKit (const KitInfo& kit)
{
    sampler.mainKitLoad (kit, sampler.keepFXOnLoad.load());
}

void EditorController::loadPiece (const KitPieceInfo& piece)
{
    sampler.mainKitPieceLoad (piece, sampler.keepFXOnLoad.load());
}

void EditorController::scanPieces (const KitInfo& kit)
{
    sampler.requestKitPieceScan (kit);
}

juce::Array<KitPieceInfo> EditorController::getKitPieces() const
{
    return sampler.getKitPieces();
}

bool EditorController::isKitLoadStarting() const
{
    return sampler.kitLoadStarted.load();
}

bool EditorController::takeKitLoadStarted()
{
    // exchange reads and clears the flag in one step, so a flag raised between a read and a clear
    // is not lost.
    return sampler.kitLoadStarted.exchange (false);
}

bool EditorController::takeKitListChanged()
{
    // Reports the change once, then resets the flag until the next scan.
    return std::exchange (sampler.kitListChanged, false);
}

bool EditorController::takeKitLoaded()
{
    return sampler.kitLoaded.exchange (false);
}

bool EditorController::takeKitPiecesReady()
{
    return sampler.kitPiecesReady.exchange (false);
}

bool EditorController::keepsFXOnLoad() const
{
    return sampler.keepFXOnLoad.load();
}

void EditorController::setKeepFXOnLoad (bool keep)
{
    sampler.keepFXOnLoad.store (keep);
}

juce::OwnedArray<MidiMapInfo>& EditorController::getMidiMap()
{
    return sampler.midiMap;
}
