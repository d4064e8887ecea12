/*
 * Finds MIDI pattern files among dropped paths and copies them into a folder and category under
 * the user's pattern library. collectDroppedPatterns filters with isPatternFile, which checks the
 * extension, the size and the "MThd" header. importFiles then checks both names with checkName,
 * keeps the target exactly two levels below userRoot, creates it, and copies each file through
 * replaceFileWithCopy under a name unique within the import.
 */
#include "MidiImporter.h"
#include "engine/FileWriting.h"

#include "engine/FolderWalk.h"
#include "engine/PatternFile.h"
#include "engine/RegularFile.h"

namespace MidiImporter
{
namespace
{
bool isControlCharacter (juce::juce_wchar c)
{
    // C0 controls, DEL and the C1 range.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

juce::String uniqueName (const juce::String& name, const juce::StringArray& taken)
{
    // Only names taken in this import are avoided; a file already in the folder with that name is
    // replaced.
    if (! taken.contains (name))
        return name;
    // The working directory only gives a File to split the name; nothing is touched there.
    // "beat.mid" a second time becomes "beat (2).mid", a third time "beat (3).mid".
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    const auto stem = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
    for (int n = 2;; ++n)
    {
        const auto candidate = stem + " (" + juce::String (n) + ")" + extension;
        if (! taken.contains (candidate))
            return candidate;
    }
}
} // namespace

bool isPatternFile (const juce::File& file)
{
    if (file.getFileExtension() != ".mid")
        return false;
    // Opened only when it is a regular file: a FIFO or a device is never read.
    auto in = RegularFile::open (file, PatternFile::maxBytes + 1);
    if (in == nullptr)
        return false;
    const auto size = in->getTotalLength();
    char magic[4] {};
    // 14 bytes is the smallest standard MIDI header chunk: "MThd", a 4-byte length and 6 bytes of
    // data.
    return size >= 14 && size <= PatternFile::maxBytes && in->read (magic, 4) == 4
        && juce::String::fromUTF8 (magic, 4) == "MThd";
}

juce::Array<juce::File> collectDroppedPatterns (const juce::StringArray& paths)
{
    juce::Array<juce::File> found;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File dropped (path);
        if (dropped.isDirectory())
        {
            // A dropped folder adds only its pattern files; one holding none adds nothing.
            for (const auto& f : FolderWalk::files (dropped, {}, true))
                if (isPatternFile (f))
                    found.add (f);
        }
        else if (isPatternFile (dropped))
        {
            found.add (dropped);
        }
    }
    return found;
}

juce::String checkName (const juce::String& name, const juce::String& what)
{
    if (name.isEmpty())
        return what + ": enter a name";
    // Also refuses "." and "..".
    if (name.startsWithChar ('.'))
        return what + ": can't start with \".\"";
    if (name.containsAnyOf ("/\\"))
        return what + ": no \"/\" or \"\\\"";
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (isControlCharacter (*p))
            return what + ": no control characters";
    return {};
}

Result importFiles (const juce::Array<juce::File>& files, const juce::File& userRoot, const juce::String& folderName,
                    const juce::String& categoryName)
{
    Result result;
    const auto folder = folderName.trim(), category = categoryName.trim();
    // The folder is checked first, so its problem is the one reported when both names are bad.
    for (const auto& [name, what] : { std::pair { folder, "Folder" }, std::pair { category, "Category" } })
        if (const auto problem = checkName (name, what); problem.isNotEmpty())
        {
            result.problem = problem;
            return result;
        }

    const auto target = userRoot.getChildFile (folder).getChildFile (category);
    // Even with checked names, the target must be a grandchild of userRoot.
    if (! target.isAChildOf (userRoot) || target.getParentDirectory().getParentDirectory() != userRoot)
    {
        result.problem = "That folder lies outside the library";
        return result;
    }
    // createDirectory also makes the parents; isDirectory catches a plain file already standing at
    // that path.
    if (! target.createDirectory() || ! target.isDirectory())
    {
        result.problem = "Could not create the folder";
        return result;
    }
    result.folder = target;

    juce::StringArray taken;
    for (const auto& source : files)
    {
        const auto name = uniqueName (source.getFileName(), taken);
        // Taken before the copy, so a failed copy still keeps a later file of the same name from
        // reusing it.
        taken.add (name);
        if (replaceFileWithCopy (source, target.getChildFile (name), PatternFile::maxBytes))
            result.copied.add (name);
    }
    // A partial failure leaves problem empty; only an import that wrote nothing reports one.
    if (result.copied.isEmpty() && ! files.isEmpty())
        result.problem = "Could not copy the files";
    return result;
}
} // namespace MidiImporter
