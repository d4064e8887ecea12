// A tiny registry so each benchmark question lives in a file of its own.
#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::bench
{
struct Entry
{
    std::string name;
    std::function<void()> run;
};

inline std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}

/** CPU time of the calling thread, in seconds. */
inline double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/** The shortest thread CPU time of `runs` calls of fn, in seconds. */
template <typename Fn>
double bestOf (int runs, Fn&& fn)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        const double t0 = threadSeconds();
        fn();
        best = std::min (best, threadSeconds() - t0);
    }
    return best;
}

struct Registration
{
    Registration (std::string name, std::function<void()> fn)
    {
        registry().push_back ({ std::move (name), std::move (fn) });
    }
};
} // namespace vantrel::bench

#define VANTREL_BENCH_CONCAT2(a, b) a##b
#define VANTREL_BENCH_CONCAT(a, b) VANTREL_BENCH_CONCAT2 (a, b)

/** Declares a benchmark section: VANTREL_BENCH ("reverb") { ...print one line per figure... } */
#define VANTREL_BENCH(name)                                                                       \
    static void VANTREL_BENCH_CONCAT (benchBody_, __LINE__)();                                    \
    static vantrel::bench::Registration VANTREL_BENCH_CONCAT (benchReg_, __LINE__) (              \
        name, &VANTREL_BENCH_CONCAT (benchBody_, __LINE__));                                      \
    static void VANTREL_BENCH_CONCAT (benchBody_, __LINE__)()
