#include "DragOutFiles.h"
#include "engine/FileWriting.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace DragOutFiles
{
namespace
{
/** A folder only this user can enter: a real directory (lstat: a link is refused, not
    followed), owned by us; rights for others are taken away. */
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    const auto path = folder.getFullPathName();
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return false;
    return true;
}
} // namespace

juce::File privateFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (! temp.isDirectory())
        return {};

    const auto folder = temp.getChildFile ("vantrel-drag-" + juce::String ((int) ::geteuid()));
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700); // fails harmlessly when it exists
    if (isPrivateFolder (folder))
        return folder;

    // Someone else holds the name (or planted a link there): a fresh folder of our own.
    auto pattern = temp.getChildFile ("vantrel-drag-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    const juce::File fresh (juce::String (pattern.c_str()));
    return isPrivateFolder (fresh) ? fresh : juce::File();
}

bool containsNotes (const juce::MidiFile& midi)
{
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                return true;
    return false;
}

juce::File write (const juce::MidiFile& midi, const juce::String& fileName)
{
    if (fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName == "." || fileName == "..")
        return {};

    const auto folder = privateFolder();
    if (folder == juce::File())
        return {};
    const auto target = folder.getChildFile (fileName);
    if (target.getParentDirectory() != folder)
        return {};

    juce::MemoryOutputStream bytes;
    if (! midi.writeTo (bytes, 1))
        return {};
    return replaceFileAtomically (target, bytes.getData(), bytes.getDataSize()) ? target : juce::File();
}
} // namespace DragOutFiles
