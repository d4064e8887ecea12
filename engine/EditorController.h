// The one way the editor reaches the engine.
#pragma once

#include "KitInfo.h"
#include "KitPieceInfo.h"
#include "MidiMapInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class Sampler;
class DrumBrain;

/** Everything the editor needs from the sampler: the drums as the views see them, kit
    and piece loads and scans, the loader's flags, the retired-drum hold, the note map,
    auditions, and the writes of panel and mixer controls to a drum's trees and atomics.

    It takes the drum list's lock itself and checks that a drum is still loaded before
    touching it; views keep a DrumRef (or a name), never a drum pointer they could
    follow. Every write a view makes to a live drum's trees or atomics, and to the
    "FaderData" its volume and pan refer to, runs under the drum list's lock, which a
    state save holds while it copies them (lock order: see Sampler). A write run through
    it must take no lock of the sampler or the processor. One per sampler. */
class EditorController
{
public:
    /** Names one drum of the live list without holding it: compared with the live drums,
        never followed. Empty when it names none. Its members: [any] */
    class DrumRef
    {
    public:
        DrumRef() = default;
        bool isEmpty() const noexcept { return drum == nullptr; }
        bool operator== (const DrumRef& other) const noexcept { return drum == other.drum; }
        bool operator!= (const DrumRef& other) const noexcept { return drum != other.drum; }

    private:
        friend class EditorController;
        explicit DrumRef (const DrumBrain* d) : drum (d) {}
        const DrumBrain* drum = nullptr;
    };

    /** A write to a drum's trees or atomics; see writeToDrum. */
    using Write = std::function<void()>;
    /** Runs a write under the drum list's lock while its drum is live; returns whether
        it ran (the type of the editor's panel write gates). */
    using Gate = std::function<bool (const Write&)>;

    /** Made by the sampler, which owns it. [message] */
    explicit EditorController (Sampler& sampler);

    //==============================================================================
    // Views and the drums they show

    /** A main view opened: retired drums are then held until the views release them
        (releaseRetiredDrums) or the last view closes. [message] */
    void viewOpened();
    /** A main view closed; the last one lets retired drums go, and frees those waiting. [message] */
    void viewClosed();
    /** Main views open now. [message] */
    int numOpenViews() const noexcept { return openViews; }

    /** Deletes drums the loader took out of the live list; call once no view holds a
        DrumRef of the old list it would still act on. [message] */
    void releaseRetiredDrums();

    /** "MainTree": one node per live drum in list order, made by makeNode under the
        list's lock; every drum's volume and pan then refer to its node's "FaderData"
        ("faderVol", "faderPan"). [message] */
    juce::ValueTree makeMainTree (const std::function<juce::ValueTree (DrumBrain&)>& makeNode);

    /** The first live drum with that name; empty when there is none. [message] */
    DrumRef findDrum (const juce::String& name);

    /** True while the drum is in the live list. [message] */
    bool isLive (const DrumRef& drum);

    /** Runs fn on the drum under the list's lock while it is live; false when it is not. [message] */
    bool withDrum (const DrumRef& drum, const std::function<void (DrumBrain&)>& fn);

    /** Runs fn on the first live drum with that name under the list's lock; returns it
        (empty, fn not run, when there is none). [message] */
    DrumRef withDrumNamed (const juce::String& name, const std::function<void (DrumBrain&)>& fn);

    /** Runs write under the list's lock while the drum is live; returns whether it ran. [message] */
    bool writeToDrum (const DrumRef& drum, const Write& write);

    /** A gate that runs writes through writeToDrum for that drum. [message] */
    Gate gateFor (const DrumRef& drum);

    /** A gate that runs writes under the list's lock whatever is loaded (for trees of the
        view that live drums refer to, such as "FaderData"); always true. [message] */
    Gate lockedGate();

    /** Binds the effect of one kind ("EQ", "COMP", "VERB", "DYN") of a live drum: under the
        list's lock runs bind with the effect's tree (and, for "EQ", the rate its filters
        are designed at; 0 for the others), then makes the processor follow that tree. False (nothing run) when the drum is not
        live or the kind unknown. [message] */
    bool bindEffect (const DrumRef& drum, const juce::String& kind,
                     const std::function<void (juce::ValueTree tree, double sampleRate)>& bind);

    /** Whether the effect of that kind is switched on in the drum's strip; false when the
        drum is not live or the kind unknown. [message] */
    bool isEffectOn (const DrumRef& drum, const juce::String& kind);

    /** Switches the effect of that kind in the drum's strip while the drum is live;
        returns whether it did. [message] */
    bool setEffectOn (const DrumRef& drum, const juce::String& kind, bool on);

    /** Plays a kit note (through the note map) on every live drum. [message] */
    void audition (int note, float velocity);

    //==============================================================================
    // Kits, pieces and the loader's flags

    /** The scanned kit library. [message] */
    juce::Array<KitInfo> getKits() const;
    /** Scans "Drumkits/" again; the kit list then reports a change (takeKitListChanged). [message] */
    void rescanKits();
    /** Queues a whole-kit load, keeping effects as the "fx" setting says. [message] returns at once. */
    void loadKit (const KitInfo& kit);
    /** Queues the swap of one piece into the loaded kit, keeping effects as the "fx"
        setting says. [message] returns at once. */
    void loadPiece (const KitPieceInfo& piece);
    /** Queues a scan of a kit's pieces; takeKitPiecesReady reports it. [message] returns at once. */
    void scanPieces (const KitInfo& kit);
    /** The last finished piece scan. [message] */
    juce::Array<KitPieceInfo> getKitPieces() const;

    /** A whole-kit load is under way (without taking the flag). [message] */
    bool isKitLoadStarting() const;
    /** Takes the flag raised when a whole-kit load or a restored state began. [message] */
    bool takeKitLoadStarted();
    /** Takes the flag raised when the kit list was scanned again. [message] */
    bool takeKitListChanged();
    /** Takes the flag raised after a load swapped drums in and retired the old ones. [message] */
    bool takeKitLoaded();
    /** Takes the flag raised when a piece scan finished. [message] */
    bool takeKitPiecesReady();

    /** The "fx" setting: kit and piece loads keep each drum's effects. [any] */
    bool keepsFXOnLoad() const;
    /** Sets the "fx" setting. [message] */
    void setKeepFXOnLoad (bool keep);

    //==============================================================================
    /** The note map, row per incoming note; its rows' values are atomics. [message] */
    juce::OwnedArray<MidiMapInfo>& getMidiMap();

private:
    /** True when drum is in the live list. Caller holds the list's lock. [message] */
    bool contains (const DrumRef& drum) const;

    Sampler& sampler;
    int openViews = 0;

    JUCE_DECLARE_NON_COPYABLE (EditorController)
};
