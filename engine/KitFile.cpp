#include "KitFile.h"
#include "FileWriting.h"
#include "FolderWalk.h"
#include "RegularFile.h"

#include "BinaryData.h"

#include <algorithm>

namespace KitFile
{
bool readHeader (juce::InputStream& in, juce::String* kitName)
{
    if (KitStream::readInt (in) != magic)
        return false;
    const auto name = KitStream::readString (in);
    if (kitName != nullptr)
        *kitName = name;
    KitStream::readString (in);
    return true;
}

juce::Array<KitPieceInfo> listPieces (const juce::MemoryBlock& body, const juce::File& kitFile)
{
    juce::Array<KitPieceInfo> found;
    juce::MemoryInputStream in (body, false);
    if (readHeader (in))
        forEachRecord (in, [&] (const RecordFrame& frame)
        {
            if (frame.readable)
                found.add ({ frame.name, kitFile, frame.note });
            return true;
        });
    return found;
}

juce::Array<KitInfo> scanLibrary (const juce::File& folder)
{
    // Regular files only, the extension compared exactly.
    auto files = FolderWalk::files (folder, ".drm", true);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    juce::Array<KitInfo> kits;
    for (const auto& file : files)
    {
        // Only the first bytes are read, and never from anything but a regular file.
        auto fileStream = RegularFile::open (file, maxFileBytes);
        if (fileStream == nullptr)
            continue;
        juce::GZIPDecompressorInputStream in (fileStream.get(), false, juce::GZIPDecompressorInputStream::zlibFormat);
        if (KitStream::readInt (in) != magic)
            continue;
        kits.add ({ KitStream::readString (in, 4096), file });
    }
    return kits;
}

bool installFactoryKit (const juce::File& target)
{
    int size = 0;
    const char* data = nullptr;
    for (int i = 0; i < BinaryData::namedResourceListSize && data == nullptr; ++i)
        if (juce::String (BinaryData::originalFilenames[i]) == factoryKitFileName)
            data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
    if (data == nullptr || size <= 0)
        return false;

    // Written beside the target, then renamed into place: a failed write leaves no half kit,
    // one cut short by a crash leaves a file the library scan never lists, and instances
    // starting together in a fresh home each leave the whole kit.
    return replaceFileAtomically (target, data, (size_t) size);
}

bool isTemporaryFile (const juce::String& name)
{
    if (name.startsWithChar ('.') && name.endsWith (".tmp") && name.contains (".drm-"))
        return true;
    const juce::String legacy ("70s Kit_temp");
    return name.startsWith (legacy) && name.endsWith (".drm")
           && name.substring (legacy.length(), name.length() - 4).containsOnly ("0123456789abcdef")
           && name.length() > legacy.length() + 4;
}

void removeStaleTemporaryFiles (const juce::File& folder)
{
    const auto staleBefore = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
    for (const auto& file : FolderWalk::files (folder, {}, true))
        if (isTemporaryFile (file.getFileName()) && file.getLastModificationTime() < staleBefore)
            file.deleteFile();
}
} // namespace KitFile
