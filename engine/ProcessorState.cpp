#include "PluginProcessor.h"
#include "StateBlob.h"
#include "StateValues.h"

#include <cmath>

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
    held.setProperty ("presetName", presetName.get(), nullptr);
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
        // The loader exchanges the lists, and the editor writes the drums' trees and
        // atomics (EditorController), only under this lock: the copies below are whole.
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
    root.setProperty ("presetName", presetName.get(), nullptr);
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
    // A copy: a host may restore on its own thread while the message thread rescans.
    for (const auto& kit : sampler.getKits())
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
