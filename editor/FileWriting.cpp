/*
 * Replaces a file's contents by writing a hidden temporary file in the same folder and renaming it
 * over the target. The target then holds either its old contents or the complete new ones. On any
 * failure the temporary file is deleted and false is returned. Both public functions share the
 * name choice, the rename and the check that the target can be replaced.
 */
#include "FileWriting.h"

#include <cstdio>

namespace
{
/** A name beside target that no scan for "*.drm", "*.map" or "*.preset" matches. */
juce::File temporaryFileBeside (const juce::File& target)
{
    // For "kit.drm" the first name tried is ".kit.drm-.tmp"; the name is one that does not already
    // exist.
    return target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + "-", ".tmp", false);
}

/** rename(2) replaces the target in one step; the framework's move deletes it first. */
bool renameOver (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool canReplace (const juce::File& target)
{
    // The target may be missing but not a directory, and its folder must exist.
    return target.getParentDirectory().isDirectory() && ! target.isDirectory();
}
} // namespace

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (! canReplace (target))
        return false;

    const auto temp = temporaryFileBeside (target);
    bool written = false;
    {
        // This scope closes the stream before the rename, so the data is written out and the
        // handle released.
        juce::FileOutputStream out (temp);
        // FileOutputStream appends to an existing file, so the position reset and truncate
        // guarantee an empty start.
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        {
            // An empty payload skips the write but still creates an empty file.
            written = size == 0 || out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    if (written && renameOver (temp, target))
        return true;

    temp.deleteFile();
    return false;
}

bool replaceFileWithCopy (const juce::File& source, const juce::File& target)
{
    if (! canReplace (target) || ! source.existsAsFile())
        return false;
    // Copying a file onto itself succeeds without touching it.
    if (source == target)
        return true;

    const auto temp = temporaryFileBeside (target);
    bool copied = false;
    {
        juce::FileInputStream in (source);
        juce::FileOutputStream out (temp);
        if (in.openedOk() && out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        {
            juce::HeapBlock<char> buffer (1 << 16);
            juce::int64 total = 0;
            bool ok = true;
            while (ok && ! in.isExhausted())
            {
                // The copy reads in 64 KiB chunks; a read of zero or less ends the loop, and the
                // checks below judge the result.
                const int got = in.read (buffer, 1 << 16);
                if (got <= 0)
                    break;
                ok = out.write (buffer, (size_t) got);
                total += got;
            }
            out.flush();
            // Exhaustion, stream status and the byte total must all agree, so a short read fails
            // instead of producing a truncated file.
            copied = ok && in.isExhausted() && in.getStatus().wasOk() && out.getStatus().wasOk()
                     && total == in.getTotalLength();
        }
    }

    // The temporary file's size is checked again once the stream has closed.
    if (copied && temp.getSize() == source.getSize() && renameOver (temp, target))
        return true;

    temp.deleteFile();
    return false;
}
