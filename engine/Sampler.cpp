#include "Sampler.h"
#include "EditorController.h"
#include "KitFile.h"
#include "RegularFile.h"
#include "StateValues.h"

#include <algorithm>
#include <memory>
#include <vector>

Sampler::Sampler (juce::dsp::ProcessSpec& spec)
    : processSpec (spec), editorController (std::make_unique<EditorController> (*this))
{
    for (int i = 0; i < 127; ++i)
        midiMap.add (new MidiMapInfo (i, i, "---"));

    const juce::File factoryKit (getDrumkitsFolder() + KitFile::factoryKitFileName);
    KitFile::removeStaleTemporaryFiles (factoryKit.getParentDirectory());
    if (! factoryKit.exists())
        KitFile::installFactoryKit (factoryKit);

    loadKit (factoryKit, drums);
    findKits();
}

Sampler::~Sampler()
{
    finishLoadsForShutdown();
    cancelPendingUpdate();
    retiredDrums.clear (true);
    drums.clear (true);
    midiMap.clear (true);
}

void Sampler::finishLoadsForShutdown()
{
    closing.store (true);
    loadPool.removeAllJobs (true, -1);
}

void Sampler::loadKit (juce::File kitFile, juce::OwnedArray<DrumBrain>& list)
{
    if (! kitFile.existsAsFile())
        return;

    {
        const juce::ScopedLock sl (drumListLock);
        replacements.clear();
    }

    LoadBudget budget;
    juce::String kitName;
    if (readKit (readKitBody (kitFile, budget), list, kitName, budget))
    {
        const juce::ScopedLock sl (drumListLock);
        currentKitName = kitName;
    }
}

juce::MemoryBlock Sampler::readKitBody (const juce::File& kitFile, LoadBudget& budget)
{
    juce::MemoryBlock raw;
    if (! RegularFile::readWhole (kitFile, KitFile::maxFileBytes, raw))
        return {};

    ++kitBodiesRead;
    bool tooLarge = false;
    const auto limit = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) KitStream::maxKitBodyBytes, budget.inflatedBytes);
    auto body = KitStream::inflate (raw.getData(), raw.getSize(), limit, &tooLarge);
    budget.inflatedBytes -= tooLarge ? (juce::int64) limit : (juce::int64) body.getSize();
    if (tooLarge)
        budget.exceeded = true;
    return body;
}

bool Sampler::readKit (const juce::MemoryBlock& body, juce::OwnedArray<DrumBrain>& list, juce::String& kitName,
                       LoadBudget& budget)
{
    juce::MemoryInputStream in (body, false);
    const int firstNew = list.size();

    bool isKit = ! budget.exceeded && KitFile::readHeader (in, &kitName);
    if (isKit)
    {
        const int recordCount = KitStream::readInt (in);
        juce::Array<int> loadedNotes;

        for (int r = 0; r < recordCount && ! budget.exceeded && ! closing.load(); ++r)
        {
            const bool exhausted = KitStream::remaining (in) <= 0;
            const int recordSize = KitStream::readInt (in);
            const auto contentStart = in.getPosition();

            if (list.size() - firstNew < maxDrumsPerKit)
            {
                // The record is read where it lies in the body, never copied.
                const auto size = (size_t) juce::jlimit ((juce::int64) 0, KitStream::remaining (in), (juce::int64) recordSize);
                juce::MemoryInputStream record (static_cast<const char*> (body.getData()) + contentStart, size, false);
                addSoundFrom (record, loadedNotes, list, budget);
            }

            // Frames never move backwards; past the end every record is the same empty one.
            in.setPosition (contentStart + juce::jmax (0, recordSize));
            if (exhausted)
                break;
        }

        // Over budget is damage: nothing of this file is kept.
        if (budget.exceeded || closing.load())
        {
            isKit = false;
            list.removeRange (firstNew, list.size() - firstNew, true);
        }
    }

    list.add (new DrumBrain (midiMap, "Master", "Master", juce::Image(), -1));
    return isKit;
}

void Sampler::addSound (juce::Array<int>& loadedNotes, juce::MemoryBlock record, juce::OwnedArray<DrumBrain>& list)
{
    juce::MemoryInputStream in (record, false);
    LoadBudget budget;
    addSoundFrom (in, loadedNotes, list, budget);
}

void Sampler::addSoundFrom (juce::MemoryInputStream& in, juce::Array<int>& loadedNotes,
                            juce::OwnedArray<DrumBrain>& list, LoadBudget& budget)
{
    DrumBrain* drum = nullptr;

    KitFile::forEachArticulation (in, budget.picturePixels,
                                  [&] (int index, const KitFile::ArticulationHead& head, juce::MemoryInputStream& stream)
    {
        // The first record with a note wins; the rest of a repeating record is dropped.
        if (loadedNotes.contains (head.note))
            return false;
        loadedNotes.add (head.note);

        if (index == 0)
            drum = list.add (new DrumBrain (midiMap, head.name, head.kitName, head.picture, head.note));

        if (juce::isPositiveAndBelow (head.note, juce::jmin (127, midiMap.size())))
            midiMap.getUnchecked (head.note)->drumName = head.name;

        addArticulation (*drum, head.name, head.note, stream, budget, budget.voices);
        return ! budget.exceeded;
    });
}

void Sampler::addArticulation (DrumBrain& drum, const juce::String& name, int note, juce::MemoryInputStream& in,
                               LoadBudget& budget, int& voices)
{
    const int sampleCount = KitStream::readInt (in);
    auto* sound = new SamplerSoundEX (midiMap, name, sampleCount, in, note, &budget.sampleBytes);
    if (sound->exceededBudget)
        budget.exceeded = true;
    drum.reserveForSampleCount (sound->sampleBuffers.size());
    drum.addSound (sound);

    if (name.isNotEmpty())
        drum.articulations.setProperty (name, note, nullptr);

    const int voiceCount = juce::jmin (sampleCount == 6 ? 128 : 32, voices);
    voices -= voiceCount;
    for (int v = 0; v < voiceCount; ++v)
        drum.addVoice (new SamplerVoiceEX());
}

void Sampler::findKits()
{
    // Built aside and swapped in whole: a state restored on a host's thread reads the list meanwhile.
    auto found = KitFile::scanLibrary (juce::File (getDrumkitsFolder()));
    {
        const juce::ScopedLock sl (kitsLock);
        kits.swapWith (found);
    }
    kitListChanged = true;
}

juce::Array<KitInfo> Sampler::getKits() const
{
    const juce::ScopedLock sl (kitsLock);
    return kits;
}

void Sampler::getKitPieceInfo (juce::File kitFile)
{
    // Built aside and swapped in whole: a reader never sees a list being filled.
    juce::Array<KitPieceInfo> found;
    if (kitFile.existsAsFile())
    {
        LoadBudget budget;
        found = KitFile::listPieces (readKitBody (kitFile, budget), kitFile);
    }

    const juce::ScopedLock sl (kitPiecesLock);
    kitPieces.swapWith (found);
}

juce::Array<KitPieceInfo> Sampler::getKitPieces() const
{
    const juce::ScopedLock sl (kitPiecesLock);
    return kitPieces;
}

void Sampler::requestKitPieceScan (KitInfo kit)
{
    {
        const juce::ScopedLock sl (scanLock);
        pendingScan = kit;
        if (scanQueued)
            return; // the queued scan will take this kit when it starts
        scanQueued = true;
    }
    loadPool.addJob ([this] { runKitPieceScanJob(); });
}

void Sampler::runKitPieceScanJob()
{
    KitInfo kit;
    {
        const juce::ScopedLock sl (scanLock);
        kit = pendingScan;
        scanQueued = false;
    }

    getKitPieceInfo (kit.file);

    {
        // A newer request arrived meanwhile: its scan reports, this one's list is stale.
        const juce::ScopedLock sl (scanLock);
        if (scanQueued)
            return;
    }
    kitPiecesReady.store (true);
}

//==============================================================================
// Background loads and drum swaps

void Sampler::suspend (bool shouldSuspend)
{
    if (suspendCallback)
        suspendCallback (shouldSuspend);
}

void Sampler::retire (DrumBrain* drum)
{
    if (drum != nullptr)
        retiredDrums.add (drum);
}

void Sampler::releaseRetiredDrums()
{
    juce::OwnedArray<DrumBrain> doomed;
    {
        const juce::ScopedLock sl (drumListLock);
        doomed.swapWith (retiredDrums);
    }
    doomed.clear (true);
}

int Sampler::numRetiredDrums() const
{
    const juce::ScopedLock sl (drumListLock);
    return retiredDrums.size();
}

void Sampler::handleAsyncUpdate()
{
    if (! holdRetiredDrums.load())
        releaseRetiredDrums();
}

juce::dsp::ProcessSpec Sampler::prepareNewDrums (juce::OwnedArray<DrumBrain>& fresh, bool onlyWhenPrepared)
{
    juce::dsp::ProcessSpec spec;
    {
        const juce::ScopedLock sl (drumListLock); // prepareToPlay writes processSpec under it
        spec = processSpec;
    }
    if (spec.sampleRate > 0.0 || ! onlyWhenPrepared)
        for (auto* drum : fresh)
            drum->channelStrip.reset (spec);
    return spec;
}

void Sampler::prepareAgainIfChanged (juce::OwnedArray<DrumBrain>& list, const juce::dsp::ProcessSpec& used)
{
    // The processor was prepared again while the new drums were being set up.
    if ((processSpec.sampleRate != used.sampleRate || processSpec.maximumBlockSize != used.maximumBlockSize
            || processSpec.numChannels != used.numChannels))
        for (auto* drum : list)
            drum->channelStrip.reset (processSpec);
}

void Sampler::swapIn (juce::OwnedArray<DrumBrain>& newDrums, const juce::dsp::ProcessSpec& used, SwapKind kind,
                      const std::function<void()>& exchange)
{
    // The old kit's voices and tails fade out while the audio thread still runs; no lock is
    // held meanwhile. Ended before the resume, so the first block after it ramps back up.
    const bool wholeKit = kind == SwapKind::wholeKit;
    if (wholeKit && kitSwapFadeCallback)
        kitSwapFadeCallback (true);
    suspend (true);
    {
        const juce::ScopedLock sl (drumListLock);
        prepareAgainIfChanged (newDrums, used);
        exchange();
    }
    if (wholeKit)
    {
        kitLoaded.store (true);
        if (kitSwapFadeCallback)
            kitSwapFadeCallback (false);
    }
    suspend (false);
    triggerAsyncUpdate();
}

void Sampler::exchangeLiveList (juce::OwnedArray<DrumBrain>& newList)
{
    const juce::ScopedLock sl (drumListLock);
    drums.swapWith (newList);
}

juce::ValueTree Sampler::makeFXSnapshot (DrumBrain& drum)
{
    auto& strip = drum.channelStrip;
    juce::ValueTree snapshot { juce::Identifier (juce::String (drum.note)) };

    auto add = [&snapshot] (const juce::ValueTree& live, bool power, const char* type)
    {
        if (live.isValid())
        {
            // The flag goes into the copy: the live tree is only read.
            auto copy = live.createCopy();
            copy.setProperty ("power", power, nullptr);
            snapshot.appendChild (copy, nullptr);
        }
        else
        {
            // Keep the four positions even when a drum has no tree for an effect.
            snapshot.appendChild (juce::ValueTree (type), nullptr);
        }
    };
    add (strip.compProcessor.tree, strip.compProcessor.power.load(), "CompressorData");
    add (strip.eqProcessor.tree, strip.eqProcessor.power.load(), "EQData");
    add (strip.verbProcessor.tree, strip.verbProcessor.power.load(), "ReverbData");
    add (strip.dynProcessor.tree, strip.dynProcessor.power.load(), "dynamicsData");
    snapshot.setProperty ("channel", strip.outputChannel.load(), nullptr);
    return snapshot;
}

void Sampler::resetFX (DrumBrain* drum)
{
    if (drum == nullptr)
        return;
    auto& strip = drum->channelStrip;

    auto sendAll = [] (juce::ValueTree::Listener& handler, juce::ValueTree tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
            handler.valueTreePropertyChanged (tree, tree.getPropertyName (i));
    };
    for (auto band : strip.eqProcessor.tree)
        sendAll (strip.eqProcessor, band);
    sendAll (strip.compProcessor, strip.compProcessor.tree);
    sendAll (strip.verbProcessor, strip.verbProcessor.tree);
    sendAll (strip.dynProcessor, strip.dynProcessor.tree);

    strip.eqProcessor.power = StateValues::asBool (strip.eqProcessor.tree["power"]);
    strip.compProcessor.power = StateValues::asBool (strip.compProcessor.tree["power"]);
    strip.verbProcessor.power = StateValues::asBool (strip.verbProcessor.tree["power"]);
    strip.dynProcessor.power = StateValues::asBool (strip.dynProcessor.tree["power"]);
}

void Sampler::applySnapshot (DrumBrain& drum, const juce::ValueTree& snapshot)
{
    auto& strip = drum.channelStrip;
    strip.compProcessor.tree = snapshot.getChild (0).createCopy();
    strip.eqProcessor.tree = snapshot.getChild (1).createCopy();
    strip.verbProcessor.tree = snapshot.getChild (2).createCopy();
    strip.dynProcessor.tree = snapshot.getChild (3).createCopy();
    strip.outputChannel = (int) snapshot["channel"];
    resetFX (&drum);
}

void Sampler::saveFXForDB (DrumBrain* drum)
{
    if (drum == nullptr)
        return;
    juce::ValueTree snapshot;
    {
        const juce::ScopedLock sl (drumListLock);
        snapshot = makeFXSnapshot (*drum);
    }

    storeInHistory (snapshot);
}

void Sampler::storeInHistory (const juce::ValueTree& snapshot)
{
    const juce::ScopedLock sl (fxHistoryLock);
    auto existing = fxHistory.getChildWithName (snapshot.getType());
    if (existing.isValid())
        existing.copyPropertiesAndChildrenFrom (snapshot, nullptr);
    else
        fxHistory.appendChild (snapshot.createCopy(), nullptr);
}

void Sampler::loadFXForDB (DrumBrain* drum)
{
    if (drum == nullptr)
        return;
    juce::ValueTree snapshot;
    {
        const juce::ScopedLock sl (fxHistoryLock);
        for (auto child : fxHistory)
            if (child.getType().toString().getIntValue() == drum->note)
                snapshot = child.createCopy();
    }
    if (snapshot.isValid())
    {
        const juce::ScopedLock sl (drumListLock);
        applySnapshot (*drum, snapshot);
    }
}

void Sampler::mainKitLoad (KitInfo kit, bool keepFX)
{
    // The snapshots are taken here, on the thread that edits the effect trees, so the
    // loader never reads a tree while a panel writes it.
    juce::ValueTree snapshots;
    if (keepFX)
    {
        const juce::ScopedLock fx (fxHistoryLock);
        fxHistory.removeAllChildren (nullptr);
        {
            const juce::ScopedLock sl (drumListLock);
            for (auto* drum : drums)
                fxHistory.appendChild (makeFXSnapshot (*drum), nullptr);
        }
        snapshots = fxHistory.createCopy();
    }

    const auto restores = restoresSoFar();
    queueLoad ([this, kit, keepFX, snapshots, restores] { runKitLoadJob (kit, keepFX, snapshots, restores); });
}

void Sampler::runKitLoadJob (KitInfo kit, bool keepFX, juce::ValueTree snapshots, juce::uint32 restoreAtRequest)
{
    // A vanished file keeps the current drums rather than silencing the instrument.
    if (! kit.file.existsAsFile())
    {
        kitLoaded.store (true);
        return;
    }

    juce::OwnedArray<DrumBrain> fresh;
    juce::String kitName;
    {
        LoadBudget budget;
        readKit (readKitBody (kit.file, budget), fresh, kitName, budget);
    }

    // So does a damaged one (no kit, nothing inflated, no record, over budget): only
    // "Master" came out. The new list was never live, so it is freed right here.
    if (fresh.size() <= 1 || closing.load())
    {
        kitLoaded.store (true);
        return;
    }

    // The new drums are not live yet: they are prepared and given their settings here, so the
    // audio is held only for the exchange.
    const auto spec = prepareNewDrums (fresh);
    if (keepFX)
        for (auto snapshot : snapshots)
        {
            const int note = snapshot.getType().toString().getIntValue();
            for (auto* drum : fresh)
                if (drum->note == note)
                {
                    applySnapshot (*drum, snapshot);
                    break;
                }
        }

    swapIn (fresh, spec, SwapKind::wholeKit, [&]
    {
        // Readers on other threads (state saving, views) see the list and its settings whole.
        exchangeLiveList (fresh);
        currentKitName = kitName;
        replacements.clear();
        settleRestoredState (restoreAtRequest);

        while (! fresh.isEmpty())
            retire (fresh.removeAndReturn (fresh.size() - 1));
    });
}

void Sampler::mainKitLoadWithData (KitInfo kit, juce::Array<KitPieceInfo> pieces, juce::ValueTree mixerData,
                                   juce::ValueTree fxData)
{
    const auto restores = restoresSoFar();
    const auto queued = ++restoreLoadsQueued;
    queueLoad ([this, kit, pieces, mixerData, fxData, restores, queued]
               {
                   // A host stepping through states queues them faster than they load: one
                   // overtaken before it started is never loaded, so the newest comes next.
                   if (restoreLoadsQueued.load() != queued)
                       return;
                   runKitLoadWithDataJob (kit, pieces, mixerData, fxData, restores); });
}

void Sampler::runKitLoadWithDataJob (KitInfo kit, juce::Array<KitPieceInfo> pieces, juce::ValueTree mixerData,
                                     juce::ValueTree fxData, juce::uint32 restoreAtRequest)
{
    if (! kit.file.existsAsFile())
    {
        kitLoaded.store (true);
        return;
    }

    juce::OwnedArray<DrumBrain> fresh;
    juce::String kitName;
    juce::Array<KitPieceInfo> freshReplacements;
    {
        LoadBudget budget;
        auto body = readKitBody (kit.file, budget);
        const bool isKit = readKit (body, fresh, kitName, budget);

        // A damaged kit, or one over budget, keeps the current drums, as a missing one does.
        if (! isKit || fresh.size() <= 1 || closing.load())
        {
            kitLoaded.store (true);
            return;
        }

        freshReplacements = loadPieces (pieces, fresh, budget, kit.file, &body, nullptr);
    }
    if (closing.load())
        return;

    // Prepared and set up before the swap, as in runKitLoadJob.
    const auto spec = prepareNewDrums (fresh);
    {
        for (int i = 0; i < juce::jmin (mixerData.getNumChildren(), fresh.size()); ++i)
        {
            const auto child = mixerData.getChild (i);
            auto* drum = fresh.getUnchecked (i);
            auto& strip = drum->channelStrip;
            // The fader's range; -100 dB and below is silence.
            drum->volume = (double) juce::jlimit (-100.0f, 12.0f, StateValues::asFloat (child["faderVol"], 0.0f));
            drum->volumeMirror.refresh();
            strip.pan = (double) juce::jlimit (-100.0f, 100.0f, StateValues::asFloat (child["faderPan"], 0.0f));
            strip.panMirror.refresh();
            strip.width = juce::jlimit (0.0f, 200.0f, StateValues::asFloat (child["width"], 100.0f));
            strip.solo = StateValues::asBool (child["solo"]);
            strip.mute = StateValues::asBool (child["mute"]);
            strip.outputChannel = StateValues::asInt (child["channel"], 0);
        }

        for (int i = 0; i < juce::jmin (fxData.getNumChildren(), fresh.size()); ++i)
        {
            const auto child = fxData.getChild (i);
            auto& strip = fresh.getUnchecked (i)->channelStrip;
            // Copies: the drum's trees must not stay children of the job's state, which the
            // loader frees with the job, notifying the listeners of its children.
            strip.compProcessor.tree = child.getChildWithName ("CompressorData").createCopy();
            strip.eqProcessor.tree = child.getChildWithName ("EQData").createCopy();
            strip.verbProcessor.tree = child.getChildWithName ("ReverbData").createCopy();
            strip.dynProcessor.tree = child.getChildWithName ("dynamicsData").createCopy();
            resetFX (fresh.getUnchecked (i));
        }
    }

    swapIn (fresh, spec, SwapKind::wholeKit, [&]
    {
        // Readers on other threads see the list and its settings whole.
        exchangeLiveList (fresh);
        currentKitName = kitName;
        replacements.swapWith (freshReplacements);
        settleRestoredState (restoreAtRequest);

        while (! fresh.isEmpty())
            retire (fresh.removeAndReturn (fresh.size() - 1));
    });
}

DrumBrain* Sampler::findPieceTarget (const juce::OwnedArray<DrumBrain>& list, int note)
{
    // The trailing "Master" is the master strip, never a piece's place.
    int count = list.size();
    if (count > 0 && list.getUnchecked (count - 1)->name == "Master")
        --count;
    for (int i = 0; i < count; ++i)
        if (list.getUnchecked (i)->note == note)
            return list.getUnchecked (i);
    return nullptr;
}

void Sampler::mainKitPieceLoad (KitPieceInfo piece, bool keepFX)
{
    // Taken here, on the thread that edits the effect trees: the loader never touches
    // the replaced drum's trees, only this copy and the new drum's.
    juce::ValueTree snapshot;
    if (keepFX)
    {
        {
            const juce::ScopedLock sl (drumListLock);
            if (auto* drum = findPieceTarget (drums, piece.drumNote))
                snapshot = makeFXSnapshot (*drum);
        }
        if (snapshot.isValid())
            storeInHistory (snapshot);
    }

    const auto restores = restoresSoFar();
    queueLoad ([this, piece, snapshot, restores] { runKitPieceLoadJob (piece, snapshot, restores); });
}

void Sampler::runKitPieceLoadJob (KitPieceInfo piece, juce::ValueTree snapshot, juce::uint32 restoreAtRequest)
{
    // Only a drum this job created gets the settings, before it goes live (see the class comment).
    LoadBudget budget;
    loadPieces (
        { piece }, drums, budget, {}, nullptr,
        [this, restoreAtRequest] (const KitPieceInfo& entry)
        {
            recordReplacement (replacements, entry);
            settleRestoredState (restoreAtRequest);
        },
        [this, &snapshot] (DrumBrain& fresh)
        {
            if (snapshot.isValid())
                applySnapshot (fresh, snapshot);
        });

    // replaceSound has retired the old drum by now.
    kitLoaded.store (true);
}

void Sampler::loadKitPiece (juce::File kitFile, juce::OwnedArray<DrumBrain>& list, int note, juce::String drumName)
{
    LoadBudget budget;
    loadPieces ({ { drumName, kitFile, note } }, list, budget, {}, nullptr,
                [this] (const KitPieceInfo& entry) { recordReplacement (replacements, entry); });
}

void Sampler::recordReplacement (juce::Array<KitPieceInfo>& list, const KitPieceInfo& entry)
{
    for (auto& existing : list)
        if (existing.drumNote == entry.drumNote)
        {
            existing = entry;
            return;
        }
    list.add (entry);
}

void Sampler::holdRestoredState (const juce::ValueTree& state)
{
    const auto copy = state.createCopy();
    const juce::ScopedLock sl (drumListLock);
    unappliedState = copy;
    ++restoreCount;
}

juce::uint32 Sampler::restoresSoFar() const
{
    const juce::ScopedLock sl (drumListLock);
    return restoreCount;
}

void Sampler::settleRestoredState (juce::uint32 restoreAtRequest)
{
    if (restoreCount == restoreAtRequest)
        unappliedState = {};
}

juce::Array<KitPieceInfo> Sampler::loadPieces (const juce::Array<KitPieceInfo>& pieces, juce::OwnedArray<DrumBrain>& list,
                                               LoadBudget& budget, const juce::File& openFile, juce::MemoryBlock* openBody,
                                               std::function<void (const KitPieceInfo&)> whileSwapped,
                                               const std::function<void (DrumBrain&)>& beforeSwap)
{
    // Only one entry per note can survive: the last one, in the place of the first.
    struct Wanted
    {
        KitPieceInfo piece;
        bool looked = false, found = false;
    };
    std::vector<Wanted> wanted;
    for (const auto& piece : pieces)
    {
        auto same = std::find_if (wanted.begin(), wanted.end(), [&] (const Wanted& w) { return w.piece.drumNote == piece.drumNote; });
        if (same != wanted.end())
            same->piece = piece;
        else
            wanted.push_back ({ piece });
    }

    // Every kit file is read once, the open one first, so its body can go before others come in.
    juce::Array<juce::File> files;
    if (openBody != nullptr && std::any_of (wanted.begin(), wanted.end(), [&] (const Wanted& w) { return w.piece.kitFile == openFile; }))
        files.add (openFile);
    for (const auto& w : wanted)
        files.addIfNotAlreadyThere (w.piece.kitFile);
    if (openBody != nullptr && ! files.contains (openFile))
        openBody->reset();

    for (const auto& file : files)
    {
        if (budget.exceeded || closing.load())
            break;
        const bool useOpen = openBody != nullptr && file == openFile;
        if (! useOpen && ! file.existsAsFile())
            continue;

        juce::MemoryBlock ownBody;
        if (! useOpen)
            ownBody = readKitBody (file, budget);
        const auto& body = useOpen ? *openBody : ownBody;

        juce::MemoryInputStream in (body, false);
        if (KitFile::readHeader (in))
        {
            int left = (int) std::count_if (wanted.begin(), wanted.end(), [&] (const Wanted& w) { return w.piece.kitFile == file; });

            KitFile::forEachRecord (in, [&] (const KitFile::RecordFrame& frame)
            {
                if (! frame.readable)
                    return true;
                for (auto& w : wanted)
                {
                    if (w.looked || w.piece.kitFile != file || frame.note != w.piece.drumNote || frame.name != w.piece.drumName)
                        continue;

                    // The first matching record is taken; an empty one loads nothing.
                    w.looked = true;
                    --left;
                    if (frame.size <= 0 || frame.contentStart <= 0)
                        continue;

                    const KitPieceInfo entry { w.piece.drumName, juce::File ("/").getChildFile (frame.kitName), w.piece.drumNote };
                    const auto size = (size_t) juce::jmin ((juce::int64) frame.size, (juce::int64) body.getSize() - frame.contentStart);
                    juce::MemoryInputStream record (static_cast<const char*> (body.getData()) + frame.contentStart, size, false);

                    bool recorded = false;
                    const bool replaced = replaceSoundFrom (
                        record, list, budget,
                        [&]
                        {
                            if (whileSwapped)
                                whileSwapped (entry);
                            recorded = true;
                        },
                        beforeSwap);
                    if (budget.exceeded || closing.load())
                        return false;

                    // Found, but no drum of the list plays its note: it is still recorded.
                    if (! replaced && whileSwapped && ! recorded)
                    {
                        const juce::ScopedLock sl (drumListLock);
                        whileSwapped (entry);
                    }
                    w.found = true;
                    w.piece = entry;
                }
                return left > 0;
            });
        }

        if (useOpen)
            openBody->reset();
    }

    juce::Array<KitPieceInfo> found;
    for (const auto& w : wanted)
        if (w.found)
            found.add (w.piece);
    return found;
}

void Sampler::replaceSound (juce::MemoryBlock record, juce::OwnedArray<DrumBrain>& list)
{
    juce::MemoryInputStream in (record, false);
    LoadBudget budget;
    replaceSoundFrom (in, list, budget, [] {});
}

bool Sampler::replaceSoundFrom (juce::MemoryInputStream& in, juce::OwnedArray<DrumBrain>& list, LoadBudget& budget,
                                const std::function<void()>& whileSwapped,
                                const std::function<void (DrumBrain&)>& beforeSwap)
{
    std::unique_ptr<DrumBrain> drum;
    int position = -1;
    int voices = maxVoicesPerKit / 4; // one drum's share

    // The new drum is built whole (sounds and voices) before it goes live.
    KitFile::forEachArticulation (in, budget.picturePixels, [&] (int index, const KitFile::ArticulationHead& head, juce::MemoryInputStream& stream)
    {
        if (index == 0)
        {
            // The first articulation's note picks the drum to replace.
            position = list.indexOf (findPieceTarget (list, head.note));
            if (position < 0)
                return false;
            drum = std::make_unique<DrumBrain> (midiMap, head.name, head.kitName, head.picture, head.note);
        }
        addArticulation (*drum, head.name, head.note, stream, budget, voices);
        return ! budget.exceeded;
    });

    if (drum == nullptr || budget.exceeded || closing.load())
        return false;

    // Prepared while not live; again under the lock if the processor was prepared meanwhile.
    juce::OwnedArray<DrumBrain> single;
    single.add (drum.release());
    const auto spec = prepareNewDrums (single, true);
    if (beforeSwap)
        beforeSwap (*single.getFirst());
    swapIn (single, spec, SwapKind::onePiece, [&]
    {
        retire (list.removeAndReturn (position));
        list.insert (position, single.getFirst());
        single.clear (false);
        whileSwapped();
    });
    return true;
}

//==============================================================================
// Pending loads: offline rendering waits for them (see GorsettAudioProcessor::processBlock).

void Sampler::queueLoad (std::function<void()> job)
{
    // The count falls when the job ends, on any path, still inside the job: the pool
    // deletes a finished job only after removeAllJobs has stopped waiting for it, when
    // the sampler may be gone. A job the pool drops unrun is deleted by removeAllJobs
    // on the caller's thread, and its token lowers the count then.
    struct PendingToken
    {
        explicit PendingToken (Sampler& s) : owner (s) {}
        ~PendingToken() { release(); }
        void release()
        {
            if (! released.exchange (true))
                owner.endPendingLoad();
        }
        Sampler& owner;
        std::atomic<bool> released { false };
        JUCE_DECLARE_NON_COPYABLE (PendingToken)
    };

    {
        const std::lock_guard<std::mutex> lock (pendingLoadsMutex);
        ++pendingLoads;
    }
    auto token = std::make_shared<PendingToken> (*this);
    loadPool.addJob ([token, job = std::move (job)]
    {
        const juce::ScopeGuard ended { [&token] { token->release(); } };
        job();
    });
}

void Sampler::endPendingLoad()
{
    // Notified under the lock: a waiter that returns (and may then destroy the sampler)
    // cannot do so while this thread still touches the condition variable.
    const std::lock_guard<std::mutex> lock (pendingLoadsMutex);
    --pendingLoads;
    pendingLoadsDone.notify_all();
}

bool Sampler::waitForPendingLoads (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (pendingLoadsMutex);
    return pendingLoadsDone.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                                      [this] { return pendingLoads.load() <= 0; });
}
