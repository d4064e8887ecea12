// A throwaway home folder for a fuzz target, made once per process.
#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

struct FuzzHome
{
    FuzzHome()
    {
        char pattern[] = "/tmp/vantrel-fuzz-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort();
        root = juce::File (pattern);
        root.getChildFile ("home").createDirectory();
        root.getChildFile ("tmp").createDirectory();
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    }
    ~FuzzHome() { root.deleteRecursively(); }

    juce::File root;
};
