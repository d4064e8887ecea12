#include "KitInstaller.h"
#include "FileWriting.h"

#include "engine/KitStream.h"

namespace KitInstaller
{
namespace
{
constexpr int kitMagic = -200;
} // namespace

bool isKitFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getFileExtension() != ".drm")
        return false;

    juce::FileInputStream fileStream (file);
    if (! fileStream.openedOk())
        return false;
    juce::GZIPDecompressorInputStream body (&fileStream, false, juce::GZIPDecompressorInputStream::zlibFormat);
    return KitStream::readInt (body) == kitMagic;
}

Result install (const juce::StringArray& paths, const juce::File& folder)
{
    Result result;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
        {
            ++result.ignored;
            continue;
        }

        const juce::File source (path);
        if (! source.existsAsFile() || source.getFileExtension() != ".drm")
        {
            ++result.ignored;
            continue;
        }

        const auto name = source.getFileName();
        if (! isKitFile (source))
            result.notKits.add (name);
        else if (replaceFileWithCopy (source, folder.getChildFile (name)))
            result.installed.add (name);
        else
            result.failed.add (name);
    }
    return result;
}

juce::String describeFailure (const Result& result)
{
    if (! result.failed.isEmpty())
        return "Could not copy \"" + result.failed[0] + "\" into the Drumkits folder.";
    if (! result.notKits.isEmpty())
        return "\"" + result.notKits[0] + "\" is not a drumkit file.";
    return "Nothing installed: drumkit files end in \".drm\".";
}
} // namespace KitInstaller
