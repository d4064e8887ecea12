#include "FactoryFiles.h"
#include "RegularFile.h"

#include "FileWriting.h"

namespace FactoryFiles
{
namespace
{
/** No factory file comes near this; anything larger is no factory file. */
constexpr juce::int64 maxFileBytes = (juce::int64) 64 << 20;
constexpr juce::int64 maxManifestBytes = (juce::int64) 4 << 20;

juce::File& contentFolderOverride()
{
    static juce::File folder;
    return folder;
}

juce::File bundleContentFolder()
{
    // The module is <name>.vst3/Contents/<architecture>/<name>.so.
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto contents = module.getParentDirectory().getParentDirectory();
    if (contents.getFileName() != "Contents" || ! contents.getParentDirectory().hasFileExtension ("vst3"))
        return {};
    return contents.getChildFile ("Resources").getChildFile (bundleFolderName);
}

/** Adds paths to target's manifest, keeping what it named before. */
void addToManifest (const juce::File& target, const juce::StringArray& paths)
{
    const auto manifest = target.getChildFile (manifestName);
    juce::StringArray lines;
    juce::MemoryBlock old;
    if (RegularFile::readWhole (manifest, maxManifestBytes, old))
        lines.addLines (old.toString());
    lines.addArray (paths);
    lines.trim();
    lines.removeEmptyStrings();
    lines.removeDuplicates (false);
    lines.sort (false);
    const auto text = lines.joinIntoString ("\n") + "\n";
    replaceFileAtomically (manifest, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

juce::File contentFolder()
{
    const auto& chosen = contentFolderOverride();
    return chosen != juce::File() ? chosen : bundleContentFolder();
}

void setContentFolder (const juce::File& folder)
{
    contentFolderOverride() = folder;
}

Outcome writeMissing (const juce::File& content, const juce::File& target)
{
    Outcome outcome;
    if (content == juce::File() || target == juce::File() || ! content.isDirectory())
        return outcome;

    juce::StringArray written;
    for (const auto& source : content.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*",
                                                      juce::File::FollowSymlinks::no))
    {
        const auto relative = source.getRelativePathFrom (content);
        const auto destination = target.getChildFile (relative);

        // One stat: whatever stands there (the user's edit, a folder, a FIFO) stays.
        if (destination.exists())
        {
            ++outcome.present;
            continue;
        }

        juce::MemoryBlock bytes;
        if (! destination.getParentDirectory().createDirectory().wasOk()
            || ! RegularFile::readWhole (source, maxFileBytes, bytes)
            || ! replaceFileAtomically (destination, bytes.getData(), bytes.getSize()))
        {
            ++outcome.failed;
            continue;
        }
        ++outcome.written;
        written.add (relative);
    }

    if (! written.isEmpty())
        addToManifest (target, written);
    return outcome;
}
} // namespace FactoryFiles
