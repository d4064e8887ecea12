/*
 * Counts heap traffic per thread by replacing the global operator new and delete family and the C
 * malloc family. RAII counters switch counting on for the calling thread and report the change
 * since their own snapshot. Under a sanitizer the replacements are compiled out, so each counting
 * test's name is recorded once and listed at the end instead. The file also gives tests a fresh
 * HOME and TMPDIR below a process-wide root that main sets once, and a way to run the message loop
 * for a while.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace
{
// Everything here is thread_local, so work on other threads never shows up in a counter made on
// the test thread; totals only grow.
thread_local bool countingEnabled = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;
// Kept apart from the operator-new totals. countedAlloc and countedFree call std::malloc and
// std::free, which resolve to the replacements below, so a live ScopedHeapCounter also sees
// operator new and delete.
thread_local bool heapCountingEnabled = false;
thread_local std::size_t heapCount = 0;

// An unset variable comes back empty, and setEnv turns empty back into unsetenv on restore.
juce::String getEnv (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String (v) : juce::String();
}

#if defined (VANTREL_TEST_SANITIZED)
std::mutex uncountedLock;
std::vector<std::string> uncountedTests;
#endif

// Under a sanitizer the counters see nothing; the running test says so instead of passing quietly.
void noteUncountedAllocations()
{
#if defined (VANTREL_TEST_SANITIZED)
    // current_test_info is null when no test is running, hence the fallback name. The find keeps a
    // test that makes several counters to one line, and the flush keeps the line in order with the
    // test framework's output.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = info != nullptr ? std::string (info->test_suite_name()) + "." + info->name()
                                      : std::string ("(outside a test)");
    std::lock_guard<std::mutex> lock (uncountedLock);
    if (std::find (uncountedTests.begin(), uncountedTests.end(), name) != uncountedTests.end())
        return;
    uncountedTests.push_back (name);
    std::printf ("[ UNCOUNTED] %s: allocations are not counted under the sanitizer (its allocator replaces "
                 "the counting one); this test's allocation checks are not made here\n",
                 name.c_str());
    std::fflush (stdout);
#endif
}

void setEnv (const char* name, const juce::String& value)
{
    if (value.isEmpty())
        unsetenv (name);
    else
        setenv (name, value.toRawUTF8(), 1);
}
} // namespace

namespace juce
{
// The framework's own single-message dispatcher (modal loops are off, so there is no
// public run-for-a-while call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vantrel::test
{
// Dispatches one queued message per pass and sleeps 1 ms when the queue is empty, so it does not
// spin. The do-while makes even 0, or a negative value clamped to 0, try one dispatch.
void pumpMessages (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < until);
}

// Built on first use, so it exists however early it is read; until initialiseProcessTempRoot runs
// it is a File with no path.
static juce::File& rootStorage()
{
    static juce::File root;
    return root;
}

juce::File processTempRoot() { return rootStorage(); }

void initialiseProcessTempRoot (const juce::File& root) { rootStorage() = root; }

void reportUncountedAllocations()
{
#if defined (VANTREL_TEST_SANITIZED)
    std::lock_guard<std::mutex> lock (uncountedLock);
    if (uncountedTests.empty())
        return;
    std::printf ("[ UNCOUNTED] %d test%s made allocation checks that this sanitizer build cannot make:\n",
                 (int) uncountedTests.size(), uncountedTests.size() == 1 ? "" : "s");
    for (const auto& name : uncountedTests)
        std::printf ("[ UNCOUNTED] %s\n", name.c_str());
    std::fflush (stdout);
#endif
}

ScopedFreshHome::ScopedFreshHome()
    : oldHome (getEnv ("HOME")), oldTmp (getEnv ("TMPDIR"))
{
    // If the root was never set or has gone, the folders go under /tmp. getNonexistentChildFile
    // gives each instance its own folder, so nested instances do not share one.
    auto base = processTempRoot().exists() ? processTempRoot() : juce::File ("/tmp");
    root = base.getNonexistentChildFile ("fresh", "", false);
    root.createDirectory();
    homeDir = root.getChildFile ("home");
    homeDir.createDirectory();
    auto tmp = root.getChildFile ("tmp");
    tmp.createDirectory();
    setEnv ("HOME", homeDir.getFullPathName());
    setEnv ("TMPDIR", tmp.getFullPathName());
}

// The old values come back before the tree is deleted, and anything the test left in HOME or
// TMPDIR goes with it.
ScopedFreshHome::~ScopedFreshHome()
{
    setEnv ("HOME", oldHome);
    setEnv ("TMPDIR", oldTmp);
    root.deleteRecursively();
}

// The snapshot comes before counting starts, and the old flag is kept, so counters nest. If an
// outer counter starts at 10 and an inner at 12, three allocations leave the inner at 3 and the
// outer at 5, and the inner's destructor leaves counting on.
ScopedAllocationCounter::ScopedAllocationCounter()
    : startCount (allocationCount), startFrees (freeCount), wasCounting (countingEnabled)
{
    countingEnabled = true;
    noteUncountedAllocations();
}

ScopedAllocationCounter::~ScopedAllocationCounter() { countingEnabled = wasCounting; }

std::size_t ScopedAllocationCounter::count() const { return allocationCount - startCount; }

std::size_t ScopedAllocationCounter::frees() const { return freeCount - startFrees; }

ScopedHeapCounter::ScopedHeapCounter() : start (heapCount), was (heapCountingEnabled)
{
    heapCountingEnabled = true;
    noteUncountedAllocations();
}
ScopedHeapCounter::~ScopedHeapCounter() { heapCountingEnabled = was; }
std::size_t ScopedHeapCounter::count() const { return heapCount - start; }

std::size_t allocationsOnThisThread() { return allocationCount; }
} // namespace vantrel::test

#if ! defined (VANTREL_TEST_SANITIZED)
// Global allocation hooks: count, then forward to malloc.
static void* countedAlloc (std::size_t size)
{
    // Counted before allocating, so a failed request still counts. Size 0 becomes 1 because
    // malloc(0) may return null, which would be taken for failure.
    if (countingEnabled)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

static void* countedAlignedAlloc (std::size_t size, std::size_t align)
{
    if (countingEnabled)
        ++allocationCount;
    void* p = nullptr;
    // posix_memalign rejects alignments below sizeof(void*), so smaller ones are raised. Its
    // blocks are released with free, which lets the aligned deletes share countedFree.
    if (posix_memalign (&p, align < sizeof (void*) ? sizeof (void*) : align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, (std::size_t) a); }
// The C allocator too, for memory the framework takes with malloc (audio buffers):
// counted only while a ScopedHeapCounter is alive on the thread.
extern "C" void* __libc_malloc (std::size_t);
// glibc's own entry points; forwarding to them avoids re-entering these replacements.
extern "C" void __libc_free (void*);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

extern "C" void* malloc (std::size_t size)
{
    // Each call counts as one, so heapCount is a number of calls, not of live blocks; freeing null
    // is not counted.
    if (heapCountingEnabled) ++heapCount;
    return __libc_malloc (size);
}
extern "C" void free (void* p)
{
    if (p != nullptr && heapCountingEnabled) ++heapCount;
    __libc_free (p);
}
extern "C" void* calloc (std::size_t n, std::size_t size)
{
    if (heapCountingEnabled) ++heapCount;
    return __libc_calloc (n, size);
}
extern "C" void* realloc (void* p, std::size_t size)
{
    if (heapCountingEnabled) ++heapCount;
    return __libc_realloc (p, size);
}

static void countedFree (void* p) noexcept
{
    if (p != nullptr && countingEnabled)
        ++freeCount;
    std::free (p);
}

void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
#endif
