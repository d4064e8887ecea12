// Helpers shared by every test program.
#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <cstddef>

// Sanitizer runtimes bring their own allocator, which the counters below do not see.
#if defined(__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define VANTREL_TEST_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VANTREL_TEST_SANITIZED 1
#endif

namespace vantrel::test
{
/** The fresh temporary folder this test process runs in (HOME and TMPDIR lie below it). */
juce::File processTempRoot();

/** Sets the folder processTempRoot returns; the test mains call it once, before any test. */
void initialiseProcessTempRoot (const juce::File& root);

/** Lists, at the end of a sanitized run, the tests whose allocation counts were not checked. */
void reportUncountedAllocations();

/** Every file and folder below root (hidden ones included, links not followed), as relative
    paths, sorted. */
inline juce::StringArray treeOf (const juce::File& root)
{
    juce::StringArray paths;
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                              juce::File::FollowSymlinks::no))
        paths.add (f.getRelativePathFrom (root));
    paths.sort (false);
    return paths;
}

/** Points HOME and TMPDIR at new empty folders for the lifetime of the object, then restores them. */
class ScopedFreshHome
{
public:
    ScopedFreshHome();
    ~ScopedFreshHome();
    juce::File home() const { return homeDir; }

private:
    juce::File root, homeDir;
    juce::String oldHome, oldTmp;
};

/** Whether this build can count allocations: a sanitizer's allocator bypasses the counters, and
    there every test that makes one prints an "[ UNCOUNTED]" line instead of passing quietly. */
#if defined (VANTREL_TEST_SANITIZED)
constexpr bool allocationsAreCounted = false;
#else
constexpr bool allocationsAreCounted = true;
#endif

/** Counts heap allocations made on the calling thread while alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t count() const;
    /** Heap blocks released on the calling thread while alive. */
    std::size_t frees() const;

private:
    std::size_t startCount, startFrees;
    bool wasCounting;
};

/** Counts every malloc, calloc, realloc and free on the calling thread while alive,
    including the framework's own buffers (which bypass operator new). Stays at zero
    under sanitizers. */
class ScopedHeapCounter
{
public:
    ScopedHeapCounter();
    ~ScopedHeapCounter();
    std::size_t count() const;

private:
    std::size_t start;
    bool was;
};

/** Runs the message loop on the calling (message) thread for about `milliseconds`. */
void pumpMessages (int milliseconds);

/** Allocations counted so far on this thread (only while a counter is alive). */
std::size_t allocationsOnThisThread();
} // namespace vantrel::test
