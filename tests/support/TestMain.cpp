// Test entry point: fresh HOME and TMPDIR for the whole process, a JUCE
// message manager, then GoogleTest.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

namespace vantrel::test { void initialiseProcessTempRoot (const juce::File&); }

int main (int argc, char** argv)
{
    const char* outerTmp = std::getenv ("TMPDIR");
    juce::String pattern = juce::String (outerTmp != nullptr && *outerTmp != 0 ? outerTmp : "/tmp")
                         + "/vantrel-test-XXXXXX";
    juce::HeapBlock<char> buffer (pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (buffer.get(), pattern.getNumBytesAsUTF8() + 1);
    if (mkdtemp (buffer.get()) == nullptr)
        return 2;

    const juce::File root (juce::String::fromUTF8 (buffer.get()));
    root.getChildFile ("home").createDirectory();
    root.getChildFile ("tmp").createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    vantrel::test::initialiseProcessTempRoot (root);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("VANTREL_KEEP_TEST_FILES") == nullptr)
        root.deleteRecursively();
    return result;
}
