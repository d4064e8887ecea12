// Entry point of the end-to-end tests: fresh HOME and TMPDIR folders for the whole
// process before anything (the plug-in's first start among it) runs, a JUCE
// message manager, then GoogleTest.
#include "HostTestSupport.h"

#include "../support/FreshProcessFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    const auto root = vantrel::test::makeFreshProcessFolders ("vantrel-host-test");
    if (root == juce::File())
        return 2;
    vantrel::hosttest::setProcessTempRoot (root);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceSystem;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    vantrel::test::removeProcessFolders (root);

    return result;
}
