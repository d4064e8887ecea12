// Indexed settings handed from a writer thread to the audio thread.
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using DeruvivurIZE::KelvaneDSP::PendingParameters;

namespace
{
constexpr int settings = 5;

/** The k-th value written to setting `index`: an integer (exact in a float) that names its index. */
float valueFor (int index, int k) { return (float) (k * settings + index); }
} // namespace

TEST (PendingParameters, AppliesEachChangedIndexOnceInOrderWithItsLastValue)
{
    PendingParameters<settings> p;
    std::vector<std::pair<int, float>> applied;
    auto record = [&] (int i, float v) { applied.emplace_back (i, v); };

    p.apply (record);
    EXPECT_TRUE (applied.empty());
    EXPECT_FALSE (p.hasPending());

    p.set (3, 1.0f);
    p.set (1, 2.0f);
    p.set (3, 3.0f); // collapses with the first
    p.set (-1, 9.0f); // ignored
    p.set (settings, 9.0f); // ignored
    EXPECT_TRUE (p.hasPending());
    p.apply (record);
    EXPECT_FALSE (p.hasPending());
    EXPECT_EQ (applied, (std::vector<std::pair<int, float>> { { 1, 2.0f }, { 3, 3.0f } }));

    applied.clear();
    p.apply (record);
    EXPECT_TRUE (applied.empty());

    // Setting the same value again is still a change.
    p.set (1, 2.0f);
    p.apply (record);
    EXPECT_EQ (applied, (std::vector<std::pair<int, float>> { { 1, 2.0f } }));
}

TEST (PendingParameters, AWriterThreadNeverMixesIndicesLosesTheLastValueOrGoesBackwards)
{
    PendingParameters<settings> p;
    constexpr int writes = 300000;
    std::atomic<bool> done { false };
    std::atomic<int> observed { -1 }; // the newest k the audio side has applied
    std::atomic<std::size_t> writerAllocations { 0 };

    std::thread writer ([&] {
        vantrel::test::ScopedAllocationCounter counter;
        for (int k = 0; k < writes; ++k)
        {
            p.set (k % settings, valueFor (k % settings, k));
            // Now and then wait until the audio side has caught up, so the two really interleave.
            if (k % 20000 == 19999)
                for (int spin = 0; spin < 2000000 && observed.load() < k - settings; ++spin)
                    std::this_thread::yield();
        }
        writerAllocations = counter.count();
        done = true;
    });

    std::array<float, settings> last;
    last.fill (-1.0f);
    long wrongIndex = 0, notIncreasing = 0, outOfOrder = 0, applies = 0;
    std::size_t readerAllocations = 0;

    auto applyAll = [&] {
        int previousIndex = -1;
        p.apply ([&] (int i, float v) {
            const auto k = (int) v / settings;
            if (v != valueFor (i, k))
                ++wrongIndex;
            if (v <= last[(size_t) i])
                ++notIncreasing;
            if (i <= previousIndex)
                ++outOfOrder;
            previousIndex = i;
            last[(size_t) i] = v;
            observed = std::max (observed.load(), k);
            ++applies;
        });
    };

    {
        vantrel::test::ScopedAllocationCounter counter;
        while (! done.load())
            applyAll();
        readerAllocations = counter.count();
    }
    writer.join();
    applyAll();

    EXPECT_EQ (wrongIndex, 0);
    EXPECT_EQ (notIncreasing, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_GE (applies, (long) (writes / 20000)); // the audio side took values up between the waits
    EXPECT_LT (applies, (long) writes + settings);
    for (int i = 0; i < settings; ++i)
        EXPECT_EQ (last[(size_t) i], valueFor (i, writes - settings + i)) << "index " << i;
    EXPECT_FALSE (p.hasPending());
    EXPECT_EQ (writerAllocations.load(), 0u);
    EXPECT_EQ (readerAllocations, 0u);
}
