// What the idle-editor benchmark reads while a window is open: the process's CPU
// clock and wake-ups, the X server's CPU time, paints counted and timed per
// component, and the timers running in a component tree. Nothing here changes the
// product: paints are seen through a cached-image object that only counts and then
// paints the component exactly as the framework would.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantrel::bench::idle
{
/** CPU time of every thread of this process, and its context switches, at one moment. */
struct ProcessClock
{
    double cpuSeconds = 0.0;
    long contextSwitches = 0;
    double wallSeconds = 0.0;

    static ProcessClock now();
};

/** CPU time of the X server that serves $DISPLAY (an Xvfb started by xvfb-run),
    read from /proc; unknown when that server is not a process we can see. */
class ServerClock
{
public:
    ServerClock();

    bool isKnown() const noexcept { return pid > 0; }
    /** The server's user and system time so far, in seconds (10 ms steps). */
    double cpuSeconds() const;

private:
    int pid = 0;
};

/** One kind of component (its class) and what its instances painted. */
struct PaintsOfKind
{
    std::string kind;
    int instances = 0; // instances seen
    int paintedInstances = 0;
    long paints = 0;
    double ownSeconds = 0.0; // time inside their paint calls, their children's excluded
};

/** Counts and times the paint calls of every component of a tree. Install after
    the tree is built (installing repaints it once) and again when parts of it were
    rebuilt; components deleted meanwhile keep their counts. [message] */
class PaintHooks
{
public:
    PaintHooks();
    ~PaintHooks();

    /** Hooks root, and with wholeTree every component inside it, unless a component
        has a cached image of its own or a hook already. */
    void install (juce::Component& root, bool wholeTree);
    /** Takes the hooks out of root's tree again (repaints it). */
    void remove (juce::Component& root);

    /** Forgets what was counted so far. */
    void reset();

    /** Paint calls of root (the first component installed) and the time spent in them,
        children included, since the last reset. */
    long rootPaints() const;
    double rootSeconds() const;

    /** Counts per kind of component, most painted first. */
    std::vector<PaintsOfKind> byKind() const;

    struct Counter;

private:
    class Hook;
    std::vector<std::shared_ptr<Counter>> counters;
    std::shared_ptr<Counter> root;
};

/** A timer that a component inherits where a search through public bases cannot see it. */
struct HiddenTimer
{
    const juce::Timer* timer;
    std::string kind;
};

/** Timers running in a component tree (those a component inherits publicly), plus
    any given explicitly; each counted once. */
struct TimerCensus
{
    struct Kind
    {
        std::string kind;
        int running = 0;
        double callbacksPerSecond = 0.0;
    };

    int running = 0;
    double callbacksPerSecond = 0.0;
    std::vector<Kind> kinds; // most callbacks first

    static TimerCensus of (juce::Component& root, const std::vector<HiddenTimer>& alsoThese);

private:
    void add (const juce::Timer& timer, const std::string& kind, std::set<const juce::Timer*>& seen);
};

/** A class name as written in code (the component's dynamic type). */
std::string kindOf (const juce::Component& component);
} // namespace vantrel::bench::idle
