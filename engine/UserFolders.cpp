/*
 * Builds the user and plug-in folder paths as text and creates each folder before returning its
 * path; the drumkit folder is built on top of the user data folder.
 */
#include "UserFolders.h"

juce::String getUserDataFolder()
{
    // Trimming the trailing "/" leaves exactly one separator before "Vantrel".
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

juce::String getPluginFolder()
{
    const juce::String folder = juce::String ("~/Kelvane/PluginData/") + "/Kelvane/" + "VantrelData" + "/";
    juce::File (folder).createDirectory();
    return folder;
}

juce::String getUserPresetFolder()
{
    const auto path = juce::File ("~/Kelvane/UserData/").getFullPathName() + "/Vantrel/User Presets/";
    juce::File (path).createDirectory();
    return path;
}
