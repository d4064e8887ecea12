#include "StripLatency.h"

namespace StripLatency
{
namespace
{
struct Registry
{
    juce::CriticalSection lock;
    juce::Array<Watch*> watches;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

Watch::Watch (std::function<void()> callback) : onChange (std::move (callback))
{
}

void Watch::listen()
{
    const juce::ScopedLock sl (registry().lock);
    registry().watches.addIfNotAlreadyThere (this);
    listening = true;
}

Watch::~Watch()
{
    {
        const juce::ScopedLock sl (registry().lock);
        registry().watches.removeFirstMatchingValue (this);
    }
    cancelPendingUpdate();
}

void Watch::changed()
{
    if (! listening.load())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void Watch::handleAsyncUpdate()
{
    if (onChange)
        onChange();
}

void notify()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Watches are destroyed only on this thread, so the copy stays valid while it runs; the
        // callbacks run outside the lock (they take the drum list's lock).
        juce::Array<Watch*> copy;
        {
            const juce::ScopedLock sl (registry().lock);
            copy = registry().watches;
        }
        for (auto* w : copy)
            w->changed();
        return;
    }

    const juce::ScopedLock sl (registry().lock);
    for (auto* w : registry().watches)
        w->changed();
}
} // namespace StripLatency
