#pragma once

#include "DrumBrain.h"
#include "KitInfo.h"
#include "KitPieceInfo.h"
#include "MidiMapInfo.h"
#include "UserFolders.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class EditorController;

/** The kit library, the live drum list and the MIDI note map.

    Drum list protocol. The live list `drums` is exchanged, and single drums in it are
    replaced, only by the loader thread, only between suspendCallback (true) and
    suspendCallback (false) (which keeps the audio thread out), and only while holding
    `drumListLock`; every load does this through swapIn. Every other thread that walks
    the list or holds drum pointers (auditions, meters, views, state saving) takes
    `drumListLock` while it does so.
    The processor's prepareToPlay is a party too: it writes `processSpec` and resets
    every live strip while holding the processor's swap lock (which keeps swaps and
    blocks out) and then `drumListLock`; the loader reads `processSpec` and resets
    strips only under `drumListLock`, inside a swap.
    A whole-kit swap (a kit-list load or a restored state) first asks for the output to
    fade out through `kitSwapFadeCallback` (true), outside every lock, and withdraws the
    request (false) after the exchange, before processing resumes; piece loads swap
    without it. Restored states are merged: a state's load that has not started when a
    newer state is queued is dropped, so only the newest is loaded.
    Drums taken out of the list are never deleted by the loader: they move to
    `retiredDrums` and are deleted on the message thread by releaseRetiredDrums(),
    which runs by itself after each swap unless `holdRetiredDrums` is set by views
    that keep drum pointers until their next rebuild (they then call it themselves).
    Every load job raises `kitLoaded` only after the old drums were retired, so a view
    that rebuilds on it and then calls releaseRetiredDrums() frees the whole old kit.

    Effect trees. A drum's four effect trees are its own (copies, with no parent outside
    the drum) before the drum goes live: the loader gives trees (applySnapshot, a restored
    state's copies) only to drums it has just created, before swapIn. Once a drum is live,
    no thread but the message thread creates, reparents, releases or notifies its trees
    (the panels edit them, bindEffect adds listeners, releaseRetiredDrums frees them), so
    their listeners are only ever called there. Other threads only copy them, under
    `drumListLock` (state saves, makeFXSnapshot); a copy neither notifies nor reparents.
    Effect snapshots for kit and piece loads are taken on the message thread when the
    load is requested.
    Fader volume and pan are read off the message thread only through their atomic
    mirrors (`volumeMirror`, `panMirror`), never through the Values, which the views
    make refer to their own tree.

    Kit-piece scans publish a finished list into `kitPieces` under `kitPiecesLock`;
    other threads read it through getKitPieces(). Likewise findKits builds the kit list
    aside and swaps it into `kits` under `kitsLock`; readers take a copy (getKits()).

    The editor reaches the list, its lock and the loader's flags only through
    EditorController, which runs every editor write to a live drum's trees or atomics
    under `drumListLock`; a state save copies those trees under the same lock, so it may
    run on any thread. Lock order, outer first: the processor's swap lock, then
    `fxHistoryLock`, then `drumListLock`; nothing is taken while `drumListLock` is held
    but `kitPiecesLock` and `scanLock` (never together), and a write run under it by the
    editor takes no lock of the sampler or the processor. `kitsLock` is innermost: it may
    be taken under any of them, and nothing is taken while it is held. */
class Sampler : private juce::AsyncUpdater
{
public:
    /** Fills the note map, installs and loads the factory kit, scans the library. [message] */
    explicit Sampler (juce::dsp::ProcessSpec& spec);
    /** Waits for the loader's jobs, then deletes drums and map rows. [message] */
    ~Sampler() override;

    /** Makes a running load stop early without swapping anything, and waits for the
        loader's jobs to end; for the owner's destruction. [message] */
    void finishLoadsForShutdown();

    /** True once finishLoadsForShutdown began: waits on the loader should end. [any] */
    bool isClosing() const noexcept { return closing.load(); }

    /** Reads a whole kit and appends its drums and a "Master" drum to list. [message or loader] */
    void loadKit (juce::File kitFile, juce::OwnedArray<DrumBrain>& list);

    /** Rescans "Drumkits/" into kits and raises kitListChanged. [message] */
    void findKits();

    /** A copy of the kit list of the last scan. [any] */
    juce::Array<KitInfo> getKits() const;

    /** Lists the drums of one kit file, then swaps the finished list into kitPieces. [loader] */
    void getKitPieceInfo (juce::File kitFile);

    /** One sound record into drums of list; notes already loaded are skipped. [loader] */
    void addSound (juce::Array<int>& loadedNotes, juce::MemoryBlock record, juce::OwnedArray<DrumBrain>& list);

    /** Queues a whole-kit load; with keepFX every drum's effects follow its kit note. [message] returns at once. */
    void mainKitLoad (KitInfo kit, bool keepFX);

    /** Queues the load of one kit piece in place of the live drum on piece.drumNote, then
        raises kitLoaded. With keepFX that drum's effects are snapshotted now (and kept in
        fxHistory) and given to the new drum. [message] returns at once. */
    void mainKitPieceLoad (KitPieceInfo piece, bool keepFX);

    /** Queues a scan of the kit's pieces that raises kitPiecesReady when done. Requests made
        while the loader is busy are not dropped: one scan runs, of the latest kit. [message] */
    void requestKitPieceScan (KitInfo kit);

    /** A copy of the last finished kit-piece scan. [any] */
    juce::Array<KitPieceInfo> getKitPieces() const;

    /** Drums taken out of the live list and not yet deleted. [any] */
    int numRetiredDrums() const;

    /** Queues a kit load that then applies replacements, mixer and effect settings (a restored
        state). Such a load that has not started when a newer one is queued is dropped: only
        the newest is loaded. [any] returns at once. */
    void mainKitLoadWithData (KitInfo kit, juce::Array<KitPieceInfo> replacements, juce::ValueTree mixerData,
                              juce::ValueTree fxData);

    /** Holds a restored state (kept as a copy) until the load queued for it next has
        swapped it in, or a later load of a kit, a piece or another state took effect; a
        state whose kit is missing or damaged is thus held until the user loads something
        else. Call it before queueing the state's load. [any] */
    void holdRestoredState (const juce::ValueTree& state);

    /** The state held by holdRestoredState and not yet applied; invalid when there is
        none. Caller holds drumListLock. */
    juce::ValueTree getUnappliedState() const { return unappliedState; }

    /** Queues a loader job that counts as a pending load until it has ended, whatever
        path it ends on, or until it is removed from the pool unrun. [any] returns at once. */
    void queueLoad (std::function<void()> job);

    /** Blocks until no load is pending or timeoutMs has passed; true when none is.
        [message or audio] waits; on the audio thread only when rendering
        offline, never in real time. */
    bool waitForPendingLoads (int timeoutMs);

    /** Loads queued by queueLoad that have not ended yet. [any] lock-free to read. */
    std::atomic<int> pendingLoads { 0 };

    /** Loads the drum with that note and name from kitFile in place of list's drum on that note. [loader] */
    void loadKitPiece (juce::File kitFile, juce::OwnedArray<DrumBrain>& list, int note, juce::String drumName);

    /** Builds a drum from one record in place of list's drum with the same kit note. [loader] */
    void replaceSound (juce::MemoryBlock record, juce::OwnedArray<DrumBrain>& list);

    /** Re-sends every property of the drum's four effect trees and sets the power flags from them.
        [message], or [loader] for a drum that is not live yet */
    void resetFX (DrumBrain* drum);

    /** Stores the drum's effect snapshot in fxHistory, replacing one for the same note.
        [any] copies the drum's trees under drumListLock */
    void saveFXForDB (DrumBrain* drum);

    /** Gives the drum copies of the snapshot stored for its note. [message], or [loader]
        for a drum that is not live yet */
    void loadFXForDB (DrumBrain* drum);

    /** A drum's effect snapshot: copies of its four trees (each with "power" from its flag)
        and "channel"; the drum's own trees are only read. [any] caller holds drumListLock,
        or the drum is not live */
    static juce::ValueTree makeFXSnapshot (DrumBrain& drum);

    /** Deletes drums taken out of the live list. [message] */
    void releaseRetiredDrums();

    /** Guards kitPieces. */
    juce::CriticalSection kitPiecesLock;

    /** The most drums one kit file may create; further records are ignored. */
    static constexpr int maxDrumsPerKit = 128;

    /** Voices one kit load may create (the factory kit needs 1024); articulations past
        the budget still load their samples but get no voices of their own. */
    static constexpr int maxVoicesPerKit = 16384;

    /** Limits of one load (a kit with the pieces of a restored state, or one piece). Real
        kits stay far inside them (the factory kit: 23 MB inflated, 46 MB of samples, seven
        pictures of 100 x 100); a load that reaches one fails like a damaged file, except
        that pictures past the pixel budget are only left out. */
    static constexpr juce::int64 maxInflatedBytesPerLoad = (juce::int64) 1 << 30;
    static constexpr juce::int64 maxSampleBytesPerLoad = (juce::int64) 512 << 20;
    static constexpr juce::int64 maxPicturePixelsPerLoad = (juce::int64) 8 << 20;

    /** Kit files inflated so far, for tests and figures. [any] */
    std::atomic<int> kitBodiesRead { 0 };

    juce::String currentKitName;
    /** The last finished piece scan; written under kitPiecesLock, read via getKitPieces(). */
    juce::Array<KitPieceInfo> kitPieces;
    juce::Array<KitPieceInfo> replacements;
    juce::ValueTree fxHistory { "FX_HISTORY" };
    juce::ThreadPool loadPool { 1 };
    std::function<void (bool)> suspendCallback;
    /** Set by the processor: with true, fades the output out before a whole-kit swap and
        returns once it is silent, or once it gave up waiting (bounded); with false, lets
        it come back. [loader] the true call waits. */
    std::function<void (bool)> kitSwapFadeCallback;
    juce::dsp::ProcessSpec& processSpec;
    juce::OwnedArray<MidiMapInfo> midiMap;

    /** The editor's way into the engine, one per sampler. [message] */
    EditorController& getEditorController() { return *editorController; }

private:
    friend class EditorController;
    friend class GorsettAudioProcessor;
    friend struct SamplerTestAccess;

    /** The kit list of the last scan; swapped in whole under kitsLock, read via getKits(). */
    juce::Array<KitInfo> kits;
    juce::CriticalSection kitsLock;

    /** The live drum list; see the protocol above. */
    juce::OwnedArray<DrumBrain> drums;
    /** Guards the live list; see the protocol above. */
    juce::CriticalSection drumListLock;
    /** Set while views hold drum pointers until their next rebuild (EditorController). */
    std::atomic<bool> holdRetiredDrums { false };

    /** Flags the loader raises and the editor takes, through EditorController. */
    std::atomic<bool> kitLoaded { false };
    std::atomic<bool> kitPiecesReady { false };
    std::atomic<bool> kitLoadStarted { false };
    /** Written and taken on the message thread (findKits). */
    bool kitListChanged = false;
    /** The "fx" setting: whether kit and piece loads keep each drum's effects. */
    std::atomic<bool> keepFXOnLoad { true };

    /** What one load may still use; see the limits above. */
    struct LoadBudget
    {
        juce::int64 inflatedBytes = maxInflatedBytesPerLoad;
        juce::int64 sampleBytes = maxSampleBytesPerLoad;
        juce::int64 picturePixels = maxPicturePixelsPerLoad;
        int voices = maxVoicesPerKit;
        bool exceeded = false;
    };

    void runKitLoadJob (KitInfo kit, bool keepFX, juce::ValueTree snapshots, juce::uint32 restoreAtRequest);
    void runKitLoadWithDataJob (KitInfo kit, juce::Array<KitPieceInfo> pieces, juce::ValueTree mixerData,
                                juce::ValueTree fxData, juce::uint32 restoreAtRequest);
    void runKitPieceLoadJob (KitPieceInfo piece, juce::ValueTree snapshot, juce::uint32 restoreAtRequest);
    /** The restore count as a load request sees it. [any] */
    juce::uint32 restoresSoFar() const;
    /** A load requested when the restore count was restoreAtRequest has taken effect: the
        held state goes unless a newer state was restored since. Caller holds drumListLock. */
    void settleRestoredState (juce::uint32 restoreAtRequest);
    /** Puts entry in place of list's entry on the same note, or appends it. */
    static void recordReplacement (juce::Array<KitPieceInfo>& list, const KitPieceInfo& entry);
    void runKitPieceScanJob();
    /** A kit file inflated within the budget; empty when it is missing, no regular file,
        damaged at the start or over budget. [message or loader] */
    juce::MemoryBlock readKitBody (const juce::File& kitFile, LoadBudget& budget);
    /** Reads a kit body into list (drums, then "Master") without publishing its name; false
        when it is no kit or over budget (list then gains only "Master"). [message or loader] */
    bool readKit (const juce::MemoryBlock& body, juce::OwnedArray<DrumBrain>& list, juce::String& kitName,
                  LoadBudget& budget);
    void addSoundFrom (juce::MemoryInputStream& record, juce::Array<int>& loadedNotes,
                       juce::OwnedArray<DrumBrain>& list, LoadBudget& budget);
    /** Loads pieces in place of list's drums: one entry per note (the last one given, at
        the place of the first), every kit file inflated once (openBody serves openFile and
        is released once used). whileSwapped runs under drumListLock for every entry found,
        with the swap of its drum when it replaced one; beforeSwap runs on each new drum
        before it goes in. Returns the entries found, in order, as the replacement list
        records them. [loader] */
    juce::Array<KitPieceInfo> loadPieces (const juce::Array<KitPieceInfo>& pieces, juce::OwnedArray<DrumBrain>& list,
                                          LoadBudget& budget, const juce::File& openFile, juce::MemoryBlock* openBody,
                                          std::function<void (const KitPieceInfo&)> whileSwapped,
                                          const std::function<void (DrumBrain&)>& beforeSwap = {});
    /** Builds a drum from one record (all its sounds and voices), runs beforeSwap on it
        while it is not live, and swaps it in for list's drum on its first note; false when
        there is none or the budget ran out. [loader] */
    bool replaceSoundFrom (juce::MemoryInputStream& record, juce::OwnedArray<DrumBrain>& list, LoadBudget& budget,
                           const std::function<void()>& whileSwapped,
                           const std::function<void (DrumBrain&)>& beforeSwap = {});
    /** The drum a piece on this note replaces: the first with that note, never the
        trailing "Master". Caller holds drumListLock or is the loader. */
    static DrumBrain* findPieceTarget (const juce::OwnedArray<DrumBrain>& list, int note);
    void storeInHistory (const juce::ValueTree& snapshot);
    /** Resets the strips of drums that are not live yet for the processor's rate and block
        size (when it is prepared, if onlyWhenPrepared), and returns the processSpec used. [loader] */
    juce::dsp::ProcessSpec prepareNewDrums (juce::OwnedArray<DrumBrain>& fresh, bool onlyWhenPrepared = false);
    /** Resets the list's strips again when the processor was prepared with another rate or
        block size since prepareNewDrums. [loader, audio suspended] holds drumListLock */
    void prepareAgainIfChanged (juce::OwnedArray<DrumBrain>& list, const juce::dsp::ProcessSpec& used);
    enum class SwapKind
    {
        wholeKit, // the output fades out first, and kitLoaded rises
        onePiece
    };
    /** The one way drums go live: for a whole kit fades the output out, suspends
        processing, and under drumListLock prepares newDrums again if the processor's spec
        changed since used, then runs exchange, which puts them in place and retires what
        they replace. Then, for a whole kit, raises kitLoaded and ends the fade; resumes
        processing and has the retired drums released on the message thread. [loader] */
    void swapIn (juce::OwnedArray<DrumBrain>& newDrums, const juce::dsp::ProcessSpec& used, SwapKind kind,
                 const std::function<void()>& exchange);
    /** Exchanges the live list with newList (processing suspended by the caller). [loader] */
    void exchangeLiveList (juce::OwnedArray<DrumBrain>& newList);
    /** Gives the drum copies of the snapshot's trees and its output. [message], or [loader]
        for a drum that is not live yet */
    void applySnapshot (DrumBrain& drum, const juce::ValueTree& snapshot);
    /** Reads one articulation's samples into drum and gives it voices from voices. [loader] */
    void addArticulation (DrumBrain& drum, const juce::String& name, int note, juce::MemoryInputStream& in,
                          LoadBudget& budget, int& voices);
    void retire (DrumBrain* drum);
    void suspend (bool shouldSuspend);
    void handleAsyncUpdate() override;
    void endPendingLoad();

    juce::OwnedArray<DrumBrain> retiredDrums;
    /** The state held by holdRestoredState, and how many were held so far; both guarded
        by drumListLock. */
    juce::ValueTree unappliedState;
    juce::uint32 restoreCount = 0;

    /** Loads queued by mainKitLoadWithData so far; one that finds a newer number when it
        starts is dropped. */
    std::atomic<juce::uint32> restoreLoadsQueued { 0 };

    /** Set when the sampler is being destroyed: running loads stop early and swap nothing. */
    std::atomic<bool> closing { false };
    juce::CriticalSection fxHistoryLock;
    std::mutex pendingLoadsMutex;
    std::condition_variable pendingLoadsDone;

    juce::CriticalSection scanLock;
    KitInfo pendingScan;
    bool scanQueued = false;

    std::unique_ptr<EditorController> editorController;

    JUCE_DECLARE_NON_COPYABLE (Sampler)
};
