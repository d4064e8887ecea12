#pragma once

#include "../engine/ProcessorFixture.h"
#include "tests/support/SamplerTestAccess.h"

#include <memory>
#include <thread>

namespace vantrel::test
{
/** Waits until the sampler's loader raised kitLoaded (and clears it). */
inline bool waitForLoad (Sampler& s, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (SamplerTestAccess (s).kitLoaded.exchange (false))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

/** Holds the loader's only thread until released (at destruction). The events are
    shared with the job, which may still be waking up when the blocker is gone. */
struct PoolBlocker
{
    explicit PoolBlocker (Sampler& s)
    {
        s.loadPool.addJob ([gate = gate] { gate->started.signal(); gate->release.wait (30000); });
        gate->started.wait (30000);
    }
    ~PoolBlocker() { gate->release.signal(); }

private:
    struct Gate
    {
        juce::WaitableEvent started, release;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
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
    for (auto* d : SamplerTestAccess (s).drums)
        names.add (d->name);
    return names;
}

inline void setProperty (juce::ValueTree::Listener& l, juce::ValueTree t, const char* key, juce::var v)
{
    t.setProperty (key, v, nullptr);
    l.valueTreePropertyChanged (t, key);
}
} // namespace vantrel::test
