// Runs every registered benchmark section, or only those named on the command line.
#include "BenchRegistry.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Work in a throwaway home so kit installs never touch the user's folders.
    char pattern[] = "/tmp/vantrel-bench-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
        return 2;
    const juce::File root (pattern);
    root.getChildFile ("home").createDirectory();
    root.getChildFile ("tmp").createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto entries = vantrel::bench::registry();
        std::sort (entries.begin(), entries.end(), [] (auto& a, auto& b) { return a.name < b.name; });
        for (auto& e : entries)
        {
            bool wanted = argc < 2;
            for (int i = 1; i < argc; ++i)
                wanted = wanted || e.name == argv[i];
            if (wanted)
            {
                e.run();
                std::fflush (stdout);
            }
        }
    }
    root.deleteRecursively();
    return 0;
}
