// The plug-in's editor opened by the command-line host in a real window on a
// virtual X display (xvfb-run), read back from the screen and written as PNG.
#include "HostTestSupport.h"
#include "engine/KitStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace vantrel::hosttest;

namespace
{
// Each call makes a new, uniquely named folder under the process's temporary root, so one case
// never sees a PNG an earlier case wrote.
juce::File workFolder()
{
    auto folder = processTempRoot().getChildFile ("tmp").getNonexistentChildFile ("editor-", {}, false);
    folder.createDirectory();
    return folder;
}

/** Where pictures for a person go: $VANTREL_SNAPSHOT_DIR (set by ctest) or the test's own folder. */
juce::File snapshotFolder()
{
    // An empty value counts as unset.
    if (const char* env = std::getenv ("VANTREL_SNAPSHOT_DIR"); env != nullptr && *env != 0)
        return juce::File (juce::String::fromUTF8 (env));

    return processTempRoot().getChildFile ("snapshots");
}

juce::File xvfbRun()
{
    // Searches each PATH entry, with relative ones resolved against the working directory, and
    // returns the first that holds an xvfb-run file. With PATH unset, only /usr/bin is tried. An
    // empty File means none was found, which the first test asserts against.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
        if (auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile ("xvfb-run");
            candidate.existsAsFile())
            return candidate;

    return {};
}

juce::StringArray snapshotCommand (const juce::File& png, const juce::StringArray& extra = {})
{
    // xvfb-run -a picks a free display number, so runs that overlap don't collide. The host loads
    // the plug-in bundle and writes its editor's picture to png. Any extra options go after the
    // snapshot path.
    juce::StringArray command { xvfbRun().getFullPathName(), "-a", testHostProgram().getFullPathName(),
                                "--plugin", vantrelBundle().getFullPathName(), "--editor-snapshot",
                                png.getFullPathName() };
    command.addArray (extra);
    return command;
}

/** Decodes a PNG with the product's strict reader (the system's PNG library
    crashes on damaged files). */
juce::Image readPng (const juce::File& file)
{
    juce::MemoryBlock bytes;

    // A missing or unreadable file gives an invalid image, which the caller's isValid check
    // catches.
    if (! file.loadFileAsData (bytes))
        return {};

    return KitStream::decodeImage (bytes.getData(), bytes.getSize());
}

int countColours (const juce::Image& image, int enough)
{
    std::set<juce::uint32> colours;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // Stops once enough distinct colours are found, but the check runs only between rows, so the
    // result can exceed enough. With enough = 2, a picture whose first row already holds two
    // colours stops after that row.
    for (int y = 0; y < image.getHeight() && (int) colours.size() < enough; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (pixels.getPixelColour (x, y).getARGB());

    return (int) colours.size();
}
} // namespace

TEST (EditorSnapshot, ShowsTheEditorInARealWindow)
{
    ASSERT_NE (xvfbRun(), juce::File()) << "xvfb-run is missing: the editor needs a virtual X display "
                                           "(./install.sh installs the Debian packages xvfb and xauth)";

    const ScopedFreshHome freshHome;
    const auto png = workFolder().getChildFile ("editor.png");
    juce::String output;
    // The host's output serves both as the failure message and as the text in which the written
    // size is looked for.
    ASSERT_EQ (runProgram (snapshotCommand (png), output, 120000), 0) << output;
    EXPECT_TRUE (output.contains ("wrote " + png.getFullPathName() + " (820x542)")) << output;

    const auto picture = readPng (png);
    ASSERT_TRUE (picture.isValid()) << "not a readable PNG: " << png.getFullPathName();

    // The copy is kept outside the per-run work folder so a person can look at it after the run;
    // an older copy is deleted first.
    const auto kept = snapshotFolder().getChildFile ("editor.png");
    snapshotFolder().createDirectory();
    kept.deleteFile();
    EXPECT_TRUE (png.copyFileTo (kept)) << kept.getFullPathName();

    // The window of a fresh install has the editor's default size; the host's own
    // window is painted black under the editor, so a picture without the
    // plug-in's pixels would be one flat colour.
    EXPECT_EQ (picture.getWidth(), 820);
    EXPECT_EQ (picture.getHeight(), 542);
    EXPECT_GE (countColours (picture, 2), 2) << "the editor's picture is one flat colour: " << kept.getFullPathName();
}

TEST (EditorSnapshot, AStoredSizeLargerThanTheScreenOpensFittedToIt)
{
    // xvfb-run's screen is 1280 x 1024. A damaged or foreign "settings.set" must neither
    // cost the memory of an 8200 x 5420 window nor hide the window's corner off screen.
    struct Case
    {
        const char* stored;
        int w, h;
    };
    // Values too large for the screen are expected to be fitted to the 1280 x 1024 display;
    // negative, NaN and non-numeric values fall back to the default 820 x 542.
    const Case cases[] = {
        { "2147483647", 1280, 1024 },
        { "1e8", 1280, 1024 },
        { "-5", 820, 542 },
        { "NaN", 820, 542 },
        { "abc", 820, 542 },
    };

    for (const auto& c : cases)
    {
        const ScopedFreshHome freshHome;
        // The settings file lives under the fresh home, so each case starts with only this one
        // file stored.
        const auto settings = freshHome.home().getChildFile ("Kelvane/UserData/Vantrel/settings.set");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settings.replaceWithText (juce::String ("<Settings w=\"") + c.stored + "\" h=\"" + c.stored
                                               + "\" fx=\"1\"/>"));

        const auto png = workFolder().getChildFile ("editor.png");
        juce::String output;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        ASSERT_EQ (runProgram (snapshotCommand (png, { "--settle-ms", "300" }), output, 120000), 0) << output;
        // The elapsed wall time is measured only to be printed with the result.
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        const auto size = juce::String (c.w) + "x" + juce::String (c.h);
        EXPECT_TRUE (output.contains ("wrote " + png.getFullPathName() + " (" + size + ")")) << c.stored << "\n"
                                                                                             << output;
        EXPECT_FALSE (output.contains ("does not fit on the screen")) << c.stored << "\n"
                                                                      << output;

        // Reads the number after "peak memory " in the output as MiB; if that text is missing, the
        // result is 0 and the next check fails.
        const auto peak = output.fromFirstOccurrenceOf ("peak memory ", false, false).getIntValue();
        EXPECT_GT (peak, 0) << output;
        EXPECT_LT (peak, 300) << c.stored << ": the host's whole process, in MiB";
        std::cout << "stored " << c.stored << ": " << size << ", " << peak << " MiB, " << seconds << " s with xvfb-run\n";
    }
}

TEST (EditorSnapshot, FailsCleanlyWithoutADisplayOrWithBadOptions)
{
    const auto folder = workFolder();
    const auto png = folder.getChildFile ("never.png");
    const auto host = testHostProgram().getFullPathName();
    const auto bundle = vantrelBundle().getFullPathName();

    struct Case
    {
        juce::StringArray command;
        int exitCode;
    };

    // Running without DISPLAY is expected to exit with 1. A negative or non-numeric settle time,
    // --describe alongside a snapshot, and a snapshot option with no path are each expected to
    // exit with 2.
    const std::vector<Case> cases {
        { { "/usr/bin/env", "-u", "DISPLAY", host, "--plugin", bundle, "--editor-snapshot", png.getFullPathName() }, 1 },
        { { host, "--plugin", bundle, "--editor-snapshot", png.getFullPathName(), "--settle-ms", "-5" }, 2 },
        { { host, "--plugin", bundle, "--editor-snapshot", png.getFullPathName(), "--settle-ms", "soon" }, 2 },
        { { host, "--plugin", bundle, "--editor-snapshot", png.getFullPathName(), "--describe" }, 2 },
        { { host, "--plugin", bundle, "--editor-snapshot" }, 2 },
    };

    for (const auto& c : cases)
    {
        juce::String output;
        EXPECT_EQ (runProgram (c.command, output), c.exitCode) << c.command.joinIntoString (" ") << "\n" << output;
        // No case may leave a picture behind, not even a partial one.
        EXPECT_FALSE (png.exists()) << c.command.joinIntoString (" ");
    }
}
