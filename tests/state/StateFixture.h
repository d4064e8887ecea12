#pragma once

#include "../engine/ProcessorFixture.h"

#include <thread>

namespace vantrel::test
{
/** Waits until the sampler's loader raised kitLoaded (and clears it). */
inline bool waitForLoad (Sampler& s, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (s.kitLoaded.exchange (false))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

/** Holds the loader's only thread until released. */
struct PoolBlocker
{
    explicit PoolBlocker (Sampler& s)
    {
        s.loadPool.addJob ([this] { started.signal(); release.wait (30000); });
        started.wait (30000);
    }
    ~PoolBlocker() { release.signal(); }
    juce::WaitableEvent started, release;
};

/** A second kit file in the library: "Other Kit" with a Kick on 35 and a Clap on 39. */
inline juce::File writeOtherKit (const juce::String& fileName = "Other.drm", const juce::String& kitName = "Other Kit")
{
    auto file = juce::File (getDrumkitsFolder()).getChildFile (fileName);
    auto kick = KitFileBuilder::articulation ("Kick", 35, 9, 3000);
    kick.kitName = kitName;
    auto clap = KitFileBuilder::articulation ("Clap", 39, 6, 3000);
    clap.kitName = kitName;
    auto snare = KitFileBuilder::articulation ("Snare", 38, 9, 3000);
    snare.kitName = kitName;
    KitFileBuilder::write (file, KitFileBuilder::body (kitName, { TestRecord { { kick } }, TestRecord { { clap } },
                                                                  TestRecord { { snare } } }));
    return file;
}

inline juce::StringArray drumNames (Sampler& s)
{
    juce::StringArray names;
    for (auto* d : s.drums)
        names.add (d->name);
    return names;
}

inline void setProperty (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
{
    t.setProperty (key, v, nullptr);
    l.valueTreePropertyChanged (t, key);
}
} // namespace vantrel::test
