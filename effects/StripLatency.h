// Who hears that a channel strip's latency may have changed.
#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>

/**
    A strip's latency (the limiter's look-ahead, the oversamplers' filters) changes only when a
    stage is switched on or off, or prepared for another rate. The flags that switch them call
    `StripLatency::notify`, and every `StripLatency::Watch` of the process hears it: at once when
    the flag was written on the message thread, else soon after on the message thread. Each
    watcher (a plug-in processor) then recomputes its own latency and reports a change to the host.

    Threads: `notify` on any thread but the audio thread (it takes a lock). Watches are made and
    destroyed on the message thread; their callback runs there.
*/
namespace StripLatency
{
/** Tells every watch that some strip's latency may have changed. [message or loader] */
void notify();

/** Calls its callback on the message thread after each `notify` (and `changed`). */
class Watch : private juce::AsyncUpdater
{
public:
    /** A watch that hears nothing until `listen`. [message] */
    explicit Watch (std::function<void()> callback);
    /** Unregisters it; no callback runs after this. [message] */
    ~Watch() override;

    /** From now on, every `notify` reaches the callback. [message] */
    void listen();

    /** This watch alone: at once on the message thread, else soon after there. [message or loader] */
    void changed();

private:
    void handleAsyncUpdate() override;

    std::function<void()> onChange;
    std::atomic<bool> listening { false };

    JUCE_DECLARE_NON_COPYABLE (Watch)
};
} // namespace StripLatency

/**
    An on/off switch of a stage that adds latency: an atomic bool whose writes through this type
    (assignment or store) notify the watches when the value changes. Reads and writes are as cheap
    as the atomic's; a write never happens on the audio thread.
*/
struct LatencySwitch : std::atomic<bool>
{
    using std::atomic<bool>::atomic;

    /** [message or loader] */
    bool operator= (bool value) noexcept
    {
        store (value);
        return value;
    }

    /** [message or loader] */
    void store (bool value, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        if (exchange (value, order) != value)
            StripLatency::notify();
    }
};
