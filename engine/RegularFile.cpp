#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{
namespace
{
/** A descriptor of a regular file, or -1. The type is checked before opening (a FIFO
    would block the open, a device may act on it) and again on the open descriptor (the
    path may have been swapped in between); O_NONBLOCK keeps even that open from waiting. */
int openRegular (const juce::File& file, juce::int64& size)
{
    if (! isRegular (file))
        return -1;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    size = (juce::int64) info.st_size;
    return fd;
}

/** Reads at most numBytes; fewer only at the end of the file or on an error, which sets failed. */
juce::int64 readFully (int fd, char* dest, juce::int64 numBytes, bool& failed)
{
    juce::int64 got = 0;
    while (got < numBytes)
    {
        const auto n = ::read (fd, dest + got, (size_t) juce::jmin (numBytes - got, (juce::int64) 1 << 20));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

class LimitedFileStream : public juce::InputStream
{
public:
    LimitedFileStream (int descriptor, juce::int64 size, juce::int64 limit)
        : fd (descriptor), length (juce::jmin (size, limit)), maxBytes (limit) {}
    ~LimitedFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= maxBytes || atEnd; }
    juce::int64 getPosition() override { return position; }

    int read (void* dest, int numBytes) override
    {
        const auto wanted = juce::jlimit ((juce::int64) 0, maxBytes - position, (juce::int64) numBytes);
        bool failed = false;
        const auto got = readFully (fd, static_cast<char*> (dest), wanted, failed);
        if (got < wanted)
            atEnd = true;
        position += got;
        return (int) got;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        newPosition = juce::jlimit ((juce::int64) 0, maxBytes, newPosition);
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        atEnd = false;
        return true;
    }

private:
    int fd;
    juce::int64 length, maxBytes, position = 0;
    bool atEnd = false;
};
} // namespace

bool isRegular (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool readWhole (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result)
{
    result.reset();
    juce::int64 size = 0;
    const int fd = openRegular (file, size);
    if (fd < 0)
        return false;

    // The size only sizes the first block: a file that grows is read up to the limit and
    // then one byte more, to see that it is too large.
    juce::MemoryBlock data ((size_t) juce::jlimit ((juce::int64) 0, maxBytes + 1, size + 1));
    juce::int64 got = 0;
    bool failed = false;
    for (;;)
    {
        if ((juce::int64) data.getSize() == got)
        {
            if (got > maxBytes)
                break;
            data.setSize ((size_t) juce::jmin (maxBytes + 1, got + juce::jmax (got / 2, (juce::int64) 65536)));
        }
        const auto want = (juce::int64) data.getSize() - got;
        const auto n = readFully (fd, static_cast<char*> (data.getData()) + got, want, failed);
        got += n;
        if (n < want)
            break;
    }
    ::close (fd);

    if (failed || got > maxBytes)
        return false;
    data.setSize ((size_t) got);
    result.swapWith (data);
    return true;
}

std::unique_ptr<juce::InputStream> open (const juce::File& file, juce::int64 maxBytes)
{
    juce::int64 size = 0;
    const int fd = openRegular (file, size);
    if (fd < 0)
        return nullptr;
    return std::make_unique<LimitedFileStream> (fd, size, juce::jmax ((juce::int64) 0, maxBytes));
}
} // namespace RegularFile
