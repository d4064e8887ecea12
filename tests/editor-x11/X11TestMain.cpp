// Entry point of the tests that need a real X display (ctest runs the program as
// `xvfb-run -a vantrel_editor_x11_tests`): an X error handler before anything
// opens the display, fresh HOME and TMPDIR folders, the framework's GUI, then
// GoogleTest on this thread, which is the message thread; tests pump the
// message loop themselves (runMessageLoopFor and friends).
#include "X11TestSupport.h"

#include "support/FreshProcessFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vantrel::test { void initialiseProcessTempRoot (const juce::File&); }

int main (int argc, char** argv)
{
    vantrel::x11::initialiseXlib();

    if (! vantrel::x11::displayAvailable())
    {
        std::fprintf (stderr, "no X display: run this program as `xvfb-run -a %s` (./install.sh installs xvfb)\n",
                      argc > 0 ? argv[0] : "vantrel_editor_x11_tests");
        return 1;
    }

    const auto root = vantrel::test::makeFreshProcessFolders ("vantrel-x11-test");
    if (root == juce::File())
        return 2;
    vantrel::test::initialiseProcessTempRoot (root);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceSystem;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();

        // Windows and menus a failed test left behind close before the framework shuts down.
        juce::PopupMenu::dismissAllActiveMenus();
        vantrel::x11test::runMessageLoopFor (50);
    }

    vantrel::test::removeProcessFolders (root);

    return result;
}
