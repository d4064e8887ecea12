// The pattern page on a real display: a pattern dragged out with the real pointer
// (xdotool) into another window that takes files, as a host's track does, and into
// nowhere; a double click previews.
#include "X11TestSupport.h"

#include "editor/DragOutFiles.h"
#include "editor/PluginEditor.h"
#include "editor/PatternFixture.h"
#include "engine/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace vantrel::x11test;

namespace
{
/** A window of another process that takes dropped files, as a host's track does: the
    framework's X11 drag cannot drop into a window of the dragging process (its pointer
    grab reports that window's events to the window itself). */
struct ExternalDropTarget
{
    ExternalDropTarget (juce::Rectangle<int> bounds, juce::File reportFile) : area (bounds), report (std::move (reportFile))
    {
        report.deleteFile();
        started = process.start (juce::StringArray { VANTREL_DROP_TARGET_PROGRAM, juce::String (area.getX()),
                                                     juce::String (area.getY()), juce::String (area.getWidth()),
                                                     juce::String (area.getHeight()), report.getFullPathName(), "60" },
                                 0);
        started = started && runMessageLoopUntil ([this] { return lines().contains ("ready"); }, 10000);
    }
    ~ExternalDropTarget()
    {
        if (process.isRunning())
            process.kill();
    }

    juce::StringArray lines() const
    {
        auto l = juce::StringArray::fromLines (report.loadFileAsString());
        l.removeEmptyStrings();
        return l;
    }

    /** The paths dropped so far (once a drop has completed). */
    juce::StringArray dropped() const
    {
        auto l = lines();
        if (! l.contains ("done"))
            return {};
        l.removeString ("ready");
        l.removeString ("done");
        return l;
    }

    juce::Rectangle<int> area;
    juce::File report;
    juce::ChildProcess process;
    bool started = false;
};

/** Notes whether a flag was ever seen set while it runs (the message loop polls it). */
struct FlagWatch : private juce::Timer
{
    explicit FlagWatch (std::function<bool()> f) : flag (std::move (f)) { startTimer (5); }
    ~FlagWatch() override { stopTimer(); }
    void timerCallback() override { seen = seen || flag(); }
    std::function<bool()> flag;
    bool seen = false;
};

struct PatternPageOnScreen : public ::testing::Test
{
    PatternPageOnScreen()
    {
        vantrel::test::installAsFactoryKit (vantrel::test::threeDrums (4096));
        const auto category = juce::File (getPluginFolder() + "MIDI/").getChildFile ("Rock").getChildFile ("Grooves");
        // A type-1 pattern, tempo map first: kick on 36 and snare on 40 (General MIDI), hats.
        vantrel::test::writeMidiFile (category.getChildFile ("Back Beat.mid"),
                                      vantrel::test::typeOnePattern ({ { 36, 110, 0 }, { 42, 80, 0 }, { 42, 70, 240 },
                                                                       { 40, 115, 480 }, { 42, 80, 480 } }));
        vantrel::test::writePattern (category.getChildFile ("Other.mid"));

        processor = std::make_unique<GorsettAudioProcessor>();
        editor.reset (dynamic_cast<GorsettAudioProcessorEditor*> (processor->createEditor()));
        editor->onPageButtonClicked (3);
        window = std::make_unique<DesktopWindow> (*editor);

        auto& list = page().patternList;
        convert = list.dragFileConverter;
        list.dragFileConverter = [this] (juce::File f)
        {
            ++conversions;
            activeDuringConversion = page().dragOutActive;
            return convert (f);
        };
    }

    ~PatternPageOnScreen() override
    {
        runMessageLoopFor (50);
        window.reset();
        editor.reset();
        processor.reset();
    }

    MidiPlayerComponent& page() { return editor->mainComponent.midiPlayerComponent; }

    /** The screen centre of a row of one of the page's columns. */
    juce::Point<int> rowCentre (FileDropListBox& list, int row)
    {
        return list.listBox.localPointToGlobal (list.listBox.getRowPosition (row, true).getCentre());
    }

    bool click (juce::Point<int> p, int clicks = 1)
    {
        return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", "--repeat",
                          juce::String (clicks), "--delay", "80", "1" });
    }

    /** Presses at `from`, moves the pointer to `to` in steps, releases there. */
    bool drag (juce::Point<int> from, juce::Point<int> to)
    {
        juce::StringArray args { "mousemove", juce::String (from.x), juce::String (from.y), "mousedown", "1" };
        for (int step = 1; step <= 8; ++step)
        {
            const auto p = from + (to - from) * step / 8;
            args.addArray ({ "sleep", "0.08", "mousemove", juce::String (p.x), juce::String (p.y) });
        }
        args.addArray ({ "sleep", "0.3", "mouseup", "1" });
        return xdotool (args, 20000);
    }

    /** Rock, Grooves, the first pattern ("Back Beat"), clicked as a user does. */
    bool selectBackBeat()
    {
        return click (rowCentre (page().folderList, 0)) && click (rowCentre (page().categoryList, 0))
               && click (rowCentre (page().patternList, 0))
               && runMessageLoopUntil ([this] { return page().patternList.listBox.getSelectedRow() == 0; });
    }

    vantrel::test::ScopedFreshHome home;
    std::unique_ptr<GorsettAudioProcessor> processor;
    std::unique_ptr<GorsettAudioProcessorEditor> editor;
    std::unique_ptr<DesktopWindow> window;
    std::function<juce::File (juce::File)> convert;
    int conversions = 0;
    bool activeDuringConversion = true;
};
} // namespace

TEST_F (PatternPageOnScreen, APatternDraggedIntoAnotherWindowArrivesConvertedOncePerGesture)
{
    ExternalDropTarget target ({ 900, 80, 300, 200 }, vantrel::test::processTempRoot().getChildFile ("drop-report.txt"));
    ASSERT_TRUE (target.started) << "the drop target program did not come up";
    ASSERT_TRUE (bringToFront (*window));
    ASSERT_TRUE (selectBackBeat());
    runMessageLoopFor (200);
    writeSnapshot (grabOnScreen (*editor), "editor-pattern-page-on-screen.png");

    const auto from = rowCentre (page().patternList, 0);
    {
        FlagWatch active ([this] { return page().dragOutActive; });
        ASSERT_TRUE (drag (from, target.area.getCentre()));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! target.dropped().isEmpty() && ! page().dragOutActive; }, 10000))
            << target.lines().joinIntoString ("|") << ", active: " << (int) page().dragOutActive;
        EXPECT_TRUE (active.seen) << "the page knew a drag-out ran";
    }

    EXPECT_EQ (conversions, 1) << "one conversion for the whole gesture";
    EXPECT_FALSE (activeDuringConversion) << "the flag is set once the drag really started";
    const auto dropped = target.dropped();
    ASSERT_EQ (dropped.size(), 1) << dropped.joinIntoString ("|");
    const juce::File arrived (dropped[0]);
    EXPECT_EQ (arrived.getFileName(), "Back Beat.mid") << "the name survives the trip as an address";
    EXPECT_EQ (arrived.getParentDirectory(), DragOutFiles::privateFolder());

    juce::MidiFile midi;
    ASSERT_TRUE (vantrel::test::readWholeMidiFile (arrived, midi));
    EXPECT_EQ (vantrel::test::noteOnsOf (midi), (std::vector<int> { 35, 42, 42, 38, 42 }));
    EXPECT_EQ (vantrel::test::tempoEventsOf (midi), 0);
}

TEST_F (PatternPageOnScreen, ADragReleasedOverNothingEndsAndTheNextOneConvertsAgain)
{
    ASSERT_TRUE (bringToFront (*window));
    ASSERT_TRUE (selectBackBeat());
    const auto from = rowCentre (page().patternList, 0);
    const juce::Point<int> nowhere { 1100, 700 }; // the bare screen, no window there

    for (int gesture = 1; gesture <= 2; ++gesture)
    {
        FlagWatch active ([this] { return page().dragOutActive; });
        ASSERT_TRUE (drag (from, nowhere));
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! page().dragOutActive; }, 5000)) << gesture;
        EXPECT_TRUE (active.seen) << gesture;
        EXPECT_EQ (conversions, gesture);
    }
    EXPECT_TRUE (page().isInterestedInFileDrag ({ "/x.mid" }));
}

TEST_F (PatternPageOnScreen, ADoubleClickOnAPatternPreviewsIt)
{
    ASSERT_TRUE (bringToFront (*window));
    ASSERT_TRUE (selectBackBeat());
    runMessageLoopFor (300); // past the double-click time of the selecting click
    ASSERT_FALSE (processor->playerRunning);

    ASSERT_TRUE (click (rowCentre (page().patternList, 0), 2));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return processor->playerRunning; }, 3000));
    std::vector<int> notes;
    for (auto* e : *processor->playerMidiFile.getTrack (0))
        if (e->message.isNoteOn())
            notes.push_back (e->message.getNoteNumber());
    EXPECT_EQ (notes, (std::vector<int> { 35, 42, 42, 38, 42 }));
    EXPECT_EQ (conversions, 0) << "a double click drags nothing";
}
