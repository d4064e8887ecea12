// Every test program runs in fresh HOME and TMPDIR folders, made before anything
// (the plug-in's first start among it) reads them.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace vantrel::test
{
/** Makes <TMPDIR or /tmp>/<prefix>-XXXXXX with "home" and "tmp" inside and points HOME
    and TMPDIR there. Returns the folder, or an empty File when it cannot be made. */
inline juce::File makeFreshProcessFolders (const char* prefix)
{
    const char* outerTmp = std::getenv ("TMPDIR");
    juce::String pattern = juce::String (outerTmp != nullptr && *outerTmp != 0 ? outerTmp : "/tmp")
                         + "/" + prefix + "-XXXXXX";
    juce::HeapBlock<char> buffer (pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (buffer.get(), pattern.getNumBytesAsUTF8() + 1);
    if (mkdtemp (buffer.get()) == nullptr)
        return {};

    const juce::File root (juce::String::fromUTF8 (buffer.get()));
    root.getChildFile ("home").createDirectory();
    root.getChildFile ("tmp").createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    return root;
}

/** Removes the folder unless VANTREL_KEEP_TEST_FILES is set. */
inline void removeProcessFolders (const juce::File& root)
{
    if (std::getenv ("VANTREL_KEEP_TEST_FILES") == nullptr)
        root.deleteRecursively();
}
} // namespace vantrel::test
