// Test entry point: fresh HOME and TMPDIR for the whole process, a JUCE
// message manager, then GoogleTest.
#include "TestSupport.h"

#include "support/FreshProcessFolders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    const auto root = vantrel::test::makeFreshProcessFolders ("vantrel-test");
    if (root == juce::File())
        return 2;
    vantrel::test::initialiseProcessTempRoot (root);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        vantrel::test::reportUncountedAllocations();
    }

    vantrel::test::removeProcessFolders (root);
    return result;
}
