// A tiny registry so each benchmark question lives in a file of its own.
#pragma once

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
