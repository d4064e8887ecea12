// Counts the C heap calls (malloc, calloc, realloc, free) a thread makes, the loaded
// plug-in's included: its operator new and delete end in them too.
#pragma once

#include <cstddef>

namespace vantrel::hosttest
{
/** Counts the heap calls of the calling thread while alive. */
class ScopedHeapCallCounter
{
public:
    ScopedHeapCallCounter();
    ~ScopedHeapCallCounter();
    std::size_t count() const;

private:
    std::size_t start;
    bool wasCounting;
};
} // namespace vantrel::hosttest
