// vantrel_factory_content: writes the factory content (patterns, presets, mappings,
// manual) into a folder, or installs such a folder into the plug-in data folder.
#include "FactoryContent.h"

#include "editor/PresetLoader.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
int usage()
{
    // Printed for any argument list that matches neither form. It returns 2, which sets usage
    // errors apart from a failed run's 1.
    std::fprintf (stderr, "usage: vantrel_factory_content --write FOLDER --manual MANUAL.html\n"
                          "       vantrel_factory_content --install FOLDER [PLUGIN_DATA_FOLDER]\n"
                          "The plug-in data folder is ~/Kelvane/PluginData/Kelvane/VantrelData/ unless given.\n");
    return 2;
}

juce::File absolute (const juce::String& path)
{
    // Resolves relative paths against the current folder; an absolute path comes back unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    // Exactly four arguments in this order; any other order or an extra argument falls through to
    // usage.
    if (args.size() == 4 && args[0] == "--write" && args[2] == "--manual")
    {
        const auto folder = absolute (args[1]);
        if (! factorycontent::writeContent (folder, absolute (args[3]), error))
        {
            std::fprintf (stderr, "vantrel_factory_content: %s\n", error.toRawUTF8());
            return 1;
        }
        // The count comes from listing the folder again after writing.
        std::printf ("Wrote %d factory files into %s\n", factorycontent::listFiles (folder).size(),
                     folder.getFullPathName().toRawUTF8());
        return 0;
    }

    if ((args.size() == 2 || args.size() == 3) && args[0] == "--install")
    {
        // Without a third argument, the plug-in's own data folder from getPluginFolder is the
        // target.
        const auto target = args.size() == 3 ? absolute (args[2]) : juce::File (getPluginFolder());
        if (! factorycontent::install (absolute (args[1]), target, error))
        {
            std::fprintf (stderr, "vantrel_factory_content: %s\n", error.toRawUTF8());
            return 1;
        }
        std::printf ("Installed the factory content into %s\n", target.getFullPathName().toRawUTF8());
        return 0;
    }
    return usage();
}
