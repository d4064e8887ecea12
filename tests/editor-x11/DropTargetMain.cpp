// vantrel_drop_target: a window in a process of its own that takes dropped files, as a
// host's track does (the framework's X11 drag cannot drop into a window of the
// dragging process: the pointer grab reports that window's events to itself).
//   vantrel_drop_target X Y WIDTH HEIGHT REPORT_FILE [SECONDS]
// Writes "ready" into REPORT_FILE once the window is on screen, then one line per
// dropped path, and "done" after the first drop (or "timeout"); then exits.
#include "x11support/X11Support.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own, linux
}

namespace
{
void runFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

struct Target : public juce::Component, public juce::FileDragAndDropTarget
{
    explicit Target (juce::File r) : report (std::move (r)) {}
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override
    {
        report.appendText (files.joinIntoString ("\n") + "\ndone\n");
        dropped = true;
    }
    juce::File report;
    bool dropped = false;
};
} // namespace

int main (int argc, char** argv)
{
    vantrel::x11::initialiseXlib();
    if (argc < 6 || ! vantrel::x11::displayAvailable())
        return 2;

    juce::ScopedJuceInitialiser_GUI juceSystem;
    const juce::File report (juce::String::fromUTF8 (argv[5]));
    const double seconds = argc > 6 ? juce::String (argv[6]).getDoubleValue() : 30.0;
    int result = 1;
    {
        Target target (report);
        target.setBounds (juce::String (argv[1]).getIntValue(), juce::String (argv[2]).getIntValue(),
                          juce::String (argv[3]).getIntValue(), juce::String (argv[4]).getIntValue());
        target.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        target.setVisible (true);

        const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        bool ready = false;
        while (! target.dropped && juce::Time::getMillisecondCounterHiRes() < until)
        {
            runFor (20);
            if (! ready && target.isShowing() && target.getPeer() != nullptr)
            {
                runFor (200); // mapped and painted
                report.replaceWithText ("ready\n");
                ready = true;
            }
        }
        if (target.dropped)
        {
            runFor (200); // the drop's last messages to the source
            result = 0;
        }
        else
            report.appendText ("timeout\n");
    }
    return result;
}
