// What writing the factory content adds to a processor's start: the first start, which
// writes every file, and every later one, which only looks at them.
#include "BenchRegistry.h"
#include "engine/FactoryFiles.h"
#include "engine/PluginProcessor.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
/** The shortest wall-clock time of `runs` calls of fn, in seconds: file system work waits
    on the kernel, which thread CPU time misses in part. */
template <typename Fn>
double shortestWallTime (int runs, Fn&& fn)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}
} // namespace

VANTREL_BENCH ("start")
{
    const juce::File content (VANTREL_FACTORY_CONTENT_DIR);
    if (! content.isDirectory())
    {
        std::printf ("start: no factory content in %s (build vantrel_factory_files)\n", VANTREL_FACTORY_CONTENT_DIR);
        return;
    }
    const auto files = content.findChildFiles (juce::File::findFiles, true).size();
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory);

    int folders = 0;
    const double first = shortestWallTime (5, [&]
    {
        FactoryFiles::writeMissing (content, scratch.getChildFile ("first-" + juce::String (folders++)));
    });
    const auto full = scratch.getChildFile ("full");
    FactoryFiles::writeMissing (content, full);
    const double present = shortestWallTime (50, [&] { FactoryFiles::writeMissing (content, full); });
    std::printf ("factory content (%d files): first start writes them in %.2f ms, a start with all present %.3f ms\n",
                 files, first * 1e3, present * 1e3);

    // The whole processor start for scale (factory kit installed, so it is read, not written).
    FactoryFiles::setContentFolder (content);
    std::make_unique<GorsettAudioProcessor>().reset();
    const double withContent = shortestWallTime (3, [] { std::make_unique<GorsettAudioProcessor>().reset(); });
    FactoryFiles::setContentFolder ({});
    std::printf ("processor start and end with the factory kit and content present: %.1f ms\n", withContent * 1e3);
}
