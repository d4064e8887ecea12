/*
 * Collects figures on what an idle editor costs: process CPU time, context switches and wall time;
 * the X server's CPU time; paint counts and times per component; and how often running timers
 * fire. ServerClock finds the server for the local DISPLAY by scanning /proc command lines, then
 * reads its CPU ticks on demand. PaintHooks gives each component in a tree a cached-image hook
 * that times its paint; a shared stack lets nested hooks subtract their children's time from their
 * parent's. TimerCensus walks a tree plus extra timers, counts each running timer once and groups
 * callback rates by demangled type name.
 */
#include "EditorIdleProbes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <cxxabi.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace vantrel::bench::idle
{
ProcessClock ProcessClock::now()
{
    ProcessClock clock;
    timespec cpu {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &cpu);
    clock.cpuSeconds = (double) cpu.tv_sec + (double) cpu.tv_nsec * 1e-9;

    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Voluntary plus involuntary switches of the whole process.
    clock.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;

    // A steady clock's epoch has no fixed meaning, so only differences between two snapshots are
    // useful.
    clock.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    return clock;
}

//==============================================================================
namespace
{
/** ":99" of a DISPLAY such as ":99" or ":99.0"; empty for a remote display. */
juce::String localDisplayName()
{
    const char* display = std::getenv ("DISPLAY");
    const juce::String text (display != nullptr ? display : "");

    if (! text.startsWithChar (':'))
        return {};

    // host:0 yields empty because it lacks a leading colon; :99.0 becomes :99.
    return text.upToFirstOccurrenceOf (".", false, false);
}

/** A file of /proc in full (they report no size, so the framework's readers see none). */
std::string readProcFile (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    // Reads to end of file; a missing or unreadable file yields an empty string.
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

bool isServerServing (const juce::File& processFolder, const juce::String& display)
{
    const auto cmdline = readProcFile (processFolder.getChildFile ("cmdline"));
    juce::StringArray args;

    // Each NUL ends one argument, so Xvfb :99 -screen 0 gives a first argument of Xvfb and a later
    // argument of :99.
    for (size_t start = 0, i = 0; i < cmdline.size(); ++i)
        if (cmdline[i] == 0)
        {
            args.add (juce::String::fromUTF8 (cmdline.data() + start, (int) (i - start)));
            start = i + 1;
        }

    // Kernel threads and processes that have exited have empty command lines.
    if (args.isEmpty())
        return false;

    const auto program = args[0].fromLastOccurrenceOf ("/", false, false);
    // The display must match an argument exactly, so :9 does not match a server on :99.
    return (program == "Xvfb" || program == "Xorg" || program == "X") && args.contains (display);
}
} // namespace

ServerClock::ServerClock()
{
    const auto display = localDisplayName();

    if (display.isEmpty())
        return;

    // Numeric directory names are process ids; the first server that matches wins, and pid keeps
    // its prior value if none does.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (name.containsOnly ("0123456789") && isServerServing (entry.getFile(), display))
        {
            pid = name.getIntValue();
            return;
        }
    }
}

double ServerClock::cpuSeconds() const
{
    // Without a server found, the reading stays at zero, so differences between readings are zero
    // too.
    if (pid <= 0)
        return 0.0;

    // Fields are split after the last parenthesis because a command name may contain spaces or
    // parentheses itself.
    const juce::String stat (readProcFile (juce::File ("/proc/" + juce::String (pid) + "/stat")));
    // Fields after the parenthesised command name; utime and stime are the 14th and 15th.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

    if (fields.size() < 13)
        return 0.0;

    const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    // Ticks become seconds through the kernel's tick rate; 250 ticks at 100 per second is 2.5 s.
    return (double) ticks / (double) sysconf (_SC_CLK_TCK);
}

//==============================================================================
std::string kindOf (const juce::Component& component)
{
    const char* mangled = typeid (component).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails; freeing a null pointer is harmless.
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free (demangled);
    return name;
}

struct PaintHooks::Counter
{
    std::string kind;
    long paints = 0;
    double seconds = 0.0;    // children included
    double ownSeconds = 0.0; // children excluded
};

namespace
{
/** Time spent in hooked children, per paint call in progress (innermost last). */
std::vector<double>& childTimeStack()
{
    // Shared by every hook, so a child's paint, which runs inside its parent's
    // paintEntireComponent, adds to the innermost slot, which is the parent's.
    static std::vector<double> stack;
    return stack;
}
} // namespace

/** Counts a paint call, then paints the component as the framework does without a
    cached image; repaints pass through unchanged. */
class PaintHooks::Hook final : public juce::CachedComponentImage
{
public:
    Hook (juce::Component& c, std::shared_ptr<Counter> counterToUse) : owner (c), counter (std::move (counterToUse)) {}

    void paint (juce::Graphics& g) override
    {
        auto& stack = childTimeStack();
        // This call's slot collects the time of hooked children painted while it runs.
        stack.push_back (0.0);
        const auto start = std::chrono::steady_clock::now();

        owner.paintEntireComponent (g, false);

        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const double inChildren = stack.back();
        stack.pop_back();

        ++counter->paints;
        counter->seconds += elapsed;
        // Own time is total minus hooked children: a 5 ms paint whose child takes 3 ms records 2
        // ms of its own.
        counter->ownSeconds += elapsed - inChildren;

        // The whole elapsed time is charged to the enclosing paint, so it can subtract this one.
        if (! stack.empty())
            stack.back() += elapsed;
    }

    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

private:
    juce::Component& owner;
    std::shared_ptr<Counter> counter;
};

PaintHooks::PaintHooks() = default;
PaintHooks::~PaintHooks() = default;

void PaintHooks::install (juce::Component& component, bool wholeTree)
{
    // Components that already have a cached image, whether a hook or their own, are skipped, so
    // installing twice does not count twice; their children are still visited.
    if (component.getCachedComponentImage() == nullptr)
    {
        auto counter = std::make_shared<Counter>();
        counter->kind = kindOf (component);
        counters.push_back (counter);

        // The first counter created belongs to the first component hooked, which is what
        // rootPaints and rootSeconds report.
        if (root == nullptr)
            root = counter;

        // The component takes ownership of the hook; the counter is shared so its figures outlive
        // the hook.
        component.setCachedComponentImage (new Hook (component, counter));
    }

    if (wholeTree)
        for (auto* child : component.getChildren())
            install (*child, true);
}

void PaintHooks::remove (juce::Component& component)
{
    // Only hooks are cleared, leaving other cached images; counters stay in the list, so earlier
    // figures remain readable.
    if (dynamic_cast<Hook*> (component.getCachedComponentImage()) != nullptr)
        component.setCachedComponentImage (nullptr);

    for (auto* child : component.getChildren())
        remove (*child);
}

void PaintHooks::reset()
{
    for (auto& counter : counters)
    {
        // Kinds and instances are kept; only the figures restart.
        counter->paints = 0;
        counter->seconds = 0.0;
        counter->ownSeconds = 0.0;
    }
}

long PaintHooks::rootPaints() const
{
    return root != nullptr ? root->paints : 0;
}

double PaintHooks::rootSeconds() const
{
    return root != nullptr ? root->seconds : 0.0;
}

std::vector<PaintsOfKind> PaintHooks::byKind() const
{
    std::map<std::string, PaintsOfKind> kinds;

    for (const auto& counter : counters)
    {
        auto& kind = kinds[counter->kind];
        kind.kind = counter->kind;
        ++kind.instances;
        // An instance counts as painted once it has at least one paint since the last reset.
        kind.paintedInstances += counter->paints > 0 ? 1 : 0;
        kind.paints += counter->paints;
        kind.ownSeconds += counter->ownSeconds;
    }

    std::vector<PaintsOfKind> list;

    for (auto& entry : kinds)
        list.push_back (entry.second);

    std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b)
    {
        // Sorted by own time descending, with ties broken by more paints.
        return a.ownSeconds != b.ownSeconds ? a.ownSeconds > b.ownSeconds : a.paints > b.paints;
    });
    return list;
}

//==============================================================================
void TimerCensus::add (const juce::Timer& timer, const std::string& kind, std::set<const juce::Timer*>& seen)
{
    // Stopped timers are skipped, and the seen set keeps a timer reached twice from counting
    // twice.
    if (! timer.isTimerRunning() || ! seen.insert (&timer).second)
        return;

    // The interval is in milliseconds, so 16 ms gives 62.5 callbacks per second; a zero interval
    // is treated as 1 ms, giving 1000.
    const double rate = 1000.0 / juce::jmax (1, timer.getTimerInterval());
    ++running;
    callbacksPerSecond += rate;

    auto entry = std::find_if (kinds.begin(), kinds.end(), [&] (const Kind& k) { return k.kind == kind; });

    // A kind met for the first time starts at zero before the increments below.
    if (entry == kinds.end())
        entry = kinds.insert (kinds.end(), Kind { kind, 0, 0.0 });

    ++entry->running;
    entry->callbacksPerSecond += rate;
}

TimerCensus TimerCensus::of (juce::Component& root, const std::vector<HiddenTimer>& alsoThese)
{
    TimerCensus census;
    std::set<const juce::Timer*> seen;

    // Hidden timers go first, so their given kind wins over a component's type name if the same
    // timer is also in the tree.
    for (const auto& hidden : alsoThese)
        if (hidden.timer != nullptr)
            census.add (*hidden.timer, hidden.kind, seen);

    // An explicit stack walks the tree depth-first without recursion.
    std::vector<juce::Component*> pending { &root };

    while (! pending.empty())
    {
        auto* component = pending.back();
        pending.pop_back();

        // Components count only if they also derive from juce::Timer.
        if (const auto* timer = dynamic_cast<const juce::Timer*> (component))
            census.add (*timer, kindOf (*component), seen);

        for (auto* child : component->getChildren())
            pending.push_back (child);
    }

    std::sort (census.kinds.begin(), census.kinds.end(), [] (const Kind& a, const Kind& b)
    {
        return a.callbacksPerSecond > b.callbacksPerSecond;
    });
    return census;
}
} // namespace vantrel::bench::idle
