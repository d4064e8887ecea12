/*
 * Builds the factory content folder and installs it into a plug-in data folder. writeContent
 * clears only its own outputs. It then writes each checked pattern as a MIDI file, the presets
 * from makePresets, two note mappings and a copy of the manual, all through writeFile. install
 * lists the content with listFiles and takes the manifest lock. Under the lock it removes what the
 * previous manifest names, copies every listed file in, and writes the new manifest last. Every
 * relative path from a manifest or from the listing passes through inside before it is used.
 */
#include "FactoryContent.h"
#include "FactoryPresets.h"
#include "PatternLibrary.h"

#include "engine/FileWriting.h"
#include "editor/MidiMapFile.h"

namespace factorycontent
{
namespace
{
// Creates the parent folders first, so nested targets such as MIDI/Rock/Grooves need no separate
// setup. On either failure it fills error and returns false, and each caller passes that straight
// up.
bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes, juce::String& error)
{
    if (! file.getParentDirectory().createDirectory()
        || ! replaceFileAtomically (file, bytes.getData(), bytes.getSize()))
    {
        error = "could not write " + file.getFullPathName();
        return false;
    }
    return true;
}

/** Kit note to the incoming note that plays it, the rest as they are. */
juce::MemoryBlock mapping (std::initializer_list<std::pair<int, int>> moved)
{
    MidiMapFile::Notes notes {};
    // Starts from the identity, so every slot k holds k before any note is moved.
    for (int k = 0; k < MidiMapFile::numNotes; ++k)
        notes[(size_t) k] = k;
    // For mapping ({ { 35, 36 } }) slot 35 ends up holding 36 and every other slot keeps its own
    // number. A kit note given twice keeps the later incoming note.
    for (const auto& [kitNote, incoming] : moved)
        notes[(size_t) kitNote] = incoming;
    return MidiMapFile::image (notes);
}

/** A relative path of the manifest as a file inside folder; none when it would lead out. */
juce::File inside (const juce::File& folder, const juce::String& relative)
{
    // Rejects an empty path, an absolute path, and any path with "..", a backslash or a leading
    // dot, so a manifest line cannot climb out or name a hidden entry. The isAChildOf test below
    // catches whatever these string tests let through.
    if (relative.isEmpty() || juce::File::isAbsolutePath (relative) || relative.contains ("..")
        || relative.containsAnyOf ("\\") || relative.startsWithChar ('.'))
        return {};
    const auto file = folder.getChildFile (relative);
    return file.isAChildOf (folder) ? file : juce::File();
}
} // namespace

bool writeContent (const juce::File& folder, const juce::File& manual, juce::String& error)
{
    // Only what this function writes is cleared: a wrong folder loses nothing else.
    for (auto name : { "MIDI", "Presets", "Mappings" })
        folder.getChildFile (name).deleteRecursively();
    folder.getChildFile ("Vantrel Manual.html").deleteFile();
    if (! folder.createDirectory())
    {
        error = "could not create " + folder.getFullPathName();
        return false;
    }

    for (const auto& pattern : patterns())
    {
        // Each pattern is checked just before its file is written, so a bad pattern stops the run
        // with the earlier files already on disk.
        if (const auto problem = check (pattern); problem.isNotEmpty())
        {
            error = "pattern " + problem;
            return false;
        }
        // Style, category and name become folders and file name; for example Rock, Grooves,
        // Straight Eighths gives MIDI/Rock/Grooves/Straight Eighths.mid.
        const auto file = folder.getChildFile ("MIDI").getChildFile (pattern.style).getChildFile (pattern.category)
                              .getChildFile (juce::String (pattern.name) + ".mid");
        if (! writeFile (file, toBytes (pattern), error))
            return false;
    }

    std::map<juce::String, juce::MemoryBlock> presets;
    if (! makePresets (presets, error))
        return false;
    for (const auto& [name, state] : presets)
        if (! writeFile (folder.getChildFile ("Presets").getChildFile (name + ".preset"), state, error))
            return false;

    // For keyboards and pads that send the kick on 36 and the snare on 40.
    if (! writeFile (folder.getChildFile ("Mappings").getChildFile ("Kick On 36.map"), mapping ({ { 35, 36 } }), error)
        || ! writeFile (folder.getChildFile ("Mappings").getChildFile ("Kick On 36, Snare On 40.map"),
                        mapping ({ { 35, 36 }, { 38, 40 } }), error))
        return false;

    juce::MemoryBlock manualBytes;
    // An empty manual is refused just like a missing or unreadable one.
    if (! manual.existsAsFile() || ! manual.loadFileAsData (manualBytes) || manualBytes.isEmpty())
    {
        error = "could not read the manual " + manual.getFullPathName();
        return false;
    }
    return writeFile (folder.getChildFile ("Vantrel Manual.html"), manualBytes, error);
}

juce::StringArray listFiles (const juce::File& folder)
{
    juce::StringArray paths;
    // Symlinks are not followed. Backslashes become "/", so the listing and the manifest built
    // from it read the same on every platform.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        paths.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
    // Case-sensitive sort, so the same content always gives the same manifest order.
    paths.sort (false);
    return paths;
}

bool install (const juce::File& content, const juce::File& pluginFolder, juce::String& error)
{
    const auto files = listFiles (content);
    // An empty listing is refused before anything is removed, so a wrong content folder cannot
    // wipe the previous install.
    if (files.isEmpty())
    {
        error = "no content in " + content.getFullPathName();
        return false;
    }
    if (! pluginFolder.createDirectory())
    {
        error = "could not create " + pluginFolder.getFullPathName();
        return false;
    }

    // Instances starting meanwhile add to the manifest before or after the whole install.
    const FactoryFiles::ManifestLock lock (pluginFolder);

    // 1. The earlier install's files, then the folders they leave empty (deepest first).
    const auto manifest = pluginFolder.getChildFile (manifestName);
    juce::StringArray previous;
    // Without a manifest this is a first install, and nothing is removed.
    if (manifest.existsAsFile())
        previous.addLines (manifest.loadFileAsString());
    juce::Array<juce::File> folders;
    for (const auto& relative : previous)
    {
        // Trimming also drops a stray carriage return. Lines that inside rejects, blank ones
        // included, are skipped rather than failing the install.
        const auto old = inside (pluginFolder, relative.trim());
        if (old == juce::File())
            continue;
        // A symlink is removed itself, not what it points to.
        if (old.existsAsFile() || old.isSymbolicLink())
            old.deleteFile();
        // Collects each folder between the file and pluginFolder, for example MIDI/Rock/Grooves,
        // then MIDI/Rock, then MIDI, but never pluginFolder itself.
        for (auto parent = old.getParentDirectory(); parent != pluginFolder && parent.isAChildOf (pluginFolder);
             parent = parent.getParentDirectory())
            folders.addIfNotAlreadyThere (parent);
    }
    // Longer full paths come first, so children come before their parents and MIDI/Rock/Grooves
    // can empty out before MIDI/Rock is tested.
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().length() > b.getFullPathName().length(); });
    for (const auto& f : folders)
        if (f.isDirectory() && ! f.isSymbolicLink() && f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            f.deleteFile();

    // 2. The new files.
    for (const auto& relative : files)
    {
        const auto target = inside (pluginFolder, relative);
        // Here a path that inside rejects fails the whole install instead of being skipped.
        if (target == juce::File() || ! target.getParentDirectory().createDirectory()
            || ! replaceFileWithCopy (content.getChildFile (relative), target))
        {
            error = "could not install " + relative;
            return false;
        }
    }

    // 3. What a later install removes.
    const auto list = files.joinIntoString ("\n") + "\n";
    // The manifest is written only after every copy succeeded. The trailing newline makes the last
    // name a complete line for addLines.
    if (! replaceFileAtomically (manifest, list.toRawUTF8(), list.getNumBytesAsUTF8()))
    {
        error = "could not write " + manifest.getFullPathName();
        return false;
    }
    return true;
}
} // namespace factorycontent
