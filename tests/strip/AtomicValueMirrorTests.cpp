// The audio thread's copy of a juce::Value, before and after the Value is made to refer to
// another source (as the kit loader and the state restore do with tree properties).
#include "support/TestSupport.h"
#include "effects/AtomicValueMirror.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using vantrel::test::pumpMessages;

namespace
{
/** Runs the message loop until `done()` or about five seconds have passed. */
template <typename Done>
bool pumpUntil (Done&& done)
{
    for (int i = 0; i < 500 && ! done(); ++i)
        pumpMessages (10);
    return done();
}
} // namespace

TEST (AtomicValueMirror, ReadsTheValueAsAFloat)
{
    struct Case { juce::var v; float expected; };
    const Case cases[] = { { juce::var (-12.5), -12.5f }, { juce::var (7), 7.0f }, { juce::var ((juce::int64) 3), 3.0f },
                           { juce::var (true), 1.0f }, { juce::var ("2.25"), 2.25f }, { juce::var(), 0.0f },
                           { juce::var ("not a number"), 0.0f }, { juce::var (juce::Array<juce::var> { 1, 2 }), 0.0f } };
    for (const auto& c : cases)
    {
        juce::Value v (c.v);
        AtomicValueMirror m (v);
        EXPECT_EQ (m.get(), c.expected) << c.v.toString();
    }
}

TEST (AtomicValueMirror, ReferToIsSeenAtOnceAndLaterTreeChangesFollow)
{
    juce::Value value (juce::var (1.0));
    AtomicValueMirror mirror (value);

    juce::ValueTree tree ("Drum");
    tree.setProperty ("volume", -6.0, nullptr);
    value.referTo (tree.getPropertyAsValue ("volume", nullptr));
    EXPECT_EQ (mirror.get(), -6.0f); // no message loop needed

    tree.setProperty ("volume", -9.5, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return mirror.get() == -9.5f; })) << mirror.get();

    // Writing through the Value reaches the tree and the mirror.
    value = 3.0;
    EXPECT_EQ ((double) tree["volume"], 3.0);
    EXPECT_TRUE (pumpUntil ([&] { return mirror.get() == 3.0f; })) << mirror.get();
}

TEST (AtomicValueMirror, AfterReferToTheOldSourceNoLongerDrivesIt)
{
    juce::ValueTree first ("Drum"), second ("Drum");
    first.setProperty ("pan", 10.0, nullptr);
    second.setProperty ("pan", -20.0, nullptr);

    juce::Value value;
    AtomicValueMirror mirror (value);
    value.referTo (first.getPropertyAsValue ("pan", nullptr));
    EXPECT_EQ (mirror.get(), 10.0f);
    value.referTo (second.getPropertyAsValue ("pan", nullptr));
    EXPECT_EQ (mirror.get(), -20.0f);

    first.setProperty ("pan", 99.0, nullptr);
    second.setProperty ("pan", -30.0, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return mirror.get() == -30.0f; })) << mirror.get();
    first.setProperty ("pan", 98.0, nullptr);
    pumpMessages (50);
    EXPECT_EQ (mirror.get(), -30.0f);
}

TEST (AtomicValueMirror, AnAudioThreadReadsOnlyValuesThatWereSet)
{
    // The message thread re-points the Value between trees and writes them; a second thread
    // reads the mirror the whole time and must only ever see a value some source held.
    juce::ValueTree a ("Drum"), b ("Drum");
    a.setProperty ("volume", 0.0, nullptr);
    b.setProperty ("volume", 0.0, nullptr);
    juce::Value value;
    AtomicValueMirror mirror (value);

    std::atomic<bool> done { false };
    std::atomic<long> strange { 0 }, reads { 0 };
    std::thread audio ([&] {
        while (! done.load())
        {
            const auto v = mirror.get();
            // Every value written below is a whole number from 0 to 400.
            if (! (v >= 0.0f && v <= 400.0f && v == std::floor (v)))
                ++strange;
            ++reads;
        }
    });

    for (int i = 1; i <= 400; ++i)
    {
        auto& tree = (i % 2) != 0 ? a : b;
        value.referTo (tree.getPropertyAsValue ("volume", nullptr));
        EXPECT_EQ (mirror.get(), (float) (double) tree["volume"]);
        tree.setProperty ("volume", (double) i, nullptr);
        if (i % 50 == 0)
            pumpMessages (1);
    }
    pumpUntil ([&] { return mirror.get() == 400.0f; });
    while (reads.load() < 1000)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ (strange.load(), 0);
    EXPECT_EQ (mirror.get(), 400.0f);
}
