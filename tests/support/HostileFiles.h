// Hostile things in the user's folders, made by the tests: FIFOs, links, floods of MIDI
// events; and guards that turn a reader that hangs on them into a failure.
#pragma once

#include "MidiBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantrel::test
{
/** Makes a FIFO at f (replacing what is there). */
inline void makeFifo (const juce::File& f)
{
    f.deleteFile();
    ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0) << f.getFullPathName();
}

/** Makes a symbolic link at link pointing at target (replacing what is there). */
inline void linkTo (const juce::File& link, const juce::String& target)
{
    link.deleteFile();
    ASSERT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << link.getFullPathName();
}

/** While alive, keeps trying to open the FIFOs for writing without blocking, which only
    succeeds while someone has one open for reading: such an open is recorded, and ended
    (the reader then sees the end of the data) so that a hanging reader is set free. */
class FifoWatch
{
public:
    explicit FifoWatch (juce::Array<juce::File> fifos) : thread ([this, fifos]
                                                                 { watch (fifos); }) {}
    ~FifoWatch()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> opened { 0 };

private:
    void watch (const juce::Array<juce::File>& fifos)
    {
        while (! stop.load())
        {
            for (const auto& f : fifos)
            {
                const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    ++opened;
                    ::close (fd);
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    std::atomic<bool> stop { false };
    std::thread thread;
};

/** Ends the test program with a failure when the code under test is still busy after
    `seconds`: a reader that hangs on a hostile file fails the run instead of hanging it. */
class Watchdog
{
public:
    Watchdog (std::string what, int seconds) : thread ([this, what, seconds]
                                                       { guard (what, seconds); }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    void guard (const std::string& what, int seconds)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (done.wait_for (lock, std::chrono::seconds (seconds), [this]
                           { return finished; }))
            return;
        std::fprintf (stderr, "\n[  FAILED  ] still busy after %d s: %s\n", seconds, what.c_str());
        std::fflush (stderr);
        std::_Exit (1);
    }

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

/** Writes bytes to file (creating its folder); returns the file. */
inline juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace vantrel::test
