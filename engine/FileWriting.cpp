#include "FileWriting.h"

#include "RegularFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace
{
/** A hidden file of this writer's own beside target, created exclusively, so writers at
    the same moment never share one; removed again unless it was renamed into place. */
class OwnTemporaryFile
{
public:
    explicit OwnTemporaryFile (const juce::File& target)
    {
        // Unique between processes (the id) and between writers of one process (the count);
        // a name that is taken anyway (a left-over file) makes the next one be tried.
        static std::atomic<juce::uint32> count { 0 };
        const auto prefix = "." + target.getFileName() + "-" + juce::String::toHexString ((juce::uint32)::getpid()) + "-";
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            file = target.getParentDirectory().getChildFile (prefix + juce::String::toHexString (count++) + ".tmp");
            fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        created = fd >= 0;
    }

    ~OwnTemporaryFile()
    {
        if (fd >= 0)
            ::close (fd);
        if (created && ! inPlace)
            ::unlink (file.getFullPathName().toRawUTF8());
    }

    bool isOpen() const { return fd >= 0; }

    bool write (const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        while (fd >= 0 && size > 0)
        {
            const auto done = ::write (fd, bytes, juce::jmin (size, (size_t) 1 << 30));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            bytes += done;
            size -= (size_t) done;
        }
        return fd >= 0;
    }

    /** Flushes the file to the disk and closes it; false when either failed. */
    bool close()
    {
        if (fd < 0)
            return false;
        const bool synced = ::fsync (fd) == 0;
        const bool closed = ::close (fd) == 0;
        fd = -1;
        return synced && closed;
    }

    juce::int64 getSize() const { return file.getSize(); }

    /** rename(2) replaces the target in one step; the framework's move deletes it first. */
    bool renameOver (const juce::File& target)
    {
        inPlace = created && fd < 0
            && std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        return inPlace;
    }

private:
    juce::File file;
    int fd = -1;
    bool created = false, inPlace = false;
    JUCE_DECLARE_NON_COPYABLE (OwnTemporaryFile)
};

bool canReplace (const juce::File& target)
{
    return target.getParentDirectory().isDirectory() && ! target.isDirectory();
}
} // namespace

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (! canReplace (target))
        return false;

    OwnTemporaryFile temp (target);
    return temp.isOpen() && temp.write (data, size) && temp.close() && temp.renameOver (target);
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

    OwnTemporaryFile temp (target);
    if (! temp.isOpen())
        return false;
    juce::HeapBlock<char> buffer (copyChunkBytes);
    juce::int64 total = 0;
    bool ok = true;
    while (ok && ! in->isExhausted())
    {
        if (keepGoing && ! keepGoing())
            return false;
        const int got = in->read (buffer, copyChunkBytes);
        if (got <= 0)
            break;
        ok = temp.write (buffer, (size_t) got);
        total += got;
    }
    const bool copied = ok && in->isExhausted() && total <= limit && total == in->getTotalLength();
    return temp.close() && copied && temp.getSize() == source.getSize() && temp.renameOver (target);
}

bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName)
{
    const auto prefix = "." + targetName + "-";
    return fileName.startsWith (prefix) && fileName.endsWith (".tmp")
        && fileName.substring (prefix.length(), fileName.length() - 4).containsOnly ("0123456789abcdef-");
}
