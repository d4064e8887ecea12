/*
 * Each C heap function below adds one to a per-thread total while that thread's flag is set, then
 * passes the call on to glibc's own __libc_ function. A counter sets the flag, remembers the total
 * it found and restores the old flag when destroyed, so nested counters each report only the calls
 * made during their own life.
 */
#include "AllocationCounter.h"

namespace
{
thread_local bool heapCallsCounted = false;
thread_local std::size_t heapCalls = 0;
} // namespace

namespace vantrel::hosttest
{
ScopedHeapCallCounter::ScopedHeapCallCounter() : start (heapCalls), wasCounting (heapCallsCounted)
{
    heapCallsCounted = true;
}

ScopedHeapCallCounter::~ScopedHeapCallCounter() { heapCallsCounted = wasCounting; }

std::size_t ScopedHeapCallCounter::count() const { return heapCalls - start; }
} // namespace vantrel::hosttest

// The program's own definitions come first in the process's symbol lookup, so the
// plug-in module loaded later calls these too.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

extern "C" void* malloc (std::size_t size)
{
    if (heapCallsCounted)
        ++heapCalls;
    return __libc_malloc (size);
}

extern "C" void free (void* p)
{
    // A free of null is not counted.
    if (p != nullptr && heapCallsCounted)
        ++heapCalls;
    __libc_free (p);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    if (heapCallsCounted)
        ++heapCalls;
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    if (heapCallsCounted)
        ++heapCalls;
    return __libc_realloc (p, size);
}
