// vantrel_bench_editor: what the open editor costs while the host is idle. It builds
// the real processor and editor, shows the editor in a top-level window on the X
// display (run it under `xvfb-run -a`), lets it settle, then reads the process's CPU
// clock (all threads) over a wall-clock window for each page the editor opens on,
// with nothing else happening: no blocks processed (or, with --audio, blocks of
// silence on a thread of their own at the pace of a sound card). Two baselines frame
// the figures: the same process with no window, and with an empty window of the
// editor's size. With --desktop-hz it first makes the virtual display look like a
// desktop's (a monitor mode at that rate, a window manager's work area), so the
// framework repaints at the rate a desktop gives it instead of its 100 Hz fallback.
#include "DesktopDisplay.h"
#include "EditorIdleProbes.h"

#include "editor/PluginEditor.h"
#include "editor/PresetLoader.h"
#include "engine/PluginProcessor.h"
#include "support/FreshProcessFolders.h"
#include "x11support/X11Support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own, linux
}

namespace
{
using namespace vantrel::bench::idle;

constexpr const char* programName = "vantrel_bench_editor";
constexpr int kitLoadTimeoutMs = 60000;
constexpr int windowShownTimeoutMs = 10000;

const char* const pageNames[] = { "drum", "mixer and effects", "MIDI map", "patterns" };

struct Options
{
    double seconds = 10.0;
    int settleMs = 2000;
    int runs = 1;
    std::vector<int> pages { 0, 1, 2, 3 };
    bool baselines = true;
    bool audio = false;
    bool detail = false;
    double sampleRate = 48000.0;
    int blockSize = 256;
    int desktopHz = 0; // none: the display as it is
    juce::String factoryContent = VANTREL_FACTORY_CONTENT_DIR;
    juce::String perfControl;
};

int usage (const juce::String& problem = {})
{
    if (problem.isNotEmpty())
        std::fprintf (stderr, "%s: %s\n\n", programName, problem.toRawUTF8());

    std::fprintf (stderr,
                  "usage: xvfb-run -a %s [options]\n"
                  "  --seconds S          measuring window per page (default 10)\n"
                  "  --settle-ms MS       time the window runs before it is measured (default 2000)\n"
                  "  --runs N             measure every page N times, interleaved; prints median and range\n"
                  "  --pages 0,1,2,3      pages to open: 0 drum, 1 mixer and effects, 2 MIDI map, 3 patterns (or none)\n"
                  "  --no-baselines       leave out the no-window and empty-window figures\n"
                  "  --audio              process blocks of silence on a thread of their own, paced like a device\n"
                  "  --rate HZ --block N  the device of --audio (default 48000, 256)\n"
                  "  --detail             paints and paint time per kind of component\n"
                  "  --desktop-hz HZ      first give the virtual display a monitor mode at HZ and a work area,\n"
                  "                       as a desktop has (the framework repaints windows at the rate)\n"
                  "  --factory-content D  factory content to install first (default: the build's; 'none')\n"
                  "  --perf-control FIFO  writes enable/disable around each measuring window, for\n"
                  "                       perf record -D -1 --control fifo:FIFO (see README)\n",
                  programName);
    return 2;
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "%s: %s\n", programName, message.toRawUTF8());
    return 1;
}

bool parseNumber (const juce::String& text, double low, double high, double& value)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789."))
        return false;

    value = trimmed.getDoubleValue();
    return value >= low && value <= high;
}

juce::String parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto value = i + 1 < args.size() ? args[i + 1] : juce::String();
        double number = 0.0;

        if (arg == "--no-baselines")
            options.baselines = false;
        else if (arg == "--audio")
            options.audio = true;
        else if (arg == "--detail")
            options.detail = true;
        else if (arg == "--seconds" && parseNumber (value, 0.5, 600.0, number))
            options.seconds = number;
        else if (arg == "--settle-ms" && parseNumber (value, 0.0, 60000.0, number))
            options.settleMs = (int) number;
        else if (arg == "--runs" && parseNumber (value, 1.0, 50.0, number))
            options.runs = (int) number;
        else if (arg == "--rate" && parseNumber (value, 8000.0, 384000.0, number))
            options.sampleRate = number;
        else if (arg == "--block" && parseNumber (value, 16.0, 8192.0, number))
            options.blockSize = (int) number;
        else if (arg == "--desktop-hz" && parseNumber (value, 20.0, 500.0, number) && number == std::floor (number))
            options.desktopHz = (int) number;
        else if (arg == "--factory-content" && value.isNotEmpty())
            options.factoryContent = value;
        else if (arg == "--perf-control" && value.isNotEmpty())
            options.perfControl = value;
        else if (arg == "--pages" && value.isNotEmpty())
        {
            options.pages.clear();

            for (const auto& token : juce::StringArray::fromTokens (value == "none" ? "" : value, ",", ""))
            {
                if (! parseNumber (token, 0.0, 3.0, number))
                    return "--pages takes page numbers 0 to 3, separated by commas";

                options.pages.push_back ((int) number);
            }
        }
        else
            return "unknown argument or bad value: " + arg + (value.isNotEmpty() ? " " + value : juce::String());

        if (! arg.startsWith ("--no-") && arg != "--audio" && arg != "--detail")
            ++i;
    }

    return {};
}

//==============================================================================
/** Runs the message loop for about `milliseconds`, sleeping while nothing happens
    (a polling loop would add its own wake-ups to the figures). [message] */
void runMessageLoopFor (int milliseconds)
{
    struct Deadline : juce::Timer
    {
        void timerCallback() override
        {
            passed = true;
            stopTimer();
        }

        bool passed = false;
    } deadline;

    deadline.startTimer (juce::jmax (1, milliseconds));

    while (! deadline.passed)
        juce::dispatchNextMessageOnSystemQueue (false);
}

template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int timeoutMs)
{
    for (int waited = 0; ! condition(); waited += 10)
    {
        if (waited >= timeoutMs)
            return false;

        runMessageLoopFor (10);
    }

    return true;
}

/** A plain desktop window around the content, as a host's window around a plug-in
    view; it counts its paints (each one flush of the window's pending repaints) and
    the ticks of the framework's clock that flushes them (its vblanks). */
class BenchWindow : public juce::Component, private juce::ComponentListener, private juce::ComponentPeer::VBlankListener
{
public:
    explicit BenchWindow (juce::Component& contentToShow) : content (contentToShow)
    {
        setOpaque (true);
        addAndMakeVisible (content);
        content.setTopLeftPosition (0, 0);
        content.addComponentListener (this);
        setBounds (0, 0, juce::jmax (1, content.getWidth()), juce::jmax (1, content.getHeight()));
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
        toFront (false);

        if (auto* peer = getPeer())
            peer->addVBlankListener (this);
    }

    ~BenchWindow() override
    {
        if (auto* peer = getPeer())
            peer->removeVBlankListener (this);

        content.removeComponentListener (this);
        removeChildComponent (&content);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void paintOverChildren (juce::Graphics& g) override
    {
        ++paints;
        pixels += (double) g.getClipBounds().getWidth() * g.getClipBounds().getHeight();
    }

    bool isShownAndPainted() const { return getPeer() != nullptr && isShowing() && paints > 0; }

    long paints = 0;
    double pixels = 0.0; // bounding boxes of the painted areas
    long vblanks = 0;

private:
    void onVBlank() override { ++vblanks; }

    void componentMovedOrResized (juce::Component& component, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()));
    }

    juce::Component& content;
};

//==============================================================================
/** A thread that sleeps on a stop flag; destroying it stops and joins the thread. */
class StoppableThread
{
public:
    template <typename Body>
    explicit StoppableThread (Body body)
    {
        thread = std::thread ([this, body] { body (*this); });
    }

    ~StoppableThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Sleeps until the time given or until the thread is stopped; true when stopped. */
    bool sleepUntil (std::chrono::steady_clock::time_point time)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return wake.wait_until (lock, time, [this] { return stopping; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

/** Blocks of silence into the processor at a device's pace, on a thread of its own. */
class SilentDevice
{
public:
    SilentDevice (juce::AudioProcessor& processor, double sampleRate, int blockSize)
        : buffer (juce::jmax (2, processor.getTotalNumOutputChannels()), blockSize),
          thread ([this, &processor, sampleRate, blockSize] (StoppableThread& self)
          {
              const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                  std::chrono::duration<double> (blockSize / sampleRate));

              for (auto next = std::chrono::steady_clock::now() + period; ! self.sleepUntil (next); next += period)
              {
                  buffer.clear();
                  midi.clear();
                  processor.processBlock (buffer, midi);
              }
          })
    {
    }

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    StoppableThread thread;
};

/** Ends the process when the benchmark runs far past its planned time. */
class Watchdog
{
public:
    explicit Watchdog (double seconds)
        : thread ([seconds] (StoppableThread& self)
          {
              const auto limit = std::chrono::steady_clock::now()
                               + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                   std::chrono::duration<double> (seconds));

              if (! self.sleepUntil (limit))
              {
                  std::fprintf (stderr, "%s: still running after %.0f s; stopped\n", programName, seconds);
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

private:
    StoppableThread thread;
};

/** Turns a profiler's recording on and off around the measuring windows, through the
    control FIFO of `perf record --control fifo:<path>`; does nothing without one. */
class ProfilerSwitch
{
public:
    /** Opens the FIFO; fails at once when no profiler reads it. */
    explicit ProfilerSwitch (const juce::String& fifo)
    {
        if (fifo.isEmpty())
            return;

        fd = open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
            fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    }

    ~ProfilerSwitch()
    {
        if (fd >= 0)
            close (fd);
    }

    bool isOpen() const noexcept { return fd >= 0; }

    void record (bool on) const
    {
        if (fd < 0)
            return;

        const char* command = on ? "enable\n" : "disable\n";
        [[maybe_unused]] const auto written = write (fd, command, std::strlen (command));
    }

private:
    int fd = -1;
};

//==============================================================================
/** What one measuring window saw. */
struct Figures
{
    double cpuPercent = 0.0;
    double serverPercent = -1.0; // unknown below zero
    double wakeupsPerSecond = 0.0;
    double windowPaintsPerSecond = -1.0; // none without a window
    double vblanksPerSecond = 0.0;
    double megapixelsPerSecond = 0.0;
    double paintMsPerSecond = -1.0; // time in the editor's paint calls; none without an editor
    int timers = -1;
    double timerCallbacksPerSecond = 0.0;
    std::vector<TimerCensus::Kind> timerKinds;
    std::vector<PaintsOfKind> kinds;
    double seconds = 0.0;
};

/** What reads or steers the measurement from outside the process. */
struct Outside
{
    ServerClock server;
    ProfilerSwitch profiler;
};

/** Runs the message loop for the window and reads the clocks around it. */
Figures measureWindow (const Options& options, const Outside& outside, BenchWindow* window, PaintHooks* hooks)
{
    const auto& server = outside.server;
    const auto& profiler = outside.profiler;

    if (window != nullptr)
    {
        window->paints = 0;
        window->pixels = 0.0;
        window->vblanks = 0;
    }

    if (hooks != nullptr)
        hooks->reset();

    const double server0 = server.cpuSeconds();
    profiler.record (true);
    const auto before = ProcessClock::now();
    runMessageLoopFor ((int) (options.seconds * 1000.0));
    const auto after = ProcessClock::now();
    profiler.record (false);
    const double server1 = server.cpuSeconds();

    Figures figures;
    const double wall = after.wallSeconds - before.wallSeconds;
    figures.seconds = wall;
    figures.cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall;
    figures.wakeupsPerSecond = (double) (after.contextSwitches - before.contextSwitches) / wall;

    if (server.isKnown())
        figures.serverPercent = 100.0 * (server1 - server0) / wall;

    if (window != nullptr)
    {
        figures.windowPaintsPerSecond = (double) window->paints / wall;
        figures.megapixelsPerSecond = window->pixels / wall * 1e-6;
        figures.vblanksPerSecond = (double) window->vblanks / wall;
    }

    if (hooks != nullptr)
    {
        figures.paintMsPerSecond = 1000.0 * hooks->rootSeconds() / wall;
        figures.kinds = hooks->byKind();
    }

    return figures;
}

Figures measureNoWindow (const Options& options, const Outside& outside)
{
    runMessageLoopFor (options.settleMs);
    return measureWindow (options, outside, nullptr, nullptr);
}

Figures measureEmptyWindow (const Options& options, const Outside& outside)
{
    juce::Component blank;
    blank.setSize (820, 542);
    BenchWindow window (blank);
    runMessageLoopUntil ([&] { return window.isShownAndPainted(); }, windowShownTimeoutMs);
    runMessageLoopFor (options.settleMs);
    return measureWindow (options, outside, &window, nullptr);
}

/** The editor's own timers: those of its private bases, which a search of the
    component tree through public bases cannot see. */
std::vector<HiddenTimer> privateTimersOf (GorsettAudioProcessorEditor& editor)
{
    static_assert (std::is_base_of_v<juce::Timer, GorsettAudioProcessorEditor>);
    static_assert (std::is_base_of_v<juce::Timer, MainComponent>);
    // A C-style cast converts to a base that is not accessible here; the checks above
    // make sure it is a base and not a reinterpretation.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wold-style-cast")
    return { { (const juce::Timer*) &editor, kindOf (editor) },
             { (const juce::Timer*) &editor.mainComponent, kindOf (editor.mainComponent) } };
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

/** Opens the editor on a page, lets it settle and measures it; empty on failure. */
std::optional<Figures> measureEditor (const Options& options, const Outside& outside,
                                      GorsettAudioProcessor& processor, int page)
{
    processor.currentView = page;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* ours = dynamic_cast<GorsettAudioProcessorEditor*> (editor.get());

    if (ours == nullptr)
        return {};

    PaintHooks hooks;
    Figures figures;
    {
        BenchWindow window (*editor);
        // The editor itself always (its paint time), every component inside it with --detail.
        hooks.install (*editor, options.detail);

        if (! runMessageLoopUntil ([&] { return window.isShownAndPainted(); }, windowShownTimeoutMs))
            return {};

        runMessageLoopFor (options.settleMs);

        if (options.detail)
        {
            // Parts rebuilt while settling get hooks too, and their first paint.
            hooks.install (*editor, true);
            runMessageLoopFor (300);
        }

        figures = measureWindow (options, outside, &window, &hooks);
        const auto census = TimerCensus::of (*editor, privateTimersOf (*ours));
        figures.timers = census.running;
        figures.timerCallbacksPerSecond = census.callbacksPerSecond;
        figures.timerKinds = census.kinds;
        hooks.remove (*editor);
    }

    editor.reset();
    runMessageLoopFor (100);
    return figures;
}

/** Copies the factory content (pattern library, presets, mappings) into the fresh
    plug-in data folder, as the installer would; none when the folder is missing. */
void installFactoryContent (const Options& options)
{
    const juce::File content (options.factoryContent);

    if (options.factoryContent == "none" || ! content.isDirectory())
    {
        std::printf ("factory content: none (the pattern page shows an empty library)\n");
        return;
    }

    const juce::File target (getPluginFolder());
    target.createDirectory();

    if (! content.copyDirectoryTo (target))
        std::printf ("factory content: copying %s failed\n", content.getFullPathName().toRawUTF8());
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** The median of one figure over the runs (below zero when a run did not have it). */
template <typename Field>
double medianOf (const std::vector<Figures>& runs, Field field)
{
    std::vector<double> values;

    for (const auto& figures : runs)
        values.push_back ((double) (figures.*field));

    return median (values);
}

void printRow (const char* name, const std::vector<Figures>& runs)
{
    std::vector<double> cpu;

    for (const auto& figures : runs)
        cpu.push_back (figures.cpuPercent);

    std::printf ("%-22s %6.2f %% of one core", name, median (cpu));

    if (runs.size() > 1)
        std::printf (" (median of %d, %.2f-%.2f)", (int) runs.size(), *std::min_element (cpu.begin(), cpu.end()),
                     *std::max_element (cpu.begin(), cpu.end()));

    if (const double server = medianOf (runs, &Figures::serverPercent); server >= 0.0)
        std::printf ("; X server %.2f %%", server);

    std::printf ("; %.0f wake-ups/s", medianOf (runs, &Figures::wakeupsPerSecond));

    if (const double paints = medianOf (runs, &Figures::windowPaintsPerSecond); paints >= 0.0)
        std::printf ("; %.1f vblanks/s, %.1f window paints/s, %.2f Mpx/s", medianOf (runs, &Figures::vblanksPerSecond),
                     paints, medianOf (runs, &Figures::megapixelsPerSecond));

    if (const double paintMs = medianOf (runs, &Figures::paintMsPerSecond); paintMs >= 0.0)
        std::printf (", painting %.1f ms/s", paintMs);

    if (const double timers = medianOf (runs, &Figures::timers); timers >= 0.0)
        std::printf ("; %.0f timers, %.0f callbacks/s", timers, medianOf (runs, &Figures::timerCallbacksPerSecond));

    std::printf ("\n");
}

/** Paints per kind of component over every run of a page, most paint time first. */
void printDetail (const std::vector<Figures>& runs)
{
    std::map<std::string, PaintsOfKind> total;
    double seconds = 0.0;

    for (const auto& figures : runs)
    {
        seconds += figures.seconds;

        for (const auto& kind : figures.kinds)
        {
            auto& sum = total[kind.kind];
            sum.kind = kind.kind;
            sum.instances = juce::jmax (sum.instances, kind.instances);
            sum.paintedInstances = juce::jmax (sum.paintedInstances, kind.paintedInstances);
            sum.paints += kind.paints;
            sum.ownSeconds += kind.ownSeconds;
        }
    }

    std::vector<PaintsOfKind> list;

    for (auto& entry : total)
        if (entry.second.paints > 0)
            list.push_back (entry.second);

    std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.ownSeconds > b.ownSeconds; });

    for (const auto& kind : list)
        std::printf ("    paints  %-50s %4d of %4d painting: %7.1f paints/s, %6.2f ms/s own\n", kind.kind.c_str(),
                     kind.paintedInstances, kind.instances, (double) kind.paints / seconds,
                     1000.0 * kind.ownSeconds / seconds);

    // The timers of the last run (they do not change between runs).
    for (const auto& kind : runs.back().timerKinds)
        std::printf ("    timers  %-50s %4d running:     %7.1f callbacks/s\n", kind.kind.c_str(), kind.running,
                     kind.callbacksPerSecond);
}

int run (const Options& options)
{
    juce::ScopedJuceInitialiser_GUI juceSystem;

    // A window's repaints are flushed by a clock of the framework at the display's rate.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto refresh = display != nullptr ? display->verticalFrequencyHz : std::optional<double>();

    if (options.desktopHz > 0 && ! (refresh && std::isfinite (*refresh) && std::lround (*refresh) == options.desktopHz))
        return fail ("the framework finds " + (refresh ? juce::String (*refresh, 2) + " Hz" : juce::String ("no refresh rate"))
                     + " on the display, not the " + juce::String (options.desktopHz)
                     + " Hz set up: the figures would not be a desktop's");

    installFactoryContent (options);

    GorsettAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);

    if (! processor.sampler.waitForPendingLoads (kitLoadTimeoutMs))
        return fail ("the factory kit did not load within a minute");

    const auto state = processor.serializeDrums();
    const int drums = state.getChildWithName ("MIXERDATA").getNumChildren() - 1; // less "Master"

    if (drums <= 0)
        return fail ("no kit loaded");

    const Outside outside { {}, ProfilerSwitch (options.perfControl) };

    if (options.perfControl.isNotEmpty() && ! outside.profiler.isOpen())
        return fail ("no profiler reads " + options.perfControl + " (start perf record --control fifo:... first)");

    std::unique_ptr<SilentDevice> device;

    if (options.audio)
        device = std::make_unique<SilentDevice> (processor, options.sampleRate, options.blockSize);

    std::printf ("kit \"%s\" with %d drums; host idle, %s; %.0f s per window after %d ms to settle, %d run%s\n",
                 state["drumPack"].toString().toRawUTF8(), drums,
                 options.audio ? "silent blocks processed at a device's pace" : "no blocks processed", options.seconds,
                 options.settleMs, options.runs, options.runs == 1 ? "" : "s");

    std::printf ("display refresh rate the framework finds: %s\n",
                 refresh && *refresh > 0.0 ? (juce::String (*refresh, 1) + " Hz").toRawUTF8()
                                           : "none reported (window repaints are flushed at 100 Hz)");
    std::fflush (stdout);

    std::vector<Figures> noWindow, emptyWindow;
    std::vector<std::vector<Figures>> pages (4);

    for (int r = 0; r < options.runs; ++r)
    {
        if (options.baselines)
        {
            noWindow.push_back (measureNoWindow (options, outside));
            emptyWindow.push_back (measureEmptyWindow (options, outside));
        }

        for (const int page : options.pages)
        {
            const auto figures = measureEditor (options, outside, processor, page);

            if (! figures)
                return fail ("the editor did not open on the display");

            pages[(size_t) page].push_back (*figures);
            std::fprintf (stderr, "run %d: page %d %.2f %%\n", r + 1, page, figures->cpuPercent);
        }
    }

    device.reset();
    processor.releaseResources();

    if (options.baselines)
    {
        printRow ("no window", noWindow);
        printRow ("empty window", emptyWindow);
    }

    for (int page = 0; page < 4; ++page)
    {
        if (pages[(size_t) page].empty())
            continue;

        const auto name = juce::String (pageNames[page]) + " (" + juce::String (page) + ")";
        printRow (name.toRawUTF8(), pages[(size_t) page]);

        if (options.detail)
            printDetail (pages[(size_t) page]);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Before the framework opens the display: a harmless X error must not end the process.
    vantrel::x11::initialiseXlib();

    juce::StringArray args;

    for (auto** arg = argv + 1; arg < argv + argc; ++arg)
        args.add (juce::String::fromUTF8 (*arg));

    if (args.contains ("--help") || args.contains ("-h"))
        return usage();

    Options options;

    if (const auto problem = parse (args, options); problem.isNotEmpty())
        return usage (problem);

    if (! vantrel::x11::displayAvailable())
        return fail ("no X display to open the editor on: run it as `xvfb-run -a " + juce::String (programName)
                     + "` (./install.sh installs xvfb)");

    // Before the framework lists the displays; kept until the end, as a window manager stays.
    std::optional<vantrel::bench::DesktopDisplay> desktop;

    if (options.desktopHz > 0)
    {
        desktop.emplace (options.desktopHz);

        if (! desktop->isReady())
            return fail ("cannot make the display look like a desktop at " + juce::String (options.desktopHz)
                         + " Hz: " + juce::String (desktop->describe()));

        std::printf ("display set up as a desktop's: %s\n", desktop->describe().c_str());
    }

    // The plug-in writes its factory kit and settings on first start: into throwaway folders.
    const auto folders = vantrel::test::makeFreshProcessFolders ("vantrel-bench-editor");

    if (folders == juce::File())
        return fail ("could not make fresh HOME and TMPDIR folders");

    const int windows = options.runs * ((int) options.pages.size() + (options.baselines ? 2 : 0));
    int result = 0;
    {
        const Watchdog watchdog (120.0 + windows * (options.seconds + options.settleMs / 1000.0 + 15.0));
        result = run (options);
    }

    vantrel::test::removeProcessFolders (folders);
    return result;
}
