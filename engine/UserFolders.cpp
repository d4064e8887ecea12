#include "UserFolders.h"

juce::String getUserDataFolder()
{
    auto base = juce::File ("~/Kelvane/UserData/").getFullPathName().trimCharactersAtEnd ("/");
    auto path = base + "/Vantrel/";
    juce::File (path).createDirectory();
    return path;
}

juce::String getDrumkitsFolder()
{
    auto path = getUserDataFolder() + "Drumkits/";
    juce::File (path).createDirectory();
    return path;
}
