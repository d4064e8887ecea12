/*
 * Tests that ParameterHandover<Set> hands whole parameter sets from a publishing thread to a
 * reading thread. The reader should get the newest published set, and read(changed) should report
 * whether a set arrived since the last read. hasPending should show that a publish is still
 * unread, and publish should not allocate. The last test drives a Filter the same way: one thread
 * changes type, frequency and gain while another calls process.
 */
#include "support/TestSupport.h"

#include "effects/modelling/include_DeruvivurIZE.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace DeruvivurIZE::KelvaneDSP;

namespace
{
// All 16 slots carry the same value, so a read that mixes two publishes shows up as slots that
// differ within one set.
struct Set
{
    double values[16];
};

Set makeSet (double v)
{
    Set s;
    for (auto& x : s.values)
        x = v;
    return s;
}
} // namespace

TEST (ParameterHandover, ReaderSeesTheNewestWholeSet)
{
    ParameterHandover<Set> h (makeSet (1));
    EXPECT_EQ (h.read().values[0], 1.0);
    EXPECT_FALSE (h.hasPending());
    h.publish (makeSet (2));
    // Two publishes before a read: only the newer one (3) may be seen, and the older one is passed
    // over.
    h.publish (makeSet (3));
    EXPECT_TRUE (h.hasPending());
    bool changed = false;
    EXPECT_EQ (h.read (changed).values[15], 3.0);
    EXPECT_TRUE (changed);
    // A second read with nothing new returns the same set and reports changed as false.
    EXPECT_EQ (h.read (changed).values[7], 3.0);
    EXPECT_FALSE (changed);
    for (int i = 4; i < 20; ++i)
    {
        h.publish (makeSet (i));
        EXPECT_EQ (h.read().values[3], (double) i);
    }
}

TEST (ParameterHandover, NeverHandsOverAHalfWrittenSetAcrossThreads)
{
    ParameterHandover<Set> h (makeSet (0));
    std::atomic<bool> done { false };
    std::atomic<long> torn { 0 }, backwards { 0 }, reads { 0 };

    // The reader counts sets whose slots disagree (torn) and sets whose value drops below the last
    // one (backwards). Since publishes go 1 to 200000 in order, each counter must stay at zero.
    std::thread reader ([&] {
        double last = 0;
        while (! done.load())
        {
            const auto& s = h.read();
            const auto first = s.values[0];
            for (auto v : s.values)
                if (v != first)
                    ++torn;
            if (first < last)
                ++backwards;
            last = first;
            ++reads;
        }
    });

    // The counter covers only the publish loop, so it checks that publish itself does not
    // allocate.
    vantrel::test::ScopedAllocationCounter counter;
    for (int i = 1; i <= 200000; ++i)
        h.publish (makeSet (i));
    EXPECT_EQ (counter.count(), 0u);

    // Makes sure the reader's checks ran at least 1000 times before it is stopped.
    while (reads.load() < 1000)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (backwards.load(), 0);
    EXPECT_EQ (h.read().values[0], 200000.0);
}

TEST (ParameterHandover, FilterRetunedWhileProcessingStaysFinite)
{
    // The message thread flips a filter between two structures and tunings while the audio thread
    // processes; each sample must come from a whole design.
    Filter filter (0, 1000.0f, 0.7f, 0.0f);
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            // i % 14 steps through types 0 to 13, frequency follows bit 0 and gain follows bit 1,
            // so each write changes the design.
            filter.setParameter (Filter::typeParameter, (float) (i % 14));
            filter.setParameter (Filter::frequencyParameter, (i & 1) ? 200.0f : 15000.0f);
            filter.setParameter (Filter::gainParameter, (i & 2) ? 12.0f : -12.0f);
        }
    });

    bool allFinite = true;
    for (int n = 0; n < 400000; ++n)
        allFinite = allFinite && std::isfinite (filter.process ((n % 64) < 32 ? 0.5f : -0.5f));
    done = true;
    writer.join();
    EXPECT_TRUE (allFinite);
}
