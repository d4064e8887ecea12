// vantrel_test_host: loads a VST3 plug-in like a DAW and describes it, bounces a
// MIDI file through it, renders a single hit, or opens its editor in a window and
// writes a picture of it (needs an X display, e.g. under xvfb-run -a).
//
//   vantrel_test_host --plugin Vantrel.vst3 --describe
//   vantrel_test_host --plugin Vantrel.vst3 --render in.mid out.wav [--rate 48000] [--block 128]
//                     [--tail-seconds 2] [--bits 24] [--all-buses]
//   vantrel_test_host --plugin Vantrel.vst3 --note 38 --velocity 100 [--out note.wav]
//                     [--seconds 2] [--rate 48000] [--block 128] [--bits 24]
//   vantrel_test_host --plugin Vantrel.vst3 --editor-snapshot editor.png [--settle-ms 1500]
// Rendering options of both: --state <file> restores a state first (a preset file or
// the host form), --offline renders as a DAW's export does (non-real-time).
#include "MidiFileRender.h"
#include "x11support/X11Support.h"

#include <iostream>
#include <sys/resource.h>
#include <optional>

namespace juce
{
// Declared here by hand; runMessageLoopFor passes true and sleeps 1 ms whenever this returns
// false, so the loop keeps its own timing instead of waiting on the queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own, linux
}

namespace
{
using vantrel::host::PluginHost;
using vantrel::host::RenderSettings;

// Prints the optional problem and then the synopsis to standard error, and returns exit code 2.
// main returns this for no arguments, --help, -h and every argument error, which keeps it apart
// from 1 for failures after parsing.
int usage (const juce::String& problem = {})
{
    if (problem.isNotEmpty())
        std::cerr << "vantrel_test_host: " << problem << "\n\n";

    std::cerr << "usage:\n"
                 "  vantrel_test_host --plugin <path.vst3> --describe\n"
                 "  vantrel_test_host --plugin <path.vst3> --render <in.mid> <out.wav>\n"
                 "                    [--rate 48000] [--block 128] [--tail-seconds 2] [--bits 24] [--all-buses]\n"
                 "  vantrel_test_host --plugin <path.vst3> --note <0-127> --velocity <1-127>\n"
                 "                    [--out note.wav] [--seconds 2] [--rate 48000] [--block 128] [--bits 24]\n"
                 "  vantrel_test_host --plugin <path.vst3> --editor-snapshot <out.png> [--settle-ms 1500]\n"
                 "                    (needs an X display: xvfb-run -a vantrel_test_host ...)\n"
                 "  with --render or --note: [--state <file>] [--offline]\n";
    return 2;
}

// Compares pixel by pixel and stops at the first difference; it walks only a's width and height,
// so callers must first check that both sizes match, as grabSettledPicture does.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;

    return true;
}

// Reports a failure that happens after the arguments were accepted, with exit code 1.
int fail (const juce::String& message)
{
    std::cerr << "vantrel_test_host: " << message << "\n";
    return 1;
}

/** Command-line options; values stay empty when not given. */
struct Options
{
    // Path of the plug-in bundle, resolved against the working directory by absolute().
    juce::String plugin;
    bool describe = false;
    // Either empty or exactly two entries, the MIDI input and the WAV output, as parse fills it.
    juce::StringArray render;
    // Unset until given; a note also selects the single-hit mode, and a missing velocity becomes
    // 100 in renderNote.
    std::optional<int> note, velocity;
    // Output WAV for --note; when empty, renderNote writes note-<number>.wav in the working
    // directory, e.g. note-38.wav.
    juce::String out;
    // Rate, block size, tail, bit depth, bus and offline choices used by every mode; the defaults
    // come from RenderSettings and are range-checked in parse.
    RenderSettings settings;
    // Total length of a single hit in seconds, tail included.
    double seconds = 2.0;
    juce::String editorSnapshot;
    // Time the mapped editor is given before the first grab, in milliseconds.
    int settleMs = 1500;
    // File restored with setStateFromFile before the mode runs; main ignores it for --describe.
    juce::String state;
};

bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    // Only digits, signs, a point and exponent letters pass, so words such as "nan" or "inf" fail
    // before conversion. The isfinite check then rejects overflowing input such as 1e999.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;

    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}

bool parseInteger (const juce::String& text, int& value)
{
    const auto trimmed = text.trim();

    // Digits and a minus sign only, at most nine characters, so the value always fits an int: the
    // largest is 999999999, below 2^31 − 1.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789-") || trimmed.length() > 9)
        return false;

    value = trimmed.getIntValue();
    return true;
}

/** Fills options; returns an error text, empty on success. */
juce::String parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the following argument as the option's value and advances i, so the outer loop
        // skips that value; it returns false when the option is the last argument.
        auto next = [&] (juce::String& value) -> bool
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };
        juce::String value;

        if (arg == "--plugin")
        {
            if (! next (options.plugin))
                return "--plugin needs a path";
        }
        else if (arg == "--describe")
        {
            options.describe = true;
        }
        else if (arg == "--render")
        {
            juce::String in, out;

            if (! next (in) || ! next (out))
                return "--render needs <in.mid> <out.wav>";

            // A repeated --render replaces the earlier pair, as a repeated option of any kind
            // overwrites its earlier value.
            options.render = { in, out };
        }
        else if (arg == "--rate" || arg == "--tail-seconds" || arg == "--seconds")
        {
            double number = 0.0;

            // The value is read before the three options are told apart, so one error text covers
            // all of them.
            if (! next (value) || ! parseNumber (value, number))
                return arg + " needs a number";

            if (arg == "--rate")
                options.settings.sampleRate = number;
            else if (arg == "--tail-seconds")
                options.settings.tailSeconds = number;
            else
                options.seconds = number;
        }
        else if (arg == "--block" || arg == "--bits" || arg == "--note" || arg == "--velocity")
        {
            int number = 0;

            if (! next (value) || ! parseInteger (value, number))
                return arg + " needs a whole number";

            if (arg == "--block")
                options.settings.blockSize = number;
            else if (arg == "--bits")
                options.settings.bitsPerSample = number;
            else if (arg == "--note")
                options.note = number;
            else
                options.velocity = number;
        }
        else if (arg == "--out")
        {
            if (! next (options.out))
                return "--out needs a path";
        }
        else if (arg == "--editor-snapshot")
        {
            if (! next (options.editorSnapshot))
                return "--editor-snapshot needs a path";
        }
        else if (arg == "--settle-ms")
        {
            if (! next (value) || ! parseInteger (value, options.settleMs))
                return "--settle-ms needs a whole number";
        }
        else if (arg == "--all-buses")
        {
            options.settings.allBuses = true;
        }
        else if (arg == "--offline")
        {
            options.settings.nonRealtime = true;
        }
        else if (arg == "--state")
        {
            if (! next (options.state))
                return "--state needs a file";
        }
        else
        {
            // Anything unmatched, including a stray positional argument, ends parsing with this
            // error.
            return "unknown argument '" + arg + "'";
        }
    }

    if (options.plugin.isEmpty())
        return "--plugin is required";

    // Counts the chosen modes: --describe --note 38 gives 2 and is rejected, and no mode at all
    // gives 0.
    const int modes = (options.describe ? 1 : 0) + (options.render.isEmpty() ? 0 : 1) + (options.note ? 1 : 0)
                    + (options.editorSnapshot.isEmpty() ? 0 : 1);

    if (modes != 1)
        return "give exactly one of --describe, --render, --note or --editor-snapshot";

    if (options.velocity && ! options.note)
        return "--velocity belongs to --note";

    const auto& settings = options.settings;

    // Written as a negated range so that a NaN, which fails every comparison, is also rejected.
    if (! (settings.sampleRate >= 8000.0 && settings.sampleRate <= 384000.0))
        return "--rate must lie in 8000..384000";

    if (settings.blockSize < 1 || settings.blockSize > 65536)
        return "--block must lie in 1..65536";

    if (! (settings.tailSeconds >= 0.0 && settings.tailSeconds <= 600.0))
        return "--tail-seconds must lie in 0..600";

    if (settings.bitsPerSample != 16 && settings.bitsPerSample != 24 && settings.bitsPerSample != 32)
        return "--bits must be 16, 24 or 32";

    // These checks run only for options that were given; unset optionals skip them.
    if (options.note && (*options.note < 0 || *options.note > 127))
        return "--note must lie in 0..127";

    if (options.velocity && (*options.velocity < 1 || *options.velocity > 127))
        return "--velocity must lie in 1..127";

    if (! (options.seconds > 0.0 && options.seconds <= 600.0))
        return "--seconds must lie in (0, 600]";

    if (options.settleMs < 0 || options.settleMs > 600000)
        return "--settle-ms must lie in 0..600000";

    return {};
}

juce::File absolute (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Prints the description, bus layout and parameter list as "key: value" lines on standard output.
// The program test matches these lines as text, so their wording must stay stable.
int describe (PluginHost& host)
{
    const auto& d = host.getDescription();
    auto& instance = host.getInstance();
    auto yesNo = [] (bool b) { return b ? "yes" : "no"; };

    std::cout << "name: " << d.name << "\n"
              << "vendor: " << d.manufacturerName << "\n"
              << "version: " << d.version << "\n"
              << "category: " << d.category << "\n"
              << "format: " << d.pluginFormatName << "\n"
              << "instrument: " << yesNo (d.isInstrument) << "\n"
              << "midi input: " << yesNo (instance.acceptsMidi()) << "\n"
              << "midi output: " << yesNo (instance.producesMidi()) << "\n"
              << "latency samples: " << instance.getLatencySamples() << "\n"
              << "tail seconds: " << instance.getTailLengthSeconds() << "\n";

    // Inputs first, then outputs; each bus line gives its index, name, default channel count and
    // whether it starts enabled.
    for (const bool isInput : { true, false })
    {
        const auto buses = host.getBuses (isInput);
        std::cout << (isInput ? "input buses: " : "output buses: ") << buses.size() << "\n";

        for (size_t i = 0; i < buses.size(); ++i)
            std::cout << "  " << i << ": \"" << buses[i].name << "\" " << buses[i].defaultNumChannels
                      << " ch, " << (buses[i].enabledByDefault ? "on" : "off") << " by default\n";
    }

    const auto parameters = host.getParameters();
    std::cout << "parameters: " << parameters.size() << "\n";

    for (size_t i = 0; i < parameters.size(); ++i)
        std::cout << "  " << i << ": \"" << parameters[i].name << "\" id " << parameters[i].id
                  << ", default " << parameters[i].defaultValue
                  << (parameters[i].automatable ? ", automatable" : "")
                  << (parameters[i].isBypass ? ", bypass" : "") << "\n";

    return 0;
}

/** Peak over all channels, for the summary line. */
float peakOf (const juce::AudioBuffer<float>& audio)
{
    // Starts at zero, so a buffer with no channels or no samples reports 0.
    float peak = 0.0f;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = juce::jmax (peak, audio.getMagnitude (channel, 0, audio.getNumSamples()));

    return peak;
}

// Resolves both paths and leaves reading, rendering and writing to renderMidiFileToWav with the
// parsed settings; only its result decides the exit code.
int renderFile (PluginHost& host, const Options& options)
{
    const auto midiFile = absolute (options.render[0]);
    const auto wavFile = absolute (options.render[1]);
    const auto result = vantrel::host::renderMidiFileToWav (host, midiFile, wavFile, options.settings);

    if (result.failed())
        return fail (result.getErrorMessage());

    std::cout << "wrote " << wavFile.getFullPathName() << "\n";
    return 0;
}

// Renders a note-on at time 0 and its note-off at 0.1 on MIDI channel 1 at 120 bpm. It then writes
// the buffer as a WAV and prints its peak in decibels.
int renderNote (PluginHost& host, const Options& options)
{
    const int note = *options.note;
    const int velocity = options.velocity.value_or (100);
    const auto& settings = options.settings;

    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0.0);
    events.addEvent (juce::MidiMessage::noteOff (1, note), 0.1);

    auto noteSettings = settings;
    // The tail is the rest of the requested length after the note-off: --seconds 1 gives 0.9, and
    // the program test expects exactly 96000 samples at 96 kHz. A length under 0.1 clamps the tail
    // to 0.
    noteSettings.tailSeconds = juce::jmax (0.0, options.seconds - 0.1);
    const auto audio = vantrel::host::renderSequence (host, events, 120.0, noteSettings);

    const auto wavFile = absolute (options.out.isNotEmpty() ? options.out : "note-" + juce::String (note) + ".wav");
    // Written with the shared rate and bit depth; the changed tail lives only in noteSettings.
    const auto result = vantrel::host::writeWav (wavFile, audio, settings.sampleRate, settings.bitsPerSample);

    if (result.failed())
        return fail (result.getErrorMessage());

    std::cout << "wrote " << wavFile.getFullPathName() << " (peak "
              << juce::Decibels::toString (juce::Decibels::gainToDecibels (peakOf (audio))) << ")\n";
    return 0;
}

//==============================================================================
/** The host's window around a plug-in editor: a plain desktop window that takes
    the editor's size, and follows it when the plug-in resizes its view. */
class EditorWindow : public juce::Component, private juce::ComponentListener
{
public:
    // Makes the editor the window's child at its origin and sizes the window to it before adding
    // it to the desktop, so the window is first mapped at the editor's size.
    explicit EditorWindow (juce::AudioProcessorEditor& editorToShow) : editor (editorToShow)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        editor.addComponentListener (this);
        setBounds (0, 0, editor.getWidth(), editor.getHeight());
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
        toFront (true);
    }

    // Detaches the listener and the child but does not delete the editor; snapshotEditor deletes
    // it after this window is gone.
    ~EditorWindow() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    // Only size changes matter: the editor stays at 0,0, so a resized editor gives the window the
    // same width and height.
    void componentMovedOrResized (juce::Component& component, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (component.getWidth(), component.getHeight());
    }

    // A reference without ownership; the editor must outlive this window.
    juce::AudioProcessorEditor& editor;
};

/** Runs the message loop for about `milliseconds`. While `host` is given, blocks
    of silence are processed at real-time pace as a DAW's audio thread does with
    the transport stopped (here on this thread, between messages). */
void runMessageLoopFor (int milliseconds, PluginHost* host = nullptr)
{
    // The end time is fixed once, so the loop lasts about the requested time however long single
    // messages take.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + milliseconds;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    double processedMs = 0.0;

    if (host != nullptr)
        block.setSize (host->getNumOutputChannels(), host->getMaximumBlockSize());

    for (auto now = start; now < end; now = juce::Time::getMillisecondCounterHiRes())
    {
        if (host != nullptr)
        {
            // Length of one block in milliseconds: 128 samples at 48000 Hz gives about 2.67 ms.
            const auto blockMs = 1000.0 * host->getMaximumBlockSize() / host->getSampleRate();

            // Processes as many blocks as wall-clock time since the start allows, catching up in a
            // burst after a slow message. After 100 ms with 128-sample blocks at 48 kHz that is 37
            // blocks.
            for (; processedMs + blockMs <= now - start; processedMs += blockMs)
            {
                // Both are cleared before every block because the plug-in may write into them, so
                // each block starts as silence with no events.
                block.clear();
                midi.clear();
                host->processBlock (block, midi);
            }
        }

        // One dispatch per pass; when it returns false the thread sleeps 1 ms rather than
        // spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

/** The window's pixels once two grabs 100 ms apart agree (at most two seconds
    of trying; an editor that animates gives its last grab). */
juce::Image grabSettledPicture (juce::Component& window, PluginHost& host)
{
    // Empty until the first grab; an invalid image never counts as settled.
    juce::Image previous;

    // Up to 20 grabs with 100 ms of messages and audio between them, about two seconds in all.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        auto* peer = window.getPeer();
        // Without a peer there is no native window to read, so this pass yields an invalid image.
        auto current = peer != nullptr ? vantrel::x11::grabWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle())
                                       : juce::Image();

        // Sizes are compared before pixels because sameImages walks only the first image's size.
        if (current.isValid() && previous.isValid() && current.getBounds() == previous.getBounds()
            && sameImages (current, previous))
            return current;

        previous = current;
        runMessageLoopFor (100, &host);
    }

    // Either the last grab of an editor that never settled, or an invalid image if no grab
    // succeeded.
    return previous;
}

// Prepares the plug-in, shows its editor in a desktop window, waits and grabs a settled picture,
// then writes it as a PNG. The window and editor are torn down and the host released before the
// picture is checked.
int snapshotEditor (PluginHost& host, const Options& options)
{
    auto& instance = host.getInstance();

    if (! instance.hasEditor())
        return fail ("the plug-in has no editor");

    // Active with the transport stopped, as in a DAW's project that is not playing.
    host.setTransport (120.0, false);
    // Prepared before the editor is created, so the editor opens on an active plug-in.
    host.prepare (options.settings.sampleRate, options.settings.blockSize);

    // The host owns the editor and deletes it before the plug-in instance.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    // hasEditor can be true while creation still yields null; that is reported as a separate
    // failure.
    if (editor == nullptr)
        return fail ("the plug-in created no editor");

    juce::Image picture;
    juce::Rectangle<int> windowArea;
    {
        // Scoped so that the window is destroyed, and the editor detached from it, before the
        // editor itself is deleted below.
        EditorWindow window (*editor);

        // The window must be mapped before the settling time starts.
        for (int i = 0; i < 200 && ! (window.getPeer() != nullptr && window.isShowing()); ++i)
            runMessageLoopFor (10, &host);

        // The settle time counts from when the window is mapped; the loop above waits at most 200
        // × 10 ms, two seconds, for a peer that is showing.
        runMessageLoopFor (options.settleMs, &host);
        picture = grabSettledPicture (window, host);
        // Kept so the grab's size can be compared with the window's after the window is gone.
        windowArea = window.getLocalBounds();
    }

    // The editor is deleted first, then 100 ms more of messages and silent blocks run before the
    // host is released.
    editor.reset();
    runMessageLoopFor (100, &host);
    host.release();

    if (! picture.isValid())
        return fail ("could not read the editor's window from the X display");

    // A grab smaller than the window means the window reached past the screen. This is only a
    // warning, and the cut picture is still written.
    if (picture.getBounds() != windowArea)
        std::cerr << "vantrel_test_host: the window (" << windowArea.getWidth() << "x" << windowArea.getHeight()
                  << ") does not fit on the screen; the picture is cut (a larger screen: xvfb-run -a -s \"-screen 0 "
                     "2560x1600x24\" ...)\n";

    const auto file = absolute (options.editorSnapshot);

    if (! vantrel::x11::writePng (picture, file))
        return fail ("could not write " + file.getFullPathName());

    std::cout << "wrote " << file.getFullPathName() << " (" << picture.getWidth() << "x" << picture.getHeight()
              << ")\n";

    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 prints mebibytes; if getrusage
    // fails, the line is skipped.
    if (rusage usage {}; getrusage (RUSAGE_SELF, &usage) == 0)
        std::cout << "peak memory " << usage.ru_maxrss / 1024 << " MiB\n";
    return 0;
}
} // namespace

// Checks all arguments before the framework starts, then loads the plug-in, optionally restores a
// state, and runs the one chosen mode. Exit code 2 means bad arguments, 1 a failure after that,
// and 0 success.
int main (int argc, char** argv)
{
    // Before the framework opens the display: a harmless X error must not end the process.
    vantrel::x11::initialiseXlib();

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
        return usage();

    Options options;
    const auto problem = parse (args, options);

    if (problem.isNotEmpty())
        return usage (problem);

    // Checked before the framework starts, so a missing display ends with code 1 and this message.
    if (options.editorSnapshot.isNotEmpty() && ! vantrel::x11::displayAvailable())
        return fail ("no X display to open the editor on (run it under xvfb-run -a)");

    int result = 0;
    {
        // The framework lives only inside this block; the host and all it loaded are destroyed
        // before the initialiser.
        juce::ScopedJuceInitialiser_GUI juceSystem;

        // A MIDI file that cannot be read fails before the plug-in is loaded.
        if (! options.render.isEmpty())
        {
            juce::MidiMessageSequence events;
            double bpm = 120.0;
            // The events and tempo read here are discarded; renderMidiFileToWav is given the path
            // again later. The program test expects a broken or missing MIDI file to exit with 1
            // and write no WAV.
            const auto read = vantrel::host::readMidiFile (absolute (options.render[0]), events, bpm);

            if (read.failed())
                return fail (read.getErrorMessage());
        }

        PluginHost host;
        const auto loaded = host.load (absolute (options.plugin), options.settings.sampleRate,
                                       options.settings.blockSize);

        if (loaded.failed())
            return fail (loaded.getErrorMessage());

        // A --state given together with --describe passes parse but is never applied.
        if (options.state.isNotEmpty() && ! options.describe)
        {
            const auto restored = host.setStateFromFile (absolute (options.state));

            if (restored.failed())
                return fail (restored.getErrorMessage());
        }

        // parse has ensured exactly one mode, so the final else is reached only with --note.
        if (options.describe)
            result = describe (host);
        else if (! options.render.isEmpty())
            result = renderFile (host, options);
        else if (options.editorSnapshot.isNotEmpty())
            result = snapshotEditor (host, options);
        else
            result = renderNote (host, options);
    }

    return result;
}
