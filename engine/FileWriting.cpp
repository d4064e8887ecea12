#include "FileWriting.h"

#include "RegularFile.h"

#include <cstdio>
#include <limits>

namespace
{
/** A name beside target that no scan for "*.drm", "*.map" or "*.preset" matches. */
juce::File temporaryFileBeside (const juce::File& target)
{
    return target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + "-", ".tmp", false);
}

/** rename(2) replaces the target in one step; the framework's move deletes it first. */
bool renameOver (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool canReplace (const juce::File& target)
{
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
        juce::FileOutputStream out (temp);
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        {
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

bool replaceFileWithCopy (const juce::File& source, const juce::File& target, juce::int64 maxBytes,
                          const std::function<bool()>& keepGoing)
{
    if (! canReplace (target) || ! RegularFile::isRegular (source))
        return false;
    if (source == target)
        return true;

    // One byte past the limit is read, to see that a file is larger.
    const auto limit = juce::jlimit ((juce::int64) 0, std::numeric_limits<juce::int64>::max() - 1, maxBytes);
    auto in = RegularFile::open (source, limit + 1);
    if (in == nullptr || in->getTotalLength() > limit)
        return false;

    const auto temp = temporaryFileBeside (target);
    bool copied = false;
    {
        juce::FileOutputStream out (temp);
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        {
            juce::HeapBlock<char> buffer (copyChunkBytes);
            juce::int64 total = 0;
            bool ok = true;
            while (ok && ! in->isExhausted())
            {
                if (keepGoing && ! keepGoing())
                {
                    ok = false;
                    break;
                }
                const int got = in->read (buffer, copyChunkBytes);
                if (got <= 0)
                    break;
                ok = out.write (buffer, (size_t) got);
                total += got;
            }
            out.flush();
            copied = ok && in->isExhausted() && total <= limit && total == in->getTotalLength() && out.getStatus().wasOk();
        }
    }

    if (copied && temp.getSize() == source.getSize() && renameOver (temp, target))
        return true;

    temp.deleteFile();
    return false;
}
