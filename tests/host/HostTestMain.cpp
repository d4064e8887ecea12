// Entry point of the end-to-end tests: fresh HOME and TMPDIR folders for the whole
// process before anything (the plug-in's first start among it) runs, a JUCE
// message manager, then GoogleTest.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    const char* outerTmp = std::getenv ("TMPDIR");
    juce::String pattern = juce::String (outerTmp != nullptr && *outerTmp != 0 ? outerTmp : "/tmp")
                         + "/vantrel-host-test-XXXXXX";
    juce::HeapBlock<char> buffer (pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (buffer.get(), pattern.getNumBytesAsUTF8() + 1);

    if (mkdtemp (buffer.get()) == nullptr)
        return 2;

    const juce::File root (juce::String::fromUTF8 (buffer.get()));
    root.getChildFile ("home").createDirectory();
    root.getChildFile ("tmp").createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    vantrel::hosttest::setProcessTempRoot (root);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceSystem;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("VANTREL_KEEP_TEST_FILES") == nullptr)
        root.deleteRecursively();

    return result;
}
